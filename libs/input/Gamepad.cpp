/*
 * Tracks controllers opened through SDL and turns their raw input into thresholded values with
 * press and release edges. GamepadOpenDevice takes a slot from the table, and that slot's index
 * also selects the GamepadState the apply functions update. Edges collect in that state until
 * ClearGamepadEdges, so clearing belongs between one round of reading and the next batch of input.
 * The slot queries go through the table's attached check, so a detached index gives an empty or
 * false answer.
 */
#include "input/Gamepad.h"

#include <SDL.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "input/SdlFacade.h"

namespace tw {

namespace {

// The array index of an input code, or -1.
int32_t InputIndex(int32_t code) {
    // Codes are consecutive from kGamepadFirstCode; anything outside that range gives -1, which
    // the callers ignore or read as zero.
    if (code < kGamepadFirstCode || code >= kGamepadFirstCode + kGamepadInputCount) return -1;
    return code - kGamepadFirstCode;
}

// (1 - t) as SDL-era controllers kept it: in single precision.
double Span(double t) { return static_cast<double>(static_cast<float>(1.0 - t)); }

bool AnySet(const bool (&flags)[kGamepadInputCount]) {
    for (bool f : flags)
        if (f) return true;
    return false;
}

bool Flag(const bool (&flags)[kGamepadInputCount], int32_t code) {
    // The two special codes are not array positions, so they are answered before the index lookup.
    // On the pressed array, kGamepadNoInput means that no input has a press edge.
    if (code == kGamepadAnyInput) return AnySet(flags);
    if (code == kGamepadNoInput) return !AnySet(flags);
    const int32_t i = InputIndex(code);
    return i >= 0 && flags[i];
}

GamepadState gPads[kGamepadPads];

}  // namespace

void GamepadState::Reset() {
    // Thresholds and options are cleared along with the input, so they must be set again after a
    // reset.
    for (int32_t i = 0; i < kGamepadInputCount; ++i) {
        down[i] = released[i] = pressed[i] = false;
        value[i] = threshold[i] = 0;
    }
    for (uint32_t& h : hat) h = 0;
    options.clear();
}

void GamepadState::ClearEdges() {
    // The down flags stay, so an input held across the clear does not count as a new press.
    for (int32_t i = 0; i < kGamepadInputCount; ++i) released[i] = pressed[i] = false;
}

void GamepadState::Apply(int32_t index, bool active, double newValue) {
    // Both tests need the old down flag, so it is overwritten only afterwards. Edges are set but
    // not cleared here, so a press and release between two clears are both reported. The index
    // must already be valid.
    if (active && !down[index]) pressed[index] = true;
    if (!active && down[index]) released[index] = true;
    down[index] = active;
    value[index] = newValue;
}

void GamepadState::UpdateButton(int32_t code, double x) {
    const int32_t i = InputIndex(code);
    if (i < 0) return;
    const double t = threshold[i];
    // A threshold of 1 keeps the input from ever being down but still stores the raw value. It
    // also keeps the division below away from a zero span.
    if (t >= 1) return Apply(i, false, x);
    // The range above the threshold is stretched back to 0..1: with t = 0.2, x = 0.6 gives 0.4 /
    // 0.8 = 0.5. A value equal to the threshold is not active.
    if (x > t) return Apply(i, true, (x - t) / Span(t));
    Apply(i, false, 0);
}

void GamepadState::UpdateAxis(int32_t code, double x) {
    const int32_t i = InputIndex(code);
    if (i < 0) return;
    const double t = threshold[i];
    if (t >= 1) return Apply(i, false, x);
    if (x > t) return Apply(i, true, (x - t) / Span(t));
    // The negative side mirrors the positive one: with t = 0.2, x = -0.6 gives -0.5. Both sides
    // count as down, so a jump from one to the other without a reading in between makes no edge.
    if (x < -t) return Apply(i, true, (x + t) / Span(t));
    Apply(i, false, 0);
}

void GamepadState::SetThreshold(int32_t code, double t) {
    const int32_t i = InputIndex(code);
    if (i < 0) return;
    // The limits keep Span from going negative. NaN fails both comparisons and becomes 0. The
    // stored value changes only at the next update.
    threshold[i] = t > 1 ? 1 : (t > 0 ? t : 0);
}

double GamepadState::GetThreshold(int32_t code) const {
    const int32_t i = InputIndex(code);
    return i >= 0 ? threshold[i] : 0;
}

double GamepadState::GetValue(int32_t code) const {
    const int32_t i = InputIndex(code);
    return i >= 0 ? value[i] : 0;
}

uint32_t GamepadState::GetHat(int32_t index) const { return index >= 0 && index < kGamepadHatCount ? hat[index] : 0; }

bool GamepadState::IsDown(int32_t code) const { return Flag(down, code); }
bool GamepadState::WasPressed(int32_t code) const { return Flag(pressed, code); }
bool GamepadState::WasReleased(int32_t code) const { return Flag(released, code); }

void GamepadState::SetOption(const char* name, bool v) { options.push_back(GamepadOption{name, v, true}); }

bool GamepadState::GetOption(const char* name, bool& v) const {
    // When the name is not found, v keeps what the caller put there.
    for (const GamepadOption& option : options) {
        if (option.name == name) {
            v = option.value;
            return true;
        }
    }
    return false;
}

// The states are static, so the pointer stays valid. Slots numbered kGamepadPads or higher have no
// state, and their input is dropped.
GamepadState* GetGamepadState(int32_t pad) { return pad >= 0 && pad < kGamepadPads ? &gPads[pad] : nullptr; }

void ClearGamepadEdges() {
    for (GamepadState& pad : gPads) pad.ClearEdges();
}

void ResetGamepads() {
    for (GamepadState& pad : gPads) pad.Reset();
}

// ---- slots ----

bool GamepadSlot::Open(int32_t deviceIndex) {
    controller = SDL_GameControllerOpen(deviceIndex);
    if (!controller) return false;
    // The joystick belongs to the controller, which is why no path closes it separately.
    joystick = SDL_GameControllerGetJoystick(controller);
    if (!joystick) {
        SDL_GameControllerClose(controller);
        controller = nullptr;
        return false;
    }
    // Rumble is optional: a device without it, or whose haptic setup fails, still opens with a
    // null haptic.
    haptic = nullptr;
    if (SDL_JoystickIsHaptic(joystick) == SDL_TRUE) {
        haptic = Sdl().hapticOpenFromJoystick(joystick);
        if (haptic && (SDL_HapticRumbleSupported(haptic) != SDL_TRUE || SDL_HapticRumbleInit(haptic) != 0)) {
            Sdl().hapticClose(haptic);
            haptic = nullptr;
        }
    }
    // This copy of the mapping at opening time is what Gamepad_RemoveMapping puts back later. SDL
    // allocates the text, so it is released with SDL_free.
    mapping.clear();
    if (char* text = SDL_GameControllerMapping(controller)) {
        mapping = text;
        SDL_free(text);
    }
    // Device indices shift as controllers come and go, while the instance id stays with this
    // connection, so later lookups use the id.
    instanceId = SDL_JoystickInstanceID(joystick);
    const SDL_JoystickGUID id = SDL_JoystickGetGUID(joystick);
    static_assert(sizeof(id.data) == sizeof(guid));
    std::memcpy(guid, id.data, sizeof(guid));
    return true;
}

void GamepadSlot::Close() {
    // The haptic device was opened from the controller's joystick, so it is closed first.
    if (haptic) Sdl().hapticClose(haptic);
    if (controller) SDL_GameControllerClose(controller);
    haptic = nullptr;
    controller = nullptr;
    joystick = nullptr;
}

int32_t GamepadSlotTable::Acquire() {
    int32_t index;
    // The index freed last is reused first, and other slots keep their numbers. With slots 0, 1
    // and 2 in use, releasing 1 makes the next device slot 1 again.
    if (!freeIndices.empty()) {
        index = freeIndices.back();
        freeIndices.pop_back();
    } else {
        index = static_cast<int32_t>(slots.size());
        slots.emplace_back();
        slots.back().index = index;
    }
    slots[static_cast<size_t>(index)].attached = true;
    return index;
}

void GamepadSlotTable::Release(int32_t index) {
    // The attached check makes a second release do nothing. Otherwise the index would enter the
    // free list twice and two devices would share a slot.
    if (index < 0 || static_cast<size_t>(index) >= slots.size() || !slots[static_cast<size_t>(index)].attached) return;
    slots[static_cast<size_t>(index)].attached = false;
    freeIndices.push_back(index);
}

GamepadSlot* GamepadSlotTable::FindByInstanceId(int32_t instanceId) {
    // A closed slot keeps its old instance id, so the attached flag has to be checked too.
    for (GamepadSlot& slot : slots)
        if (slot.attached && slot.instanceId == instanceId) return &slot;
    return nullptr;
}

GamepadSlot* GamepadSlotTable::Attached(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= slots.size()) return nullptr;
    GamepadSlot& slot = slots[static_cast<size_t>(index)];
    return slot.attached ? &slot : nullptr;
}

