// The GPU script objects over a headless framework: the registration of the WebGPU module, the
// boxes and their casts, the GPU object's entry points, the adapter and the device's queue, and the
// completions that call scripts back. The script side is gpu_model.js, compiled by kelc.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../GpuScriptTest.h"
#include "framework/RenderFramework.h"
#include "gpuapi/GpuObjects.h"
#include "images/TexturePageEntry.h"
#include "render/GpuTextures.h"
#include "render/PageEntryRegistry.h"
#include "render/TextureTable.h"
#include "twvm/Accessor.h"
#include "twvm/Array.h"
#include "twvm/ArrayElements.h"
#include "twvm/Atoms.h"
#include "twvm/Converters.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/Property.h"
#include "twvm/TwirLoader.h"
#include "twvm/VM.h"
#include "webgpu/webgpu.h"

namespace tw {
namespace {

using test::CallGlobal;
using test::TextOf;
using namespace gputest;

// The module's objects, the script's callbacks and the modelResults object are all properties of
// this one object, so the registration tests and the completion tests both go through it. It is
// read from the current thread at each call and not kept.
VXObjectBase* Global() { return CurrentThread().globalObject; }

// Gives null when the property's value is no object, so callers assert the result before they read
// members from it.
VXObjectBase* GlobalObjectNamed(const char* name) { return ValueToObjectOrNull(Global()->GetPropertyByName(name)); }

// The runtime's device and queue exist for the whole suite, and the script is loaded once.
class GpuModelTest : public gputest::HeadlessGpuTest {
protected:
    // The order matters: the headless framework has to be up before the script loads, and
    // RunEntryPoints has to run before any test, because CallGlobal and ScriptFunction look the
    // script's functions up by name on the global object. A failed load returns before the entry
    // points run.
    static void SetUpTestSuite() {
        StartHeadless(64, 48, false);
        loader_ = new TwirLoader();
        ASSERT_TRUE(loader_->LoadTwirFile(GPUAPI_MODEL_SCRIPTS "/gpu_model.twir"));
        loader_->RunEntryPoints();
    }
    // Undoes the setup in reverse: the loader goes while the framework it was created under is
    // still running. The pointer is cleared so that nothing stale stays in the static member.
    static void TearDownTestSuite() {
        delete loader_;
        loader_ = nullptr;
        StopHeadless();
    }

    // These three read through the context's pointers at each call, so they hold good only between
    // StartHeadless and StopHeadless. Nothing is retained for the caller: the handles serve for
    // comparisons and as arguments, and no test releases them.
    static WGPUDevice Device() { return *GetWebGpuContext().device; }
    static WGPUQueue Queue() { return *GetWebGpuContext().queue; }
    static WGPUAdapter Adapter() { return *GetWebGpuContext().adapter; }

    // Calls a script function and turns whatever it returns into text. The result is converted
    // with ArgToString, and that string is boxed as a leaf because TextOf takes a value; a script
    // can thus answer with several fields joined in one string and a test can compare them at
    // once.
    static std::string CallText(const char* name, std::vector<twval> args = {}) {
        return TextOf(BoxLeaf(ArgToString(CallGlobal(name, std::move(args)))));
    }

