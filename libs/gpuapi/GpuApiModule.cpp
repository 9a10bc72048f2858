// The WebGPU script module: the enum-type names, the GPU object, the GPU prototypes with their
// members and the flag constants, in their fixed order.
#include "gpuapi/GpuApiModule.h"

#include <initializer_list>
#include <iterator>
#include <string_view>

#include "gpuapi/GpuMembers.h"
#include "gpuapi/GpuObjects.h"
#include "twvm/Atoms.h"
#include "twvm/Heap.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// The standard's enum types. Scripts pass the strings themselves; the names only exist.
constexpr const char* kGpuEnumTypeNames[] = {
    "GPUPowerPreference",      "GPUFeatureName",          "GPUBufferMapState",      "GPUBufferMapAsyncStatus",
    "GPUBufferUsage",          "GPUTextureDimension",     "GPUTextureViewDimension", "GPUTextureAspect",
    "GPUTextureFormat",        "GPUAddressMode",          "GPUFilterMode",          "GPUMipmapFilterMode",
    "GPUCompareFunction",      "GPUBufferBindingType",    "GPUSamplerBindingType",  "GPUTextureSampleType",
    "GPUStorageTextureAccess", "GPUCompilationMessageType", "GPUPipelineErrorReason", "GPUAutoLayoutMode",
    "GPUPrimitiveTopology",    "GPUFrontFace",            "GPUCullMode",            "GPUBlendFactor",
    "GPUBlendOperation",       "GPUStencilOperation",     "GPUIndexFormat",         "GPUVertexFormat",
    "GPUVertexStepMode",       "GPULoadOp",               "GPUStoreOp",             "GPUQueryType",
    "GPUCanvasAlphaMode",      "GPUDeviceLostReason",     "GPUErrorFilter",
};
// Stops the build when a name is added or dropped without the count being changed too.
static_assert(std::size(kGpuEnumTypeNames) == 35);

// Used for the enum-type names, except the two that WebGPUModuleInit singles out. The numeric
// flags have their own constant below, so either can change without affecting the other.
constexpr uint8_t kGpuEnumAttributes = 17;
constexpr uint8_t kGpuConstantAttributes = 17;

// Makes the prototype, stores it where its boxes find it and gives it its members.
template <class Box>
void DefineGpuPrototype(const char* name, void (*define)(VXObjectBase*)) {
    // Looks the name up before making anything, so the object returned may already be the one
    // stored in the box's slot. The check below relies on that.
    VXObjectBase* prototype = FindOrMakeHiddenPrototype("Object", name, kAttrRegistration);
    // Boxes read the slot for as long as the run lasts, whatever scripts do to the global's name.
    if (Box::prototype != prototype) GCAddRoot(prototype);
    // The slot must be set after the comparison above. Set earlier, the two would always be equal
    // and the prototype would never be rooted; with this order, a repeated init that finds the
    // same prototype adds no second root.
    Box::prototype = prototype;
    define(prototype);
}

// Values are unsigned here but are defined as 32-bit signed constants. The largest in the tables
// below is 16, so none changes in the conversion.
struct GpuConstant {
    const char* name;
    uint32_t value;
};

// Adds the constants to the named object in list order. No pointer to the object is kept after the
// return, so unlike the prototypes it gets no root here.
void DefineGpuConstants(const char* objectName, std::initializer_list<GpuConstant> constants) {
    VXObjectBase* object = FindOrMakeHiddenPrototype("Object", objectName, kAttrRegistration);
    for (const GpuConstant& c : constants) DefineInt32Constant(object, InternAtom(c.name), c.value, kGpuConstantAttributes);
}

}  // namespace

