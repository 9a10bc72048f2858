// Placeholder until the GPU object model lands.
#include "gpuapi/GpuObjects.h"

namespace tw {

VXObjectBase* AdapterBox::prototype = nullptr;
AdapterBox::AdapterBox(WGPUAdapter h) : handle(h) {}
AdapterBox::~AdapterBox() = default;
VXObjectBase* AdapterBox::CreateWrapper() { return OwnedData::CreateWrapper(); }
VXObjectBase* BindGroupBox::prototype = nullptr;
BindGroupBox::BindGroupBox(WGPUBindGroup h) : handle(h) {}
BindGroupBox::~BindGroupBox() = default;
VXObjectBase* BindGroupBox::CreateWrapper() { return OwnedData::CreateWrapper(); }
VXObjectBase* BindGroupLayoutBox::prototype = nullptr;
BindGroupLayoutBox::BindGroupLayoutBox(WGPUBindGroupLayout h) : handle(h) {}
BindGroupLayoutBox::~BindGroupLayoutBox() = default;
VXObjectBase* BindGroupLayoutBox::CreateWrapper() { return OwnedData::CreateWrapper(); }
VXObjectBase* BufferBox::prototype = nullptr;
BufferBox::BufferBox(WGPUBuffer h) : handle(h) {}
BufferBox::~BufferBox() = default;
VXObjectBase* BufferBox::CreateWrapper() { return OwnedData::CreateWrapper(); }
VXObjectBase* CommandBufferBox::prototype = nullptr;
CommandBufferBox::CommandBufferBox(WGPUCommandBuffer h) : handle(h) {}
CommandBufferBox::~CommandBufferBox() = default;
VXObjectBase* CommandBufferBox::CreateWrapper() { return OwnedData::CreateWrapper(); }
VXObjectBase* CommandEncoderBox::prototype = nullptr;
CommandEncoderBox::CommandEncoderBox(WGPUCommandEncoder h) : handle(h) {}
CommandEncoderBox::~CommandEncoderBox() = default;
VXObjectBase* CommandEncoderBox::CreateWrapper() { return OwnedData::CreateWrapper(); }
VXObjectBase* ComputePassEncoderBox::prototype = nullptr;
ComputePassEncoderBox::ComputePassEncoderBox(WGPUComputePassEncoder h) : handle(h) {}
ComputePassEncoderBox::~ComputePassEncoderBox() = default;
VXObjectBase* ComputePassEncoderBox::CreateWrapper() { return OwnedData::CreateWrapper(); }
VXObjectBase* ComputePipelineBox::prototype = nullptr;
ComputePipelineBox::ComputePipelineBox(WGPUComputePipeline h) : handle(h) {}
ComputePipelineBox::~ComputePipelineBox() = default;
VXObjectBase* ComputePipelineBox::CreateWrapper() { return OwnedData::CreateWrapper(); }
VXObjectBase* DeviceBox::prototype = nullptr;
DeviceBox::DeviceBox(WGPUDevice h) : handle(h) {}
DeviceBox::~DeviceBox() = default;
VXObjectBase* DeviceBox::CreateWrapper() { return OwnedData::CreateWrapper(); }
VXObjectBase* MappedRangeBox::prototype = nullptr;
MappedRangeBox::MappedRangeBox(uint8_t* h) : handle(h) {}
MappedRangeBox::~MappedRangeBox() = default;
VXObjectBase* MappedRangeBox::CreateWrapper() { return OwnedData::CreateWrapper(); }
VXObjectBase* PipelineLayoutBox::prototype = nullptr;
PipelineLayoutBox::PipelineLayoutBox(WGPUPipelineLayout h) : handle(h) {}
PipelineLayoutBox::~PipelineLayoutBox() = default;
VXObjectBase* PipelineLayoutBox::CreateWrapper() { return OwnedData::CreateWrapper(); }
VXObjectBase* QuerySetBox::prototype = nullptr;
QuerySetBox::QuerySetBox(WGPUQuerySet h) : handle(h) {}
QuerySetBox::~QuerySetBox() = default;
VXObjectBase* QuerySetBox::CreateWrapper() { return OwnedData::CreateWrapper(); }
VXObjectBase* QueueBox::prototype = nullptr;
QueueBox::QueueBox(WGPUQueue h) : handle(h) {}
QueueBox::~QueueBox() = default;
VXObjectBase* QueueBox::CreateWrapper() { return OwnedData::CreateWrapper(); }
VXObjectBase* RenderBundleBox::prototype = nullptr;
RenderBundleBox::RenderBundleBox(WGPURenderBundle h) : handle(h) {}
RenderBundleBox::~RenderBundleBox() = default;
VXObjectBase* RenderBundleBox::CreateWrapper() { return OwnedData::CreateWrapper(); }
VXObjectBase* RenderBundleEncoderBox::prototype = nullptr;
RenderBundleEncoderBox::RenderBundleEncoderBox(WGPURenderBundleEncoder h) : handle(h) {}
RenderBundleEncoderBox::~RenderBundleEncoderBox() = default;
VXObjectBase* RenderBundleEncoderBox::CreateWrapper() { return OwnedData::CreateWrapper(); }
VXObjectBase* RenderPassEncoderBox::prototype = nullptr;
RenderPassEncoderBox::RenderPassEncoderBox(WGPURenderPassEncoder h) : handle(h) {}
RenderPassEncoderBox::~RenderPassEncoderBox() = default;
VXObjectBase* RenderPassEncoderBox::CreateWrapper() { return OwnedData::CreateWrapper(); }
VXObjectBase* RenderPipelineBox::prototype = nullptr;
RenderPipelineBox::RenderPipelineBox(WGPURenderPipeline h) : handle(h) {}
RenderPipelineBox::~RenderPipelineBox() = default;
VXObjectBase* RenderPipelineBox::CreateWrapper() { return OwnedData::CreateWrapper(); }
VXObjectBase* SamplerBox::prototype = nullptr;
SamplerBox::SamplerBox(WGPUSampler h) : handle(h) {}
SamplerBox::~SamplerBox() = default;
VXObjectBase* SamplerBox::CreateWrapper() { return OwnedData::CreateWrapper(); }
VXObjectBase* ShaderModuleBox::prototype = nullptr;
ShaderModuleBox::ShaderModuleBox(WGPUShaderModule h) : handle(h) {}
ShaderModuleBox::~ShaderModuleBox() = default;
VXObjectBase* ShaderModuleBox::CreateWrapper() { return OwnedData::CreateWrapper(); }
VXObjectBase* TextureBox::prototype = nullptr;
TextureBox::TextureBox(WGPUTexture h) : handle(h) {}
TextureBox::~TextureBox() = default;
VXObjectBase* TextureBox::CreateWrapper() { return OwnedData::CreateWrapper(); }
VXObjectBase* TextureViewBox::prototype = nullptr;
TextureViewBox::TextureViewBox(WGPUTextureView h) : handle(h) {}
TextureViewBox::~TextureViewBox() = default;
VXObjectBase* TextureViewBox::CreateWrapper() { return OwnedData::CreateWrapper(); }

void RegisterGpuTypes() {}
TWInstance* GpuNativeOf(const twval&, uint16_t) { return nullptr; }
void RaiseGpuCastError(const char*) { throw 0; }
VXObjectBase* WrapBuffer(WGPUBuffer, uint64_t) { return nullptr; }
VXObjectBase* WrapMappedRange(uint8_t*, uint64_t, uint64_t, WGPUBuffer, uint64_t) { return nullptr; }
bool IsExternalTexture(const twval&) { return false; }
void StartQueueWorkDone(WGPUQueue, CScriptRef*) {}
void StartBufferMap(VXObjectBase*, BufferBox*, uint32_t, uint64_t, uint64_t, CScriptRef*) {}
void StartCompilationInfo(WGPUShaderModule, CScriptRef*) {}

}  // namespace tw
