// Stand-ins until the group-file loading lands with the sound resources (which then removes this
// file): no group file loads.
#include "audio/AudioInterface.h"

namespace tw {

bool AudioGroupLoad(int32_t) { return false; }
void AudioProcessGroupLoads() {}

}  // namespace tw
