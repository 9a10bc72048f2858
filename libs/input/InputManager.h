// The input state: keys 0 to 255 (held, pressed this frame, released this frame) through a
// script-settable key map, the keyboard text, virtual keys (screen rectangles that act as keys) and
// ten mouse devices. Device 0 is the mouse and the only one the pump fills; devices 1 to 9 are the
// further pointers that the device-mouse built-ins address and the gesture recogniser reads.
//
// Pressed and released flags hold for one frame: PumpSDLEvents (input/InputListeners.h) runs
// BeginFrame before it hands on the frame's events, so every event and script of a frame sees one
// state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tw {

constexpr int32_t kKeyCount = 256;
constexpr int32_t kMouseDeviceCount = 10;
constexpr int32_t kMouseButtonCount = 5;
// Typed text empties keyboard_string when it reaches this many bytes; a set string keeps this many.
constexpr size_t kKeyboardStringLimit = 1024;

// Key codes with a fixed role.
enum : int32_t {
    kVkNoKey = 0,
    kVkAnyKey = 1,
    kVkBackspace = 8,
    kVkShift = 16,
    kVkControl = 17,
    kVkAlt = 18,
    kVkLShift = 160,
    kVkRShift = 161,
    kVkLControl = 162,
    kVkRControl = 163,
    kVkLAlt = 164,
    kVkRAlt = 165,
};

struct MouseDeviceState {
    int32_t lastButton = 0;
    int32_t currentButton = 0;
    int32_t deltaX = 0, deltaY = 0;
    int32_t windowX = 0, windowY = 0;
    int32_t displayX = 0, displayY = 0;
    double wheelX = 0, wheelY = 0;
    // Index = button number - 1.
    bool buttonDown[kMouseButtonCount] = {};
    bool buttonReleased[kMouseButtonCount] = {};
    bool buttonPressed[kMouseButtonCount] = {};

    // Buttons 1 left, 2 right, 3 middle, 4 and 5 the side buttons; others are ignored.
    void ButtonDown(int32_t button);
    void ButtonUp(int32_t button);
    void ClearButton(int32_t button);
    // 0: no button held; -1: any; 1 to 5: that button; anything else false.
    bool CheckButton(int32_t button) const;
    bool CheckButtonPressed(int32_t button) const;
    bool CheckButtonReleased(int32_t button) const;
    // The delta replaces, it does not add.
    void SetMotion(int32_t x, int32_t y, int32_t displayX, int32_t displayY, int32_t dx, int32_t dy);
    void SetWheel(double x, double y);
    // Clears the deltas, the wheel and the pressed and released flags.
    void BeginFrame();
    // Also the buttons; the positions stay.
    void Reset();
};

struct VirtualKey {
    bool inUse = false;
    bool shown = false;
    // Right and bottom edges are exclusive.
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int32_t width = 0, height = 0;
    int32_t key = 0;
};

class InputManager {
public:
    InputManager();

    // The per-frame edge reset: the input manager's first listener at the start of every pump. The
    // pad records (input/InputListeners.h, GamepadHooks) clear theirs with it.
    void BeginFrame();
    // The full reset behind io_clear. The virtual keys, the held virtual key, keyboard_string and
    // the mouse positions survive it.
    void Reset();
    void ResetKeyboard();

    // One key event with an incoming code, mapped through the key map. Codes outside 0 to 255,
    // and codes mapped to no key, are ignored. The generic modifiers (16, 17, 18) follow their
    // sided keys and the other way round.
    void KeyDown(int32_t code);
    void KeyUp(int32_t code);
    // 0: no key held; 1: any key (0 and 1 included); 2 to 255: that key; anything else false.
    bool CheckKey(int32_t code) const;
    bool CheckKeyPressed(int32_t code) const;
    bool CheckKeyReleased(int32_t code) const;
    // The held flag only.
    void ClearKey(int32_t code);

    // The code itself outside 0 to 255.
    int32_t GetKeyMap(int32_t code) const;
    // A new code outside 0 to 255 stores -1 (no key).
    void SetKeyMap(int32_t code, int32_t newCode);
    void ResetKeyMap();

    // Typed text: appended, and the whole string emptied once it reaches 1,024 bytes.
    void AppendText(const char* text);
    // Cut to its first 1,024 bytes.
    void SetKeyboardString(const char* text, size_t length);
    // The last byte (not a whole UTF-8 character).
    void EraseLastChar();
    const std::string& GetKeyboardString() const;

    // Returns the handle: the lowest free index.
    int32_t AddVirtualKey(int32_t x, int32_t y, int32_t width, int32_t height, int32_t key);
    bool IsVirtualKey(int32_t index) const;
    VirtualKey& VirtualKeyAt(int32_t index) { return virtualKeys[static_cast<size_t>(index)]; }
    // Releases its key if a press is holding it.
    void DeleteVirtualKey(int32_t index);
    // Releases the held virtual key, then presses the first in-use key whose rectangle holds the
    // point.
    void PressVirtualKeyAt(int32_t x, int32_t y);
    void ReleaseVirtualKey();

    MouseDeviceState& Device(int32_t index) { return devices[index]; }

    int32_t lastKey = 0;
    int32_t currentKey = 0;
    int32_t lastChar = 0;   // the low byte is keyboard_lastchar
    int32_t frameChar = 0;  // the first byte of the last text typed, sign-extended
    bool keyDown[kKeyCount] = {};
    bool keyReleased[kKeyCount] = {};
    bool keyPressed[kKeyCount] = {};
    int32_t keyMap[kKeyCount] = {};
    std::vector<VirtualKey> virtualKeys;
    int32_t heldVirtualKey = -1;
    MouseDeviceState devices[kMouseDeviceCount];

private:
    static void SyncModifiers(bool* keys, int32_t key);
};

// The process's input manager, made on first use.
InputManager& GetInputManager();

// The Num Lock state as the keyboard modifiers have it. Setting it changes the modifier state
// only when it differs (the keyboard light is not touched).
bool KeyboardGetNumLock();
void KeyboardSetNumLock(bool on);

}  // namespace tw
