// A host that loads the keyboard module, renders one frame, unloads the module without destroying
// its instance, types a key while the hook thread still runs and exits: the status must be 0.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

#include "platform/simulated/sim_keyboard.h"

namespace {
void* volatile instance = nullptr;  // kept reachable, as a host keeps its instances
}

int main(int argc, char** argv) {
    alarm(60);  // a hang ends the child with a failing status
    if (argc != 2) return 2;
    void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 3;
    }
    using RenderOnce = void* (*)();
    auto render = reinterpret_cast<RenderOnce>(dlsym(module, "KeyboardModuleRenderOnce"));
    if (render == nullptr) return 4;
    instance = render();
    if (instance == nullptr) return 4;
    if (simdev::PressKey(90) != simdev::KeyFate::Swallowed) return 5;
    simdev::ReleaseKey(90);
    dlclose(module);
    // The hook procedure runs once more after the unload; the entry is stale by now.
    simdev::SetForeground(simdev::Foreground::Other);
    if (simdev::PressKey(90) != simdev::KeyFate::Reached) return 6;
    simdev::ReleaseKey(90);
    return 0;
}
