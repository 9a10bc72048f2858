// A headless framework frame with the debug overlay shown (its menu bar, the FPS view over filled
// profiler rings and a script view) drawn in its own pass over the window target, compared byte
// for byte with golden/overlay.png with one and with several rasteriser threads.
// KORVEL_UPDATE_GOLDENS=1 writes the file instead.
#include <gtest/gtest.h>

#include <SDL.h>
#include <imgui.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Png.h"
#include "base/LoadSave.h"
#include "core/GameExit.h"
#include "core/Profiler.h"
#include "framework/FrameworkOptions.h"
#include "framework/RenderFramework.h"
#include "render/Camera.h"
#include "render/DrawColour.h"
#include "render/GpuTextures.h"
#include "render/RenderState.h"
#include "render/RenderTargets.h"
#include "ui/DebugView.h"
#include "ui/Overlay.h"
#include "webgpu/twgpu.h"

namespace tw {
namespace {

constexpr int32_t kOverlayWidth = 640;
constexpr int32_t kOverlayHeight = 480;

class GoldenScriptView final : public DBGView {
public:
    GoldenScriptView() : DBGView("Inventory") {}
    void Draw() override {
        if (firstDraw) {
            ImGui::SetNextWindowPos(ImVec2(360, 300), ImGuiCond_Always);
            ImGui::SetNextWindowSize(ImVec2(240, 120), ImGuiCond_Always);
        }
        if (ImGui::Begin(name.c_str(), &visible)) {
            ImGui::TextUnformatted("coins: 120");
            bool ticked = true;
            ImGui::Checkbox("god mode", &ticked);
            ImGui::Button("Reset");
        }
        ImGui::End();
    }
};

int gDeferredRuns = 0;

class OverlayFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearGameExit();
        savedOptions = GetFrameworkOptions();
        savedProfiler = std::make_unique<Profiler>(GetProfiler());
        SetBackgroundColour(0x204060, 1.0);
        GetOverlaySettings() = OverlaySettings{};
        MakeFpsView();
        FPSView& fps = *GetFpsView();
        fps.firstDraw = 1;
        fps.drawCount = 0;
        fps.collapsed = false;
        fps.visible = true;
        ScriptDebugViews().clear();
        ScriptDebugViews().push_back(std::make_unique<GoldenScriptView>());
        ScriptDebugViews()[0]->visible = true;
        FillProfiler();
    }

    void TearDown() override {
        ReleaseFrameworkObjects();
        ResetRenderState();
        OverlayShutdown();
        if (SDL_WasInit(0)) SDL_Quit();
        GetRenderFramework().window = WindowRecord{};
        GetFrameworkOptions() = savedOptions;
        ResetDrawColourState();
        ResetCameraManager();
        unsetenv("SDL_VIDEODRIVER");
        ClearGameExit();
        GetOverlaySettings() = OverlaySettings{};
        GetFpsView()->visible = false;
        ScriptDebugViews().clear();
        GetProfiler() = *savedProfiler;
        twgpuSetThreadCount(0);
    }

    // Samples that do not depend on the clock: a frame rate around 60 and frame times with a
    // sleep that fills them up to about 16.7 ms.
    static void FillProfiler() {
        Profiler& p = GetProfiler();
        p.secondCount = p.secondWriteIndex = p.frameCount = p.frameWriteIndex = 0;
        p.secondsRecorded = p.framesRecorded = 0;
        for (int i = 0; i < 40; ++i) p.RecordFps(float(55 + (i * 7) % 11));
        for (int i = 0; i < 300; ++i) p.RecordFrame(float(4 + (i * 13) % 9), float(16 + (i % 3)));
    }

    std::vector<uint8_t> DrawOverlayFrames(uint32_t threads) {
        twgpuSetThreadCount(threads);
        FrameworkInit(nullptr, nullptr, kOverlayWidth, kOverlayHeight, true, false, true, false, "", "");
        GetOverlaySettings().shown = true;
        for (int i = 0; i < 3; ++i) FrameworkFrame();
        std::vector<uint8_t> pixels(size_t(kOverlayWidth) * kOverlayHeight * 4);
        EXPECT_TRUE(CopyTextureToBuffer(kWindowTarget, pixels.data(), 0, 0, kOverlayWidth, kOverlayHeight));
        return pixels;
    }

