/*
 * Moves bytes between script arrays, binary buffers and a GPU storage buffer. The array and
 * binary-buffer transfers check their own ranges and then come down to one Write or Read of bytes,
 * which check the storage buffer's range. Those two alternate between a pair of staging slots and
 * wait for mappings through futures. The storage buffer's mapped state doubles as the mark that it
 * has not been written or bound yet. The device, queue and wait helpers are shared with the
 * compute shaders.
 */
#include "gpuapi/ComputeBuffer.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

#include "data/BufferTable.h"
#include "framework/RenderFramework.h"
#include "twvm/Array.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

namespace tw {

VXObjectBase* ComputeBuffer::prototype = nullptr;

// What a read's map callback fills: the bytes, once the mapping has succeeded.
struct ComputeBuffer::ReadRecord {
    WGPUBuffer staging = nullptr;
    std::vector<uint8_t> result;
    // The byte count asked for; Read compares it with the length of result to tell a full read
    // from a failed one.
    uint64_t size = 0;
    // Set when the mapping fails too, so this alone does not mean that the bytes are there.
    bool done = false;
};

// The context holds a pointer to the handle, so the pointer and the handle behind it are both
// tested. Callers use the result without a check of their own.
WGPUDevice ComputeDevice() {
    const WebGpuContext& context = GetWebGpuContext();
    if (!context.device || !*context.device) RaiseError("The GPU device is not available!");
    return *context.device;
}

WGPUQueue ComputeQueue() {
    const WebGpuContext& context = GetWebGpuContext();
    if (!context.queue || !*context.queue) RaiseError("The GPU device is not available!");
    return *context.queue;
}

// Gives null where the device and queue getters raise, so that cleanup code can test for a missing
// instance and skip its waits.
WGPUInstance ComputeInstance() {
    const WebGpuContext& context = GetWebGpuContext();
    return context.instance ? *context.instance : nullptr;
}

bool WaitForComputeFuture(WGPUFuture future, uint64_t timeoutNs) {
    if (future.id == 0) return true;
    WGPUFutureWaitInfo info{future, 0};
    WGPUWaitStatus status = wgpuInstanceWaitAny(ComputeInstance(), 1, &info, timeoutNs);
    // The completed flag decides the result, so a time-out gives false. Only the status for
    // unsupported timed waits goes on to the polling below.
    if (info.completed || status != WGPUWaitStatus_UnsupportedTimeout) return info.completed != 0;
    // A device that cannot wait with a time-out is polled instead.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(timeoutNs);
    while (!info.completed && std::chrono::steady_clock::now() < deadline) {
        // A time-out of 0 polls once. A callback registered as WaitAnyOnly runs inside this call,
        // on this thread.
        wgpuInstanceWaitAny(ComputeInstance(), 1, &info, 0);
        if (!info.completed) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return info.completed != 0;
}

VXObjectBase* MakeComputeWrapper(OwnedData* native, VXObjectBase* prototype) {
    // The qualified name turns off virtual dispatch. The compute classes' own CreateWrapper calls
    // this function, so a virtual call would recurse without end.
    VXObjectBase* object = native->OwnedData::CreateWrapper();
    // Like an instance: what the object and its prototypes lack is read from the global object.
    if (gInstanceOps) object->ops = gInstanceOps;
    if (prototype) object->SetPrototypeRaw(BoxObject(prototype));
    return object;
}

namespace {

// The size stays signed up to here so that a script's value is passed on unchanged: -1 becomes
// 18446744073709551615 in the descriptor.
WGPUBuffer ComputeBufferCreate(WGPUDevice device, const char* label, WGPUBufferUsageFlags usage, int64_t size,
                               bool mapped) {
    WGPUBufferDescriptor descriptor{};
    descriptor.label = label;
    descriptor.usage = usage;
    // A negative size reaches the device as the huge size it is bit for bit, which it refuses.
    descriptor.size = static_cast<uint64_t>(size);
    descriptor.mappedAtCreation = mapped;
    return wgpuDeviceCreateBuffer(device, &descriptor);
}

// Takes the slot by reference and nulls it, so releasing the same slot again does nothing.
void ComputeBufferRelease(WGPUBuffer& buffer) {
    if (buffer) wgpuBufferRelease(buffer);
    buffer = nullptr;
}

// Submits one copy between buffers in an encoder of its own.
void ComputeBufferSubmitCopy(WGPUBuffer source, uint64_t sourceOffset, WGPUBuffer destination,
                             uint64_t destinationOffset, uint64_t size, const char* encoderLabel,
                             const char* commandLabel) {
    WGPUCommandEncoderDescriptor encoderDescriptor{nullptr, encoderLabel};
    WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(ComputeDevice(), &encoderDescriptor);
    wgpuCommandEncoderCopyBufferToBuffer(encoder, source, sourceOffset, destination, destinationOffset, size);
    WGPUCommandBufferDescriptor commandDescriptor{nullptr, commandLabel};
    WGPUCommandBuffer command = wgpuCommandEncoderFinish(encoder, &commandDescriptor);
    wgpuQueueSubmit(ComputeQueue(), 1, &command);
    // Submitted work keeps its own hold on what it needs, so both handles can go while the GPU is
    // still copying.
    if (command) wgpuCommandBufferRelease(command);
    if (encoder) wgpuCommandEncoderRelease(encoder);
}

// The write path learns the outcome from the buffer's map state, so the status is not needed here.
void ComputeBufferIgnoreMap(WGPUMapAsyncStatus, const char*, void*, void*) {}

WGPUFuture ComputeBufferRequestMap(WGPUBuffer buffer, WGPUMapModeFlags mode, size_t size,
                                   WGPUBufferMapCallback2 callback, void* userdata) {
    WGPUBufferMapCallbackInfo2 info{};
    // This mode makes the callback run only inside a wgpuInstanceWaitAny that includes its future,
    // so the record behind userdata is written during a wait and at no other moment.
    info.mode = WGPUCallbackMode_WaitAnyOnly;
    info.callback = callback;
    info.userdata1 = userdata;
    return wgpuBufferMapAsync2(buffer, mode, 0, size, info);
}

void ComputeBufferReadMapped(WGPUMapAsyncStatus status, const char*, void* userdata, void*) {
    auto* record = static_cast<ComputeBuffer::ReadRecord*>(userdata);
    // Set before the status is tested, because a failed mapping ends the read as well; SettleRead
    // and the destructor wait only for records that are not done.
    record->done = true;
    if (status != WGPUMapAsyncStatus_Success) return;
    const void* bytes = wgpuBufferGetConstMappedRange(record->staging, 0, record->size);
    // Without a range the result stays empty, which Read answers with zeros.
    if (bytes) {
        record->result.resize(record->size);
        std::memcpy(record->result.data(), bytes, record->size);
    }
    // Comes after the copy because unmapping ends the range. The staging buffer has to be unmapped
    // before another copy into it can be submitted.
    wgpuBufferUnmap(record->staging);
}

// Runs before the range check so that a negative offset gets its own message instead of the one
// about exceeding the buffer.
void ComputeBufferCheckOffset(int64_t offset) {
    if (offset < 0) RaiseErrorF("Buffer offset cannot be a negative number but %lld was given!", (long long)offset);
}

void ComputeBufferCheckSize(int64_t size) {
    if (size < 0) RaiseErrorF("Size cannot be a negative number but %lld was given!", (long long)size);
}

// offset + size beyond the GPU buffer, computed without overflow (both are not negative).
void ComputeBufferCheckRange(int64_t offset, int64_t size, uint64_t bufferSize) {
    // For a 16-byte buffer, offset 12 with size 4 passes, as 4 is not above 16 - 12, and size 8 is
    // refused. The offset is tested first because bufferSize - offset would wrap for an offset
    // past the end.
    if (static_cast<uint64_t>(offset) > bufferSize || static_cast<uint64_t>(size) > bufferSize - offset)
        RaiseErrorF("Buffer offset %lld and size %lld exceeds buffer's size %lld!", (long long)offset, (long long)size,
                    (long long)bufferSize);
}

}  // namespace

ComputeBuffer::ComputeBuffer(int64_t size) {
    WGPUDevice device = ComputeDevice();
    // No map usage here: WebGPU does not let a storage buffer be mapped by request in its core
    // rules, so the mapping from creation is the one chance to fill it directly.
    constexpr WGPUBufferUsageFlags kMain = WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc;
    constexpr WGPUBufferUsageFlags kWrite = WGPUBufferUsage_MapWrite | WGPUBufferUsage_CopySrc;
    constexpr WGPUBufferUsageFlags kRead = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst;
    // Stays mapped until the first write that has bytes or until UnmapFromCreation. Read takes
    // that state to mean that the content is still zeros.
    mainBuffer = ComputeBufferCreate(device, "ComputeBuffer", kMain, size, true);
    writeStaging[0] = ComputeBufferCreate(device, "WriteBuffer1", kWrite, size, true);
    writeStaging[1] = ComputeBufferCreate(device, "WriteBuffer2", kWrite, size, true);
    // Read staging starts unmapped, since data must first be copied into it by the GPU.
    readStaging[0] = ComputeBufferCreate(device, "ReadBuffer1", kRead, size, false);
    readStaging[1] = ComputeBufferCreate(device, "ReadBuffer2", kRead, size, false);
}

ComputeBuffer::~ComputeBuffer() {
    // A read callback still to come writes into its record: let it run (bounded) before the record
    // goes; a record whose callback may still come once the runtime's device is gone is kept.
    for (int32_t i = 0; i < 2; ++i) {
        if (!readRecords[i] || readRecords[i]->done) continue;
        // The callback holds the record's raw address, so a record that may still be written is
        // let go without being deleted. Each unfinished read holds up destruction for about one
        // second at most.
        if (!ComputeInstance() || !WaitForComputeFuture(readMap[i], 1'000'000'000ull)) (void)readRecords[i].release();
    }
    // A re-mapping that is done is answered, so that the device lets go of it.
    if (ComputeInstance())
        for (WGPUFuture future : writeMap) WaitForComputeFuture(future, 0);
    // Drops this object's references only. A bind group entry that took its own reference keeps
    // the storage buffer's handle valid.
    ComputeBufferRelease(mainBuffer);
    for (WGPUBuffer& b : writeStaging) ComputeBufferRelease(b);
    for (WGPUBuffer& b : readStaging) ComputeBufferRelease(b);
}

VXObjectBase* ComputeBuffer::CreateWrapper() { return MakeComputeWrapper(this, prototype); }

// Without a main buffer the size is 0, so the range checks refuse every transfer of one byte or
// more.
uint64_t ComputeBuffer::Size() const { return mainBuffer ? wgpuBufferGetSize(mainBuffer) : 0; }

bool ComputeBuffer::EnsureWriteStagingMapped(int32_t i) {
    WGPUBuffer staging = writeStaging[i];
    // Pending means that the mapping requested after this slot's previous use has not arrived yet;
    // the wait lasts up to the default 20 seconds.
    if (wgpuBufferGetMapState(staging) == WGPUBufferMapState_Pending) WaitForComputeFuture(writeMap[i]);
    writeMap[i] = WGPUFuture{0};
    // A staging buffer not used since its creation is still mapped and leaves here without any
    // request.
    if (wgpuBufferGetMapState(staging) == WGPUBufferMapState_Mapped) return true;
    // A mapping that failed or was never asked for: ask again and wait.
    writeMap[i] =
        ComputeBufferRequestMap(staging, WGPUMapMode_Write, WGPU_WHOLE_MAP_SIZE, ComputeBufferIgnoreMap, nullptr);
    WaitForComputeFuture(writeMap[i]);
    writeMap[i] = WGPUFuture{0};
    // The map state is the answer, because a completed future may also stand for a mapping that
    // failed.
    return wgpuBufferGetMapState(staging) == WGPUBufferMapState_Mapped;
}

void ComputeBuffer::Write(const uint8_t* bytes, int64_t size, int64_t offset) {
    // Leaves before the offset is checked, so a size of 0 is accepted with any offset, and the
    // storage buffer stays mapped if it was.
    if (size == 0) return;
    ComputeBufferCheckOffset(offset);
    ComputeBufferCheckSize(size);
    const uint64_t bufferSize = Size();
    ComputeBufferCheckRange(offset, size, bufferSize);

    // The first write needs no GPU copy: it goes straight into the mapping from creation, and
    // bytes outside the written range keep their zeros.
    if (wgpuBufferGetMapState(mainBuffer) == WGPUBufferMapState_Mapped) {
        void* range = wgpuBufferGetMappedRange(mainBuffer, 0, bufferSize);
        if (range) std::memcpy(static_cast<uint8_t*>(range) + offset, bytes, static_cast<size_t>(size));
        // Queue work may not use a mapped buffer, so the mapping ends here. Later writes take the
        // staging path and later reads really go to the GPU.
        wgpuBufferUnmap(mainBuffer);
        return;
    }

    const int32_t i = nextWrite;
    // Raised before nextWrite moves on, so the next write tries the same slot again.
    if (!EnsureWriteStagingMapped(i)) RaiseError("The compute buffer's write staging buffer could not be mapped!");
    // Flips 0 to 1 and 1 to 0, which gives the slot just used the time of one more write to be
    // mapped again.
    nextWrite = 1 - i;
    void* range = wgpuBufferGetMappedRange(writeStaging[i], 0, bufferSize);
    // Staged bytes start at 0 whatever the target offset is; the copy below puts them in place.
    if (range) std::memcpy(range, bytes, static_cast<size_t>(size));
    // Must come before the submit, which is refused when its source is still mapped.
    wgpuBufferUnmap(writeStaging[i]);
    ComputeBufferSubmitCopy(writeStaging[i], 0, mainBuffer, static_cast<uint64_t>(offset), static_cast<uint64_t>(size),
                            "ComputeBufferWriteEncoder", "ComputeBufferWriteCommand");
    // Requested after the submit, so the mapping completes once the copy has finished with the
    // buffer, and it can progress before the slot's next turn.
    writeMap[i] = ComputeBufferRequestMap(writeStaging[i], WGPUMapMode_Write, WGPU_WHOLE_MAP_SIZE,
                                          ComputeBufferIgnoreMap, nullptr);
    // Polls once without blocking; if the mapping is not ready, EnsureWriteStagingMapped waits for
    // it later.
    WaitForComputeFuture(writeMap[i], 0);
}

// Lets the last read through staging buffer `i` finish, so that the buffer is unmapped and its
// record may go.
void ComputeBuffer::SettleRead(int32_t i) {
    if (readRecords[i] && !readRecords[i]->done) WaitForComputeFuture(readMap[i]);
    // The record cannot be freed while a callback may still write into it, so a read that outlasts
    // the wait raises here and keeps its record.
    if (readRecords[i] && !readRecords[i]->done) RaiseError("The compute buffer's read staging buffer is still busy!");
    readRecords[i].reset();
    readMap[i] = WGPUFuture{0};
    // The callback normally unmaps the buffer itself. One that is still mapped could not be the
    // target of the next copy.
    if (wgpuBufferGetMapState(readStaging[i]) == WGPUBufferMapState_Mapped) wgpuBufferUnmap(readStaging[i]);
}

std::vector<uint8_t> ComputeBuffer::Read(std::optional<int64_t> sizeArg, std::optional<int64_t> offsetArg) {
    const int64_t offset = offsetArg.value_or(0);
    ComputeBufferCheckOffset(offset);
    const uint64_t bufferSize = Size();
    // An absent size means the whole buffer, not what is left after the offset: with 16 bytes and
    // offset 4, size 16 exceeds the remaining 12 and raises.
    const int64_t size = sizeArg ? *sizeArg : static_cast<int64_t>(bufferSize);
    ComputeBufferCheckSize(size);
    ComputeBufferCheckRange(offset, size, bufferSize);
    if (size == 0) return {};
    // Nothing has been written or bound yet, and a copy from a mapped buffer would be refused, so
    // the zeros are made here.
    if (wgpuBufferGetMapState(mainBuffer) == WGPUBufferMapState_Mapped)
        return std::vector<uint8_t>(static_cast<size_t>(size), 0);

    const int32_t i = nextRead;
    // May raise, which is why nextRead changes only afterwards.
    SettleRead(i);
    nextRead = 1 - i;
    readRecords[i] = std::make_unique<ReadRecord>();
    ReadRecord* record = readRecords[i].get();
    record->staging = readStaging[i];
    record->size = static_cast<uint64_t>(size);
    // The copy must be submitted before the mapping is requested, because a buffer with a pending
    // mapping cannot be used in a submit.
    ComputeBufferSubmitCopy(mainBuffer, static_cast<uint64_t>(offset), readStaging[i], 0, record->size,
                            "ComputeBufferReadEncoder", "ComputeBufferReadCommand");
    readMap[i] = ComputeBufferRequestMap(readStaging[i], WGPUMapMode_Read, static_cast<size_t>(size),
                                         ComputeBufferReadMapped, record);
    // The copy is queued after every dispatch before it, so this waits for their results.
    WaitForComputeFuture(readMap[i]);
    // After a time-out the record stays in its slot for SettleRead or the destructor to settle. A
    // failed mapping is done but has no bytes, and gives zeros as well.
    if (!record->done || record->result.size() != record->size) return std::vector<uint8_t>(record->size, 0);
    std::vector<uint8_t> result = std::move(record->result);
    readRecords[i].reset();
    readMap[i] = WGPUFuture{0};
    return result;
}

void ComputeBuffer::FromArray(VXArray* array, std::optional<int64_t> arrayOffsetArg, std::optional<int64_t> countArg,
                              std::optional<int64_t> offsetArg, bool floats) {
    const int64_t length = static_cast<int64_t>(array->Length());
    const int64_t arrayOffset = arrayOffsetArg.value_or(0);
    // An absent count is the full length, not the rest: for 10 elements, arrayOffset 2 alone
    // compares 2 > 10 - 10 and raises.
    const int64_t count = countArg.value_or(length);
    const int64_t offset = offsetArg.value_or(0);
    if (arrayOffset < 0)
        RaiseErrorF("Array offset cannot be a negative number but %lld was given!", (long long)arrayOffset);
    // Compared without overflow: arrayOffset + count > length.
    if (count > 0 ? arrayOffset > length - count : arrayOffset > length)
        RaiseErrorF("Given array offset %lld and count %lld exceeds array's length %lld!", (long long)arrayOffset,
                    (long long)count, (long long)length);
    if (count < 0) RaiseErrorF("Count cannot be a negative number but %lld was given!", (long long)count);
    if (count == 0) return;

    // All elements are converted before Write is called, so a conversion that raises leaves the
    // storage buffer as it was.
    const std::vector<uint8_t> bytes =
        ArrayToWords(array, static_cast<uint64_t>(arrayOffset), static_cast<uint64_t>(count), floats);
    // Counts are in elements but offset is in bytes: 3 elements at offset 8 fill bytes 8 to 19.
    Write(bytes.data(), count * 4, offset);
}

// Does no range check; callers must make sure that first + count stays within the array.
std::vector<uint8_t> ArrayToWords(VXArray* array, uint64_t first, uint64_t count, bool floats) {
    std::vector<uint8_t> bytes(static_cast<size_t>(count) * 4);
    for (uint64_t k = 0; k < count; ++k) {
        const twval element = array->Get(first + k);
        if (floats) {
            const float f = ArgToFloat(element);
            std::memcpy(&bytes[k * 4], &f, 4);
        } else {
            const int32_t n = ArgToInt32(element);
            std::memcpy(&bytes[k * 4], &n, 4);
        }
    }
    return bytes;
}

VXArray* ComputeBuffer::ToArray(std::optional<int64_t> count, std::optional<int64_t> offset, bool floats) {
    std::optional<int64_t> size;
    if (count) {
        // count × 4, saturated: a count that large is far beyond any buffer either way.
        if (*count > INT64_MAX / 4)
            size = INT64_MAX;
        else if (*count < INT64_MIN / 4)
            size = INT64_MIN;
        else
            size = *count * 4;
    }
    // Read also refuses the saturated sizes: the largest exceeds the buffer and the smallest is
    // negative.
    const std::vector<uint8_t> bytes = Read(size, offset);
    const size_t n = bytes.size() / 4;
    VXArray* array = VXArray::Create(static_cast<int64_t>(n));
    for (size_t k = 0; k < n; ++k) {
        if (floats) {
            float f;
            std::memcpy(&f, &bytes[k * 4], 4);
            // The float is widened, not rounded back to a short decimal, so a stored 0.1 is read
            // as about 0.1000000015.
            array->SetElement(k, BoxDouble(f));
        } else {
            int32_t v;
            std::memcpy(&v, &bytes[k * 4], 4);
            array->SetElement(k, BoxInt32(v));
        }
    }
    return array;
}

void ComputeBuffer::FromBinaryBuffer(int32_t index, std::optional<int64_t> bufferOffsetArg,
                                     std::optional<int64_t> sizeArg, std::optional<int64_t> offset) {
    IBuffer* buffer = GetBuffer(index);
    if (!buffer) RaiseError("Given buffer does not exist!");
    const int64_t bufferOffset = bufferOffsetArg.value_or(0);
    // The default is the binary buffer's full size, so a bufferOffset above 0 needs an explicit
    // size to pass the range check.
    const int64_t size = sizeArg.value_or(buffer->size);
    if (bufferOffset < 0)
        RaiseErrorF("Buffer offset cannot be a negative number but %lld was given!", (long long)bufferOffset);
    ComputeBufferCheckSize(size);
    if (bufferOffset > buffer->size || size > buffer->size - bufferOffset)
        RaiseErrorF("Given buffer offset %lld and size %lld exceeds buffer's size %d!", (long long)bufferOffset,
                    (long long)size, buffer->size);
    if (size == 0) return;
    // The offset into the storage buffer is checked by Write.
    Write(buffer->data + bufferOffset, size, offset.value_or(0));
}

void ComputeBuffer::ToBinaryBuffer(int32_t index, std::optional<int64_t> bufferOffsetArg,
                                   std::optional<int64_t> sizeArg, std::optional<int64_t> offset) {
    IBuffer* buffer = GetBuffer(index);
    const int64_t bufferOffset = bufferOffsetArg.value_or(0);
    // The default is the storage buffer's size, so a smaller binary buffer is refused unless a
    // size is given.
    const int64_t size = sizeArg ? *sizeArg : static_cast<int64_t>(Size());
    if (!buffer) RaiseError("Given buffer does not exist!");
    if (bufferOffset < 0)
        RaiseErrorF("Buffer offset cannot be a negative number but %lld was given!", (long long)bufferOffset);
    ComputeBufferCheckSize(size);
    if (bufferOffset > buffer->size || size > buffer->size - bufferOffset)
        RaiseErrorF("Given offset %lld and size %lld exceeds buffer's size %d!", (long long)bufferOffset,
                    (long long)size, buffer->size);
    // Comes after the checks on the binary buffer, so a refused call costs no GPU copy or wait.
    const std::vector<uint8_t> bytes = Read(sizeArg, offset);
    // The read gives size bytes or nothing; the binary buffer may have been resized by nothing here.
    const size_t copied = std::min(bytes.size(), static_cast<size_t>(size));
    if (copied > 0) std::memcpy(buffer->data + bufferOffset, bytes.data(), copied);
    if (size > buffer->usedSize) buffer->usedSize = static_cast<int32_t>(std::min<int64_t>(size, buffer->size));
}

void ComputeBuffer::Destroy() {
    for (WGPUBuffer b : {mainBuffer, writeStaging[0], writeStaging[1], readStaging[0], readStaging[1]})
        if (b) wgpuBufferDestroy(b);
}

// Binding must call this first, as a dispatch cannot use a mapped buffer. It also ends Read's
// shortcut to zeros, so that what a shader writes can be read back.
void ComputeBuffer::UnmapFromCreation() {
    if (mainBuffer && wgpuBufferGetMapState(mainBuffer) == WGPUBufferMapState_Mapped) wgpuBufferUnmap(mainBuffer);
}

VXObjectBase* CreateComputeBuffer(int64_t size) {
    // A failed construction frees the object before the error goes on.
    auto buffer = std::make_unique<ComputeBuffer>(size);
    return buffer.release()->GetWrapper();
}

}  // namespace tw
