// Random setter, target and allocation sequences with a fixed seed, bad values included: nothing
// crashes or writes out of bounds (the sanitizers watch), and every frame still submits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "RenderFixture.h"

namespace twtest {
namespace {

using namespace tw;

class RandomSequenceTest : public RenderTest {};

TEST_F(RandomSequenceTest, EveryFrameStillSubmits) {
    // The standard fixes what this generator yields for a seed, so a failing frame comes back on
    // the next run. One more or one fewer draw anywhere shifts each later choice. The order in
    // which a call's arguments are evaluated is left to the compiler, so SetViewArea(anyFloat(),
    // ...) may get the same values in other places elsewhere.
    std::mt19937 rng(20261214);
    // Gives 0 to n - 1; n must not be zero, because it is the divisor.
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    const float kFloats[] = {0.0f, 1.0f, -1.0f, 0.5f, 64.0f, -16000.0f, 1e30f,
                             std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity()};
    // One call in three takes a table entry, NaN and the infinities among them; the rest are whole
    // numbers from -50 to 149.
    auto anyFloat = [&] { return pick(3) == 0 ? kFloats[pick(std::size(kFloats))] : float(pick(200)) - 50.0f; };
    // One code in four is any 32-bit value; the others run from -3 to 16, so they cross zero and
    // stay small.
    auto anyCode = [&] { return pick(4) == 0 ? int32_t(rng()) : int32_t(pick(20)) - 3; };

    const int32_t checker = MakeTexture(2, 2, {0xFF0000FF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF0000FF});
    const int32_t surface = CreateSurfaceTexture(32, 32, true, kTextureFormatRGBA8, -1);
    CreateRenderTarget(surface, 32, 32, 32, 32, 1, kTextureFormatRGBA8);
    // The surface is in this list and in the targets below, so a step can sample a texture that is
    // also bound as a target. The last three ids belong to no texture made here.
    const int32_t textures[] = {white, checker, surface, -1, 123456, int32_t(0x80000000)};
    const int32_t targets[] = {kWindowTargetId, surface, kWindowTargetId | kDepthIdBit};

    for (int frame = 0; frame < 40; ++frame) {
        // Read before the frame begins, so that whatever the frame submits counts towards the
        // check at its end.
        uint64_t submissions = GetRenderStats().submissions;
        RendererBeginFrame();
        SetRenderTarget(0, kWindowTargetId, -1);
        SetViewport(0, 0, kWidth, kHeight);
        ClearTargets(rng(), 1.0f, 0, 7);
        for (int step = 0; step < 60; ++step) {
            // The range must grow with the cases: 0 to 16 have labels and 17 falls to the default
            // branch.
            switch (pick(18)) {
                case 0: SetBlendEnable(anyCode()), SetSrcBlend(anyCode()), SetDestBlendAlpha(anyCode()); break;
                case 1: SetBlendEquation(anyCode()), SetCullMode(anyCode()), SetColourWriteMask(anyCode()); break;
                case 2:
                    SetStencilEnable(anyCode()), SetStencilFunc(anyCode()), SetStencilPassOp(anyCode());
                    SetStencilRef(anyCode()), SetStencilFailOp(anyCode());
                    break;
                case 3: SetZTestEnable(anyCode()), SetZFunc(anyCode()), SetZWriteEnable(anyCode()); break;
                case 4: SetAlphaRef(uint32_t(anyCode())), SetAlphaTestEnable(anyCode()); break;
                case 5: SetFogEnable(anyCode()), SetFogStart(anyFloat()), SetFogEnd(anyFloat()); break;
                case 6: {
                    int stage = int(pick(8));
                    SetSamplerAddressU(stage, anyCode()), SetSamplerMagFilter(stage, anyCode());
                    SetSamplerMipBias(stage, anyFloat()), SetSamplerMaxAniso(stage, anyCode());
                    SetStageTexture(stage, textures[pick(std::size(textures))]);
                    break;
                }
                case 7: {
                    float m[16];
                    // About three elements in four stay zero. The diagonal is set to 1 afterwards,
                    // so odd values survive only off it.
                    for (float& f : m) f = pick(4) == 0 ? anyFloat() : 0.0f;
                    m[0] = m[5] = m[10] = m[15] = 1.0f;
                    // Kinds run from -1 to 3, one step past the settable ones at either end.
                    SetMatrix(int(pick(5)) - 1, m);
                    break;
                }
                case 8: SetViewArea(anyFloat(), anyFloat(), anyFloat(), anyFloat(), anyFloat()); break;
                case 9: SetViewport(anyFloat(), anyFloat(), anyFloat(), anyFloat()); break;
                case 10: SetRenderTarget(int(pick(4)), targets[pick(std::size(targets))], pick(2) ? -1 : surface); break;
                case 11: {
                    uint32_t counts[] = {0, 1, 2, 3, 6, 100, pick(300), 70000, 0xFFFFFFFFu};
                    uint32_t n = counts[pick(std::size(counts))];
                    int32_t type = int32_t(pick(9));
                    void* p = AllocVertices(type, textures[pick(std::size(textures))], n);
                    // Filling the whole span asked for is what shows up an allocation that is too
                    // short. The limit leaves out only the 0xFFFFFFFF count; the next largest is
                    // 70000.
                    if (p && n < 100000) std::memset(p, int(pick(256)), size_t(n) * kDefaultVertexStride);
                    break;
                }
                case 12: {
                    uint32_t n = pick(3) == 0 ? 70000 : pick(40);
                    void* p = AllocFanVertices(format, textures[pick(std::size(textures))], n);
                    if (p) std::memset(p, 0x3F, size_t(n) * kDefaultVertexStride);
                    break;
                }
                case 13: ReturnUnusedVertices(pick(20)); break;
                case 14:
                    EmitQuadVertices(textures[pick(std::size(textures))], {anyFloat(), anyFloat()},
                                     {anyFloat(), anyFloat()}, {anyFloat(), anyFloat()}, {anyFloat(), anyFloat()},
                                     anyFloat(), anyFloat(), anyFloat(), anyFloat(), rng(), rng(), rng(), rng());
                    break;
                case 15: ClearTargets(rng(), anyFloat(), anyCode(), int32_t(pick(8))); break;
                case 16: {
                    // Pushes and pops are drawn independently, so a pop can meet an empty stack
                    // and a push can stay unmatched.
                    switch (pick(4)) {
                        case 0: GpuPushState(), PushSamplerStates(); break;
                        case 1: GpuPopState(), PopSamplerStates(); break;
                        case 2: PushRenderTargets(), SetRenderTarget(0, surface, -1); break;
                        default: PopRenderTargets(); break;
                    }
                    break;
                }
                default: {
                    float values[4] = {anyFloat(), anyFloat(), anyFloat(), anyFloat()};
                    // Gives -1 to 10, or 999 to 1010 after the addition, which reaches past both
                    // ends of the vertex and fragment index ranges. The count passed below runs
                    // from 0 to 5, around the usable 1 to 4.
                    int32_t index = int32_t(pick(12)) - 1;
                    if (pick(2)) index += 1000;
                    SetShaderUniformF(index, int32_t(pick(6)), values[0], values[1], values[2], values[3]);
                    SetDrawDepth(anyFloat());
                    if (pick(4) == 0) FlushBatch(pick(2) == 0);
                    break;
                }
            }
        }
        // Unwinds the pushes that the random steps left open; the loop relies on the pop returning
        // false once the stack is empty.
        while (PopRenderTargets()) {
        }
        FlushBatch(true);
        EXPECT_GT(GetRenderStats().submissions, submissions) << "frame " << frame;
        uint32_t pixel = 0;
        // Coordinates run from -8 to 71 on a 64-pixel window, so some reads fall outside it. The
        // value read is not compared with anything.
        ReadTexturePixels(kWindowTargetId, &pixel, int32_t(pick(80)) - 8, int32_t(pick(80)) - 8, 1, 1);
        // Undoes the random state before the next frame. The draw depth needs its own call, since
        // the defaults do not cover it.
        InitRenderDefaults(0, 0, kWidth, kHeight, false);
        SetDrawDepth(0);
    }
    EXPECT_GT(GetRenderStats().draws, 40u);
    // The device may refuse some of these draws (NaN viewports, zero-sized areas); it reports them
    // through its error callback, which is all that is asked of it here.
    errors.clear();
}

}  // namespace
}  // namespace twtest