    // Shared by the whole suite: gtest makes a new fixture object for each test, so a member that
    // was not static would be lost between them.
    static inline TwirLoader* loader_ = nullptr;
};

// ---- registration ----

TEST_F(GpuModelTest, TheEnumNamesComeInOrderWithTheirAttributeBytes) {
    // The list is in registration order, and only the relative order is checked. Other globals may
    // stand between two of these names without failing the test, but swapping two entries here or
    // in the registration does.
    static const char* const kNames[] = {
        "GPUPowerPreference",      "GPUFeatureName",          "GPUBufferMapState",       "GPUBufferMapAsyncStatus",
        "GPUBufferUsage",          "GPUTextureDimension",     "GPUTextureViewDimension", "GPUTextureAspect",
        "GPUTextureFormat",        "GPUAddressMode",          "GPUFilterMode",           "GPUMipmapFilterMode",
        "GPUCompareFunction",      "GPUBufferBindingType",    "GPUSamplerBindingType",   "GPUTextureSampleType",
        "GPUStorageTextureAccess", "GPUCompilationMessageType", "GPUPipelineErrorReason", "GPUAutoLayoutMode",
        "GPUPrimitiveTopology",    "GPUFrontFace",            "GPUCullMode",             "GPUBlendFactor",
        "GPUBlendOperation",       "GPUStencilOperation",     "GPUIndexFormat",          "GPUVertexFormat",
        "GPUVertexStepMode",       "GPULoadOp",               "GPUStoreOp",              "GPUQueryType",
        "GPUCanvasAlphaMode",      "GPUDeviceLostReason",     "GPUErrorFilter",
    };
    const std::vector<uint32_t>& order = Global()->OwnAtoms();
    // Starts below every valid index, so a first name found at position 0 still counts as later
    // than the last one.
    ptrdiff_t last = -1;
    for (const char* name : kNames) {
        SCOPED_TRACE(name);
        const uint32_t atom = InternAtom(name);
        const auto at = std::find(order.begin(), order.end(), atom);
        ASSERT_NE(at, order.end());
        EXPECT_GT(at - order.begin(), last) << "out of order";
        last = at - order.begin();
        // Two of the names are registered with attributes 0, all the others in the list with 17. A
        // name added to the list is expected to have 17 unless it is added to this condition too.
        const bool plain = std::string(name) == "GPUBufferMapAsyncStatus" || std::string(name) == "GPUBufferUsage";
        EXPECT_EQ(Global()->GetOwnPropertyRecord(atom).attributes, plain ? 0 : 17);
        VXObjectBase* object = GlobalObjectNamed(name);
        ASSERT_NE(object, nullptr);
        // An enum object is only a name on the global object: it has no own members, unlike the
        // flag objects checked further down.
        EXPECT_TRUE(object->OwnAtoms().empty());
    }
}

// One row per registered object: its members in order, each a getter ("get"), a setter ("set")
// or a method with its registered count.
struct MemberRow {
    const char* name;
    const char* kind;  // "get", "set" or "method"
    // Compared for methods only. The rows of kind "get" and "set" carry a number too, but the
    // expected text is built from their kind instead.
    int32_t count;
};
struct ObjectRow {
    const char* object;
    std::vector<MemberRow> members;
    VXObjectBase* const* slot;  // the box class's prototype slot; null for "GPU"
};

// The expected registration, in order at both levels: the rows follow the order of the names on
// the global object, and the members follow the order of each object's own atoms. Moving a row or
// a member without the same move in the registration fails the test.
std::vector<ObjectRow> RegistrationTable() {
    // Shared by every class that has a label. It is registered as a setter with no getter, so it
    // reads back as "label:set".
    const MemberRow label{"label", "set", 1};
    return {
        {"GPU",
         {{"wgslLanguageFeatures", "get", 0},
          {"getCurrentTextureView", "method", 0},
          {"getPreferredCanvasFormat", "method", 0},
          {"requestAdapter", "method", 0},
          {"getResourceTexture", "method", 1},
          {"getResourceTextureView", "method", 1},
          {"requestAnimationFrame", "method", 1}},
         nullptr},
        {"[[GPUAdapter]]",
         {{"features", "get", 0},
          {"info", "get", 0},
          {"isFallbackAdapter", "get", 0},
          {"limits", "get", 0},
          {"requestDevice", "method", 0}},
         &AdapterBox::prototype},
        {"[[GPUDevice]]",
         {{"queue", "get", 0},
          {"createBindGroup", "method", 1},
          {"createBindGroupLayout", "method", 1},
          {"createBuffer", "method", 1},
          {"createCommandEncoder", "method", 0},
          {"createComputePipeline", "method", 1},
          {"createPipelineLayout", "method", 1},
          {"createQuerySet", "method", 1},
          {"createRenderBundleEncoder", "method", 1},
          {"createRenderPipeline", "method", 1},
          {"createSampler", "method", 0},
          {"createShaderModule", "method", 1},
          {"createTexture", "method", 1}},
         &DeviceBox::prototype},
        {"[[GPUQuerySet]]",
         {{"count", "get", 0}, label, {"type", "get", 0}, {"destroy", "method", 0}},
         &QuerySetBox::prototype},
        {"[[GPUQueue]]",
         {label,
          {"onSubmittedWorkDone", "method", 0},
          {"submit", "method", 1},
          {"writeBuffer", "method", 3},
          {"writeTexture", "method", 4}},
         &QueueBox::prototype},
        {"[[GPURenderPipeline]]", {label, {"getBindGroupLayout", "method", 1}}, &RenderPipelineBox::prototype},
        {"[[GPUComputePipeline]]", {label, {"getBindGroupLayout", "method", 1}}, &ComputePipelineBox::prototype},
        {"[[GPUCommandEncoder]]",
         {label,
          {"beginComputePass", "method", 0},
          {"beginRenderPass", "method", 1},
          {"clearBuffer", "method", 1},
          {"copyBufferToBuffer", "method", 5},
          {"copyBufferToTexture", "method", 3},
          {"copyTextureToBuffer", "method", 3},
          {"copyTextureToTexture", "method", 3},
          {"finish", "method", 0},
          {"insertDebugMarker", "method", 1},
          {"popDebugGroup", "method", 0},
          {"pushDebugGroup", "method", 1},
          {"resolveQuerySet", "method", 5}},
         &CommandEncoderBox::prototype},
        {"[[GPUCommandBuffer]]", {label}, &CommandBufferBox::prototype},
        {"[[GPURenderBundle]]", {label}, &RenderBundleBox::prototype},
        {"[[GPURenderBundleEncoder]]",
         {label,
          {"draw", "method", 1},
          {"drawIndexed", "method", 1},
          {"drawIndexedIndirect", "method", 2},
          {"drawIndirect", "method", 2},
          {"finish", "method", 0},
          {"insertDebugMarker", "method", 1},
          {"popDebugGroup", "method", 0},
          {"pushDebugGroup", "method", 1},
          {"setBindGroup", "method", 1},
          {"setIndexBuffer", "method", 2},
          {"setPipeline", "method", 1},
          {"setVertexBuffer", "method", 1}},
         &RenderBundleEncoderBox::prototype},
        {"[[GPURenderPassEncoder]]",
         {label,
          {"beginOcclusionQuery", "method", 1},
          {"draw", "method", 1},
          {"drawIndexed", "method", 1},
          {"drawIndexedIndirect", "method", 2},
          {"drawIndirect", "method", 2},
          {"end_", "method", 0},
          {"endOcclusionQuery", "method", 0},
          {"executeBundles", "method", 1},
          {"insertDebugMarker", "method", 1},
          {"popDebugGroup", "method", 0},
          {"pushDebugGroup", "method", 1},
          {"setBindGroup", "method", 1},
          {"setBlendConstant", "method", 1},
          {"setIndexBuffer", "method", 2},
          {"setPipeline", "method", 1},
          {"setScissorRect", "method", 4},
          {"setStencilReference", "method", 1},
          {"setVertexBuffer", "method", 1},
          {"setViewport", "method", 6}},
         &RenderPassEncoderBox::prototype},
        {"[[GPUComputePassEncoder]]",
         {{"dispatchWorkgroups", "method", 1},
          {"dispatchWorkgroupsIndirect", "method", 2},
          {"end_", "method", 0},
          {"insertDebugMarker", "method", 1},
          {"popDebugGroup", "method", 0},
          {"pushDebugGroup", "method", 1},
          {"setBindGroup", "method", 1},
          {"setPipeline", "method", 1}},
         &ComputePassEncoderBox::prototype},
        {"[[GPUBuffer]]",
         {label,
          {"mapState", "get", 0},
          {"size", "get", 0},
          {"usage", "get", 0},
          {"destroy", "method", 0},
          {"getMappedRange", "method", 0},
          {"mapAsync", "method", 1},
          {"unmap", "method", 0}},
         &BufferBox::prototype},
        {"[[GPUTexture]]",
         {{"depthOrArrayLayers", "get", 0},
          {"dimension", "get", 0},
          {"format", "get", 0},
          {"height", "get", 0},
          label,
          {"mipLevelCount", "get", 0},
          {"sampleCount", "get", 0},
          {"usage", "get", 0},
          {"width", "get", 0},
          {"createView", "method", 0},
          {"destroy", "method", 0}},
         &TextureBox::prototype},
        {"[[GPUTextureView]]", {label}, &TextureViewBox::prototype},
        {"[[GPUShaderModule]]", {label, {"getCompilationInfo", "method", 0}}, &ShaderModuleBox::prototype},
        {"[[GPUMappedRange]]",
         {{"at", "method", 1}, {"fromBuffer", "method", 4}, {"set", "method", 1}, {"toBuffer", "method", 4}},
         &MappedRangeBox::prototype},
        {"[[GPUSampler]]", {label}, &SamplerBox::prototype},
        {"[[GPUBindGroup]]", {label}, &BindGroupBox::prototype},
        {"[[GPUBindGroupLayout]]", {label}, &BindGroupLayoutBox::prototype},
        {"[[GPUPipelineLayout]]", {label}, &PipelineLayoutBox::prototype},
    };
}

// Each object's members as "name:get", "name:set" or "name:<count>", in order.
std::vector<std::string> RegisteredMembers(VXObjectBase* object) {
    std::vector<std::string> members;
    for (uint32_t atom : object->OwnAtoms()) {
        // The stored record is read, not the property's value, so an accessor is seen as an
        // accessor and its getter isn't run. Running it on a bare prototype, which wraps no GPU
        // handle, is not what is being tested.
        PropertyDescriptor d = object->GetOwnPropertyRecord(atom);
        const std::string name = AtomName(atom);
        if (VXAccessor* accessor = DescriptorAccessor(d.value)) {
            EXPECT_FALSE(accessor->Getter() && accessor->Setter()) << name << " has both a getter and a setter";
            // An accessor without a getter is listed as a setter. One that had both would be
            // listed as a getter, which is why the check above reports it separately.
            members.push_back(name + (accessor->Getter() ? ":get" : ":set"));
        } else {
            // A method's registered count is the "length" of its function object, so
            // createBindGroup, registered with 1, gives "createBindGroup:1" and createSampler
            // gives "createSampler:0".
            const twval length = ValueToObjectOrNull(object->OpGetByName(name.c_str()))->OpGetByName("length");
            members.push_back(name + ":" + std::to_string(ArgToInt32(length)));
        }
        EXPECT_EQ(d.attributes, 0) << name;
    }
    return members;
}

TEST_F(GpuModelTest, TheObjectsAndPrototypesCarryTheirMembersInRegistrationOrder) {
    const std::vector<std::string> globals(Global()->OwnAtoms().size(), "");
    const std::vector<uint32_t>& order = Global()->OwnAtoms();
    ptrdiff_t last = -1;
    size_t total = 0;
    for (const ObjectRow& row : RegistrationTable()) {
        SCOPED_TRACE(row.object);
        VXObjectBase* object = GlobalObjectNamed(row.object);
        ASSERT_NE(object, nullptr);
        const auto at = std::find(order.begin(), order.end(), InternAtom(row.object));
        EXPECT_GT(at - order.begin(), last) << "out of order";
        last = at - order.begin();
        EXPECT_EQ(Global()->GetOwnPropertyRecord(InternAtom(row.object)).attributes, 0);
        // The class's prototype slot and the global property must be the same object. Otherwise
        // the members checked below would belong to an object that the boxes of that class don't
        // inherit from. "GPU" has no box class and so no slot to compare.
        if (row.slot) {
            EXPECT_EQ(*row.slot, object);
        }
        std::vector<std::string> expected;
        for (const MemberRow& m : row.members)
            expected.push_back(std::string(m.name) + ":" +
                               (std::string(m.kind) == "method" ? std::to_string(m.count) : m.kind));
        // Comparing whole vectors catches a missing member, an extra one, a changed count and a
        // changed order alike, and gtest prints both lists when they differ.
        EXPECT_EQ(RegisteredMembers(object), expected);
        total += row.members.size();
    }
    // The sum of the table's own rows, 7 for "GPU", 5 for the adapter, 13 for the device and so
    // on. The comparison above only proves that table and registration agree, so this catches a
    // member dropped from both. Adding a member means raising this number as well.
    EXPECT_EQ(total, 124u);
}

TEST_F(GpuModelTest, TheFlagObjectsHoldTheirConstants) {
    struct Row {
        const char* object;
        std::vector<std::pair<const char*, int32_t>> constants;
    };
    // The values are single bits that scripts can combine, so each constant is twice the one
    // before it. ALL is the union of the four channels: 1 + 2 + 4 + 8 = 15.
    const Row rows[] = {
        {"GPUMapMode", {{"READ", 1}, {"WRITE", 2}}},
        {"GPUTextureUsage",
         {{"COPY_SRC", 1}, {"COPY_DST", 2}, {"TEXTURE_BINDING", 4}, {"STORAGE_BINDING", 8}, {"RENDER_ATTACHMENT", 16}}},
        {"GPUShaderStage", {{"VERTEX", 1}, {"FRAGMENT", 2}, {"COMPUTE", 4}}},
        {"GPUColorWrite", {{"RED", 1}, {"GREEN", 2}, {"BLUE", 4}, {"ALPHA", 8}, {"ALL", 15}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.object);
        VXObjectBase* object = GlobalObjectNamed(row.object);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(Global()->GetOwnPropertyRecord(InternAtom(row.object)).attributes, 0);
        // Has to stop the test on a mismatch: the loop below indexes the object's atoms by the
        // position in the expected list and would run past their end if the object had fewer.
        ASSERT_EQ(object->OwnAtoms().size(), row.constants.size());
        for (size_t i = 0; i < row.constants.size(); ++i) {
            EXPECT_EQ(AtomName(object->OwnAtoms()[i]), std::string(row.constants[i].first));
            const PropertyDescriptor d = object->GetOwnPropertyRecord(object->OwnAtoms()[i]);
            // The constants carry 17, while the object that holds them is registered on the global
            // object with 0.
            EXPECT_EQ(d.attributes, 17);
            // The tag is checked first because ValueInt32 reads the payload as an integer, which
            // means nothing for a value of another type.
            ASSERT_TRUE(ValueIsInt32(d.value));
            EXPECT_EQ(ValueInt32(d.value), row.constants[i].second);
        }
    }
}

// ---- boxes and casts ----

// For one box class: a new object of the class, and the casts to it.
struct CastRow {
    // The box classes are unrelated template arguments, so their operations are wrapped in
    // std::function to let one loop run over all of them. tryCast returns the common base
    // TWInstance, null when the class does not match; cast drops its result, as only the error it
    // raises matters here.
    const char* message;
    std::function<twval()> make;
    std::function<TWInstance*(const twval&)> tryCast;
    std::function<void(const twval&)> cast;
};

template <class Box>
CastRow CastRowOf() {
    return {Box::kCastMessage,
            [] {
                // A mapped range is not built from a single handle, so it has its own factory. The
                // branch must be if constexpr: the one not taken is then never instantiated, and
                // WrapGpuHandle need not compile for MappedRangeBox.
                if constexpr (std::is_same_v<Box, MappedRangeBox>) {
                    return BoxObject(WrapMappedRange(nullptr, 0, 0, nullptr, 0));
                } else {
                    // A null handle is enough here, since the casts are judged by the class of the
                    // box and these tests never use the handle.
                    return BoxObject(WrapGpuHandle<Box>(nullptr));
                }
            },
            [](const twval& v) -> TWInstance* { return TryCastNative<Box>(v); },
            [](const twval& v) { CastNative<Box>(v); }};
}

TEST_F(GpuModelTest, EveryClassCastsItsOwnObjectsAndRefusesOthersWithItsMessage) {
    const std::vector<CastRow> rows = {
        CastRowOf<AdapterBox>(),          CastRowOf<BindGroupBox>(),           CastRowOf<BindGroupLayoutBox>(),
        CastRowOf<BufferBox>(),           CastRowOf<CommandBufferBox>(),       CastRowOf<CommandEncoderBox>(),
        CastRowOf<ComputePassEncoderBox>(), CastRowOf<ComputePipelineBox>(),   CastRowOf<DeviceBox>(),
        CastRowOf<MappedRangeBox>(),      CastRowOf<PipelineLayoutBox>(),      CastRowOf<QuerySetBox>(),
        CastRowOf<QueueBox>(),            CastRowOf<RenderBundleBox>(),        CastRowOf<RenderBundleEncoderBox>(),
        CastRowOf<RenderPassEncoderBox>(), CastRowOf<RenderPipelineBox>(),     CastRowOf<SamplerBox>(),
        CastRowOf<ShaderModuleBox>(),     CastRowOf<TextureBox>(),             CastRowOf<TextureViewBox>(),
    };
    // Guards the list itself: a row removed by accident would otherwise just shrink the matrix and
    // still pass. A new box class needs a row above and a higher number here.
    ASSERT_EQ(rows.size(), 21u);
    std::vector<twval> objects;
    for (const CastRow& row : rows) objects.push_back(row.make());
    const twval others[] = {BoxObject(NewEmptyObject()), BoxInt32(3), kUndefined, kNull, test::Str("GPUBuffer")};
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].message);
        // Every cast is tried on every class's object, 21 × 21 = 441 pairs. Only the 21 on the
        // diagonal may succeed; each of the other 420 must give null from tryCast and the row's
        // own message from cast.
        for (size_t j = 0; j < rows.size(); ++j) {
            TWInstance* native = rows[i].tryCast(objects[j]);
            if (i == j) {
                ASSERT_NE(native, nullptr);
                // The native instance points back to the script object it was found through, so
                // box and wrapper can be reached from each other.
                EXPECT_EQ(native->wrapper, ValueToObjectOrNull(objects[j]));
                EXPECT_NO_THROW(rows[i].cast(objects[j]));
            } else {
                EXPECT_EQ(native, nullptr) << "took an object of row " << j;
                EXPECT_EQ(ErrorRaisedBy([&] { rows[i].cast(objects[j]); }), std::string("TypeError: ") + rows[i].message);
            }
        }
        // Values that are no GPU object at all must be refused in the same two ways: a plain
        // object, a number, undefined, null, and a string that happens to spell a class's name.
        for (const twval& other : others) {
            EXPECT_EQ(rows[i].tryCast(other), nullptr);
            EXPECT_EQ(ErrorRaisedBy([&] { rows[i].cast(other); }), std::string("TypeError: ") + rows[i].message);
        }
        // A GPU object's prototype is its class's, and it names nothing of the external-texture class.
        VXObjectBase* object = ValueToObjectOrNull(objects[i]);
        EXPECT_FALSE(IsExternalTexture(objects[i]));
        EXPECT_NE(ValueToObjectOrNull(object->prototype), nullptr);
    }
}

