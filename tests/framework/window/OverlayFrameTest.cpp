// A headless framework frame with the debug overlay shown (its menu bar, the FPS view over filled
// profiler rings and a script view) drawn over the window target, compared byte for byte with
// golden/overlay.png with one and with several rasteriser threads.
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
#include "render/Passes.h"
#include "ui/DebugView.h"
#include "ui/LinePlot.h"
#include "ui/Overlay.h"
#include "ui/OverlayRender.h"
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
            ImGui::TextUnformatted(coins.c_str());
            bool ticked = true;
            ImGui::Checkbox("god mode", &ticked);
            ImGui::Button("Reset");
        }
        ImGui::End();
    }
    std::string coins = "coins: 120";
};

// A game frame that ends its pass itself (as reading a surface back does): no pass is open at
// the frame's end.
void EndThePass() { FlushBatch(true); }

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

    static GoldenScriptView& ScriptView() { return static_cast<GoldenScriptView&>(*ScriptDebugViews()[0]); }

    // Frames until one draws no list and no layer (every list composited), then that frame's pixels.
    static std::vector<uint8_t> SteadyFrame() {
        bool steady = false;
        for (int i = 0; i < 20 && !steady; ++i) {
            FrameworkFrame();
            const OverlayRenderCounts counts = OverlayRenderLastCounts();
            steady = counts.listsDrawn == 0 && counts.endsDrawn == 0 && counts.layersDrawn == 0 &&
                     counts.layersComposited > 0;
        }
        EXPECT_TRUE(steady) << "the overlay's lists kept changing";
        return ReadFrame();
    }

    static std::vector<uint8_t> ReadFrame() {
        std::vector<uint8_t> pixels(size_t(kOverlayWidth) * kOverlayHeight * 4);
        EXPECT_TRUE(CopyTextureToBuffer(kWindowTarget, pixels.data(), 0, 0, kOverlayWidth, kOverlayHeight));
        return pixels;
    }

    void StartOverlay(bool layers = true) {
        FrameworkInit(nullptr, nullptr, kOverlayWidth, kOverlayHeight, true, false, true, false, "", "");
        OverlayRenderUseLayers(layers);
        GetOverlaySettings().shown = true;
    }

    FrameworkOptions savedOptions;
    std::unique_ptr<Profiler> savedProfiler;
};

// A list that changed keeps the start before the change in its layer and draws the rest onto the
// frame, then goes into its layer whole once it stays the same; the others stay composited from
// their layers. The frame after a change is the frame of a fresh start with the changed view, so
// no layer is left stale.
TEST_F(OverlayFrameTest, AChangedListIsDrawnAgainAndAnUnchangedOneIsNot) {
    StartOverlay();
    SteadyFrame();
    const int32_t lists = OverlayRenderLastCounts().layersComposited;
    ASSERT_GE(lists, 3);  // menu bar, "Performance", "Inventory"
    EXPECT_EQ(OverlayRenderLastCounts().layersKept, lists);

    ScriptView().coins = "coins: 121";
    // The window's frame and title, before the text, go into the layer in the frame of the change;
    // the rest is drawn while it settles (three frames more), then the whole list goes into its
    // layer once.
    const struct {
        int32_t ends, layersDrawn;
    } frames[] = {{1, 1}, {1, 0}, {1, 0}, {1, 0}, {0, 1}, {0, 0}};
    for (const auto& expected : frames) {
        FrameworkFrame();
        const OverlayRenderCounts counts = OverlayRenderLastCounts();
        EXPECT_EQ(counts.listsDrawn, 0);
        EXPECT_EQ(counts.endsDrawn, expected.ends);
        EXPECT_EQ(counts.layersDrawn, expected.layersDrawn);
        EXPECT_EQ(counts.layersComposited, lists);
    }
    const std::vector<uint8_t> changed = ReadFrame();

    ScriptView().visible = false;
    FrameworkFrame();
    EXPECT_EQ(OverlayRenderLastCounts().layersKept, lists - 1) << "the hidden view's layer is kept";

    TearDown();
    SetUp();
    ScriptView().coins = "coins: 121";
    StartOverlay();
    const std::vector<uint8_t> fresh = SteadyFrame();
    EXPECT_TRUE(changed == fresh) << "the frame after the change differs from a fresh start's";
}