GamepadSlotTable& GetGamepadSlotTable() {
    static GamepadSlotTable table;
    return table;
}

// ---- translation ----

int32_t TranslateControllerButton(int32_t sdlButton) {
    // Indexed by SDL's button number. Entry 5, SDL's guide button, has no code and gives 0, as
    // does any number outside the table.
    static constexpr int32_t kCodes[15] = {0x8001, 0x8002, 0x8003, 0x8004, 0x8009, 0,      0x800A, 0x800B,
                                           0x800C, 0x8005, 0x8006, 0x800D, 0x800E, 0x800F, 0x8010};
    return sdlButton >= 0 && sdlButton < 15 ? kCodes[sdlButton] : 0;
}

int32_t TranslateControllerAxis(int32_t sdlAxis) {
    // Follows SDL's axis order: left stick, right stick, then the two triggers, which get shoulder
    // codes instead of axis codes.
    static constexpr int32_t kCodes[6] = {kGpAxisLH, kGpAxisLV, kGpAxisRH, kGpAxisRV, kGpShoulderLB, kGpShoulderRB};
    return sdlAxis >= 0 && sdlAxis < 6 ? kCodes[sdlAxis] : 0;
}

// The signed 16-bit range is uneven, so each side has its own divisor: 32767 gives 1 and -32768
// gives exactly -1.
double ControllerAxisValue(int32_t raw) { return raw >= 0 ? raw / 32767.0 : raw / 32768.0; }