TEST_F(GpuModelTest, APropertyTheObjectLacksIsTheGlobalsForReadsAndWrites) {
    // Planted on the global object before the call. None of the registered classes has a member of
    // this name, so a script can only reach the 42 through the fallback.
    Global()->SetPropertyByName("modelFallbackValue", BoxInt32(42));
    EXPECT_EQ(CallText("globalFallback"), "42,7,0");
}

// ---- the GPU object, adapter and device ----

TEST_F(GpuModelTest, EveryReadOfTheQueueIsANewObjectOverTheRuntimesQueue) {
    VXObjectBase* result = ValueToObjectOrNull(CallGlobal("queueTwice", {}));
    ASSERT_NE(result, nullptr);
    // Identity in the script says nothing about the queue behind it: the two reads give different
    // objects and different boxes, yet both boxes hold the same handle. Code that wants to know
    // whether two queues are the same has to compare handles.
    EXPECT_EQ(result->OpGetByName("same"), kFalse);
    QueueBox* a = TryCastNative<QueueBox>(result->OpGetByName("a"));
    QueueBox* b = TryCastNative<QueueBox>(result->OpGetByName("b"));
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->handle, Queue());
    EXPECT_EQ(b->handle, Queue());
}

TEST_F(GpuModelTest, TheAdapterAndDeviceWrapTheRuntimesOwn) {
    AdapterBox* adapter = TryCastNative<AdapterBox>(CallGlobal("adapter", {}));
    DeviceBox* device = TryCastNative<DeviceBox>(CallGlobal("device", {}));
    ASSERT_TRUE(adapter && device);
    EXPECT_EQ(adapter->handle, Adapter());
    EXPECT_EQ(device->handle, Device());
    EXPECT_EQ(CallText("adapterSummary"),
              "32|architecture,description,device,vendor|string|false|bgra8unorm|true|true");
}