// A plot of dense lines draws them as one picture made on the processor: the same pixels as its
// bars drawn one by one, however far each bar reaches. The empty rows between the two lines are
// left out: the picture is drawn as a quad a run of covered rows.
TEST_F(OverlayFrameTest, ADensePlotsPictureHasThePixelsOfItsBars) {
    Profiler& profiler = GetProfiler();
    for (int i = 0; i < Profiler::kFrameHistory; ++i)
        profiler.RecordFrame(float(4 + (i * 13) % 9) + float(i % 5) * 0.3f, float(16 + (i % 3)));
    StartOverlay();
    const std::vector<uint8_t> picture = SteadyFrame();
    uint32_t pictureElements = 0;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int n = 0; n < data->CmdListsCount; ++n)
        for (const ImDrawCmd& cmd : data->CmdLists[n]->CmdBuffer)
            if (cmd.TextureId && cmd.TextureId != ImGui::GetIO().Fonts->TexID) pictureElements += cmd.ElemCount;
    EXPECT_EQ(pictureElements, 12u) << "two runs of rows, a quad each";
    plot::UsePictures(false);
    const std::vector<uint8_t> bars = SteadyFrame();
    size_t differ = 0;
    while (differ < bars.size() && bars[differ] == picture[differ]) ++differ;
    EXPECT_EQ(differ, bars.size()) << "pixel " << differ / 4 % kOverlayWidth << ", " << differ / 4 / kOverlayWidth;
}

// Composited layers give the pixels of drawing every list onto the frame, within one step of
// rounding: the layers are premultiplied, placed where their lists draw and in ImGui's order.
TEST_F(OverlayFrameTest, CompositedLayersAreTheDirectDrawingWithinRounding) {
    StartOverlay();
    const std::vector<uint8_t> layered = SteadyFrame();
    OverlayRenderUseLayers(false);
    FrameworkFrame();
    EXPECT_EQ(OverlayRenderLastCounts().layersComposited, 0);
    EXPECT_EQ(OverlayRenderLastCounts().layersKept, 0);
    const std::vector<uint8_t> direct = ReadFrame();
    int worst = 0;
    size_t at = 0;
    for (size_t i = 0; i < direct.size(); ++i) {
        const int d = std::abs(int(layered[i]) - int(direct[i]));
        if (d > worst) {
            worst = d;
            at = i;
        }
    }
    EXPECT_LE(worst, 1) << "pixel " << at / 4 % kOverlayWidth << ", " << at / 4 / kOverlayWidth << " channel "
                        << at % 4 << ": " << int(layered[at]) << " composited, " << int(direct[at]) << " drawn";
}

// The profiler's samples of each frame, as a running game adds them: a frame's time, and now and
// then a frame rate. The FPS view's duration plot changes every frame, its frame-rate plot (higher
// in the same list) only with a new rate.
struct LiveSample {
    bool fps;
    float ms;
};
constexpr LiveSample kLiveSamples[] = {
    {false, 5}, {false, 9}, {false, 6},  {false, 12}, {false, 4}, {false, 7}, {false, 8}, {false, 5},
    {true, 6},  {false, 9}, {false, 11}, {false, 4},  {true, 7},  {false, 6}, {false, 5}, {false, 8},
    {false, 9}, {false, 4}, {false, 6},  {false, 7},  {false, 5}, {false, 8}, {false, 6}, {false, 9},
};

// A full ring of frame times: the duration plot's lines are dense, drawn as a picture.
void FillFrameRing() {
    for (int i = 0; i < Profiler::kFrameHistory; ++i)
        GetProfiler().RecordFrame(float(4 + (i * 13) % 9) + float(i % 5) * 0.3f, float(16 + (i % 3)));
}

std::vector<std::vector<uint8_t>> LiveFrames(OverlayRenderCounts* settled) {
    std::vector<std::vector<uint8_t>> frames;
    Profiler& profiler = GetProfiler();
    for (size_t i = 0; i < std::size(kLiveSamples); ++i) {
        if (kLiveSamples[i].fps) profiler.RecordFps(50.0f + kLiveSamples[i].ms);
        profiler.RecordFrame(kLiveSamples[i].ms, 16.0f + kLiveSamples[i].ms * 0.1f);
        FrameworkFrame();
        if (i == 7 && settled) *settled = OverlayRenderLastCounts();
        std::vector<uint8_t> pixels(size_t(kOverlayWidth) * kOverlayHeight * 4);
        EXPECT_TRUE(CopyTextureToBuffer(kWindowTarget, pixels.data(), 0, 0, kOverlayWidth, kOverlayHeight));
        frames.push_back(std::move(pixels));
    }
    return frames;
}

