// Queue uploads from script arrays and runtime buffers.
#include "gpuapi/GpuUploads.h"

#include <cmath>
#include <vector>

#include "data/BufferTable.h"
#include "twvm/Array.h"
#include "twvm/ArrayElements.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"

namespace tw {

namespace {

// The largest upload made from a script array: the standard's smallest maximum buffer size. The
// length of a sparse array says nothing about what it holds, so without a bound a short script
// could ask for gigabytes of staging.
constexpr uint64_t kUploadMaxArrayBytes = uint64_t{256} << 20;

constexpr const char* kUploadBadData = "Invalid argument 'data'! Expected an array or an existing buffer.";

// The runtime buffer a value names: an int32 value, or a number holding an integer that fits one.
IBuffer* UploadRuntimeBuffer(const twval& data) {
    int32_t index = -1;
    if (ValueIsInt32(data)) {
        index = ValueInt32(data);
    } else if (ValueIsDouble(data)) {
        const double d = ValueDouble(data);
        if (!(d >= 0 && d <= INT32_MAX) || std::trunc(d) != d) RaiseError(kUploadBadData);
        index = static_cast<int32_t>(d);
    }
    IBuffer* buffer = index >= 0 ? GetBuffer(index) : nullptr;
    if (!buffer || !buffer->data) RaiseError(kUploadBadData);
    return buffer;
}

// The part [offset, offset + size) of a source of `length` units, size defaulting to the rest.
uint64_t UploadCheckedCount(int64_t offset, std::optional<int64_t> size, uint64_t length, const char* unit) {
    if (offset < 0 || static_cast<uint64_t>(offset) > length)
        RaiseErrorF("Data offset %lld is outside the data's %llu %s!", static_cast<long long>(offset),
                    static_cast<unsigned long long>(length), unit);
    const uint64_t rest = length - static_cast<uint64_t>(offset);
    if (!size) return rest;
    if (*size < 0 || static_cast<uint64_t>(*size) > rest)
        RaiseErrorF("Data offset %lld and size %lld exceed the data's %llu %s!", static_cast<long long>(offset),
                    static_cast<long long>(*size), static_cast<unsigned long long>(length), unit);
    return static_cast<uint64_t>(*size);
}

void UploadCheckArrayBytes(uint64_t count) {
    if (count > kUploadMaxArrayBytes / 4)
        RaiseErrorF("Upload of %llu array elements is too large!", static_cast<unsigned long long>(count));
}

}  // namespace

void WriteBufferFromScript(WGPUQueue queue, WGPUBuffer buffer, uint64_t bufferOffset, const twval& data,
                           std::optional<int64_t> dataOffset, std::optional<int64_t> size) {
    const int64_t offset = dataOffset.value_or(0);
    if (VXArray* array = ScriptArrayOf(data)) {
        const uint64_t count = UploadCheckedCount(offset, size, array->Length(), "elements");
        UploadCheckArrayBytes(count);
        std::vector<float> slots(count);
        for (uint64_t i = 0; i < count; i++) {
            const uint64_t index = static_cast<uint64_t>(offset) + i;
            // A getter may have shortened the array meanwhile: what is gone reads as undefined.
            slots[i] = ArgToFloat(index < array->Length() ? array->Get(index) : kUndefined);
        }
        wgpuQueueWriteBuffer(queue, buffer, bufferOffset, slots.data(), count * 4);
        return;
    }
    IBuffer* source = UploadRuntimeBuffer(data);
    const uint64_t bytes = UploadCheckedCount(offset, size, static_cast<uint64_t>(source->size), "bytes");
    wgpuQueueWriteBuffer(queue, buffer, bufferOffset, source->data + offset, bytes);
}

void WriteTextureFromScript(WGPUQueue queue, const WGPUImageCopyTexture& destination, const twval& data,
                            const WGPUTextureDataLayout& layout, const WGPUExtent3D& size) {
    if (VXArray* array = ScriptArrayOf(data)) {
        const uint64_t count = array->Length();
        UploadCheckArrayBytes(count);
        std::vector<uint32_t> slots(count);
        for (uint64_t i = 0; i < count; i++) slots[i] = ArgToUInt32(i < array->Length() ? array->Get(i) : kUndefined);
        wgpuQueueWriteTexture(queue, &destination, slots.data(), count * 4, &layout, &size);
        return;
    }
    IBuffer* source = UploadRuntimeBuffer(data);
    wgpuQueueWriteTexture(queue, &destination, source->data, static_cast<size_t>(source->size), &layout, &size);
}

}  // namespace tw
