// The script objects of the WebGPU API: each GPU object reaches scripts as a script object over a
// small native box that owns one reference to one WebGPU handle. A box holds nothing else (no
// device, label or size): what scripts read of an object is asked of WebGPU at each read.
//
// Every read of a GPU object makes a new box and a new script object, so two reads of a device's
// queue are two objects over one queue, each with its own reference.
#pragma once

#include <cstdint>

#include "twvm/OwnedData.h"
#include "twvm/Value.h"
#include "webgpu/webgpu.h"

namespace tw {

class VXObjectBase;
class CScriptRef;

// A box over one handle of kind `Handle`, registered under `kTypeName`, made with the prototype
// in `prototype` (set once by the WebGPU registration). The deleting destructor releases the
// handle with the kind's release function.
#define TW_GPU_BOX_CLASS(Class, Handle, TypeName)                  \
    class Class : public TaggedInherit<Class, TWInstance> {         \
    public:                                                         \
        using HandleType = Handle;                                  \
        static constexpr const char* kTypeName = TypeName;          \
        static constexpr const char* kCastMessage = "Not a " TypeName "!"; \
        static VXObjectBase* prototype;                             \
        explicit Class(Handle h);                                   \
        ~Class() override;                                          \
        VXObjectBase* CreateWrapper() override;                     \
        void TraceChildren() override {}                            \
        Handle handle = nullptr;

TW_GPU_BOX_CLASS(AdapterBox, WGPUAdapter, "GPUAdapter") };
TW_GPU_BOX_CLASS(BindGroupBox, WGPUBindGroup, "GPUBindGroup") };
TW_GPU_BOX_CLASS(BindGroupLayoutBox, WGPUBindGroupLayout, "GPUBindGroupLayout") };
TW_GPU_BOX_CLASS(BufferBox, WGPUBuffer, "GPUBuffer")
    // 0 not mapped, 1 mapped for reading, 2 mapped for writing.
    uint64_t mapMode = 0;
};
TW_GPU_BOX_CLASS(CommandBufferBox, WGPUCommandBuffer, "GPUCommandBuffer") };
TW_GPU_BOX_CLASS(CommandEncoderBox, WGPUCommandEncoder, "GPUCommandEncoder") };
TW_GPU_BOX_CLASS(ComputePassEncoderBox, WGPUComputePassEncoder, "GPUComputePassEncoder") };
TW_GPU_BOX_CLASS(ComputePipelineBox, WGPUComputePipeline, "GPUComputePipeline") };
TW_GPU_BOX_CLASS(DeviceBox, WGPUDevice, "GPUDevice") };
// The mapped bytes of a buffer: `handle` is their address (owned by the buffer, released by
// nothing). The range keeps a reference to its buffer and remembers the buffer's map generation
// and the mapped size, so that an access after unmap, or past the range, is refused.
TW_GPU_BOX_CLASS(MappedRangeBox, uint8_t*, "GPUMappedRange")
    uint64_t mapMode = 0;
    uint64_t size = 0;
    WGPUBuffer buffer = nullptr;  // one reference, released with the box
    uint64_t mapGeneration = 0;
};
TW_GPU_BOX_CLASS(PipelineLayoutBox, WGPUPipelineLayout, "GPUPipelineLayout") };
TW_GPU_BOX_CLASS(QuerySetBox, WGPUQuerySet, "GPUQuerySet") };
TW_GPU_BOX_CLASS(QueueBox, WGPUQueue, "GPUQueue") };
TW_GPU_BOX_CLASS(RenderBundleBox, WGPURenderBundle, "GPURenderBundle") };
TW_GPU_BOX_CLASS(RenderBundleEncoderBox, WGPURenderBundleEncoder, "GPURenderBundleEncoder") };
TW_GPU_BOX_CLASS(RenderPassEncoderBox, WGPURenderPassEncoder, "GPURenderPassEncoder") };
TW_GPU_BOX_CLASS(RenderPipelineBox, WGPURenderPipeline, "GPURenderPipeline") };
TW_GPU_BOX_CLASS(SamplerBox, WGPUSampler, "GPUSampler") };
TW_GPU_BOX_CLASS(ShaderModuleBox, WGPUShaderModule, "GPUShaderModule") };
TW_GPU_BOX_CLASS(TextureBox, WGPUTexture, "GPUTexture") };
TW_GPU_BOX_CLASS(TextureViewBox, WGPUTextureView, "GPUTextureView") };
#undef TW_GPU_BOX_CLASS

// Registers the 22 GPU type ids (the boxes and "GPUExternalTexture") once, before any script runs.
void RegisterGpuTypes();

// The native of `value` when it is (or is wrapped over) an object of type `typeId` or a subtype,
// else null; and the TypeError of a failed cast.
TWInstance* GpuNativeOf(const twval& value, uint16_t typeId);
[[noreturn]] void RaiseGpuCastError(const char* message);

// A new box over `handle`, taking over one reference the caller owns, and its script object.
template <class Box>
VXObjectBase* WrapGpuHandle(typename Box::HandleType handle) {
    return (new Box(handle))->GetWrapper();
}
// The same for a buffer (with its map mode) and for a mapped range.
VXObjectBase* WrapBuffer(WGPUBuffer handle, uint64_t mapMode);
VXObjectBase* WrapMappedRange(uint8_t* bytes, uint64_t mapMode, uint64_t size, WGPUBuffer buffer,
                              uint64_t mapGeneration);

// The non-raising cast of optional or many-kinded arguments: null for anything else.
template <class Box>
Box* TryCastNative(const twval& value) {
    return static_cast<Box*>(GpuNativeOf(value, Box::StaticTypeId()));
}
// The raising cast of receivers and required arguments: the TypeError `Box::kCastMessage`.
template <class Box>
Box* CastNative(const twval& value) {
    Box* box = TryCastNative<Box>(value);
    if (!box) RaiseGpuCastError(Box::kCastMessage);
    return box;
}
// "GPUExternalTexture" is registered but nothing ever is one.
bool IsExternalTexture(const twval& value);

// The runtime texture a script value names: a pointer value the texture of the page entry it
// points at, any other value the id itself. -1 when that texture cannot be made resident.
int32_t GpuTextureIdFromValue(const twval& value);

// Completions that call a script function back from WebGPU's event delivery (the frame's device
// tick). Each keeps what it needs rooted until it has run; an error the script raises is reported
// as an uncaught script error and goes no further.
// The queue's onSubmittedWorkDone: calls `function` with the status.
void StartQueueWorkDone(WGPUQueue queue, CScriptRef* function);
// The buffer's mapAsync: sets the box's mapMode (mode on success, else 0) while `bufferObject`
// still casts to a buffer, then calls `function` (optional) with the status and the buffer
// object. The buffer object stays alive until the completion has run.
void StartBufferMap(VXObjectBase* bufferObject, BufferBox* buffer, uint32_t mode, uint64_t offset, uint64_t size,
                    CScriptRef* function);
// The shader module's getCompilationInfo: calls `function` with {messages: [...]} or undefined.
void StartCompilationInfo(WGPUShaderModule module, CScriptRef* function);

}  // namespace tw
