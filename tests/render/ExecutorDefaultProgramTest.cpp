// The default program drawn by its native stages and by the shader executor from its WGSL text:
// the same bytes for textured, coloured, alpha-tested, fogged and lit scenes.
#include <gtest/gtest.h>

#include "DrawFixture.h"
#include "webgpu/twgpu.h"

namespace executor_default {

class DefaultProgramBothWays : public twtest::DrawTest {
protected:
    // Every scene's read-back, one after another.
    std::vector<std::vector<uint8_t>> Scenes() {
        std::vector<std::vector<uint8_t>> images;
        const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
        tw::CreateTextureFromData(400, 2, 2, texels, 16, tw::kTextureFormatRGBA8);
        tw::UploadTextureImage(400, true);
        int32_t target = MakeSurface(16, 16, tw::kTextureFormatRGBA8);
        // A textured quad with a colour per corner, over part of the target.
        std::vector<twtest::Vertex> quad = {{-0.8f, -0.9f, 0, 0, 0, 0xFF2040FFu}, {0.7f, -0.6f, 0, 1, 0, 0x80FF8000u},
                                            {0.9f, 0.8f, 0, 1, 1, 0xFF00FF00u},   {0.9f, 0.8f, 0, 1, 1, 0xFF00FF00u},
                                            {-0.6f, 0.7f, 0, 0, 1, 0xC0123456u},  {-0.8f, -0.9f, 0, 0, 0, 0xFF2040FFu}};
        Draw(target, quad, 400);
        images.push_back(Read(target, 0, 0, 16, 16));
        // Alpha test: the corners under the reference are discarded.
        Float("tw_AlphaTestEnabled", 1.0f);
        Float("tw_AlphaRefValue", 0.6f);
        Draw(target, quad, 400);
        images.push_back(Read(target, 0, 0, 16, 16));
        Float("tw_AlphaTestEnabled", 0.0f);
        // Fog over depth.
        Float("tw_VS_FogEnabled", 1.0f);
        Float("tw_PS_FogEnabled", 1.0f);
        Float("tw_FogStart", -0.5f);
        Float("tw_RcpFogRange", 1.5f);
        Floats("tw_FogColour", {0.1f, 0.7f, 0.3f, 0.9f});
        quad[2].z = quad[3].z = 0.6f;
        Draw(target, quad, 400);
        images.push_back(Read(target, 0, 0, 16, 16));
        Float("tw_VS_FogEnabled", 0.0f);
        Float("tw_PS_FogEnabled", 0.0f);
        // Lit by a directional light and a point light.
        tw::VertexFormat format;
        format.AddElement(tw::kVertexTypeFloat3, tw::kVertexUsagePosition, 1);
        format.AddElement(tw::kVertexTypeFloat3, tw::kVertexUsageNormal, 2);
        format.AddElement(tw::kVertexTypeColour, tw::kVertexUsageColour, 4);
        format.AddElement(tw::kVertexTypeFloat2, tw::kVertexUsageTexcoord, 8);
        state.vertexFormat = &format;
        struct LitVertex {
            float x, y, z, nx, ny, nz;
            uint32_t colour;
            float u, v;
        };
        std::vector<LitVertex> lit = {{-0.9f, -0.9f, 0, 0, 0.3f, 1, 0xFFFFFFFFu, 0, 0},
                                      {0.9f, -0.9f, 0, 0.5f, 0, 1, 0xFF80FFFFu, 1, 0},
                                      {0.0f, 0.9f, 0, -0.2f, -0.4f, 1, 0xFFFFC0C0u, 0.5f, 1}};
        Float("tw_LightingEnabled", 1.0f);
        Floats("tw_AmbientColour", {0.1f, 0.05f, 0.0f, 0.0f});
        Floats("tw_Lights_Direction", {0, 0, -1, 1});
        Floats("tw_Lights_PosRange", {0, 0, 0, 0, 0.2f, 0.1f, 1, 2});
        Floats("tw_Lights_Colour", {0.3f, 0.4f, 0.2f, 1, 0.5f, 0.2f, 0.3f, 1});
        Draw(target, lit.data(), lit.size() * sizeof(LitVertex), uint32_t(lit.size()));
        images.push_back(Read(target, 0, 0, 16, 16));
        state.vertexFormat = tw::GetDefaultVertexFormat();
        return images;
    }
};

TEST_F(DefaultProgramBothWays, NativeAndExecutorDrawTheSameBytes) {
    std::vector<std::vector<uint8_t>> native = Scenes();
    // The same scenes again on a new device whose pipelines ignore the native program.
    TearDown();
    twgpuUseNativePrograms(0);
    SetUp();
    std::vector<std::vector<uint8_t>> executed = Scenes();
    twgpuUseNativePrograms(1);
    ASSERT_EQ(native.size(), executed.size());
    for (size_t i = 0; i < native.size(); ++i) {
        ASSERT_EQ(native[i].size(), executed[i].size());
        size_t differ = 0, first = native[i].size();
        for (size_t b = 0; b < native[i].size(); ++b)
            if (native[i][b] != executed[i][b]) {
                ++differ;
                if (first == native[i].size()) first = b;
            }
        EXPECT_EQ(differ, 0u) << "scene " << i << ": first difference at pixel " << first / 4 << " ("
                              << int(native[i][first / 4 * 4]) << "," << int(native[i][first / 4 * 4 + 1]) << ","
                              << int(native[i][first / 4 * 4 + 2]) << "," << int(native[i][first / 4 * 4 + 3])
                              << " native, " << int(executed[i][first / 4 * 4]) << ","
                              << int(executed[i][first / 4 * 4 + 1]) << "," << int(executed[i][first / 4 * 4 + 2])
                              << "," << int(executed[i][first / 4 * 4 + 3]) << " executed)";
    }
    // The scenes draw something.
    size_t lit = 0;
    for (uint8_t b : native[0]) lit += b != 0;
    EXPECT_GT(lit, 100u);
}

}  // namespace executor_default
