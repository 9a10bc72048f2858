// The touch gesture recogniser. Each pointer device (0 to 9) whose left button is down is a
// finger. Once per room step the recogniser samples every finger into its track, updates the live
// gestures (tap, double tap, drag with flick, pinch, rotate), and delivers the gesture events they
// queued: first to the instances under the gesture's position that have the event, then to every
// instance of the objects with the matching global event. Each event's data map is `event_data`
// while it runs.
//
// Distances are in inches at 96 pixels an inch; times in microseconds of the process clock.
#pragma once

#include <cstdint>

namespace tw {

struct GestureSettings {
    int64_t dragTimeUs = 160000;
    float dragDistance = 0.1f;
    float flickSpeed = 2.0f;
    int64_t doubleTapTimeUs = 100000;
    float doubleTapDistance = 0.1f;
    float pinchDistance = 0.1f;
    float pinchAngleTowards = 45.0f;
    float pinchAngleAway = 45.0f;
    float pinchOppositionAngle = 45.0f;
    int64_t rotateTimeUs = 160000;
    float rotateAngle = 5.0f;
    bool tapCount = true;
};

GestureSettings& GetGestureSettings();

// Gesture event subtypes of ev_gesture; the global event of subtype s is s + 64.
enum : int32_t {
    kGestureTap = 0,
    kGestureDoubleTap = 1,
    kGestureDragStart = 2,
    kGestureDragging = 3,
    kGestureDragEnd = 4,
    kGestureFlick = 5,
    kGesturePinchStart = 6,
    kGesturePinchIn = 7,
    kGesturePinchOut = 8,
    kGesturePinchEnd = 9,
    kGestureRotateStart = 10,
    kGestureRotating = 11,
    kGestureRotateEnd = 12,
    kGestureSubtypeCount = 13,
    kGestureGlobalOffset = 64,
};

// One step of the recogniser. The first call decides for good whether the game has gesture events
// at all; without them every call returns at once.
void Gesture_Update();

// Seconds as whole microseconds, truncated toward zero and saturated; NaN is 0.
int64_t SecondsToMicros(double seconds);

// For tests: the clock the recogniser reads (null restores the process clock), and a fresh start
// (no tracks, gestures or pending events, counters at 0, the gesture-event test to be made again,
// default settings).
void SetGestureClock(int64_t (*clock)());
void ResetGestureRecogniser();

}  // namespace tw
