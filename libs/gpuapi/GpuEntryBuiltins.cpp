// The GPU object's entry points, the adapter's members and the device's queue: every object made
// here wraps the runtime's own instance, adapter, device, queue or textures with a reference of
// its own.
#include <cstring>
#include <vector>

#include "framework/RenderFramework.h"
#include "gpuapi/GpuMembers.h"
#include "gpuapi/GpuObjects.h"
#include "render/GpuTextures.h"
#include "render/Passes.h"
#include "twvm/Array.h"
#include "twvm/Heap.h"
#include "twvm/Registration.h"
#include "twvm/VM.h"

namespace tw {

namespace {

// The handle in a context slot; none when the runtime runs without a device.
template <class Handle>
Handle GpuEntryContextHandle(Handle* slot) {
    // The context holds pointers to handles, so the slot is read afresh at each call and a handle
    // the runtime has since replaced is picked up.
    return slot ? *slot : nullptr;
}

// A new box over a handle the runtime keeps, with a reference of its own.
template <class Box>
VXObjectBase* GpuEntryWrapShared(typename Box::HandleType handle, void (*addRef)(typename Box::HandleType)) {
    // The reference is added before wrapping, so that the box has one of its own to give up and
    // the runtime's stays untouched. A null handle skips `addRef`, which needs a real object, and
    // is still passed on to WrapGpuHandle.
    if (handle) addRef(handle);
    return WrapGpuHandle<Box>(handle);
}

// Some members call this and drop the result: the cast alone then serves to check that `self` is
// an adapter.
AdapterBox* GpuEntryAdapterOf(SelfArg self) { return CastNative<AdapterBox>(BoxObject(self.object)); }

// ---- the GPU object ----

twval GpuEntryWgslLanguageFeatures(twval, twval, int32_t, twval*) {
    // The order follows the numeric values of WGPUWGSLFeatureName, which start at 1, so a name's
    // index is its value minus 1.
    static constexpr const char* kNames[] = {"readonly_and_readwrite_storage_textures",
                                             "packed_4x8_integer_dot_product", "unrestricted_pointer_parameters",
                                             "pointer_composite_access"};
    VXArray* list = VXArray::Create(0);
    const WGPUInstance instance = GpuEntryContextHandle(GetWebGpuContext().instance);
    // Without an instance there is nothing to ask, and the script gets an empty list rather than
    // an error.
    if (instance) {
        // The bound 4 is the length of `kNames` and must grow with it. Feature 3, when supported,
        // adds kNames[2], "unrestricted_pointer_parameters".
        for (uint32_t feature = 1; feature <= 4; ++feature)
            if (wgpuInstanceHasWGSLLanguageFeature(instance, static_cast<WGPUWGSLFeatureName>(feature)))
                list->Push(BoxCString(kNames[feature - 1]));
    }
    return BoxLeaf(list);
}

twval GpuEntryGetCurrentTextureView(twval, twval, int32_t, twval*) {
    // The view is whatever the context's colour slot holds at the moment of the call. A script
    // that keeps the object keeps that view, not later ones.
    const WGPUTextureView view = GpuEntryContextHandle(GetWebGpuContext().colourView);
    return BoxObject(GpuEntryWrapShared<TextureViewBox>(view, wgpuTextureViewAddRef));
}

// A fixed answer: neither the adapter nor the surface is consulted.
twval GpuEntryGetPreferredCanvasFormat(twval, twval, int32_t, twval*) { return BoxCString("bgra8unorm"); }

// The options are accepted and ignored, as the runtime has already chosen its adapter. The object
// is returned directly, with no waiting.
VXObjectBase* Impl_requestAdapter(Optional<twval>) {
    const WGPUAdapter adapter = GpuEntryContextHandle(GetWebGpuContext().adapter);
    return GpuEntryWrapShared<AdapterBox>(adapter, wgpuAdapterAddRef);
}

// The GPU textures behind a runtime texture; none for a value that names no resident texture
// with a GPU texture.
const GpuTextureEntry* GpuEntryResourceTexture(const twval& value) {
    // An id of -1 means the value names no texture, so the lookup is skipped. FindGpuTexture may
    // itself return null, and callers treat both cases alike.
    const int32_t id = GpuTextureIdFromValue(value);
    return id == -1 ? nullptr : FindGpuTexture(id);
}

VXObjectBase* Impl_getResourceTexture(twval texture) {
    const GpuTextureEntry* entry = GpuEntryResourceTexture(texture);
    // Null is returned before anything is wrapped, so a texture that isn't found yields no box at
    // all, unlike requestAdapter, which wraps even a null handle.
    if (!entry) return nullptr;
    return GpuEntryWrapShared<TextureBox>(entry->texture, wgpuTextureAddRef);
}

VXObjectBase* Impl_getResourceTextureView(twval texture) {
    const GpuTextureEntry* entry = GpuEntryResourceTexture(texture);
    if (!entry) return nullptr;
    // Shares the view the entry already holds instead of creating one, so the only cost is a
    // reference.
    return GpuEntryWrapShared<TextureViewBox>(entry->samplingView, wgpuTextureViewAddRef);
}

// The callback of the running requestAnimationFrame, rooted while it waits for the flush.
twval gGpuEntryFrameCallback = kUndefined;

// A type of its own for the argument lets the ArgumentConverter specialisation below reject
// anything but a function before Impl_requestAnimationFrame starts.
struct GpuFrameCallbackArg {
    twval function;
};

// The callback runs once, inside this call, and is not queued for a later frame; a script that
// wants to draw every frame has to call this again each time.
void Impl_requestAnimationFrame(GpuFrameCallbackArg callback) {
    RootValue(&gGpuEntryFrameCallback, callback.function);
    // The runtime's batched drawing goes first, so the callback draws over it.
    FlushBatch(true);
    // The function is copied out while the slot still roots it, and the slot is released before
    // the call. A callback that itself calls requestAnimationFrame can therefore root its own
    // function in the same global.
    const twval function = gGpuEntryFrameCallback;
    ReleaseRootedValue(&gGpuEntryFrameCallback);
    // Tag and pointer are both tested, since a value can carry the object tag and still hold null.
    if (ValueIsObjectTag(function) && ValueToObjectOrNull(function)) {
        VXObjectBase* global = GetGlobalObject();
        // The callback's `this` is the global object, or undefined when there is none.
        CallFromNative(global ? BoxObject(global) : kUndefined, function);
    }
}

// ---- the adapter ----

VXArray* Impl_GET_features(SelfArg self) {
    // Listed by WGPUFeatureName value, starting at 1; reordering the names would report the wrong
    // features.
    static constexpr const char* kNames[] = {
        "depth-clip-control",       "depth32float-stencil8",    "timestamp-query",
        "texture-compression-bc",   "texture-compression-etc2", "texture-compression-astc",
        "indirect-first-instance",  "shader-f16",               "rg11b10ufloat-renderable",
        "bgra8unorm-storage",       "float32-filterable",
    };
    AdapterBox* adapter = GpuEntryAdapterOf(self);
    VXArray* list = VXArray::Create(0);
    // Called twice: with a null array it only returns the count, then it fills a vector of that
    // size. With a count of 0 the second call is skipped.
    const size_t count = wgpuAdapterEnumerateFeatures(adapter->handle, nullptr);
    std::vector<WGPUFeatureName> features(count);
    if (count) wgpuAdapterEnumerateFeatures(adapter->handle, features.data());
    for (WGPUFeatureName feature : features) {
        const uint32_t code = static_cast<uint32_t>(feature);
        // Codes outside the table are left out of the list: 0, which is "undefined", and anything
        // above 11, such as an implementation's own extensions. Code 8 gives kNames[7],
        // "shader-f16".
        if (code >= 1 && code <= std::size(kNames)) list->Push(BoxCString(kNames[code - 1]));
    }
    return list;
}

VXObjectBase* Impl_GET_info(SelfArg self) {
    AdapterBox* adapter = GpuEntryAdapterOf(self);
    // Starts zeroed, so a string the adapter doesn't fill in stays null and is caught by the tests
    // below.
    WGPUAdapterInfo info{};
    wgpuAdapterGetInfo(adapter->handle, &info);
    VXObjectBase* result = NewEmptyObject();
    result->SetPropertyByName("architecture", BoxCString(info.architecture ? info.architecture : ""));
    result->SetPropertyByName("description", BoxCString(info.description ? info.description : ""));
    result->SetPropertyByName("device", BoxCString(info.device ? info.device : ""));
    result->SetPropertyByName("vendor", BoxCString(info.vendor ? info.vendor : ""));
    // This must come after the last property is set, because it frees the strings read above. When
    // all four are null there is nothing to free.
    if (info.architecture || info.description || info.device || info.vendor) wgpuAdapterInfoFreeMembers(info);
    return result;
}

bool Impl_GET_isFallbackAdapter(SelfArg self) {
    // Called only for its check of `self`; the answer is the same for any adapter.
    GpuEntryAdapterOf(self);
    return false;
}

VXObjectBase* Impl_GET_limits(SelfArg self) {
    AdapterBox* adapter = GpuEntryAdapterOf(self);
    // Only `limits` is overwritten with 0xFF bytes, so the chain pointer beside it stays null, as
    // the query needs.
    WGPUSupportedLimits supported{};
    std::memset(&supported.limits, 0xFF, sizeof supported.limits);  // "undefined" until the adapter fills it
    wgpuAdapterGetLimits(adapter->handle, &supported);
    const WGPULimits& l = supported.limits;
    // The 32-bit limits widen to 64 bits here, so one loop can handle them together with the
    // 64-bit buffer sizes. The rows also set the order in which the properties are added.
    const struct {
        const char* name;
        uint64_t value;
    } limits[] = {
        {"maxBindGroups", l.maxBindGroups},
        {"maxBindGroupsPlusVertexBuffers", l.maxBindGroupsPlusVertexBuffers},
        {"maxBindingsPerBindGroup", l.maxBindingsPerBindGroup},
        {"maxBufferSize", l.maxBufferSize},
        {"maxColorAttachmentBytesPerSample", l.maxColorAttachmentBytesPerSample},
        {"maxColorAttachments", l.maxColorAttachments},
        {"maxComputeInvocationsPerWorkgroup", l.maxComputeInvocationsPerWorkgroup},
        {"maxComputeWorkgroupSizeX", l.maxComputeWorkgroupSizeX},
        {"maxComputeWorkgroupSizeY", l.maxComputeWorkgroupSizeY},
        {"maxComputeWorkgroupSizeZ", l.maxComputeWorkgroupSizeZ},
        {"maxComputeWorkgroupStorageSize", l.maxComputeWorkgroupStorageSize},
        {"maxComputeWorkgroupsPerDimension", l.maxComputeWorkgroupsPerDimension},
        {"maxDynamicStorageBuffersPerPipelineLayout", l.maxDynamicStorageBuffersPerPipelineLayout},
        {"maxDynamicUniformBuffersPerPipelineLayout", l.maxDynamicUniformBuffersPerPipelineLayout},
        {"maxInterStageShaderComponents", l.maxInterStageShaderComponents},
        {"maxInterStageShaderVariables", l.maxInterStageShaderVariables},
        {"maxSampledTexturesPerShaderStage", l.maxSampledTexturesPerShaderStage},
        {"maxSamplersPerShaderStage", l.maxSamplersPerShaderStage},
        {"maxStorageBufferBindingSize", l.maxStorageBufferBindingSize},
        {"maxStorageBuffersPerShaderStage", l.maxStorageBuffersPerShaderStage},
        {"maxStorageTexturesPerShaderStage", l.maxStorageTexturesPerShaderStage},
        {"maxTextureArrayLayers", l.maxTextureArrayLayers},
        {"maxTextureDimension1D", l.maxTextureDimension1D},
        {"maxTextureDimension2D", l.maxTextureDimension2D},
        {"maxTextureDimension3D", l.maxTextureDimension3D},
        {"maxUniformBufferBindingSize", l.maxUniformBufferBindingSize},
        {"maxUniformBuffersPerShaderStage", l.maxUniformBuffersPerShaderStage},
        {"maxVertexAttributes", l.maxVertexAttributes},
        {"maxVertexBufferArrayStride", l.maxVertexBufferArrayStride},
        {"maxVertexBuffers", l.maxVertexBuffers},
        {"minStorageBufferOffsetAlignment", l.minStorageBufferOffsetAlignment},
        {"minUniformBufferOffsetAlignment", l.minUniformBufferOffsetAlignment},
    };
    // Stops the build when a row is added or lost by accident; a deliberate change has to update
    // the number too.
    static_assert(std::size(limits) == 32);
    VXObjectBase* result = NewEmptyObject();
    // The cast to signed matters only for huge values: an unset 64-bit limit, all ones, would read
    // as -1, while an unset 32-bit one would read as 4294967295.
    for (const auto& limit : limits) result->SetPropertyByName(limit.name, BoxInt64(static_cast<int64_t>(limit.value)));
    return result;
}

// The descriptor is not read: the script shares the device the runtime already renders with, so
// features or limits asked for here change nothing.
VXObjectBase* Impl_requestDevice(SelfArg self, Optional<twval>) {
    GpuEntryAdapterOf(self);
    const WGPUDevice device = GpuEntryContextHandle(GetWebGpuContext().device);
    return GpuEntryWrapShared<DeviceBox>(device, wgpuDeviceAddRef);
}

// ---- the device ----

twval GpuEntryDeviceQueue(twval, twval, int32_t, twval*) {
    // The receiver is ignored, as the queue comes from the context. Each read of the property
    // takes another reference to that same queue.
    const WGPUQueue queue = GpuEntryContextHandle(GetWebGpuContext().queue);
    return BoxObject(GpuEntryWrapShared<QueueBox>(queue, wgpuQueueAddRef));
}

}  // namespace

// Stands outside the unnamed namespace because a specialisation must be in a namespace enclosing
// its template, and above DefineGpuObjectMembers because it must be declared before the builtin
// that uses it is instantiated.
template <>
struct ArgumentConverter<GpuFrameCallbackArg> {
    static GpuFrameCallbackArg Convert(const twval& v) {
        ExpectFunction(v, "expected function");
        return {v};
    }
};

// The null passed after each getter is the setter, so the property has none. The first three
// entries are plain native functions that take the raw call signature and ignore their arguments;
// the rest go through DefineBuiltin, which converts arguments to the Impl function's types.
void DefineGpuObjectMembers(VXObjectBase* gpu) {
    DefineAccessorProperty(gpu, InternAtom("wgslLanguageFeatures"), GpuEntryWgslLanguageFeatures, nullptr,
                           "wgslLanguageFeatures", kAttrRegistration);
    DefineNativeFunction(gpu, InternAtom("getCurrentTextureView"), GpuEntryGetCurrentTextureView, 0,
                         "getCurrentTextureView", kAttrRegistration);
    DefineNativeFunction(gpu, InternAtom("getPreferredCanvasFormat"), GpuEntryGetPreferredCanvasFormat, 0,
                         "getPreferredCanvasFormat", kAttrRegistration);
    DefineBuiltin<Impl_requestAdapter, "requestAdapter", "options">({.object = gpu, .length = 0});
    DefineBuiltin<Impl_getResourceTexture, "getResourceTexture", "texture">({.object = gpu});
    DefineBuiltin<Impl_getResourceTextureView, "getResourceTextureView", "texture">({.object = gpu});
    // Of the members defined on this object, this is the one that calls a script function itself,
    // and `runsScripts` marks it so.
    DefineBuiltin<Impl_requestAnimationFrame, "requestAnimationFrame", "callback">(
        {.object = gpu, .runsScripts = true});
}

// The getters are written with typed signatures, and Builtin<...> adapts them to the raw form that
// DefineAccessorProperty takes. Lists and info objects are rebuilt at each read, so a script's
// changes to one don't carry over to the next.
void DefineGpuAdapterMembers(VXObjectBase* prototype) {
    DefineAccessorProperty(prototype, InternAtom("features"), Builtin<Impl_GET_features, "GET_features">, nullptr,
                           "features", kAttrRegistration);
    DefineAccessorProperty(prototype, InternAtom("info"), Builtin<Impl_GET_info, "GET_info">, nullptr, "info",
                           kAttrRegistration);
    DefineAccessorProperty(prototype, InternAtom("isFallbackAdapter"),
                           Builtin<Impl_GET_isFallbackAdapter, "GET_isFallbackAdapter">, nullptr, "isFallbackAdapter",
                           kAttrRegistration);
    DefineAccessorProperty(prototype, InternAtom("limits"), Builtin<Impl_GET_limits, "GET_limits">, nullptr, "limits",
                           kAttrRegistration);
    DefineBuiltin<Impl_requestDevice, "requestDevice", "descriptor">({.object = prototype, .length = 0});
}

// Uses the getter directly, without a Builtin<...> adapter, because GpuEntryDeviceQueue already
// has the raw signature.
void DefineGpuDeviceQueueMember(VXObjectBase* prototype) {
    DefineAccessorProperty(prototype, InternAtom("queue"), GpuEntryDeviceQueue, nullptr, "queue", kAttrRegistration);
}

}  // namespace tw
