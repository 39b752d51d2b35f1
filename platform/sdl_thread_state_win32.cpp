#include "platform/sdl_thread_state.h"

// SDL is linked statically into the module (2.26.5, which has SDL_TLSCleanup though its headers
// declare it only from 2.28): the call always resolves.
extern "C" void SDL_TLSCleanup(void);

namespace platform {

void ReleaseSdlThreadState() noexcept { SDL_TLSCleanup(); }

}  // namespace platform