TEST_F(GpuModelTest, TheCurrentViewIsTheCurrentRenderTargets) {
    TextureViewBox* view = TryCastNative<TextureViewBox>(CallGlobal("currentView", {}));
    ASSERT_NE(view, nullptr);
    // This points at the place where the context keeps the view, not at the view itself, so it is
    // checked for null before the comparison reads the handle through it.
    const WGPUTextureView* current = GetWebGpuContext().colourView;
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(view->handle, *current);
}

TEST_F(GpuModelTest, AdapterMembersRefuseReceiversOfOtherClasses) {
    test::RecordErrors errors;
    const std::string lines = CallText("adapterMembersOnOtherReceivers");
    // A receiver of undefined is the calling self, here none: no adapter either.
    EXPECT_EQ(lines, "5:Not a GPUAdapter!\n5:Not a GPUAdapter!\n5:Not a GPUAdapter!\n5:Not a GPUAdapter!");
}

TEST_F(GpuModelTest, TheLimitsAreTheAdaptersAsBoxed64BitIntegers) {
    VXObjectBase* adapter = ValueToObjectOrNull(CallGlobal("adapter", {}));
    VXObjectBase* limits = ValueToObjectOrNull(adapter->OpGetByName("limits"));
    ASSERT_NE(limits, nullptr);
    ASSERT_EQ(limits->OwnAtoms().size(), 32u);
    EXPECT_EQ(AtomName(limits->OwnAtoms().front()), std::string("maxBindGroups"));
    EXPECT_EQ(AtomName(limits->OwnAtoms().back()), std::string("minUniformBufferOffsetAlignment"));
    for (uint32_t atom : limits->OwnAtoms()) {
        const twval v = limits->GetPropertyByAtom(atom);
        // The leaf tag has to be checked before the next line, which takes the value's pointer as
        // a traced object and reads its kind. A plain int32 value would have no such object behind
        // it.
        ASSERT_TRUE(ValueIsLeafTag(v)) << AtomName(atom);
        EXPECT_EQ(static_cast<TracedGCBase*>(ValuePointer(v))->kind, kTracedInt64) << AtomName(atom);
    }
    WGPUSupportedLimits expected{};
    wgpuAdapterGetLimits(Adapter(), &expected);
    // The expected value is unsigned in webgpu.h and the script's integer is signed, hence the
    // cast. Checking maxBufferSize, a 64-bit limit, and maxComputeWorkgroupStorageSize, a 32-bit
    // one, covers both widths, since both must arrive as boxed 64-bit integers.
    EXPECT_EQ(ArgToInt64(limits->GetPropertyByName("maxBufferSize")),
              static_cast<int64_t>(expected.limits.maxBufferSize));
    EXPECT_EQ(ArgToInt64(limits->GetPropertyByName("maxComputeWorkgroupStorageSize")),
              static_cast<int64_t>(expected.limits.maxComputeWorkgroupStorageSize));
}

