/*
 * Turns SDL events into polled key and mouse state. ApplySDLEvent translates SDL codes and calls
 * KeyDown, KeyUp or the setters of mouse device 0; these write a lasting held flag plus a pressed
 * or released flag, and the Check methods only read them. BeginFrame has to run before a frame's
 * events are applied, or it would wipe the edges those events have just set. The listener at the
 * end connects the one shared manager to the common events.
 */
#include "input/InputManager.h"

#include <SDL.h>

#include <cstdint>

#include "input/Gamepad.h"
#include "input/InputListeners.h"

namespace tw {

namespace {

bool ValidButton(int32_t button) { return button >= 1 && button <= kMouseButtonCount; }

// Codes 0 and -1 ask about all the buttons together. With only button 3 set, 0 gives false, -1
// gives true, 3 reads flags[2] and gives true, and 6 fails the range check and gives false.
bool CheckButtonArray(const bool* flags, int32_t button) {
    if (button == 0 || button == -1) {
        bool any = false;
        for (int32_t i = 0; i < kMouseButtonCount; ++i) any = any || flags[i];
        return button == 0 ? !any : any;
    }
    return ValidButton(button) && flags[button - 1];
}

bool CheckKeyArray(const bool* keys, int32_t code) {
    if (code == kVkNoKey || code == kVkAnyKey) {
        bool any = false;
        // The scan starts at index 0, so a key stored under code 0 or 1 counts for "any key"
        // although neither code can be asked for by itself.
        for (int32_t i = 0; i < kKeyCount; ++i) any = any || keys[i];
        return code == kVkNoKey ? !any : any;
    }
    return code >= 2 && code < kKeyCount && keys[code];
}

}  // namespace

// ---- mouse devices ----

void MouseDeviceState::ButtonDown(int32_t button) {
    if (!ValidButton(button)) return;
    // The former button moves to lastButton only if there was one. Left and then right leaves
    // lastButton 1 and currentButton 2; releasing a button changes neither.
    if (currentButton != 0) lastButton = currentButton;
    currentButton = button;
    buttonDown[button - 1] = true;
    buttonPressed[button - 1] = true;
}

void MouseDeviceState::ButtonUp(int32_t button) {
    if (!ValidButton(button)) return;
    buttonDown[button - 1] = false;
    buttonReleased[button - 1] = true;
}

bool MouseDeviceState::CheckButton(int32_t button) const { return CheckButtonArray(buttonDown, button); }
bool MouseDeviceState::CheckButtonPressed(int32_t button) const { return CheckButtonArray(buttonPressed, button); }
bool MouseDeviceState::CheckButtonReleased(int32_t button) const { return CheckButtonArray(buttonReleased, button); }

// The new values replace the old ones and are not summed. BeginFrame later zeroes the deltas but
// leaves both positions, so the cursor stays known in frames without motion.
void MouseDeviceState::SetMotion(int32_t x, int32_t y, int32_t dispX, int32_t dispY, int32_t dx, int32_t dy) {
    windowX = x;
    windowY = y;
    displayX = dispX;
    displayY = dispY;
    deltaX = dx;
    deltaY = dy;
}

void MouseDeviceState::SetWheel(double x, double y) {
    wheelX = x;
    wheelY = y;
}

void MouseDeviceState::BeginFrame() {
    deltaX = deltaY = 0;
    wheelX = wheelY = 0;
    for (int32_t i = 0; i < kMouseButtonCount; ++i) buttonPressed[i] = buttonReleased[i] = false;
}

void MouseDeviceState::Reset() {
    lastButton = currentButton = 0;
    deltaX = deltaY = 0;
    wheelX = wheelY = 0;
    for (int32_t i = 0; i < kMouseButtonCount; ++i) buttonDown[i] = buttonPressed[i] = buttonReleased[i] = false;
}

// ---- the manager ----

InputManager::InputManager() { Reset(); }

// The held flags survive, since only KeyUp or Reset ends a hold. After this call lastKey equals
// currentKey until another key goes down.
void InputManager::BeginFrame() {
    lastKey = currentKey;
    for (int32_t i = 0; i < kKeyCount; ++i) keyReleased[i] = keyPressed[i] = false;
    for (MouseDeviceState& device : devices) device.BeginFrame();
    ClearGamepadEdges();
}

void InputManager::Reset() {
    lastKey = currentKey = 0;
    for (int32_t i = 0; i < kKeyCount; ++i) {
        keyDown[i] = keyPressed[i] = keyReleased[i] = false;
        // The identity map sends each code to itself until someone changes an entry.
        keyMap[i] = i;
    }
    for (MouseDeviceState& device : devices) device.Reset();
    ResetGamepads();
    BeginFrame();
}

// Works on one flag array at a time and needs keys[key] to be set already. A sided key makes its
// generic key the OR of both sides: with both shifts held, releasing the left one clears
// keys[160], but keys[161] keeps keys[16] true. A generic key copies its own flag to both sides.
void InputManager::SyncModifiers(bool* keys, int32_t key) {
    switch (key) {
        case kVkLShift:
        case kVkRShift:
            keys[kVkShift] = keys[kVkLShift] || keys[kVkRShift];
            break;
        case kVkLControl:
        case kVkRControl:
            keys[kVkControl] = keys[kVkLControl] || keys[kVkRControl];
            break;
        case kVkLAlt:
        case kVkRAlt:
            keys[kVkAlt] = keys[kVkLAlt] || keys[kVkRAlt];
            break;
        case kVkShift:
            keys[kVkLShift] = keys[kVkRShift] = keys[kVkShift];
            break;
        case kVkControl:
            keys[kVkLControl] = keys[kVkRControl] = keys[kVkControl];
            break;
        case kVkAlt:
            keys[kVkLAlt] = keys[kVkRAlt] = keys[kVkAlt];
            break;
        default:
            break;
    }
}

void InputManager::KeyDown(int32_t code) {
    // The unsigned compare also catches negative codes: -1 becomes 4294967295 and is rejected
    // before it can index keyMap.
    if (static_cast<uint32_t>(code) >= static_cast<uint32_t>(kKeyCount)) return;
    const int32_t key = keyMap[code];
    // A code mapped to no key touches nothing.
    if (key < 0 || key >= kKeyCount) return;
    if (currentKey != 0) lastKey = currentKey;
    currentKey = key;
    keyDown[key] = true;
    keyPressed[key] = true;
    // The flags above must be written first, because the sync reads them. It runs on all three
    // arrays so that the generic and sided modifiers agree whichever flag is polled.
    SyncModifiers(keyDown, key);
    SyncModifiers(keyPressed, key);
    SyncModifiers(keyReleased, key);
}

// Uses the same mapping as KeyDown but leaves currentKey and lastKey alone. The pressed flag also
// stays, so a key that goes down and up within one frame reads as both pressed and released.
void InputManager::KeyUp(int32_t code) {
    if (static_cast<uint32_t>(code) >= static_cast<uint32_t>(kKeyCount)) return;
    const int32_t key = keyMap[code];
    if (key < 0 || key >= kKeyCount) return;
    keyDown[key] = false;
    keyReleased[key] = true;
    SyncModifiers(keyDown, key);
    SyncModifiers(keyPressed, key);
    SyncModifiers(keyReleased, key);
}

bool InputManager::CheckKey(int32_t code) const { return CheckKeyArray(keyDown, code); }
bool InputManager::CheckKeyPressed(int32_t code) const { return CheckKeyArray(keyPressed, code); }
bool InputManager::CheckKeyReleased(int32_t code) const { return CheckKeyArray(keyReleased, code); }

InputManager& GetInputManager() {
    // Built on the first call, so the manager exists whenever a caller asks for it, whatever the
    // order of static initialisation.
    static InputManager manager;
    return manager;
}

// ---- SDL ----

int32_t TranslateSDLKey(int32_t sdlKey) {
    if (sdlKey >= SDLK_a && sdlKey <= SDLK_z) return sdlKey - SDLK_a + 'A';
    // SDL numbers F1 to F12 consecutively, so the offset from F1 is enough: F5 gives 112 + 4 =
    // 116.
    if (sdlKey >= SDLK_F1 && sdlKey <= SDLK_F12) return 112 + (sdlKey - SDLK_F1);
    switch (sdlKey) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return 13;
        case SDLK_RIGHT:
            return 39;
        case SDLK_LEFT:
            return 37;
        case SDLK_DOWN:
            return 40;
        case SDLK_UP:
            return 38;
        case SDLK_LCTRL:
            return kVkLControl;
        case SDLK_LSHIFT:
            return kVkLShift;
        case SDLK_LALT:
            return kVkLAlt;
        case SDLK_RCTRL:
            return kVkRControl;
        case SDLK_RSHIFT:
            return kVkRShift;
        case SDLK_RALT:
            return kVkRAlt;
        default:
            // Backspace, tab, escape, space and the digits are their own codes.
            return sdlKey >= 0 && sdlKey <= 255 ? sdlKey : 0;
    }
}

