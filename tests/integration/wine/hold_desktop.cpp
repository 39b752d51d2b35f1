// Holds Wine's desktop for a run of the Windows stage. Wine ends its desktop about a second after
// the last program with a window has ended and starts it again for the next one; on a busy
// machine that start can outlast the time a new window waits for it (some 10 s), and the window is
// not made.
// First shows that this prefix can make a window with a GL core context, as every GL test does:
// prints "ready", or what failed and ends with 1. Then keeps that context's hidden window until
// it is ended.
#include <windows.h>

#include <cstdio>
#include <string>

#include "gl_context.h"

int main() {
    std::string error;
    // Its hidden window is what holds the desktop.
    const auto context = ffglhost::GlContext::Create(16, 16, error);
    if (context == nullptr) {
        std::printf("%s\n", error.c_str());
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    // The window takes its messages, as every window must.
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    return 0;
}
