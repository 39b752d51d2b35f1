#pragma once

namespace platform {

// Frees SDL's per-thread storage (its error text, for one) of the calling thread. SDL frees it by
// itself only for the threads it created; a thread of ours that called SDL calls this before it
// ends. How SDL_TLSCleanup is reached depends on how SDL comes to the module on this system.
void ReleaseSdlThreadState() noexcept;

}  // namespace platform