// A view whose end changes every frame (a live plot) keeps its steady start in a layer and draws
// only its end; a change higher up (a new frame rate) is never shown from a stale layer or picture.
// Every frame is the direct drawing's within one step of rounding.
TEST_F(OverlayFrameTest, ALivePlotsViewDrawsOnlyItsEndOverItsLayer) {
    // As many frames before the samples with layers and without, so that ImGui's frames match.
    constexpr int kStillFrames = 8;
    FillFrameRing();
    StartOverlay();
    for (int i = 0; i < kStillFrames; ++i) FrameworkFrame();
    ASSERT_EQ(OverlayRenderLastCounts().listsDrawn + OverlayRenderLastCounts().layersDrawn, 0);
    OverlayRenderCounts settled;
    const std::vector<std::vector<uint8_t>> layered = LiveFrames(&settled);
    EXPECT_EQ(settled.endsDrawn, 1);  // the FPS view
    EXPECT_EQ(settled.listsDrawn, 0);
    EXPECT_EQ(settled.layersDrawn, 0);

    TearDown();
    SetUp();
    // Drawn directly, and with the plots' bars rather than their pictures: a picture kept past a
    // change of its plot shows.
    FillFrameRing();
    StartOverlay(false);
    plot::UsePictures(false);
    for (int i = 0; i < kStillFrames; ++i) FrameworkFrame();
    const std::vector<std::vector<uint8_t>> direct = LiveFrames(nullptr);
    ASSERT_EQ(layered.size(), direct.size());
    for (size_t f = 0; f < direct.size(); ++f) {
        int worst = 0;
        size_t at = 0;
        for (size_t i = 0; i < direct[f].size(); ++i) {
            const int d = std::abs(int(layered[f][i]) - int(direct[f][i]));
            if (d > worst) {
                worst = d;
                at = i;
            }
        }
        EXPECT_LE(worst, 1) << "frame " << f << ", pixel " << at / 4 % kOverlayWidth << ", "
                            << at / 4 / kOverlayWidth << ": " << int(layered[f][at]) << " layered, "
                            << int(direct[f][at]) << " drawn";
    }
}

int gCallbackRuns = 0;

// A view whose list holds a callback after its first items, or at its very end.
class CallbackView final : public DBGView {
public:
    CallbackView(const char* title, float y, bool atEnd) : DBGView(title), y_(y), atEnd_(atEnd) {}
    void Draw() override {
        if (firstDraw) {
            ImGui::SetNextWindowPos(ImVec2(360, y_), ImGuiCond_Always);
            ImGui::SetNextWindowSize(ImVec2(200, 100), ImGuiCond_Always);
        }
        if (ImGui::Begin(name.c_str(), &visible)) {
            ImGui::TextUnformatted("before");
            if (!atEnd_) AddCallback();
            ImGui::TextUnformatted("after");
            if (atEnd_) AddCallback();
        }
        ImGui::End();
    }

private:
    static void AddCallback() {
        ImGui::GetWindowDrawList()->AddCallback([](const ImDrawList*, const ImDrawCmd*) { ++gCallbackRuns; },
                                                nullptr);
    }
    float y_;
    bool atEnd_;
};

// A list with a callback keeps the start before it in a layer, and the callback runs once every
// frame, at the list's end too: never drawn into a layer, never left out.
TEST_F(OverlayFrameTest, AListsCallbackRunsEveryFrameAndItsStartIsLayered) {
    ScriptDebugViews().push_back(std::make_unique<CallbackView>("Callback", 40, false));
    ScriptDebugViews().push_back(std::make_unique<CallbackView>("Last callback", 160, true));
    for (auto& view : ScriptDebugViews()) view->visible = true;
    StartOverlay();
    gCallbackRuns = 0;
    constexpr int kFrames = 8;
    for (int i = 0; i < kFrames; ++i) FrameworkFrame();
    EXPECT_EQ(gCallbackRuns, 2 * kFrames);
    const OverlayRenderCounts counts = OverlayRenderLastCounts();
    EXPECT_EQ(counts.endsDrawn, 2);
    EXPECT_EQ(counts.listsDrawn, 0);
}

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

// The overlay's lists go into the frame's last pass when the game's drawing ends over the window
// target, so a frame with the overlay runs no more passes than one without it; when no pass is open
// at the frame's end they get a pass of their own, with the same bytes.
TEST_F(OverlayFrameTest, TheOverlayDrawsInTheFramesPassOrElseInAPassOfItsOwn) {
    StartOverlay();
    const std::vector<uint8_t> inFramePass = SteadyFrame();
    auto passesOfAFrame = [] {
        const uint64_t before = twgpuGetRenderPassCount();
        FrameworkFrame();
        ReadFrame();  // waits for the device
        return twgpuGetRenderPassCount() - before;
    };
    const uint64_t shown = passesOfAFrame();
    EXPECT_EQ(OverlayRenderLastCounts().layersDrawn, 0);
    GetOverlaySettings().shown = false;
    const uint64_t hidden = passesOfAFrame();
    EXPECT_EQ(shown, hidden);
    GetOverlaySettings().shown = true;

    GetRenderFramework().coreFrame = EndThePass;
    const std::vector<uint8_t> ownPass = SteadyFrame();
    EXPECT_EQ(passesOfAFrame(), hidden + 1);
    GetRenderFramework().coreFrame = nullptr;
    EXPECT_TRUE(ownPass == inFramePass) << "the overlay in a pass of its own differs";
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
