// A host that loads the keyboard module, renders one frame, unloads the module without destroying
// its instance, types a key while the hook thread still runs and exits: the status must be 0.
// With "refused", the system refuses the quit message when the host destroys the instance before
// the unload, so the hook thread is left running.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/simulated/sim_keyboard.h"

namespace {
void* volatile instance = nullptr;  // kept reachable, as a host keeps its instances
}

int main(int argc, char** argv) {
    alarm(60);  // a hang ends the child with a failing status
    if (argc != 2 && argc != 3) return 2;
    const bool refused = argc == 3 && std::strcmp(argv[2], "refused") == 0;
    void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 3;
    }
    using RenderOnce = void* (*)();
    using Destroy = void (*)(void*);
    auto render = reinterpret_cast<RenderOnce>(dlsym(module, "KeyboardModuleRenderOnce"));
    auto destroy = reinterpret_cast<Destroy>(dlsym(module, "KeyboardModuleDestroy"));
    if (render == nullptr || destroy == nullptr) return 4;
    instance = render();
    if (instance == nullptr) return 4;
    if (simdev::PressKey(90) != simdev::KeyFate::Swallowed) return 5;
    simdev::ReleaseKey(90);
    if (refused) {
        simdev::FailThreadPosts(INT_MAX);
        destroy(instance);
        instance = nullptr;
        if (simdev::RunningThreadCount() != 1) return 7;
    }
    dlclose(module);
    // The hook procedure runs once more after the unload, with another window in front; with no
    // entry left, also with ours.
    simdev::SetForeground(refused ? simdev::Foreground::Ours : simdev::Foreground::Other);
    if (simdev::PressKey(90) != simdev::KeyFate::Reached) return 6;
    simdev::ReleaseKey(90);
    return 0;
}
