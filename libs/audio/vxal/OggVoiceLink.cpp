// The few things the Ogg manager asks of the voice layer, in one place.
#include "audio/vxal/AssetLinks.h"
#include "audio/vxal/OggSounds.h"
#include "audio/vxal/Voices.h"

namespace vxal {

OggPlayRequest OggRequestOfVoice(const Noise* voice) {
    OggPlayRequest request;
    if (!voice) return request;
    request.listener_mask = uint32_t(voice->listener_mask);
    request.start_seconds = voice->offset;
    request.loop = voice->loop != 0;
    // Loop points count only for a live playback.
    if (voice->active && !voice->stopped && voice->stop_countdown == 0) {
        request.loop_start = voice->loop_start;
        request.loop_end = voice->loop_end;
    }
    request.instance_id = voice->instance_id;
    return request;
}

int32_t OggVoiceSlot(const Noise* voice) { return voice ? voice->source_index : -1; }

void OggReleaseVoice(Noise* voice, int32_t instance_id) {
    if (voice && voice->instance_id == instance_id) PendingReleaseAdd(voice);
}

void OggStopVoicesOf(int32_t asset_id) { StopVoicesOfAsset(asset_id, true); }

}  // namespace vxal
