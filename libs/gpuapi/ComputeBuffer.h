// The compute buffer: a GPU storage buffer that scripts fill from arrays or binary buffers, bind to
// compute shaders and read back, one call per transfer. Two write and two read staging buffers hide
// the mapping rules: a staged write copies into a mapped write staging buffer and submits a copy to
// the storage buffer; a read submits a copy into a read staging buffer and maps it.
//
// A staging buffer is used only once its mapping has completed: a mapping still pending is waited
// for (bounded), and a read whose mapping does not complete in time gives zeros while the record its
// callback fills stays with the buffer until that callback has run.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "twvm/OwnedData.h"
#include "webgpu/webgpu.h"

namespace tw {

class VXArray;
class VXObjectBase;

class ComputeBuffer : public TaggedInherit<ComputeBuffer, TWInstance> {
public:
    static constexpr const char* kTypeName = "ComputeBuffer";
    static constexpr const char* kCastMessage = "Not a ComputeBuffer!";
    // "[[ComputeBuffer]]", set by the compute module's registration.
    static VXObjectBase* prototype;

    // Creates the storage buffer (mapped), the write staging buffers (mapped) and the read staging
    // buffers, each of `size` bytes, on the runtime's device.
    explicit ComputeBuffer(int64_t size);
    ~ComputeBuffer() override;
    VXObjectBase* CreateWrapper() override;
    void TraceChildren() override {}

    // Writes `size` bytes at `offset` of the storage buffer: into its mapping while it is still
    // mapped from creation, else through the next write staging buffer.
    void Write(const uint8_t* bytes, int64_t size, int64_t offset);
    // Reads `size` bytes (the whole buffer when absent) at `offset` (0 when absent). Zeros without
    // GPU work while the buffer was never written; an empty result for a size of 0.
    std::vector<uint8_t> Read(std::optional<int64_t> size, std::optional<int64_t> offset);

    // Elements [arrayOffset, arrayOffset + count) of `array` as 32-bit integers or floats at `offset`.
    void FromArray(VXArray* array, std::optional<int64_t> arrayOffset, std::optional<int64_t> count,
                   std::optional<int64_t> offset, bool floats);
    // count × 4 bytes (the whole buffer when absent) at `offset` as a new array of int32 values or
    // numbers.
    VXArray* ToArray(std::optional<int64_t> count, std::optional<int64_t> offset, bool floats);
    // Binary buffer `buffer` to and from the storage buffer.
    void FromBinaryBuffer(int32_t buffer, std::optional<int64_t> bufferOffset, std::optional<int64_t> size,
                          std::optional<int64_t> offset);
    void ToBinaryBuffer(int32_t buffer, std::optional<int64_t> bufferOffset, std::optional<int64_t> size,
                        std::optional<int64_t> offset);

    // Destroys the five GPU buffers; the handles stay until the object is freed.
    void Destroy();
    // Unmaps the storage buffer when it is still mapped from creation (before a shader binds it).
    void UnmapFromCreation();

    uint64_t Size() const;

    struct ReadRecord;

    WGPUBuffer mainBuffer = nullptr;
    WGPUBuffer readStaging[2] = {};
    WGPUBuffer writeStaging[2] = {};
    int32_t nextRead = 0;
    int32_t nextWrite = 0;

private:
    // The last mapping requested of each staging buffer (id 0: none pending).
    WGPUFuture writeMap[2] = {};
    WGPUFuture readMap[2] = {};
    // The record a read's map callback fills; kept until the callback has run.
    std::unique_ptr<ReadRecord> readRecords[2];

    bool EnsureWriteStagingMapped(int32_t index);
    void SettleRead(int32_t index);
};

// The script object of a new compute buffer of `size` bytes.
VXObjectBase* CreateComputeBuffer(int64_t size);

// The GPU work of the compute classes goes to the runtime's device and queue; these raise an Error
// when it has none. A mapping's future is waited for at most this long.
WGPUDevice ComputeDevice();
WGPUQueue ComputeQueue();
WGPUInstance ComputeInstance();
constexpr uint64_t kComputeMapWaitNs = 20'000'000'000ull;
// Waits for `future` (bounded); true when it completed. A null future counts as completed.
bool WaitForComputeFuture(WGPUFuture future, uint64_t timeoutNs = kComputeMapWaitNs);
// The script object of a compute-class native: the generic wrapper, with the instance operations
// and `prototype`.
VXObjectBase* MakeComputeWrapper(OwnedData* native, VXObjectBase* prototype);
// Elements first .. first + count - 1 of `array` as 4-byte words: floats, or 32-bit integers.
std::vector<uint8_t> ArrayToWords(VXArray* array, uint64_t first, uint64_t count, bool floats);

}  // namespace tw
