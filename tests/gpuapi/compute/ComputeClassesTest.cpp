// ComputeBuffer, ShaderUniform and ComputeShader called as scripts call them, over a device of the
// test's own made the runtime's device for the test. The binary runs on a started VM with every
// module registered and without collections.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../GpuScriptTest.h"
#include "data/BufferTable.h"
#include "framework/RenderFramework.h"
#include "gpuapi/ComputeBuffer.h"
#include "gpuapi/ComputeShader.h"
#include "gpuapi/GpuObjects.h"
#include "twvm/Calls.h"
#include "twvm/Converters.h"
#include "twvm/HandleScope.h"
#include "webgpu/Internal.h"
#include "webgpu/twgpu.h"

namespace twtest {
namespace {

using namespace tw;
using namespace tw::test;
using namespace tw::gputest;

// Checks the script-facing compute classes from the native side. Static helpers build script
// values, call methods through the VM and turn results back into C++ vectors or error text; the
// tests compare those, or look inside the native objects behind them. A usual test registers
// uniforms, binds a buffer, dispatches and reads the buffer back. Device errors do not raise in
// the script; they gather in `errors`, so a test checks that list as well as the results. The
// runtime's global GPU context is shared state, swapped for each test and put back afterwards.
class ComputeClassesTest : public gputest::OwnGpuTest {
protected:
    // The test's device is the runtime's device for the test.
    void SetUp() override {
        // The base set-up comes first because the context is then pointed at the fixture's own
        // instance, adapter, device and queue.
        OwnGpuTest::SetUp();
        WebGpuContext& context = GetRenderFramework().context;
        // The whole context is copied, so TearDown also puts back fields this fixture does not
        // replace.
        saved = context;
        context.instance = &instance;
        context.adapter = &adapter;
        context.device = &device;
        context.queue = &queue;
    }

    void TearDown() override {
        // Restored before the base teardown, so the runtime's context no longer points at this
        // fixture's members while they are being torn down.
        GetRenderFramework().context = saved;
        OwnGpuTest::TearDown();
    }

    static VXObjectBase* NewBuffer(int64_t size) { return CreateComputeBuffer(size); }
    // Fixes the entry point to "main" with no pipeline constants; a test that needs either goes
    // through the script constructor instead.
    static VXObjectBase* NewShader(const char* code) { return CreateComputeShader(code, "main", {}); }

    // "<kind>:<message>" of what the call raised, with errors recorded, or "<nothing raised>".
    template <class F>
    static std::string RaisedText(F&& f) {
        // The recorder has to outlive the call to f, so it is a named local and not a temporary.
        RecordErrors record;
        return KindRaisedBy(std::forward<F>(f));
    }

    // Unboxes each element as int32 or else as double, so the elements must be numbers. A value
    // that ValueAs turns into null gives an empty vector, which looks the same as an empty array.
    static std::vector<double> Numbers(twval array) {
        VXArray* a = ValueAs<VXArray>(array);
        std::vector<double> out;
        for (uint64_t i = 0; a && i < a->Length(); ++i) {
            const twval v = a->Get(i);
            out.push_back(ValueIsInt32(v) ? ValueInt32(v) : ValueDouble(v));
        }
        return out;
    }
    static twval Ints(std::vector<int32_t> values) {
        std::vector<twval> boxed;
        for (int32_t v : values) boxed.push_back(BoxInt32(v));
        return ArrayValue(boxed);
    }
    // Builds the descriptor object that __addUniform takes. A negative offset, size or subtype
    // leaves that property out, while group and binding are set even when negative, which the
    // refusal tests depend on.
    static twval Uniform(const char* name, int32_t group, int32_t binding, int32_t type, int64_t offset = -1,
                         int64_t size = -1, int32_t subtype = -1) {
        VXObjectBase* d = NewEmptyObject();
        d->SetPropertyByName("name", Str(name));
        d->SetPropertyByName("group", BoxInt32(group));
        d->SetPropertyByName("binding", BoxInt32(binding));
        // Offset and size are boxed as doubles because an int32 could not carry values such as
        // 2^40, which a double holds exactly.
        if (offset >= 0) d->SetPropertyByName("offset", BoxDouble(double(offset)));
        if (size >= 0) d->SetPropertyByName("size", BoxDouble(double(size)));
        d->SetPropertyByName("type", BoxInt32(type));
        if (subtype >= 0) d->SetPropertyByName("subtype", BoxInt32(subtype));
        return BoxObject(d);
    }
    // An unregistered name does not raise here: it yields a detached uniform with group -1 and
    // type 0, so a misspelt name shows up later, in the setter.
    static twval GetUniform(VXObjectBase* shader, const char* name) { return Call(shader, "getUniform", {Str(name)}); }

