// Buffer sounds (raw PCM bytes the caller owns, played from a device buffer over them) and play
// queues (blocks of PCM bytes played one after another on one voice; each played block is freed
// and reported so the caller can refill it).
#pragma once

#include <cstdint>
#include <vector>

namespace vxal {

struct Noise;

constexpr int32_t kFirstBufferSoundId = 100000;
constexpr int32_t kFirstQueueId = 200000;

struct QueueEvent {
    int32_t queue_id;
    int32_t buffer_index;  // the caller's index of the block that played, or -1
    uint8_t shutdown;      // 1: returned because the queue was freed or its voice released
};

int32_t VXAL_BufferSoundCreate(const void* base, int32_t buffer_index, int32_t format, int32_t sample_rate,
                               int32_t offset, int32_t length, int32_t channels, int32_t* out_id);
int32_t VXAL_BufferSoundFree(int32_t id, int32_t* out_buffer_index);
// A full queue table (100,000 queues) refuses with 1 and "Failed to create an audio queue\n".
int32_t VXAL_QueueCreate(int32_t format, int32_t sample_rate, int32_t channels, int32_t events, int32_t* out_id);
int32_t VXAL_QueueBuffer(int32_t queue_id, const void* base, int32_t buffer_index, int32_t offset, int32_t length,
                         int32_t* out_instance);
int32_t VXAL_QueueFree(int32_t queue_id);
int32_t VXAL_QueueGetEventCount(int32_t* out_count);
int32_t VXAL_QueueGetEvents(QueueEvent* out);

// Frees the blocks the voice's source has played and reports them for the queue (or asset) id.
void Audio_Unqueue_Processed_Buffers(Noise* voice, int32_t id, uint8_t shutdown);
// Tick: drains the played blocks of every queue's voice.
void QueuesUpdate();

std::vector<QueueEvent>& QueueEvents();

}  // namespace vxal
