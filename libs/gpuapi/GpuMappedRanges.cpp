#include "gpuapi/GpuMappedRanges.h"

#include <fmt/format.h>

#include <cstring>
#include <string>

#include "data/BufferTable.h"
#include "gpuapi/GpuObjects.h"
#include "twvm/Array.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "webgpu/twgpu.h"

namespace tw {

namespace {

constexpr uint64_t kMapRead = WGPUMapMode_Read;
constexpr uint64_t kMapWrite = WGPUMapMode_Write;

// A size no buffer has and that is not "the whole mapping": a negative size from a script must
// stay a range the device refuses.
constexpr size_t kMappedRangeRefusedSize = SIZE_MAX & ~size_t{7};

[[noreturn]] void MappedRangeError(const std::string& message) { RaiseScriptError(kError, message.c_str()); }

// The mapping's length from `offset` on. The device says where a mapping ends only by refusing
// ranges past it, so the length is searched for in 4-byte steps (mappings start on 8 bytes and
// run for multiples of 4), trying the rest of the buffer first.
uint64_t MappedRangeLengthFrom(WGPUBuffer buffer, uint64_t offset) {
    const uint64_t bufferSize = wgpuBufferGetSize(buffer);
    if (offset > bufferSize) return 0;
    auto fits = [&](uint64_t words) {
        return wgpuBufferGetConstMappedRange(buffer, static_cast<size_t>(offset), static_cast<size_t>(words * 4)) !=
               nullptr;
    };
    uint64_t high = (bufferSize - offset) / 4;
    if (fits(high)) return high * 4;
    uint64_t low = 0;  // fits(low) or low == 0; fits(high) is false
    while (high - low > 1) {
        const uint64_t middle = low + (high - low) / 2;
        (fits(middle) ? low : high) = middle;
    }
    return low * 4;
}

// Refuses a range the device gave no memory for, and one whose buffer was since unmapped, mapped
// again or destroyed.
void RequireLiveMappedRange(MappedRangeBox* range) {
    if (!range->handle) MappedRangeError("Mapped range has no memory: the buffer refused its offset or size!");
    if (!range->buffer || wgpuBufferGetMapState(range->buffer) != WGPUBufferMapState_Mapped ||
        twgpuBufferGetMapGeneration(range->buffer) != range->mapGeneration)
        MappedRangeError("Mapped range used after its buffer was unmapped or destroyed!");
}

// The live range's bytes from `offset` for `count` bytes.
uint8_t* MappedRangeBytes(MappedRangeBox* range, int64_t offset, int64_t count) {
    RequireLiveMappedRange(range);
    if (offset < 0 || count < 0 || static_cast<uint64_t>(offset) > range->size ||
        static_cast<uint64_t>(count) > range->size - static_cast<uint64_t>(offset))
        MappedRangeError(
            fmt::format("Offset {} and size {} exceeds mapped range's size {}!", offset, count, range->size));
    return range->handle + offset;
}

void RequireMappedMode(MappedRangeBox* range, uint64_t mode) {
    if (range->mapMode != mode)
        MappedRangeError(mode == kMapRead ? "Not mapped for reading!" : "Not mapped for writing!");
}

// The binary buffer's bytes at `offset` for `count` bytes.
uint8_t* RuntimeBufferBytes(IBuffer* buffer, int64_t offset, int64_t count) {
    if (offset < 0 || count < 0 || offset > buffer->size || count > buffer->size - offset)
        MappedRangeError(
            fmt::format("Buffer offset {} and size {} exceeds buffer's size {}!", offset, count, buffer->size));
    return buffer->data + offset;
}

IBuffer* RuntimeBuffer(int32_t index) {
    IBuffer* buffer = GetBuffer(index);
    if (!buffer) MappedRangeError("Invalid argument 'buffer', expected an existing buffer!");
    return buffer;
}

}  // namespace

const char* BufferMapStateName(WGPUBufferMapState state) {
    switch (state) {
        case WGPUBufferMapState_Pending:
            return "pending";
        case WGPUBufferMapState_Mapped:
            return "mapped";
        default:
            return "unmapped";
    }
}

void MapBufferAsync(VXObjectBase* bufferObject, BufferBox* buffer, int32_t mode, int64_t offset,
                    std::optional<int64_t> size, CScriptRef* callback) {
    size_t length = WGPU_WHOLE_MAP_SIZE;
    if (size) length = *size < 0 ? kMappedRangeRefusedSize : static_cast<size_t>(*size);
    // A negative offset wraps to one past every buffer's end, which the device refuses.
    StartBufferMap(bufferObject, buffer, static_cast<uint32_t>(mode), static_cast<uint64_t>(offset), length,
                   callback);
}

VXObjectBase* GetBufferMappedRange(BufferBox* buffer, int64_t offset, std::optional<int64_t> size) {
    if (buffer->mapMode != kMapRead && buffer->mapMode != kMapWrite) MappedRangeError("Buffer not mapped!");
    WGPUBuffer handle = buffer->handle;
    uint8_t* bytes = nullptr;
    uint64_t length = 0;
    // Negative values name no range: the object made for them refuses every access.
    if (handle && offset >= 0 && (!size || *size >= 0)) {
        const size_t at = static_cast<size_t>(offset);
        const size_t asked = size ? static_cast<size_t>(*size) : WGPU_WHOLE_MAP_SIZE;
        bytes = buffer->mapMode == kMapWrite
                    ? static_cast<uint8_t*>(wgpuBufferGetMappedRange(handle, at, asked))
                    : static_cast<uint8_t*>(const_cast<void*>(wgpuBufferGetConstMappedRange(handle, at, asked)));
        if (bytes) length = size ? static_cast<uint64_t>(*size) : MappedRangeLengthFrom(handle, at);
    }
    return WrapMappedRange(bytes, buffer->mapMode, length, handle, twgpuBufferGetMapGeneration(handle));
}

void UnmapBuffer(BufferBox* buffer) {
    if (buffer->mapMode == 0) MappedRangeError("Buffer not mapped!");
    wgpuBufferUnmap(buffer->handle);
    buffer->mapMode = 0;
}

double MappedRangeAt(MappedRangeBox* range, int64_t index) {
    RequireMappedMode(range, kMapRead);
    RequireLiveMappedRange(range);
    if (index < 0 || static_cast<uint64_t>(index) >= range->size / 4)
        MappedRangeError(fmt::format("Index {} is outside the mapped range of {} floats!", index, range->size / 4));
    float value;
    std::memcpy(&value, MappedRangeBytes(range, index * 4, 4), sizeof value);
    return value;
}

void MappedRangeSet(MappedRangeBox* range, VXArray* values, int64_t targetOffset) {
    RequireMappedMode(range, kMapWrite);
    RequireLiveMappedRange(range);
    const uint64_t count = values->Length();
    const uint64_t floats = range->size / 4;
    if (targetOffset < 0 || count > floats || static_cast<uint64_t>(targetOffset) > floats - count)
        MappedRangeError(fmt::format("Target offset {} and count {} exceed the mapped range of {} floats!",
                                     targetOffset, count, floats));
    for (uint64_t i = 0; i < count; ++i) {
        // A conversion may run script code that unmaps the buffer: each store checks the range again.
        const float value = ArgToFloat(values->Get(i));
        std::memcpy(MappedRangeBytes(range, static_cast<int64_t>((targetOffset + i) * 4), 4), &value,
                    sizeof value);
    }
}

void MappedRangeFromBuffer(MappedRangeBox* range, int32_t bufferIndex, int64_t bufferOffset, int64_t size,
                           int64_t offset) {
    RequireMappedMode(range, kMapWrite);
    IBuffer* source = RuntimeBuffer(bufferIndex);
    uint8_t* to = MappedRangeBytes(range, offset, size);
    const uint8_t* from = RuntimeBufferBytes(source, bufferOffset, size);
    std::memmove(to, from, static_cast<size_t>(size));
}

void MappedRangeToBuffer(MappedRangeBox* range, int32_t bufferIndex, int64_t bufferOffset, int64_t size,
                         int64_t offset) {
    RequireMappedMode(range, kMapRead);
    IBuffer* destination = RuntimeBuffer(bufferIndex);
    const uint8_t* from = MappedRangeBytes(range, offset, size);
    uint8_t* to = RuntimeBufferBytes(destination, bufferOffset, size);
    std::memmove(to, from, static_cast<size_t>(size));
    destination->UpdateUsedSize(bufferOffset + size);
}

}  // namespace tw
