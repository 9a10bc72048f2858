#include "ui/DebugView.h"

namespace tw {

namespace {

FPSView* gFpsView = nullptr;

}  // namespace

OverlaySettings& GetOverlaySettings() {
    static OverlaySettings settings;
    return settings;
}

DebugViewList& SystemDebugViews() {
    static DebugViewList views;
    return views;
}

FPSView* GetFpsView() { return gFpsView; }
void SetFpsView(FPSView* view) { gFpsView = view; }

DebugViewList& ScriptDebugViews() {
    static DebugViewList views;
    return views;
}

void ShowDebugOverlay(bool show, const bool* minimised, const float* scale, const float* alpha) {
    OverlaySettings& settings = GetOverlaySettings();
    settings.shown = show;
    if (FPSView* view = gFpsView) {
        view->visible = true;
        if (minimised) {
            view->collapsed = *minimised;
            view->firstDraw = 1;
        }
    }
    if (scale) settings.scale = *scale;
    if (alpha) settings.alpha = *alpha;
}

void RunDeferredDebugActions() {}

}  // namespace tw
