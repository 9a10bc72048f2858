// The shader built-ins over a shader read from a SHDR record: selecting and resetting, names,
// uniform handles and sampler indices, what each uniform setter queues, their errors, the corner
// ids, and the layer shader applied when a layer draws.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ScriptCalls.h"
#include "ShaderTestSupport.h"
#include "base/buffer/IBuffer.h"
#include "core/CoreChunks.h"
#include "render/Batch.h"
#include "render/DefaultProgram.h"
#include "render/RenderState.h"
#include "render/ShaderProgram.h"
#include "render/ShaderResource.h"
#include "rooms/LayerManager.h"
#include "rooms/LayerScripts.h"
#include "rooms/Room.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Object.h"

namespace tw {
namespace {

using namespace tw::test;

// One shader is loaded for the whole suite and each test drives the built-ins by name through
// Call, the way a script does. Tests share the render state, the current shader, the corner id
// flag and the queue of uniform writes, so TearDown puts all of them back.
class ShaderBuiltins : public testing::Test {
protected:
    static void SetUpTestSuite() {
        RegisterShaderChunkHandler();
        ShaderMeta vertex;
        vertex.blocks = {{"$Global", 0, 2, 0, 16}};
        vertex.uniforms = {{"u_time", 0, 0, 0x1406, 0}};
        ShaderMeta fragment;
        fragment.blocks = {{"$Global", 0, 3, 0, 64}};
        // A uniform's place in its list, not its offset, gives its handle, and the fragment stage
        // counts from 1000: u_tint becomes 1000 and u_rows 1001, while u_time of the vertex stage
        // is 0.
        fragment.uniforms = {{"u_tint", 0, 0, 0x8B52, 0}, {"u_rows", 0, 16, 0x1406, 3}};
        // The sampler index also comes from the place in the list. u_noise is second, so its index
        // is 1, whatever its bindings 5 and 4 say.
        fragment.textures = {{"tw_BaseTexture", 0, 1}, {"u_noise", 0, 5}};
        fragment.samplers = {{"tw_BaseTexture", 0, 0}, {"u_noise", 0, 4}};
        ShaderRecordBytes record{"shd_builtins", {}, {}};
        record.vertex.meta = vertex.Bytes();
        record.fragment.meta = fragment.Bytes();
        // Whatever the loader prints is held back and shown only if the load fails.
        testing::internal::CaptureStdout();
        // Index 0 belongs to "spare", which has a resource name but no shader record. The tests
        // use it as an index inside the table that still names no shader.
        const bool loaded = LoadBytes(ShaderGame({{"shd_builtins", 1}, {"spare", 0}}, {record}));
        const std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(loaded) << printed;
        shader = GetShader(1);
        ASSERT_NE(shader, nullptr);
    }
    void SetUp() override {
        // Another suite's tear-down may have emptied the table.
        ShaderTable().items.resize(2);
        // The shader object outlives a cleared table because the static pointer keeps its address,
        // so putting it back in slot 1 is enough to make index 1 resolve again.
        ShaderTable().items[1] = shader;
    }
    void TearDown() override {
        // Resetting through the built-in clears both the selected program and what shader_current
        // answers, so a test may end with a shader still set.
        Call("shader_reset", {});
        SetCornerIdFlag(false);
        // Tests count queued writes from zero, so anything left here would shift the counts and
        // indices of the next test.
        FreeQueuedUniformWrites();
    }

    // Each call replaces raised, also with an empty text on success. A test must therefore look at
    // raised before it makes its next call.
    twval Call(const char* name, std::vector<twval> args) {
        CallOutcome outcome = CallCapturing(name, std::move(args));
        raised = std::move(outcome.raised);
        return outcome.result;
    }
    twval Ref() { return BoxObject(shader->GetWrapper()); }
    // The values of the queued writes, in order, as floats or ints.
    std::vector<std::vector<float>> QueuedFloats() {
        std::vector<std::vector<float>> out;
        for (int32_t i = 0; i < QueuedUniformWriteCount(); ++i) {
            const QueuedUniformWrite& w = QueuedUniformWrites()[i];
            std::vector<float> v(w.size / 4);
            // An empty write has no bytes and gives an empty vector, whose data pointer may be
            // null. memcpy must not be given null even for a length of 0.
            if (w.size) std::memcpy(v.data(), w.bytes, w.size);
            out.push_back(v);
        }
        return out;
    }

