#include "ui/DebugView.h"

#include <memory>
#include <utility>
#include <vector>

#include "ui/DebugViews.h"

namespace tw {

namespace {

FPSView* gFpsView = nullptr;
// What gadgets asked for while the ImGui frame was built; each entry holds its script values rooted.
std::vector<std::unique_ptr<DBGAction<>>> gDeferredDebugActions;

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

void QueueDebugAction(std::unique_ptr<DBGAction<>> action) { gDeferredDebugActions.push_back(std::move(action)); }

size_t QueuedDebugActionCount() { return gDeferredDebugActions.size(); }

void ClearQueuedDebugActions() { gDeferredDebugActions.clear(); }

void RunDeferredDebugActions() {
    // Taken first, so that script code run here queues into a fresh list. A script error ends the
    // game: the actions behind the one that raised it go with the list, their values released.
    std::vector<std::unique_ptr<DBGAction<>>> actions = std::move(gDeferredDebugActions);
    gDeferredDebugActions.clear();
    for (auto& action : actions) {
        std::unique_ptr<DBGAction<>> running = std::move(action);
        if (running->IsEnabled()) running->Invoke();
    }
}

}  // namespace tw
