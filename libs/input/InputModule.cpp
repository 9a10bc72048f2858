// The input module: the keyboard, mouse, device-mouse, virtual-key, clipboard and display-mouse
// built-ins over the input manager (input/InputManager.h), the gamepad and gesture families at their
// places, the input enum constants, and the room step's keyboard and mouse event dispatch.
#include "input/InputModule.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/SystemQueries.h"
#include "render/Coordinates.h"
#include "render/ViewPorts.h"
#include "input/Gamepad.h"
#include "input/InputListeners.h"
#include "input/InputManager.h"
#include "input/SdlFacade.h"
#include "inputevents/InputEvents.h"
#include "keys/SendKeys.h"
#include "twvm/EnumRegistration.h"
#include "input/GamepadBuiltins.h"
#include "inputevents/GestureBuiltins.h"
#include "modules/ModuleInits.h"
#include "rooms/Room.h"
#include "twvm/Leaves.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// Each row gives a script name, its value and the enum it belongs to; values start again in each
// enum. mb_side1 and mb_side2 are the button numbers 4 and 5 that MouseDeviceState uses, so they
// can be passed straight to the mouse checks.
constexpr EnumConstant kInputConstants[] = {
    {"kbv_type_default", 0, "TWVirtualKeyboardType"},
    {"kbv_type_ascii", 1, "TWVirtualKeyboardType"},
    {"kbv_type_url", 2, "TWVirtualKeyboardType"},
    {"kbv_type_email", 3, "TWVirtualKeyboardType"},
    {"kbv_type_numbers", 4, "TWVirtualKeyboardType"},
    {"kbv_type_phone", 5, "TWVirtualKeyboardType"},
    {"kbv_type_phone_name", 6, "TWVirtualKeyboardType"},
    {"kbv_returnkey_default", 0, "TWVirtualKeyboardReturnType"},
    {"kbv_returnkey_go", 1, "TWVirtualKeyboardReturnType"},
    {"kbv_returnkey_google", 2, "TWVirtualKeyboardReturnType"},
    {"kbv_returnkey_join", 3, "TWVirtualKeyboardReturnType"},
    {"kbv_returnkey_next", 4, "TWVirtualKeyboardReturnType"},
    {"kbv_returnkey_route", 5, "TWVirtualKeyboardReturnType"},
    {"kbv_returnkey_search", 6, "TWVirtualKeyboardReturnType"},
    {"kbv_returnkey_send", 7, "TWVirtualKeyboardReturnType"},
    {"kbv_returnkey_yahoo", 8, "TWVirtualKeyboardReturnType"},
    {"kbv_returnkey_done", 9, "TWVirtualKeyboardReturnType"},
    {"kbv_returnkey_continue", 10, "TWVirtualKeyboardReturnType"},
    {"kbv_returnkey_emergency", 11, "TWVirtualKeyboardReturnType"},
    {"kbv_autocapitalize_none", 0, "TWVirtualKeyboardAutoCapitalizeType"},
    {"kbv_autocapitalize_words", 1, "TWVirtualKeyboardAutoCapitalizeType"},
    {"kbv_autocapitalize_sentences", 2, "TWVirtualKeyboardAutoCapitalizeType"},
    {"kbv_autocapitalize_characters", 3, "TWVirtualKeyboardAutoCapitalizeType"},
    {"m_axisx", 40960, "TWMouseButton"},
    {"m_axisy", 40961, "TWMouseButton"},
    {"m_axisx_gui", 40962, "TWMouseButton"},
    {"m_axisy_gui", 40963, "TWMouseButton"},
    {"m_scroll_up", 40964, "TWMouseButton"},
    {"m_scroll_down", 40965, "TWMouseButton"},
    {"mb_side1", 4, "TWMouseButton"},
    {"mb_side2", 5, "TWMouseButton"},
};

InputManager& Input() { return GetInputManager(); }
// The plain mouse built-ins work on device 0, so they and the device_mouse built-ins called with
// device 0 read the same state.
MouseDeviceState& Mouse() { return GetInputManager().devices[0]; }

// Devices are compared unsigned: negative numbers are out of range too.
MouseDeviceState* DeviceOf(int32_t device) {
    // As an unsigned number -1 becomes 4294967295, so one comparison rejects both ends of the
    // range. Callers must handle the null.
    if (static_cast<uint32_t>(device) >= static_cast<uint32_t>(kMouseDeviceCount)) return nullptr;
    return &GetInputManager().devices[device];
}