    FrameworkOptions savedOptions;
    std::unique_ptr<Profiler> savedProfiler;
};

TEST_F(OverlayFrameTest, TheShownOverlayDrawsOverTheHeadlessFrameAsTheGoldenFrame) {
    const std::string golden = std::string(OVERLAY_GOLDEN_DIR) + "/overlay.png";
    const std::vector<uint8_t> one = DrawOverlayFrames(1);
    EXPECT_EQ(GetFpsView()->drawCount, 1);
    twtest::CheckGoldenPng("overlay", golden, one, kOverlayWidth, kOverlayHeight);
    TearDown();
    SetUp();
    const std::vector<uint8_t> several = DrawOverlayFrames(4);
    EXPECT_TRUE(one == several) << "the frame differs with four rasteriser threads";
    twtest::CheckGoldenPng("overlay_threads", golden, several, kOverlayWidth, kOverlayHeight);
}

TEST_F(OverlayFrameTest, TheOverlayScaleScalesImGuisStyleAndFonts) {
    FrameworkInit(nullptr, nullptr, 64, 48, true, false, true, false, "", "");
    GetOverlaySettings().shown = true;
    FrameworkFrame();
    const ImGuiStyle base = ImGui::GetStyle();
    const struct {
        float scale;
        float applied;
    } cases[] = {{2.0f, 2.0f}, {0.5f, 0.5f}, {1.0f, 1.0f}, {0.0f, 1.0f}, {-3.0f, 1.0f}, {NAN, 1.0f}, {1e9f, 8.0f}};
    for (const auto& c : cases) {
        GetOverlaySettings().scale = c.scale;
        FrameworkFrame();
        EXPECT_EQ(ImGui::GetIO().FontGlobalScale, c.applied) << c.scale;
        EXPECT_EQ(ImGui::GetStyle().WindowPadding.x, std::floor(base.WindowPadding.x * c.applied)) << c.scale;
        EXPECT_EQ(ImGui::GetStyle().ItemSpacing.y, std::floor(base.ItemSpacing.y * c.applied)) << c.scale;
    }
}

TEST_F(OverlayFrameTest, AHiddenOverlayLeavesTheFrameToTheGame) {
    FrameworkInit(nullptr, nullptr, 64, 48, true, false, true, false, "", "");
    FrameworkFrame();
    std::vector<uint8_t> pixels(64 * 48 * 4);
    ASSERT_TRUE(CopyTextureToBuffer(kWindowTarget, pixels.data(), 0, 0, 64, 48));
    for (size_t i = 0; i < pixels.size(); i += 4) {
        ASSERT_EQ(pixels[i + 0], 0x60) << i;
        ASSERT_EQ(pixels[i + 1], 0x40) << i;
        ASSERT_EQ(pixels[i + 2], 0x20) << i;
    }
    EXPECT_EQ(GetFpsView()->drawCount, 0);
}

// Dear ImGui keeps its windows' places in "imgui.ini", which belongs in the game's save area, not
// in the folder the game runs from.
TEST_F(OverlayFrameTest, ImGuisSettingsFileIsWrittenInTheSaveArea) {
    namespace fs = std::filesystem;
    std::string area = (fs::temp_directory_path() / "korvel-imgui-XXXXXX").string();
    ASSERT_NE(mkdtemp(area.data()), nullptr);
    struct Restore {
        std::string prefix = LoadSave::SavePrePend;
        ~Restore() { LoadSave::SavePrePend = prefix; }
    } restore;
    LoadSave::SavePrePend = area + "/";
    const bool strayBefore = fs::exists("imgui.ini");
    FrameworkInit(nullptr, nullptr, 320, 240, true, false, true, false, "", "");
    GetOverlaySettings().shown = true;
    FrameworkFrame();
    OverlayShutdown();  // Dear ImGui writes its settings as its context ends
    std::ifstream file(area + "/imgui.ini");
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("[Window][Performance]"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("[Window][Inventory]"), std::string::npos) << text.str();
    EXPECT_EQ(fs::exists("imgui.ini"), strayBefore) << "written in the working folder";
    fs::remove_all(area);
}

}  // namespace
}  // namespace tw