// ---- what the pump does ----

int32_t GamepadOpenDevice(int32_t deviceIndex, int32_t& buttons, int32_t& axes, int32_t& hats) {
    GamepadSlotTable& table = GetGamepadSlotTable();
    // The slot is taken before opening because Open fills it in; a failure gives it back and
    // leaves the three counts untouched.
    const int32_t index = table.Acquire();
    GamepadSlot& slot = table.slots[static_cast<size_t>(index)];
    if (!slot.Open(deviceIndex)) {
        table.Release(index);
        return -1;
    }
    buttons = SDL_JoystickNumButtons(slot.joystick);
    axes = SDL_JoystickNumAxes(slot.joystick);
    hats = SDL_JoystickNumHats(slot.joystick);
    return index;
}

int32_t GamepadFindSlot(int32_t instanceId) {
    GamepadSlot* slot = GetGamepadSlotTable().FindByInstanceId(instanceId);
    return slot ? slot->index : -1;
}

void GamepadDetachSlot(int32_t index) {
    GamepadSlotTable& table = GetGamepadSlotTable();
    GamepadSlot* slot = table.Attached(index);
    if (!slot) return;
    // The handles are closed before the index is released, so a reused slot does not start with
    // old ones.
    slot->Close();
    table.Release(index);
}

void GamepadApplyAxis(int32_t slot, int32_t code, double value) {
    if (GamepadState* pad = GetGamepadState(slot)) pad->UpdateAxis(code, value);
}

