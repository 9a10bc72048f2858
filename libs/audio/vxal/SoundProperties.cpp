// Sounds by id: an asset id (below 400,000) changes the asset and, where it applies, every voice
// that plays it; an instance id changes that one playback.
#include <algorithm>
#include <cmath>

#include "audio/vxal/ALCdevice.h"
#include "audio/vxal/OggSounds.h"
#include "audio/vxal/SoundAssets.h"
#include "audio/vxal/Voices.h"
#include "audio/vxal/Vxal.h"

namespace vxal {
namespace {

// The two limits mirror each other around 1: 256 is 2 to the 8th, and 0.0039 is just under 1/256 =
// 0.00390625.
constexpr float kPropMinPitch = 0.0039f;
constexpr float kPropMaxPitch = 256.0f;

int32_t PropAssetMissing() { return VxalFail(kVxalNoSuchObject, "Index did not map to an existing audio asset\n"); }
int32_t PropInstanceMissing() { return VxalFail(kVxalNoSuchInstance, "Index did not map to an existing sound instance\n"); }
// The setters for gain, pitch and position answer with this for a missing instance as well, so
// there the caller gets kVxalNoSuchObject, while the matching getters give kVxalNoSuchInstance.
int32_t PropEitherMissing() {
    return VxalFail(kVxalNoSuchObject, "Index did not map to an existing audio asset or sound instance\n");
}
int32_t PropAssetOfInstanceMissing() {
    return VxalFail(kVxalFailed, "Sound instance did not map to a valid audio asset\n");
}
int32_t PropQueueCannotLoop() { return VxalFail(kVxalNoSuchObject, "Audio queues do not support looping operations\n"); }

// A voice with a non-zero countdown still has its place in the voice table, but asset-wide queries
// and gain or pitch updates pass over it.
bool PropSoftStopping(const Noise* voice) { return voice->stop_countdown != 0; }
bool PropStreams(const SoundAsset* asset) { return asset->streamed || asset->compressed; }
// max(x, 0), with NaN as 0.
double PropNonNegative(double x) { return x > 0 ? x : 0; }

float PropClampPitch(float pitch) {
    // NaN is caught first because std::clamp compares with less-than, which is false for NaN, and
    // would hand the NaN back. Otherwise 0 becomes 0.0039 and 1000 becomes 256.
    if (std::isnan(pitch)) return 1.0f;
    return std::clamp(pitch, kPropMinPitch, kPropMaxPitch);
}

// Gains are 0 and above; NaN is silence and an infinite gain the largest finite one.
float PropClampGain(float gain) {
    // Written as a negation so that NaN, for which each comparison is false, takes this branch
    // along with zero, negative values and minus infinity.
    if (!(gain > 0)) return 0;
    return std::isfinite(gain) ? gain : 3.40282347e38f;
}

// What goes out is the result of EffectiveGain, not the voice's bare level, so callers store a new
// level before they call this.
void PropSendGain(Noise* voice) {
    vxalSourcef(VoiceSourceId(voice), AL_GAIN, EffectiveGain(voice));
    VXAL_CHECK("Setting source gain");
}

void PropSendPitch(Noise* voice) {
    vxalSourcef(VoiceSourceId(voice), AL_PITCH, EffectivePitch(voice));
    VXAL_CHECK("Setting source pitch");
}

// A voice needs a non-zero source id here; without that test a gain would be sent to source 0.
bool PropLive(const Noise* voice) { return voice->active && !PropSoftStopping(voice) && VoiceSourceId(voice) != 0; }

// Asset loop points: the start within [0, the effective loop end], the end within
// [start, length] (0 or less: play to the end).
double PropAssetLoopStart(const SoundAsset& asset, double seconds) {
    // With a length of 10 and a loop end of 4, a start of 7 becomes 4; with the loop end at 0 the
    // limit is the length and 7 stays. An asset without a length gets 0.
    double limit = asset.length > 0 ? (asset.loop_end > 0 ? asset.loop_end : asset.length) : 0;
    return std::min(PropNonNegative(seconds), limit);
}
double PropAssetLoopEnd(const SoundAsset& asset, double seconds) {
    // The floor applies to positive requests only, so that 0 survives as the mark for playing to
    // the end. With a loop start of 3 and a length of 10, a request for 2 gives 3, 12 gives 10 and
    // 0 gives 0.
    double floor = seconds > 0 ? asset.loop_start : 0;
    return std::min(std::max(PropNonNegative(seconds), floor), PropNonNegative(asset.length));
}

}  // namespace

// Stopping is not an error for an id that matches nothing: the result is kVxalOk either way.
int32_t VXAL_AudioStop(int32_t id) {
    if (IsInstanceId(id)) {
        Audio_StopSoundNoise(FindVoiceByInstance(id), false);
        return kVxalOk;
    }
    for (Noise* voice : VoiceTable()) {
        // Voices already stopped are skipped; pausing and resuming by asset have no such test and
        // reach each voice of the asset.
        if (voice->asset_id == id && !voice->stopped) Audio_StopSoundNoise(voice, false);
    }
    return kVxalOk;
}

int32_t VXAL_AudioPause(int32_t id) {
    if (IsInstanceId(id)) {
        Audio_PauseSoundNoise(FindVoiceByInstance(id));
        return kVxalOk;
    }
    for (Noise* voice : VoiceTable()) {
        if (voice->asset_id == id) Audio_PauseSoundNoise(voice);
    }
    return kVxalOk;
}

int32_t VXAL_AudioResume(int32_t id) {
    if (IsInstanceId(id)) {
        Audio_ResumeSoundNoise(FindVoiceByInstance(id));
        return kVxalOk;
    }
    for (Noise* voice : VoiceTable()) {
        if (voice->asset_id == id) Audio_ResumeSoundNoise(voice);
    }
    return kVxalOk;
}

// Existing means different things for the two kinds of id: an instance exists while it is playing,
// an asset as long as the lookup finds it, whether or not it is heard.
int32_t VXAL_AudioExists(int32_t id, uint8_t* out) {
    if (!out) return VxalNullArgument();
    if (IsInstanceId(id)) {
        *out = Audio_NoiseIsPlaying(FindVoiceByInstance(id)) ? 1 : 0;
    } else {
        *out = FindSoundAsset(id) ? 1 : 0;
    }
    return kVxalOk;
}

int32_t VXAL_AudioIsPlaying(int32_t id, uint8_t* out) {
    if (!out) return VxalNullArgument();
    *out = 0;
    if (IsInstanceId(id)) {
        *out = Audio_NoiseIsPlaying(FindVoiceByInstance(id)) ? 1 : 0;
        return kVxalOk;
    }
    // One matching voice is enough. Voices in their stop countdown don't count here, though a
    // query by instance id doesn't look at the countdown.
    for (Noise* voice : VoiceTable()) {
        if (voice->asset_id == id && !PropSoftStopping(voice) && Audio_NoiseIsPlaying(voice)) {
            *out = 1;
            break;
        }
    }
    return kVxalOk;
}

int32_t VXAL_AudioIsPaused(int32_t id, uint8_t* out) {
    if (!out) return VxalNullArgument();
    if (IsInstanceId(id)) {
        Noise* voice = FindVoiceByInstance(id);
        // A missing instance is a failure that leaves the output untouched, unlike in
        // VXAL_AudioIsPlaying, which reports 0 and succeeds. An unknown asset id gives 0 and
        // kVxalOk.
        if (!voice) return PropInstanceMissing();
        *out = Audio_NoiseIsPaused(voice) ? 1 : 0;
        return kVxalOk;
    }
    *out = 0;
    for (Noise* voice : VoiceTable()) {
        if (voice->asset_id == id && !PropSoftStopping(voice) && Audio_NoiseIsPaused(voice)) {
            *out = 1;
            break;
        }
    }
    return kVxalOk;
}

// Returns the level held by the voice or the asset itself, not the effective gain that
// PropSendGain passes to the source.
int32_t VXAL_AudioGetGain(int32_t id, float* out) {
    if (!out) return VxalNullArgument();
    if (IsInstanceId(id)) {
        Noise* voice = FindVoiceByInstance(id);
        if (!voice) return PropInstanceMissing();
        *out = voice->gain.current;
        return kVxalOk;
    }
    SoundAsset* asset = FindSoundAsset(id);
    if (!asset) return PropAssetMissing();
    *out = asset->gain.current;
    return kVxalOk;
}

int32_t VXAL_AudioSetGain(int32_t id, float level, int32_t time_ms) {
    level = PropClampGain(level);
    if (IsInstanceId(id)) {
        Noise* voice = FindVoiceByInstance(id);
        if (!voice) return PropEitherMissing();
        // A time of 0 changes the level now, so the source must hear of it now. With another time
        // only the fader is set, and no source is touched in this call.
        if (time_ms == 0) {
            GainFaderSet(&voice->gain, level, 0);
            if (PropLive(voice)) PropSendGain(voice);
        } else {
            GainFaderSet(&voice->gain, level, time_ms);
        }
        return kVxalOk;
    }
    // A negative id that is not an instance never reaches the asset lookup and ends in the error
    // below.
    SoundAsset* asset = id >= 0 ? FindSoundAsset(id) : nullptr;
    if (!asset) return PropEitherMissing();
    GainFaderSet(&asset->gain, level, time_ms);
    if (time_ms == 0) {
        // Changing the asset's level leaves each voice's own level alone; the live voices just
        // have their effective gain worked out and sent again.
        for (Noise* voice : VoiceTable()) {
            if (voice->asset_id == id && PropLive(voice)) PropSendGain(voice);
        }
    }
    return kVxalOk;
}

int32_t VXAL_AudioGetPitch(int32_t id, float* out) {
    if (!out) return VxalNullArgument();
    if (IsInstanceId(id)) {
        Noise* voice = FindVoiceByInstance(id);
        if (!voice) return PropInstanceMissing();
        *out = voice->pitch;
        return kVxalOk;
    }
    SoundAsset* asset = FindSoundAsset(id);
    if (!asset) return PropAssetMissing();
    *out = asset->pitch;
    return kVxalOk;
}

int32_t VXAL_AudioSetPitch(int32_t id, float pitch) {
    pitch = PropClampPitch(pitch);
    if (IsInstanceId(id)) {
        Noise* voice = FindVoiceByInstance(id);
        if (!voice) return PropEitherMissing();
        // Stored before sending, since PropSendPitch takes the value from the voice through
        // EffectivePitch.
        voice->pitch = pitch;
        PropSendPitch(voice);
        return kVxalOk;
    }
    SoundAsset* asset = FindSoundAsset(id);
    if (!asset) return PropEitherMissing();
    asset->pitch = pitch;
    for (Noise* voice : VoiceTable()) {
        if (voice->asset_id == id && voice->active && !PropSoftStopping(voice)) PropSendPitch(voice);
    }
    return kVxalOk;
}

int32_t VXAL_AudioGetLoop(int32_t id, uint8_t* out) {
    if (!out) return VxalNullArgument();
    // Looping is read per playback only: an asset id leaves the voice null and gets the instance
    // error, as it does in the setter.
    Noise* voice = IsInstanceId(id) ? FindVoiceByInstance(id) : nullptr;
    if (!voice) return PropInstanceMissing();
    *out = VoiceGetLoop(voice) ? 1 : 0;
    return kVxalOk;
}

int32_t VXAL_AudioSetLoop(int32_t id, uint8_t loop) {
    Noise* voice = IsInstanceId(id) ? FindVoiceByInstance(id) : nullptr;
    if (!voice) return PropInstanceMissing();
    SoundAsset* asset = FindSoundAsset(voice->asset_id);
    if (!asset) return PropAssetOfInstanceMissing();
    if (asset->play_queue) return PropQueueCannotLoop();
    // Only the lowest bit of the flag counts, so 1 and 3 turn looping on while 0 and 2 turn it
    // off.
    SetLoopState(voice, (loop & 1) != 0);
    return kVxalOk;
}

int32_t VXAL_AudioGetLoopStart(int32_t id, double* out) {
    if (!out) return VxalNullArgument();
    if (IsInstanceId(id)) {
        Noise* voice = FindVoiceByInstance(id);
        if (!voice) return PropInstanceMissing();
        *out = VoiceGetLoopStart(voice);
        return kVxalOk;
    }
    SoundAsset* asset = FindSoundAsset(id);
    if (!asset) return PropAssetMissing();
    *out = asset->loop_start;
    return kVxalOk;
}

int32_t VXAL_AudioGetLoopEnd(int32_t id, double* out) {
    if (!out) return VxalNullArgument();
    if (IsInstanceId(id)) {
        Noise* voice = FindVoiceByInstance(id);
        if (!voice) return PropInstanceMissing();
        *out = VoiceGetLoopEnd(voice);
        return kVxalOk;
    }
    // For an asset the stored number is returned as it is, so 0 can come back and means the end of
    // the sound.
    SoundAsset* asset = FindSoundAsset(id);
    if (!asset) return PropAssetMissing();
    *out = asset->loop_end;
    return kVxalOk;
}

namespace {

// Loop start and end share their checks; set_asset stores the asset's value by its rule and
// set_voice sends the seconds to a voice.
template <typename AssetRule, typename VoiceSet>
int32_t PropSetLoopPoint(int32_t id, double seconds, AssetRule asset_rule, VoiceSet voice_set) {
    if (IsInstanceId(id)) {
        Noise* voice = FindVoiceByInstance(id);
        if (!voice) return PropInstanceMissing();
        SoundAsset* asset = FindSoundAsset(voice->asset_id);
        if (!asset) return PropAssetOfInstanceMissing();
        if (asset->play_queue) return PropQueueCannotLoop();
        // The asset rule isn't run on this path: the asset's own loop point stays as it was, and
        // the voice's setter receives the seconds exactly as given.
        voice_set(voice, seconds);
        return kVxalOk;
    }
    SoundAsset* asset = FindSoundAsset(id);
    if (!asset) return PropAssetMissing();
    if (asset->play_queue) return PropQueueCannotLoop();
    // The rules limit a loop point by the length; without one, each request would collapse to 0.
    // The negated test also refuses a NaN length.
    if (!(asset->length > 0)) return VxalFail(kVxalFailed, "Audio asset did not have a valid duration\n");
    // The rule both stores the limited value and returns it, so the voices get what the asset
    // kept. For a length of 10 and a loop end request of 12, the asset and its voices all receive
    // 10.
    double value = asset_rule(*asset, seconds);
    for (Noise* voice : VoiceTable()) {
        if (voice->asset_id == id) voice_set(voice, value);
    }
    return kVxalOk;
}

}  // namespace

// The start is limited by the loop end in force, so the order of calls matters for assets. To move
// a loop from 1-2 up to 5-6, set the end first; otherwise the start of 5 is cut to 2.
int32_t VXAL_AudioSetLoopStart(int32_t id, double seconds) {
    return PropSetLoopPoint(
        id, seconds,
        [](SoundAsset& asset, double value) { return asset.loop_start = PropAssetLoopStart(asset, value); },
        [](Noise* voice, double value) { SetLoopStart(voice, value); });
}

// The end can't fall below the loop start in force. To move a loop from 5-6 down to 1-2, set the
// start first; otherwise the end of 2 is raised to 5.
int32_t VXAL_AudioSetLoopEnd(int32_t id, double seconds) {
    return PropSetLoopPoint(
        id, seconds, [](SoundAsset& asset, double value) { return asset.loop_end = PropAssetLoopEnd(asset, value); },
        [](Noise* voice, double value) { SetLoopEnd(voice, value); });
}

int32_t VXAL_AudioSetPlaybackPosition(int32_t id, float seconds) {
    // Negative and NaN positions become 0, so the comparison with the length below sees an
    // ordinary number.
    seconds = float(PropNonNegative(seconds));
    if (!IsInstanceId(id)) {
        SoundAsset* asset = id >= 0 ? FindSoundAsset(id) : nullptr;
        if (asset && asset->play_queue) {
            return VxalFail(kVxalNoSuchObject, "Audio queues do not support seek operations\n");
        }
        if (!asset) return PropEitherMissing();
        float length = 0;
        VXAL_AudioGetLength(id, &length);
        // The length itself is already out of range: for a sound of 2.5 seconds, 2.4 is accepted
        // and 2.5 refused. A length of 0 refuses each position, even 0.
        if (!(seconds < length)) {
            return VxalFail(kVxalOutOfRange, "Audio playback position cannot be greater than its duration\n");
        }
        // This only records the asset's start position; voices of it that are playing keep their
        // place.
        asset->start_position = seconds;
        return kVxalOk;
    }
    Noise* voice = FindVoiceByInstance(id);
    if (!voice) return PropEitherMissing();
    SoundAsset* asset = FindSoundAsset(voice->asset_id);
    if (!asset) return kVxalOk;
    // Streamed and compressed sounds are moved through the decoder, by source index. The others
    // are moved on the source itself, and only while playing; if not, the call succeeds without
    // any effect.
    if (PropStreams(asset)) {
        OggAudio().SetSoundPosition(voice->source_index, seconds);
    } else if (Audio_NoiseIsPlaying(voice)) {
        vxalSourcef(VoiceSourceId(voice), AL_SEC_OFFSET, seconds);
        VXAL_CHECK("Setting source offset");
    }
    return kVxalOk;
}

int32_t VXAL_AudioGetPlaybackPosition(int32_t id, float* out) {
    if (!out) return VxalNullArgument();
    Noise* voice = nullptr;
    if (IsInstanceId(id)) {
        voice = FindVoiceByInstance(id);
    } else if (id >= 200000 && id < 300000) {
        for (Noise* candidate : VoiceTable()) {
            if (candidate->asset_id == id && !PropSoftStopping(candidate)) {
                voice = candidate;
                break;
            }
        }
    } else if (id >= 0) {
        SoundAsset* asset = FindSoundAsset(id);
        if (!asset) return PropAssetMissing();
        *out = asset->start_position;
        return kVxalOk;
    }
    // Negative ids that aren't instances also end here, because no branch above gave them a voice.
    if (!voice || voice->stopped) return PropInstanceMissing();
    SoundAsset* asset = FindSoundAsset(voice->asset_id);
    if (!asset) return PropAssetOfInstanceMissing();
    int32_t source = VoiceSourceId(voice);
    // A sound that doesn't stream sits whole on the source, so the source's own offset is the
    // answer.
    if (!PropStreams(asset)) {
        float offset = 0;
        vxalGetSourcef(source, AL_SEC_OFFSET, &offset);
        VXAL_CHECK("Getting source offset");
        *out = offset;
        return kVxalOk;
    }
    COggAudio& ogg = OggAudio();
    // The rate is the divisor at the end, so it is fetched if the asset doesn't have it yet. If it
    // is still unknown, or the channel is gone, the call succeeds and leaves the output alone.
    if (!(asset->sample_rate > 0)) ogg.ReadSoundInfo(asset);
    if (!ogg.FindChannel(voice->source_index) || !(asset->sample_rate > 0)) return kVxalOk;
    int32_t row = 0;
    SOggThread* record = ogg.GetChannelThread(voice->source_index, &row);
    if (!record) return kVxalOk;
    std::vector<OggMarkerList> markers;
    int32_t offset = 0, queued = 0, processed = 0;
    {
        // The markers and the source's counts are read together, against the decoder thread.
        VxalLock lock(record->mutex);
        markers = OggChannelMarkers(record, row);
        vxalGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
        VXAL_CHECK("Getting source frame offset");
        vxalGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
        VXAL_CHECK("Getting source buffers queued");
        vxalGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
        VXAL_CHECK("Getting source buffers processed");
    }
    if (markers.empty()) {
        *out = 0;
        return kVxalOk;
    }
    // There is one marker list per queued buffer, and the processed count is the index of the one
    // now playing. With two lists, a count of 1 picks the second; a count of 2 would run past the
    // end and is held to the last.
    size_t playing = processed >= 0 && size_t(processed) < markers.size() ? size_t(processed) : markers.size() - 1;
    OggMarker kept{0, 0};
    // The last marker at or before the offset applies, which needs markers in rising order. With
    // markers at offset 0 for position 90,000 and at offset 1,000 for position 0, as after a loop,
    // an offset of 1,500 gives frame 500, about 0.01 seconds at 48,000 Hz.
    for (const OggMarker& marker : markers[playing]) {
        if (marker.offset > offset) break;
        kept = marker;
    }
    *out = float(double(kept.position + offset - kept.offset) / asset->sample_rate);
    return kVxalOk;
}

int32_t VXAL_AudioGetListenerMask(int32_t id, int32_t* out) {
    if (!out) return VxalNullArgument();
    // An id that isn't an instance succeeds here without writing the output, while the setter
    // refuses it.
    if (!IsInstanceId(id)) return kVxalOk;
    Noise* voice = FindVoiceByInstance(id);
    if (!voice) return PropInstanceMissing();
    *out = voice->listener_mask;
    return kVxalOk;
}

int32_t VXAL_AudioSetListenerMask(int32_t id, int32_t mask) {
    Noise* voice = IsInstanceId(id) ? FindVoiceByInstance(id) : nullptr;
    if (!voice) return PropInstanceMissing();
    voice->listener_mask = mask;
    vxalSourceListenerMask(VoiceSourceId(voice), mask);
    VXAL_CHECK("Setting source listener mask");
    return kVxalOk;
}

int32_t VXAL_AudioGetLength(int32_t id, float* out) {
    if (!out) return VxalNullArgument();
    if (IsInstanceId(id)) {
        Noise* voice = FindVoiceByInstance(id);
        if (!voice) return PropInstanceMissing();
        SoundAsset* asset = FindSoundAsset(voice->asset_id);
        if (!asset) return PropAssetOfInstanceMissing();
        *out = asset->length;
        return kVxalOk;
    }
    SoundAsset* asset = FindSoundAsset(id);
    if (!asset) return PropAssetMissing();
    *out = asset->length;
    return kVxalOk;
}

int32_t VXAL_AudioGetType(int32_t id, int32_t* out) {
    if (!out) return VxalNullArgument();
    SoundAsset* asset = FindSoundAsset(id);
    // The value is 1 only for a streamed asset, so a compressed one held in memory gives 0.
    if (!asset) return PropAssetMissing();
    *out = asset->streamed ? 1 : 0;
    return kVxalOk;
}

int32_t VXAL_AudioGetName(int32_t id, const char** out) {
    if (!out) return VxalNullArgument();
    int32_t asset_id = id;
    if (IsInstanceId(id)) {
        Noise* voice = FindVoiceByInstance(id);
        if (!voice) return PropInstanceMissing();
        asset_id = voice->asset_id;
    }
    // The name comes from a table indexed by asset id, without looking the asset up. An id outside
    // the table gives a null pointer and still succeeds. The pointer belongs to the table's
    // string, so the caller must not free it.
    const auto& names = SoundAssetNames();
    *out = asset_id >= 0 && size_t(asset_id) < names.size() ? names[size_t(asset_id)].c_str() : nullptr;
    return kVxalOk;
}

int32_t VXAL_AudioGetStreamPath(int32_t id, const char** out) {
    if (!out) return VxalNullArgument();
    SoundAsset* asset = FindSoundAsset(id);
    if (!asset) return PropAssetMissing();
    *out = asset->stream_path.empty() ? nullptr : asset->stream_path.c_str();
    return kVxalOk;
}

}  // namespace vxal
