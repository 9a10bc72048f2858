// The members of the texture, view, shader-module and pipeline prototypes and of the classes that
// carry only a label: they convert their arguments, cast self and call WebGPU.
#include "gpuapi/GpuDescriptors.h"
#include "gpuapi/GpuMembers.h"
#include "gpuapi/GpuObjects.h"
#include "gpuapi/GpuRecords.h"
#include "gpuapi/GpuTextureViews.h"
#include "kelcore/ScriptArguments.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// The shared first step of the texture members: self is boxed, cast to the texture class and
// reduced to its WebGPU handle. No reference is added here, so the handle is meant for use within
// the call.
WGPUTexture SelfTexture(SelfArg self) { return CastNative<TextureBox>(BoxObject(self.object))->handle; }

// The numeric getters ask WebGPU on each read and keep no copy on the script side. WebGPU's 32-bit
// counts are unsigned, so the wider signed return type carries the whole range: 4294967295 does
// not turn into -1.
int64_t Impl_texture_get_width(SelfArg self) { return wgpuTextureGetWidth(SelfTexture(self)); }
int64_t Impl_texture_get_height(SelfArg self) { return wgpuTextureGetHeight(SelfTexture(self)); }
int64_t Impl_texture_get_depthOrArrayLayers(SelfArg self) {
    return wgpuTextureGetDepthOrArrayLayers(SelfTexture(self));
}
int64_t Impl_texture_get_mipLevelCount(SelfArg self) { return wgpuTextureGetMipLevelCount(SelfTexture(self)); }
int64_t Impl_texture_get_sampleCount(SelfArg self) { return wgpuTextureGetSampleCount(SelfTexture(self)); }
// The result is the bit mask of usages: a texture made for copy destination (2) and texture
// binding (4) reads as 6.
int64_t Impl_texture_get_usage(SelfArg self) { return wgpuTextureGetUsage(SelfTexture(self)); }
twval Impl_texture_get_dimension(SelfArg self) {
    return BoxCString(TextureDimensionText(wgpuTextureGetDimension(SelfTexture(self))));
}
// Unlike the dimension getter, which has a text for any value, this one can raise an error,
// because TextureFormatText does so for a format without a name.
twval Impl_texture_get_format(SelfArg self) {
    return BoxCString(TextureFormatText(wgpuTextureGetFormat(SelfTexture(self))));
}

VXObjectBase* Impl_texture_createView(SelfArg self, Optional<twval> descriptor) {
    // Self is cast before the descriptor is looked at, so no accessor of the descriptor runs ahead
    // of that cast.
    WGPUTexture texture = SelfTexture(self);
    // With a null descriptor WebGPU picks the defaults itself, giving a view of the whole texture
    // in its own format.
    if (!descriptor.present) return WrapGpuHandle<TextureViewBox>(wgpuTextureCreateView(texture, nullptr));
    DescriptorScratch scratch;
    // The view's label may point into `scratch`, which therefore has to be declared outside the
    // create call and outlive it.
    const WGPUTextureViewDescriptor view = ReadTextureViewDescriptor(descriptor.value, scratch);
    return WrapGpuHandle<TextureViewBox>(wgpuTextureCreateView(texture, &view));
}

// Releases the texture's GPU memory but not the box or its handle, so the getters can still be
// called on the object afterwards.
void Impl_texture_destroy(SelfArg self) { wgpuTextureDestroy(SelfTexture(self)); }

// Without a callback nothing is asked (and self is not looked at).
void Impl_module_getCompilationInfo(SelfArg self, Optional<FunctionArgument> callback) {
    if (!callback.present) return;
    ShaderModuleBox* module = CastNative<ShaderModuleBox>(BoxObject(self.object));
    // Nothing is returned to the script here; the answer reaches it only through the function
    // handed on.
    StartCompilationInfo(module->handle, callback.value.function);
}

// The index is passed on as unsigned without a range check: -1 becomes 4294967295, which WebGPU's
// own validation has to turn down.
VXObjectBase* Impl_renderPipeline_getBindGroupLayout(SelfArg self, int32_t index) {
    RenderPipelineBox* pipeline = CastNative<RenderPipelineBox>(BoxObject(self.object));
    return WrapGpuHandle<BindGroupLayoutBox>(
        wgpuRenderPipelineGetBindGroupLayout(pipeline->handle, static_cast<uint32_t>(index)));
}

