// The audio module: every audio built-in, `audio_bus_main` and the hidden prototypes of sound
// resources and of bus and effect structs.
#include "audio/AudioBuiltins.h"
#include "audio/AudioBusBuiltins.h"
#include "modules/ModuleInits.h"

namespace tw {

void AudioModuleInit() {
    RegisterAudioBusMain();
    RegisterAudioPlaybackBuiltins();
    RegisterAudioBusBuiltins();
    RegisterAudioStructPrototypes();
}

}  // namespace tw
