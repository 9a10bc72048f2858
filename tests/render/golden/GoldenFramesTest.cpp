// Scenes drawn through the render core into the headless window target and compared byte for byte
// with the PNG files of frames/. Run with KORVEL_UPDATE_GOLDENS=1 to write the files instead.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>

#include "../RenderFixture.h"
#include "Png.h"
#include "render/VertexBuffer.h"
#include "webgpu/twgpu.h"

namespace twtest {
namespace {

using namespace tw;

constexpr uint32_t kBackground = 0xFF402010;  // packed: red 0x10, green 0x20, blue 0x40
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kRed = 0xFF0000FF;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kBlue = 0xFFFF0000;

// The tests cast the memory from the vertex allocators to this type, so its field order and size
// must match the layout of `format`: position, texture coordinates, then packed colour.
struct Vertex {
    float x, y, z, u, v;
    uint32_t colour;
};

// Each test builds its scene inside a callback for Frame and hands the returned pixels to Check.
// Render state set in the callback stays set after Frame returns, so a test that draws twice has
// to restore the defaults itself.
class GoldenFramesTest : public RenderTest {
protected:
    void SetUp() override { StartRenderCore(kWidth, kHeight, 1 << 20); }

    // The target, viewport and view area are set before the callback runs, so a scene starts from
    // the same view whatever an earlier frame left behind. The callback may still change them for
    // its own draws.
    std::vector<uint8_t> Frame(const std::function<void()>& draw) {
        RendererBeginFrame();
        SetRenderTarget(0, kWindowTargetId, -1);
        SetViewport(0, 0, kWidth, kHeight);
        ClearTargets(kBackground, 1.0f, 0, 7);
        SetViewArea(0, 0, kWidth, kHeight, 0);
        draw();
        // Queued draws must reach the target before the pixels are read, or the end of the scene
        // would be absent from the result.
        FlushBatch(true);
        std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4, 0);
        ReadTexturePixels(kWindowTargetId, pixels.data(), 0, 0, kWidth, kHeight);
        return pixels;
    }

    void Check(const char* name, const std::vector<uint8_t>& pixels) {
        CheckGoldenPng(name, std::string(GOLDEN_DIR) + "/" + name + ".png", pixels, kWidth, kHeight);
    }

    // White falls where x + y is even, so the texel at (0, 0) is white and (1, 0) is red.
    int32_t Checker() {
        std::vector<uint32_t> px(16);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) px[size_t(y * 4 + x)] = ((x + y) % 2) ? kRed : kWhite;
        return MakeTexture(4, 4, px);
    }

    void Quad(int32_t texture, float x1, float y1, float x2, float y2, uint32_t colour, float u0 = 0, float v0 = 0,
              float u1 = 1, float v1 = 1) {
        DrawTexturedQuad(texture, x1, y1, x2, y2, u0, v0, u1, v1, colour, colour, colour, colour);
    }

    // Leaves the samplers of stage 0 on linear and clamp, so the defaults must be set again before
    // this scene is drawn a second time.
    void QuadScene(int32_t checker) {
        Quad(checker, 4, 4, 28, 28, kWhite, 0, 0, 2, 2);  // nearest, repeat
        SetSamplerMagFilter(0, 1);
        SetSamplerMinFilter(0, 1);
        SetSamplerAddressU(0, 1);
        SetSamplerAddressV(0, 1);
        // Coordinates from -0.5 to 1.5 reach half a texture past each edge, which makes the
        // clamped border visible.
        Quad(checker, 36, 4, 60, 28, kWhite, -0.5f, -0.5f, 1.5f, 1.5f);  // linear, clamp
        Quad(white, 4, 36, 40, 60, 0x80FF0000);
        // Overlaps the previous quad from x 24 to 40. Both have alpha 0x80, so the shared strip
        // depends on the draw order.
        Quad(white, 24, 36, 60, 60, 0x8000FF00);
        DrawTexturedQuad(white, 44, 30, 60, 34, 0, 0, 1, 1, kRed, kGreen, kBlue, kWhite);
    }
};

