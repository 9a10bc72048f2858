/*
 * Draws the overlay's menu bar and writes each choice straight into the state it shows: a view's
 * visible flag or the shared overlay settings. The drawing function talks only to the abstract
 * interface, and a thin adapter passes those calls to Dear ImGui. OverlayPass draws the bar before
 * the views, so a toggled view or a new alpha already counts in the same frame.
 */
#include "ui/OverlayMenu.h"

#include <imgui.h>

#include <cstdio>

#include "ui/DebugView.h"

namespace tw {

namespace {

class ImGuiMenus final : public OverlayMenuUi {
public:
    bool BeginMainMenuBar() override { return ImGui::BeginMainMenuBar(); }
    void EndMainMenuBar() override { ImGui::EndMainMenuBar(); }
    bool BeginMenu(const char* label, bool enabled) override { return ImGui::BeginMenu(label, enabled); }
    void EndMenu() override { ImGui::EndMenu(); }
    bool MenuItem(const char* label, bool selected, bool enabled) override {
        return ImGui::MenuItem(label, nullptr, selected, enabled);
    }
    void VersionTexts(const char* runtime, const char* game) override {
        // Measured from the bar's right edge: in a window 1280 wide the texts start at x = 880.
        ImGui::SameLine(ImGui::GetWindowWidth() - 400.0f);
        ImGui::TextUnformatted(runtime);
        ImGui::SameLine();
        ImGui::TextUnformatted(game);
    }
};

// Null entries are skipped, as in the overlay's own drawing loop.
void ViewItems(OverlayMenuUi& ui, DebugViewList& views) {
    for (const auto& view : views)
        if (view && ui.MenuItem(view->name.c_str(), view->visible, true)) view->visible = !view->visible;
}

}  // namespace

OverlayMenuUi& ImGuiMenuUi() {
    static ImGuiMenus menus;
    return menus;
}

void DrawOverlayMenuBar(OverlayMenuUi& ui) {
    // Each End call is made only when its Begin returned true, as Dear ImGui requires for menus
    // and the main menu bar.
    if (!ui.BeginMainMenuBar()) return;
    OverlaySettings& settings = GetOverlaySettings();
    DebugViewList& system = SystemDebugViews();
    DebugViewList& script = ScriptDebugViews();

    if (ui.BeginMenu("Debug", !system.empty() || !script.empty())) {
        ViewItems(ui, system);
        if (ui.MenuItem("DebugViews", settings.showDebugViews, true)) settings.showDebugViews = !settings.showDebugViews;
        ui.EndMenu();
    }
    if (ui.BeginMenu("Views", !script.empty() && settings.showDebugViews)) {
        ViewItems(ui, script);
        ui.EndMenu();
    }
    if (ui.BeginMenu("System", true)) {
        if (ui.BeginMenu("Scale", true)) {
            static const struct {
                const char* label;
                float value;
            } scales[] = {{"x0.5", 0.5f}, {"x1", 1.0f}, {"x2", 2.0f}, {"x3", 3.0f}, {"x4", 4.0f}};
            // Exact float comparison works here because a choice stores the same constant; a scale
            // of 1.5 set elsewhere ticks no item. The new scale takes hold at the next
            // OverlayFrame, which applies it before its ImGui frame begins.
            for (const auto& s : scales)
                if (ui.MenuItem(s.label, settings.scale == s.value, true)) settings.scale = s.value;
            ui.EndMenu();
        }
        if (ui.BeginMenu("Alpha", true)) {
            static const struct {
                const char* label;
                float value;
            } alphas[] = {{"0.5", 0.5f}, {"0.8", 0.8f}, {"1.0", 1.0f}};
            for (const auto& a : alphas)
                if (ui.MenuItem(a.label, settings.alpha == a.value, true)) settings.alpha = a.value;
            ui.EndMenu();
        }
        ui.EndMenu();
    }
    char runtime[64];
    char game[96];
    std::snprintf(runtime, sizeof runtime, "Tarnwick Korvel v%d.%d.%d.%d", 0, 0, 0, 0);
    std::snprintf(game, sizeof game, "- v%d.%d.%d.%d %s", 0, 0, 0, 0, "<gamename>");
    ui.VersionTexts(runtime, game);
    ui.EndMainMenuBar();
}

}  // namespace tw
