/*
 * Creates GPU buffers and keeps the three pools of staging buffers that uploads are written into.
 * Each pool holds an array of pointers to heap-allocated records, so a record keeps its address
 * when the array grows. A record gets its memory in one of two ways: a buffer mapped at creation,
 * or a copy-destination buffer paired with a CPU block. The device must be set first, otherwise no
 * GPU buffer is made.
 */
#include "render/GpuBuffers.h"

#include "base/MemoryManager.h"
#include "render/GpuDevice.h"

namespace tw {

namespace {
// The order must follow the values of StagingKind, which index this array directly.
StagingPool gPools[3] = {
    {"vertex", kStagingChunkSize, 0, nullptr, 0, 0},
    {"index", kStagingChunkSize, 0, nullptr, 0, 0},
    {"UBO", kStagingChunkSize, 0, nullptr, 0, 0},
};
}  // namespace

WGPUBuffer CreateGpuBuffer(uint64_t size, WGPUBufferUsageFlags usage) {
    if (!Device()) return nullptr;
    WGPUBufferDescriptor d{nullptr, "buffer", usage | WGPUBufferUsage_CopyDst, size, 0};
    return wgpuDeviceCreateBuffer(Device(), &d);
}

WGPUBuffer CreateGpuBufferWithData(const void* data, uint64_t size, WGPUBufferUsageFlags usage) {
    WGPUBuffer buffer = CreateGpuBuffer(size, usage);
    if (!buffer) return nullptr;
    if (data && size) wgpuQueueWriteBuffer(Queue(), buffer, 0, data, size_t(size));
    wgpuQueueSubmit(Queue(), 0, nullptr);
    return buffer;
}

StagingPool& GetStagingPool(StagingKind kind) { return gPools[static_cast<int>(kind)]; }

void CreateMappedBuffer(StagingBuffer* record, uint64_t poolIndex, uint64_t size, uint8_t cpuShadow) {
    record->poolIndex = poolIndex;
    record->capacity = size;
    record->remaining = size;
    record->cpuShadow = cpuShadow;
    record->available = 1;
    record->cursor = 0;
    if (!Device()) {
        // The record still exists without a device, but is marked as unable to take writes.
        record->available = 0;
        return;
    }
    if (cpuShadow) {
        WGPUBufferDescriptor d{nullptr, "staging", WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst, size, 0};
        record->buffer = wgpuDeviceCreateBuffer(Device(), &d);
        // A block the record already owns is kept, so filling the record again does not allocate a
        // second one.
        if (!record->writePointer) record->writePointer = static_cast<uint8_t*>(TW_ALLOC(size_t(size), true));
    } else {
        // The final 1 asks for mapping at creation, so the range can be fetched at once without an
        // asynchronous map request.
        WGPUBufferDescriptor d{nullptr, "staging", WGPUBufferUsage_MapWrite | WGPUBufferUsage_CopySrc, size, 1};
        record->buffer = wgpuDeviceCreateBuffer(Device(), &d);
        record->writePointer = static_cast<uint8_t*>(wgpuBufferGetMappedRange(record->buffer, 0, size_t(size)));
        if (!record->writePointer) {
            record->available = 0;
            record->remaining = 0;
        }
    }
}

StagingBuffer* AddStagingBuffer(StagingPool& pool) {
    if (pool.count == pool.capacity) {
        // Capacity runs 0, 4, 8, 16.
        uint64_t grown = pool.capacity ? pool.capacity * 2 : 4;
        TW_REALLOC_PTR(&pool.buffers, size_t(pool.capacity) * sizeof(StagingBuffer*),
                       size_t(grown) * sizeof(StagingBuffer*));
        pool.capacity = grown;
    }
    auto* record = new StagingBuffer();
    // The count before the increment is the slot the record takes, so poolIndex matches its place
    // in the array.
    CreateMappedBuffer(record, pool.count, pool.chunkSize, pool.cpuShadow);
    pool.buffers[pool.count++] = record;
    return record;
}

// Reaches only buffers added later; existing ones keep their capacity.
void SetStagingChunkSize(StagingKind kind, uint64_t size) { gPools[static_cast<int>(kind)].chunkSize = size; }

void ReleaseStagingPools() {
    for (StagingPool& pool : gPools) {
        for (uint64_t i = 0; i < pool.count; ++i) {
            StagingBuffer* b = pool.buffers[i];
            if (b->buffer) {
                wgpuBufferDestroy(b->buffer);
                wgpuBufferRelease(b->buffer);
            }
            // Only the CPU block is the record's own allocation; a mapped range belongs to its
            // buffer.
            if (b->cpuShadow) TW_FREE(b->writePointer);
            delete b;
        }
        TW_FREE(pool.buffers);
        pool.buffers = nullptr;
        pool.count = pool.capacity = 0;
    }
}

}  // namespace tw
