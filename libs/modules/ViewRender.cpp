/*
 * Owns the GUI and cursor state that other code reads and changes through the returned references;
 * the view and draw entry points have empty bodies.
 */
#include "modules/ViewRender.h"

namespace tw {

namespace {
GuiState gGui;
CursorState gCursor;
}  // namespace

GuiState& GetGuiState() { return gGui; }
CursorState& GetCursorState() { return gCursor; }

void RegisterViewSystem() {}
void StartRoomViews(CRoomTW*) {}
void DrawRoom(RoomBackgroundComponent*, CRoomTW*) {}
void AdvanceLayerAnimations(CRoomTW*) {}
void BuildViewPortTable(CRoomTW*) {}
void DispatchDrawEvent(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
void DrawLayers(int32_t, int32_t, int32_t, int32_t, CRoomTW*) {}
// Both matrices become identity, so a GUI point (10, 20) maps to itself in either direction.
void BuildGuiTransform(Matrix4& m, Matrix4& inverse, float& scaleX, float& scaleY, float& offsetX, float& offsetY) {
    Matrix_Identity(m);
    Matrix_Identity(inverse);
    scaleX = scaleY = 1.0f;
    offsetX = offsetY = 0.0f;
}
void DrawGui() {}
void ApplyGuiTransform() {}
void BindPassCamera() {}
// Assigns in place, so references obtained earlier stay valid and see the defaults.
void ResetViewRenderState() {
    gGui = GuiState{};
    gCursor = CursorState{};
}

}  // namespace tw
