// Placeholder until this part of the GPU API lands.
#include "gpuapi/GpuDescriptors.h"

namespace tw {

DescriptorScratch::~DescriptorScratch() {}
void* DescriptorScratch::Allocate(size_t, size_t) { return nullptr; }
const char* DescriptorScratch::Text(const twval&) { return ""; }
void DescriptorScratch::Hold(void*, void (*)(void*)) {}
VXObjectBase* ExpectDescriptor(const twval&) { return nullptr; }
bool HasMember(VXObjectBase*, const char*) { return false; }
twval GetMember(VXObjectBase*, const char*) { return kUndefined; }
WGPUTextureFormat ParseTextureFormat(const twval&) { return WGPUTextureFormat_Undefined; }
WGPUTextureViewDimension ParseTextureViewDimension(const twval&) { return WGPUTextureViewDimension_Undefined; }
WGPUCompareFunction ParseCompareFunction(const twval&) { return WGPUCompareFunction_Undefined; }
WGPUStencilOperation ParseStencilOperation(const twval&) { return WGPUStencilOperation_Keep; }
WGPUStencilFaceState ParseStencilFaceState(const twval&) { return {}; }
WGPUBlendComponent ParseBlendComponent(const twval&) { return {}; }
WGPUBlendFactor ParseBlendFactor(const twval&) { return WGPUBlendFactor_One; }
WGPUPipelineLayout ParsePipelineLayoutOrAuto(const twval&, DescriptorScratch&, bool*) { return nullptr; }
uint32_t ParseEnum(GpuEnumTable, const twval&) { return 0; }
const char* EnumName(GpuEnumTable, uint32_t) { return nullptr; }
const char* TextureFormatName(WGPUTextureFormat) { return nullptr; }
const WGPUTextureFormat* ReadTextureFormatArray(const twval&, DescriptorScratch&, size_t*) { return nullptr; }

}  // namespace tw
