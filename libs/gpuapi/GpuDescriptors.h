// Reading script descriptor objects into WebGPU's native descriptors: the per-call scratch that
// owns every native array a descriptor needs, and the enum tables that turn the standard's
// strings into WebGPU values. Errors: "expected object" and the tables' messages ("Invalid
// texture format!") are plain Errors; "type error" and the cast messages are TypeErrors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "twvm/Value.h"
#include "webgpu/webgpu.h"

namespace tw {

class VXArray;
class VXObjectBase;

// The native blocks of one call, zero-filled, all freed when the call returns or raises (the
// scratch lives on the C++ stack of the built-in; script errors unwind through it). Texts read
// from descriptors (labels, entry points, enum strings, shader source) are copied into it too,
// and handles taken from GPU objects are referenced until it goes.
class DescriptorScratch {
public:
    DescriptorScratch() = default;
    DescriptorScratch(const DescriptorScratch&) = delete;
    DescriptorScratch& operator=(const DescriptorScratch&) = delete;
    ~DescriptorScratch();

    // `count` zero-filled records of `size` bytes.
    void* Allocate(size_t count, size_t size);
    template <class T>
    T* Array(size_t count) {
        return static_cast<T*>(Allocate(count, sizeof(T)));
    }
    // A copy of `value` as text (ArgToString), kept until the scratch goes.
    const char* Text(const twval& value);
    // Keeps one reference to `handle`, released with `release` when the scratch goes.
    void Hold(void* handle, void (*release)(void*));
    // The same for the handle kinds descriptors name: takes a reference of its own (none for null).
    void HoldHandle(WGPUBindGroup handle);
    void HoldHandle(WGPUBindGroupLayout handle);
    void HoldHandle(WGPUBuffer handle);
    void HoldHandle(WGPUCommandBuffer handle);
    void HoldHandle(WGPUComputePipeline handle);
    void HoldHandle(WGPUPipelineLayout handle);
    void HoldHandle(WGPUQuerySet handle);
    void HoldHandle(WGPURenderBundle handle);
    void HoldHandle(WGPURenderPipeline handle);
    void HoldHandle(WGPUSampler handle);
    void HoldHandle(WGPUShaderModule handle);
    void HoldHandle(WGPUTexture handle);
    void HoldHandle(WGPUTextureView handle);

private:
    std::vector<void*> blocks_;
    std::vector<std::pair<void*, void (*)(void*)>> held_;
};

// The dictionary reading rules of the descriptors: `value` must be an object, else "expected object".
VXObjectBase* ExpectDescriptor(const twval& value);
// Optional members are tested with [[HasProperty]] and then read; required members are read.
bool HasMember(VXObjectBase* object, const char* name);
twval GetMember(VXObjectBase* object, const char* name);

// The member readers of the descriptor tables. A required member is read whatever it holds (a
// missing one is unset and fails in its converter); an optional one gives `fallback` when
// [[HasProperty]] does not find it.
uint32_t ReadU32(VXObjectBase* object, const char* name);
uint32_t ReadOptionalU32(VXObjectBase* object, const char* name, uint32_t fallback);
uint64_t ReadU64(VXObjectBase* object, const char* name);
uint64_t ReadOptionalU64(VXObjectBase* object, const char* name, uint64_t fallback);
int32_t ReadOptionalI32(VXObjectBase* object, const char* name, int32_t fallback);
float ReadOptionalFloat(VXObjectBase* object, const char* name, float fallback);
bool ReadOptionalBool(VXObjectBase* object, const char* name, bool fallback);
// Optional text (null when absent), kept in `scratch`; `label` is the optional member "label".
const char* ReadOptionalText(VXObjectBase* object, const char* name, DescriptorScratch& scratch);
inline const char* ReadLabel(VXObjectBase* object, DescriptorScratch& scratch) {
    return ReadOptionalText(object, "label", scratch);
}
// The script array of `value` (an array value or an object standing for one), else TypeError
// "type error". Its elements are read with ArrayElement (a hole reads as undefined).
VXArray* ExpectArray(const twval& value);
uint64_t ArrayLength(VXArray* array);
twval ArrayElement(VXArray* array, uint64_t index);
// The pipeline-overridable constants of a stage: the dictionary's own properties in the order they
// were added, each key's text with its value as a double. Null with *count 0 for none.
const WGPUConstantEntry* ReadConstants(const twval& value, DescriptorScratch& scratch, size_t* count);

// The enum tables. Each raises its table's plain Error for a string in no row.
WGPUTextureFormat ParseTextureFormat(const twval& value);
WGPUTextureViewDimension ParseTextureViewDimension(const twval& value);
WGPUCompareFunction ParseCompareFunction(const twval& value);
WGPUStencilOperation ParseStencilOperation(const twval& value);
WGPUStencilFaceState ParseStencilFaceState(const twval& value);
WGPUBlendComponent ParseBlendComponent(const twval& value);
WGPUBlendFactor ParseBlendFactor(const twval& value);
// "auto" gives null with *isAuto set; a GPUPipelineLayout gives its handle, held by `scratch`.
WGPUPipelineLayout ParsePipelineLayoutOrAuto(const twval& value, DescriptorScratch& scratch, bool* isAuto);
// The other tables, named by the member they read (the rows of the enum-table list).
enum class GpuEnumTable : uint8_t {
    TextureDimension, TextureAspect, VertexFormat, VertexStepMode, PrimitiveTopology, IndexFormat, FrontFace,
    CullMode, BufferBindingType, SamplerBindingType, TextureSampleType, StorageTextureAccess, AddressMode,
    FilterMode, MipmapFilterMode, QueryType, BlendOperation, LoadOp, StoreOp, PowerPreference, FeatureName,
};
uint32_t ParseEnum(GpuEnumTable table, const twval& value);
// An optional enum member: `fallback` when absent.
uint32_t ReadOptionalEnum(VXObjectBase* object, const char* name, GpuEnumTable table, uint32_t fallback);
// The string of a WebGPU value in a table (the texture's "format" and "dimension", the query
// set's "type", the adapter's features), or null when no row has it.
const char* EnumName(GpuEnumTable table, uint32_t value);
const char* TextureFormatName(WGPUTextureFormat format);

// A list of texture format strings (an array, else TypeError "type error") as a scratch block.
const WGPUTextureFormat* ReadTextureFormatArray(const twval& value, DescriptorScratch& scratch, size_t* count);

}  // namespace tw