void GamepadApplyButton(int32_t slot, int32_t code, bool down) {
    // Buttons become 1 or 0 and pass through the threshold like analog input, so a threshold of 1
    // disables a button as well.
    if (GamepadState* pad = GetGamepadState(slot)) pad->UpdateButton(code, down ? 1.0 : 0.0);
}

// ---- slot queries ----

bool Gamepad_IsConnected(int32_t index) { return GetGamepadSlotTable().Attached(index) != nullptr; }

std::string Gamepad_GetDescription(int32_t index) {
    GamepadSlot* slot = GetGamepadSlotTable().Attached(index);
    const char* name = slot ? SDL_JoystickName(slot->joystick) : nullptr;
    return name ? name : "";
}

std::string Gamepad_GetGuid(int32_t index) {
    GamepadSlot* slot = GetGamepadSlotTable().Attached(index);
    if (!slot) return "";
    SDL_JoystickGUID id;
    std::memcpy(id.data, slot->guid, sizeof(id.data));
    // Room for 32 hexadecimal digits, two for each of the 16 GUID bytes, and the terminating zero.
    char text[33] = {};
    SDL_JoystickGetGUIDString(id, text, sizeof(text));
    return text;
}

std::string Gamepad_GetMapping(int32_t index) {
    GamepadSlot* slot = GetGamepadSlotTable().Attached(index);
    if (!slot) return "";
    std::string mapping;
    // SDL is asked for the mapping in force now, which may differ from the copy the slot saved
    // when it was opened.
    if (char* text = SDL_GameControllerMapping(slot->controller)) {
        mapping = text;
        SDL_free(text);
    }
    return mapping;
}

namespace {

// Hands the text to SDL when its GUID field names this slot's controller.
bool AddMappingFor(int32_t index, const std::string& text) {
    const std::string guid = Gamepad_GetGuid(index);
    if (guid.empty()) return false;
    const size_t comma = text.find(',');
    // An SDL mapping line starts with the GUID and a comma. The comparison is exact, so different
    // letter case in the digits is refused, as is text without a comma.
    if (comma == std::string::npos || text.compare(0, comma, guid) != 0) return false;
    // SDL returns 1 for a new mapping and 0 for an updated one; both count as success.
    return SDL_GameControllerAddMapping(text.c_str()) != -1;
}

}  // namespace

bool Gamepad_TestMapping(int32_t index, const char* text) { return text && AddMappingFor(index, text); }

bool Gamepad_RemoveMapping(int32_t index) {
    GamepadSlot* slot = GetGamepadSlotTable().Attached(index);
    // Adding the saved text again replaces a mapping set since opening. An empty saved mapping has
    // no comma, so the call returns false.
    return slot && AddMappingFor(index, slot->mapping);
}

uint16_t GamepadMotorSpeed(double speed) {
    // Through 64 bits, so speeds up to 2 and well past keep their low 16 bits; NaN is 0 and values
    // beyond the range saturate.
    const double scaled = std::trunc(speed * 65535.0);
    int64_t whole = 0;
    // The range is tested before the cast because converting an out-of-range double is undefined.
    // The literal rounds up to 2^63, the first value that does not fit.
    if (scaled >= 9223372036854775807.0)
        whole = std::numeric_limits<int64_t>::max();
    else if (scaled <= -9223372036854775808.0)
        whole = std::numeric_limits<int64_t>::min();
    else if (scaled == scaled)
        whole = static_cast<int64_t>(scaled);
    // Only the low 16 bits remain: 0.5 gives 32767, 1 gives 65535, and 2 gives 131070, which wraps
    // to 65534.
    return static_cast<uint16_t>(static_cast<uint64_t>(whole) & 0xFFFF);
}

bool Gamepad_SetVibration(int32_t index, double left, double right) {
    GamepadSlot* slot = GetGamepadSlotTable().Attached(index);
    if (!slot) return false;
    // The last argument is a duration in milliseconds, set to the largest 32-bit value so that the
    // rumble is not a short pulse; zero speeds stop it.
    return Sdl().gameControllerRumble(slot->controller, GamepadMotorSpeed(left), GamepadMotorSpeed(right),
                                      0xFFFFFFFFu) != -1;
}

}  // namespace tw
