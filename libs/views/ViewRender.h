// The view renderer: once per frame, in the room step's last hook phase, the current room is drawn
// through its visible views (or whole, with views off) into the application surface or the views'
// own surfaces, with the draw-event phases around it; the application surface is then copied into
// the window with letterboxing, the GUI layer is drawn and the cursor sprite last. It also keeps
// the view port table and application-surface state that the coordinate conversions read
// (framework/Render/ViewPorts.h), the GUI size and the cursor sprite.
#pragma once

#include <cstdint>

#include "render/Matrix.h"

namespace tw {

class CLayer;
class CRoomTW;
struct RoomBackgroundComponent;

// What display_set_gui_size and display_set_gui_maximise set.
constexpr float kNoGuiOffset = 2147483648.0f;
struct GuiState {
    int32_t width = -1, height = -1;  // -1: the application surface's (or window's) size
    uint8_t maximise = 0;
    float maximiseScaleX = 1.0f, maximiseScaleY = 1.0f;
    float maximiseOffsetX = kNoGuiOffset, maximiseOffsetY = kNoGuiOffset;  // kNoGuiOffset: none
};
GuiState& GetGuiState();
// True while the GUI events run: a GUI size set then applies at once.
bool GuiDrawingActive();

// The cursor_sprite variable and the frame counter that animates it.
struct CursorState {
    int32_t sprite = -1;
    uint32_t frame = 0;
};
CursorState& GetCursorState();

// At start-up: the room component, the room-start, draw and room-info hooks, and the room
// interface that cameras and coordinates read the current room through. Once per process.
void RegisterViewSystem();

// After a room's instances are made: a camera per view, pending textures uploaded, room cameras
// prepared, identity matrices.
void StartRoomViews(CRoomTW* room);
// One frame of drawing (nothing with rendering off or draw events disabled).
void DrawRoom(RoomBackgroundComponent* component, CRoomTW* room);
// The room step hook after End Step: DrawRoom for a room with the view system's component.
void DrawRoomHook(CRoomTW* room);
// Layer offsets, tilemap, sprite and background animation, and the elements' own updates.
void AdvanceLayerAnimations(CRoomTW* room);
// Moves view cameras after their targets and fills the port table and port scales.
void BuildViewPortTable(CRoomTW* room);
// Runs a draw event (type 8, the number given) on the instances that draw in the rectangle.
void DispatchDrawEvent(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t type, int32_t number);
// Draws the room's visible layers, last to first.
void DrawLayers(int32_t left, int32_t top, int32_t right, int32_t bottom, CRoomTW* room);

// The GUI layer's transform M (view matrix), its inverse, scale and offset.
void BuildGuiTransform(Matrix4& m, Matrix4& inverse, float& scaleX, float& scaleY, float& offsetX, float& offsetY);
// The GUI events with the GUI transform.
void DrawGui();
// display_set_gui_size / display_set_gui_maximise: the GUI transform becomes the view matrix.
void ApplyGuiTransform();

// Sets the pass camera's matrices to the renderer's and makes it the active camera.
void BindPassCamera();

// Back to the start-up state (tests): GUI, cursor, the pass camera.
void ResetViewRenderState();

}  // namespace tw