TEST_F(GoldenFramesTest, BlendedQuads) {
    int32_t checker = Checker();
    Check("quads", Frame([&] { QuadScene(checker); }));
    // Undoes the linear and clamp sampling that the first QuadScene left, so that both pictures
    // start from the same state.
    InitRenderDefaults(0, 0, kWidth, kHeight, false);
    Check("quads_flipped", Frame([&] {
              SetProjectionSign(-1);
              // Frame has already set the view area under the former sign, so it is set again for
              // the flipped sign to count.
              SetViewArea(0, 0, kWidth, kHeight, 0);
              QuadScene(checker);
              SetProjectionSign(1);
          }));
}

TEST_F(GoldenFramesTest, AlphaTest) {
    // The four texels have alpha 0, 64, 128 and 255, and each covers a 16-pixel column of the
    // 64-pixel quad. Reference 0 keeps the last three columns and reference 128 only the last.
    int32_t steps = MakeTexture(4, 1, {0x00FFFFFF, 0x40FFFFFF, 0x80FFFFFF, 0xFFFFFFFF});
    Check("alpha_test", Frame([&] {
              // With blending off, a texel that passes the test is written at full strength, so
              // the picture shows only which columns were discarded.
              SetBlendEnable(0);
              Quad(steps, 0, 8, 64, 28, kWhite);  // reference 0: only alpha 0 is discarded
              SetAlphaRef(128);
              Quad(steps, 0, 36, 64, 56, kWhite);  // alpha at or below 128 is discarded
          }));
}

TEST_F(GoldenFramesTest, Fog) {
    Check("fog", Frame([&] {
              SetFogEnable(1);
              SetFogColour(0x0000FF);  // red
              SetFogStart(16000.0f);   // the view stands at z = -16000
              SetFogEnd(16200.0f);
              for (int i = 0; i < 3; ++i) {
                  // The quads stand 16000, 16100 and 16200 from the view. With fog from 16000 to
                  // 16200 they are clear, half fogged and fully fogged.
                  SetDrawDepth(100.0f * float(i));
                  Quad(white, 4.0f + 20.0f * float(i), 8, 20.0f + 20.0f * float(i), 56, kWhite);
              }
              SetDrawDepth(0);
          }));
}