// ---- variables ----

int32_t Impl_get_keyboard_key() { return Input().currentKey; }
// Writes the field alone: no key becomes held or pressed. The next BeginFrame copies the value
// into lastKey.
void Impl_set_keyboard_key(int32_t v) { Input().currentKey = v; }
int32_t Impl_get_keyboard_lastkey() { return Input().lastKey; }
// Lasts until the next BeginFrame, which sets lastKey from currentKey again.
void Impl_set_keyboard_lastkey(int32_t v) { Input().lastKey = v; }

// lastChar may be negative, as it is sign-extended: -61 masked with 0xFF is 195, the byte 0xC3.
// The result is that single byte, not a whole UTF-8 character, and 0 gives the empty string.
VXString* Impl_get_keyboard_lastchar() {
    const char byte = static_cast<char>(Input().lastChar & 0xFF);
    return byte == 0 ? VXString::Empty() : VXString::FromBytes(&byte, 1);
}
void Impl_set_keyboard_lastchar(VXString* v) {
    // Keeps the first byte only, sign-extended the way AppendText stores it. While frameChar is
    // not 0, the next BeginFrame replaces the value written here.
    Input().lastChar = v->Length() == 0 ? 0 : static_cast<signed char>(v->Text()[0]);
}

VXString* Impl_get_keyboard_string() { return VXString::FromView(Input().GetKeyboardString()); }
// Passes the length along, so the text is not measured up to a NUL; SetKeyboardString cuts it to
// its limit.
void Impl_set_keyboard_string(VXString* v) { Input().SetKeyboardString(v->Text(), v->Length()); }

int32_t Impl_get_mouse_button() { return Mouse().currentButton; }
// Only the field changes; the button flags that mouse_check_button reads stay as they are.
void Impl_set_mouse_button(int32_t v) { Mouse().currentButton = v; }
int32_t Impl_get_mouse_lastbutton() { return Mouse().lastButton; }
void Impl_set_mouse_lastbutton(int32_t v) { Mouse().lastButton = v; }

// The device's position in room coordinates; the window position with no current room.
void DeviceRoomPosition(const MouseDeviceState& device, int32_t& x, int32_t& y) {
    x = device.windowX;
    y = device.windowY;
    if (GetCurrentRoom()) WindowToRoomCoords(device.windowX, device.windowY, x, y);
}

// Worked out on every read from the stored window position. The conversion yields whole numbers,
// so the double never has a fraction.
double Impl_get_mouse_x() {
    int32_t x, y;
    DeviceRoomPosition(Mouse(), x, y);
    return x;
}
double Impl_get_mouse_y() {
    int32_t x, y;
    DeviceRoomPosition(Mouse(), x, y);
    return y;
}

// ---- keyboard ----

void Impl_io_clear() { Input().Reset(); }
// The key is looked up as it is, since the key map was already applied when the event came in.
// With 65 mapped to 66, pressing 65 makes keyboard_check(66) true and leaves keyboard_check(65)
// false.
bool Impl_keyboard_check(int32_t key) { return Input().CheckKey(key); }
bool Impl_keyboard_check_pressed(int32_t key) { return Input().CheckKeyPressed(key); }
bool Impl_keyboard_check_released(int32_t key) { return Input().CheckKeyReleased(key); }
// Affects the held flag only, so keyboard_check_pressed can still be true for the rest of the
// frame.
void Impl_keyboard_clear(int32_t key) { Input().ClearKey(key); }
bool Impl_keyboard_get_numlock() { return KeyboardGetNumLock(); }
void Impl_keyboard_set_numlock(bool enable) { KeyboardSetNumLock(enable); }
// Goes through SendKeyDown and writes none of the manager's flags here.
void Impl_keyboard_key_press(int32_t key) { SendKeyDown(key); }
void Impl_keyboard_key_release(int32_t key) { SendKeyUp(key); }
int32_t Impl_keyboard_get_map(int32_t key) { return Input().GetKeyMap(key); }
// oldKey is the incoming code and newKey the key it acts as. A newKey outside 0 to 255 makes the
// manager ignore oldKey's events.
void Impl_keyboard_set_map(int32_t oldKey, int32_t newKey) { Input().SetKeyMap(oldKey, newKey); }
void Impl_keyboard_unset_map() { Input().ResetKeyMap(); }

