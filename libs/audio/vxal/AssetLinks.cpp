#include "audio/vxal/AssetLinks.h"

namespace vxal {

void StopVoicesOfAsset(int32_t, bool) {}
void StopVoicesOfGroup(int32_t) {}
bool GroupHasActiveVoice(int32_t) { return false; }
bool AssetOfInstance(int32_t, int32_t*) { return false; }
void PrepareAsset(SoundAsset*) {}
void ReadSoundInfo(SoundAsset*) {}

}  // namespace vxal
