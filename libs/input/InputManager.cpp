/*
 * Keeps the state of keys, mouse buttons, typed text and virtual keys between pumps. The listeners
 * at the end link themselves in before main and pass each event record to the one manager. Held
 * flags last until a release, clear or reset, while pressed and released flags are wiped by the
 * OnPollBegin listener before the frame's events set new ones. Mouse button events also press and
 * release virtual keys, which go through KeyDown and KeyUp and so through the key map. Pad events
 * are passed on to the gamepad hooks.
 */
#include "input/InputManager.h"

#include <SDL.h>

#include <cstdint>
#include <cstring>
#include <limits>

#include "input/InputListeners.h"

namespace tw {

namespace {

// keyboard_string lives beside the manager: no reset clears it.
std::string& KeyboardString() {
    // Built on first call, so it is ready whatever the order of static initialisation.
    static std::string text;
    return text;
}

bool ValidButton(int32_t button) { return button >= 1 && button <= kMouseButtonCount; }
bool ValidKey(int32_t code) { return code >= 0 && code < kKeyCount; }

// Buttons count from 1, flags from 0. With only button 2 set, 2 and -1 give true, while 0, 1 and 6
// give false.
bool CheckButtonArray(const bool* flags, int32_t button) {
    if (button == 0 || button == -1) {
        bool any = false;
        for (int32_t i = 0; i < kMouseButtonCount; ++i) any = any || flags[i];
        return button == 0 ? !any : any;
    }
    return ValidButton(button) && flags[button - 1];
}

// Codes 0 and 1 ask about the whole array, so entries 0 and 1 count towards "any key" but cannot
// be asked for singly.
bool CheckKeyArray(const bool* keys, int32_t code) {
    if (code == kVkNoKey || code == kVkAnyKey) {
        bool any = false;
        for (int32_t i = 0; i < kKeyCount; ++i) any = any || keys[i];
        return code == kVkNoKey ? !any : any;
    }
    return code >= 2 && code < kKeyCount && keys[code];
}

// x + size in 64 bits, held to the 32-bit range: a rectangle reaching past the largest coordinate
// stops there instead of wrapping round to a negative edge.
int32_t SaturatedEdge(int32_t start, int32_t size) {
    // For example 2147483600 + 100 is 2147483700, which is returned as 2147483647.
    const int64_t edge = static_cast<int64_t>(start) + size;
    if (edge > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (edge < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(edge);
}

}  // namespace

// ---- mouse devices ----

void MouseDeviceState::ButtonDown(int32_t button) {
    if (!ValidButton(button)) return;
    // Pressing 1 and then 2 leaves lastButton 1 and currentButton 2. A zero currentButton is not
    // copied, so lastButton keeps the last real button.
    if (currentButton != 0) lastButton = currentButton;
    currentButton = button;
    buttonDown[button - 1] = true;
    buttonPressed[button - 1] = true;
}

// The pressed flag is left alone: a click that starts and ends within one frame shows as both
// pressed and released, though no longer held.
void MouseDeviceState::ButtonUp(int32_t button) {
    if (!ValidButton(button)) return;
    buttonDown[button - 1] = false;
    buttonReleased[button - 1] = true;
}

// Unlike ButtonUp this sets no released flag, so scripts see no release.
void MouseDeviceState::ClearButton(int32_t button) {
    if (ValidButton(button)) buttonDown[button - 1] = false;
}

bool MouseDeviceState::CheckButton(int32_t button) const { return CheckButtonArray(buttonDown, button); }
bool MouseDeviceState::CheckButtonPressed(int32_t button) const { return CheckButtonArray(buttonPressed, button); }
bool MouseDeviceState::CheckButtonReleased(int32_t button) const { return CheckButtonArray(buttonReleased, button); }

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

// Held flags and positions stay, because a button held still or a resting mouse sends no new event
// to restore them.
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

InputManager::InputManager() {
    ResetKeyMap();
    Reset();
}

void InputManager::BeginFrame() {
    // After two presses in one frame, 65 then 66, lastKey is 65 during that frame and becomes 66
    // here.
    lastKey = currentKey;
    // Typed text therefore reaches lastChar at the pump after the one that delivered it. A zero
    // frameChar leaves the old character in place.
    if (frameChar != 0) lastChar = frameChar;
    for (int32_t i = 0; i < kKeyCount; ++i) keyReleased[i] = keyPressed[i] = false;
    for (MouseDeviceState& device : devices) device.BeginFrame();
    // The hook is null until the input module's initialisation, and the manager may be built
    // earlier.
    if (gGamepadHooks.clearEdges) gGamepadHooks.clearEdges();
}

// The script's key map goes back to identity too, not just the key flags.
void InputManager::ResetKeyboard() {
    lastKey = currentKey = 0;
    lastChar = frameChar = 0;
    for (int32_t i = 0; i < kKeyCount; ++i) keyDown[i] = keyPressed[i] = keyReleased[i] = false;
    ResetKeyMap();
}

void InputManager::Reset() {
    ResetKeyboard();
    for (MouseDeviceState& device : devices) device.Reset();
    if (gGamepadHooks.resetAll) gGamepadHooks.resetAll();
    // Keys and devices are already clear here, so what this adds is the clearEdges hook.
    BeginFrame();
}

// Works on one flag array at a time. A sided key sets the generic one to the OR of both sides:
// releasing 160 while 161 is held keeps 16 held. A generic key copies its flag to both sides, so
// releasing 16 releases 160 and 161.
void InputManager::SyncModifiers(bool* keys, int32_t key) {
    switch (key) {
        case kVkLShift:
        case kVkRShift: keys[kVkShift] = keys[kVkLShift] || keys[kVkRShift]; break;
        case kVkLControl:
        case kVkRControl: keys[kVkControl] = keys[kVkLControl] || keys[kVkRControl]; break;
        case kVkLAlt:
        case kVkRAlt: keys[kVkAlt] = keys[kVkLAlt] || keys[kVkRAlt]; break;
        case kVkShift: keys[kVkLShift] = keys[kVkRShift] = keys[kVkShift]; break;
        case kVkControl: keys[kVkLControl] = keys[kVkRControl] = keys[kVkControl]; break;
        case kVkAlt: keys[kVkLAlt] = keys[kVkRAlt] = keys[kVkAlt]; break;
        default: break;
    }
}

void InputManager::KeyDown(int32_t code) {
    if (!ValidKey(code)) return;
    // The map is applied once and not followed further: with 65 to 66 and 66 to 67, code 65
    // presses 66.
    const int32_t key = keyMap[code];
    // A code mapped to no key (-1) has no entry in the arrays: the event is dropped.
    if (!ValidKey(key)) return;
    if (currentKey != 0) lastKey = currentKey;
    currentKey = key;
    keyDown[key] = true;
    keyPressed[key] = true;
    SyncModifiers(keyDown, key);
    SyncModifiers(keyPressed, key);
    SyncModifiers(keyReleased, key);
}

void InputManager::KeyUp(int32_t code) {
    if (!ValidKey(code)) return;
    const int32_t key = keyMap[code];
    if (!ValidKey(key)) return;
    // As with buttons, the pressed flag stays, so a tap within one frame is still seen.
    keyDown[key] = false;
    keyReleased[key] = true;
    SyncModifiers(keyDown, key);
    SyncModifiers(keyPressed, key);
    SyncModifiers(keyReleased, key);
}

bool InputManager::CheckKey(int32_t code) const { return CheckKeyArray(keyDown, code); }
bool InputManager::CheckKeyPressed(int32_t code) const { return CheckKeyArray(keyPressed, code); }
bool InputManager::CheckKeyReleased(int32_t code) const { return CheckKeyArray(keyReleased, code); }

// Takes the key as stored, without the key map, and leaves the paired modifier keys as they are.
void InputManager::ClearKey(int32_t code) {
    if (ValidKey(code)) keyDown[code] = false;
}

// Gives -1 for a code that was mapped to no key.
int32_t InputManager::GetKeyMap(int32_t code) const { return ValidKey(code) ? keyMap[code] : code; }

void InputManager::SetKeyMap(int32_t code, int32_t newCode) {
    if (ValidKey(code)) keyMap[code] = ValidKey(newCode) ? newCode : -1;
}

void InputManager::ResetKeyMap() {
    for (int32_t i = 0; i < kKeyCount; ++i) keyMap[i] = i;
}

// ---- keyboard text ----

void InputManager::AppendText(const char* text) {
    // A first byte of 0xC3 is stored as -61; masking with 0xFF gives 195 back. Null or empty text
    // stores 0, which BeginFrame does not copy.
    frameChar = text ? static_cast<signed char>(text[0]) : 0;
    if (!text) return;
    std::string& string = KeyboardString();
    string += text;
    // The new text goes too: 1,020 bytes plus 4 leaves an empty string. A string set at the full
    // 1,024 bytes is emptied by the next typed text.
    if (string.size() >= kKeyboardStringLimit) string.clear();
}

void InputManager::SetKeyboardString(const char* text, size_t length) {
    KeyboardString().assign(text, length < kKeyboardStringLimit ? length : kKeyboardStringLimit);
}

void InputManager::EraseLastChar() {
    std::string& string = KeyboardString();
    if (!string.empty()) string.pop_back();
}

const std::string& InputManager::GetKeyboardString() const { return KeyboardString(); }

// ---- virtual keys ----

int32_t InputManager::AddVirtualKey(int32_t x, int32_t y, int32_t width, int32_t height, int32_t key) {
    // Handles are indices, so freed records are reused and never removed; removing one would shift
    // the handles after it. Growing the vector invalidates references taken from VirtualKeyAt.
    size_t index = 0;
    while (index < virtualKeys.size() && virtualKeys[index].inUse) ++index;
    if (index == virtualKeys.size()) virtualKeys.emplace_back();
    VirtualKey& record = virtualKeys[index];
    // A reused record still holds its former key's fields, such as shown.
    record = VirtualKey{};
    record.inUse = true;
    record.x1 = x;
    record.y1 = y;
    record.width = width;
    record.height = height;
    record.x2 = SaturatedEdge(x, width);
    record.y2 = SaturatedEdge(y, height);
    record.key = key;
    return static_cast<int32_t>(index);
}

bool InputManager::IsVirtualKey(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < virtualKeys.size() && virtualKeys[index].inUse;
}

void InputManager::DeleteVirtualKey(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= virtualKeys.size()) return;
    virtualKeys[index].inUse = false;
    if (heldVirtualKey == index) {
        // The record stays in the vector after inUse is cleared, so its key can still be read.
        KeyUp(virtualKeys[index].key);
        heldVirtualKey = -1;
    }
}

void InputManager::PressVirtualKeyAt(int32_t x, int32_t y) {
    // One virtual key at most is held, so a second mouse button moves the hold instead of adding
    // one.
    ReleaseVirtualKey();
    for (size_t i = 0; i < virtualKeys.size(); ++i) {
        const VirtualKey& k = virtualKeys[i];
        // With x1 10 and width 20, x from 10 to 29 hits and 30 does not. A zero or negative size
        // is never hit.
        if (k.inUse && k.x1 <= x && x < k.x2 && k.y1 <= y && y < k.y2) {
            KeyDown(k.key);
            heldVirtualKey = static_cast<int32_t>(i);
            return;
        }
    }
}

void InputManager::ReleaseVirtualKey() {
    if (heldVirtualKey == -1) return;
    const int32_t index = heldVirtualKey;
    heldVirtualKey = -1;
    if (static_cast<size_t>(index) < virtualKeys.size()) KeyUp(virtualKeys[index].key);
}

InputManager& GetInputManager() {
    // Never deleted, so it is still there while static objects are destroyed at exit.
    static InputManager* manager = new InputManager;
    return *manager;
}

// ---- the manager's listeners ----

namespace {

// The lowest priority puts this at the front of the list, so old edges are gone before later
// listeners run.
const PollListener kBeginFrame(OnPollBegin, INT32_MIN, [](const PollEvent&) { GetInputManager().BeginFrame(); });

const EventListener<KeyboardEvent> kKeyDown(OnKeyDown, INT32_MIN, [](const KeyboardEvent& e) {
    InputManager& input = GetInputManager();
    // Tested before the repeat check, so holding Backspace keeps erasing. It looks at the incoming
    // code, not the mapped key.
    if (e.key == kVkBackspace) input.EraseLastChar();
    if (e.repeat <= 0) input.KeyDown(e.key);
});

const EventListener<KeyboardEvent> kKeyUp(OnKeyUp, INT32_MIN, [](const KeyboardEvent& e) {
    if (e.repeat <= 0) GetInputManager().KeyUp(e.key);
});

MouseDeviceState* DeviceOf(int32_t device) {
    if (device < 0 || device >= kMouseDeviceCount) return nullptr;
    return &GetInputManager().devices[device];
}

const EventListener<MouseMotionEvent> kMotion(OnMouseMotion, INT32_MIN, [](const MouseMotionEvent& e) {
    if (MouseDeviceState* d = DeviceOf(e.device)) d->SetMotion(e.x, e.y, e.displayX, e.displayY, e.deltaX, e.deltaY);
});

const EventListener<MouseButtonEvent> kButtonDown(OnMouseButtonDown, INT32_MIN, [](const MouseButtonEvent& e) {
    MouseDeviceState* d = DeviceOf(e.device);
    if (!d) return;
    d->ButtonDown(e.button);
    // The button record has no position, so the one from the last motion event is used.
    GetInputManager().PressVirtualKeyAt(d->windowX, d->windowY);
});

const EventListener<MouseButtonEvent> kButtonUp(OnMouseButtonUp, INT32_MIN, [](const MouseButtonEvent& e) {
    MouseDeviceState* d = DeviceOf(e.device);
    if (!d) return;
    d->ButtonUp(e.button);
    // The release of any button lets the virtual key go, wherever the pointer is by then.
    GetInputManager().ReleaseVirtualKey();
});

const EventListener<MouseWheelEvent> kWheel(OnMouseWheel, INT32_MIN, [](const MouseWheelEvent& e) {
    if (MouseDeviceState* d = DeviceOf(e.device)) d->SetWheel(e.x, e.y);
});

const EventListener<TextInputEvent> kText(OnTextInput, INT32_MIN,
                                          [](const TextInputEvent& e) { GetInputManager().AppendText(e.text); });

// Only makes sure the manager exists. Its constructor resets the pads through resetAll, which must
// not happen after pad state has been recorded.
const EventListener<GamepadConnectEvent> kConnect(OnGamepadConnect, INT32_MIN,
                                                  [](const GamepadConnectEvent&) { GetInputManager(); });

// Runs after every other listener, so they still see the pad as it was.
const EventListener<GamepadDisconnectEvent> kDisconnect(OnGamepadDisconnect, INT32_MAX,
                                                        [](const GamepadDisconnectEvent& e) {
                                                            GetInputManager();
                                                            if (gGamepadHooks.resetPad) gGamepadHooks.resetPad(e.slot);
                                                        });

const EventListener<GamepadAxisMotionEvent> kAxis(OnGamepadAxisMotion, INT32_MIN, [](const GamepadAxisMotionEvent& e) {
    GetInputManager();
    if (gGamepadHooks.applyAxis) gGamepadHooks.applyAxis(e.slot, e.axis, e.value);
});

void ApplyButton(const GamepadButtonEvent& e, bool down) {
    // Built first for the same reason: a first use after applyButton would reset the pads and lose
    // the change.
    GetInputManager();
    if (gGamepadHooks.applyButton) gGamepadHooks.applyButton(e.slot, e.button, down);
}
const EventListener<GamepadButtonEvent> kPadDown(OnGamepadButtonDown, INT32_MIN,
                                                 [](const GamepadButtonEvent& e) { ApplyButton(e, true); });
const EventListener<GamepadButtonEvent> kPadUp(OnGamepadButtonUp, INT32_MIN,
                                               [](const GamepadButtonEvent& e) { ApplyButton(e, false); });

}  // namespace

bool KeyboardGetNumLock() { return (SDL_GetModState() & KMOD_NUM) != 0; }

void KeyboardSetNumLock(bool on) {
    if (KeyboardGetNumLock() == on) return;
    // The states differ at this point, so flipping the bit gives the wanted one and keeps the
    // other modifiers.
    SDL_SetModState(static_cast<SDL_Keymod>(SDL_GetModState() ^ KMOD_NUM));
}

}  // namespace tw
