// A host that loads the plugin module, turns the keyboard on, renders one frame, types a key and
// exits without destroying its instance; the module is unloaded while the instance (and any
// thread it started) still exists, and a key typed after that must not crash the process.
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "gl_context.h"
#include "host_session.h"
#include "platform/simulated/sim_keyboard.h"
#include "plugin_module.h"

namespace {
// Never destroyed, and kept reachable as a host keeps its instances.
ffglhost::HostSession* volatile session = nullptr;
}  // namespace

int main(int argc, char** argv) {
    alarm(120);  // a hang ends the child with a failing status
    if (argc != 2) return 2;
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    std::string error;
    auto module = ffglhost::PluginModule::Load(argv[1], error);
    if (!module) return 3;
    auto context = ffglhost::GlContext::Create(64, 64, error);
    if (!context) return 4;
    // The host ends without deinstantiating.
    session = new ffglhost::HostSession(*module);
    if (!session->Initialise()) return 5;
    ffglhost::InstanceId instance = session->Instantiate(64, 64);
    if (instance == nullptr) return 6;
    if (!session->SetByName(instance, "Keyboard", "Game Keys", error)) return 7;
    if (session->ProcessFrame(instance, *context) != 0) return 8;
    simdev::PressKey(90);
    simdev::ReleaseKey(90);
    context.reset();
#if !defined(__SANITIZE_THREAD__)
    // ThreadSanitizer runs the exit handlers of libraries unloaded since, so there the module
    // stays loaded to the end.
    module.reset();
#else
    module.release();
#endif
    simdev::SetForeground(simdev::Foreground::Other);
    simdev::PressKey(90);
    simdev::ReleaseKey(90);
    return 0;
}