    // Set once by SetUpTestSuite and only read afterwards; static because the suite set-up runs
    // before any fixture object exists.
    static inline CShaderTW* shader = nullptr;
    std::string raised;
    RecordErrors errors;
};

TEST_F(ShaderBuiltins, SetSelectsTheProgramAndResetGoesBack) {
    Call("shader_set", {Ref()});
    EXPECT_EQ(raised, "");
    // The selection reaches the render state at once, with no draw needed, and holds the program,
    // not the shader resource.
    EXPECT_EQ(GetRenderState()->shader, shader->program);
    EXPECT_EQ(ValueToShader(Call("shader_current", {})), shader);
    Call("shader_reset", {});
    // Going back means selecting the default program, not leaving the render state without one;
    // scripts see that state as -1.
    EXPECT_EQ(GetRenderState()->shader, GetDefaultShader());
    EXPECT_EQ(Call("shader_current", {}), BoxInt32(-1));
    EXPECT_EQ(TextOf(Call("shader_get_name", {Ref()})), "shd_builtins");
    // A number is still an index.
    EXPECT_EQ(TextOf(Call("shader_get_name", {BoxInt32(1)})), "shd_builtins");
}

TEST_F(ShaderBuiltins, ArgumentsThatNameNoShaderRaise) {
    struct Case {
        const char* builtin;
        std::vector<twval> args;
        const char* message;
    };
    // The indices cover a negative one, one past the two slots and the empty slot 0. An array
    // cannot be read as a shader either. A string fails earlier, while the value is being
    // converted, and so has a different message without the name of the built-in.
    const Case cases[] = {
        {"shader_set", {BoxInt32(-1)}, "shader_set() expected a Shader resource type"},
        {"shader_set", {BoxInt32(7)}, "shader_set() expected a Shader resource type"},
        {"shader_get_name", {BoxInt32(0)}, "shader_get_name() expected a Shader resource type"},
        {"shader_get_uniform", {BoxInt32(-1), Str("u_time")}, "shader_get_uniform() expected a Shader resource type"},
        {"shader_get_sampler_index",
         {ArrayValue({}), Str("u_noise")},
         "shader_get_sampler_index() expected a Shader resource type"},
        {"shader_set", {Str("shd_builtins")}, "value was not an asset ref"},
    };
    for (const Case& c : cases) {
        Call(c.builtin, c.args);
        EXPECT_NE(raised.find(c.message), std::string::npos) << c.builtin << ": " << raised;
    }
    // A refused shader_set leaves the selection alone; the default program is still the one in
    // use.
    EXPECT_EQ(GetRenderState()->shader, GetDefaultShader());
}

TEST_F(ShaderBuiltins, UniformHandlesAndSamplerIndices) {
    EXPECT_EQ(Call("shader_get_uniform", {Ref(), Str("u_time")}), BoxInt32(0));
    // Second uniform of the fragment stage: 1000 for the stage plus 1 for its place.
    EXPECT_EQ(Call("shader_get_uniform", {Ref(), Str("u_rows")}), BoxInt32(1001));
    EXPECT_EQ(Call("shader_get_uniform", {Ref(), Str("u_missing")}), BoxInt32(-1));
    EXPECT_EQ(Call("shader_get_sampler_index", {Ref(), Str("u_noise")}), BoxInt32(1));
    // A name neither stage has: the vertex stage's count less one.
    EXPECT_EQ(Call("shader_get_sampler_index", {Ref(), Str("u_missing")}), BoxInt32(-1));
}

TEST_F(ShaderBuiltins, UniformSettersQueueTheGivenValues) {
    Call("shader_set_uniform_f", {BoxInt32(0), BoxDouble(0.5)});
    // Handle 1000 is u_tint, a four-component uniform, so all four numbers travel in one queued
    // write of 16 bytes.
    Call("shader_set_uniform_f", {BoxInt32(1000), BoxDouble(1), BoxDouble(2), BoxDouble(3), BoxDouble(4)});
    Call("shader_set_uniform_f", {BoxInt32(-1), BoxDouble(9)});  // a name not found queues nothing
    // Array elements are converted one by one: the double 1.5, the int 2 and the string "3" arrive
    // as the floats 1.5, 2 and 3.
    Call("shader_set_uniform_f_array", {BoxInt32(1001), ArrayValue({BoxDouble(1.5), BoxInt32(2), Str("3")})});
    Call("shader_set_uniform_f_array", {BoxInt32(1001), ArrayValue({})});
    EXPECT_EQ(raised, "");
    // Five calls leave four writes, because handle -1 is dropped. The empty array is not dropped:
    // it queues a write of size 0 that still carries its handle, as the check of entry 3 shows.
    const std::vector<std::vector<float>> expected = {{0.5f}, {1, 2, 3, 4}, {1.5f, 2, 3}, {}};
    EXPECT_EQ(QueuedFloats(), expected);
    EXPECT_EQ(QueuedUniformWrites()[0].index, 0);
    EXPECT_EQ(QueuedUniformWrites()[3].index, 1001);
    // The queue is emptied so that the integer writes below start again at entry 0.
    FreeQueuedUniformWrites();

    // Integers are queued as 4-byte ints, not as floats. 4.9 is cut to 4 rather than rounded to 5.
    Call("shader_set_uniform_i", {BoxInt32(0), BoxInt32(-3), BoxDouble(4.9)});
    Call("shader_set_uniform_i_array", {BoxInt32(0), ArrayValue({BoxInt32(7)})});
    // The entries are read by index below, so the test has to stop here if one is absent.
    ASSERT_EQ(QueuedUniformWriteCount(), 2);
    int32_t ints[2];
    std::memcpy(ints, QueuedUniformWrites()[0].bytes, 8);
    EXPECT_EQ(QueuedUniformWrites()[0].size, 8u);
    EXPECT_EQ(ints[0], -3);
    EXPECT_EQ(ints[1], 4);

    // A plain number where an array is expected raises an error; it is not taken as an array of
    // one.
    Call("shader_set_uniform_f_array", {BoxInt32(0), BoxDouble(3)});
    EXPECT_NE(raised.find("array"), std::string::npos) << raised;
}

TEST_F(ShaderBuiltins, MatrixArraysAreWholeMatrices) {
    // 32 numbers make two 4 by 4 matrices, the smallest case that shows more than one matrix going
    // into a single write.
    std::vector<twval> m32;
    for (int i = 0; i < 32; ++i) m32.push_back(BoxDouble(i));
    // Matrix elements skip the conversion that shader_set_uniform_f_array makes, so callers must
    // pass doubles. The one int shows up as a NaN at its own place and does not disturb its
    // neighbours, as element 31 shows.
    m32[5] = BoxInt32(5);  // not a double: taken unconverted, a NaN
    Call("shader_set_uniform_matrix_array", {BoxInt32(0), ArrayValue(m32)});
    EXPECT_EQ(raised, "");
    ASSERT_EQ(QueuedUniformWriteCount(), 1);
    const std::vector<float> got = QueuedFloats()[0];
    ASSERT_EQ(got.size(), 32u);
    EXPECT_EQ(got[31], 31.0f);
    EXPECT_TRUE(std::isnan(got[5]));

    // 20 is more than one matrix but not a multiple of 16, and 0 holds no matrix at all. Both
    // raise an error and queue nothing.
    for (size_t n : {size_t{20}, size_t{0}}) {
        Call("shader_set_uniform_matrix_array", {BoxInt32(0), ArrayValue(std::vector<twval>(n, BoxDouble(1)))});
        EXPECT_NE(raised.find("shader_set_uniform_matrix_array() - Illegal array count"), std::string::npos)
            << n << ": " << raised;
    }
    EXPECT_EQ(QueuedUniformWriteCount(), 1);

    Call("shader_set_uniform_matrix", {BoxInt32(1000)});
    ASSERT_EQ(QueuedUniformWriteCount(), 2);
    // Called with a handle alone it still queues one whole matrix: 16 floats of 4 bytes are 64.
    EXPECT_EQ(QueuedUniformWrites()[1].size, 64u);
}

TEST_F(ShaderBuiltins, BufferFloatsStayInsideTheBuffer) {
    const int32_t b = ArgToInt32(Call("buffer_create", {BoxInt32(16), BoxInt32(0), BoxInt32(1)}));
    // Four floats fill the 16 bytes exactly, so any range reaching further leaves the buffer.
    for (float f : {1.0f, 2.0f, 3.0f, 4.0f}) Call("buffer_write", {BoxInt32(b), BoxInt32(kBufferF32), BoxDouble(f)});
    // Offset in bytes, count in floats.
    Call("shader_set_uniform_f_buffer", {BoxInt32(1000), BoxInt32(b), BoxInt32(4), BoxInt32(3)});
    EXPECT_EQ(raised, "");
    ASSERT_EQ(QueuedUniformWriteCount(), 1);
    // Byte offset 4 skips the 1.0, and the 3 floats after it end at byte 16, the last position
    // that is still allowed.
    EXPECT_EQ(QueuedFloats()[0], (std::vector<float>{2, 3, 4}));

    struct Case {
        int32_t buffer, offset, count;
        const char* message;
    };
    // With 16 bytes, offset 4 and count 4 would end at 4 + 4 * 4 = 20. In the last row offset plus
    // four times count does not fit in 32 bits, so the range check must not be fooled by a wrapped
    // sum. A count of 0 is an error here, unlike an empty array in shader_set_uniform_f_array.
    const Case cases[] = {
        {b + 100, 0, 1, "Illegal Buffer Index "},
        {b, -4, 1, "Illegal Buffer Offset -4"},
        {b, 0, 0, "Illegal Buffer Count 0. Trying to read outside of the buffer."},
        {b, 4, 4, "Illegal Buffer Count 4. Trying to read outside of the buffer."},
        {b, 0x7FFFFFF0, 0x7FFFFFF0, "Illegal Buffer Count 2147483632. Trying to read outside of the buffer."},
    };
    for (const Case& c : cases) {
        Call("shader_set_uniform_f_buffer", {BoxInt32(1000), BoxInt32(c.buffer), BoxInt32(c.offset), BoxInt32(c.count)});
        EXPECT_NE(raised.find(c.message), std::string::npos) << raised;
    }
    // Still only the valid write from above: a refused range queues nothing.
    EXPECT_EQ(QueuedUniformWriteCount(), 1);
    Call("buffer_delete", {BoxInt32(b)});
}

TEST_F(ShaderBuiltins, StubsAndCornerIds) {
    // The answer is true whatever the arguments are, even for a string that names no shader.
    EXPECT_EQ(Call("shader_is_compiled", {Str("anything"), BoxInt32(3)}), kTrue);
    EXPECT_EQ(Call("shaders_are_supported", {}), kTrue);
    Call("shader_enable_corner_id", {kTrue});
    EXPECT_TRUE(GetCornerIdFlag());
    // The argument is read as a truth value, so the number 0 switches the flag off just as false
    // would.
    Call("shader_enable_corner_id", {BoxInt32(0)});
    EXPECT_FALSE(GetCornerIdFlag());
}

TEST_F(ShaderBuiltins, ALayerShaderIsAppliedAroundTheLayer) {
    CRoomTW* room = AddNewRoom();
    // layer_create adds to the current room, so the new room has to be made current first.
    SetCurrentRoom(room);
    const int32_t layer = ArgToInt32(Call("layer_create", {BoxInt32(10), Str("Waves")}));
    Call("layer_shader", {BoxInt32(layer), Ref()});
    EXPECT_EQ(raised, "");
    // Applied at once and stored, so the layer's hooks apply it whenever it draws.
    EXPECT_EQ(GetRenderState()->shader, shader->program);
    EXPECT_EQ(ValueToShader(Call("layer_get_shader", {BoxInt32(layer)})), shader);
    CLayer* l = LayerManager::GetLayerById(room, layer);
    const VisibleRect rect{};
    // layer_shader has already selected the program, so the end hook comes first here: it must
    // bring back the default before the begin hook can be seen to select the program again.
    LayerEffectComponent::OnLayerEnd(rect, room, l, 8, 0);
    EXPECT_EQ(GetRenderState()->shader, GetDefaultShader());
    LayerEffectComponent::OnLayerBegin(rect, room, l, 8, 0);
    EXPECT_EQ(GetRenderState()->shader, shader->program);
    LayerEffectComponent::OnLayerEnd(rect, room, l, 8, 0);

    // Passing -1 removes the stored shader, and reading it back gives -1 as well.
    Call("layer_shader", {BoxInt32(layer), BoxInt32(-1)});
    EXPECT_EQ(Call("layer_get_shader", {BoxInt32(layer)}), BoxInt32(-1));
    // The room stops being current before its layers are cleared, so later tests do not find it as
    // the current room.
    SetCurrentRoom(nullptr);
    LayerManager::ClearRoomLayers(room);
}

}  // namespace
}  // namespace tw
