// Stand-in until the gamepad slots and pad records land: no controller opens, and the four pad
// records keep their reset state.
#include "input/Gamepad.h"

namespace tw {

namespace {

GamepadState gPads[kGamepadPads];

}  // namespace

void GamepadState::Reset() {
    const int32_t keptColour = colour;
    *this = GamepadState{};
    colour = keptColour;
}
void GamepadState::ClearEdges() {
    for (int32_t i = 0; i < kGamepadInputCount; ++i) pressed[i] = released[i] = false;
}

GamepadState* GetGamepadState(int32_t pad) { return pad >= 0 && pad < kGamepadPads ? &gPads[pad] : nullptr; }
void ClearGamepadEdges() {
    for (GamepadState& pad : gPads) pad.ClearEdges();
}
void ResetGamepads() {
    for (GamepadState& pad : gPads) pad.Reset();
}

int32_t GamepadOpenDevice(int32_t, int32_t&, int32_t&, int32_t&) { return -1; }
int32_t GamepadFindSlot(int32_t) { return -1; }
void GamepadDetachSlot(int32_t) {}
void GamepadApplyAxis(int32_t, int32_t, double) {}
void GamepadApplyButton(int32_t, int32_t, bool) {}

}  // namespace tw
