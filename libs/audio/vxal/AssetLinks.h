// What the registry, the groups, the emitters and the queues ask of the voices and of the Ogg
// reader: a narrow set of calls in one place, so that those files see no voice internals.
#pragma once

#include <cstdint>

namespace vxal {

struct Noise;
struct SoundAsset;

// Stops every active voice that plays the asset id (immediate or soft).
void StopVoicesOfAsset(int32_t asset_id, bool immediate);
// Soft-stops every active voice whose asset belongs to the group.
void StopVoicesOfGroup(int32_t group_id);
// Whether an active voice plays an asset of the group.
bool GroupHasActiveVoice(int32_t group_id);
// The asset id of a playing instance; false when no active, not-stopping voice has that id.
bool AssetOfInstance(int32_t instance_id, int32_t* out_asset);
// Makes an asset playable from memory (a device buffer from its data).
void PrepareAsset(SoundAsset* asset);
// Fills the sample rate, channels and length of an Ogg asset from its data or file.
void ReadSoundInfo(SoundAsset* asset);

}  // namespace vxal
