// The compute shader: one WGSL compute entry point made into a pipeline with a layout derived from
// the shader, the uniforms a script registers for its bindings, and a dispatch in one call.
//
// Uniform values are kept in byte blocks, one per binding of a bind group, and uploaded into
// uniform buffers only when their group changed, right before a dispatch.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "gpuapi/ShaderUniform.h"
#include "twvm/OwnedData.h"
#include "twvm/Value.h"
#include "webgpu/webgpu.h"

namespace tw {

class ComputeBuffer;
class VXArray;
class VXObjectBase;

// One bind group of a compute shader.
struct BindGroupRecord {
    int32_t group = 0;
    WGPUBindGroupLayout layout = nullptr;
    std::vector<std::vector<uint8_t>> dataBlocks;  // by binding
    std::vector<WGPUBuffer> uniformBuffers;        // by binding; made at the first upload
    std::vector<WGPUBindGroupEntry> entries;       // by binding; each resource holds a reference
    WGPUBindGroup bindGroup = nullptr;
    bool dirty = true;

    void AddUniform(const ShaderUniform& uniform);
    // Uploads the blocks and makes the bind group again when something changed; raises when a
    // binding has no resource.
    void Rebuild();
    void Release();
};

class ComputeShader : public TaggedInherit<ComputeShader, TWInstance> {
public:
    static constexpr const char* kTypeName = "ComputeShader";
    static constexpr const char* kCastMessage = "Not a ComputeShader!";
    // "[[ComputeShader]]", set by the compute module's registration.
    static VXObjectBase* prototype;

    using Constants = std::vector<std::pair<std::string, double>>;
    ComputeShader(const char* code, const char* entryPoint, const Constants& constants);
    ~ComputeShader() override;
    VXObjectBase* CreateWrapper() override;
    void TraceChildren() override {}

    // Registers a uniform described by the script object `descriptor`.
    void AddUniform(const twval& descriptor);
    // The registered uniform of that name, else a new detached one.
    ShaderUniform* GetUniform(const char* name);

    void SetFloat(const twval& uniform, float value);
    void SetInt(const twval& uniform, int32_t value);
    void SetArray(const twval& uniform, VXArray* array, bool floats);
    void SetFromBinaryBuffer(const twval& uniform, int32_t buffer, int32_t offset, int32_t count, bool floats);
    void SetBuffer(const twval& uniform, const twval& buffer);
    void SetTexture(const twval& uniform, const twval& texture);
    // Dispatches x × y × z workgroups; the GPU work runs after the call returns.
    void Dispatch(int32_t x, int32_t y, int32_t z);
    void Destroy();

    std::vector<ShaderUniform*> uniforms;  // each rooted while it is here
    std::vector<BindGroupRecord> bindGroups;
    WGPUComputePipeline pipeline = nullptr;
    bool destroyed = false;

private:
    // The submitted-work notices of dispatches, answered once their work is done.
    std::vector<WGPUFuture> pendingWork;
    void AnswerFinishedWork();
    void RegisterUniform(ShaderUniform* uniform);
    // The record and block of a bound uniform, or null when it is not bound; raises when `bytes`
    // do not fit in the uniform.
    BindGroupRecord* BoundRecord(const ShaderUniform& uniform, int64_t bytes);
    void WriteBytes(const ShaderUniform& uniform, const void* bytes, int64_t size);
};

// The script object of a new compute shader.
VXObjectBase* CreateComputeShader(const char* code, const char* entryPoint, const ComputeShader::Constants& constants);

// Uniforms placed beyond these bounds are refused: a bind group index, a binding number and the
// bytes of a binding's data block.
constexpr int32_t kComputeMaxGroups = 4;
constexpr int32_t kComputeMaxBinding = 1000;
constexpr int64_t kComputeMaxBlockBytes = 65536;

}  // namespace tw
