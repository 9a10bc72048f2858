// The audio built-ins: argument conversion only; each calls one operation of the audio interface.
#include "audio/AudioBuiltins.h"

#include "audio/AudioInterface.h"

namespace tw {

void RegisterAudioPlaybackBuiltins() {}

}  // namespace tw
