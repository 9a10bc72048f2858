// SHDR records read back: both stages' metadata into the program's reflection (uniform sizes by
// type, block sizes rounded to 16 and laid out at 256), empty metadata, two records of one name,
// names the resource names lack, binary stages, and damaged metadata refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ShaderTestSupport.h"
#include "core/CoreChunks.h"
#include "render/DefaultProgram.h"
#include "render/RenderState.h"
#include "render/ShaderProgram.h"
#include "render/ShaderResource.h"
#include "twvm/Errors.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

namespace tw {
namespace {

using test::ShaderGame;
using test::ShaderMeta;
using test::ShaderRecordBytes;

constexpr uint32_t kFloat = 0x1406, kVec4 = 0x8B52, kMat3 = 0x8B5B;

class ShaderRecords : public testing::Test {
protected:
    static void SetUpTestSuite() { RegisterShaderChunkHandler(); }
    void TearDown() override {
        ShaderTable().items.clear();
        ShaderTable().count = 0;
        CurrentShader() = nullptr;
        SetShader(nullptr);
    }
    // Loads the file; true when every chunk was read.
    bool Load(const std::vector<uint8_t>& file) {
        testing::internal::CaptureStdout();
        bool loaded = false;
        try {
            loaded = test::LoadBytes(file);
        } catch (const ScriptException&) {
        }
        printed = testing::internal::GetCapturedStdout();
        return loaded;
    }
    std::string printed;
};

TEST_F(ShaderRecords, MetadataBecomesTheProgramsReflection) {
    ShaderMeta vertex;
    vertex.blocks = {{"$Global", 0, 2, 7, 20}, {"extra", 0, 4, 0, 48}};
    vertex.uniforms = {{"u_time", 0, 0, kFloat, 0}, {"u_tint", 0, 16, kVec4, 0}, {"u_odd", 0, 32, 0x1234, 0},
                       {"u_rows", 0, 48, kMat3, 3}};
    vertex.inputs = {{"in_Position", 1, 0, 0}, {"in_Colour", 2, 0, 1}};
    ShaderMeta fragment;
    fragment.blocks = {{"$Global", 0, 3, 0, 16}};
    fragment.uniforms = {{"u_glow", 0, 0, kFloat, 0}};
    fragment.textures = {{"tw_BaseTexture", 0, 1}, {"u_noise", 0, 6}};
    fragment.samplers = {{"tw_BaseTexture", 0, 0}, {"u_noise", 0, 5}};
    fragment.outputs = {{"colour", 0, 0, 0}};
    ShaderRecordBytes record{"shd_wave", {}, {}};
    record.vertex.meta = vertex.Bytes();
    record.fragment.meta = fragment.Bytes();
    ASSERT_TRUE(Load(ShaderGame({{"spare_a", 0}, {"spare_b", 1}, {"shd_wave", 2}}, {record}))) << printed;

    CShaderTW* shader = GetShader(2);
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->name, "shd_wave");
    EXPECT_EQ(shader->tableIndex, 2);
    ShaderProgram* p = shader->program;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(shader->DrawProgram(), p);
    const StageReflection& vr = p->vertex->reflection;
    ASSERT_EQ(vr.blockCount, 2);
    EXPECT_STREQ(vr.blocks[0].name, "$Global");
    EXPECT_EQ(vr.blocks[0].binding, 2u);
    // 20 bytes are recorded as 32; 48 stay 48. Each block starts at a multiple of 256.
    EXPECT_EQ(vr.blocks[0].size, 32u);
    EXPECT_EQ(vr.blocks[1].size, 48u);
    EXPECT_EQ(p->uniformSize, 256u * 3);
    EXPECT_EQ(p->BlockOffset(true, "$Global"), 512);
    ASSERT_EQ(vr.uniformCount, 4);
    // Sizes by type; a type outside the table has none.
    EXPECT_EQ(vr.uniforms[0].elementSize, 4u);
    EXPECT_EQ(vr.uniforms[1].elementSize, 16u);
    EXPECT_EQ(vr.uniforms[1].offset, 16u);
    EXPECT_EQ(vr.uniforms[2].elementSize, 0u);
    EXPECT_EQ(vr.uniforms[0].arrayMarker, -1);
    EXPECT_EQ(vr.uniforms[3].elementCount, 3u);
    EXPECT_NE(vr.uniforms[3].arrayMarker, -1);
    ASSERT_EQ(vr.inputCount, 2);
    EXPECT_EQ(vr.inputs[1].usage, 2u);
    EXPECT_EQ(vr.inputs[1].location, 1u);
    EXPECT_EQ(p->fragment->reflection.colourOutputCount, 1);

    // The render core's look-ups see the names.
    EXPECT_EQ(p->GetUniformIndex("u_tint"), 1);
    EXPECT_EQ(p->GetUniformIndex("u_glow"), 1000);
    EXPECT_EQ(p->GetUniformIndex("nothing"), -1);
    EXPECT_EQ(p->GetSamplerIndex("u_noise"), 1);
    // The code reaches the stage as text of its own length.
    EXPECT_STREQ(static_cast<const char*>(p->vertex->code), record.vertex.code.c_str());
    EXPECT_EQ(p->vertex->codeSize, record.vertex.code.size());
    EXPECT_EQ(p->vertex->codeKind, kCodeKindWgsl);