int32_t TranslateSDLButton(int32_t sdlButton) {
    switch (sdlButton) {
        case SDL_BUTTON_LEFT:
            return 1;
        case SDL_BUTTON_MIDDLE:
            return 3;
        case SDL_BUTTON_RIGHT:
            return 2;
        case SDL_BUTTON_X1:
            return 4;
        case SDL_BUTTON_X2:
            return 5;
        default:
            // 0 is not a valid button, so ButtonDown and ButtonUp ignore what is not translated
            // here.
            return 0;
    }
}

void ApplySDLEvent(InputManager& input, const SDL_Event& event) {
    MouseDeviceState& mouse = input.Device(0);
    switch (event.type) {
        case SDL_KEYDOWN:
            // An auto-repeat would set the pressed flag again in later frames while the key is
            // merely held.
            if (!event.key.repeat) input.KeyDown(TranslateSDLKey(event.key.keysym.sym));
            break;
        case SDL_KEYUP:
            if (!event.key.repeat) input.KeyUp(TranslateSDLKey(event.key.keysym.sym));
            break;
        case SDL_MOUSEMOTION: {
            int displayX = event.motion.x, displayY = event.motion.y;
            // The motion event carries window coordinates only; the desktop position has to be
            // asked for separately.
            SDL_GetGlobalMouseState(&displayX, &displayY);
            mouse.SetMotion(event.motion.x, event.motion.y, displayX, displayY, event.motion.xrel, event.motion.yrel);
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
            mouse.ButtonDown(TranslateSDLButton(event.button.button));
            break;
        case SDL_MOUSEBUTTONUP:
            mouse.ButtonUp(TranslateSDLButton(event.button.button));
            break;
        case SDL_MOUSEWHEEL:
            mouse.SetWheel(static_cast<float>(event.wheel.x), static_cast<float>(event.wheel.y));
            break;
        default:
            break;
    }
}

namespace {

// The manager takes every event before the other listeners.
const CommonEventListener kInputStateListener(gInputListeners.common, INT32_MIN, [](const CommonEvent& e) {
    // A common event may carry no SDL event, and then the input state stays as it is.
    if (e.event) ApplySDLEvent(GetInputManager(), *e.event);
});

}  // namespace

}  // namespace tw
