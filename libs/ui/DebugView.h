// The debug overlay's shared state: its settings, the window base class of every debug view and the
// two view lists (the system's views, such as the frame-statistics view, and the views scripts make).
// Everything here belongs to the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tw {

struct OverlaySettings {
    bool shown = false;           // read once at the start of each frame
    bool showDebugViews = true;   // the "DebugViews" menu item
    float scale = 1.0f;           // the "Scale" menu and show_debug_overlay
    float alpha = 0.8f;           // window background alpha of every view
};

OverlaySettings& GetOverlaySettings();

// A tool window of the overlay. The overlay clears firstDraw after the view's first draw and counts it.
class DBGView {
public:
    explicit DBGView(std::string viewName) : name(std::move(viewName)) {}
    virtual ~DBGView() = default;
    virtual void Draw() = 0;

    uint8_t firstDraw = 1;
    int32_t drawCount = 0;
    std::string name;  // window title and ImGui identity
    bool visible = false;
};

// The frame-statistics window ("Performance").
class FPSView : public DBGView {
public:
    FPSView() : DBGView("FPS") {}
    void Draw() override;

    bool collapsed = false;  // folded to its title bar at its next placement
};

using DebugViewList = std::vector<std::unique_ptr<DBGView>>;

// The system views, in order; holds the FPS view once the overlay's start-up hook has made it.
DebugViewList& SystemDebugViews();
// The FPS view, or null before the start-up hook ran.
FPSView* GetFpsView();
void SetFpsView(FPSView* view);

// The views scripts made, in creation order.
DebugViewList& ScriptDebugViews();

// show_debug_overlay: the shown flag, the FPS view opened (and folded or unfolded when minimised is
// given), scale and alpha when given.
void ShowDebugOverlay(bool show, const bool* minimised, const float* scale, const float* alpha);

// Script callbacks that gadgets asked for while the ImGui frame was being built. The overlay runs
// them once the ImGui frame has ended, in the same game frame, so that a script error cannot leave
// Dear ImGui in the middle of a frame.
void RunDeferredDebugActions();

}  // namespace tw
