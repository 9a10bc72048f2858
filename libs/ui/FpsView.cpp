#include <imgui.h>

#include <memory>

#include "core/Profiler.h"
#include "ui/DebugView.h"
#include "ui/LinePlot.h"
#include "ui/Overlay.h"

namespace tw {

void MakeFpsView() {
    if (GetFpsView()) return;
    auto view = std::make_unique<FPSView>();
    FPSView* made = view.get();
    SystemDebugViews().push_back(std::move(view));
    SetFpsView(made);
}

void FPSView::Draw() {
    if (firstDraw) {
        if (drawCount == 0) {
            ImGui::SetNextWindowPos(ImVec2(40, 20), ImGuiCond_Always);
            ImGui::SetNextWindowSize(ImVec2(500, 450), ImGuiCond_Always);
        }
        ImGui::SetNextWindowCollapsed(collapsed, ImGuiCond_Always);
    }
    const bool open = ImGui::Begin("Performance", &visible, ImGuiWindowFlags_MenuBar);
    if (open && ImGui::BeginMenuBar()) {
        if (ImGui::BeginMenu("File", true)) {
            ImGui::MenuItem("Open..", "Ctrl+O", false);
            ImGui::MenuItem("Save", "Ctrl+S", false);
            if (ImGui::MenuItem("Close", "Ctrl+W", false)) visible = false;
            ImGui::EndMenu();
        }
        ImGui::EndMenuBar();
    }
    if (open) {
        const Profiler& profiler = GetProfiler();
        if (plot::BeginPlot("FPS", -1, 180, plot::kPlotNoLegend)) {
            plot::SetupAxis(plot::kAxisX, "second", plot::kAxisAutoFit);
            plot::SetupAxis(plot::kAxisY, "frames", plot::kAxisAutoFit);
            plot::SetupAxisLimits(plot::kAxisY, 30, 90, plot::kCondOnce);
            plot::PushLineColour(0, 1, 0.25f, 1);
            plot::PlotLine("fps", profiler.SecondsHistory(), profiler.FpsHistory(), profiler.SecondSamples(),
                           profiler.SecondWriteIndex(), sizeof(float));
            plot::PopLineColour();
            plot::EndPlot();
        }
        if (plot::BeginPlot("Duration (ms)", -1, 180)) {
            plot::SetupAxis(plot::kAxisX, "frame", plot::kAxisAutoFit);
            plot::SetupAxis(plot::kAxisY, "ms", plot::kAxisAutoFit);
            plot::PushLineColour(1, 0.75f, 0, 1);
            plot::PlotLine("milliseconds", profiler.FrameHistory(), profiler.MillisecondsHistory(),
                           profiler.FrameSamples(), profiler.FrameWriteIndex(), sizeof(float));
            plot::PopLineColour();
            plot::PushLineColour(0.75f, 1, 0, 1);
            plot::PlotLine("milliseconds (with sleep)", profiler.FrameHistory(), profiler.MillisecondsWithSleepHistory(),
                           profiler.FrameSamples(), profiler.FrameWriteIndex(), sizeof(float));
            plot::PopLineColour();
            plot::EndPlot();
        }
    }
    ImGui::End();
}

}  // namespace tw
