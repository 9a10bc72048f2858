// The window and display built-ins and the display_aa and cursor_sprite variables: the window's
// caption, place, size, limits, border and fullscreen state, the mouse in the window and in the
// room, the mouse lock and cursor, the GUI layer's size, the display, and the values that are only
// stored and reported back.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/FrameTimer.h"
#include "framework/GameWindow.h"
#include "framework/RenderFramework.h"
#include "input/InputListeners.h"
#include "input/InputManager.h"
#include "render/Coordinates.h"
#include "render/DrawColour.h"
#include "render/Display.h"
#include "render/GraphicsModule.h"
#include "render/Surfaces.h"
#include "render/ViewPorts.h"
#include "rooms/Room.h"
#include "sprites/SpriteBuiltins.h"
#include "views/ViewRender.h"
#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// ---- the GUI layer ----

// A GUI size from a number: truncated, a NaN as "follow the base size" and the int32 range's
// bounds past it.
int32_t GuiSide(double v) {
    // The NaN test comes first because a NaN fails both range comparisons below and would reach
    // the cast, which is undefined for it.
    if (std::isnan(v)) return -1;
    // Both bounds are settled before the cast, since converting a double outside int32 is
    // undefined. 3000000000.0 gives INT32_MAX, while -3.7 passes both tests and truncates to -3.
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Called after the GUI state has changed. While the GUI layer is being drawn, the transform in
// force was built from the old state and has to be applied again; at other times storing the state
// is enough.
void ApplyGuiIfDrawing() {
    if (GuiDrawingActive()) ApplyGuiTransform();
}

// An explicit size cancels an earlier maximise: the flag, offsets and scales all go back to
// neutral. GuiExtent divides by the scale, so a leftover scale of 2 would make a width of 640 read
// back as 320. A negative side is stored too and means the base size.
void Impl_display_set_gui_size(double w, double h) {
    GuiState& gui = GetGuiState();
    gui.width = GuiSide(w);
    gui.height = GuiSide(h);
    gui.maximise = 0;
    gui.maximiseOffsetX = gui.maximiseOffsetY = kNoGuiOffset;
    gui.maximiseScaleX = gui.maximiseScaleY = 1.0f;
    ApplyGuiIfDrawing();
}

// No count check and no native frame: a conversion raises the converter's own error.
twval GuiMaximise(twval, twval, int32_t argc, twval* argv) {
    // All fields get their defaults before any argument is read, so an omitted argument means
    // scale 1 or no offset. The -1 sides make GuiExtent follow the base size, which is the window
    // while maximise is set.
    GuiState& gui = GetGuiState();
    gui.maximise = 1;
    gui.maximiseOffsetX = gui.maximiseOffsetY = kNoGuiOffset;
    gui.maximiseScaleX = gui.maximiseScaleY = 1.0f;
    gui.width = gui.height = -1;
    // Exactly two arguments, both -1, ask for the defaults already stored. With a third argument
    // the -1 values are taken as real scales. The count is tested first so that argv is not read
    // past its end.
    const bool bothDefault = argc == 2 && ArgToReal(argv[0]) == -1.0 && ArgToReal(argv[1]) == -1.0;
    if (!bothDefault) {
        // Each argument has its own count test because the function is registered without a count
        // check; a call with one argument sets only the horizontal scale.
        if (argc >= 1) gui.maximiseScaleX = static_cast<float>(ArgToReal(argv[0]));
        if (argc >= 2) gui.maximiseScaleY = static_cast<float>(ArgToReal(argv[1]));
        if (argc >= 3) gui.maximiseOffsetX = static_cast<float>(ArgToReal(argv[2]));
        if (argc >= 4) gui.maximiseOffsetY = static_cast<float>(ArgToReal(argv[3]));
    }
    // Applied last, so the transform sees the complete set of scales and offsets.
    ApplyGuiIfDrawing();
    return kUndefined;
}

// The GUI layer's side: the setting, or the base size it follows, over the scale (one that is 0,
// or not finite, counts as 1, as the GUI transform takes it).
double GuiExtent(int32_t setting, bool horizontal) {
    // Works for one axis per call: picks the side in pixels, then divides by that axis's scale.
    const GuiState& gui = GetGuiState();
    double w = setting;
    // Zero is a real setting here; only a negative one falls back to the base size.
    if (setting < 0) {
        const int32_t window = horizontal ? GetWindowWidth() : GetWindowHeight();
        const int32_t surface = GetApplicationSurfaceState().surfaceId;
        // The base is the application surface, except when the layer is maximised or that surface
        // does not exist; then it is the window.
        if (gui.maximise || !SurfaceExists(surface))
            w = window;
        else
            w = horizontal ? SurfaceGetWidth(surface) : SurfaceGetHeight(surface);
    }
    float scale = horizontal ? gui.maximiseScaleX : gui.maximiseScaleY;
    // Replacing the scale here keeps the division below from giving an infinity or a NaN.
    if (scale == 0.0f || !std::isfinite(scale)) scale = 1.0f;
    // A window 1366 wide at scale 4 gives 341.5, reported as 341.
    return std::trunc(w / scale);
}

// Reports the effective size, so a script that never set one gets the base size and not the stored
// -1.
double Impl_display_get_gui_width() { return GuiExtent(GetGuiState().width, true); }
double Impl_display_get_gui_height() { return GuiExtent(GetGuiState().height, false); }

// ---- the display ----

double Impl_display_get_width() { return GameDisplayWidth(); }
double Impl_display_get_height() { return GameDisplayHeight(); }
// One constant serves both axes: DefineWindowBuiltins registers this function for the x and the y
// query.
double Impl_display_fixed_dpi() { return 96.0; }
// A constant, not a measurement: the display is not asked.
double Impl_display_get_frequency() { return 60.0; }
int32_t Impl_display_get_orientation() { return 0; }
int32_t Impl_display_get_sleep_margin() { return GetSleepMargin(); }
void Impl_display_set_sleep_margin(int32_t value) { SetSleepMargin(value); }
int32_t Impl_display_get_timing_method() { return GetWindowSettings().timingMethod; }

void Impl_display_set_timing_method(int32_t method) {
    // Only 0 and 1 are accepted; another value is ignored without an error and the earlier setting
    // stays.
    if (method == 0 || method == 1) GetWindowSettings().timingMethod = method;
}

void Impl_display_reset(int32_t multisample, bool vsync) {
    // The same target that display_aa reports through GetWindowTargetAA.
    SetWindowTargetAA(multisample);
    SetVSync(vsync);
}

// Scripts get a pointer value as the result type, but it is null, so it cannot be used as a native
// window handle.
twval Impl_window_handle() { return BoxPtr(nullptr); }

// ---- the mouse ----

MouseDeviceState& Mouse() { return GetInputManager().Device(0); }

// The mouse queries here all read device 0; further devices are not visible through the window
// functions.
int32_t Impl_window_mouse_get_delta_x() { return Mouse().deltaX; }
int32_t Impl_window_mouse_get_delta_y() { return Mouse().deltaY; }
// Reports the lock that was asked for, which need not be the lock in force at the moment.
bool Impl_window_mouse_get_locked() { return MouseLockRequested; }
void Impl_window_mouse_set_locked(bool enabled) { MouseLockRequested = enabled; }
double Impl_window_mouse_get_x() { return Mouse().windowX; }
double Impl_window_mouse_get_y() { return Mouse().windowY; }
void Impl_window_mouse_set(int32_t x, int32_t y) { GameWindowWarpMouse(x, y); }

// The view index as the conversion takes it: truncated, anything outside int32 naming no view.
int32_t ViewIndex(double id) {
    // The limits lie one past the int32 range and are exclusive, so values that truncate into
    // range still pass: 2147483647.9 becomes 2147483647, and 2147483648.0 becomes -1. The finite
    // test keeps NaN and the infinities away from the cast.
    return std::isfinite(id) && id > -2147483649.0 && id < 2147483648.0 ? static_cast<int32_t>(id) : -1;
}

// Shared by the x and y built-ins. The conversion needs both window coordinates and yields both
// room coordinates, so each query converts the whole point and returns the half it wants.
double ViewMouse(double id, bool wantX) {
    const MouseDeviceState& mouse = Mouse();
    // Without a current room there are no views to convert through, so the window position is the
    // answer.
    if (!GetCurrentRoom()) return wantX ? mouse.windowX : mouse.windowY;
    // A view that converts nothing (an unknown index, one not shown) leaves the window position.
    int32_t x = mouse.windowX, y = mouse.windowY;
    ViewWindowToRoom(ViewIndex(id), mouse.windowX, mouse.windowY, x, y);
    return wantX ? x : y;
}

// The counterpart of ViewMouse for no particular view: WindowToRoomCoords gets only the window
// point, with no index.
double ViewsMouse(bool wantX) {
    const MouseDeviceState& mouse = Mouse();
    if (!GetCurrentRoom()) return wantX ? mouse.windowX : mouse.windowY;
    // Starting from the window position gives a defined result even when the conversion writes
    // nothing.
    int32_t x = mouse.windowX, y = mouse.windowY;
    WindowToRoomCoords(mouse.windowX, mouse.windowY, x, y);
    return wantX ? x : y;
}

double Impl_window_view_mouse_get_x(double id) { return ViewMouse(id, true); }
double Impl_window_view_mouse_get_y(double id) { return ViewMouse(id, false); }
double Impl_window_views_mouse_get_x() { return ViewsMouse(true); }
double Impl_window_views_mouse_get_y() { return ViewsMouse(false); }

// ---- the window ----

bool Impl_window_has_focus() { return GameWindowHasFocus(); }
bool Impl_window_get_visible() { return WindowIsVisible(); }
void Impl_window_set_fullscreen(bool fullscreen) { GameWindowSetFullscreen(fullscreen); }
bool Impl_window_get_fullscreen() { return GameWindowIsFullscreen(); }
void Impl_window_set_showborder(bool show) { GameWindowSetBordered(show); }
bool Impl_window_get_showborder() { return GameWindowIsBordered(); }
// Only stores the setting; the window is not switched here, and the getter reads the same field
// back.
void Impl_window_enable_borderless_fullscreen(bool enable) { GetWindowSettings().borderlessFullscreen = enable; }
bool Impl_window_get_borderless_fullscreen() { return GetWindowSettings().borderlessFullscreen; }
void Impl_window_set_caption(const char* caption) { GameWindowSetCaption(caption); }

VXString* Impl_window_get_caption() {
    const std::string caption = GameWindowGetCaption();
    // Passed on as a C string, so a caption holding a zero byte would end there.
    return VXString::FromCString(caption.c_str());
}

// The pump shows the cursor asked for at the next frame.
void Impl_window_set_cursor(int32_t cursor) {
    // The cursor is recorded twice: RequestedCursor is the request to be shown, windowCursor the
    // value window_get_cursor returns. Both must be written together or the script would read back
    // a different cursor from the one it asked for.
    RequestedCursor = cursor;
    GetRenderFramework().windowCursor = cursor;
}
int32_t Impl_window_get_cursor() { return GetRenderFramework().windowCursor; }
// The cast keeps the bits, so a script value of -1 goes on as 4294967295.
void Impl_window_set_colour(int32_t c) { SetBackgroundColour(static_cast<uint32_t>(c), 1.0); }
double Impl_window_get_colour() { return static_cast<double>(GetBackgroundColour()); }
// The four size limits are handed on as doubles without rounding or checks here.
void Impl_window_set_min_width(double w) { GameWindowSetMinWidth(w); }
void Impl_window_set_max_width(double w) { GameWindowSetMaxWidth(w); }
void Impl_window_set_min_height(double h) { GameWindowSetMinHeight(h); }
void Impl_window_set_max_height(double h) { GameWindowSetMaxHeight(h); }
void Impl_window_set_position(int32_t x, int32_t y) { GameWindowSetPosition(x, y); }
void Impl_window_set_size(int32_t w, int32_t h) { GameWindowSetSize(w, h); }

// Equals window_set_position followed by window_set_size: two separate calls, with the move first.
void Impl_window_set_rectangle(int32_t x, int32_t y, int32_t w, int32_t h) {
    GameWindowSetPosition(x, y);
    GameWindowSetSize(w, h);
}

void Impl_window_center() { GameWindowCenter(); }

double WindowPosition(bool wantX) {
    // The zeros make the result defined should the call leave its outputs unwritten.
    int32_t x = 0, y = 0;
    GameWindowGetPosition(x, y);
    return wantX ? x : y;
}

// Fetches both sides and returns one, in the same way as WindowPosition.
double WindowSize(bool wantWidth) {
    int32_t w = 0, h = 0;
    GameWindowGetSize(w, h);
    return wantWidth ? w : h;
}

double Impl_window_get_x() { return WindowPosition(true); }
double Impl_window_get_y() { return WindowPosition(false); }
double Impl_window_get_width() { return WindowSize(true); }
double Impl_window_get_height() { return WindowSize(false); }

VXArray* Impl_window_get_visible_rects(double x1, double y1, double x2, double y2) {
    // The numbers come back as one flat list of doubles and become a script array in that order.
    return NewArrayFromDoubles(GameWindowVisibleRects(x1, y1, x2, y2), 0);
}

// ---- the two variables ----

twval DisplayAaGet(twval, twval, int32_t, twval*) { return BoxInt32(GetWindowTargetAA()); }

// StoreCursorSprite keeps a bare index; wrapping it again here lets scripts read back a sprite
// value and not a plain number.
twval CursorSpriteGet(twval, twval, int32_t, twval*) { return SpriteValue(GetCursorState().sprite); }

// The index is kept as given: the view renderer draws nothing for one that names no sprite.
void StoreCursorSprite(SpriteRef sprite) { GetCursorState().sprite = sprite.index; }

// Registers GuiMaximise directly and not through DefineBuiltin, because it reads a varying number
// of arguments from argc and argv itself.
void DefineGuiMaximise(const char* name) {
    DefineNativeFunction(nullptr, InternAtom(name), GuiMaximise, 0, name, kAttrRegistration);
}

}  // namespace

