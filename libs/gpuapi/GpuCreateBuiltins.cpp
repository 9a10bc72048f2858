// The creation methods of "[[GPUDevice]]" and the members of "[[GPUQuerySet]]". The descriptors
// pass unconverted, so their errors reach scripts with their own messages.
#include "gpuapi/GpuCreate.h"
#include "gpuapi/GpuMembers.h"
#include "gpuapi/GpuObjects.h"
#include "gpuapi/GpuRecords.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// Forwards script calls on a device or query set to native WebGPU code. Each creation method first
// unwraps the receiver to the handle in its box, then passes the raw descriptor to the matching
// CreateGpu function, which does the reading and the device call. The query set members call the
// wgpu functions directly on the unwrapped handle. Both unwrap helpers borrow the box's handle
// without adding a reference, and the two Define functions at the end bind everything to the
// prototypes they are given.
WGPUDevice CreateSelfDevice(SelfArg self) { return CastNative<DeviceBox>(BoxObject(self.object))->handle; }

VXObjectBase* CreateImpl_createBindGroup(SelfArg self, twval descriptor) {
    // The device is unwrapped as an argument, so a failing cast comes before any read of the
    // descriptor; the other creation methods share this order.
    return CreateGpuBindGroup(CreateSelfDevice(self), descriptor);
}
VXObjectBase* CreateImpl_createBindGroupLayout(SelfArg self, twval descriptor) {
    return CreateGpuBindGroupLayout(CreateSelfDevice(self), descriptor);
}
VXObjectBase* CreateImpl_createBuffer(SelfArg self, twval descriptor) {
    return CreateGpuBuffer(CreateSelfDevice(self), descriptor);
}
VXObjectBase* CreateImpl_createCommandEncoder(SelfArg self, Optional<twval> descriptor) {
    // The pointer aims into this call's own parameter and dies with it, so it serves only for
    // reading during the call. Null stands for a descriptor that was not given.
    return CreateGpuCommandEncoder(CreateSelfDevice(self), descriptor.present ? &descriptor.value : nullptr);
}
VXObjectBase* CreateImpl_createComputePipeline(SelfArg self, twval descriptor) {
    return CreateGpuComputePipeline(CreateSelfDevice(self), descriptor);
}
VXObjectBase* CreateImpl_createPipelineLayout(SelfArg self, twval descriptor) {
    return CreateGpuPipelineLayout(CreateSelfDevice(self), descriptor);
}
VXObjectBase* CreateImpl_createQuerySet(SelfArg self, twval descriptor) {
    return CreateGpuQuerySet(CreateSelfDevice(self), descriptor);
}
VXObjectBase* CreateImpl_createRenderBundleEncoder(SelfArg self, twval descriptor) {
    return CreateGpuRenderBundleEncoder(CreateSelfDevice(self), descriptor);
}
VXObjectBase* CreateImpl_createRenderPipeline(SelfArg self, twval descriptor) {
    return CreateGpuRenderPipeline(CreateSelfDevice(self), descriptor);
}
VXObjectBase* CreateImpl_createSampler(SelfArg self, Optional<twval> descriptor) {
    return CreateGpuSampler(CreateSelfDevice(self), descriptor.present ? &descriptor.value : nullptr);
}
VXObjectBase* CreateImpl_createShaderModule(SelfArg self, twval descriptor) {
    return CreateGpuShaderModule(CreateSelfDevice(self), descriptor);
}
VXObjectBase* CreateImpl_createTexture(SelfArg self, twval descriptor) {
    return CreateGpuTexture(CreateSelfDevice(self), descriptor);
}

WGPUQuerySet CreateSelfQuerySet(SelfArg self) { return CastNative<QuerySetBox>(BoxObject(self.object))->handle; }

int64_t QuerySetImpl_GET_count(SelfArg self) { return wgpuQuerySetGetCount(CreateSelfQuerySet(self)); }
twval QuerySetImpl_GET_type(SelfArg self) {
    // Only occlusion is tested for, so a query set of whatever other type reads as "timestamp".
    return BoxCString(wgpuQuerySetGetType(CreateSelfQuerySet(self)) == WGPUQueryType_Occlusion ? "occlusion" : "timestamp");
}
// Destroying does not drop the reference or clear the box, so the box still has its handle
// afterwards.
void QuerySetImpl_destroy(SelfArg self) { wgpuQuerySetDestroy(CreateSelfQuerySet(self)); }

}  // namespace

void DefineGpuDeviceMembers(VXObjectBase* prototype) {
    DefineGpuDeviceQueueMember(prototype);
    const BuiltinOptions on{.object = prototype, .attributes = 0};
    // Length 0 is set for just the two methods whose descriptor is Optional, createCommandEncoder
    // and createSampler. A method that gains or loses an optional descriptor has to change its
    // options here as well as its parameter type.
    const BuiltinOptions onAnyCount{.object = prototype, .attributes = 0, .length = 0};
    DefineBuiltin<CreateImpl_createBindGroup, "createBindGroup", "descriptor">(on);
    DefineBuiltin<CreateImpl_createBindGroupLayout, "createBindGroupLayout", "descriptor">(on);
    DefineBuiltin<CreateImpl_createBuffer, "createBuffer", "descriptor">(on);
    DefineBuiltin<CreateImpl_createCommandEncoder, "createCommandEncoder", "descriptor">(onAnyCount);
    DefineBuiltin<CreateImpl_createComputePipeline, "createComputePipeline", "descriptor">(on);
    DefineBuiltin<CreateImpl_createPipelineLayout, "createPipelineLayout", "descriptor">(on);
    DefineBuiltin<CreateImpl_createQuerySet, "createQuerySet", "descriptor">(on);
    DefineBuiltin<CreateImpl_createRenderBundleEncoder, "createRenderBundleEncoder", "descriptor">(on);
    DefineBuiltin<CreateImpl_createRenderPipeline, "createRenderPipeline", "descriptor">(on);
    DefineBuiltin<CreateImpl_createSampler, "createSampler", "descriptor">(onAnyCount);
    DefineBuiltin<CreateImpl_createShaderModule, "createShaderModule", "descriptor">(on);
    DefineBuiltin<CreateImpl_createTexture, "createTexture", "descriptor">(on);
}

void DefineGpuQuerySetMembers(VXObjectBase* prototype) {
    // The getter is followed by null where a setter would go, so count has no native setter; type
    // below is defined the same way.
    DefineAccessorProperty(prototype, InternAtom("count"), Builtin<QuerySetImpl_GET_count, "GET_count">, nullptr, "count", 0);
    DefineGpuLabel<QuerySetBox>(prototype);
    DefineAccessorProperty(prototype, InternAtom("type"), Builtin<QuerySetImpl_GET_type, "GET_type">, nullptr, "type", 0);
    DefineBuiltin<QuerySetImpl_destroy, "destroy">({.object = prototype, .attributes = 0});
}

}  // namespace tw
