/*
 * Turns raw PCM bytes into playable sound assets backed by device buffers, and chains such buffers
 * on one voice as play queues. An id is a table slot plus a fixed base, and freed slots are
 * reused, so ids come back. Queueing a block makes a buffer sound, reserves a voice if the queue
 * has no usable one, and hands the device buffer to that voice's source. The tick takes played
 * buffers off the source, frees their buffer sounds and appends events to one shared list. The
 * caller asks for the event count first, then collects the events.
 */
#include "audio/vxal/BufferSounds.h"

#include <algorithm>
#include <cstdio>

#include "audio/vxal/ALCdevice.h"
#include "audio/vxal/AssetLinks.h"
#include "audio/vxal/SoundAssets.h"
#include "audio/vxal/Voices.h"
#include "audio/vxal/Vxal.h"

namespace vxal {
namespace {

std::vector<QueueEvent> g_queue_events;

// Ids 200000 to 299999 count as queues; this tells a queue's voice from one playing another kind
// of asset before an event is recorded.
bool IsQueueId(int32_t id) { return id >= kFirstQueueId && id < kFirstQueueId + 100000; }

int32_t QueueMissing() { return VxalFail(kVxalNoSuchObject, "Index did not map to an existing audio queue\n"); }

// The lowest empty slot of a table, appending one when none is empty.
size_t TakeSlot(std::vector<SoundAsset*>& table) {
    // The slot stays null until the caller fills it, so it must be filled before the next call or
    // the same slot is handed out twice.
    auto it = std::find(table.begin(), table.end(), nullptr);
    if (it != table.end()) return size_t(it - table.begin());
    table.push_back(nullptr);
    return table.size() - 1;
}

SoundAsset* QueueAt(int32_t id) {
    // The subtraction is done in 64 bits so that a very negative id cannot overflow. A freed slot
    // inside the table also gives null.
    int64_t slot = int64_t(id) - kFirstQueueId;
    std::vector<SoundAsset*>& queues = QueueTable();
    if (slot < 0 || slot >= int64_t(queues.size())) return nullptr;
    return queues[size_t(slot)];
}

// The queue's voice while it still is one: a voice may have been freed with the voice table, or
// stolen and given to another sound since the queue last used it.
Noise* QueueVoice(const SoundAsset* queue, int32_t id) {
    // The stored pointer may dangle, so it is looked up in the voice table before anything is read
    // through it. Only then is the asset id compared.
    Noise* voice = queue->queue_voice;
    if (!voice) return nullptr;
    const std::vector<Noise*>& voices = VoiceTable();
    if (std::find(voices.begin(), voices.end(), voice) == voices.end()) return nullptr;
    return voice->asset_id == id ? voice : nullptr;
}

// Frees the buffer sound whose device buffer is the given one; its buffer index, or -1.
int32_t FreeBufferSoundOf(int32_t device_buffer) {
    const std::vector<SoundAsset*>& sounds = BufferSoundTable();
    // The test for a positive buffer is in the loop condition, so the 0 left by a failed unqueue
    // matches nothing and gives -1.
    for (size_t i = 0; device_buffer > 0 && i < sounds.size(); ++i) {
        if (sounds[i] && sounds[i]->device_buffer == device_buffer) {
            int32_t index = -1;
            VXAL_BufferSoundFree(kFirstBufferSoundId + int32_t(i), &index);
            return index;
        }
    }
    return -1;
}

}  // namespace

std::vector<QueueEvent>& QueueEvents() { return g_queue_events; }

int32_t VXAL_BufferSoundCreate(const void* base, int32_t buffer_index, int32_t format, int32_t sample_rate,
                               int32_t offset, int32_t length, int32_t channels, int32_t* out_id) {
    if (!out_id) return VxalNullArgument();
    std::vector<SoundAsset*>& sounds = BufferSoundTable();
    // The asset goes into the table before the device calls, so each failure path has to destroy
    // it and clear the slot again.
    size_t slot = TakeSlot(sounds);
    auto* sound = new SoundAsset;
    sounds[slot] = sound;
    int32_t id = kFirstBufferSoundId + int32_t(slot);

    int32_t buffer = 0;
    vxalGenBuffers(1, &buffer);
    // No buffer without an error means there is no context: no more a success than an error.
    if (VXAL_CHECK("Generating buffer") != 0 || buffer == 0) {
        DestroySoundAsset(sound);
        sounds[slot] = nullptr;
        return VxalFail(kVxalFailed, "Failed to generate an audio buffer for a buffer sound\n");
    }
    sound->device_buffer = buffer;

    // Both arguments are codes, not sizes: format 1 means 8-bit and anything else 16-bit; channels
    // 1 means stereo and anything else mono.
    bool eight_bit = format == 1;
    bool stereo = channels == 1;
    int32_t device_format = eight_bit ? (stereo ? AL_FORMAT_STEREO8 : AL_FORMAT_MONO8)
                                      : (stereo ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16);
    const void* data = base ? static_cast<const uint8_t*>(base) + offset : nullptr;
    vxalBufferData(buffer, device_format, data, length, sample_rate);
    if (VXAL_CHECK("Buffering data") != 0) {
        DestroySoundAsset(sound);
        sounds[slot] = nullptr;
        return VxalFail(kVxalFailed, "Failed to buffer the given data\n");
    }

    int32_t channel_count = stereo ? 2 : 1;
    // A frame is one sample for each channel: 192,000 bytes of 16-bit stereo are 192,000 / (2 * 2)
    // = 48,000 frames, which at 48,000 Hz last 1.0 second.
    int32_t frames = length / ((eight_bit ? 1 : 2) * channel_count);
    sound->channels = channel_count;
    sound->length = float(double(frames) / sample_rate);
    sound->buffer_index = buffer_index;
    char name[64];
    std::snprintf(name, sizeof name, "buffer sound: %d", id);
    sound->name = name;
    *out_id = id;
    return kVxalOk;
}

int32_t VXAL_BufferSoundFree(int32_t id, int32_t* out_buffer_index) {
    if (!out_buffer_index) return VxalNullArgument();
    int64_t slot = int64_t(id) - kFirstBufferSoundId;
    std::vector<SoundAsset*>& sounds = BufferSoundTable();
    if (slot < 0 || slot >= int64_t(sounds.size()) || !sounds[size_t(slot)]) {
        return VxalFail(kVxalNoSuchObject, "Index did not map to an existing buffer sound\n");
    }
    // Voices playing the sound are stopped before the asset is destroyed, while the id still
    // resolves through the table.
    StopVoicesOfAsset(id, true);
    SoundAsset* sound = sounds[size_t(slot)];
    *out_buffer_index = sound->buffer_index;
    DestroySoundAsset(sound);
    sounds[size_t(slot)] = nullptr;
    return kVxalOk;
}

int32_t VXAL_QueueCreate(int32_t format, int32_t sample_rate, int32_t channels, int32_t events, int32_t* out_id) {
    if (!out_id) return VxalNullArgument();
    std::vector<SoundAsset*>& queues = QueueTable();
    size_t slot = TakeSlot(queues);
    auto* queue = new SoundAsset;
    // A queue has no samples of its own. With -1 here it holds no device buffer; its blocks bring
    // theirs.
    queue->device_buffer = -1;
    queue->channels = 1;
    queue->sample_rate = sample_rate;
    queue->queue_format = format;
    // Keeps the caller's channel code (1 for stereo) unchanged, since it is passed on to
    // VXAL_BufferSoundCreate for each block.
    queue->queue_channels = channels;
    queue->play_queue = 1;
    // Only the lowest bit counts: 1 or 3 turns events on, 0 or 2 leaves them off.
    queue->events = uint8_t(events & 1);
    queues[slot] = queue;
    int32_t id = kFirstQueueId + int32_t(slot);
    VxalLog(kVxalLogDebug, "create queue %d\n", id);
    *out_id = id;
    return kVxalOk;
}

int32_t VXAL_QueueBuffer(int32_t queue_id, const void* base, int32_t buffer_index, int32_t offset, int32_t length,
                         int32_t* out_instance) {
    if (!out_instance) return VxalNullArgument();
    SoundAsset* queue = QueueAt(queue_id);
    if (!queue) return QueueMissing();
    // The block inherits format, rate and channel code from the queue, so the caller gives just
    // the bytes and their place.
    int32_t block = -1;
    if (VXAL_BufferSoundCreate(base, buffer_index, queue->queue_format, queue->sample_rate, offset, length,
                               queue->queue_channels, &block) != kVxalOk) {
        return VxalFail(kVxalFailed, "Failed to create a buffer sound from a given buffer\n");
    }
    Noise* voice = QueueVoice(queue, queue_id);
    // A voice that is already counting down to a stop is not reused; the tick skips such voices
    // too, so blocks put there would not be drained by it.
    if (!voice || voice->stop_countdown != 0) {
        PlayRequest request;
        request.kind = 0;
        request.asset = queue;
        // The voice is recognised later by this id: QueueVoice and QueuesUpdate compare the
        // voice's asset id with the queue's.
        request.asset_id = queue_id;
        request.priority = 10;
        request.loop = 0;
        request.gain = 1;
        request.offset = -1;
        request.pitch = 1;
        request.listener_mask = 1;
        voice = Audio_GetSoundSourceToPlay(queue_id, 10);
        if (!voice) return VxalFail(kVxalFailed, "Failed to reserve a voice for an audio queue\n");
        SetupVoice(voice, request);
        queue->queue_voice = voice;
    }
    int32_t source = VoiceSourceId(voice);
    int32_t device_buffer = FindSoundAsset(block)->device_buffer;
    vxalSourceQueueBuffers(source, 1, &device_buffer);
    VXAL_CHECK("Queueing source buffer");
    // By OpenAL's rules a looping source replays its whole queue and reports no buffer as
    // processed, so played blocks would never be freed.
    vxalSourcei(source, AL_LOOPING, 0);
    VXAL_CHECK("Setting source loop state");
    *out_instance = voice->instance_id;
    return kVxalOk;
}

// The voice's own asset decides whether events are recorded, while the id passed in is the one
// reported. Buffers of a voice that plays no queue are freed without an event.
void Audio_Unqueue_Processed_Buffers(Noise* voice, int32_t id, uint8_t shutdown) {
    if (!voice) return;
    const SoundAsset* asset = FindSoundAsset(voice->asset_id);
    bool events = asset && asset->events;
    int32_t source = VoiceSourceId(voice);
    int32_t processed = -1;
    vxalGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    // A failed query gives -1, so the loop below does not run and nothing is unqueued.
    if (VXAL_CHECK("Getting buffers processed") != 0) processed = -1;
    int32_t queued = 0;
    vxalGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    VXAL_CHECK("Getting buffers queued");
    for (int32_t i = 0; i < processed; ++i) {
        int32_t buffer = 0;
        // Buffers leave from the head of the source's queue, so events follow playing order. If
        // block 7 of queue 200000 finished on a tick, the event is {200000, 7, 0}.
        vxalSourceUnqueueBuffers(source, 1, &buffer);
        VXAL_CHECK("Unqueuing buffers");
        int32_t index = FreeBufferSoundOf(buffer);
        if (IsQueueId(voice->asset_id) && events) g_queue_events.push_back({id, index, shutdown});
    }
}

// Without a live voice, the queue is destroyed with no events. Otherwise its blocks are returned
// with shutdown set to 1, then the voice is stopped, and the asset goes last because the loop
// still reads its event flag.
int32_t VXAL_QueueFree(int32_t queue_id) {
    SoundAsset* queue = QueueAt(queue_id);
    if (!queue) return QueueMissing();
    if (Noise* voice = QueueVoice(queue, queue_id)) {
        int32_t source = VoiceSourceId(voice);
        // Playing and stopping counts every queued block as played, so all of them come back.
        vxalSourcePlay(source);
        VXAL_CHECK("Playing source");
        vxalSourceStop(source);
        VXAL_CHECK("Stopping source");
        int32_t processed = 0;
        vxalGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
        VXAL_CHECK("Getting source buffers processed");
        for (int32_t i = 0; i < processed; ++i) {
            int32_t buffer = 0;
            vxalSourceUnqueueBuffers(source, 1, &buffer);
            VXAL_CHECK("Unqueueing source buffer");
            int32_t index = FreeBufferSoundOf(buffer);
            if (IsQueueId(voice->asset_id) && queue->events) g_queue_events.push_back({queue_id, index, 1});
        }
        Audio_StopSoundNoise(voice, true);
    }
    DestroySoundAsset(queue);
    QueueTable()[size_t(queue_id - kFirstQueueId)] = nullptr;
    return kVxalOk;
}

int32_t VXAL_QueueGetEventCount(int32_t* out_count) {
    if (!out_count) return VxalNullArgument();
    *out_count = int32_t(g_queue_events.size());
    return kVxalOk;
}

int32_t VXAL_QueueGetEvents(QueueEvent* out) {
    // The array must have room for all pending events, as no size is passed. Null is accepted when
    // there are none.
    if (!out && !g_queue_events.empty()) return VxalNullArgument();
    std::copy(g_queue_events.begin(), g_queue_events.end(), out);
    g_queue_events.clear();
    return kVxalOk;
}

void QueuesUpdate() {
    const std::vector<SoundAsset*>& queues = QueueTable();
    for (size_t slot = 0; slot < queues.size(); ++slot) {
        if (!queues[slot]) continue;
        int32_t id = kFirstQueueId + int32_t(slot);
        for (Noise* voice : VoiceTable()) {
            // The voice is found by asset id instead of the queue's stored pointer, so a stale
            // pointer does no harm here. The first match that is not stopping is drained and the
            // search ends.
            if (voice && voice->asset_id == id && voice->stop_countdown == 0) {
                Audio_Unqueue_Processed_Buffers(voice, id, 0);
                break;
            }
        }
    }
}

}  // namespace vxal
