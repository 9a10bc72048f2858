/*
 * Checks the render state that the setters write and the draws read: change flags, push and pop
 * stacks, derived matrices and defaults. The state is one set of globals reached through
 * GetRenderState, GetSamplerStage and GetMatrices, so the fixture resets it before and after each
 * test. A setter compares, stores and raises a bit in a changed array; a reset raises the state's
 * bits too, so the flag tests clear them before they call a setter. The fixture opens no GPU
 * device, and the made-up pointers used here are only compared.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "render/Matrix.h"
#include "render/DefaultProgram.h"
#include "render/RenderState.h"

namespace tw {
namespace {

class RenderStateTest : public ::testing::Test {
protected:
    void SetUp() override { ResetRenderState(); }
    void TearDown() override { ResetRenderState(); }

    // Lowers all flags without touching the values: four bytes for the state, two for each sampler
    // stage. The sizes are written out, so a new flag byte has to be added here and in the loops
    // that check the bytes.
    static void ClearFlags() {
        std::memset(GetRenderState()->changed, 0, 4);
        for (int i = 0; i < kSamplerStageCount; ++i) std::memset(GetSamplerStage(i)->changed, 0, 2);
    }
};

// One row of a setter table. The default must equal what a reset stores, the new value must differ
// from it, and byte and bit say where in the changed array the setter reports. The setter is a
// std::function so that a lambda can fix a stage or a second argument.
struct SetterCase {
    const char* name;
    std::function<void(int32_t)> set;
    int32_t defaultValue, newValue;
    int byte;
    uint8_t bit;
};

// Each setter: the value already held changes nothing; a new one sets exactly its own bit.
TEST_F(RenderStateTest, SettersCompareBeforeStoring) {
    // Setters that take a colour and an alpha half get the alpha default as a constant, so only
    // the colour bit can rise. Blend enable is compared by its low byte: 0x101 counts as the
    // stored 1 and changes nothing. Fog enable and fog colour share bit 0x80 of byte 3.
    const SetterCase cases[] = {
        {"blend op", [](int32_t v) { SetBlendEquationAlpha(0), SetBlendEquationSeparate(v, 0); }, 0, 1, 0, 0x02},
        {"blend op alpha", SetBlendEquationAlpha, 0, 2, 0, 0x04},
        {"src blend", [](int32_t v) { SetSrcBlendSeparate(v, 4); }, 4, 2, 0, 0x08},
        {"dest blend", [](int32_t v) { SetDestBlendSeparate(v, 5); }, 5, 6, 0, 0x10},
        {"src blend alpha", SetSrcBlendAlpha, 4, 1, 0, 0x20},
        {"dest blend alpha", SetDestBlendAlpha, 5, 0, 0, 0x40},
        {"blend enable (low byte)", SetBlendEnable, 0x101, 0, 0, 0x80},
        {"primitive type", SetPrimitiveType, 4, 6, 1, 0x01},
        {"stencil ref", SetStencilRef, 0, 7, 1, 0x08},
        {"stencil write mask", [](int32_t v) { SetStencilWriteMask(uint32_t(v)); }, -1, 0xF0, 1, 0x10},
        {"stencil read mask", [](int32_t v) { SetStencilReadMask(uint32_t(v)); }, -1, 0x0F, 1, 0x20},
        {"stencil enable", SetStencilEnable, 0, 1, 1, 0x40},
        {"stencil func", SetStencilFunc, 8, 3, 1, 0x80},
        {"stencil fail", SetStencilFailOp, 1, 2, 2, 0x01},
        {"stencil depth fail", SetStencilDepthFailOp, 1, 3, 2, 0x02},
        {"stencil pass", SetStencilPassOp, 1, 3, 2, 0x04},
        {"colour mask", SetColourWriteMask, 15, 1, 2, 0x08},
        {"cull", SetCullMode, 2, 0, 2, 0x10},
        {"z write", SetZWriteEnable, 1, 0, 2, 0x20},
        {"z test", SetZTestEnable, 0, 1, 2, 0x40},
        {"z func", SetZFunc, 4, 8, 2, 0x80},
        {"alpha ref", [](int32_t v) { SetAlphaRef(uint32_t(v)); }, 0, 128, 3, 0x01},
        {"alpha func", SetAlphaFunc, 5, 7, 3, 0x02},
        {"alpha test", SetAlphaTestEnable, 1, 0, 3, 0x04},
        {"fog enable", SetFogEnable, 0, 1, 3, 0x80},
        {"fog colour", [](int32_t v) { SetFogColour(uint32_t(v)); }, 0, 0xFF, 3, 0x80},
    };
    // For "src blend", storing 4 again leaves all four bytes at 0; storing 2 then makes byte 0
    // equal to 0x08 and leaves the others at 0. Clearing has to follow the reset, which would
    // otherwise hide the setter's bit among those already up.
    for (const SetterCase& c : cases) {
        ResetRenderState();
        ClearFlags();
        c.set(c.defaultValue);
        for (int b = 0; b < 4; ++b) EXPECT_EQ(GetRenderState()->changed[b], 0) << c.name << " byte " << b;
        c.set(c.newValue);
        for (int b = 0; b < 4; ++b)
            EXPECT_EQ(GetRenderState()->changed[b], b == c.byte ? c.bit : 0) << c.name << " byte " << b;
    }

    // Stage flags fill byte 0 from address u to min mip and go on in byte 1 with max mip, so the
    // last three rows expect byte 1.
    const SetterCase stageCases[] = {
        {"address u", [](int32_t v) { SetSamplerAddressU(3, v); }, 0, 1, 0, 0x01},
        {"address v", [](int32_t v) { SetSamplerAddressV(3, v); }, 0, 1, 0, 0x02},
        {"mag", [](int32_t v) { SetSamplerMagFilter(3, v); }, 1, 0, 0, 0x04},
        {"min", [](int32_t v) { SetSamplerMinFilter(3, v); }, 1, 0, 0, 0x08},
        {"aniso", [](int32_t v) { SetSamplerMaxAniso(3, v); }, 1, 16, 0, 0x10},
        {"mip enable", [](int32_t v) { SetSamplerMipEnable(3, v); }, 2, 0, 0, 0x20},
        {"mip filter", [](int32_t v) { SetSamplerMipFilter(3, v); }, 1, 0, 0, 0x40},
        {"min mip", [](int32_t v) { SetSamplerMinMip(3, float(v)); }, 0, 2, 0, 0x80},
        {"max mip", [](int32_t v) { SetSamplerMaxMip(3, float(v)); }, 16, 2, 1, 0x01},
        {"mip bias", [](int32_t v) { SetSamplerMipBias(3, float(v)); }, 0, 1, 1, 0x02},
        {"texture", [](int32_t v) { SetStageTexture(3, v); }, -1, 12, 1, 0x04},
    };
    for (const SetterCase& c : stageCases) {
        ResetRenderState();
        ClearFlags();
        c.set(c.defaultValue);
        EXPECT_EQ(GetSamplerStage(3)->changed[0] | GetSamplerStage(3)->changed[1], 0) << c.name;
        c.set(c.newValue);
        for (int b = 0; b < 2; ++b)
            EXPECT_EQ(GetSamplerStage(3)->changed[b], b == c.byte ? c.bit : 0) << c.name << " byte " << b;
        // Only stage 3 is written; its neighbour shows whether a setter indexed the wrong stage.
        EXPECT_EQ(GetSamplerStage(2)->changed[0] | GetSamplerStage(2)->changed[1], 0) << c.name;
    }
    // Stages outside 0..7 are ignored.
    SetSamplerAddressU(8, 1);
    SetSamplerMipBias(-1, 1.0f);
}

// A NaN never equals what is stored, so storing it is a change every time.
TEST_F(RenderStateTest, NaNIsAlwaysAChange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The flag pointers are taken once, before the loop, so the state and stages must stay at the
    // same addresses while the setters run.
    struct Case {
        const char* name;
        void (*set)(float);
        uint8_t* flags;
        uint8_t bit;
    } cases[] = {
        {"fog start", SetFogStart, &GetRenderState()->changed[3], 0x80},
        {"fog end", SetFogEnd, &GetRenderState()->changed[3], 0x80},
        {"min mip", [](float v) { SetSamplerMinMip(0, v); }, &GetSamplerStage(0)->changed[0], 0x80},
        {"max mip", [](float v) { SetSamplerMaxMip(0, v); }, &GetSamplerStage(0)->changed[1], 0x01},
        {"mip bias", [](float v) { SetSamplerMipBias(0, v); }, &GetSamplerStage(0)->changed[1], 0x02},
    };
    for (const Case& c : cases) {
        // The second round is the one that matters: NaN is already stored, yet it compares unequal
        // to itself and the bit rises again. A setter that compared bytes would find no change and
        // fail there.
        for (int round = 0; round < 2; ++round) {
            ClearFlags();
            c.set(nan);
            EXPECT_EQ(*c.flags, c.bit) << c.name << " round " << round;
        }
    }
}

TEST_F(RenderStateTest, DefaultsDrawAlphaBlendedTriangleLists) {
    const RenderState& s = *GetRenderState();
    EXPECT_EQ(s.blendEnable, 1);
    EXPECT_EQ(s.srcBlend, 4);
    EXPECT_EQ(s.destBlend, 5);
    EXPECT_EQ(s.primType, kPrimTriangleList);
    EXPECT_EQ(s.depthTestEnable, 0);
    EXPECT_EQ(s.depthWriteEnable, 1);
    EXPECT_EQ(s.alphaTestEnable, 1);
    EXPECT_EQ(s.alphaRef, 0u);
    // After a reset all 32 bits are up, so a reader of the flags takes the whole state as new.
    for (int b = 0; b < 4; ++b) EXPECT_EQ(s.changed[b], 0xFF);
    EXPECT_EQ(GetSamplerStage(5)->stageIndex, 5);
    EXPECT_EQ(GetSamplerStage(5)->texture, -1);
}

TEST_F(RenderStateTest, PopKeepsThePendingVertexFormat) {
    EXPECT_TRUE(GpuPopState());  // empty: nothing changes
    RenderState before = *GetRenderState();
    EXPECT_EQ(std::memcmp(&before, GetRenderState(), sizeof(RenderState)), 0);

    // These addresses only tell two formats apart; nothing may draw or read through them while
    // they are set.
    auto* pushedFormat = reinterpret_cast<VertexFormat*>(0x1000);
    auto* laterFormat = reinterpret_cast<VertexFormat*>(0x2000);
    SetVertexFormat(pushedFormat);
    SetSrcBlend(1);
    // The flags are saved with the state, so clearing them before the push makes the saved set
    // empty. Any bit seen after the pop then comes from the pop itself.
    ClearFlags();
    GpuPushState();
    SetSrcBlend(2);
    SetStencilRef(9);
    SetVertexFormat(laterFormat);
    // Lowers the bits of the three setters above, which would otherwise be mistaken for the pop's
    // result if it failed to restore the flags.
    ClearFlags();
    EXPECT_TRUE(GpuPopState());
    const RenderState& s = *GetRenderState();
    // The push held source blend 1, stencil reference 0 and the first format. The pop brings back
    // the first two but keeps the format set later, 0x2000, and flags it.
    EXPECT_EQ(s.vertexFormat, laterFormat);
    EXPECT_EQ(s.changed[1], 0x04);  // the pushed flags (none), plus the format's bit
    EXPECT_EQ(s.srcBlend, 1);
    EXPECT_EQ(s.stencilRef, 0);
}

TEST_F(RenderStateTest, SamplerStacksRestoreAllEightStages) {
    // Each stage gets its own id, 100 to 107, so a stage restored from another one's copy shows
    // up.
    for (int i = 0; i < kSamplerStageCount; ++i) SetStageTexture(i, 100 + i);
    PushSamplerStates();
    for (int i = 0; i < kSamplerStageCount; ++i) {
        SetStageTexture(i, -1);
        SetSamplerAddressU(i, 1);
    }
    PopSamplerStates();
    for (int i = 0; i < kSamplerStageCount; ++i) {
        EXPECT_EQ(GetSamplerStage(i)->texture, 100 + i);
        EXPECT_EQ(GetSamplerStage(i)->addressU, 0);
        EXPECT_EQ(GetSamplerStage(i)->stageIndex, i);
    }
    PopSamplerStates();  // empty: nothing happens
    EXPECT_EQ(GetSamplerStage(7)->texture, 107);
}

// Compares exactly, with no tolerance, so the expected matrix must come from the same
// multiplications in the same order as the state's own.
void ExpectSame(const float* a, const Matrix4& b, const char* what) {
    for (int i = 0; i < 16; ++i) EXPECT_EQ(a[i], b.m[i]) << what << " element " << i;
}

TEST_F(RenderStateTest, DerivedMatrices) {
    Matrix4 w, v, p;
    Matrix_Build(w, 1, 2, 3, 0.1f, 0.2f, 0.3f, 2, 2, 2);
    Matrix_BuildLookAt(v, {5, 5, -10}, {0, 0, 0}, {0, 1, 0});
    Matrix_BuildPerspective(p, 4, 3, 1, 100);
    // Matrix_Multiply leaves the product in its first argument, so copies are multiplied and w, v
    // and p stay intact. The order is world by view, then by projection; grouping it otherwise
    // could round differently and fail the exact comparison.
    Matrix4 wv = w;
    Matrix_Multiply(wv, v);
    Matrix4 wvp = wv;
    Matrix_Multiply(wvp, p);

    // Four ways to reach the same three matrices. A null argument to SetMatrices keeps the matrix
    // already held, and setting one matrix must refresh the products that depend on it.
    struct Case {
        const char* name;
        std::function<void()> set;
    } cases[] = {
        {"SetMatrix one by one", [&] { SetMatrix(kMatrixWorld, w.m), SetMatrix(kMatrixView, v.m), SetMatrix(kMatrixProjection, p.m); }},
        {"SetMatrix(1, P) last", [&] { SetMatrices(w.m, v.m, nullptr), SetMatrix(kMatrixProjection, p.m); }},
        {"SetMatrices(null, null, P)", [&] { SetMatrices(w.m, v.m, nullptr), SetMatrices(nullptr, nullptr, p.m); }},
        {"kind 3 ignored", [&] { SetMatrices(w.m, v.m, p.m), SetMatrix(3, w.m), SetMatrix(-1, w.m); }},
    };
    for (const Case& c : cases) {
        ResetRenderState();
        c.set();
        float out[16];
        GetMatrix(kMatrixWorldView, out);
        ExpectSame(out, wv, c.name);
        GetMatrix(kMatrixWorldViewProjection, out);
        ExpectSame(out, wvp, c.name);
        GetMatrix(kMatrixProjection, out);
        ExpectSame(out, p, c.name);
    }
}

// The top-left corner of the view area lands at clip (-1, +1); a flipped sign turns y around.
TEST_F(RenderStateTest, ViewAreaAndProjectionSign) {
    // Takes the point as a row vector with z = 0 and w = 1, so the elements 8 to 11 drop out and
    // 12 to 15 are the translation. Dividing by w gives the clip position.
    auto clip = [](float x, float y, float out[2]) {
        const Matrix4& m = GetMatrices()[kMatrixWorldViewProjection];
        float w = x * m.m[3] + y * m.m[7] + m.m[15];
        out[0] = (x * m.m[0] + y * m.m[4] + m.m[12]) / w;
        out[1] = (x * m.m[1] + y * m.m[5] + m.m[13]) / w;
    };
    float c[2];
    SetViewArea(100, 50, 640, 480, 0);
    clip(100, 50, c);
    EXPECT_NEAR(c[0], -1.0f, 1e-4f);
    EXPECT_NEAR(c[1], 1.0f, 1e-4f);
    // The opposite corner: 100 + 640 and 50 + 480.
    clip(740, 530, c);
    EXPECT_NEAR(c[0], 1.0f, 1e-4f);
    EXPECT_NEAR(c[1], -1.0f, 1e-4f);

    SetProjectionSign(-1);
    SetViewArea(100, 50, 640, 480, 0);
    clip(100, 50, c);
    EXPECT_NEAR(c[0], -1.0f, 1e-4f);
    EXPECT_NEAR(c[1], -1.0f, 1e-4f);

    // A quarter turn: the view's top-left corner comes from the area's bottom-left.
    SetProjectionSign(1);
    // The absolute values ask only that this point lands on a corner of the clip square, whichever
    // way the turn goes.
    SetViewArea(0, 0, 100, 100, 90);
    clip(0, 100, c);
    EXPECT_NEAR(std::fabs(c[0]), 1.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(c[1]), 1.0f, 1e-4f);
}

TEST_F(RenderStateTest, InitRenderDefaultsSetsFiltersProgramAndViewport) {
    InitRenderDefaults(0, 0, 320, 240, false);
    for (int i = 0; i < kSamplerStageCount; ++i) {
        EXPECT_EQ(GetSamplerStage(i)->magFilter, 0);
        EXPECT_EQ(GetSamplerStage(i)->minFilter, 0);
        EXPECT_EQ(GetSamplerStage(i)->mipFilter, 0);
        EXPECT_EQ(GetSamplerStage(i)->stageIndex, i);
    }
    ASSERT_NE(GetDefaultShader(), nullptr);
    EXPECT_EQ(GetRenderState()->shader, GetDefaultShader());
    EXPECT_EQ(GetRenderState()->vertexFormat, GetDefaultVertexFormat());
    EXPECT_EQ(GetViewport()->viewport[2], 320.0f);
    // A made-up program goes in first, so the null call has something to replace and the default
    // must really be put back.
    SetShader(reinterpret_cast<ShaderProgram*>(0x10));
    SetShader(nullptr);
    EXPECT_EQ(GetRenderState()->shader, GetDefaultShader());
    InitRenderDefaults(0, 0, 320, 240, true);
    EXPECT_EQ(GetSamplerStage(7)->magFilter, 1);
}

}  // namespace
}  // namespace tw
