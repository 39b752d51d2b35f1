#pragma once

namespace ffglex {

// Hands one line to the host's log sink, if the host registered one; else drops it.
void LogToHost(const char* text);

}  // namespace ffglex
