// Game controllers: the slots of the controllers SDL's game-controller interface announced, and the
// four pad records scripts read. A controller's pad number is its slot index, so only the first
// four slots have a record; controllers in later slots are connected and described, but their
// input, and the pad reset of their removal, go nowhere.
//
// Each pad record holds, for the 30 gamepad inputs (codes 0x8001 to 0x801E), a down flag, the
// pressed and released edges of the frame, a value after threshold scaling and the threshold.
// Everything runs on the main thread: inside the event pump or inside built-in calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct _SDL_GameController;
struct _SDL_Joystick;
struct _SDL_Haptic;

namespace tw {

constexpr int32_t kGamepadPads = 4;
constexpr int32_t kGamepadInputCount = 30;
constexpr int32_t kGamepadHatCount = 8;
constexpr int32_t kGamepadFirstCode = 0x8001;  // gp_face1
constexpr int32_t kGamepadAnyInput = 1;
constexpr int32_t kGamepadNoInput = 0;

// Input codes with a role of their own.
enum : int32_t {
    kGpFace1 = 0x8001,
    kGpFace2 = 0x8002,
    kGpShoulderLB = 0x8007,
    kGpShoulderRB = 0x8008,
    kGpAxisLH = 0x8011,
    kGpAxisLV = 0x8012,
    kGpAxisRH = 0x8013,
    kGpAxisRV = 0x8014,
};

struct GamepadOption {
    std::string name;
    bool value = false;
    bool set = true;
};

// One pad record. Codes outside 0x8001 to 0x801E change nothing and read 0 or false.
struct GamepadState {
    int32_t colour = 0;
    bool down[kGamepadInputCount] = {};
    bool released[kGamepadInputCount] = {};
    bool pressed[kGamepadInputCount] = {};
    double value[kGamepadInputCount] = {};
    double threshold[kGamepadInputCount] = {};
    uint32_t hat[kGamepadHatCount] = {};
    std::vector<GamepadOption> options;

    // Everything but the colour back to zero; the options emptied.
    void Reset();
    void ClearEdges();
    // x is 1 for a press and 0 for a release.
    void UpdateButton(int32_t code, double x);
    // x from -1 to 1; the threshold is a dead zone on both sides.
    void UpdateAxis(int32_t code, double x);
    // Clamped to [0, 1]; NaN stores 0.
    void SetThreshold(int32_t code, double t);
    double GetThreshold(int32_t code) const;
    double GetValue(int32_t code) const;
    uint32_t GetHat(int32_t index) const;
    // kGamepadAnyInput: any flag set; kGamepadNoInput: none set.
    bool IsDown(int32_t code) const;
    bool WasPressed(int32_t code) const;
    bool WasReleased(int32_t code) const;
    // Appends, never replaces: the first value set for a name is the one read.
    void SetOption(const char* name, bool value);
    bool GetOption(const char* name, bool& value) const;

private:
    void Apply(int32_t index, bool active, double newValue);
};

// Pads 0 to 3; null for any other number.
GamepadState* GetGamepadState(int32_t pad);
// ClearEdges, or Reset, on all four.
void ClearGamepadEdges();
void ResetGamepads();

struct GamepadSlot {
    int32_t index = 0;
    bool attached = false;
    _SDL_GameController* controller = nullptr;
    _SDL_Joystick* joystick = nullptr;
    _SDL_Haptic* haptic = nullptr;
    int32_t instanceId = -1;
    uint8_t guid[16] = {};
    std::string mapping;

    // Opens the controller of the SDL device index; false (nothing kept open) when SDL cannot.
    bool Open(int32_t deviceIndex);
    // Closes the haptic device and the controller.
    void Close();
};

// The slots ever opened, and the stack of freed indices (the last freed is reused first).
struct GamepadSlotTable {
    std::vector<GamepadSlot> slots;
    std::vector<int32_t> freeIndices;

    // Marks a slot attached and returns its index.
    int32_t Acquire();
    // Detached, its index pushed on the free stack.
    void Release(int32_t index);
    // The attached slot with this joystick instance id, or null.
    GamepadSlot* FindByInstanceId(int32_t instanceId);
    // The attached slot of that index, or null.
    GamepadSlot* Attached(int32_t index);
};

GamepadSlotTable& GetGamepadSlotTable();

// Script codes of SDL's controller buttons and axes (0 for the guide button and for numbers SDL's
// standard layout does not have).
int32_t TranslateControllerButton(int32_t sdlButton);
int32_t TranslateControllerAxis(int32_t sdlAxis);
// -32768 gives -1 and 32767 gives 1.
double ControllerAxisValue(int32_t raw);

// What the event pump does with SDL's controller events (SDL_CONTROLLER* types). Added: a slot is
// taken and opened (a failed open frees it again and returns -1). Removed: the slot of the
// instance id, or -1; Detach then closes it, after the listeners have seen the slot go.
int32_t GamepadOpenDevice(int32_t deviceIndex, int32_t& buttons, int32_t& axes, int32_t& hats);
int32_t GamepadFindSlot(int32_t instanceId);
void GamepadDetachSlot(int32_t slot);
// The pad record updates of one axis or button event of a slot; slots without a record drop them.
// (GamepadApplyButton: down gives the value 1, up 0.)
void GamepadApplyAxis(int32_t slot, int32_t code, double value);
void GamepadApplyButton(int32_t slot, int32_t code, bool down);

// The slot queries behind the built-ins. Detached and out-of-range slots give "", false or
// nothing.
bool Gamepad_IsConnected(int32_t index);
std::string Gamepad_GetDescription(int32_t index);
std::string Gamepad_GetGuid(int32_t index);
std::string Gamepad_GetMapping(int32_t index);
// A mapping text whose GUID field (the text before the first comma) is this slot's GUID goes to
// SDL, so it applies to the controller in the slot; others are refused. False when refused.
bool Gamepad_TestMapping(int32_t index, const char* text);
// Puts back the mapping the controller had when its slot was opened.
bool Gamepad_RemoveMapping(int32_t index);
// Motor speeds 0 to 1 (larger ones wrap in 16 bits, NaN is 0); false when SDL refuses.
bool Gamepad_SetVibration(int32_t index, double left, double right);
// The 16 bits SDL is given for a motor speed.
uint16_t GamepadMotorSpeed(double speed);

}  // namespace tw