// The twin of the render version; WebGPU has a separate handle type and a separate call for
// compute pipelines, so the two cannot share a body.
VXObjectBase* Impl_computePipeline_getBindGroupLayout(SelfArg self, int32_t index) {
    ComputePipelineBox* pipeline = CastNative<ComputePipelineBox>(BoxObject(self.object));
    return WrapGpuHandle<BindGroupLayoutBox>(
        wgpuComputePipelineGetBindGroupLayout(pipeline->handle, static_cast<uint32_t>(index)));
}

// The null argument is the setter's place, which makes the property read-only. `name` must be the
// script-visible spelling, since it is interned as the property key.
void DefineGpuTextureGetter(VXObjectBase* prototype, const char* name, NativeFunction getter) {
    DefineAccessorProperty(prototype, InternAtom(name), getter, nullptr, name, 0);
}

}  // namespace

void DefineGpuRenderPipelineMembers(VXObjectBase* prototype) {
    DefineGpuLabel<RenderPipelineBox>(prototype);
    // The declared length is 1 because `index` is required; members whose only argument is
    // optional declare 0.
    DefineBuiltin<Impl_renderPipeline_getBindGroupLayout, "getBindGroupLayout", "index">(
        {.object = prototype, .attributes = 0, .length = 1});
}

void DefineGpuComputePipelineMembers(VXObjectBase* prototype) {
    DefineGpuLabel<ComputePipelineBox>(prototype);
    DefineBuiltin<Impl_computePipeline_getBindGroupLayout, "getBindGroupLayout", "index">(
        {.object = prototype, .attributes = 0, .length = 1});
}

// Defines the accessors in alphabetical order, with the write-only `label` in its place among the
// read-only ones, and the methods after them. A new getter needs both its `Impl_` function and a
// line here.
void DefineGpuTextureMembers(VXObjectBase* prototype) {
    DefineGpuTextureGetter(prototype, "depthOrArrayLayers",
                           Builtin<Impl_texture_get_depthOrArrayLayers, "GET_depthOrArrayLayers">);
    DefineGpuTextureGetter(prototype, "dimension", Builtin<Impl_texture_get_dimension, "GET_dimension">);
    DefineGpuTextureGetter(prototype, "format", Builtin<Impl_texture_get_format, "GET_format">);
    DefineGpuTextureGetter(prototype, "height", Builtin<Impl_texture_get_height, "GET_height">);
    DefineGpuLabel<TextureBox>(prototype);
    DefineGpuTextureGetter(prototype, "mipLevelCount", Builtin<Impl_texture_get_mipLevelCount, "GET_mipLevelCount">);
    DefineGpuTextureGetter(prototype, "sampleCount", Builtin<Impl_texture_get_sampleCount, "GET_sampleCount">);
    DefineGpuTextureGetter(prototype, "usage", Builtin<Impl_texture_get_usage, "GET_usage">);
    DefineGpuTextureGetter(prototype, "width", Builtin<Impl_texture_get_width, "GET_width">);
    // The descriptor's members may be accessors that run script code.
    DefineBuiltin<Impl_texture_createView, "createView", "descriptor">(
        {.object = prototype, .attributes = 0, .length = 0, .runsScripts = true});
    DefineBuiltin<Impl_texture_destroy, "destroy">({.object = prototype, .attributes = 0, .length = 0});
}

void DefineGpuTextureViewMembers(VXObjectBase* prototype) { DefineGpuLabel<TextureViewBox>(prototype); }

// Besides the label setter, modules get one method, whose `callback` is optional and so does not
// count towards its length.
void DefineGpuShaderModuleMembers(VXObjectBase* prototype) {
    DefineGpuLabel<ShaderModuleBox>(prototype);
    // The device may answer at once, calling the script function inside this call.
    DefineBuiltin<Impl_module_getCompilationInfo, "getCompilationInfo", "callback">(
        {.object = prototype, .attributes = 0, .length = 0, .runsScripts = true});
}

// This class and the three below carry only the label. Each names its own box class, because the
// setter casts self to it; a class used here must also be instantiated in GpuRecords.cpp.
void DefineGpuSamplerMembers(VXObjectBase* prototype) { DefineGpuLabel<SamplerBox>(prototype); }
void DefineGpuBindGroupMembers(VXObjectBase* prototype) { DefineGpuLabel<BindGroupBox>(prototype); }
void DefineGpuBindGroupLayoutMembers(VXObjectBase* prototype) { DefineGpuLabel<BindGroupLayoutBox>(prototype); }
void DefineGpuPipelineLayoutMembers(VXObjectBase* prototype) { DefineGpuLabel<PipelineLayoutBox>(prototype); }

}  // namespace tw
