// The gamepad built-ins. Pad built-ins address the four pad records (any other number gives 0,
// false or nothing); slot built-ins address the controller slots (detached and unknown slots give
// "", false or nothing). A controller's pad number is its slot index.
#include "input/GamepadBuiltins.h"

#include <memory>
#include <string>

#include "core/AsyncEvents.h"
#include "input/Gamepad.h"
#include "input/InputListeners.h"
#include "data/DsMap.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

constexpr int32_t kAsyncSystemEvent = 75;

bool Impl_gamepad_is_supported() { return true; }
// The count is the fixed number of pad records, so it stays 4 while controllers come and go;
// gamepad_is_connected tells which of them has a controller.
int32_t Impl_gamepad_get_device_count() { return kGamepadPads; }
bool Impl_gamepad_is_connected(int32_t device) { return Gamepad_IsConnected(device); }

// FromCString gets a bare pointer without a length. The string behind it is a temporary of the
// calling built-in, which lives until this call has returned.
VXString* Text(const std::string& text) { return VXString::FromCString(text.c_str()); }

VXString* Impl_gamepad_get_description(int32_t device) { return Text(Gamepad_GetDescription(device)); }

// One shoulder code answers for both, because the setter below writes the same threshold to each.
double Impl_gamepad_get_button_threshold(int32_t device) {
    const GamepadState* pad = GetGamepadState(device);
    return pad ? pad->GetThreshold(kGpShoulderLB) : 0.0;
}

// Changes codes 0x8007 and 0x8008 only, the ones the event pump gives SDL's trigger axes 4 and 5;
// the other buttons keep their thresholds. SetThreshold clamps, so after a call with 1.5 the
// getter reads 1.
void Impl_gamepad_set_button_threshold(int32_t device, double threshold) {
    if (GamepadState* pad = GetGamepadState(device)) {
        pad->SetThreshold(kGpShoulderLB, threshold);
        pad->SetThreshold(kGpShoulderRB, threshold);
    }
}

double Impl_gamepad_get_axis_deadzone(int32_t device) {
    const GamepadState* pad = GetGamepadState(device);
    return pad ? pad->GetThreshold(kGpAxisRH) : 0.0;
}

void Impl_gamepad_set_axis_deadzone(int32_t device, double deadzone) {
    if (GamepadState* pad = GetGamepadState(device)) {
        // The four stick codes must get the same value, since the getter reads back kGpAxisRH
        // alone. A code left out here would keep its old dead zone without the getter showing it.
        for (int32_t code : {kGpAxisRH, kGpAxisRV, kGpAxisLH, kGpAxisLV}) pad->SetThreshold(code, deadzone);
    }
}

// Depends on the pad number, not on a controller being attached: 30 for pads 0 to 3, otherwise 0.
// It is bound to both gamepad_button_count and gamepad_axis_count, because buttons and axes share
// one range of codes.
int32_t Impl_gamepad_input_count(int32_t device) { return GetGamepadState(device) ? kGamepadInputCount : 0; }
int32_t Impl_gamepad_hat_count(int32_t device) { return GetGamepadState(device) ? kGamepadHatCount : 0; }

// The null test comes first, so an unknown pad gives false before any record is read. The button
// number is passed on as it is, which lets scripts use kGamepadAnyInput and kGamepadNoInput here
// too.
bool Impl_gamepad_button_check(int32_t device, int32_t button) {
    const GamepadState* pad = GetGamepadState(device);
    return pad && pad->IsDown(button);
}
// Asking does not use the edge up: the record is const here, so several callers can see the same
// press within a frame.
bool Impl_gamepad_button_check_pressed(int32_t device, int32_t button) {
    const GamepadState* pad = GetGamepadState(device);
    return pad && pad->WasPressed(button);
}
bool Impl_gamepad_button_check_released(int32_t device, int32_t button) {
    const GamepadState* pad = GetGamepadState(device);
    return pad && pad->WasReleased(button);
}
// Serves gamepad_button_value and gamepad_axis_value alike. An axis is therefore named by its
// code, such as 0x8011, and not counted from 0: an axisIndex of 0 is outside the codes and reads
// 0.
double Impl_gamepad_value(int32_t device, int32_t code) {
    const GamepadState* pad = GetGamepadState(device);
    return pad ? pad->GetValue(code) : 0.0;
}
double Impl_gamepad_hat_value(int32_t device, int32_t hat) {
    const GamepadState* pad = GetGamepadState(device);
    // A double holds every 32-bit unsigned number exactly, so no bit of the hat is lost.
    return pad ? static_cast<double>(pad->GetHat(hat)) : 0.0;
}

void Impl_gamepad_remove_mapping(int32_t index) { Gamepad_RemoveMapping(index); }
void Impl_gamepad_test_mapping(int32_t index, const char* mapping) { Gamepad_TestMapping(index, mapping); }
VXString* Impl_gamepad_get_mapping(int32_t index) { return Text(Gamepad_GetMapping(index)); }
VXString* Impl_gamepad_get_guid(int32_t index) { return Text(Gamepad_GetGuid(index)); }

void Impl_gamepad_set_vibration(int32_t device, double left, double right) {
    Gamepad_SetVibration(device, left, right);
}

void Impl_gamepad_set_colour(int32_t device, int32_t colour) {
    if (GamepadState* pad = GetGamepadState(device)) pad->colour = colour;
}

