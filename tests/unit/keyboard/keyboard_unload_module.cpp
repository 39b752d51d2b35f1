// A module that uses a keyboard client the way the plugin does: one instance, created and
// configured by a render call, which the host may never destroy, or destroys.
#include "input/keyboard_client.h"

using input::kDefaultKeyMap;

extern "C" __attribute__((visibility("default"))) void* KeyboardModuleRenderOnce() {
    static constexpr std::int32_t kActive[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    auto client = input::KeyboardClient::Create();
    if (!client->Configure(1, kDefaultKeyMap, false, kActive)) return nullptr;
    client->ReadGameKeys();
    return client.release();  // the host's instance, which it never destroys
}

extern "C" __attribute__((visibility("default"))) void KeyboardModuleDestroy(void* instance) {
    std::unique_ptr<input::KeyboardClient> client(static_cast<input::KeyboardClient*>(instance));
    input::KeyboardClient::Release(client);
}
