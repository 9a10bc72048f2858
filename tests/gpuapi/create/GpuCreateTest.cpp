// The device's creation methods as scripts call them, on the runtime's own device started
// headless: the enum tables, the native records the descriptors become, the errors each wrong
// descriptor raises, and bad input that the device refuses through its error callback.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "../GpuScriptTest.h"
#include "gpuapi/GpuCreate.h"
#include "gpuapi/GpuDescriptors.h"
#include "gpuapi/GpuObjects.h"
#include "twvm/Atoms.h"
#include "twvm/Object.h"
#include "webgpu/webgpu.h"

namespace tw {
namespace {

using test::ArrayValue;
using test::RecordErrors;
using test::Str;
using namespace gputest;

// One module holds a vertex and a fragment entry point, so a single handle can fill both stages of
// a render pipeline. With just one entry point for each stage, descriptors may leave out
// `entryPoint` and the device can still pick the right one.
constexpr const char* kVertexShader = "@vertex fn vs() -> @builtin(position) vec4f { return vec4f(0.0); }\n"
                                      "@fragment fn fs() -> @location(0) vec4f { return vec4f(1.0); }\n";
// `WIDTH` is the only override declared, with a default of 1. The constants tests depend on that:
// setting `WIDTH` to 64 must be accepted, while `HEIGHT`, which the shader does not name, must be
// refused by the device.
constexpr const char* kComputeShader =
    "override WIDTH: u32 = 1u;\n"
    "@group(0) @binding(0) var<storage, read_write> data: array<u32>;\n"
    "@compute @workgroup_size(WIDTH) fn main(@builtin(global_invocation_id) id: vec3u) { data[id.x] = id.x; }\n";

// Fixture whose helpers build their objects through script calls rather than native ones, so a
// test that needs a module, layout or buffer also passes through the creation method for it. The
// tests read `errors` to tell what the device refused from what a method raised.
class GpuCreateTest : public gputest::HeadlessGpuTest {
protected:
    // The device as a script reaches it: GPU.requestAdapter().requestDevice().
    static twval Device() {
        // The lookup starts again from the global object on each call, and nothing is cached here.
        // Tests combine objects made through separate `Device()` calls and expect no device error,
        // so those calls have to lead to the same underlying device.
        const twval gpu = CurrentThread().globalObject->GetPropertyByName("GPU");
        return Call(Call(gpu, "requestAdapter"), "requestDevice");
    }
    // Wraps the source in a descriptor with `code` alone. A shader that does not compile would be
    // reported by the device, not raised here.
    static twval Module(const char* code) { return Call(Device(), "createShaderModule", {Obj({{"code", Str(code)}})}); }
    // A layout with one storage buffer at binding 0, visible to the compute stage (4). Tests use
    // it where a valid layout is needed and its contents do not matter.
    static twval BindGroupLayout() {
        const twval entry = Obj({{"binding", Int(0)}, {"visibility", Int(4)}, {"buffer", Obj({{"type", Str("storage")}})}});
        return Call(Device(), "createBindGroupLayout", {Obj({{"entries", ArrayValue({entry})}})});
    }
    // Usage 128 | 4 is storage plus copy source. The buffer serves both as a proper binding
    // resource and, in the error cases, as an object of the wrong class.
    static twval StorageBuffer(int32_t size) {
        return Call(Device(), "createBuffer", {Obj({{"size", Int(size)}, {"usage", Int(128 | 4)}})});
    }

