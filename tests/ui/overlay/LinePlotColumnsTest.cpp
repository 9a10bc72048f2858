// A line with more points than its plot has pixel columns is drawn as one bar a column, each as
// high as the line reaches in that column: no column is left out and none is too short.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>
#include <vector>

#include "ui/LinePlot.h"

namespace tw {
namespace {

struct Bar {
    float x0, y0, x1, y1;
};

class LinePlotColumnsTest : public ::testing::Test {
protected:
    void SetUp() override {
        context = ImGui::CreateContext();
        plot::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(800, 600);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    void TearDown() override {
        plot::DestroyContext();
        ImGui::DestroyContext(context);
    }

    // Plots ys against their index in a 400 x 200 plot; returns the rectangles drawn in the
    // line's colour (four vertices each) and counts every vertex of that colour.
    std::vector<Bar> Plot(const std::vector<float>& ys, size_t& lineVertices) {
        std::vector<float> xs(ys.size());
        for (size_t i = 0; i < xs.size(); ++i) xs[i] = float(i);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(500, 300));
        ImGui::Begin("plot");
        if (plot::BeginPlot("line", 400, 200, plot::kPlotNoLegend)) {
            plot::SetupAxis(plot::kAxisX, "x", plot::kAxisAutoFit);
            plot::SetupAxis(plot::kAxisY, "y", plot::kAxisAutoFit);
            plot::PushLineColour(1, 0, 0, 1);
            plot::PlotLine("line", xs.data(), ys.data(), int32_t(ys.size()));
            plot::PopLineColour();
            plot::EndPlot();
        }
        ImGui::End();
        ImGui::Render();
        const ImU32 red = IM_COL32(255, 0, 0, 255);
        std::vector<Bar> bars;
        lineVertices = 0;
        const ImDrawData* data = ImGui::GetDrawData();
        for (int n = 0; n < data->CmdListsCount; ++n) {
            const ImVector<ImDrawVert>& v = data->CmdLists[n]->VtxBuffer;
            for (int i = 0; i < v.Size; ++i) {
                if (v[i].col != red) continue;
                ++lineVertices;
                if (i + 3 < v.Size && v[i + 1].col == red && v[i + 2].col == red && v[i + 3].col == red) {
                    bars.push_back({v[i].pos.x, v[i].pos.y, v[i + 2].pos.x, v[i + 2].pos.y});
                    lineVertices += 3;
                    i += 3;
                }
            }
        }
        return bars;
    }

    ImGuiContext* context = nullptr;
};

TEST_F(LinePlotColumnsTest, ADenseZigzagFillsEveryColumnFromTopToBottom) {
    std::vector<float> ys(2000);
    for (size_t i = 0; i < ys.size(); ++i) ys[i] = float(i % 2);
    size_t vertices = 0;
    const std::vector<Bar> bars = Plot(ys, vertices);
    ASSERT_GT(bars.size(), 100u);
    EXPECT_LT(bars.size(), 400u);  // at most one a column of a plot narrower than 400 pixels
    EXPECT_EQ(vertices, 4 * bars.size());
    for (size_t i = 0; i < bars.size(); ++i) {
        EXPECT_EQ(bars[i].x1 - bars[i].x0, 1.0f) << i;
        if (i > 0) {
            EXPECT_EQ(bars[i].x0, bars[i - 1].x1) << "a column left out before bar " << i;
        }
        // Every column holds points at both ends of the range.
        EXPECT_EQ(bars[i].y0, bars[0].y0) << i;
        EXPECT_EQ(bars[i].y1, bars[0].y1) << i;
    }
    EXPECT_GT(bars[0].y1 - bars[0].y0, 50.0f);
}

TEST_F(LinePlotColumnsTest, NeighbouringBarsMeetWhereTheLineJumpsBetweenThem) {
    // A square wave: where a jump crosses from one column into the next, both bars hold the place
    // it crosses, so neighbouring bars overlap; a bar that stopped short would leave a gap.
    std::vector<float> ys(1000);
    for (size_t i = 0; i < ys.size(); ++i) ys[i] = float((i / 4) % 2);
    size_t vertices = 0;
    const std::vector<Bar> bars = Plot(ys, vertices);
    ASSERT_GT(bars.size(), 100u);
    for (size_t i = 1; i < bars.size(); ++i) {
        EXPECT_EQ(bars[i].x0, bars[i - 1].x1) << i;
        EXPECT_LE(bars[i].y0, bars[i - 1].y1) << i;
        EXPECT_GE(bars[i].y1, bars[i - 1].y0) << i;
    }
}

}  // namespace
}  // namespace tw
