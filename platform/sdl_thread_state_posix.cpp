#include "platform/sdl_thread_state.h"

// The system's shared libSDL2, whose version at run time the build cannot know. SDL_TLSCleanup is
// exported by SDL 2.26 though declared only from 2.28; a weak reference keeps the module loadable
// with an SDL that lacks it.
extern "C" void SDL_TLSCleanup(void) __attribute__((weak));

namespace platform {

void ReleaseSdlThreadState() noexcept {
    if (SDL_TLSCleanup != nullptr) SDL_TLSCleanup();
}

}  // namespace platform