    // What creating through `method` with `args` raised, as "<kind>:<message>".
    static std::string Raises(const char* method, std::vector<twval> args) {
        RecordErrors record;
        // The device is fetched outside the lambda, so the string returned can only come from the
        // method under test and not from reaching the device.
        const twval device = Device();
        // `args` is moved into the call, which is sound because the lambda runs once and `args` is
        // this function's own copy.
        return KindRaisedBy([&] { Call(device, method, std::move(args)); });
    }
};

// ---- the enum tables ----

TEST_F(GpuCreateTest, EnumTablesTakeExactStringsAndNameTheirTableInErrors) {
    RecordErrors record;
    using Parse = uint32_t (*)(const twval&);
    // A lambda without captures converts to `Parse` only when its signature matches exactly. The
    // parsers that return their own enum types therefore spell out `-> uint32_t`, while the
    // `ParseEnum` rows already have that return type.
    const struct {
        const char* what;
        Parse parse;
        // Refused spellings differ from a real name by little: letter case ("RGBA8UNORM"), a
        // trailing space ("rgba8unorm "), or a name from another API ("lequal"). They would pass
        // if the match ignored case, trimmed, or accepted aliases.
        const char* text;
        uint32_t value;       // when accepted
        const char* raised;   // when refused
    } cases[] = {
        {"format", [](const twval& v) -> uint32_t { return ParseTextureFormat(v); }, "rgba8unorm", 18, nullptr},
        {"format", [](const twval& v) -> uint32_t { return ParseTextureFormat(v); }, "RGBA8UNORM", 0, "0:Invalid texture format!"},
        {"format", [](const twval& v) -> uint32_t { return ParseTextureFormat(v); }, "r8unorm", 1, nullptr},
        {"format", [](const twval& v) -> uint32_t { return ParseTextureFormat(v); }, "astc-12x12-unorm-srgb", 95, nullptr},
        {"format", [](const twval& v) -> uint32_t { return ParseTextureFormat(v); }, "rgba8unorm ", 0, "0:Invalid texture format!"},
        {"view dimension", [](const twval& v) -> uint32_t { return ParseTextureViewDimension(v); }, "cube-array", 5, nullptr},
        {"view dimension", [](const twval& v) -> uint32_t { return ParseTextureViewDimension(v); }, "2D", 0,
         "0:Invalid texture view dimension!"},
        {"compare", [](const twval& v) -> uint32_t { return ParseCompareFunction(v); }, "greater-equal", 7, nullptr},
        {"compare", [](const twval& v) -> uint32_t { return ParseCompareFunction(v); }, "lequal", 0, "0:Invalid compare function!"},
        {"stencil", [](const twval& v) -> uint32_t { return ParseStencilOperation(v); }, "decrement-wrap", 8, nullptr},
        {"stencil", [](const twval& v) -> uint32_t { return ParseStencilOperation(v); }, "incr", 0, "0:Invalid stencil operation!"},
        {"blend factor", [](const twval& v) -> uint32_t { return ParseBlendFactor(v); }, "one-minus-constant", 13, nullptr},
        {"blend factor", [](const twval& v) -> uint32_t { return ParseBlendFactor(v); }, "src1", 0, "0:Invalid blend factor!"},
        {"vertex format", [](const twval& v) { return ParseEnum(GpuEnumTable::VertexFormat, v); }, "unorm10-10-10-2", 31, nullptr},
        {"vertex format", [](const twval& v) { return ParseEnum(GpuEnumTable::VertexFormat, v); }, "uint8", 0,
         "0:Invalid vertex format!"},
        {"vertex format", [](const twval& v) { return ParseEnum(GpuEnumTable::VertexFormat, v); }, "float32x3", 21, nullptr},
        {"step mode", [](const twval& v) { return ParseEnum(GpuEnumTable::VertexStepMode, v); }, "Instance", 0,
         "0:Invalid vertex step mode!"},
        {"topology", [](const twval& v) { return ParseEnum(GpuEnumTable::PrimitiveTopology, v); }, "triangle-strip", 5, nullptr},
        {"index format", [](const twval& v) { return ParseEnum(GpuEnumTable::IndexFormat, v); }, "uint8", 0,
         "0:Invalid index format!"},
        {"cull mode", [](const twval& v) { return ParseEnum(GpuEnumTable::CullMode, v); }, "back", 3, nullptr},
        {"address mode", [](const twval& v) { return ParseEnum(GpuEnumTable::AddressMode, v); }, "mirror-repeat", 3, nullptr},
        {"mipmap filter", [](const twval& v) { return ParseEnum(GpuEnumTable::MipmapFilterMode, v); }, "cubic", 0,
         "0:Invalid mipmap filter mode!"},
        {"query type", [](const twval& v) { return ParseEnum(GpuEnumTable::QueryType, v); }, "Occlusion", 0,
         "0:Invalid query type!"},
        {"aspect", [](const twval& v) { return ParseEnum(GpuEnumTable::TextureAspect, v); }, "depth-only", 3, nullptr},
        {"load op", [](const twval& v) { return ParseEnum(GpuEnumTable::LoadOp, v); }, "Clear", 0, "0:Invalid load op!"},
    };
    for (const auto& c : cases) {
        // Reset for each row. When the parser raises, the assignment in the lambda does not happen
        // and this stays 0.
        uint32_t value = 0;
        // Passing "" as the second argument lets an accepted name compare equal to the empty
        // string below, so both outcomes can be read from one result.
        const std::string raised = KindRaisedBy([&] { value = c.parse(Str(c.text)); }, "");
        // A null `raised` marks a row that must be accepted. For refused rows the `value` column
        // is only a placeholder and is not compared.
        if (c.raised) {
            EXPECT_EQ(raised, c.raised) << c.what << " " << c.text;
        } else {
            EXPECT_EQ(raised, "") << c.what << " " << c.text;
            // Comparing the number as well as the absence of an error catches a table whose rows
            // have shifted: "rgba8unorm" must give 18, not a neighbour's value.
            EXPECT_EQ(value, c.value) << c.what << " " << c.text;
        }
    }
    // A string with a zero byte inside matches no row, though its text up to the zero would.
    EXPECT_EQ(KindRaisedBy([] { ParseTextureFormat(test::Bytes(std::string_view("r8unorm\0x", 9))); }),
              "0:Invalid texture format!");
}

// Checks the format table in both directions, so a row that is missing, doubled or out of order
// shows up as a number that does not come back.
TEST_F(GpuCreateTest, TextureFormatNamesReadBackTheValuesTheyGive) {
    EXPECT_STREQ(TextureFormatName(WGPUTextureFormat_Undefined), "undefined");
    // Formats run without a gap from 1 to 95, the last being "astc-12x12-unorm-srgb". Zero is
    // checked apart, as it is the undefined format. A format added to the table means raising this
    // bound and the 96 below.
    for (uint32_t n = 1; n <= 95; n++) {
        const char* name = TextureFormatName(static_cast<WGPUTextureFormat>(n));
        // This has to stop the test, not just record a failure, since the next line builds a
        // string from `name`.
        ASSERT_NE(name, nullptr) << n;
        EXPECT_EQ(static_cast<uint32_t>(ParseTextureFormat(Str(name))), n) << name;
    }
    // One past the last row must give null instead of reading beyond the table.
    EXPECT_EQ(TextureFormatName(static_cast<WGPUTextureFormat>(96)), nullptr);
    EXPECT_STREQ(EnumName(GpuEnumTable::QueryType, 2), "timestamp");
    // 11 is the last feature name and 12 the first number without one, so the pair pins the end of
    // that table.
    EXPECT_STREQ(EnumName(GpuEnumTable::FeatureName, 11), "float32-filterable");
    EXPECT_EQ(EnumName(GpuEnumTable::FeatureName, 12), nullptr);
}

// Defaults apply member by member, not only when the whole dictionary is empty: the last block
// gives two of three members and expects the third to keep its default.
TEST_F(GpuCreateTest, EmptyBlendAndStencilDictionariesTakeTheirDefaults) {
    // Add with factors one and zero computes src * 1 + dst * 0, so an empty component writes the
    // source unchanged.
    const WGPUBlendComponent blend = ParseBlendComponent(Obj({}));
    EXPECT_EQ(blend.operation, WGPUBlendOperation_Add);
    EXPECT_EQ(blend.srcFactor, WGPUBlendFactor_One);
    EXPECT_EQ(blend.dstFactor, WGPUBlendFactor_Zero);
    // The default face compares with always and keeps the stored value on each outcome, so it
    // neither rejects a fragment nor changes the stencil.
    const WGPUStencilFaceState face = ParseStencilFaceState(Obj({}));
    EXPECT_EQ(face.compare, WGPUCompareFunction_Always);
    EXPECT_EQ(face.failOp, WGPUStencilOperation_Keep);
    EXPECT_EQ(face.depthFailOp, WGPUStencilOperation_Keep);
    EXPECT_EQ(face.passOp, WGPUStencilOperation_Keep);
    // `srcFactor` is left out on purpose and must still read as one beside the two members that
    // are given.
    const WGPUBlendComponent given =
        ParseBlendComponent(Obj({{"operation", Str("max")}, {"dstFactor", Str("one-minus-src-alpha")}}));
    EXPECT_EQ(given.operation, WGPUBlendOperation_Max);
    EXPECT_EQ(given.srcFactor, WGPUBlendFactor_One);
    EXPECT_EQ(given.dstFactor, WGPUBlendFactor_OneMinusSrcAlpha);
}

// ---- the scratch ----

TEST_F(GpuCreateTest, ScratchReleasesWhatItHoldsWhenTheCallRaises) {
    RecordErrors record;
    // Static because the release callbacks are plain functions without captures and can reach no
    // local variable.
    static int released = 0;
    // The static outlives the test body, so it is set back to 0 for runs that repeat the test in
    // one process.
    released = 0;
    const std::string raised = KindRaisedBy([] {
        // The scratch lives inside the lambda, so leaving the lambda through the raise must
        // destroy it before `released` is read below.
        DescriptorScratch scratch;
        int* block = scratch.Array<int>(4);
        // The four values OR to 0 only if each one is 0, which proves that a new block comes
        // zeroed. Readers can then leave members they do not set at zero.
        EXPECT_EQ(block[0] | block[1] | block[2] | block[3], 0);
        // The two variables only supply distinct addresses to hold. The callbacks ignore their
        // argument and just count.
        static int a, b;
        scratch.Hold(&a, [](void*) { released++; });
        scratch.Hold(&b, [](void*) { released++; });
        // Raises with two holds outstanding. Nothing after this line would run, so the release can
        // only come from the scratch's own cleanup.
        ParseTextureFormat(Str("nope"));
    });
    EXPECT_EQ(raised, "0:Invalid texture format!");
    // Exactly 2: a lower count means a hold leaked, a higher one that something was released
    // twice.
    EXPECT_EQ(released, 2);
}

// The block size is the count times the element size, and that product must be checked before
// anything is allocated. A wrapped product would yield a small block that the reader then writes
// past.
TEST_F(GpuCreateTest, ScratchRefusesABlockPastTheSignedByteCount) {
    RecordErrors record;
    EXPECT_EQ(KindRaisedBy([] {
                  DescriptorScratch scratch;
                  // An entry is larger than 32 bytes, and 2^26 * 32 is already 2^31, one more than
                  // a signed 32-bit count can hold.
                  scratch.Array<WGPUBindGroupLayoutEntry>(size_t{1} << 26);
              }),
              "2:Invalid array length");
    // A sparse array as long as the descriptor arrays go gets no block smaller than it needs.
    VXObjectBase* sparse = ValueToObjectOrNull(ArrayValue({}));
    // 4294967295 is 2^32 - 1, the greatest length an array can have. Setting it adds no elements,
    // so the test costs no memory, and the value goes in as a double because it does not fit an
    // int32.
    sparse->OpSetByName("length", Num(4294967295.0));
    // The same refusal must come through a real descriptor reader, which takes its count from the
    // script array's length.
    EXPECT_EQ(KindRaisedBy([&] {
                  DescriptorScratch scratch;
                  ReadBindGroupLayoutDescriptor(Obj({{"entries", BoxObject(sparse)}}), scratch);
              }),
              "2:Invalid array length");
}

// ---- descriptors as native records ----

TEST_F(GpuCreateTest, RenderPipelineWithOnlyAVertexStageTakesTheDefaults) {
    const twval module = Module(kVertexShader);
    // A missing `primitive` and an empty one must give the same record, so each expectation below
    // runs for both.
    for (bool emptyPrimitive : {false, true}) {
        std::vector<std::pair<const char*, twval>> members = {{"vertex", Obj({{"module", module}})},
                                                              {"layout", Str("auto")}};
        if (emptyPrimitive) members.emplace_back("primitive", Obj({}));
        DescriptorScratch scratch;
        const WGPURenderPipelineDescriptor d = ReadRenderPipelineDescriptor(Obj(members), scratch);
        // The string "auto" becomes a null layout handle, which tells the device to derive the
        // layout from the shaders.
        EXPECT_EQ(d.layout, nullptr);
        EXPECT_EQ(d.vertex.module, CastNative<ShaderModuleBox>(module)->handle);
        // A missing entry point stays null rather than becoming an empty string, which leaves the
        // choice to the device.
        EXPECT_EQ(d.vertex.entryPoint, nullptr);
        EXPECT_EQ(d.vertex.bufferCount, 0u);
        EXPECT_EQ(d.vertex.constantCount, 0u);
        EXPECT_EQ(d.primitive.topology, WGPUPrimitiveTopology_TriangleList) << emptyPrimitive;
        EXPECT_EQ(d.primitive.stripIndexFormat, WGPUIndexFormat_Undefined);
        EXPECT_EQ(d.primitive.frontFace, WGPUFrontFace_CCW);
        EXPECT_EQ(d.primitive.cullMode, WGPUCullMode_None);
        // Optional states are pointers, and null means absent. A record filled with defaults would
        // instead switch on a depth or fragment stage that the script never asked for.
        EXPECT_EQ(d.depthStencil, nullptr);
        EXPECT_EQ(d.fragment, nullptr);
        EXPECT_EQ(d.multisample.count, 1u);
        // All 32 bits set means no sample is masked out. A plain zeroed record would mask every
        // sample, so this default has to be written explicitly.
        EXPECT_EQ(d.multisample.mask, 0xFFFFFFFFu);
        EXPECT_FALSE(d.multisample.alphaToCoverageEnabled);
        EXPECT_EQ(d.label, nullptr);
    }
    // Reading descriptors creates nothing on the device, so an error here could only come from
    // making the shader module.
    EXPECT_TRUE(errors.empty());
}

// Sets some members and leaves their neighbours out, so one record shows both that given values
// land in the right field and that a sibling's default survives beside them.
TEST_F(GpuCreateTest, RenderPipelineStatesReadEveryMember) {
    const twval module = Module(kVertexShader);
    const twval attribute = Obj({{"format", Str("unorm10-10-10-2")}, {"offset", Int(4)}, {"shaderLocation", Int(2)}});
    // The first buffer omits `stepMode` and must read as vertex. The second sets it to instance
    // and has an empty attribute list, which must give a count of 0 and raise nothing.
    const twval vertex = Obj({{"buffers", ArrayValue({Obj({{"arrayStride", Int(16)}, {"attributes", ArrayValue({attribute})}}),
                                                      Obj({{"arrayStride", Int(8)}, {"stepMode", Str("instance")},
                                                           {"attributes", ArrayValue({})}})})},
                              {"module", module},
                              {"entryPoint", Str("vs")}});
    // The first target has only a format. The second gives `writeMask` as 0, which must stay 0 and
    // not be taken for a missing member, whose default is 15.
    const twval targets = ArrayValue({
        Obj({{"format", Str("bgra8unorm")}}),
        Obj({{"format", Str("rgba8unorm")}, {"writeMask", Int(0)},
             {"blend", Obj({{"color", Obj({})}, {"alpha", Obj({{"srcFactor", Str("src-alpha")}})}})}}),
    });
    const twval descriptor = Obj({
        {"vertex", vertex},
        {"depthStencil", Obj({{"format", Str("depth24plus")}, {"depthCompare", Str("less")}, {"stencilReadMask", Int(15)},
                              {"stencilBack", Obj({{"passOp", Str("replace")}})}, {"depthBias", Int(-3)}})},
        {"multisample", Obj({{"count", Int(4)}})},
        {"fragment", Obj({{"targets", targets}, {"module", module}, {"entryPoint", Str("fs")}})},
        {"layout", Str("auto")},
        {"label", Str("sprites")},
    });
    // The record's arrays, such as `buffers` and `targets`, are reached through pointers, so the
    // scratch that the reader fills is kept alive for as long as `d` is read.
    DescriptorScratch scratch;
    const WGPURenderPipelineDescriptor d = ReadRenderPipelineDescriptor(descriptor, scratch);
    // The count is asserted before the array is indexed, here and for attributes and targets
    // below, so a wrong count ends the test instead of reading past the block.
    ASSERT_EQ(d.vertex.bufferCount, 2u);
    EXPECT_EQ(d.vertex.buffers[0].arrayStride, 16u);
    EXPECT_EQ(d.vertex.buffers[0].stepMode, WGPUVertexStepMode_Vertex);
    ASSERT_EQ(d.vertex.buffers[0].attributeCount, 1u);
    EXPECT_EQ(d.vertex.buffers[0].attributes[0].format, WGPUVertexFormat_Unorm10_10_10_2);
    EXPECT_EQ(d.vertex.buffers[0].attributes[0].offset, 4u);
    EXPECT_EQ(d.vertex.buffers[0].attributes[0].shaderLocation, 2u);
    EXPECT_EQ(d.vertex.buffers[1].stepMode, WGPUVertexStepMode_Instance);
    EXPECT_EQ(d.vertex.buffers[1].attributeCount, 0u);
    EXPECT_STREQ(d.vertex.entryPoint, "vs");
    ASSERT_NE(d.depthStencil, nullptr);
    EXPECT_EQ(d.depthStencil->format, WGPUTextureFormat_Depth24Plus);
    EXPECT_FALSE(d.depthStencil->depthWriteEnabled);
    EXPECT_EQ(d.depthStencil->depthCompare, WGPUCompareFunction_Less);
    // `stencilFront` is missing from the descriptor altogether and still gets the default face,
    // not zeros.
    EXPECT_EQ(d.depthStencil->stencilFront.compare, WGPUCompareFunction_Always);
    EXPECT_EQ(d.depthStencil->stencilBack.passOp, WGPUStencilOperation_Replace);
    // Only `passOp` was given for the back face, so `failOp` must fall back to keep by itself.
    EXPECT_EQ(d.depthStencil->stencilBack.failOp, WGPUStencilOperation_Keep);
    EXPECT_EQ(d.depthStencil->stencilReadMask, 15u);
    // The read mask was given as 15 and the write mask left out, so the two must not share a
    // value: the missing one has all bits set.
    EXPECT_EQ(d.depthStencil->stencilWriteMask, 0xFFFFFFFFu);
    // The bias is signed, and -3 must come through without turning into a large positive number.
    EXPECT_EQ(d.depthStencil->depthBias, -3);
    EXPECT_EQ(d.multisample.count, 4u);
    EXPECT_EQ(d.multisample.mask, 0xFFFFFFFFu);
    ASSERT_NE(d.fragment, nullptr);
    EXPECT_STREQ(d.fragment->entryPoint, "fs");
    ASSERT_EQ(d.fragment->targetCount, 2u);
    EXPECT_EQ(d.fragment->targets[0].format, WGPUTextureFormat_BGRA8Unorm);
    // No `blend` member means a null pointer, so blending is off for this target. The second
    // target has the member and gets a record, even though its color part is empty.
    EXPECT_EQ(d.fragment->targets[0].blend, nullptr);
    // 15 is the four channel bits together, 1 | 2 | 4 | 8, so a target without a mask writes all
    // channels.
    EXPECT_EQ(d.fragment->targets[0].writeMask, 15u);
    EXPECT_EQ(d.fragment->targets[1].writeMask, 0u);
    ASSERT_NE(d.fragment->targets[1].blend, nullptr);
    const WGPUBlendState& blend = *d.fragment->targets[1].blend;
    EXPECT_EQ(blend.color.operation, WGPUBlendOperation_Add);
    EXPECT_EQ(blend.color.srcFactor, WGPUBlendFactor_One);
    EXPECT_EQ(blend.color.dstFactor, WGPUBlendFactor_Zero);
    EXPECT_EQ(blend.alpha.srcFactor, WGPUBlendFactor_SrcAlpha);
    EXPECT_STREQ(d.label, "sprites");
}

TEST_F(GpuCreateTest, ConstantsAreTheOwnPropertiesInTheOrderTheyWereAdded) {
    // A prototype's members are not the dictionary's own.
    VXObjectBase* constants = VXObjectBase::Create();
    // `inherited` sits on the prototype only. If the reader walked the prototype chain, the count
    // below would be 3.
    constants->SetPrototypeRaw(Obj({{"inherited", Int(1)}}));
    constants->SetPropertyByName("WIDTH", Int(64));
    // A string value must be converted to a number, so "0.5" arrives as the double 0.5.
    constants->SetPropertyByName("scale", Str("0.5"));
    // The shader does not declare `scale`, which does no harm here: the descriptor is only read,
    // and no pipeline is created from it.
    const twval descriptor = Obj({{"compute", Obj({{"module", Module(kComputeShader)}, {"constants", BoxObject(constants)}})},
                                  {"layout", Str("auto")}});
    DescriptorScratch scratch;
    const WGPUComputePipelineDescriptor d = ReadComputePipelineDescriptor(descriptor, scratch);
    ASSERT_EQ(d.compute.constantCount, 2u);
    EXPECT_STREQ(d.compute.constants[0].key, "WIDTH");
    EXPECT_EQ(d.compute.constants[0].value, 64.0);
    EXPECT_STREQ(d.compute.constants[1].key, "scale");
    EXPECT_EQ(d.compute.constants[1].value, 0.5);
    EXPECT_EQ(d.compute.entryPoint, nullptr);
    EXPECT_EQ(d.layout, nullptr);
}

// The reader does not fill in the types a script leaves out, but it does set the view dimension to
// 2D, even in entries that have no texture member at all.
TEST_F(GpuCreateTest, BindGroupLayoutEntriesKeepTheirZeroTypesAndTwoDimensionalViews) {
    const twval entries = ArrayValue({
        Obj({{"binding", Int(0)}, {"visibility", Int(4)}, {"buffer", Obj({})}}),
        Obj({{"binding", Int(1)}, {"visibility", Int(2)}, {"buffer", Obj({{"type", Str("uniform")}, {"minBindingSize", Int(16)}})}}),
        Obj({{"binding", Int(2)}, {"visibility", Int(2)}, {"texture", Obj({{"viewDimension", Str("cube")}})}}),
        Obj({{"binding", Int(3)}, {"visibility", Int(4)},
             {"storageTexture", Obj({{"access", Str("read-write")}, {"format", Str("r32float")}})}}),
    });
    DescriptorScratch scratch;
    const WGPUBindGroupLayoutDescriptor d = ReadBindGroupLayoutDescriptor(Obj({{"entries", entries}}), scratch);
    ASSERT_EQ(d.entryCount, 4u);
    // An empty `buffer` dictionary does not become "uniform" in the reader; the type stays
    // undefined in the record.
    EXPECT_EQ(d.entries[0].buffer.type, WGPUBufferBindingType_Undefined);
    EXPECT_EQ(d.entries[0].sampler.type, WGPUSamplerBindingType_Undefined);
    // Entry 0 describes a buffer, yet both texture parts carry the 2D dimension. Their other
    // members remain zero, so the dimension alone does not make the entry a texture.
    EXPECT_EQ(d.entries[0].texture.viewDimension, WGPUTextureViewDimension_2D);
    EXPECT_EQ(d.entries[0].storageTexture.viewDimension, WGPUTextureViewDimension_2D);
    EXPECT_EQ(d.entries[1].binding, 1u);
    EXPECT_EQ(d.entries[1].visibility, 2u);
    EXPECT_EQ(d.entries[1].buffer.type, WGPUBufferBindingType_Uniform);
    EXPECT_EQ(d.entries[1].buffer.minBindingSize, 16u);
    // `viewDimension` was given as cube without a sample type, so the type stays undefined while
    // the dimension is taken.
    EXPECT_EQ(d.entries[2].texture.sampleType, WGPUTextureSampleType_Undefined);
    EXPECT_EQ(d.entries[2].texture.viewDimension, WGPUTextureViewDimension_Cube);
    EXPECT_EQ(d.entries[3].storageTexture.access, WGPUStorageTextureAccess_ReadWrite);
    EXPECT_EQ(d.entries[3].storageTexture.format, WGPUTextureFormat_R32Float);
    EXPECT_EQ(d.entries[3].storageTexture.viewDimension, WGPUTextureViewDimension_2D);
}

TEST_F(GpuCreateTest, ResourceDescriptorsTakeTheirDefaults) {
    DescriptorScratch scratch;
    // The size array has two elements, so width is 4, height is 2 and the missing third becomes 1,
    // not 0, which would describe an empty texture.
    const WGPUTextureDescriptor texture = ReadTextureDescriptor(
        Obj({{"size", ArrayValue({Int(4), Int(2)})}, {"format", Str("rgba8unorm")}, {"usage", Int(6)}}), scratch);
    EXPECT_EQ(texture.dimension, WGPUTextureDimension_2D);
    EXPECT_EQ(texture.size.width, 4u);
    EXPECT_EQ(texture.size.height, 2u);
    EXPECT_EQ(texture.size.depthOrArrayLayers, 1u);
    EXPECT_EQ(texture.mipLevelCount, 1u);
    EXPECT_EQ(texture.sampleCount, 1u);
    EXPECT_EQ(texture.viewFormatCount, 0u);

    const WGPUSamplerDescriptor sampler = ReadSamplerDescriptor(Obj({}), scratch);
    EXPECT_EQ(sampler.addressModeU, WGPUAddressMode_ClampToEdge);
    EXPECT_EQ(sampler.addressModeW, WGPUAddressMode_ClampToEdge);
    EXPECT_EQ(sampler.magFilter, WGPUFilterMode_Nearest);
    EXPECT_EQ(sampler.mipmapFilter, WGPUMipmapFilterMode_Nearest);
    EXPECT_EQ(sampler.lodMinClamp, 0.0f);
    EXPECT_EQ(sampler.lodMaxClamp, 32.0f);
    // Undefined here means an ordinary sampler. Any real function, even always, would make it a
    // comparison sampler.
    EXPECT_EQ(sampler.compare, WGPUCompareFunction_Undefined);
    EXPECT_EQ(sampler.maxAnisotropy, 1u);
    // Only the low 16 bits are kept: 65537 is 65536 + 1 and so reads as 1. Clamping to the range
    // would have given 65535.
    EXPECT_EQ(ReadSamplerDescriptor(Obj({{"maxAnisotropy", Int(65537)}}), scratch).maxAnisotropy, 1u);

    const WGPURenderBundleEncoderDescriptor bundle =
        ReadRenderBundleEncoderDescriptor(Obj({{"colorFormats", ArrayValue({Str("bgra8unorm"), Str("r8uint")})}}), scratch);
    ASSERT_EQ(bundle.colorFormatCount, 2u);
    EXPECT_EQ(bundle.colorFormats[1], WGPUTextureFormat_R8Uint);
    EXPECT_EQ(bundle.depthStencilFormat, WGPUTextureFormat_Undefined);
    EXPECT_EQ(bundle.sampleCount, 1u);

    // An optional boolean set to undefined reads false; a member inherited from a prototype counts.
    VXObjectBase* inherits = VXObjectBase::Create();
    // Buffer members are looked up through the prototype chain, unlike pipeline constants and a
    // binding's `offset`, which count only as own properties.
    inherits->SetPrototypeRaw(Obj({{"size", Int(64)}, {"usage", Int(8)}}));
    // The member exists but holds undefined, which must read as false and not raise.
    inherits->SetPropertyByName("mappedAtCreation", kUndefined);
    const WGPUBufferDescriptor buffer = ReadBufferDescriptor(BoxObject(inherits), scratch);
    EXPECT_EQ(buffer.size, 64u);
    EXPECT_EQ(buffer.usage, 8u);
    EXPECT_FALSE(buffer.mappedAtCreation);
}

TEST_F(GpuCreateTest, BindGroupEntriesTakeTheirResourceByKind) {
    const twval buffer = StorageBuffer(256);
    const twval sampler = Call(Device(), "createSampler");
    // `offset` counts only as an own property of the binding.
    VXObjectBase* binding = VXObjectBase::Create();
    // If the inherited 64 were read, entry 0 would start at byte 64. The expected offset of 0
    // shows that it is ignored.
    binding->SetPrototypeRaw(Obj({{"offset", Int(64)}}));
    binding->SetPropertyByName("buffer", buffer);
    binding->SetPropertyByName("size", Int(32));
    // Entry 2 has a sampler as its resource and a stray `buffer` next to it. Only `resource`
    // decides the kind, so the buffer handle must stay null.
    const twval entries = ArrayValue({
        Obj({{"binding", Int(0)}, {"resource", BoxObject(binding)}}),
        Obj({{"binding", Int(1)}, {"resource", Obj({{"buffer", buffer}, {"offset", Int(16)}})}}),
        Obj({{"binding", Int(2)}, {"resource", sampler}, {"buffer", buffer}}),
    });
    DescriptorScratch scratch;
    const WGPUBindGroupDescriptor d = ReadBindGroupDescriptor(Obj({{"layout", BindGroupLayout()}, {"entries", entries}}), scratch);
    ASSERT_EQ(d.entryCount, 3u);
    const WGPUBuffer handle = CastNative<BufferBox>(buffer)->handle;
    EXPECT_EQ(d.entries[0].buffer, handle);
    EXPECT_EQ(d.entries[0].offset, 0u);
    EXPECT_EQ(d.entries[0].size, 32u);
    EXPECT_EQ(d.entries[1].offset, 16u);
    // Offset 16 without a size gives the whole-size marker, which binds the rest of the buffer:
    // 256 - 16 = 240 bytes. The marker is passed on and not worked out by the reader.
    EXPECT_EQ(d.entries[1].size, WGPU_WHOLE_SIZE);
    EXPECT_EQ(d.entries[2].buffer, nullptr);
    EXPECT_EQ(d.entries[2].sampler, CastNative<SamplerBox>(sampler)->handle);
    EXPECT_EQ(d.entries[2].textureView, nullptr);
    // The marker is also the size of entries that bind no buffer, where it has no effect.
    EXPECT_EQ(d.entries[2].size, WGPU_WHOLE_SIZE);
}

// ---- errors ----

TEST_F(GpuCreateTest, WrongDescriptorsRaiseTheirOwnMessagesAndCreateNothing) {
    const twval module = Module(kVertexShader);
    const twval vertexOnly = Obj({{"module", module}});
    // Looks like an array, with an index key and a length, but is a plain object. List members
    // must refuse it with a type error and not read it as a list of one.
    const twval numericKeys = Obj({{"0", Obj({})}, {"length", Int(1)}});
    const struct {
        const char* method;
        std::vector<twval> args;
        const char* raised;
    } cases[] = {
        {"createBuffer", {Int(5)}, "0:expected object"},
        {"createBuffer", {}, "at least 1 argument required in call to 'createBuffer', got 0"},
        {"createBuffer", {Obj({{"usage", Int(8)}})}, "0:I64 argument is unset"},
        {"createTexture", {Obj({{"size", ArrayValue({Int(1)})}, {"format", Str("RGBA8UNORM")}, {"usage", Int(4)}})},
         "0:Invalid texture format!"},
        {"createTexture", {Obj({{"size", ArrayValue({Int(1)})}, {"dimension", Str("2D")}})}, "0:Invalid texture dimension!"},
        {"createRenderPipeline", {Obj({{"vertex", vertexOnly}, {"layout", Str("Auto")}})},
         "0:Expected string \"auto\" or a GPUPipelineLayout!"},
        {"createRenderPipeline", {Obj({{"vertex", vertexOnly}, {"layout", kNull}})}, "5:Not a GPUPipelineLayout!"},
        {"createRenderPipeline", {Obj({{"vertex", Obj({{"module", Int(3)}})}, {"layout", Str("auto")}})},
         "5:Not a GPUShaderModule!"},
        {"createRenderPipeline",
         {Obj({{"vertex", Obj({{"buffers", ArrayValue({Obj({{"arrayStride", Int(4)}, {"stepMode", Str("Instance")},
                                                            {"attributes", ArrayValue({})}})})},
                               {"module", module}})},
               {"layout", Str("auto")}})},
         "0:Invalid vertex step mode!"},
        {"createRenderPipeline",
         {Obj({{"vertex", vertexOnly},
               {"fragment", Obj({{"targets", ArrayValue({Obj({{"format", Str("bgra8unorm")},
                                                               {"blend", Obj({{"color", Obj({})}})}})})},
                                 {"module", module}})},
               {"layout", Str("auto")}})},
         "0:expected object"},
        {"createRenderPipeline", {Obj({{"vertex", Obj({{"buffers", numericKeys}, {"module", module}})}})}, "5:type error"},
        {"createComputePipeline", {Obj({{"compute", Obj({{"module", module}})}})}, "5:Not a GPUPipelineLayout!"},
        {"createPipelineLayout", {Obj({{"bindGroupLayouts", ArrayValue({BindGroupLayout(), StorageBuffer(16)})}})},
         "5:Not a GPUBindGroupLayout!"},
        {"createBindGroupLayout", {Obj({{"entries", numericKeys}})}, "5:type error"},
        {"createBindGroupLayout",
         {Obj({{"entries", ArrayValue({Obj({{"binding", Int(0)}, {"visibility", Int(4)}, {"storageTexture", Obj({})}})})}})},
         "0:incorrect type (unknown) expecting a String (VXGS)"},
        {"createBindGroupLayout",
         {Obj({{"entries", ArrayValue({Obj({{"binding", Int(0)}, {"visibility", Int(4)},
                                             {"storageTexture", Obj({{"format", kUndefined}})}})})}})},
         "0:Invalid texture format!"},
        {"createBindGroupLayout",
         {Obj({{"entries", ArrayValue({Obj({{"binding", Int(0)}, {"visibility", Int(4)},
                                             {"buffer", Obj({{"type", Str("Storage")}})}})})}})},
         "0:Invalid buffer binding type!"},
        {"createBindGroup",
         {Obj({{"layout", BindGroupLayout()}, {"entries", ArrayValue({Obj({{"binding", Int(0)}, {"resource", StorageBuffer(16)}})})}})},
         "5:Not a GPUBuffer!"},
        {"createBindGroup", {Obj({{"layout", StorageBuffer(16)}, {"entries", ArrayValue({})}})}, "5:Not a GPUBindGroupLayout!"},
        {"createQuerySet", {Obj({{"type", Str("Occlusion")}, {"count", Int(1)}})}, "0:Invalid query type!"},
        {"createSampler", {Obj({{"lodMinClamp", kUndefined}})}, "0:incorrect type (undefined) expecting a Number (VXGF)"},
        {"createSampler", {Obj({{"magFilter", Str("cubic")}})}, "0:Invalid filter mode!"},
        {"createCommandEncoder", {kUndefined}, "0:expected object"},
        {"createRenderBundleEncoder", {Obj({})}, "5:type error"},
    };
    // Every row must raise from the method itself, so scripts can catch the mistake at the call.
    for (const auto& c : cases) EXPECT_EQ(Raises(c.method, c.args), c.raised) << c.method;
    // Nothing may have reached the device, or its error callback would have filled the list.
    // `errors.front()` is evaluated only when the check fails, and then the list has an element.
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(GpuCreateTest, MethodsCalledOnAnotherObjectRaiseTheCastMessage) {
    RecordErrors record;
    // The function is taken off the device and later invoked with another object as its receiver,
    // as a script could do with `call`.
    const twval createBuffer = Member(Device(), "createBuffer");
    const twval queue = Member(Device(), "queue");
    const twval descriptor = Obj({{"size", Int(16)}, {"usage", Int(8)}});
    // The descriptor is valid, so the only thing wrong is the receiver. The queue is itself a GPU
    // object, which shows that the cast checks the exact class and not merely for a native object.
    EXPECT_EQ(KindRaisedBy([&] { InvokeFunction(queue, createBuffer, 1, const_cast<twval*>(&descriptor)); }),
              "5:Not a GPUDevice!");
    const twval querySet = Call(Device(), "createQuerySet", {Obj({{"type", Str("occlusion")}, {"count", Int(2)}})});
    // The same check on a method of another class, called without arguments, so the message must
    // name the class that the method belongs to.
    const twval destroy = Member(querySet, "destroy");
    EXPECT_EQ(KindRaisedBy([&] { InvokeFunction(queue, destroy, 0, nullptr); }), "5:Not a GPUQuerySet!");
}

// ---- what the device makes ----

TEST_F(GpuCreateTest, CreatedObjectsAreTheirClassesAndBuffersKeepTheirMapMode) {
    const twval device = Device();
    // Each row pairs valid arguments with the type id of the class the result must have. Samplers
    // and command encoders also appear without any argument, because their descriptor is optional.
    const struct {
        const char* method;
        std::vector<twval> args;
        uint16_t type;
    } cases[] = {
        {"createBuffer", {Obj({{"size", Int(256)}, {"usage", Int(8)}})}, BufferBox::StaticTypeId()},
        {"createTexture", {Obj({{"size", ArrayValue({Int(4), Int(4)})}, {"format", Str("rgba8unorm")}, {"usage", Int(6)}})},
         TextureBox::StaticTypeId()},
        {"createSampler", {}, SamplerBox::StaticTypeId()},
        {"createSampler", {Obj({{"minFilter", Str("linear")}})}, SamplerBox::StaticTypeId()},
        {"createCommandEncoder", {}, CommandEncoderBox::StaticTypeId()},
        {"createCommandEncoder", {Obj({})}, CommandEncoderBox::StaticTypeId()},
        {"createShaderModule", {Obj({{"code", Str(kVertexShader)}, {"label", Str("shapes")}})}, ShaderModuleBox::StaticTypeId()},
        {"createQuerySet", {Obj({{"type", Str("occlusion")}, {"count", Int(4)}})}, QuerySetBox::StaticTypeId()},
        {"createRenderBundleEncoder", {Obj({{"colorFormats", ArrayValue({Str("bgra8unorm")})}})},
         RenderBundleEncoderBox::StaticTypeId()},
        {"createBindGroupLayout", {Obj({{"entries", ArrayValue({})}})}, BindGroupLayoutBox::StaticTypeId()},
        {"createPipelineLayout", {Obj({{"bindGroupLayouts", ArrayValue({BindGroupLayout()})}})},
         PipelineLayoutBox::StaticTypeId()},
        {"createRenderPipeline",
         {Obj({{"vertex", Obj({{"module", Module(kVertexShader)}})},
               {"fragment", Obj({{"targets", ArrayValue({Obj({{"format", Str("bgra8unorm")}})})},
                                 {"module", Module(kVertexShader)}})},
               {"layout", Str("auto")}})},
         RenderPipelineBox::StaticTypeId()},
    };
    for (const auto& c : cases) {
        const twval made = Call(device, c.method, c.args);
        // The tag is tested first so that `GpuNativeOf` is asked only about objects. A non-null
        // answer for `c.type` means the native record is of that very class.
        EXPECT_TRUE(ValueIsObjectTag(made) && GpuNativeOf(made, c.type) != nullptr) << c.method;
    }
    // A wrapper object comes back even when the device refuses a descriptor, so the class check
    // alone would not prove that creation succeeded. The empty error list does.
    EXPECT_TRUE(errors.empty()) << errors.front();

    const twval plain = Call(device, "createBuffer", {Obj({{"size", Int(256)}, {"usage", Int(8)}})});
    EXPECT_EQ(CastNative<BufferBox>(plain)->mapMode, 0u);
    // The buffer's usage is the same as before and only `mappedAtCreation` differs, so the map
    // mode of 2 (write) can only come from that flag.
    const twval mapped =
        Call(device, "createBuffer", {Obj({{"size", Int(256)}, {"usage", Int(8)}, {"mappedAtCreation", kTrue}})});
    EXPECT_EQ(CastNative<BufferBox>(mapped)->mapMode, 2u);
}

TEST_F(GpuCreateTest, QuerySetsReadTheirTypeAndCountAndKeepNoLabel) {
    const twval querySet = Call(Device(), "createQuerySet", {Obj({{"type", Str("timestamp")}, {"count", Int(2)}})});
    const twval count = Member(querySet, "count");
    // The count is a 64-bit integer value and not a plain int32, so the kind is checked before it
    // is unboxed.
    EXPECT_EQ(ValueKind(count), kKindInt64);
    EXPECT_EQ(UnboxInt64(count), 2);
    EXPECT_EQ(test::TextOf(Member(querySet, "type")), "timestamp");
    // Setting the label must neither raise nor stick: the read on the next line has to give
    // undefined.
    ValueToObjectOrNull(querySet)->OpSetByName("label", Str("timings"));
    EXPECT_EQ(Member(querySet, "label"), kUndefined);
    Call(querySet, "destroy");
    const twval occlusion = Call(Device(), "createQuerySet", {Obj({{"type", Str("occlusion")}, {"count", Int(1)}})});
    EXPECT_EQ(test::TextOf(Member(occlusion, "type")), "occlusion");
}

TEST_F(GpuCreateTest, ComputePipelinesWithAutoLayoutTakeTheirConstants) {
    const twval device = Device();
    // The constant replaces the shader's default, so the workgroup size becomes 64 instead of 1.
    // With an "auto" layout the device derives the bindings from the shader.
    const twval pipeline = Call(
        device, "createComputePipeline",
        {Obj({{"compute", Obj({{"module", Module(kComputeShader)}, {"entryPoint", Str("main")},
                               {"constants", Obj({{"WIDTH", Int(64)}})}})},
              {"layout", Str("auto")}})});
    // Asserted because the next line casts the same value and reads its handle.
    ASSERT_NE(GpuNativeOf(pipeline, ComputePipelineBox::StaticTypeId()), nullptr);
    EXPECT_NE(CastNative<ComputePipelineBox>(pipeline)->handle, nullptr);
    // Checked before the second pipeline is made, since that one is meant to fill the list.
    EXPECT_TRUE(errors.empty()) << errors.front();
    // A constant the shader does not declare is the device's to refuse.
    Call(device, "createComputePipeline",
         {Obj({{"compute", Obj({{"module", Module(kComputeShader)}, {"constants", Obj({{"HEIGHT", Int(2)}})}})},
               {"layout", Str("auto")}})});
    // The call above does not raise. The refusal arrives through the device's error callback, and
    // it must have arrived by the time the call returns.
    EXPECT_FALSE(errors.empty());
}

// Numbers that are out of range or not numbers pass the readers without raising, so the script
// gets an object and the device reports the fault. This is the reverse of the wrong types and
// names above, which raise and create nothing.
TEST_F(GpuCreateTest, BadSizesReachTheDeviceWhichRefusesThem) {
    const twval device = Device();
    // 2^40 bytes is 1 TiB. It does not fit in 32 bits, so a reader that cut the size down would
    // pass 0 to the device instead.
    const double huge = std::ldexp(1.0, 40);
    // The bc1 row has a valid 4 by 4 size, exactly one block, so what the device refuses there is
    // the format, which needs an optional feature.
    const struct {
        const char* method;
        twval descriptor;
    } cases[] = {
        {"createBuffer", Obj({{"size", Num(huge)}, {"usage", Int(8)}})},
        {"createBuffer", Obj({{"size", Int(-1)}, {"usage", Int(8)}})},
        {"createBuffer", Obj({{"size", Int(16)}, {"usage", Num(NAN)}})},
        {"createTexture", Obj({{"size", ArrayValue({Num(NAN), Int(4)})}, {"format", Str("rgba8unorm")}, {"usage", Int(4)}})},
        {"createTexture", Obj({{"size", ArrayValue({Int(-1), Int(4)})}, {"format", Str("rgba8unorm")}, {"usage", Int(4)}})},
        {"createTexture", Obj({{"size", ArrayValue({Int(4), Int(4)})}, {"format", Str("bc1-rgba-unorm")}, {"usage", Int(4)}})},
        {"createQuerySet", Obj({{"type", Str("occlusion")}, {"count", Int(-1)}})},
    };
    for (const auto& c : cases) {
        // Cleared for each row, or the error from one case would let the next pass without raising
        // its own.
        errors.clear();
        const twval made = Call(device, c.method, {c.descriptor});
        // A refused creation still returns an object, never undefined, so script code that goes on
        // to use the result does not fail at this point.
        EXPECT_TRUE(ValueIsObjectTag(made)) << c.method;
        EXPECT_FALSE(errors.empty()) << c.method;
    }
}

}  // namespace
}  // namespace tw