TEST_F(GpuModelTest, TheFeaturesAreTheAdaptersKnownNamesInItsOrder) {
    // Indexed by feature code minus one: code 1 is "depth-clip-control" and code 11 is
    // "float32-filterable". The order must not change, because the position is what ties a name to
    // its code.
    static const char* const kNames[] = {
        "depth-clip-control",     "depth32float-stencil8",    "timestamp-query",
        "texture-compression-bc", "texture-compression-etc2", "texture-compression-astc",
        "indirect-first-instance", "shader-f16",              "rg11b10ufloat-renderable",
        "bgra8unorm-storage",     "float32-filterable",
    };
    // The usual two calls: with a null pointer the function only returns the count, which sizes
    // the vector, and the second call fills it. With no features the second call is skipped, as
    // data() may then be null.
    std::vector<WGPUFeatureName> codes(wgpuAdapterEnumerateFeatures(Adapter(), nullptr));
    if (!codes.empty()) wgpuAdapterEnumerateFeatures(Adapter(), codes.data());
    std::string expected;
    // Codes outside 1 to 11 have no name in the table and are left out, while the rest keep the
    // order in which the adapter lists them. Each name is followed by a comma, the last one too,
    // and the text built from the script's list does the same.
    for (WGPUFeatureName code : codes)
        if (code >= 1 && code <= 11) expected += std::string(kNames[code - 1]) + ",";

    VXObjectBase* adapter = ValueToObjectOrNull(CallGlobal("adapter", {}));
    const twval features = adapter->OpGetByName("features");
    std::string got;
    VXObjectBase* list = ValueToObjectOrNull(BoxObject(ScriptArrayOf(features)->GetWrapper()));
    const int32_t length = ArgToInt32(list->OpGetByName("length"));
    for (int32_t i = 0; i < length; ++i) got += TextOf(list->OpGetByName(std::to_string(i).c_str())) + ",";
    EXPECT_EQ(got, expected);
}

