// The gesture settings: times given and read in seconds and kept as whole microseconds; distances,
// speeds and angles kept in single precision. Nothing is validated: a setting takes effect at the
// recogniser's next step.
#include "inputevents/GestureBuiltins.h"

#include "base/StoredFloat.h"
#include "inputevents/InputEvents.h"
#include "inputevents/Gestures.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// The field is a template argument, so each setting gets a function of its own to register. NaN
// stores 0 and times out of range stop at the 64-bit limits. Fractions of a microsecond are cut:
// 0.0000015 seconds is kept as 1 and reads back as 0.000001.
template <int64_t GestureSettings::*Field>
void SetTime(double seconds) {
    GetGestureSettings().*Field = SecondsToMicros(seconds);
}
template <int64_t GestureSettings::*Field>
double GetTime() {
    return static_cast<double>(GetGestureSettings().*Field) / 1000000.0;
}
template <float GestureSettings::*Field>
void SetFloat(double value) {
    GetGestureSettings().*Field = NarrowToFloat(value);
}
// Widening a float to a double is exact, so a script reads the stored single-precision value:
// after setting 0.1 the answer is not equal to 0.1.
template <float GestureSettings::*Field>
double GetFloat() {
    return static_cast<double>(GetGestureSettings().*Field);
}

// When on, each tap is reported at its release with a running count; when off, a single tap waits
// until a double tap is ruled out.
void Impl_gesture_tap_count(bool enable) { GetGestureSettings().tapCount = enable; }
bool Impl_gesture_get_tap_count() { return GetGestureSettings().tapCount; }

using S = GestureSettings;

}  // namespace

void DefineGestureBuiltins() {
    // The room step's mouse dispatch runs the recogniser from here on.
    GestureStepFunction = Gesture_Update;
    constexpr BuiltinOptions kOptions{.attributes = 0};
    // The order of these calls is the order the header promises, eleven setters and then eleven
    // getters, so a new setting belongs at the end.
    DefineBuiltin<SetTime<&S::dragTimeUs>, "gesture_drag_time", "time">(kOptions);
    DefineBuiltin<SetFloat<&S::dragDistance>, "gesture_drag_distance", "distance">(kOptions);
    DefineBuiltin<SetFloat<&S::flickSpeed>, "gesture_flick_speed", "speed">(kOptions);
    DefineBuiltin<SetTime<&S::doubleTapTimeUs>, "gesture_double_tap_time", "time">(kOptions);
    DefineBuiltin<SetFloat<&S::doubleTapDistance>, "gesture_double_tap_distance", "distance">(kOptions);
    DefineBuiltin<SetFloat<&S::pinchDistance>, "gesture_pinch_distance", "distance">(kOptions);
    DefineBuiltin<SetFloat<&S::pinchAngleTowards>, "gesture_pinch_angle_towards", "angle">(kOptions);
    DefineBuiltin<SetFloat<&S::pinchAngleAway>, "gesture_pinch_angle_away", "angle">(kOptions);
    DefineBuiltin<SetTime<&S::rotateTimeUs>, "gesture_rotate_time", "time">(kOptions);
    DefineBuiltin<SetFloat<&S::rotateAngle>, "gesture_rotate_angle", "angle">(kOptions);
    DefineBuiltin<Impl_gesture_tap_count, "gesture_tap_count", "enable">(kOptions);
    // Each getter must name the same field as its setter above; the compiler catches a wrong type
    // here but not a wrong field.
    DefineBuiltin<GetTime<&S::dragTimeUs>, "gesture_get_drag_time">(kOptions);
    DefineBuiltin<GetFloat<&S::dragDistance>, "gesture_get_drag_distance">(kOptions);
    DefineBuiltin<GetFloat<&S::flickSpeed>, "gesture_get_flick_speed">(kOptions);
    DefineBuiltin<GetTime<&S::doubleTapTimeUs>, "gesture_get_double_tap_time">(kOptions);
    DefineBuiltin<GetFloat<&S::doubleTapDistance>, "gesture_get_double_tap_distance">(kOptions);
    DefineBuiltin<GetFloat<&S::pinchDistance>, "gesture_get_pinch_distance">(kOptions);
    DefineBuiltin<GetFloat<&S::pinchAngleTowards>, "gesture_get_pinch_angle_towards">(kOptions);
    DefineBuiltin<GetFloat<&S::pinchAngleAway>, "gesture_get_pinch_angle_away">(kOptions);
    DefineBuiltin<GetTime<&S::rotateTimeUs>, "gesture_get_rotate_time">(kOptions);
    DefineBuiltin<GetFloat<&S::rotateAngle>, "gesture_get_rotate_angle">(kOptions);
    DefineBuiltin<Impl_gesture_get_tap_count, "gesture_get_tap_count">(kOptions);
}

}  // namespace tw