TEST_F(GoldenFramesTest, LitByTwoDirectionalAndOnePointLight) {
    VertexFormat lit;
    lit.AddElement(kVertexTypeFloat3, kVertexUsagePosition, 1);
    lit.AddElement(kVertexTypeFloat3, kVertexUsageNormal, 2);
    lit.AddElement(kVertexTypeColour, kVertexUsageColour, 4);
    lit.AddElement(kVertexTypeFloat2, kVertexUsageTexcoord, 8);
    struct LitVertex {
        float x, y, z, nx, ny, nz;
        uint32_t colour;
        float u, v;
    };
    // This is the render core's own light state, changed in place, so the test has to put it back
    // at the end.
    LightState& lights = *GetLightState();
    lights.lightingEnable = 1.0f;
    const float ambient[4] = {0.1f, 0.1f, 0.1f, 1.0f};
    std::memcpy(lights.ambient, ambient, sizeof(ambient));
    const float dir0[4] = {0, 0, 1, 1}, red[4] = {1, 0, 0, 1};
    const float dir1[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
    // Position (48, 40, -10) followed by a range of 40. Light 2 goes into posRange, while lights 0
    // and 1 go into direction.
    const float point[4] = {48, 40, -10, 40}, blue[4] = {0, 0, 1, 1};
    std::memcpy(lights.direction[0], dir0, 16);
    std::memcpy(lights.colour[0], red, 16);
    std::memcpy(lights.direction[1], dir1, 16);
    std::memcpy(lights.colour[1], green, 16);
    std::memcpy(lights.posRange[2], point, 16);
    std::memcpy(lights.colour[2], blue, 16);
    lights.enable[0] = lights.enable[1] = lights.enable[2] = 1.0f;
    // The fields are written directly, so the change mark has to be set by hand as well.
    lights.changed = 1;
    Check("lit", Frame([&] {
              // Draws a right-angled triangle with legs of length s. Its three corners share one
              // normal, so a directional light shades it evenly and only the point light varies
              // across it.
              auto tri = [&](float x, float y, float s, float nx, float ny, float nz) {
                  auto* v = static_cast<LitVertex*>(AllocVerticesFormat(kPrimTriangleList, &lit, white, 3));
                  v[0] = {x, y, 0, nx, ny, nz, kWhite, 0, 0};
                  v[1] = {x + s, y, 0, nx, ny, nz, kWhite, 1, 0};
                  v[2] = {x, y + s, 0, nx, ny, nz, kWhite, 0, 1};
              };
              tri(2, 2, 28, 0, 0, -1);     // faces the view: red, and blue near the point light
              tri(34, 2, 28, -1, 0, 0);    // faces +x: green
              tri(2, 34, 28, 0, 0, 1);     // faces away: ambient only
              tri(30, 30, 32, 0, 0, -1);   // near the point light
          }));
    FlushBatch(true);
    // Default values replace the whole record, so later tests start unlit. The flush above comes
    // first, so no queued draw can meet the cleared lights.
    lights = LightState{};
}

TEST_F(GoldenFramesTest, FanAndStrips) {
    Check("primitives", Frame([&] {
              // One centre and seven rim points make six triangles. The last rim point has the
              // angle of the first, 2π on, and closes the hexagon; both are blue, so no colour
              // seam shows.
              auto* fan = static_cast<Vertex*>(AllocFanVertices(format, white, 8));
              fan[0] = {16, 16, 0, 0, 0, kWhite};
              for (int k = 0; k < 7; ++k) {
                  float a = float(k) * 2.0f * float(M_PI) / 6.0f;
                  fan[k + 1] = {16 + 14 * std::cos(a), 16 + 14 * std::sin(a), 0, 0, 0, k % 2 ? kRed : kBlue};
              }
              // Six vertices in a zigzag make four triangles, each sharing an edge with the one
              // before.
              auto* strip = static_cast<Vertex*>(AllocVertices(kPrimTriangleStrip, white, 6));
              for (int k = 0; k < 6; ++k)
                  strip[k] = {34.0f + 5.0f * float(k), k % 2 ? 28.0f : 6.0f, 0, 0, 0, k % 2 ? kGreen : kWhite};
              auto* line = static_cast<Vertex*>(AllocVertices(kPrimLineStrip, white, 5));
              for (int k = 0; k < 5; ++k)
                  line[k] = {4.0f + 14.0f * float(k), k % 2 ? 58.0f : 38.0f, 0, 0, 0, kGreen};
              // A line list takes its vertices in pairs: a red line along y = 62 and a blue one
              // along x = 62, meeting in the corner (62, 62).
              auto* lines = static_cast<Vertex*>(AllocVertices(kPrimLineList, white, 4));
              lines[0] = {2, 62, 0, 0, 0, kRed};
              lines[1] = {62, 62, 0, 0, 0, kRed};
              lines[2] = {62, 34, 0, 0, 0, kBlue};
              lines[3] = {62, 62, 0, 0, 0, kBlue};
          }));
}

TEST_F(GoldenFramesTest, StencilWrittenThenTested) {
    Check("stencil", Frame([&] {
              SetStencilEnable(1);
              SetStencilFunc(8);
              SetStencilPassOp(3);
              SetStencilRef(1);
              // With no colour channel written, the first quad leaves only the value 1 in the
              // stencil.
              SetColourWriteMask(0);
              Quad(white, 16, 16, 48, 40, kWhite);
              SetColourWriteMask(15);
              SetStencilFunc(3);  // equal
              SetStencilPassOp(1);
              // Covers everything, yet appears only from x 16 to 48 and y 16 to 40, where the
              // stencil equals the reference 1.
              Quad(white, 0, 0, 64, 64, kGreen);
              SetStencilEnable(0);
          }));
}

TEST_F(GoldenFramesTest, ColourClearKeepsTheDepth) {
    Check("clear_colour", Frame([&] {
              SetZTestEnable(1);
              SetZFunc(2);  // less
              // The view stands at negative z, so -1000 is nearer than the 0 used for the green
              // quad.
              SetDrawDepth(-1000);
              Quad(white, 8, 8, 40, 40, kRed);
              // Mask 1 clears the colour alone. The red pixels turn blue but their depth stays, so
              // the green quad fails there and a blue square remains in a green field.
              ClearTargets(kBlue, 1.0f, 0, 1);
              SetDrawDepth(0);
              Quad(white, 0, 0, 64, 64, kGreen);  // behind the red quad's depth
              SetZTestEnable(0);
          }));
}

TEST_F(GoldenFramesTest, TargetDrawnThenSampled) {
    const int32_t surface = CreateSurfaceTexture(64, 64, true, kTextureFormatRGBA8, -1);
    CreateRenderTarget(surface, 64, 64, 64, 64, 1, kTextureFormatRGBA8);
    Check("target_sampled", Frame([&] {
              SetRenderTarget(0, surface, -1);
              SetViewport(0, 0, 64, 64);
              ClearTargets(0xFF00FFFF, 1.0f, 0, 7);  // yellow
              SetViewArea(0, 0, 64, 64, 0);
              Quad(white, 8, 8, 32, 32, kRed);
              Quad(white, 32, 32, 60, 48, kBlue);
              SetRenderTarget(0, kWindowTargetId, -1);
              // The viewport and view area still belong to the surface, so both are set again
              // after the return to the window.
              SetViewport(0, 0, kWidth, kHeight);
              SetViewArea(0, 0, kWidth, kHeight, 0);
              // Shrinks the 64 × 64 surface into 48 × 40 pixels.
              Quad(surface, 8, 4, 56, 44, kWhite);
          }));
}

TEST_F(GoldenFramesTest, FrozenBuffers) {
    const Vertex quad[6] = {{4, 4, 0, 0, 0, kRed},   {28, 4, 0, 0, 0, kRed},  {28, 28, 0, 0, 0, kBlue},
                            {28, 28, 0, 0, 0, kBlue}, {4, 28, 0, 0, 0, kGreen}, {4, 4, 0, 0, 0, kRed}};
    Vertex fan[7];
    fan[0] = {46, 20, 0, 0, 0, kWhite};
    // Six rim points over five steps close a pentagon. The first is blue and the last, at the same
    // place, is green, so the seam is visible.
    for (int k = 0; k < 6; ++k) {
        float a = float(k) * 2.0f * float(M_PI) / 5.0f;
        fan[k + 1] = {46 + 14 * std::cos(a), 20 + 14 * std::sin(a), 0, 0, 0, k % 2 ? kGreen : kBlue};
    }
    IVertexBuffer* quadBuffer = IVertexBuffer::Create(quad, sizeof(quad));
    IVertexBuffer* fanBuffer = IVertexBuffer::Create(fan, sizeof(fan));
    Check("frozen", Frame([&] {
              // Ordinary quads are drawn before and after the buffers, so the picture also depends
              // on batched and submitted draws keeping their order.
              Quad(white, 0, 40, 64, 60, kWhite);
              SubmitVertexBuffer(quadBuffer, 0, 6, format, kPrimTriangleList, white);
              SubmitVertexBuffer(fanBuffer, 0, 7, format, kPrimTriangleFan, white);
              // Vertices 3 to 5 are the second triangle of the quad, so this repeats pixels
              // already drawn.
              SubmitVertexBuffer(quadBuffer, 3, 3, format, kPrimTriangleList, white);  // from the fourth vertex
              Quad(white, 20, 44, 44, 56, kRed);
          }));
    // Frame has flushed its draws before it returns, so nothing queued still needs the buffers.
    delete quadBuffer;
    delete fanBuffer;
}

}  // namespace
}  // namespace twtest