TEST_F(GpuModelTest, ResourceTexturesAreTheRuntimesAndAMissingIdGivesUndefined) {
    const uint32_t pixels[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF};
    const int32_t id = NextDynamicTextureId();
    ASSERT_EQ(CreateTextureFromData(id, 2, 2, pixels, sizeof pixels, kTextureFormatRGBA8), id);
    // The upload comes before the lookup, because the handles compared below are those of the
    // texture's GPU entry.
    UploadTextureImage(id, false);
    const GpuTextureEntry* entry = FindGpuTexture(id);
    ASSERT_NE(entry, nullptr);

    TextureBox* texture = TryCastNative<TextureBox>(CallGlobal("resourceTexture", {BoxInt32(id)}));
    TextureViewBox* view = TryCastNative<TextureViewBox>(CallGlobal("resourceTextureView", {BoxInt32(id)}));
    ASSERT_TRUE(texture && view);
    EXPECT_EQ(texture->handle, entry->texture);
    EXPECT_EQ(view->handle, entry->samplingView);

    // A page entry's pointer value names the entry's texture.
    TexturePageEntry page{};
    page.texture = id;
    const twval pointer = PageEntryValue(&page);
    TextureBox* named = TryCastNative<TextureBox>(CallGlobal("resourceTexture", {pointer}));
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->handle, entry->texture);
    // Has to happen while page is still alive, since it is a local whose address was registered.
    // It also prepares the loop below, where the same pointer value must no longer name a texture.
    ForgetPageEntry(&page);

    // Four ways to miss: an id that no texture has, a negative id, a double far outside the range
    // of int32, and the pointer value of the page entry just forgotten. Each must give undefined
    // and not an error.
    for (const twval missing : {BoxInt32(0x7654321), BoxInt32(-1), BoxDouble(1e300), pointer}) {
        // A script error is turned into an ordinary failure with its text, so the remaining values
        // are still tried and the texture is still destroyed at the end.
        try {
            EXPECT_EQ(CallGlobal("resourceTexture", {missing}), kUndefined);
            EXPECT_EQ(CallGlobal("resourceTextureView", {missing}), kUndefined);
        } catch (const ScriptException& e) {
            ADD_FAILURE() << ErrorText(e.value);
        }
    }
    DestroyTexture(id);
}

