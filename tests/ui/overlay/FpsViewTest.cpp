// The overlay pass drawn with Dear ImGui (no display: a context with its font atlas built): the
// FPS view's placement, its fold, the order and gating of the views, and the line plot's axes.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "core/Profiler.h"
#include "ui/DebugView.h"
#include "ui/LinePlot.h"
#include "ui/Overlay.h"

namespace tw {
namespace {

// Runs the overlay pass in a bare ImGui context and reads the outcome from ImGui's own window
// records, the plot's last ranges and the views' fields. Frame wraps one pass between NewFrame and
// Render, and CountingView adds its name to gDrawn whenever it is drawn, which gives the draw
// order. The settings, the FPS view and the list of script views are shared by the whole process,
// so the fixture resets them around each test. The last test needs no context: it checks how plot
// points are gathered from a ring.
std::vector<std::string> gDrawn;

class CountingView final : public DBGView {
public:
    explicit CountingView(const char* name) : DBGView(name) {}
    void Draw() override {
        gDrawn.push_back(name);
        ImGui::Begin(name.c_str(), &visible);
        ImGui::TextUnformatted("hello");
        ImGui::End();
    }
};

class OverlayPassTest : public ::testing::Test {
protected:
    // Does what a display backend would otherwise do, then puts the shared overlay state at a
    // known start.
    void SetUp() override {
        context = ImGui::CreateContext();
        plot::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // Without an ini file ImGui neither loads nor saves window positions, so a position from
        // an earlier run can't replace the one under test.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(800, 600);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        // Asking for the pixels builds the font atlas, which NewFrame needs; the pixels themselves
        // are not used.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        GetOverlaySettings() = OverlaySettings{};
        // The view must exist before ResetFps, which uses its pointer unchecked.
        MakeFpsView();
        ResetFps();
        ScriptDebugViews().clear();
        gDrawn.clear();
    }
    // The plot context goes before the ImGui context, the reverse of their creation.
    void TearDown() override {
        plot::DestroyContext();
        ImGui::DestroyContext(context);
        GetOverlaySettings() = OverlaySettings{};
        ResetFps();
        ScriptDebugViews().clear();
    }

    // firstDraw at 1 makes the next draw place the window again, as if it had never been shown.
    static void ResetFps() {
        FPSView& fps = *GetFpsView();
        fps.visible = false;
        fps.firstDraw = 1;
        fps.drawCount = 0;
        fps.collapsed = false;
    }

    // One ImGui frame running the overlay pass; `before` runs inside the frame first.
    template <typename F>
    void Frame(F&& before) {
        // `before` has to run after NewFrame, since ImGui calls need an open frame, and ahead of
        // the pass, so that the views meet its changes.
        ImGui::NewFrame();
        before();
        OverlayPass();
        ImGui::Render();
    }
    void Frame() {
        Frame([] {});
    }

    // Null until the window has been begun once in this context.
    static ImGuiWindow* Performance() { return ImGui::FindWindowByName("Performance"); }

    ImGuiContext* context = nullptr;
};

TEST_F(OverlayPassTest, TheFpsViewIsPlacedOnItsFirstDrawOnly) {
    FPSView& fps = *GetFpsView();
    fps.visible = true;
    Frame();
    ImGuiWindow* window = Performance();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Pos.x, 40.0f);
    EXPECT_EQ(window->Pos.y, 20.0f);
    EXPECT_EQ(window->SizeFull.x, 500.0f);
    EXPECT_EQ(window->SizeFull.y, 450.0f);
    EXPECT_EQ(fps.firstDraw, 0);
    EXPECT_EQ(fps.drawCount, 1);

    // Moved by the user, hidden and shown again: it stays where it was put.
    Frame([] { ImGui::SetWindowPos("Performance", ImVec2(100, 80)); });
    fps.visible = false;
    Frame();
    fps.visible = true;
    Frame();
    EXPECT_EQ(Performance()->Pos.x, 100.0f);
    EXPECT_EQ(Performance()->Pos.y, 80.0f);
    // Still 1 after two more frames with the view shown, so it does not count every frame drawn.
    EXPECT_EQ(fps.drawCount, 1);