// The value is converted only for a pad, with the converter's own error.
void Impl_gamepad_set_option(int32_t device, const char* name, twval value) {
    GamepadState* pad = GetGamepadState(device);
    if (!pad) return;
    // The name is copied before the value is converted, so SetOption does not depend on the
    // caller's buffer outlasting the conversion. If the conversion throws, SetOption is not
    // reached and the options stay as they were.
    const std::string kept = name;
    pad->SetOption(kept.c_str(), ArgToBool(value));
}

bool Impl_gamepad_get_option(int32_t device, const char* name) {
    const GamepadState* pad = GetGamepadState(device);
    bool value = false;
    // An option never set and one set to false look alike to the script. As the first value set is
    // the one read, setting true and then false still gives true until a reset empties the
    // options.
    return pad && pad->GetOption(name, value) && value;
}

// Scripts hear of controllers arriving and leaving as asynchronous system events.
const EventListener<GamepadConnectEvent> kConnectListener(OnGamepadConnect, 0, [](const GamepadConnectEvent& e) {
    // Slots from 4 up are announced too, although no pad record answers to such a pad_index.
    PostGamepadSystemEvent(e.slot, "gamepad discovered");
});
const EventListener<GamepadDisconnectEvent> kDisconnectListener(OnGamepadDisconnect, 0,
                                                                [](const GamepadDisconnectEvent& e) {
                                                                    // Runs while the slot is still attached, as the pump
                                                                    // detaches it after this dispatch; the script's
                                                                    // event is only queued at this point.
                                                                    PostGamepadSystemEvent(e.slot, "gamepad lost");
                                                                });

}  // namespace

void PostGamepadSystemEvent(int32_t slot, const char* eventType) {
    // Sized for the two entries below and filled before it is boxed, since the queue takes over
    // the event that carries it.
    CDS_Map* map = CDS_Map::CreateSized(2);
    map->AddString("event_type", eventType);
    map->AddReal("pad_index", slot);
    AsyncEventQueue_Add(std::make_unique<AsyncEvent>(kAsyncSystemEvent, BoxLeaf(map), -1));
}

void DefineGamepadBuiltins() {
    constexpr BuiltinOptions kOptions{.attributes = 0};
    // Each line ties a function to its script name and then names the parameters in the order of
    // the C++ signature, so a changed signature needs its names changed here. The order of the
    // lines is the order of definition the header states.
    DefineBuiltin<Impl_gamepad_is_supported, "gamepad_is_supported">(kOptions);
    DefineBuiltin<Impl_gamepad_get_device_count, "gamepad_get_device_count">(kOptions);
    DefineBuiltin<Impl_gamepad_is_connected, "gamepad_is_connected", "device">(kOptions);
    DefineBuiltin<Impl_gamepad_get_description, "gamepad_get_description", "device">(kOptions);
    DefineBuiltin<Impl_gamepad_get_button_threshold, "gamepad_get_button_threshold", "device">(kOptions);
    DefineBuiltin<Impl_gamepad_set_button_threshold, "gamepad_set_button_threshold", "device", "threshold">(kOptions);
    DefineBuiltin<Impl_gamepad_get_axis_deadzone, "gamepad_get_axis_deadzone", "device">(kOptions);
    DefineBuiltin<Impl_gamepad_set_axis_deadzone, "gamepad_set_axis_deadzone", "device", "deadzone">(kOptions);
    DefineBuiltin<Impl_gamepad_input_count, "gamepad_button_count", "device">(kOptions);
    DefineBuiltin<Impl_gamepad_button_check, "gamepad_button_check", "device", "button">(kOptions);
    DefineBuiltin<Impl_gamepad_button_check_pressed, "gamepad_button_check_pressed", "device", "button">(kOptions);
    DefineBuiltin<Impl_gamepad_button_check_released, "gamepad_button_check_released", "device", "button">(kOptions);
    DefineBuiltin<Impl_gamepad_value, "gamepad_button_value", "device", "button">(kOptions);
    DefineBuiltin<Impl_gamepad_input_count, "gamepad_axis_count", "device">(kOptions);
    DefineBuiltin<Impl_gamepad_value, "gamepad_axis_value", "device", "axisIndex">(kOptions);
    DefineBuiltin<Impl_gamepad_hat_count, "gamepad_hat_count", "device">(kOptions);
    DefineBuiltin<Impl_gamepad_hat_value, "gamepad_hat_value", "device", "hatindex">(kOptions);
    DefineBuiltin<Impl_gamepad_remove_mapping, "gamepad_remove_mapping", "index">(kOptions);
    DefineBuiltin<Impl_gamepad_test_mapping, "gamepad_test_mapping", "index", "mapping_string">(kOptions);
    DefineBuiltin<Impl_gamepad_get_mapping, "gamepad_get_mapping", "index">(kOptions);
    DefineBuiltin<Impl_gamepad_get_guid, "gamepad_get_guid", "index">(kOptions);
    DefineBuiltin<Impl_gamepad_set_vibration, "gamepad_set_vibration", "device", "left_motor", "right_motor">(kOptions);
    // Both spellings are bound to one function, so a colour set through either lands in the same
    // field.
    DefineBuiltin<Impl_gamepad_set_colour, "gamepad_set_color", "device", "colour">(kOptions);
    DefineBuiltin<Impl_gamepad_set_colour, "gamepad_set_colour", "device", "colour">(kOptions);
    DefineBuiltin<Impl_gamepad_set_option, "gamepad_set_option", "device", "option_name", "value">(kOptions);
    DefineBuiltin<Impl_gamepad_get_option, "gamepad_get_option", "device", "option_name">(kOptions);
}

}  // namespace tw