TEST_F(GpuModelTest, AFrameCallbackRunsBeforeTheCallReturnsAndANestedOneInsideIt) {
    EXPECT_EQ(CallText("nestedFrames"), "outer,inner,outer end,returned");
    // The slot is empty again: the next request runs only its own callback.
    EXPECT_EQ(CallText("nestedFrames"), "outer,inner,outer end,returned");
}

TEST_F(GpuModelTest, AFrameCallbackMustBeAFunctionAndItsErrorReachesTheCaller) {
    test::RecordErrors errors;
    EXPECT_EQ(CallText("frameCallbackErrors"),
              "argument 'callback' was invalid in call to 'requestAnimationFrame': 5:expected function\n"
              "at least 1 argument required in call to 'requestAnimationFrame', got 0\n"
              "Error: from the frame\n"
              "true");
}

// ---- completions ----

// What the callbacks recorded: a new global object modelResults for each test.
VXObjectBase* FreshResults() {
    // A new object for each test keeps an earlier test's recorded values from passing as this
    // one's. It has to be in place before the completion is started, because the callbacks write
    // to whatever modelResults is when they run.
    VXObjectBase* results = NewEmptyObject();
    Global()->SetPropertyByName("modelResults", BoxObject(results));
    return results;
}
// A name that no callback has written yet reads as kUnset, which lets a test tell "not called so
// far" from "called with undefined".
twval Recorded(const char* name) {
    return ValueToObjectOrNull(Global()->GetPropertyByName("modelResults"))->GetPropertyByName(name);
}

CScriptRef* ScriptFunction(const char* name) { return ValueToFunction(Global()->GetPropertyByName(name)); }

// WebGPU allows MapRead only together with CopyDst, so these are the usages a readable buffer can
// have. The new reference passes to the caller, which hands it to WrapBuffer.
WGPUBuffer MakeReadBuffer(WGPUDevice device, uint64_t size) {
    WGPUBufferDescriptor d{};
    d.size = size;
    d.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst;
    return wgpuDeviceCreateBuffer(device, &d);
}