    WebGpuContext saved;
};

// Turns each element x into 2x + 1. One workgroup covers 64 elements, and the arrayLength test
// lets the same kernel run on shorter buffers, where the surplus invocations do nothing.
constexpr const char* kDoubling = R"(
@group(0) @binding(0) var<storage, read_write> data: array<u32>;
@compute @workgroup_size(64) fn main(@builtin(global_invocation_id) id: vec3u) {
  if (id.x < arrayLength(&data)) { data[id.x] = data[id.x] * 2u + 1u; }
})";

TEST_F(ComputeClassesTest, TheClassesRegisterWithConstructorsThatCannotBeCalled) {
    VXObjectBase* global = CurrentThread().globalObject;
    EXPECT_TRUE(ValueIsObjectTag(global->GetPropertyByName("ShaderUniformType")));
    for (const char* name : {"ComputeBuffer", "ComputeShader"}) {
        const twval constructor = global->GetPropertyByName(name);
        try {
            InvokeFunction(kUndefined, constructor, 0, nullptr);
            // Reached when the call returns normally; without it, a constructor that could be
            // called would pass unnoticed.
            ADD_FAILURE() << name << " called as a function raised nothing";
        } catch (const ScriptException& e) {
            EXPECT_EQ(TextOf(e.value), "cannot call class as a function") << name;
        }
    }
    twval size = BoxInt32(16);
    const twval constructor = global->GetPropertyByName("ComputeBuffer");
    // The constructor is also passed as the new target, so the object made must get the
    // constructor's own prototype, which is compared next.
    const twval made = JS_Construct(constructor, constructor, 1, &size);
    const twval prototype = ValueToObjectOrNull(constructor)->GetPropertyByName("prototype");
    EXPECT_EQ(ValueToObjectOrNull(made)->OpGetPrototypeOf(), prototype);
    EXPECT_NE(TryCastNative<ComputeBuffer>(made), nullptr);

    struct Length {
        const char* prototype;
        const char* member;
        int32_t length;
    };
    // The reported length can be lower than the number of arguments a method takes: toIntArray
    // reports 0 and toBuffer 1, yet other tests pass them two and four.
    for (const Length& l : {Length{"[[ComputeBuffer]]", "fromIntArray", 1},
                            {"[[ComputeBuffer]]", "toIntArray", 0},
                            {"[[ComputeBuffer]]", "toBuffer", 1},
                            {"[[ComputeShader]]", "setFloatBuffer", 4},
                            {"[[ComputeShader]]", "dispatch", 1},
                            {"[[ComputeShader]]", "dispatchIndirect", 2}}) {
        VXObjectBase* proto = ValueToObjectOrNull(global->GetPropertyByName(l.prototype));
        VXObjectBase* f = ValueToObjectOrNull(proto->OpGetByName(l.member));
        // An ASSERT, since the next line dereferences f.
        ASSERT_NE(f, nullptr) << l.member;
        EXPECT_EQ(f->OpGetByName("length"), BoxInt32(l.length)) << l.member;
    }
}

TEST_F(ComputeClassesTest, StagedWritesAlternateTheWriteStagingBuffersAndReadBackWhatWasWritten) {
    VXObjectBase* object = NewBuffer(64);
    ComputeBuffer* buffer = TryCastNative<ComputeBuffer>(BoxObject(object));
    ASSERT_NE(buffer, nullptr);
    // The first write goes straight into the mapping made at creation.
    Call(object, "fromIntArray", {Ints({9, 9, 9, 9})});
    std::vector<std::string> labels;
    for (int32_t round = 0; round < 3; ++round) {
        // Read before the write, so the label names the staging buffer this round is about to use;
        // the write itself moves nextWrite on.
        labels.push_back(buffer->writeStaging[buffer->nextWrite]->label);
        Call(object, "fromIntArray",
             {Ints({round, round + 1, round + 2}), BoxInt32(0), BoxInt32(3), BoxInt32(4 * round)});
    }
    // Two buffers take turns, so the third round is back at the first. That the list starts with
    // WriteBuffer1 also shows that the write before the loop used up no staging buffer.
    EXPECT_EQ(labels, (std::vector<std::string>{"WriteBuffer1", "WriteBuffer2", "WriteBuffer1"}));
    // Elements 0..2 at 0, 1..3 at 4, 2..4 at 8: each write lands over the one before.
    EXPECT_EQ(Numbers(Call(object, "toIntArray", {BoxInt32(6)})), (std::vector<double>{0, 1, 2, 3, 4, 0}));
    // The first argument counts elements and the second is a byte offset: two elements from byte 8
    // are elements 2 and 3.
    EXPECT_EQ(Numbers(Call(object, "toIntArray", {BoxInt32(2), BoxInt32(8)})), (std::vector<double>{2, 3}));
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// The buffer is still in its creation mapping, so the zeros can come from there. The mapped state
// and the untouched nextRead show that no copy through a read staging buffer took place.
TEST_F(ComputeClassesTest, ANeverWrittenBufferReadsAsZerosWithoutGpuWork) {
    VXObjectBase* object = NewBuffer(16);
    ComputeBuffer* buffer = TryCastNative<ComputeBuffer>(BoxObject(object));
    EXPECT_EQ(Numbers(Call(object, "toIntArray", {})), (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(Numbers(Call(object, "toIntArray", {BoxInt32(0)})), std::vector<double>{});
    EXPECT_EQ(wgpuBufferGetMapState(buffer->mainBuffer), WGPUBufferMapState_Mapped);
    EXPECT_EQ(buffer->nextRead, 0);
}

// Each case breaks one range, and the expected text names the side at fault: the script array, the
// binary buffer or the GPU buffer.
TEST_F(ComputeClassesTest, TransfersRefuseRangesOutsideTheArrayTheBinaryBufferAndTheGpuBuffer) {
    VXObjectBase* object = NewBuffer(64);
    const int32_t binary = CreateBuffer(64, 0, 1);
    const twval ten = Ints({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    struct Case {
        const char* member;
        // These boxed values sit in a plain C++ vector that no handle scope holds, which relies on
        // the binary running without collections.
        std::vector<twval> args;
        std::string raised;
    };
    // The number before the colon is the error kind. fromIntArray takes array, array offset, count
    // and byte offset in the GPU buffer; an omitted count means the full length, so offset 2 asks
    // for 2 + 10 of 10 elements. toBuffer takes the binary buffer, its offset, the size and the
    // GPU offset, so 8 + 64 > 64 fails on either side with a different message. toIntArray checks
    // bytes, not elements: a count of -1 is reported as -4, and 17 as 68.
    const std::vector<Case> cases = {
        {"fromIntArray", {ten, BoxInt32(2)}, "0:Given array offset 2 and count 10 exceeds array's length 10!"},
        {"fromIntArray", {ten, BoxInt32(-1)}, "0:Array offset cannot be a negative number but -1 was given!"},
        {"fromFloatArray", {ten, BoxInt32(0), BoxInt32(-2)}, "0:Count cannot be a negative number but -2 was given!"},
        {"fromIntArray",
         {ten, BoxInt32(0), BoxInt32(10), BoxInt32(40)},
         "0:Buffer offset 40 and size 40 exceeds buffer's size 64!"},
        {"fromIntArray",
         {ten, BoxInt32(0), BoxInt32(1), BoxInt32(-4)},
         "0:Buffer offset cannot be a negative number but -4 was given!"},
        {"toBuffer",
         {BoxInt32(binary), BoxInt32(0), BoxInt32(64), BoxInt32(8)},
         "0:Buffer offset 8 and size 64 exceeds buffer's size 64!"},
        {"toBuffer",
         {BoxInt32(binary), BoxInt32(8), BoxInt32(64)},
         "0:Given offset 8 and size 64 exceeds buffer's size 64!"},
        {"fromBuffer",
         {BoxInt32(binary), BoxInt32(60), BoxInt32(8)},
         "0:Given buffer offset 60 and size 8 exceeds buffer's size 64!"},
        {"fromBuffer", {BoxInt32(4000)}, "0:Given buffer does not exist!"},
        {"toIntArray", {BoxInt32(-1)}, "0:Size cannot be a negative number but -4 was given!"},
        {"toIntArray", {BoxInt32(17)}, "0:Buffer offset 0 and size 68 exceeds buffer's size 64!"},
        {"fromIntArray", {BoxInt32(3)}, "argument 'array' was invalid in call to 'fromIntArray': 5:type error"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RaisesKind(object, c.member, c.args), c.raised) << c.member;
    }
    // None of them moved a staging index.
    ComputeBuffer* buffer = TryCastNative<ComputeBuffer>(BoxObject(object));
    EXPECT_EQ(buffer->nextWrite, 0);
    EXPECT_EQ(buffer->nextRead, 0);
    VXObjectBase* plain = NewEmptyObject();
    // Borrows the method from a real buffer and calls it on a plain object, so the receiver check
    // is what has to raise.
    EXPECT_EQ(RaisedText([&] { InvokeFunction(BoxObject(plain), object->OpGetByName("toIntArray"), 0, nullptr); }),
              "5:Not a ComputeBuffer!");
    // Binary buffers are numbered slots, which each test that creates them frees by hand.
    FreeBufferSlot(binary);
}

TEST_F(ComputeClassesTest, TheDoublingKernelRunsOnDispatchAndTheNextReadSeesItsResults) {
    VXObjectBase* object = NewBuffer(256 * 4);
    std::vector<int32_t> input(256);
    for (int32_t i = 0; i < 256; ++i) input[i] = i;
    Call(object, "fromIntArray", {Ints(input)});
    VXObjectBase* shader = NewShader(kDoubling);
    // Registration has to come before getUniform, or the name would resolve to a detached uniform.
    Call(shader, "__addUniform", {Uniform("data", 0, 0, kUniformBuffer)});
    Call(shader, "setBuffer", {GetUniform(shader, "data"), BoxObject(object)});
    // Four workgroups of 64 invocations cover the 256 elements exactly.
    Call(shader, "dispatch", {BoxInt32(4)});
    std::vector<double> expected;
    for (int32_t i = 0; i < 256; ++i) expected.push_back(2 * i + 1);
    EXPECT_EQ(Numbers(Call(object, "toIntArray", {})), expected);
    // Once more on the results: every read follows the dispatch before it.
    Call(shader, "dispatch", {BoxInt32(4)});
    // The first three elements are 1, 3 and 5 after the first run, so a second run gives 3, 7 and
    // 11. A read that returned the earlier results would still show 1, 3, 5.
    EXPECT_EQ(Numbers(Call(object, "toIntArray", {BoxInt32(3)})), (std::vector<double>{3, 7, 11}));
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(ComputeClassesTest, DispatchWithOneCountIsThatManyWorkgroupsAlongX) {
    VXObjectBase* object = NewBuffer(8 * 4);
    VXObjectBase* shader = NewShader(R"(
@group(0) @binding(0) var<storage, read_write> seen: array<u32>;
@compute @workgroup_size(1) fn main(@builtin(workgroup_id) g: vec3u, @builtin(num_workgroups) n: vec3u) {
  seen[g.x + g.y * 4u + g.z * 4u] = n.x * 100u + n.y * 10u + n.z;
})");
    Call(shader, "__addUniform", {Uniform("seen", 0, 0, kUniformBuffer)});
    Call(shader, "setBuffer", {GetUniform(shader, "seen"), BoxObject(object)});
    Call(shader, "dispatch", {BoxInt32(4)});
    // 411 is 4 * 100 + 1 * 10 + 1, so the omitted y and z counts were taken as 1. A second
    // workgroup along y or z would have written into elements 4 to 7, which stay zero.
    EXPECT_EQ(Numbers(Call(object, "toIntArray", {})), (std::vector<double>{411, 411, 411, 411, 0, 0, 0, 0}));
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// The kernel reads from group 1 and writes to group 0, so it needs resources in both.
constexpr const char* kTwoGroups = R"(
@group(0) @binding(0) var<storage, read_write> a: array<u32>;
@group(1) @binding(0) var<storage, read_write> b: array<u32>;
@compute @workgroup_size(1) fn main() { a[0] = b[0]; })";

TEST_F(ComputeClassesTest, ABindingNeverGivenAResourceStopsTheDispatch) {
    VXObjectBase* shader = NewShader(kTwoGroups);
    Call(shader, "__addUniform", {Uniform("a", 0, 0, kUniformBuffer)});
    Call(shader, "__addUniform", {Uniform("b", 1, 0, kUniformBuffer)});
    Call(shader, "setBuffer", {GetUniform(shader, "a"), BoxObject(NewBuffer(16))});
    EXPECT_EQ(RaisesKind(shader, "dispatch", {BoxInt32(1)}), "0:Compute shader binding 0, group 1 is not set!");
    ComputeShader* native = TryCastNative<ComputeShader>(BoxObject(shader));
    // The refused dispatch must not mark the group as built; it stays dirty, to be dealt with by a
    // later dispatch.
    EXPECT_TRUE(native->bindGroups[1].dirty);
}

// Each vec4f takes 16 bytes, which puts scale at byte 0 and bias at byte 16 of a 32-byte struct.
// The kernel reads one component of each, so the two results show whether both halves arrived in
// place.
constexpr const char* kParams = R"(
struct Params { scale: vec4f, bias: vec4f }
@group(0) @binding(0) var<uniform> p: Params;
@group(0) @binding(1) var<storage, read_write> out: array<f32>;
@compute @workgroup_size(1) fn main() { out[0] = p.scale.x; out[1] = p.bias.y; })";

TEST_F(ComputeClassesTest, UniformsAtOffsetsZeroAndSixteenShareOneBlockAndOneBuffer) {
    VXObjectBase* out = NewBuffer(8);
    VXObjectBase* shader = NewShader(kParams);
    Call(shader, "__addUniform", {Uniform("scale", 0, 0, kUniformArray, 0, 16, 3)});
    Call(shader, "__addUniform", {Uniform("bias", 0, 0, kUniformArray, 16, 16, 3)});
    Call(shader, "__addUniform", {Uniform("out", 0, 1, kUniformBuffer)});
    // Data shorter than the uniform is accepted: two floats fill 8 of its 16 bytes. Int and double
    // elements may be mixed in one array.
    Call(shader, "setFloatArray", {GetUniform(shader, "scale"), ArrayValue({BoxDouble(2.5), BoxInt32(0)})});
    Call(shader, "setFloatArray", {GetUniform(shader, "bias"), ArrayValue({BoxInt32(0), BoxDouble(-4)})});
    Call(shader, "setBuffer", {GetUniform(shader, "out"), BoxObject(out)});
    Call(shader, "dispatch", {BoxInt32(1)});
    ComputeShader* native = TryCastNative<ComputeShader>(BoxObject(shader));
    ASSERT_EQ(native->bindGroups.size(), 1u);
    // The block reaches to the furthest end of its uniforms: scale ends at 0 + 16, bias at 16 +
    // 16, hence 32 bytes.
    EXPECT_EQ(native->bindGroups[0].dataBlocks[0].size(), 32u);
    ASSERT_NE(native->bindGroups[0].uniformBuffers[0], nullptr);
    EXPECT_EQ(wgpuBufferGetSize(native->bindGroups[0].uniformBuffers[0]), 32u);
    // 2.5 and -4 are exact in float32, so comparing doubles for equality works; -4 was the second
    // element of bias, at byte 16 + 4 = 20.
    EXPECT_EQ(Numbers(Call(out, "toFloatArray", {})), (std::vector<double>{2.5, -4}));
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(ComputeClassesTest, ABlockThatGrewAfterItsUploadGetsABufferOfItsNewSize) {
    VXObjectBase* out = NewBuffer(8);
    VXObjectBase* shader = NewShader(kParams);
    Call(shader, "__addUniform", {Uniform("scale", 0, 0, kUniformArray, 0, 16, 3)});
    Call(shader, "__addUniform", {Uniform("out", 0, 1, kUniformBuffer)});
    Call(shader, "setBuffer", {GetUniform(shader, "out"), BoxObject(out)});
    Call(shader, "setFloatArray", {GetUniform(shader, "scale"), ArrayValue({BoxInt32(3)})});
    Call(shader, "dispatch", {BoxInt32(1)});  // the device refuses the 16-byte block for a 32-byte struct
    ComputeShader* native = TryCastNative<ComputeShader>(BoxObject(shader));
    EXPECT_EQ(wgpuBufferGetSize(native->bindGroups[0].uniformBuffers[0]), 16u);
    // Drops what the first dispatch reported, so the check at the end covers the second dispatch
    // alone.
    errors.clear();

    Call(shader, "__addUniform", {Uniform("bias", 0, 0, kUniformArray, 16, 16, 3)});
    Call(shader, "setFloatArray", {GetUniform(shader, "bias"), ArrayValue({BoxInt32(0), BoxInt32(7)})});
    Call(shader, "dispatch", {BoxInt32(1)});
    EXPECT_EQ(wgpuBufferGetSize(native->bindGroups[0].uniformBuffers[0]), 32u);
    // The 3 was set before the block grew and is not set again, so growing has to keep the old
    // bytes and the new buffer has to receive the whole block.
    EXPECT_EQ(Numbers(Call(out, "toFloatArray", {})), (std::vector<double>{3, 7}));
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(ComputeClassesTest, SettersAndDescriptorsThatWouldReachPastTheirUniformAreRefused) {
    VXObjectBase* shader = NewShader(kParams);
    // These three set up the cases below: tiny has 2 bytes, less than one float; pair covers bytes
    // 4 to 12; loose has a type but, with group and binding -1, no place in a block.
    Call(shader, "__addUniform", {Uniform("tiny", 0, 0, kUniformFloat, 0, 2)});
    Call(shader, "__addUniform", {Uniform("pair", 0, 0, kUniformArray, 4, 8, 2)});
    Call(shader, "__addUniform", {Uniform("loose", -1, -1, kUniformInt, 0, 4)});
    const int32_t binary = CreateBuffer(64, 0, 1);
    struct Case {
        const char* member;
        std::vector<twval> args;
        std::string raised;
    };
    // Some cases break two rules and so fix the order of the checks. In setIntBuffer, offset 4
    // plus 16 ints ends at byte 68 of 64, and this is reported before the 64 bytes are held
    // against pair's 8. In setFloatBuffer, the element type is refused before the negative offset.
    // setBuffer and setTexture look at the uniform's type before the resource. Setting loose
    // raises nothing, while nobody, a detached uniform of type 0, fails the type check.
    const std::vector<Case> cases = {
        {"setFloat",
         {GetUniform(shader, "tiny"), BoxInt32(1)},
         "0:Given data of 4 bytes exceeds shader uniform tiny's size 2!"},
        {"setIntArray",
         {GetUniform(shader, "pair"), Ints({1, 2, 3})},
         "0:Given data of 12 bytes exceeds shader uniform pair's size 8!"},
        {"setIntBuffer",
         {GetUniform(shader, "pair"), BoxInt32(binary), BoxInt32(0), BoxInt32(4)},
         "0:Given data of 16 bytes exceeds shader uniform pair's size 8!"},
        {"setIntBuffer",
         {GetUniform(shader, "pair"), BoxInt32(binary), BoxInt32(4), BoxInt32(16)},
         "0:Given offset 4 and count 16 overflows buffer's size 64 bytes!"},
        {"setFloatBuffer",
         {GetUniform(shader, "pair"), BoxInt32(binary), BoxInt32(-1), BoxInt32(0)},
         "0:Given shader uniform is not an array of float32!"},
        {"setInt", {GetUniform(shader, "loose"), BoxInt32(5)}, "<nothing raised>"},
        {"setFloat", {GetUniform(shader, "nobody"), BoxInt32(1)}, "0:Given shader uniform is not a float32!"},
        {"setInt", {GetUniform(shader, "nobody"), BoxInt32(1)}, "0:Given shader uniform is not an int32!"},
        {"setInt", {BoxInt32(3), BoxInt32(1)}, "5:Not a ShaderUniform!"},
        {"setBuffer", {GetUniform(shader, "tiny"), BoxInt32(1)}, "0:Given shader uniform is not a buffer!"},
        {"setTexture", {GetUniform(shader, "tiny"), BoxInt32(1)}, "0:Given shader uniform is not a texture!"},
        {"__addUniform",
         {Uniform("deep", -2, 0, kUniformInt)},
         "0:Shader uniform deep has a negative group -2 or binding 0!"},
        {"__addUniform",
         {Uniform("wide", 0, -5, kUniformInt)},
         "0:Shader uniform wide has a negative group 0 or binding -5!"},
        {"__addUniform",
         {Uniform("far", 0, 1 << 30, kUniformInt)},
         "0:Shader uniform far group 0 or binding 1073741824 is out of range!"},
        {"__addUniform",
         {Uniform("huge", 0, 0, kUniformArray, 0, int64_t(1) << 40, 3)},
         "0:Shader uniform huge offset 0 and size 1099511627776 exceed the 65536 bytes of a binding!"},
        {"__addUniform", {BoxInt32(1)}, "0:expected object"},
    };
    for (const Case& c : cases) EXPECT_EQ(RaisesKind(shader, c.member, c.args), c.raised) << c.member;
    ComputeShader* native = TryCastNative<ComputeShader>(BoxObject(shader));
    // Nothing was written by the refused setters.
    EXPECT_EQ(native->bindGroups[0].dataBlocks[0], std::vector<uint8_t>(12, 0));
    FreeBufferSlot(binary);
}

TEST_F(ComputeClassesTest, AnUnknownTextureAndADispatchAfterDestroyRaiseInsteadOfReachingTheDevice) {
    VXObjectBase* shader = NewShader(kDoubling);
    // The shader declares a storage buffer at this place, yet a texture descriptor is accepted:
    // registering does not compare it with the shader code.
    Call(shader, "__addUniform", {Uniform("image", 0, 0, kUniformTexture)});
    EXPECT_EQ(RaisesKind(shader, "setTexture", {GetUniform(shader, "image"), BoxInt32(0x5EED)}),
              "0:Given texture does not exist!");
    Call(shader, "destroy", {});
    EXPECT_EQ(RaisesKind(shader, "dispatch", {BoxInt32(1)}), "0:Cannot dispatch a destroyed compute shader!");
    // Destroying the shader does not change this property.
    EXPECT_EQ(shader->OpGetByName("isCompiled"), kTrue);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(ComputeClassesTest, TheConstructorPassesPipelineConstantsByNameAndById) {
    VXObjectBase* object = NewBuffer(4 * 4);
    const twval constructor = CurrentThread().globalObject->GetPropertyByName("ComputeShader");
    VXObjectBase* constants = NewEmptyObject();
    constants->SetPropertyByName("scale", BoxInt32(3));
    // The key "7" addresses the override by its @id, while "scale" goes by name.
    constants->SetPropertyByName("7", BoxDouble(100));
    std::vector<twval> args = {Str(R"(
@group(0) @binding(0) var<storage, read_write> data: array<u32>;
override scale: u32 = 1u;
@id(7) override bias: u32 = 0u;
@compute @workgroup_size(4) fn run(@builtin(local_invocation_index) i: u32) { data[i] = i * scale + bias; })"),
                               Str("run"), BoxObject(constants)};
    VXObjectBase* shader = ValueToObjectOrNull(JS_Construct(constructor, constructor, 3, args.data()));
    ASSERT_NE(shader, nullptr);
    Call(shader, "__addUniform", {Uniform("data", 0, 0, kUniformBuffer)});
    Call(shader, "setBuffer", {GetUniform(shader, "data"), BoxObject(object)});
    Call(shader, "dispatch", {BoxInt32(1)});
    // Element i is i * 3 + 100 for the four invocations of one workgroup. With the defaults of 1
    // and 0, the result would be 0, 1, 2, 3.
    EXPECT_EQ(Numbers(Call(object, "toIntArray", {})), (std::vector<double>{100, 103, 106, 109}));
    EXPECT_TRUE(errors.empty()) << errors.front();

    // The code and entry point stay valid, so the error can come from the constants argument
    // alone.
    args[2] = BoxInt32(5);
    EXPECT_EQ(RaisedText([&] { JS_Construct(constructor, constructor, 3, args.data()); }), "0:expected object");
}

TEST_F(ComputeClassesTest, AUniformReadsBackItsDescription) {
    VXObjectBase* shader = NewShader(kParams);
    Call(shader, "__addUniform", {Uniform("bias", 0, 0, kUniformArray, 16, 16, 3)});
    VXObjectBase* uniform = ValueToObjectOrNull(GetUniform(shader, "bias"));
    EXPECT_EQ(TextOf(uniform->OpGetByName("name")), "bias");
    EXPECT_EQ(uniform->OpGetByName("group"), BoxInt32(0));
    EXPECT_EQ(uniform->OpGetByName("binding"), BoxInt32(0));
    // Converted before comparing, so the check does not depend on whether the number is boxed as
    // an int32 or a double.
    EXPECT_EQ(ArgToInt64(uniform->OpGetByName("offset")), 16);
    EXPECT_EQ(ArgToInt64(uniform->OpGetByName("size")), 16);
    // Scripts see this number, so giving kUniformArray another value would fail here.
    EXPECT_EQ(uniform->OpGetByName("type"), BoxInt32(4));
    EXPECT_EQ(uniform->OpGetByName("subtype"), BoxInt32(3));
    // The same registered uniform each time; a name nobody registered is a detached one.
    EXPECT_EQ(TryCastNative<ShaderUniform>(GetUniform(shader, "bias")),
              TryCastNative<ShaderUniform>(BoxObject(uniform)));
    VXObjectBase* detached = ValueToObjectOrNull(GetUniform(shader, "other"));
    EXPECT_EQ(detached->OpGetByName("group"), BoxInt32(-1));
    EXPECT_EQ(detached->OpGetByName("type"), BoxInt32(0));
}

TEST_F(ComputeClassesTest, BinaryBuffersGoInAndComeBackAtTheirOffsets) {
    VXObjectBase* object = NewBuffer(16);
    const int32_t source = CreateBuffer(16, 0, 1);
    const int32_t target = CreateBuffer(16, 0, 1);
    for (int32_t i = 0; i < 16; ++i) GetBuffer(source)->data[i] = uint8_t(i + 1);
    Call(object, "fromBuffer", {BoxInt32(source)});
    // Takes source bytes 12 to 15, with values 13 to 16, to the start of the GPU buffer, which
    // then holds 13, 14, 15, 16, 5, 6 and so on up to 16.
    Call(object, "fromBuffer", {BoxInt32(source), BoxInt32(12), BoxInt32(4), BoxInt32(0)});  // staged
    // The arguments are target offset 4, size 8 and GPU offset 4, so values 5 to 12 land in the
    // middle of the target and its ends stay zero.
    Call(object, "toBuffer", {BoxInt32(target), BoxInt32(4), BoxInt32(8), BoxInt32(4)});
    const std::vector<uint8_t> bytes(GetBuffer(target)->data, GetBuffer(target)->data + 16);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 0, 0, 0, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 0, 0}));
    // usedSize is the number of bytes copied, not the end of the written range, which would be 12.
    EXPECT_EQ(GetBuffer(target)->usedSize, 8);
    // The first element holds the bytes 0D 0E 0F 10, which read in little-endian order give
    // 0x100F0E0D.
    EXPECT_EQ(Numbers(Call(object, "toIntArray", {BoxInt32(1)})), (std::vector<double>{0x100F0E0D}));
    FreeBufferSlot(source);
    FreeBufferSlot(target);
}

// Registered uniforms live while their shader does, whatever scripts hold; shaders and buffers
// that nothing reaches are freed with their GPU objects, re-mappings still pending included.
TEST_F(ComputeClassesTest, CollectionsKeepRegisteredUniformsAndFreeWhatNothingReaches) {
    CollectionsOn collections;
    struct QueueThreadOn {
        // Keeps the former setting, so the destructor restores it even when the test leaves early.
        QueueThreadOn() : was(twgpuUseQueueThread(1)) {}
        ~QueueThreadOn() { twgpuUseQueueThread(was); }
        WGPUBool was;
    } on;
    HandleScope scope;
    VXObjectBase* shader = NewShader(kParams);
    // The scope holds the shader but not its uniform, so scale can stay alive only through the
    // shader.
    scope.Hold(BoxObject(shader));
    Call(shader, "__addUniform", {Uniform("scale", 0, 0, kUniformArray, 0, 16, 3)});
    ShaderUniform* scale = TryCastNative<ShaderUniform>(GetUniform(shader, "scale"));
    for (int32_t round = 0; round < 3; ++round) {
        VXObjectBase* dropped = NewBuffer(64);
        // The write for k = 0 goes into the creation mapping; the other three go through staging
        // buffers and start the re-mappings that may be pending when the collection runs.
        for (int32_t k = 0; k < 4; ++k)
            Call(dropped, "fromIntArray", {Ints({k}), BoxInt32(0), BoxInt32(1), BoxInt32(4 * k)});
        VXObjectBase* droppedShader = NewShader(kDoubling);
        Call(droppedShader, "__addUniform", {Uniform("data", 0, 0, kUniformBuffer)});
        Call(droppedShader, "setBuffer", {GetUniform(droppedShader, "data"), BoxObject(dropped)});
        Call(droppedShader, "dispatch", {BoxInt32(1)});
        // Collects right after the dispatch, with no read in between that would wait for the GPU
        // work.
        GCCollectFull();
    }
    EXPECT_EQ(TryCastNative<ShaderUniform>(GetUniform(shader, "scale")), scale);
    // Reading the name uses the uniform's contents; an equal address alone could also come from
    // memory that was freed.
    EXPECT_EQ(TextOf(ValueToObjectOrNull(GetUniform(shader, "scale"))->OpGetByName("name")), "scale");
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// With submissions running on the device's own thread, a staging buffer's mapping is still pending
// when its next turn comes and a read's mapping is not done at the call: both are waited for.
TEST_F(ComputeClassesTest, TransfersWaitForMappingsThatTheQueueThreadHasNotAnsweredYet) {
    struct QueueThreadOn {
        QueueThreadOn() : was(twgpuUseQueueThread(1)) {}
        ~QueueThreadOn() { twgpuUseQueueThread(was); }
        WGPUBool was;
    } on;
    VXObjectBase* object = NewBuffer(64 * 4);
    // Uses up the creation mapping, so that every write in the loop has to go through a staging
    // buffer.
    Call(object, "fromIntArray", {Ints({0})});
    std::vector<double> expected(64, 0);
    for (int32_t round = 0; round < 8; ++round) {
        std::vector<int32_t> values(8);
        // Round r fills elements 8r to 8r + 7 with 100r + k, starting at byte 32r. Round 2, for
        // instance, writes 200 to 207 into elements 16 to 23.
        for (int32_t k = 0; k < 8; ++k) values[k] = expected[round * 8 + k] = round * 100 + k;
        Call(object, "fromIntArray", {Ints(values), BoxInt32(0), BoxInt32(8), BoxInt32(round * 32)});
    }
    // Eight rounds over two staging buffers bring each one round four times, and together they
    // fill all 64 elements. A write that did not wait for its mapping would leave a gap or wrong
    // values here.
    EXPECT_EQ(Numbers(Call(object, "toIntArray", {})), expected);

    VXObjectBase* shader = NewShader(kDoubling);
    Call(shader, "__addUniform", {Uniform("data", 0, 0, kUniformBuffer)});
    Call(shader, "setBuffer", {GetUniform(shader, "data"), BoxObject(object)});
    for (int32_t round = 0; round < 3; ++round) {
        Call(shader, "dispatch", {BoxInt32(1)});
        for (double& e : expected) e = e * 2 + 1;
        // Reading in each round makes every result depend on the dispatch just before it; one
        // workgroup covers all 64 elements.
        EXPECT_EQ(Numbers(Call(object, "toIntArray", {})), expected) << round;
    }
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// Sizes and counts the device refuses go to its error callback; nothing runs and nothing breaks.
TEST_F(ComputeClassesTest, RefusedSizesAndCountsReachTheErrorCallbackOnly) {
    for (int64_t size : {int64_t(-1), int64_t(1) << 40}) {
        VXObjectBase* object = nullptr;
        const std::string raised = RaisedText([&] { object = NewBuffer(size); });
        EXPECT_EQ(raised, "<nothing raised>") << size;
        EXPECT_FALSE(errors.empty()) << size;
        errors.clear();
        // Creation may leave no object, in which case there is nothing more to try for this size.
        if (!object) continue;
        // What these two calls raise is ignored on purpose: they may raise or not, but they must
        // return. The destroy after them goes through Call and is expected to work even on a
        // buffer the device refused.
        RaisesKind(object, "fromIntArray", {Ints({1, 2})});
        RaisesKind(object, "toIntArray", {BoxInt32(2)});
        Call(object, "destroy", {});
        errors.clear();
    }
    VXObjectBase* object = NewBuffer(16);
    VXObjectBase* shader = NewShader(kDoubling);
    Call(shader, "__addUniform", {Uniform("data", 0, 0, kUniformBuffer)});
    Call(shader, "setBuffer", {GetUniform(shader, "data"), BoxObject(object)});
    Call(object, "fromIntArray", {Ints({1, 2, 3, 4})});
    // More than WebGPU's default limit of 65535 workgroups per dimension.
    Call(shader, "dispatch", {BoxInt32(70000)});
    EXPECT_FALSE(errors.empty());
    // The kernel would have left 3, 5, 7, 9, so the unchanged values show that it did not run and
    // that the buffer can still be read after the refusal.
    EXPECT_EQ(Numbers(Call(object, "toIntArray", {})), (std::vector<double>{1, 2, 3, 4}));
    errors.clear();
    // A module that does not compile leaves a shader whose dispatch the device refuses.
    VXObjectBase* broken = NewShader("@compute @workgroup_size(1) fn main() { let x: u32 = 1.5; }");
    EXPECT_FALSE(errors.empty());
    // True even for this module, so the property says nothing about whether compilation succeeded;
    // the error callback does.
    EXPECT_EQ(broken->OpGetByName("isCompiled"), kTrue);
    RaisesKind(broken, "dispatch", {BoxInt32(1)});
}

}  // namespace
}  // namespace twtest