// ---- virtual keys ----

void CheckVirtualKey(int32_t index) {
    // VirtualKeyAt indexes the vector with no bounds check of its own, so the built-ins that take
    // a handle call this first and rely on the error not returning to them. A deleted handle fails
    // as well, because its record is no longer in use.
    if (!Input().IsVirtualKey(index)) RaiseErrorF("Illegal virtual key handle");
}

int32_t Impl_virtual_key_add(int32_t x, int32_t y, int32_t width, int32_t height, int32_t key) {
    // The handle is an index that may have belonged to a deleted key. A script that keeps a handle
    // after deleting its key may later reach the new key with it.
    return Input().AddVirtualKey(x, y, width, height, key);
}
void Impl_virtual_key_delete(int32_t index) {
    CheckVirtualKey(index);
    Input().DeleteVirtualKey(index);
}
void Impl_virtual_key_show(int32_t index) {
    CheckVirtualKey(index);
    // Sets the flag alone. PressVirtualKeyAt tests only inUse and the rectangle, so a hidden key
    // still reacts to presses.
    Input().VirtualKeyAt(index).shown = true;
}
void Impl_virtual_key_hide(int32_t index) {
    CheckVirtualKey(index);
    Input().VirtualKeyAt(index).shown = false;
}

// ---- mouse ----

bool Impl_mouse_check_button(int32_t button) { return Mouse().CheckButton(button); }
bool Impl_mouse_check_button_pressed(int32_t button) { return Mouse().CheckButtonPressed(button); }
bool Impl_mouse_check_button_released(int32_t button) { return Mouse().CheckButtonReleased(button); }
// Clears the held flag only; this frame's pressed and released flags remain.
void Impl_mouse_clear(int32_t button) { Mouse().ClearButton(button); }
// A positive wheelY is up and a negative one down, so without a wheel event both checks are false.
// BeginFrame zeroes the value, which limits a notch to one frame.
bool Impl_mouse_wheel_up() { return Mouse().wheelY > 0; }
bool Impl_mouse_wheel_down() { return Mouse().wheelY < 0; }

// ---- device mouse ----

bool Impl_device_mouse_check_button(int32_t device, int32_t button) {
    const MouseDeviceState* d = DeviceOf(device);
    // An unknown device gives false for every button number, even 0, which asks for "no button"
    // and is true on a known device with nothing held.
    return d && d->CheckButton(button);
}
bool Impl_device_mouse_check_button_pressed(int32_t device, int32_t button) {
    const MouseDeviceState* d = DeviceOf(device);
    return d && d->CheckButtonPressed(button);
}
bool Impl_device_mouse_check_button_released(int32_t device, int32_t button) {
    const MouseDeviceState* d = DeviceOf(device);
    return d && d->CheckButtonReleased(button);
}

double Impl_device_mouse_x(int32_t device) {
    const MouseDeviceState* d = DeviceOf(device);
    // An unknown device reads as position 0, which a script cannot tell from a real 0.
    if (!d) return 0;
    int32_t x, y;
    DeviceRoomPosition(*d, x, y);
    return x;
}
double Impl_device_mouse_y(int32_t device) {
    const MouseDeviceState* d = DeviceOf(device);
    if (!d) return 0;
    int32_t x, y;
    DeviceRoomPosition(*d, x, y);
    return y;
}
double Impl_device_mouse_raw_x(int32_t device) {
    const MouseDeviceState* d = DeviceOf(device);
    // The window pixel as stored, with no room or view conversion.
    return d ? d->windowX : 0;
}
double Impl_device_mouse_raw_y(int32_t device) {
    const MouseDeviceState* d = DeviceOf(device);
    return d ? d->windowY : 0;
}