TEST_F(GpuModelTest, APendingMappingKeepsItsBufferObjectThroughACollection) {
    FreshResults();
    {
        // The inner block ends the C++ pointer's life before the collection, so no local variable
        // names the object any more. What keeps it alive is then the pending mapping.
        VXObjectBase* object = WrapBuffer(MakeReadBuffer(Device(), 16), 0);
        StartBufferMap(object, TryCastNative<BufferBox>(BoxObject(object)), 1, 0, 16, ScriptFunction("onMapped"));
    }
    {
        // Collections are switched on for this block only, and the full one runs while the mapping
        // is still pending.
        test::CollectionsOn on;
        GCCollectFull();
    }
    // The callback is delivered by the tick, so nothing is recorded before it. Afterwards the
    // buffer handed to the script must still cast to a BufferBox, with the requested mode 1 and a
    // mapped state.
    wgpuDeviceTick(Device());
    EXPECT_EQ(Recorded("status"), BoxInt32(1));
    BufferBox* buffer = TryCastNative<BufferBox>(Recorded("buffer"));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->mapMode, 1u);
    EXPECT_EQ(wgpuBufferGetMapState(buffer->handle), WGPUBufferMapState_Mapped);
}

TEST_F(GpuModelTest, AFailedMappingClearsTheModeAndStillCallsBack) {
    FreshResults();
    WGPUBufferDescriptor d{};
    d.size = 16;
    d.usage = WGPUBufferUsage_CopyDst;  // not mappable
    VXObjectBase* object = WrapBuffer(wgpuDeviceCreateBuffer(Device(), &d), 2);
    // Asks for mode 1, a read, on a buffer whose usage lacks MapRead. The request fails
    // validation, but the callback still gets the buffer object along with the status.
    StartBufferMap(object, TryCastNative<BufferBox>(BoxObject(object)), 1, 0, 16, ScriptFunction("onMapped"));
    wgpuDeviceTick(Device());
    EXPECT_EQ(Recorded("status"), BoxInt32(WGPUBufferMapAsyncStatus_ValidationError));
    BufferBox* buffer = TryCastNative<BufferBox>(Recorded("buffer"));
    ASSERT_NE(buffer, nullptr);
    // The mode set by the request is taken back to 0 on failure, whereas the successful mapping in
    // the test above leaves it at 1.
    EXPECT_EQ(buffer->mapMode, 0u);
}

TEST_F(GpuModelTest, CompilationInfoGivesTheMessagesOrUndefined) {
    struct Case {
        const char* source;
        const char* expected;
    };
    const Case cases[] = {
        {"@compute @workgroup_size(1) fn main() {}", "0"},
        {"fn main( {", "1:1:string:1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        WGPUShaderModule module = NewModule(Device(), c.source);
        FreshResults();
        StartCompilationInfo(module, ScriptFunction("onCompilationInfo"));
        // Read with no tick in between: the callback has already run when StartCompilationInfo
        // returns, unlike a mapping or a queue completion.
        EXPECT_EQ(TextOf(Recorded("compilation")), c.expected);
        wgpuShaderModuleRelease(module);
    }
    FreshResults();
    // With no module to ask there are no messages to give, but the callback is still called and
    // records undefined, which is distinct from the "0" of a module that compiled without
    // messages.
    StartCompilationInfo(nullptr, ScriptFunction("onCompilationInfo"));
    EXPECT_EQ(TextOf(Recorded("compilation")), "undefined");
}

TEST_F(GpuModelTest, WorkDoneCallsBackWithTheStatusAtTheEndOfTheFrame) {
    FreshResults();
    StartQueueWorkDone(Queue(), ScriptFunction("onWorkDone"));
    // Starting the request must not call back at once; the value stays unset until the frame below
    // has run.
    EXPECT_EQ(Recorded("workDone"), kUnset);
    FrameworkFrame();
    EXPECT_EQ(TextOf(BoxLeaf(ArgToString(Recorded("workDone")))), "1");
}

// Each box holds a reference of its own: freeing boxes leaves the runtime's objects working.
TEST_F(GpuModelTest, CollectedObjectsReleaseOnlyTheirOwnReferences) {
    // Creates many short-lived objects in the script and leaves them unreachable, so the
    // collection below has boxes to free. If a box released a reference that it had not taken, the
    // queue and the adapter used afterwards would suffer for it.
    CallGlobal("dropMany", {BoxInt32(50)});
    {
        test::CollectionsOn on;
        GCCollectFull();
    }
    FreshResults();
    StartQueueWorkDone(Queue(), ScriptFunction("onWorkDone"));
    FrameworkFrame();
    FrameworkFrame();
    EXPECT_EQ(Recorded("workDone"), BoxInt32(1));
    AdapterBox* adapter = TryCastNative<AdapterBox>(CallGlobal("adapter", {}));
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(adapter->handle, Adapter());
}

// A script error inside a completion is reported as an uncaught one, not lost in the device.
TEST_F(GpuModelTest, AnErrorInACompletionIsReportedAsUncaught) {
    // This style runs the test program again for the child process and doesn't just fork it. A
    // forked child would keep only the calling thread, while this suite's setup has started a
    // framework and a device that may use others.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The two ways out are told apart by the exit code: the reported error ends the process with 1
    // during the tick, and if the error were swallowed, the statement would reach exit(0) and the
    // test would fail.
    EXPECT_EXIT(
        {
            StartQueueWorkDone(Queue(), ScriptFunction("throwingCompletion"));
            wgpuDeviceTick(Device());
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace tw
