/*
 * Links assets to the voices playing them: the stop and query calls scan the voice table past
 * empty and inactive slots, and the last two functions just forward the asset.
 */
#include "audio/vxal/AssetLinks.h"

#include "audio/vxal/Engine.h"
#include "audio/vxal/OggSounds.h"
#include "audio/vxal/SoundAssets.h"
#include "audio/vxal/Voices.h"

namespace vxal {
namespace {

// The group is read through the voice's asset, so a voice whose asset is not found matches no
// group.
bool VoicePlaysGroup(const Noise* voice, int32_t group_id) {
    if (!voice || !voice->active) return false;
    const SoundAsset* asset = FindSoundAsset(voice->asset_id);
    return asset && asset->group_id == group_id;
}

}  // namespace

void StopVoicesOfAsset(int32_t asset_id, bool immediate) {
    for (Noise* voice : VoiceTable()) {
        if (voice && voice->active && voice->asset_id == asset_id) Audio_StopSoundNoise(voice, immediate);
    }
}

// Passes false for immediate, where the per-asset stop lets its caller choose.
void StopVoicesOfGroup(int32_t group_id) {
    for (Noise* voice : VoiceTable()) {
        if (VoicePlaysGroup(voice, group_id)) Audio_StopSoundNoise(voice, false);
    }
}

bool GroupHasActiveVoice(int32_t group_id) {
    for (const Noise* voice : VoiceTable()) {
        if (VoicePlaysGroup(voice, group_id)) return true;
    }
    return false;
}

// On false, out_asset keeps its old value; active is not checked here.
bool AssetOfInstance(int32_t instance_id, int32_t* out_asset) {
    const Noise* voice = FindVoiceByInstance(instance_id);
    if (!voice) return false;
    *out_asset = voice->asset_id;
    return true;
}

void PrepareAsset(SoundAsset* asset) { Prepare(asset); }

void ReadSoundInfo(SoundAsset* asset) { OggAudio().ReadSoundInfo(asset); }

}  // namespace vxal
