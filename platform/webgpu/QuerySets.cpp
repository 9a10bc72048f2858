// Query sets: occlusion queries that render passes count into, resolved into buffers as 64-bit
// numbers. Timestamp queries need a feature the device does not offer.
#include <cstring>

#include "Internal.h"

namespace tw::gpu {
namespace {

// Creates query sets and copies their results into buffers. A new set starts with its results at
// zero. A resolve is checked in full while the command encoder records it, kept as a command that
// holds references to the set and the buffer, and carried out later by executeResolve. Either
// object can be destroyed between those two moments, so executeResolve tests both again. The
// exported functions at the end wrap this work in guarded and answer a null query set themselves.
constexpr uint32_t kMaxQueries = 4096;  // queries in one set

// Null arguments give null, but a descriptor that breaks a rule gives a real object with valid set
// to false. The caller can still label and release it, while resolveQuerySet rejects it.
WGPUQuerySet createQuerySet(WGPUDevice device, WGPUQuerySetDescriptor const* descriptor) {
    if (!device || !descriptor) return nullptr;
    auto* q = new WGPUQuerySetImpl();
    q->device = Ref<WGPUDeviceImpl>(device);
    if (descriptor->label) q->label = descriptor->label;
    q->type = descriptor->type;
    q->count = descriptor->count;
    const char* problem = nullptr;
    if (descriptor->type == WGPUQueryType_Timestamp)
        problem = "timestamp queries need the timestamp-query feature";
    else if (descriptor->type != WGPUQueryType_Occlusion)
        problem = "the query type is unknown";
    else if (descriptor->count > kMaxQueries)
        problem = "the count is over the limit of 4096 queries";
    if (problem) {
        device->error("createQuerySet \"%s\": %s", q->label.c_str(), problem);
        q->valid = false;
        return q;
    }
    // Only a valid set gets storage, so results has count entries whenever valid is true; the
    // range check in resolveQuerySet and the copy in executeResolve depend on that.
    q->results.assign(q->count, 0);
    return q;
}

void querySetDestroy(WGPUQuerySet querySet) {
    if (!querySet) return;
    fence(querySet->device.get());  // submitted passes may still count into it
    // Set after the wait: executeResolve refuses a destroyed set, so an earlier flag would make
    // resolves that were already submitted fail.
    querySet->destroyed = true;
}

void resolveQuerySet(WGPUCommandEncoder encoder, WGPUQuerySet querySet, uint32_t firstQuery, uint32_t queryCount,
                     WGPUBuffer destination, uint64_t destinationOffset) {
    if (!encoder) return;
    WGPUDeviceImpl* device = encoder->device.get();
    if (encoder->finished || encoder->passOpen) {
        device->error("resolveQuerySet: %s", encoder->finished ? "the command encoder is finished" : "a pass is open");
        // A finished encoder only gets the error; one that is still recording is also marked
        // invalid.
        if (!encoder->finished) encoder->invalid = true;
        return;
    }
    const char* problem = nullptr;
    // The order of the tests matters. firstQuery is compared with the count before the
    // subtraction, which therefore cannot wrap: in a set of 8 with firstQuery 6, a queryCount of 2
    // passes and 3 fails.
    if (!querySet || !querySet->valid || querySet->destroyed)
        problem = !querySet          ? "no query set"
                  : !querySet->valid ? "the query set is invalid"
                                     : "the query set is destroyed";
    else if (firstQuery >= querySet->count || queryCount > querySet->count - firstQuery)
        problem = "the queries run past the query set";
    else if (!destination || destination->destroyed || !(destination->usage & WGPUBufferUsage_QueryResolve))
        problem = "the destination is missing, destroyed or without the query-resolve usage";
    else if (destinationOffset % 256 != 0 ||
             !rangeInside(destinationOffset, uint64_t(queryCount) * 8, destination->size))
        problem = "the destination offset is not a multiple of 256 or the results run past the buffer";
    if (problem) {
        device->error("resolveQuerySet: %s", problem);
        encoder->invalid = true;
        return;
    }
    encoder->commands.emplace_back(ResolveQueryCmd{Ref<WGPUQuerySetImpl>(querySet), firstQuery, queryCount,
                                                   Ref<WGPUBufferImpl>(destination), destinationOffset});
}

}  // namespace

void executeResolve(WGPUDeviceImpl* device, const ResolveQueryCmd& c) {
    if (!bufferAlive(device, c.destination.get(), "resolveQuerySet")) return;
    if (c.querySet->destroyed) {
        device->error("resolveQuerySet: query set \"%s\" is destroyed", c.querySet->label.c_str());
        return;
    }
    // c.first counts results while c.offset counts bytes: first 3 with count 2 copies 16 bytes,
    // starting at byte 24 of the results.
    std::memcpy(c.destination->data.data() + c.offset, c.querySet->results.data() + c.first, size_t(c.count) * 8);
}

}  // namespace tw::gpu

using namespace tw::gpu;

extern "C" {

WGPUQuerySet wgpuDeviceCreateQuerySet(WGPUDevice device, WGPUQuerySetDescriptor const* descriptor) {
    return guarded(device, "createQuerySet", [&] { return createQuerySet(device, descriptor); });
}

uint32_t wgpuQuerySetGetCount(WGPUQuerySet querySet) { return querySet ? querySet->count : 0; }

WGPUQueryType wgpuQuerySetGetType(WGPUQuerySet querySet) { return querySet ? querySet->type : WGPUQueryType_Occlusion; }

void wgpuQuerySetDestroy(WGPUQuerySet querySet) {
    guarded(querySet ? querySet->device.get() : nullptr, "querySetDestroy", [&] { querySetDestroy(querySet); });
}

void wgpuCommandEncoderResolveQuerySet(WGPUCommandEncoder encoder, WGPUQuerySet querySet, uint32_t firstQuery,
                                       uint32_t queryCount, WGPUBuffer destination, uint64_t destinationOffset) {
    guarded(encoder ? encoder->device.get() : nullptr, "resolveQuerySet",
            [&] { resolveQuerySet(encoder, querySet, firstQuery, queryCount, destination, destinationOffset); });
}

void wgpuQuerySetAddRef(WGPUQuerySet o) { addRef(o); }
void wgpuQuerySetRelease(WGPUQuerySet o) { release(o); }
void wgpuQuerySetSetLabel(WGPUQuerySet o, char const* label) {
    if (o) guarded(nullptr, "setLabel", [&] { o->label = label ? label : ""; });
}

}  // extern "C"
