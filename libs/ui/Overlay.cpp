#include "ui/Overlay.h"

#include <imgui.h>
#include <backends/imgui_impl_sdl.h>

#include <cmath>
#include <string>

#include "base/LoadSave.h"
#include "core/CoreHooks.h"
#include "input/InputListeners.h"
#include "ui/DebugView.h"
#include "ui/LinePlot.h"
#include "ui/OverlayMenu.h"
#include "ui/OverlayRender.h"

namespace tw {

namespace {

bool gStarted = false;
bool gInFrame = false;
std::string gIniPath;
ImGuiStyle gBaseStyle;
float gAppliedScale = 1.0f;

// The system views exist from start-up on, before any module registers.
CoreHookNode gMakeFpsView(StartupHooks, 0, [] { MakeFpsView(); });

// The scale of the settings, within what Dear ImGui can lay out.
float UsableScale(float scale) {
    if (!std::isfinite(scale) || scale <= 0.0f) return 1.0f;
    return scale < 0.25f ? 0.25f : scale > 8.0f ? 8.0f : scale;
}

void ApplyScale() {
    const float scale = UsableScale(GetOverlaySettings().scale);
    if (scale == gAppliedScale) return;
    ImGuiStyle& style = ImGui::GetStyle();
    style = gBaseStyle;
    style.ScaleAllSizes(scale);
    ImGui::GetIO().FontGlobalScale = scale;
    gAppliedScale = scale;
}

void DrawView(DBGView& view, float alpha) {
    ImGui::SetNextWindowBgAlpha(alpha);
    const bool first = view.firstDraw != 0;
    view.Draw();
    if (first) {
        view.firstDraw = 0;
        ++view.drawCount;
    }
}

// By index: a view's draw may not add or remove views, but a stale iterator must not be kept.
void DrawVisible(DebugViewList& views, float alpha) {
    for (size_t i = 0; i < views.size(); ++i)
        if (views[i] && views[i]->visible) DrawView(*views[i], alpha);
}

}  // namespace

void OverlayStart(SDL_Window* window) {
    if (gStarted) return;
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    plot::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    gIniPath.clear();
    if (!LoadSave_GetSavePrefix().empty()) LoadSave_ResolveSavePath(gIniPath, "imgui.ini");
    io.IniFilename = gIniPath.empty() ? nullptr : gIniPath.c_str();
    // Lines without the anti-aliased fringe: ImGui draws those as textured strips of thin
    // triangles, which cost the software device much of the overlay's drawing for the little they
    // add to its look. Plain lines are rectangles of one texel, and straight ones stay crisp.
    ImGui::GetStyle().AntiAliasedLines = false;
    gBaseStyle = ImGui::GetStyle();
    gAppliedScale = 1.0f;
    ImGui_ImplSDL2_InitForSDLRenderer(window);
    gStarted = true;
    gInFrame = false;
}

void OverlayShutdown() {
    if (!gStarted) return;
    if (gInFrame) ImGui::EndFrame();
    gInFrame = false;
    OverlayRenderShutdown();
    ImGui_ImplSDL2_Shutdown();
    plot::DestroyContext();
    ImGui::DestroyContext();
    gStarted = false;
}

bool OverlayStarted() { return gStarted; }

void OverlayInput(const CommonEvent& event) {
    if (gStarted && event.raw) ImGui_ImplSDL2_ProcessEvent(event.raw);
}

bool OverlayShown() { return GetOverlaySettings().shown; }

void OverlayFrame() {
    if (!gStarted) return;
    // A frame left open (its game frame ended by an error) is closed before the next begins.
    if (gInFrame) ImGui::EndFrame();
    ApplyScale();
    OverlayRenderNewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    gInFrame = true;
    OverlayPass();
}

ImDrawData* OverlayEndFrame() {
    if (!gStarted || !gInFrame) return nullptr;
    gInFrame = false;
    ImGui::Render();
    return ImGui::GetDrawData();
}

void OverlayPass() {
    DrawOverlayMenuBar(ImGuiMenuUi());
    const OverlaySettings& settings = GetOverlaySettings();
    DrawVisible(SystemDebugViews(), settings.alpha);
    if (GetOverlaySettings().showDebugViews) DrawVisible(ScriptDebugViews(), settings.alpha);
}

}  // namespace tw