    // Minimised by show_debug_overlay: folded at the next draw, not moved.
    const bool minimised = true;
    // The last two arguments are null, and the window keeps its place.
    ShowDebugOverlay(true, &minimised, nullptr, nullptr);
    Frame();
    EXPECT_TRUE(Performance()->Collapsed);
    EXPECT_EQ(Performance()->Pos.x, 100.0f);
    EXPECT_EQ(fps.drawCount, 2);
}

// Hidden script views are skipped, the others draw in list order, and one setting turns them all
// off.
TEST_F(OverlayPassTest, ScriptViewsDrawAfterTheSystemViewsWhileDebugViewsAreShown) {
    ScriptDebugViews().push_back(std::make_unique<CountingView>("first"));
    ScriptDebugViews().push_back(std::make_unique<CountingView>("hidden"));
    ScriptDebugViews().push_back(std::make_unique<CountingView>("last"));
    ScriptDebugViews()[0]->visible = true;
    ScriptDebugViews()[2]->visible = true;
    GetFpsView()->visible = true;
    Frame();
    EXPECT_EQ(gDrawn, (std::vector<std::string>{"first", "last"}));
    EXPECT_EQ(ScriptDebugViews()[0]->drawCount, 1);
    EXPECT_EQ(ScriptDebugViews()[1]->drawCount, 0);
    ASSERT_NE(ImGui::FindWindowByName("first"), nullptr);
    // The FPS window was begun before the script views.
    EXPECT_LT(Performance()->BeginOrderWithinContext, ImGui::FindWindowByName("first")->BeginOrderWithinContext);

    // The setting holds the views back without clearing their own visible flags, so they can
    // return when it is turned on again.
    GetOverlaySettings().showDebugViews = false;
    gDrawn.clear();
    Frame();
    EXPECT_TRUE(gDrawn.empty());
    EXPECT_TRUE(ScriptDebugViews()[0]->visible);
}

TEST_F(OverlayPassTest, TheFrameRatePlotKeepsItsLimitsUntilThereIsDataToFit) {
    Profiler& profiler = GetProfiler();
    // The profiler is shared, so its state is copied here and put back at the end.
    auto saved = std::make_unique<Profiler>(profiler);
    // With no seconds recorded the plot has nothing to fit and must show its fixed range of 30 to
    // 90.
    profiler.secondCount = 0;
    profiler.secondWriteIndex = 0;
    GetFpsView()->visible = true;
    Frame();
    plot::Range x, y;
    ASSERT_TRUE(plot::LastRanges("FPS", x, y));
    EXPECT_EQ(y.min, 30.0);
    EXPECT_EQ(y.max, 90.0);

    // Two samples are enough to fit: the y range becomes 58 to 61, and x spans the single step
    // between them.
    profiler.RecordFps(58.0f);
    profiler.RecordFps(61.0f);
    Frame();
    ASSERT_TRUE(plot::LastRanges("FPS", x, y));
    EXPECT_EQ(y.min, 58.0);
    EXPECT_EQ(y.max, 61.0);
    EXPECT_EQ(x.max - x.min, 1.0);
    profiler = *saved;
}

// Point i is read from index (offset + i) modulo count, and the stride is in bytes.
TEST(LinePlotPoints, RunFromTheOffsetThroughTheRing) {
    const float xs[5] = {0, 1, 2, 3, 4};
    const float ys[5] = {10, 11, 12, 13, 14};
    const float pairs[6] = {0, 100, 1, 101, 2, 102};  // x and y interleaved
    // With count 3 and offset 3 the start wraps to 0, giving 10, 11, 12. With count 5 and offset 2
    // the indices run 2, 3, 4, 0, 1. Offset -1 with count 2 wraps to index 1, giving 11, 10. A
    // stride of 8 skips over the other half of each interleaved pair.
    const struct {
        const float* x;
        const float* y;
        int32_t count, offset, stride;
        std::vector<float> expectedY;
    } cases[] = {
        {xs, ys, 3, 3, 4, {10, 11, 12}},             // fewer samples than the ring holds
        {xs, ys, 5, 2, 4, {12, 13, 14, 10, 11}},     // a wrapped ring: oldest first
        {xs, ys, 5, 0, 4, {10, 11, 12, 13, 14}},
        {pairs, pairs + 1, 3, 0, 8, {100, 101, 102}},
        {xs, ys, 0, 0, 4, {}},
        {xs, ys, 2, -1, 4, {11, 10}},
    };
    for (const auto& c : cases) {
        std::vector<plot::Point> points;
        plot::GatherPoints(c.x, c.y, c.count, c.offset, c.stride, points);
        std::vector<float> got;
        for (const plot::Point& p : points) got.push_back(p.y);
        EXPECT_EQ(got, c.expectedY) << c.count << " from " << c.offset;
    }
}

}  // namespace
}  // namespace tw
