/*
 * Checks how shader programs lay out their uniform blocks, find members and samplers, take uniform
 * writes and cache their modules. Reflection data gives each member its place; a write by name or
 * index is cut to that member and copied into the program's uniformData. Writes queued by index
 * wait until they are applied to a program. The default program and the sampler slots outlive a
 * single test, so tests that alter them must allow for that.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "GpuFixture.h"
#include "render/DefaultProgram.h"
#include "render/GpuTextures.h"
#include "render/ShaderProgram.h"

namespace tw {
namespace {

// A program of given block sizes with a few members, for layout and write tests.
struct TestProgram {
    // Fill these before Make, which passes on pointers into them.
    std::vector<UniformBlockInfo> vblocks, fblocks;
    std::vector<UniformInfo> vuniforms, funiforms;
    std::vector<SamplerInfo> vsamplers, fsamplers;
    ShaderProgram* program = nullptr;

    void Make() {
        StageReflection v, f;
        v.blockCount = int32_t(vblocks.size());
        v.blocks = vblocks.data();
        v.uniformCount = int32_t(vuniforms.size());
        v.uniforms = vuniforms.data();
        v.samplerCount = int32_t(vsamplers.size());
        v.samplers = vsamplers.data();
        f.blockCount = int32_t(fblocks.size());
        f.blocks = fblocks.data();
        f.uniformCount = int32_t(funiforms.size());
        f.uniforms = funiforms.data();
        f.samplerCount = int32_t(fsamplers.size());
        f.samplers = fsamplers.data();
        f.colourOutputCount = 1;
        // The size 2 counts the one-letter text and its terminating zero.
        program = CreateShaderProgram("v", "v", 2, kCodeKindWgsl, "f", "f", 2, kCodeKindWgsl, v, f);
    }
    // Frees the program even when a failed ASSERT leaves the test early.
    ~TestProgram() { DestroyShaderProgram(program); }

    // Copies out n floats from a byte offset. Nothing is checked here, so the range must lie
    // within uniformSize.
    std::vector<float> Floats(uint64_t at, int n) const {
        std::vector<float> out(static_cast<size_t>(n));
        std::memcpy(out.data(), program->uniformData + at, size_t(n) * 4);
        return out;
    }
};

class ShaderPrograms : public twtest::GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        CreateRenderDefaults();
    }
};

TEST_F(ShaderPrograms, DefaultProgramLookups) {
    const ShaderProgram* p = GetDefaultShader();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->uniformSize, 1024u);
    EXPECT_EQ(p->BlockOffset(false, kGlobalBlockName), 0);
    EXPECT_EQ(p->BlockOffset(true, kGlobalBlockName), 768);
    EXPECT_EQ(p->vertex->codeSize, std::strlen(DefaultVertexShaderText()) + 1);
    // Vertex members count from 0 and fragment members from 1000, so one number names both stage
    // and member. An unknown name gives -1.
    struct Case {
        const char* name;
        int32_t index;
    } uniforms[] = {{"tw_Matrices", 0}, {"tw_FogStart", 3}, {"tw_Lights_Colour", 8}, {"tw_MipBias", 1000},
                    {"tw_AlphaRefValue", 1002}, {"tw_FogColour", 1004}, {"no_such_uniform", -1}};
    for (const Case& c : uniforms) EXPECT_EQ(p->GetUniformIndex(c.name), c.index) << c.name;
    EXPECT_EQ(p->GetSamplerIndex("tw_BaseTexture"), 0);
    EXPECT_EQ(p->GetSamplerIndex("no_such_sampler"), -1);
}

TEST_F(ShaderPrograms, BlocksStartAtMultiplesOf256) {
    // Each block takes its size rounded up to 256. For {64, 300} and {16}, the vertex blocks take
    // 256 and 512 bytes, the fragment block starts at 768 and the total is 1024. The -1ull is the
    // lookup's -1 for a stage without blocks, seen as unsigned.
    struct Case {
        std::vector<uint32_t> vertex, fragment;
        uint64_t fragmentAt, size;
    } cases[] = {{{20}, {300}, 256, 768}, {{64, 300}, {16}, 768, 1024}, {{}, {16}, 0, 256}, {{256}, {}, -1ull, 256}};
    for (const Case& c : cases) {
        TestProgram t;
        for (uint32_t s : c.vertex) t.vblocks.push_back({kGlobalBlockName, 0, 0, s});
        for (uint32_t s : c.fragment) t.fblocks.push_back({kGlobalBlockName, 0, 1, s});
        t.Make();
        EXPECT_EQ(t.program->uniformSize, c.size);
        EXPECT_EQ(uint64_t(t.program->BlockOffset(true, kGlobalBlockName)), c.fragmentAt);
        // Uniform data starts zeroed.
        EXPECT_EQ(std::vector<uint8_t>(t.program->uniformData, t.program->uniformData + c.size),
                  std::vector<uint8_t>(size_t(c.size), 0));
    }
}

TEST_F(ShaderPrograms, WritesFollowTheMemberLayout) {
    TestProgram t;
    t.vblocks = {{kGlobalBlockName, 0, 0, 160}};
    // The array has four 4-byte elements from offset 64, each in a 16-byte slot, so it ends at
    // 128, where the next member begins.
    t.vuniforms = {{"m", 0, 0, 64, 1, -1}, {"arr", 0, 64, 4, 4, 0}, {"after", 0, 128, 16, 1, -1}};
    t.fblocks = {{kGlobalBlockName, 0, 1, 32}};
    t.funiforms = {{"x", 1, 0, 4, 1, -1}, {"y", 1, 4, 4, 1, -1}, {"z", 1, 8, 8, 1, -1}};
    t.Make();
    ShaderProgram* p = t.program;
    float matrix[16];
    for (int i = 0; i < 16; ++i) matrix[i] = float(i + 1);
    // Lowered first, so that the 1 checked below can come only from this write.
    p->uniformDirty = 0;
    SetUniformByName(p, kGlobalBlockName, "m", matrix, 64, 0);
    EXPECT_EQ(t.Floats(0, 16), std::vector<float>(matrix, matrix + 16));
    EXPECT_EQ(p->uniformDirty, 1);
    // Three packed floats into a float[4] land 16 bytes apart; the fourth keeps its bytes.
    const float three[3] = {1.5f, 2.5f, 3.5f};
    SetUniformByName(p, kGlobalBlockName, "arr", three, 12, 0);
    EXPECT_EQ(t.Floats(64, 16), (std::vector<float>{1.5f, 0, 0, 0, 2.5f, 0, 0, 0, 3.5f, 0, 0, 0, 0, 0, 0, 0}));
    // Index 1002 is the fragment stage's third member, at the fragment block (256) + 8.
    const float z[2] = {7, 8};
    SetUniformByIndex(p, kGlobalBlockName, 1002, z, 8);
    EXPECT_EQ(t.Floats(256 + 8, 2), (std::vector<float>{7, 8}));
    // Names and indices that the program lacks write nothing.
    std::vector<uint8_t> before(p->uniformData, p->uniformData + p->uniformSize);
    SetUniformByName(p, kGlobalBlockName, "missing", z, 8, 0);
    SetUniformByName(p, "OtherBlock", "x", z, 8, 0);
    // These sit at the edges: 3 follows the last vertex member, 999 precedes the first fragment
    // member and 1003 follows the last one.
    for (int32_t index : {3, 999, 1003, -1, 5000}) SetUniformByIndex(p, kGlobalBlockName, index, z, 8);
    EXPECT_EQ(std::vector<uint8_t>(p->uniformData, p->uniformData + p->uniformSize), before);
}

TEST_F(ShaderPrograms, OversizedWritesStopAtTheMember) {
    TestProgram t;
    t.vblocks = {{kGlobalBlockName, 0, 0, 64}};
    // The member "last" has size 0 and starts at 60 in a 64-byte block, so four bytes are left for
    // it.
    t.vuniforms = {{"a", 0, 0, 4, 1, -1}, {"arr", 0, 16, 4, 2, 0}, {"b", 0, 48, 4, 1, -1}, {"last", 0, 60, 0, 0, -1}};
    t.Make();
    ShaderProgram* p = t.program;
    std::vector<float> many(1000, 9.0f);
    SetUniformByName(p, kGlobalBlockName, "a", many.data(), 4000, 0);
    EXPECT_EQ(t.Floats(0, 5), (std::vector<float>{9, 0, 0, 0, 0}));
    // Packed array elements beyond the array's two are dropped.
    SetUniformByName(p, kGlobalBlockName, "arr", many.data(), 4 * 7, 0);
    EXPECT_EQ(t.Floats(16, 9), (std::vector<float>{9, 0, 0, 0, 9, 0, 0, 0, 0}));
    // A member without a size reaches to the block's end, never past the uniform data.
    SetUniformByIndex(p, kGlobalBlockName, 3, many.data(), 4000);
    EXPECT_EQ(t.Floats(60, 1), (std::vector<float>{9}));
    EXPECT_EQ(t.Floats(48, 1), (std::vector<float>{0}));
    // An extra offset past the member writes nothing.
    SetUniformByName(p, kGlobalBlockName, "b", many.data(), 4, 4);
    // The 9 at the end is the value of "last" at offset 60, written above; "b" itself is still 0.
    EXPECT_EQ(t.Floats(48, 4), (std::vector<float>{0, 0, 0, 9}));
    // Offsets past the member, even ones that would wrap around, write nothing.
    std::vector<uint8_t> before(p->uniformData, p->uniformData + p->uniformSize);
    // The largest offset is 2^64 - 4: adding the 4 bytes of the write wraps to 0, which a check on
    // the sum alone would accept.
    for (uint64_t extra : {uint64_t(4), uint64_t(1) << 20, ~uint64_t(0) - 3})
        SetUniformByName(p, kGlobalBlockName, "a", many.data(), 4, extra);
    EXPECT_EQ(std::vector<uint8_t>(p->uniformData, p->uniformData + p->uniformSize), before);
}

TEST_F(ShaderPrograms, SamplerBindingByName) {
    TestProgram t;
    t.vsamplers = {{"shared", 0, 0}, {"vonly", 0, 1}};
    t.fsamplers = {{"fonly", 0, 2}, {"shared", 0, 3}};
    t.Make();
    EXPECT_EQ(t.program->GetSamplerIndex("fonly"), 2);
    EXPECT_EQ(t.program->GetSamplerIndex("missing"), 1);
    // The name stands for slot 0 in the vertex stage and slot 3 in the fragment stage, and both
    // must get the texture.
    SetSamplerTextureByName(t.program, "shared", 77);
    EXPECT_EQ(GetSamplerSlots()[0].texture, 77);
    EXPECT_EQ(GetSamplerSlots()[3].texture, 77);
    EXPECT_EQ(GetSamplerSlots()[1].texture, -1);
    SetSamplerTexture(8, 5);  // no such slot
    // The slots are shared by the whole process, so they are emptied again for the tests that
    // follow.
    for (int s = 0; s < kSamplerSlotCount; ++s) GetSamplerSlots()[s].texture = -1;
}

TEST_F(ShaderPrograms, UniformQueue) {
    // Only the first two of the four floats are queued, as 8 bytes. Of the four calls here, this
    // one and the integer one leave an entry; the index -1 and the count 0 do not.
    SetShaderUniformF(3, 2, 1, 2, 3, 4);
    QueueUniformWrite(-1, "abcd", 4);
    SetShaderUniformI(1002, 9, 5, 6, 7, 8);  // count above 4 takes four
    SetShaderUniformF(1, 0, 1, 2, 3, 4);     // count below 1 queues nothing
    ASSERT_EQ(QueuedUniformWriteCount(), 2);
    const QueuedUniformWrite* q = QueuedUniformWrites();
    EXPECT_EQ(q[0].index, 3);
    ASSERT_EQ(q[0].size, 8u);
    float f[2];
    std::memcpy(f, q[0].bytes, 8);
    EXPECT_EQ(f[0], 1.0f);
    EXPECT_EQ(f[1], 2.0f);
    EXPECT_EQ(q[1].size, 16u);
    // The default program lives for the process, and drawing writes its members: the member after
    // tw_FogStart gets a mark of this test's own.
    ShaderProgram* p = GetDefaultShader();
    // Index 3 is tw_FogStart, 4 bytes at offset 328, but its entry holds 8. A write not cut to the
    // member would put 2.0 over this mark at 332.
    const float mark = -7.5f;
    std::memcpy(p->uniformData + 332, &mark, 4);
    ApplyQueuedUniformWrites(p);
    EXPECT_TRUE(UniformQueueEmpty());
    float start;
    std::memcpy(&start, p->uniformData + 328, 4);
    EXPECT_EQ(start, 1.0f);  // tw_FogStart takes the first float only
    int32_t ref;
    // Index 1002 lies in the fragment block, at 768 + 36. It takes the first of the four queued
    // integers, 5.
    std::memcpy(&ref, p->uniformData + 768 + 36, 4);
    EXPECT_EQ(ref, 5);
    float rcp;
    std::memcpy(&rcp, p->uniformData + 332, 4);
    EXPECT_EQ(rcp, mark);
}

TEST_F(ShaderPrograms, ModulesAreCachedPerStage) {
    ShaderProgram* p = GetDefaultShader();
    WGPUShaderModule m = GetShaderModule(p->vertex);
    ASSERT_NE(m, nullptr);
    // The same stage must give the same handle again, while the fragment stage has one of its own.
    EXPECT_EQ(GetShaderModule(p->vertex), m);
    EXPECT_NE(GetShaderModule(p->fragment), m);
    ProgramStage unknown{"odd", 7, "x", 2, {}};
    EXPECT_EQ(GetShaderModule(&unknown), nullptr);
}

}  // namespace
}  // namespace tw