double Impl_device_mouse_x_to_gui(int32_t device) {
    const MouseDeviceState* d = DeviceOf(device);
    if (!d) return 0;
    // Without a room the window position is returned unscaled, the same fallback that
    // DeviceRoomPosition uses.
    if (!GetCurrentRoom()) return d->windowX;
    int32_t left, top, right, bottom;
    // Only the left edge is used here. WindowToGui takes the right margin to be as wide as the
    // left one, so it needs no right edge.
    GetAppSurfaceDrawRect(left, top, right, bottom);
    const ApplicationSurfaceState& s = GetApplicationSurfaceState();
    return WindowToGui(d->windowX, left, s.width, GetWindowWidth(), s.portScaleX);
}
double Impl_device_mouse_y_to_gui(int32_t device) {
    const MouseDeviceState* d = DeviceOf(device);
    if (!d) return 0;
    if (!GetCurrentRoom()) return d->windowY;
    int32_t left, top, right, bottom;
    GetAppSurfaceDrawRect(left, top, right, bottom);
    const ApplicationSurfaceState& s = GetApplicationSurfaceState();
    // The same calculation as for x, with the top margin, the heights and the vertical port scale.
    return WindowToGui(d->windowY, top, s.height, GetWindowHeight(), s.portScaleY);
}

// Only stores the setting; the pump applies it when it reports clicks.
void Impl_device_mouse_dbclick_enable(bool enable) { DoubleClickAsRightButton = enable; }
// One constant answer, registered below under the x, y and z names.
double Impl_device_get_tilt() { return 0; }
bool Impl_device_is_keypad_open() { return false; }

// ---- clipboard and the desktop cursor ----

VXString* Impl_clipboard_get_text() {
    SdlFacade& sdl = Sdl();
    char* text = sdl.getClipboardText();
    // A null result from SDL becomes the empty string, so scripts get a string either way.
    if (!text) return VXString::Empty();
    VXString* result = VXString::FromCString(text);
    // SDL hands over an allocated string that the caller must free, and only once FromCString has
    // read it.
    sdl.free(text);
    return result;
}
bool Impl_clipboard_has_text() { return Sdl().hasClipboardText() == SDL_TRUE; }
// The text up to its first NUL: SDL takes a C string.
void Impl_clipboard_set_text(const char* text) { Sdl().setClipboardText(text); }
// The desktop position from the last motion event; SDL is not asked again.
int32_t Impl_display_mouse_get_x() { return Mouse().displayX; }
int32_t Impl_display_mouse_get_y() { return Mouse().displayY; }
// Moves the cursor but not the stored position: display_mouse_get_x and display_mouse_get_y keep
// their old values until a motion event arrives.
void Impl_display_mouse_set(int32_t x, int32_t y) { Sdl().warpMouseGlobal(x, y); }

}  // namespace

