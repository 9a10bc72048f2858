// The GPU boxes: their handles' lifetime, their script objects and casts, and the completions
// that call scripts back from the device's event delivery.
#include "gpuapi/GpuObjects.h"

#include <memory>

#include "images/TexturePageEntry.h"
#include "instances/Instance.h"
#include "render/PageEntryRegistry.h"
#include "render/TextureTable.h"
#include "twvm/Array.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/EsErrors.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/Ordinary.h"
#include "twvm/VM.h"

namespace tw {

namespace {

// Whether the object or its prototype chain has the property.
bool GpuObjectsChainHas(VXObjectBase* object, uint32_t atom) {
    PropertyDescriptor own;
    OrdinaryGetOwnProperty(&own, object, atom, nullptr);
    if (!own.absent) return true;
    VXObjectBase* prototype = ValueToObjectOrNull(object->prototype);
    return prototype && prototype->OpHasProperty(atom);
}

// A write of a name that the object's chain lacks but the global object has goes to the global
// object, as the read of such a name comes from it; everything else is an instance object's write.
bool GpuObjectsSet(VXObjectBase* object, twval value, uint32_t atom, VXObjectBase* receiver,
                   PropertySlotCache* cache) {
    if (receiver == object && !GpuObjectsChainHas(object, atom)) {
        VXObjectBase* global = GetGlobalObject();
        if (global && global != object && global->ops->hasProperty(global, atom))
            return global->ops->set(global, value, atom, global, nullptr);
    }
    return kInstanceWrapperOps.set(object, value, atom, receiver, cache);
}

const ObjectOps& GpuObjectsOps() {
    static const ObjectOps ops = [] {
        ObjectOps o = kInstanceWrapperOps;
        o.set = GpuObjectsSet;
        return o;
    }();
    return ops;
}

// The script object of a box: an instance-style object (a name that its chain lacks is read from,
// and written to, the global object) over the class's prototype.
VXObjectBase* GpuObjectsMakeWrapper(VXObjectBase* prototype) {
    VXObjectBase* object = NewEmptyObject();
    object->ops = &GpuObjectsOps();
    if (prototype) object->SetPrototypeRaw(BoxObject(prototype));
    return object;
}

uint16_t gGpuObjectsExternalTextureType = 0;

}  // namespace

#define TW_GPU_BOX_DEFINE(Class, Kind)                                                 \
    VXObjectBase* Class::prototype = nullptr;                                          \
    Class::Class(WGPU##Kind h) : handle(h) {}                                          \
    Class::~Class() {                                                                  \
        if (handle) wgpu##Kind##Release(handle);                                       \
    }                                                                                  \
    VXObjectBase* Class::CreateWrapper() { return GpuObjectsMakeWrapper(prototype); }

TW_GPU_BOX_DEFINE(AdapterBox, Adapter)
TW_GPU_BOX_DEFINE(BindGroupBox, BindGroup)
TW_GPU_BOX_DEFINE(BindGroupLayoutBox, BindGroupLayout)
TW_GPU_BOX_DEFINE(BufferBox, Buffer)
TW_GPU_BOX_DEFINE(CommandBufferBox, CommandBuffer)
TW_GPU_BOX_DEFINE(CommandEncoderBox, CommandEncoder)
TW_GPU_BOX_DEFINE(ComputePassEncoderBox, ComputePassEncoder)
TW_GPU_BOX_DEFINE(ComputePipelineBox, ComputePipeline)
TW_GPU_BOX_DEFINE(DeviceBox, Device)
TW_GPU_BOX_DEFINE(PipelineLayoutBox, PipelineLayout)
TW_GPU_BOX_DEFINE(QuerySetBox, QuerySet)
TW_GPU_BOX_DEFINE(QueueBox, Queue)
TW_GPU_BOX_DEFINE(RenderBundleBox, RenderBundle)
TW_GPU_BOX_DEFINE(RenderBundleEncoderBox, RenderBundleEncoder)
TW_GPU_BOX_DEFINE(RenderPassEncoderBox, RenderPassEncoder)
TW_GPU_BOX_DEFINE(RenderPipelineBox, RenderPipeline)
TW_GPU_BOX_DEFINE(SamplerBox, Sampler)
TW_GPU_BOX_DEFINE(ShaderModuleBox, ShaderModule)
TW_GPU_BOX_DEFINE(TextureBox, Texture)
TW_GPU_BOX_DEFINE(TextureViewBox, TextureView)
#undef TW_GPU_BOX_DEFINE

// The bytes belong to the buffer; the range holds a reference to the buffer itself.
VXObjectBase* MappedRangeBox::prototype = nullptr;
MappedRangeBox::MappedRangeBox(uint8_t* h) : handle(h) {}
MappedRangeBox::~MappedRangeBox() {
    if (buffer) wgpuBufferRelease(buffer);
}
VXObjectBase* MappedRangeBox::CreateWrapper() { return GpuObjectsMakeWrapper(prototype); }

void RegisterGpuTypes() {
    static const bool registered = [] {
        AdapterBox::StaticTypeId();
        BindGroupBox::StaticTypeId();
        BindGroupLayoutBox::StaticTypeId();
        BufferBox::StaticTypeId();
        CommandBufferBox::StaticTypeId();
        CommandEncoderBox::StaticTypeId();
        ComputePassEncoderBox::StaticTypeId();
        ComputePipelineBox::StaticTypeId();
        DeviceBox::StaticTypeId();
        MappedRangeBox::StaticTypeId();
        PipelineLayoutBox::StaticTypeId();
        QuerySetBox::StaticTypeId();
        QueueBox::StaticTypeId();
        RenderBundleBox::StaticTypeId();
        RenderBundleEncoderBox::StaticTypeId();
        RenderPassEncoderBox::StaticTypeId();
        RenderPipelineBox::StaticTypeId();
        SamplerBox::StaticTypeId();
        ShaderModuleBox::StaticTypeId();
        TextureBox::StaticTypeId();
        TextureViewBox::StaticTypeId();
        // No class stands behind it: nothing is ever one.
        RegisterTypeId(&gGpuObjectsExternalTextureType, TWInstance::StaticTypeId(), "GPUExternalTexture", 0);
        return true;
    }();
    (void)registered;
}

TWInstance* GpuNativeOf(const twval& value, uint16_t typeId) {
    if (ValueIsObjectTag(value)) {
        VXObjectBase* object = ValueToObjectOrNull(value);
        if (!object) return nullptr;
        TaggedBase* native = NativeSlotObject(object->nativeSlot);
        // A script object is never a box itself: only its native can be.
        if (native && TypeIdIsA(native->typeId, typeId)) return static_cast<TWInstance*>(native);
        return nullptr;
    }
    if (ValueIsLeafTag(value)) {
        auto* leaf = static_cast<TracedGCBase*>(ValuePointer(value));
        if (leaf && TypeIdIsA(leaf->typeId, typeId)) return static_cast<TWInstance*>(leaf);
    }
    return nullptr;
}

void RaiseGpuCastError(const char* message) { RaiseScriptError(kTypeError, message); }

VXObjectBase* WrapBuffer(WGPUBuffer handle, uint64_t mapMode) {
    auto* box = new BufferBox(handle);
    box->mapMode = mapMode;
    return box->GetWrapper();
}

VXObjectBase* WrapMappedRange(uint8_t* bytes, uint64_t mapMode, uint64_t size, WGPUBuffer buffer,
                              uint64_t mapGeneration) {
    auto* box = new MappedRangeBox(bytes);
    box->mapMode = mapMode;
    box->size = size;
    if (buffer) wgpuBufferAddRef(buffer);
    box->buffer = buffer;
    box->mapGeneration = mapGeneration;
    return box->GetWrapper();
}

bool IsExternalTexture(const twval& value) {
    RegisterGpuTypes();
    return GpuNativeOf(value, gGpuObjectsExternalTextureType) != nullptr;
}

int32_t GpuTextureIdFromValue(const twval& value) {
    int32_t id = -1;
    if (ValueIsPtr(value)) {
        const TexturePageEntry* entry = ValueToPageEntry(value);
        if (entry) id = entry->texture;
    } else {
        id = ArgToInt32(value);
    }
    if (id == -1) return -1;
    return EnsureTextureResident(id, false, false, false, true, nullptr) ? id : -1;
}

// ---- completions ----

namespace {

// Calls a completion's script function with the global object as this. WebGPU delivers the
// completion from its own event processing: a script error must stop here, so it is reported as
// any uncaught script error is (which ends the run).
void GpuObjectsCallCompletion(twval function, int32_t argc, twval* argv) {
    VXObjectBase* global = GetGlobalObject();
    try {
        CallFromNative(global ? BoxObject(global) : kUndefined, function, argc, argv);
    } catch (const ScriptException& e) {
        ReportUnhandledException(e.value);
    }
}

// The rooted values of a completion, released when the completion is over (also when the call
// ends the run or raises).
struct GpuCompletionRoots {
    twval function = kUndefined;
    twval object = kUndefined;
    GpuCompletionRoots() = default;
    GpuCompletionRoots(const GpuCompletionRoots&) = delete;
    GpuCompletionRoots& operator=(const GpuCompletionRoots&) = delete;
    ~GpuCompletionRoots() {
        ReleaseRootedValue(&function);
        ReleaseRootedValue(&object);
    }
};

// What WebGPU hands back to a completion: its roots and, for a mapping, the mode asked for.
struct GpuCompletionHolder {
    GpuCompletionRoots roots;
    uint64_t mode = 0;
};

void GpuObjectsOnQueueWorkDone(WGPUQueueWorkDoneStatus status, void* userdata) {
    std::unique_ptr<GpuCompletionHolder> holder(static_cast<GpuCompletionHolder*>(userdata));
    twval argument = BoxInt32(static_cast<int32_t>(status));
    GpuObjectsCallCompletion(holder->roots.function, 1, &argument);
}

void GpuObjectsOnBufferMapped(WGPUBufferMapAsyncStatus status, void* userdata) {
    std::unique_ptr<GpuCompletionHolder> holder(static_cast<GpuCompletionHolder*>(userdata));
    BufferBox* buffer = TryCastNative<BufferBox>(holder->roots.object);
    if (!buffer) return;
    if (status == WGPUBufferMapAsyncStatus_Success)
        buffer->mapMode = holder->mode;
    else if (wgpuBufferGetMapState(buffer->handle) != WGPUBufferMapState_Mapped)
        buffer->mapMode = 0;
    // Else a second map was refused while the first still holds: its mode stays, so unmap works.
    if (!ValueToObjectOrNull(holder->roots.function)) return;
    twval arguments[2] = {BoxInt32(static_cast<int32_t>(status)), holder->roots.object};
    GpuObjectsCallCompletion(holder->roots.function, 2, arguments);
}

VXObjectBase* GpuObjectsCompilationMessages(const WGPUCompilationInfo* info) {
    VXObjectBase* result = NewEmptyObject();
    VXArray* messages = VXArray::Create(0);
    // The result holds the array before anything else is made.
    result->SetPropertyByName("messages", BoxObject(messages->GetWrapper()));
    const size_t count = info ? info->messageCount : 0;
    for (size_t i = 0; i < count; ++i) {
        const WGPUCompilationMessage& m = info->messages[i];
        VXObjectBase* entry = NewEmptyObject();
        messages->Push(BoxObject(entry));
        entry->SetPropertyByName("message", BoxCString(m.message ? m.message : ""));
        entry->SetPropertyByName("type", BoxInt32(static_cast<int32_t>(m.type)));
        entry->SetPropertyByName("lineNum", BoxInt64(static_cast<int64_t>(m.lineNum)));
        entry->SetPropertyByName("linePos", BoxInt64(static_cast<int64_t>(m.linePos)));
        entry->SetPropertyByName("offset", BoxInt64(static_cast<int64_t>(m.offset)));
        entry->SetPropertyByName("length", BoxInt64(static_cast<int64_t>(m.length)));
    }
    return result;
}

void GpuObjectsOnCompilationInfo(WGPUCompilationInfoRequestStatus status, const WGPUCompilationInfo* info,
                                 void* userdata) {
    std::unique_ptr<GpuCompletionHolder> holder(static_cast<GpuCompletionHolder*>(userdata));
    twval argument = kUndefined;
    if (status == WGPUCompilationInfoRequestStatus_Success) argument = BoxObject(GpuObjectsCompilationMessages(info));
    GpuObjectsCallCompletion(holder->roots.function, 1, &argument);
}

twval GpuObjectsFunctionValue(CScriptRef* function) {
    return function ? BoxObject(static_cast<VXObjectBase*>(function)) : kUndefined;
}

}  // namespace

void StartQueueWorkDone(WGPUQueue queue, CScriptRef* function) {
    auto* holder = new GpuCompletionHolder();
    RootValue(&holder->roots.function, GpuObjectsFunctionValue(function));
    if (!queue) {  // nothing would ever answer
        delete holder;
        return;
    }
    wgpuQueueOnSubmittedWorkDone(queue, GpuObjectsOnQueueWorkDone, holder);
}

void StartBufferMap(VXObjectBase* bufferObject, BufferBox* buffer, uint32_t mode, uint64_t offset, uint64_t size,
                    CScriptRef* function) {
    auto* holder = new GpuCompletionHolder();
    RootValue(&holder->roots.object, BoxObject(bufferObject));
    RootValue(&holder->roots.function, GpuObjectsFunctionValue(function));
    holder->mode = mode;
    if (!buffer || !buffer->handle) {  // no buffer to map: the failure is answered at once
        GpuObjectsOnBufferMapped(WGPUBufferMapAsyncStatus_ValidationError, holder);
        return;
    }
    wgpuBufferMapAsync(buffer->handle, mode, static_cast<size_t>(offset), static_cast<size_t>(size),
                       GpuObjectsOnBufferMapped, holder);
}

void StartCompilationInfo(WGPUShaderModule module, CScriptRef* function) {
    auto* holder = new GpuCompletionHolder();
    RootValue(&holder->roots.function, GpuObjectsFunctionValue(function));
    wgpuShaderModuleGetCompilationInfo(module, GpuObjectsOnCompilationInfo, holder);
}

}  // namespace tw
