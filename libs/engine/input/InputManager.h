// The input state that the instance event dispatch polls during a room's step: keys 0 to 255
// (held, pressed this frame, released this frame), the mouse devices' buttons 1 to 5, cursor and
// wheel. Pressed and released flags hold for one frame: PumpSDLEvents (input/InputListeners.h)
// clears them (BeginFrame) before it hands on the frame's SDL events, whose keys, buttons, motion
// and wheel the manager takes as the first common-event listener; so every event and script of a
// frame sees one state.
//
// This is the part of the input system the event dispatch needs: keyboard text, virtual keys,
// gamepads and the input built-ins are not here yet.
#pragma once

#include <cstdint>

union SDL_Event;

namespace tw {

constexpr int32_t kKeyCount = 256;
constexpr int32_t kMouseDeviceCount = 10;
constexpr int32_t kMouseButtonCount = 5;

// Key codes with a fixed role.
enum : int32_t {
    kVkNoKey = 0,
    kVkAnyKey = 1,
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
    bool buttonDown[kMouseButtonCount] = {};
    bool buttonReleased[kMouseButtonCount] = {};
    bool buttonPressed[kMouseButtonCount] = {};

    // Buttons 1 left, 2 right, 3 middle, 4 and 5 the side buttons; others are ignored.
    void ButtonDown(int32_t button);
    void ButtonUp(int32_t button);
    // 0: no button; -1: any button; 1 to 5: that button; anything else false.
    bool CheckButton(int32_t button) const;
    bool CheckButtonPressed(int32_t button) const;
    bool CheckButtonReleased(int32_t button) const;
    void SetMotion(int32_t x, int32_t y, int32_t displayX, int32_t displayY, int32_t dx, int32_t dy);
    void SetWheel(double x, double y);
    // Clears the deltas, the wheel and the pressed and released flags.
    void BeginFrame();
    void Reset();
};

class InputManager {
public:
    InputManager();

    // The per-frame edge reset.
    void BeginFrame();
    // Everything back to the start state (the cursor positions stay).
    void Reset();

    // One key event with an incoming code, mapped through the key map. Codes outside 0 to 255 are
    // ignored. The generic modifiers (16, 17, 18) follow their sided keys and the other way round.
    void KeyDown(int32_t code);
    void KeyUp(int32_t code);
    // 0: no key; 1: any key; 2 to 255: that key; anything else false.
    bool CheckKey(int32_t code) const;
    bool CheckKeyPressed(int32_t code) const;
    bool CheckKeyReleased(int32_t code) const;

    MouseDeviceState& Device(int32_t index) { return devices[index]; }

    int32_t lastKey = 0;
    int32_t currentKey = 0;
    bool keyDown[kKeyCount] = {};
    bool keyReleased[kKeyCount] = {};
    bool keyPressed[kKeyCount] = {};
    int32_t keyMap[kKeyCount] = {};
    MouseDeviceState devices[kMouseDeviceCount];

private:
    void SyncModifiers(bool* keys, int32_t key);
};

InputManager& GetInputManager();

// The key code of an SDL key code: letters as capitals (65 to 90), digits, space, return, escape,
// tab, backspace, the arrows, F1 to F12 and the six sided modifiers; other codes up to 255 pass
// unchanged, larger ones give 0.
int32_t TranslateSDLKey(int32_t sdlKey);
// SDL's mouse buttons 1 (left), 2 (middle), 3 (right), 4, 5 as 1, 3, 2, 4, 5; others 0.
int32_t TranslateSDLButton(int32_t sdlButton);

// Applies one SDL event to the input state: keys (auto-repeats left out), mouse buttons, motion
// and whole-step wheel amounts of device 0; other events change nothing.
void ApplySDLEvent(InputManager& input, const SDL_Event& event);

}  // namespace tw
