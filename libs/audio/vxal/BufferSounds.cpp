#include "audio/vxal/BufferSounds.h"

#include "audio/vxal/Vxal.h"

namespace vxal {
namespace {

std::vector<QueueEvent> g_queue_events;

}  // namespace

std::vector<QueueEvent>& QueueEvents() { return g_queue_events; }
void Audio_Unqueue_Processed_Buffers(Noise*, int32_t, uint8_t) {}
void QueuesUpdate() {}

}  // namespace vxal
