// The runtime state built-ins: they convert their arguments and read or set the state that the
// frame timer, the window, the VM, the overlay (ui/DebugView.h) and kelcore/RuntimeState.h keep.
#include "kelcore/RuntimeStateBuiltins.h"

#include "core/FrameTimer.h"
#include "kelcore/RuntimeState.h"
#include "kelcore/ScriptArguments.h"
#include "render/ViewPorts.h"
#include "twvm/Array.h"
#include "twvm/Errors.h"
#include "twvm/Registration.h"
#include "twvm/VM.h"
#include "ui/DebugView.h"

namespace tw {

namespace {

// ---- variables ----

// Frames counted over the last whole second of the frame loop: one figure a second.
int32_t Impl_get_fps() {
    const FrameTimer* timer = GetFrameTimer();
    // A script that reads fps before there is a frame timer gets 0.
    return timer ? timer->GetFramesLastSecond() : 0;
}
int32_t Impl_get_browser_width() { return GetWindowWidth(); }
int32_t Impl_get_browser_height() { return GetWindowHeight(); }

// These accessors all work on the one GameStateVariables object, so native code that changes it is
// seen by the next script read. Score and lives are whole numbers; health keeps fractions.
int32_t Impl_get_score() { return GetGameStateVariables().score; }
void Impl_set_score(int32_t v) { GetGameStateVariables().score = v; }
int32_t Impl_get_lives() { return GetGameStateVariables().lives; }
void Impl_set_lives(int32_t v) { GetGameStateVariables().lives = v; }
double Impl_get_health() { return GetGameStateVariables().health; }
void Impl_set_health(double v) { GetGameStateVariables().health = v; }

// One row per script variable; RegisterRuntimeStateBuiltins turns each into an accessor property.
struct Variable {
    const char* name;
    NativeFunction getter;
    // Null for a variable that has no setter.
    NativeFunction setter;
};

// fps and fps_real share one getter, so both give the same whole number.
const Variable kVariables[] = {
    {"fps", Builtin<Impl_get_fps, "GET_fps">, nullptr},
    {"fps_real", Builtin<Impl_get_fps, "GET_fps">, nullptr},
    {"browser_width", Builtin<Impl_get_browser_width, "GET_browser_width">, nullptr},
    {"browser_height", Builtin<Impl_get_browser_height, "GET_browser_height">, nullptr},
    {"score", Builtin<Impl_get_score, "GET_score">, Builtin<Impl_set_score, "SET_score", "v">},
    {"lives", Builtin<Impl_get_lives, "GET_lives">, Builtin<Impl_set_lives, "SET_lives", "v">},
    {"health", Builtin<Impl_get_health, "GET_health">, Builtin<Impl_set_health, "SET_health", "v">},
};

// ---- functions ----

VXObjectBase* Impl_get_user_global() { return GetUserGlobalObject(); }

// The argument converter accepts only something callable, so no other kind of value reaches the VM
// from here.
void Impl_exception_unhandled_handler(FunctionArgument handler) {
    SetUnhandledExceptionHandler(BoxObject(handler.function));
}

// Without maxDepth all kept lines are returned; with 0 or less the script gets an empty array, not
// an error.
twval Impl_debug_get_callstack(Optional<int32_t> maxDepth) {
    const std::vector<std::string> lines =
        ScriptCallStackLines(maxDepth.present ? std::optional(maxDepth.value) : std::nullopt);
    VXArray* array = VXArray::Create(static_cast<int64_t>(lines.size()));
    // Element 0 is the innermost frame, and each string keeps its closing newline.
    for (size_t i = 0; i < lines.size(); ++i) array->SetElement(i, BoxStdString(std::string(lines[i])));
    return BoxObject(array->GetWrapper());
}

bool Impl_code_is_compiled() { return true; }

// An absent option is passed as a null pointer, which keeps it apart from a given false or 0. The
// pointers refer to this function's own parameters, so they are valid only until ShowDebugOverlay
// returns.
void Impl_show_debug_overlay(bool show, Optional<bool> minimised, Optional<float> scale, Optional<float> alpha) {
    ShowDebugOverlay(show, minimised.present ? &minimised.value : nullptr, scale.present ? &scale.value : nullptr,
                     alpha.present ? &alpha.value : nullptr);
}

// Scripts are told that the overlay is closed, also while it shows.
bool Impl_is_debug_overlay_open() { return false; }

// The numbers are what scripts see and compare with, so an entry must keep its value when others
// are added.
constexpr struct {
    const char* name;
    int64_t value;
} kTriggerEffectStates[] = {
    {"ps5_gamepad_trigger_effect_state_off", 0},
    {"ps5_gamepad_trigger_effect_state_feedback_standby", 1},
    {"ps5_gamepad_trigger_effect_state_feedback_active", 2},
    {"ps5_gamepad_trigger_effect_state_weapon_standby", 3},
    {"ps5_gamepad_trigger_effect_state_weapon_pulling", 4},
    {"ps5_gamepad_trigger_effect_state_weapon_fired", 5},
    {"ps5_gamepad_trigger_effect_state_vibration_standby", 6},
    {"ps5_gamepad_trigger_effect_state_vibration_active", 7},
    {"ps5_gamepad_trigger_effect_state_intercepted", 8},
};

}  // namespace

void RegisterRuntimeStateBuiltins() {
    // Called for its effect alone: the prototype it finds or makes is not used here.
    FindOrMakeHiddenPrototype("Object", "TW_PS5_Gamepad_Trigger_Effects", 0);
    // A null target means the global object, here and for the accessors below.
    for (const auto& constant : kTriggerEffectStates)
        DefineInt64Constant(nullptr, InternAtom(constant.name), constant.value, 0);

    for (const Variable& v : kVariables) DefineAccessorProperty(nullptr, InternAtom(v.name), v.getter, v.setter, v.name, 0);

    // The brackets keep this from being a valid identifier, so a script cannot call it by writing
    // the bare name.
    DefineBuiltin<Impl_get_user_global, "[[get_user_global]]">({.attributes = 0});
    DefineBuiltin<Impl_exception_unhandled_handler, "exception_unhandled_handler", "handler">({.attributes = 0});
    // A length of 0, because the only argument is optional.
    DefineBuiltin<Impl_debug_get_callstack, "debug_get_callstack", "maxDepth">({.attributes = 0, .length = 0});
    // This and debug_event accept their argument and do nothing with it, so scripts that call them
    // keep running.
    DefineBuiltin<NoOp<bool>, "kel_release_mode", "flag">({.attributes = 0});
    DefineBuiltin<NoOp<const char*>, "debug_event", "eventString">({.attributes = 0});
    DefineBuiltin<Impl_code_is_compiled, "code_is_compiled">({.attributes = 0});
    // Only show is required, hence the length of 1.
    DefineBuiltin<Impl_show_debug_overlay, "show_debug_overlay", "show", "minimised", "scale", "alpha">(
        {.attributes = 0, .length = 1});
    DefineBuiltin<Impl_is_debug_overlay_open, "is_debug_overlay_open">({.attributes = 0});
}

}  // namespace tw
