/*
 * Tries the SDL backend first unless the null backend is asked for, and falls back to the
 * do-nothing backend when SDL returns null.
 */
#include "audio/audio_backend.h"

#include "audio/null_audio_backend.h"
#include "audio/sdl_audio_backend.h"

namespace audio {

std::unique_ptr<AudioBackend> OpenDefaultAudioContext(bool useNullBackend) {
    if (!useNullBackend) {
        if (std::unique_ptr<AudioBackend> sdl = SdlAudioBackend::Open()) return sdl;
    }
    return std::make_unique<NullAudioBackend>();
}

}  // namespace audio