// Names are made in the order the lines run, so moving a line changes the order in which the
// objects come into being. The native types are registered before any object is made.
void WebGPUModuleInit() {
    RegisterGpuTypes();
    for (const char* name : kGpuEnumTypeNames) {
        // The string_view makes this compare the characters; comparing the plain pointers would
        // compare addresses. Two of the 35 names take kAttrRegistration and the other 33 take
        // kGpuEnumAttributes.
        const bool plain = std::string_view(name) == "GPUBufferMapAsyncStatus" || std::string_view(name) == "GPUBufferUsage";
        FindOrMakeHiddenPrototype("Object", name, plain ? kAttrRegistration : kGpuEnumAttributes);
    }

    // The GPU object has no box class whose slot must be filled, so its members go straight onto
    // it without DefineGpuPrototype.
    DefineGpuObjectMembers(FindOrMakeHiddenPrototype("Object", "GPU", kAttrRegistration));

    // Each line ties a box class, a prototype name and a member function together. The member
    // functions share one signature, so a mismatched pair would still compile and give the box's
    // objects the wrong members. The box class decides which static slot is filled, so each class
    // must appear with its own name.
    DefineGpuPrototype<AdapterBox>("[[GPUAdapter]]", DefineGpuAdapterMembers);
    DefineGpuPrototype<DeviceBox>("[[GPUDevice]]", DefineGpuDeviceMembers);
    DefineGpuPrototype<QuerySetBox>("[[GPUQuerySet]]", DefineGpuQuerySetMembers);
    DefineGpuPrototype<QueueBox>("[[GPUQueue]]", DefineGpuQueueMembers);
    DefineGpuPrototype<RenderPipelineBox>("[[GPURenderPipeline]]", DefineGpuRenderPipelineMembers);
    DefineGpuPrototype<ComputePipelineBox>("[[GPUComputePipeline]]", DefineGpuComputePipelineMembers);
    DefineGpuPrototype<CommandEncoderBox>("[[GPUCommandEncoder]]", DefineGpuCommandEncoderMembers);
    DefineGpuPrototype<CommandBufferBox>("[[GPUCommandBuffer]]", DefineGpuCommandBufferMembers);
    DefineGpuPrototype<RenderBundleBox>("[[GPURenderBundle]]", DefineGpuRenderBundleMembers);
    DefineGpuPrototype<RenderBundleEncoderBox>("[[GPURenderBundleEncoder]]", DefineGpuRenderBundleEncoderMembers);
    DefineGpuPrototype<RenderPassEncoderBox>("[[GPURenderPassEncoder]]", DefineGpuRenderPassEncoderMembers);
    DefineGpuPrototype<ComputePassEncoderBox>("[[GPUComputePassEncoder]]", DefineGpuComputePassEncoderMembers);
    DefineGpuPrototype<BufferBox>("[[GPUBuffer]]", DefineGpuBufferMembers);
    DefineGpuPrototype<TextureBox>("[[GPUTexture]]", DefineGpuTextureMembers);
    DefineGpuPrototype<TextureViewBox>("[[GPUTextureView]]", DefineGpuTextureViewMembers);
    DefineGpuPrototype<ShaderModuleBox>("[[GPUShaderModule]]", DefineGpuShaderModuleMembers);
    DefineGpuPrototype<MappedRangeBox>("[[GPUMappedRange]]", DefineGpuMappedRangeMembers);
    DefineGpuPrototype<SamplerBox>("[[GPUSampler]]", DefineGpuSamplerMembers);
    DefineGpuPrototype<BindGroupBox>("[[GPUBindGroup]]", DefineGpuBindGroupMembers);
    DefineGpuPrototype<BindGroupLayoutBox>("[[GPUBindGroupLayout]]", DefineGpuBindGroupLayoutMembers);
    DefineGpuPrototype<PipelineLayoutBox>("[[GPUPipelineLayout]]", DefineGpuPipelineLayoutMembers);

    // Each flag is a single bit, so scripts can combine them with a bitwise or.
    DefineGpuConstants("GPUMapMode", {{"READ", 1}, {"WRITE", 2}});
    // A texture that is copied into and then sampled uses COPY_DST | TEXTURE_BINDING, which is 2 |
    // 4 = 6.
    DefineGpuConstants("GPUTextureUsage", {{"COPY_SRC", 1},
                                           {"COPY_DST", 2},
                                           {"TEXTURE_BINDING", 4},
                                           {"STORAGE_BINDING", 8},
                                           {"RENDER_ATTACHMENT", 16}});
    // A binding visible to both the vertex and the fragment stage has the value 1 | 2 = 3.
    DefineGpuConstants("GPUShaderStage", {{"VERTEX", 1}, {"FRAGMENT", 2}, {"COMPUTE", 4}});
    // ALL is the four channel bits together, 1 + 2 + 4 + 8 = 15, and must change with them.
    DefineGpuConstants("GPUColorWrite", {{"RED", 1}, {"GREEN", 2}, {"BLUE", 4}, {"ALPHA", 8}, {"ALL", 15}});
}

}  // namespace tw