// Maps a window pixel to a GUI coordinate along one axis: take off the margin, then scale from the
// drawn area to the surface and divide by the port scale. With window size 1600, offset 160,
// surface 640 and scale 1, the area is 1280 and the factor 0.5, so pixel 800 gives 320, pixel 160
// gives 0 and pixel 100, in the margin, gives -30.
int32_t WindowToGui(int32_t window, int32_t offset, int32_t surfaceSize, int32_t windowSize, float portScale) {
    // The margin counts on both sides. The 64-bit arithmetic keeps twice the offset from
    // overflowing.
    const auto area = static_cast<float>(static_cast<int64_t>(windowSize) - 2 * static_cast<int64_t>(offset));
    const float value =
        static_cast<float>(surfaceSize) / area / portScale * static_cast<float>(static_cast<int64_t>(window) - offset);
    // A zero-wide area or scale gives infinities and NaN: NaN is 0, the rest held to 32 bits.
    if (std::isnan(value)) return 0;
    // Converting a float outside the 32-bit range to int32_t is undefined, so both ends are caught
    // first. The limit is written as 2 to the 31st because a float cannot hold INT32_MAX exactly.
    if (value >= 2147483648.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    // Drops the fraction towards zero, so 10.9 gives 10 and -10.9 gives -10.
    return static_cast<int32_t>(value);
}

// Connects the gamepad hooks, then makes the constants, variables and functions known to scripts.
// The input listeners need no call here, as they link themselves in during static initialisation.
void InputModuleInit() {
    // The pump and the input manager reach the gamepad slots and pad records through these.
    gGamepadHooks.openDevice = GamepadOpenDevice;
    gGamepadHooks.findSlot = GamepadFindSlot;
    gGamepadHooks.detachSlot = GamepadDetachSlot;
    gGamepadHooks.applyAxis = GamepadApplyAxis;
    gGamepadHooks.applyButton = GamepadApplyButton;
    // A slot without a pad record is skipped. The lambda captures nothing, which lets it convert
    // to the plain function pointer the hook holds.
    gGamepadHooks.resetPad = [](int32_t slot) {
        if (GamepadState* pad = GetGamepadState(slot)) pad->Reset();
    };
    gGamepadHooks.clearEdges = ClearGamepadEdges;
    // Runs on io_clear and also when the manager is first built, since its constructor calls
    // Reset.
    gGamepadHooks.resetAll = ResetGamepads;

    RegisterEnumConstants(kInputConstants);

    // The variables are getter and setter pairs, so a script's read gets the manager's field as it
    // is at that moment rather than a copy made earlier.
    DefineAccessorProperty(nullptr, InternAtom("keyboard_key"), Builtin<Impl_get_keyboard_key, "GET_keyboard_key">,
                           Builtin<Impl_set_keyboard_key, "SET_keyboard_key", "v">, "keyboard_key", 0);
    DefineAccessorProperty(nullptr, InternAtom("keyboard_lastkey"),
                           Builtin<Impl_get_keyboard_lastkey, "GET_keyboard_lastkey">,
                           Builtin<Impl_set_keyboard_lastkey, "SET_keyboard_lastkey", "v">, "keyboard_lastkey", 0);
    DefineAccessorProperty(nullptr, InternAtom("keyboard_lastchar"),
                           Builtin<Impl_get_keyboard_lastchar, "GET_keyboard_lastchar">,
                           Builtin<Impl_set_keyboard_lastchar, "SET_keyboard_lastchar", "v">, "keyboard_lastchar", 0);
    DefineAccessorProperty(nullptr, InternAtom("keyboard_string"),
                           Builtin<Impl_get_keyboard_string, "GET_keyboard_string">,
                           Builtin<Impl_set_keyboard_string, "SET_keyboard_string", "v">, "keyboard_string", 0);
    DefineAccessorProperty(nullptr, InternAtom("mouse_button"), Builtin<Impl_get_mouse_button, "GET_mouse_button">,
                           Builtin<Impl_set_mouse_button, "SET_mouse_button", "v">, "mouse_button", 0);
    DefineAccessorProperty(nullptr, InternAtom("mouse_lastbutton"),
                           Builtin<Impl_get_mouse_lastbutton, "GET_mouse_lastbutton">,
                           Builtin<Impl_set_mouse_lastbutton, "SET_mouse_lastbutton", "v">, "mouse_lastbutton", 0);
    // mouse_x and mouse_y have no setter: they are derived from the window position and have no
    // field of their own to write.
    DefineAccessorProperty(nullptr, InternAtom("mouse_x"), Builtin<Impl_get_mouse_x, "GET_mouse_x">, nullptr, "mouse_x",
                           0);
    DefineAccessorProperty(nullptr, InternAtom("mouse_y"), Builtin<Impl_get_mouse_y, "GET_mouse_y">, nullptr, "mouse_y",
                           0);

    constexpr BuiltinOptions kOptions{.attributes = 0};
    // In these registrations the strings after the script name label the parameters, in order, one
    // for each argument of the function.
    DefineBuiltin<Impl_io_clear, "io_clear">(kOptions);
    DefineBuiltin<Impl_keyboard_check, "keyboard_check", "key">(kOptions);
    // The same function as keyboard_check, so the direct form also reads the manager's flags and
    // not the keyboard itself.
    DefineBuiltin<Impl_keyboard_check, "keyboard_check_direct", "key">(kOptions);
    DefineBuiltin<Impl_keyboard_check_pressed, "keyboard_check_pressed", "key">(kOptions);
    DefineBuiltin<Impl_keyboard_check_released, "keyboard_check_released", "key">(kOptions);
    DefineBuiltin<Impl_keyboard_clear, "keyboard_clear", "key">(kOptions);
    DefineBuiltin<Impl_keyboard_get_numlock, "keyboard_get_numlock">(kOptions);
    DefineBuiltin<Impl_keyboard_set_numlock, "keyboard_set_numlock", "enable">(kOptions);
    DefineBuiltin<Impl_keyboard_key_press, "keyboard_key_press", "key">(kOptions);
    DefineBuiltin<Impl_keyboard_key_release, "keyboard_key_release", "key">(kOptions);
    // The on-screen keyboard functions do nothing, but they are registered with their parameters
    // so that scripts calling them still find them. The kbv_ constants above are there for their
    // arguments.
    DefineBuiltin<NoOp<int32_t, int32_t, int32_t, bool>, "keyboard_virtual_show", "keyboard_type", "return_key_type",
                  "autocapitalization_type", "predictive_text_enabled">(kOptions);
    DefineBuiltin<NoOp<>, "keyboard_virtual_hide">(kOptions);
    DefineBuiltin<NoOp<>, "keyboard_virtual_status">(kOptions);
    DefineBuiltin<NoOp<>, "keyboard_virtual_height">(kOptions);
    DefineBuiltin<Impl_virtual_key_add, "virtual_key_add", "x", "y", "width", "height", "key">(kOptions);
    DefineBuiltin<Impl_virtual_key_delete, "virtual_key_delete", "index">(kOptions);
    DefineBuiltin<Impl_virtual_key_show, "virtual_key_show", "index">(kOptions);
    DefineBuiltin<Impl_virtual_key_hide, "virtual_key_hide", "index">(kOptions);
    DefineBuiltin<Impl_keyboard_get_map, "keyboard_get_map", "key">(kOptions);
    DefineBuiltin<Impl_keyboard_set_map, "keyboard_set_map", "old_key", "new_key">(kOptions);
    DefineBuiltin<Impl_keyboard_unset_map, "keyboard_unset_map">(kOptions);
    DefineBuiltin<Impl_mouse_check_button, "mouse_check_button", "button">(kOptions);
    DefineBuiltin<Impl_mouse_check_button_pressed, "mouse_check_button_pressed", "button">(kOptions);
    DefineBuiltin<Impl_mouse_check_button_released, "mouse_check_button_released", "button">(kOptions);
    DefineBuiltin<Impl_mouse_clear, "mouse_clear", "button">(kOptions);
    DefineBuiltin<Impl_mouse_wheel_up, "mouse_wheel_up">(kOptions);
    DefineBuiltin<Impl_mouse_wheel_down, "mouse_wheel_down">(kOptions);
    DefineBuiltin<Impl_device_mouse_check_button, "device_mouse_check_button", "device", "button">(kOptions);
    DefineBuiltin<Impl_device_mouse_check_button_pressed, "device_mouse_check_button_pressed", "device", "button">(
        kOptions);
    DefineBuiltin<Impl_device_mouse_check_button_released, "device_mouse_check_button_released", "device", "button">(
        kOptions);
    DefineBuiltin<Impl_device_mouse_x, "device_mouse_x", "device">(kOptions);
    DefineBuiltin<Impl_device_mouse_y, "device_mouse_y", "device">(kOptions);
    DefineBuiltin<Impl_device_mouse_raw_x, "device_mouse_raw_x", "device">(kOptions);
    DefineBuiltin<Impl_device_mouse_raw_y, "device_mouse_raw_y", "device">(kOptions);
    DefineBuiltin<Impl_device_mouse_x_to_gui, "device_mouse_x_to_gui", "device">(kOptions);
    DefineBuiltin<Impl_device_mouse_y_to_gui, "device_mouse_y_to_gui", "device">(kOptions);
    DefineBuiltin<Impl_device_mouse_dbclick_enable, "device_mouse_dbclick_enable", "enable">(kOptions);
    // All three tilt axes share the function that returns 0.
    DefineBuiltin<Impl_device_get_tilt, "device_get_tilt_x">(kOptions);
    DefineBuiltin<Impl_device_get_tilt, "device_get_tilt_y">(kOptions);
    DefineBuiltin<Impl_device_get_tilt, "device_get_tilt_z">(kOptions);
    DefineBuiltin<Impl_device_is_keypad_open, "device_is_keypad_open">(kOptions);
    DefineGamepadBuiltins();
    DefineBuiltin<Impl_clipboard_get_text, "clipboard_get_text">(kOptions);
    DefineBuiltin<Impl_clipboard_has_text, "clipboard_has_text">(kOptions);
    DefineBuiltin<Impl_clipboard_set_text, "clipboard_set_text", "text">(kOptions);
    DefineBuiltin<Impl_display_mouse_get_x, "display_mouse_get_x">(kOptions);
    DefineBuiltin<Impl_display_mouse_get_y, "display_mouse_get_y">(kOptions);
    DefineBuiltin<Impl_display_mouse_set, "display_mouse_set", "x", "y">(kOptions);
    DefineGestureBuiltins();

    RegisterInputEventSystem();
}

}  // namespace tw