    // Its global names it.
    twval global = CurrentThread().globalObject->GetPropertyByName("shd_wave");
    EXPECT_EQ(ValueToShader(global), shader);
    EXPECT_EQ(ShaderIndexFromValue(global), 2);
}

TEST_F(ShaderRecords, MetadataOfLengthZeroGivesAnEmptyStage) {
    ShaderMeta vertex;
    vertex.blocks = {{"$Global", 0, 2, 0, 64}};
    ShaderRecordBytes record{"shd_plain", {}, {}};
    record.vertex.meta = vertex.Bytes();
    ASSERT_TRUE(Load(ShaderGame({{"shd_plain", 0}}, {record})));
    CShaderTW* shader = GetShader(0);
    ASSERT_NE(shader, nullptr);
    ASSERT_NE(shader->program, nullptr);
    const StageReflection& fr = shader->program->fragment->reflection;
    EXPECT_EQ(fr.blockCount + fr.uniformCount + fr.samplerCount + fr.textureCount + fr.inputCount, 0);
    EXPECT_EQ(shader->program->uniformSize, 256u);
}

TEST_F(ShaderRecords, TheSecondRecordOfANameGetsNoIndex) {
    ShaderRecordBytes first{"shd_twice", {}, {}};
    ShaderRecordBytes second = first;
    second.vertex.code = "// the second";
    ASSERT_TRUE(Load(ShaderGame({{"shd_twice", 0}}, {first, second})));
    CShaderTW* kept = GetShader(0);
    ASSERT_NE(kept, nullptr);
    EXPECT_STREQ(static_cast<const char*>(kept->program->vertex->code), first.vertex.code.c_str());
    EXPECT_EQ(ShaderTable().count, 1);
    // The global keeps naming the first.
    EXPECT_EQ(ValueToShader(CurrentThread().globalObject->GetPropertyByName("shd_twice")), kept);
}

TEST_F(ShaderRecords, ANameTheResourceNamesLackHasAGlobalButNoIndex) {
    ASSERT_TRUE(Load(ShaderGame({}, {{"shd_loose", {}, {}}})));
    EXPECT_EQ(ShaderTable().count, 0);
    CShaderTW* shader = ValueToShader(CurrentThread().globalObject->GetPropertyByName("shd_loose"));
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->tableIndex, -1);
    EXPECT_EQ(ShaderIndexFromValue(BoxObject(shader->GetWrapper())), -1);
}

TEST_F(ShaderRecords, BinaryStagesDrawWithTheDefaultProgram) {
    ShaderRecordBytes record{"shd_binary", {}, {}};
    record.vertex.format = 2;
    record.vertex.code = std::string("\x03\x02\x23\x07\0\0\0\0", 8);
    ShaderMeta fragment;
    fragment.blocks = {{"$Global", 0, 3, 0, 16}};
    fragment.uniforms = {{"u_glow", 0, 0, kFloat, 0}};
    record.fragment.meta = fragment.Bytes();
    ASSERT_TRUE(Load(ShaderGame({{"shd_binary", 0}}, {record})));
    CShaderTW* shader = GetShader(0);
    ASSERT_NE(shader, nullptr);
    EXPECT_NE(printed.find("Shader shd_binary: only WGSL shaders run here (formats 2 and 1); the default shader "
                           "draws instead"),
              std::string::npos)
        << printed;
    EXPECT_EQ(shader->DrawProgram(), nullptr);
    EXPECT_EQ(shader->program->vertex->codeKind, kCodeKindSpirv);
    EXPECT_EQ(shader->program->vertex->codeSize, 8u);
    // Its uniforms can still be looked up and fed.
    EXPECT_EQ(shader->program->GetUniformIndex("u_glow"), 1000);
}

// Metadata whose tables or names leave the block, or whose uniform block no binding could hold, refuses
// the chunk instead of reading past it or allocating for it.
TEST_F(ShaderRecords, DamagedMetadataIsRefused) {
    struct Case {
        const char* what;
        size_t at;  // byte of the metadata block (after its length word) to overwrite
        uint32_t value;
    };
    const Case cases[] = {
        {"a table offset past the block", 4 + 28, 0xFFFFFF00u},
        {"a count larger than the block", 4 + 4, 100000},
        {"a name offset past the block", 52 + 4, 0x7FFFFFF0u},
        {"a name length past the block", 52 + 5 * 4 + 4, 0xFFFF},
        {"a uniform block larger than a binding", 52 + 4 * 4 + 4, 65537},
    };
    for (const Case& c : cases) {
        ShaderMeta meta;
        meta.blocks = {{"$Global", 0, 2, 0, 16}};
        std::vector<uint8_t> bytes = meta.Bytes();
        ASSERT_LT(c.at + 4, bytes.size()) << c.what;
        // The name of the one block sits right after the header and its entry.
        std::memcpy(&bytes[c.at], &c.value, 4);
        ShaderRecordBytes record{std::string("shd_damaged_") + std::to_string(&c - cases), {}, {}};
        record.vertex.meta = bytes;
        EXPECT_FALSE(Load(ShaderGame({}, {record}))) << c.what;
        EXPECT_NE(printed.find("Handler failed to parse chunk with ID: SHDR"), std::string::npos) << c.what;
    }
}

TEST(UniformTypeSizes, HoldsTheSixtySixTypes) {
    const auto& sizes = UniformTypeSizes();
    EXPECT_EQ(sizes.size(), 66u);
    EXPECT_EQ(sizes.at(0x1406), 4u);
    EXPECT_EQ(sizes.at(0x8B5B), 48u);
    EXPECT_EQ(sizes.at(0x8F48), 128u);
    EXPECT_EQ(sizes.count(0x8B5D), 0u);
}

}  // namespace
}  // namespace tw