void DefineDisplayProperties() {
    // The null in the setter's place leaves display_aa without one; its value changes through
    // display_reset.
    DefineAccessorProperty(nullptr, InternAtom("display_aa"), DisplayAaGet, nullptr, "display_aa", kAttrRegistration);
    DefineAccessorProperty(nullptr, InternAtom("cursor_sprite"), CursorSpriteGet,
                           Builtin<StoreCursorSprite, "SET_cursor_sprite", "v">, "cursor_sprite", kAttrRegistration);
}

// Binds the script names to the functions above. The strings after a function's name are its
// parameter names, in order, and should be kept in step with the function's signature when either
// changes.
void DefineWindowBuiltins() {
    DefineBuiltin<Impl_display_get_gui_width, "display_get_gui_width">();
    DefineBuiltin<Impl_display_get_gui_height, "display_get_gui_height">();
    DefineBuiltin<Impl_display_set_gui_size, "display_set_gui_size", "w", "h">();
    // Both spellings share one implementation, as do the color and colour names further down.
    DefineGuiMaximise("display_set_gui_maximise");
    DefineGuiMaximise("display_set_gui_maximize");
    DefineBuiltin<Impl_display_get_width, "display_get_width">();
    DefineBuiltin<Impl_display_get_height, "display_get_height">();
    DefineBuiltin<Impl_display_fixed_dpi, "display_get_dpi_x">();
    DefineBuiltin<Impl_display_fixed_dpi, "display_get_dpi_y">();
    DefineBuiltin<Impl_display_get_frequency, "display_get_frequency">();
    DefineBuiltin<Impl_display_get_orientation, "display_get_orientation">();
    DefineBuiltin<Impl_display_get_sleep_margin, "display_get_sleep_margin">();
    DefineBuiltin<Impl_display_get_timing_method, "display_get_timing_method">();
    DefineBuiltin<Impl_display_reset, "display_reset", "multisample", "vsync">();
    DefineBuiltin<Impl_display_set_sleep_margin, "display_set_sleep_margin", "value">();
    DefineBuiltin<Impl_display_set_timing_method, "display_set_timing_method", "method">();
    // NoOp's type list has to mirror the named parameters, here one int32_t for flags.
    DefineBuiltin<NoOp<int32_t>, "display_set_ui_visibility", "flags">();
    DefineBuiltin<Impl_window_handle, "window_handle">();
    DefineBuiltin<Impl_window_mouse_get_delta_x, "window_mouse_get_delta_x">();
    DefineBuiltin<Impl_window_mouse_get_delta_y, "window_mouse_get_delta_y">();
    DefineBuiltin<Impl_window_mouse_get_locked, "window_mouse_get_locked">();
    DefineBuiltin<Impl_window_mouse_set_locked, "window_mouse_set_locked", "enabled">();
    DefineBuiltin<Impl_window_has_focus, "window_has_focus">();
    // Bound to NoOp, so no function in this block acts on the flag; window_get_visible asks
    // WindowIsVisible instead.
    DefineBuiltin<NoOp<bool>, "window_set_visible", "visible">();
    DefineBuiltin<Impl_window_get_visible, "window_get_visible">();
    DefineBuiltin<Impl_window_set_fullscreen, "window_set_fullscreen", "fullscreen">();
    DefineBuiltin<Impl_window_get_fullscreen, "window_get_fullscreen">();
    DefineBuiltin<Impl_window_set_showborder, "window_set_showborder", "show">();
    DefineBuiltin<Impl_window_get_showborder, "window_get_showborder">();
    DefineBuiltin<Impl_window_enable_borderless_fullscreen, "window_enable_borderless_fullscreen", "enable">();
    DefineBuiltin<Impl_window_get_borderless_fullscreen, "window_get_borderless_fullscreen">();
    DefineBuiltin<NoOp<bool>, "window_set_showicons", "show">();
    DefineBuiltin<NoOp<bool>, "window_set_stayontop", "v">();
    DefineBuiltin<NoOp<bool>, "window_set_sizeable", "v">();
    DefineBuiltin<Impl_window_set_caption, "window_set_caption", "caption">();
    DefineBuiltin<Impl_window_get_caption, "window_get_caption">();
    DefineBuiltin<Impl_window_set_cursor, "window_set_cursor", "cursor">();
    DefineBuiltin<Impl_window_get_cursor, "window_get_cursor">();
    DefineBuiltin<Impl_window_set_colour, "window_set_color", "c">();
    DefineBuiltin<Impl_window_set_colour, "window_set_colour", "c">();
    DefineBuiltin<Impl_window_get_colour, "window_get_color">();
    DefineBuiltin<Impl_window_get_colour, "window_get_colour">();
    DefineBuiltin<Impl_window_set_min_width, "window_set_min_width", "w">();
    DefineBuiltin<Impl_window_set_max_width, "window_set_max_width", "w">();
    DefineBuiltin<Impl_window_set_min_height, "window_set_min_height", "h">();
    DefineBuiltin<Impl_window_set_max_height, "window_set_max_height", "h">();
    DefineBuiltin<Impl_window_set_position, "window_set_position", "x", "y">();
    DefineBuiltin<Impl_window_set_size, "window_set_size", "w", "h">();
    DefineBuiltin<Impl_window_set_rectangle, "window_set_rectangle", "x", "y", "w", "h">();
    DefineBuiltin<Impl_window_center, "window_center">();
    DefineBuiltin<NoOp<>, "window_default">();
    DefineBuiltin<Impl_window_get_x, "window_get_x">();
    DefineBuiltin<Impl_window_get_y, "window_get_y">();
    DefineBuiltin<Impl_window_get_width, "window_get_width">();
    DefineBuiltin<Impl_window_get_height, "window_get_height">();
    DefineBuiltin<Impl_window_get_visible_rects, "window_get_visible_rects", "x1", "y1", "x2", "y2">();
    DefineBuiltin<Impl_window_mouse_get_x, "window_mouse_get_x">();
    DefineBuiltin<Impl_window_mouse_get_y, "window_mouse_get_y">();
    DefineBuiltin<Impl_window_mouse_set, "window_mouse_set", "x", "y">();
    DefineBuiltin<Impl_window_view_mouse_get_x, "window_view_mouse_get_x", "id">();
    DefineBuiltin<Impl_window_view_mouse_get_y, "window_view_mouse_get_y", "id">();
    // Three types for three names: the view id is a double, as in the matching getters, and the
    // coordinates are int32_t.
    DefineBuiltin<NoOp<double, int32_t, int32_t>, "window_view_mouse_set", "id", "x", "y">();
    DefineBuiltin<Impl_window_views_mouse_get_x, "window_views_mouse_get_x">();
    DefineBuiltin<Impl_window_views_mouse_get_y, "window_views_mouse_get_y">();
    DefineBuiltin<NoOp<int32_t, int32_t>, "window_views_mouse_set", "x", "y">();
}

}  // namespace tw
