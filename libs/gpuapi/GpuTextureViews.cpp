/*
 * Turns a script's view options into a WebGPU descriptor and turns texture dimensions and formats
 * back into script text. The reader first fills in defaults, then overwrites them with the members
 * that are present, so an absent member needs no further handling. Label text is stored in the
 * caller's scratch, which must outlive the use of the descriptor.
 */
#include "gpuapi/GpuTextureViews.h"

#include "gpuapi/GpuDescriptors.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"

namespace tw {

WGPUTextureViewDescriptor ReadTextureViewDescriptor(const twval& value, DescriptorScratch& scratch) {
    VXObjectBase* object = ExpectDescriptor(value);
    WGPUTextureViewDescriptor descriptor{};
    descriptor.format = WGPUTextureFormat_Undefined;
    descriptor.dimension = WGPUTextureViewDimension_Undefined;
    descriptor.aspect = WGPUTextureAspect_All;
    // Zero would ask for no levels at all, so the special "undefined" count is needed to mean the
    // rest: with 5 levels and `baseMipLevel` 2, the view gets 3. The layer count below works
    // likewise.
    descriptor.mipLevelCount = WGPU_MIP_LEVEL_COUNT_UNDEFINED;
    descriptor.arrayLayerCount = WGPU_ARRAY_LAYER_COUNT_UNDEFINED;
    if (HasMember(object, "format")) descriptor.format = ParseTextureFormat(GetMember(object, "format"));
    if (HasMember(object, "dimension"))
        descriptor.dimension = ParseTextureViewDimension(GetMember(object, "dimension"));
    if (HasMember(object, "aspect"))
        descriptor.aspect =
            static_cast<WGPUTextureAspect>(ParseEnum(GpuEnumTable::TextureAspect, GetMember(object, "aspect")));
    if (HasMember(object, "baseMipLevel")) descriptor.baseMipLevel = ArgToUInt32(GetMember(object, "baseMipLevel"));
    if (HasMember(object, "mipLevelCount")) descriptor.mipLevelCount = ArgToUInt32(GetMember(object, "mipLevelCount"));
    if (HasMember(object, "baseArrayLayer"))
        descriptor.baseArrayLayer = ArgToUInt32(GetMember(object, "baseArrayLayer"));
    if (HasMember(object, "arrayLayerCount"))
        descriptor.arrayLayerCount = ArgToUInt32(GetMember(object, "arrayLayerCount"));
    if (HasMember(object, "label")) descriptor.label = scratch.Text(GetMember(object, "label"));
    return descriptor;
}

const char* TextureDimensionText(WGPUTextureDimension dimension) {
    switch (dimension) {
        case WGPUTextureDimension_1D:
            return "1d";
        case WGPUTextureDimension_2D:
            return "2d";
        case WGPUTextureDimension_3D:
            return "3d";
        default:
            return "undefined";
    }
}

const char* TextureFormatText(WGPUTextureFormat format) {
    if (format == WGPUTextureFormat_Undefined) return "undefined";
    // The lookup gives null for a value it has no name for; the error keeps that null from
    // reaching callers that box the text.
    const char* name = TextureFormatName(format);
    if (!name) RaiseScriptError(kError, "Invalid texture format!");
    return name;
}

}  // namespace tw
