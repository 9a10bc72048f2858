// The linear and potential-field planners. The linear planner walks straight at a goal and stops at
// an obstacle; the potential planner walks straight when it can and otherwise fans out around the
// heading to the goal for a free direction, turning at most a set angle per step and looking ahead.
// Each has a step form, which moves the instance one step, and a path form, which plays the steps
// out from the instance's position into a path and then puts the instance back. Planners change
// position and direction, never speed. Main thread only.
#pragma once

#include <cstdint>

namespace tw {

class CInstance;
class CPathTW;

// Read by every potential step.
struct PotentialSettings {
    float maxRotation = 30;   // largest turn, in degrees, from the current direction
    float rotationStep = 10;  // how far the fan of tried directions widens each time
    float ahead = 3;          // the look-ahead point lies this many step lengths away
    bool onSpot = true;       // turn by the maximum rotation when no direction is free
};

PotentialSettings& GetPotentialSettings();

// Whether the instance placed at (x, y) is clear of the target: with target all (-3), of every
// other instance when checkAll is set, else of solid instances; otherwise of the target's
// instances.
using PlanPlaceTest = bool (*)(CInstance* instance, float x, float y, int32_t target, bool checkAll);
// Replaces the place test (tests record the points tried); null restores the collision queries.
void SetPlanPlaceTest(PlanPlaceTest test);

// The direction from (x, y) toward (px, py), degrees in [0, 360), y growing downward.
float DirectionToward(float x, float y, float px, float py);

// True when the goal is reached (or lies within reach but is blocked; the instance then stays).
// A goal or speed that is not finite is refused: false, nothing moves.
bool MotionPlan_LinearStep(CInstance* instance, float gx, float gy, float speed, int32_t target, bool checkAll);
bool MotionPlan_PotentialStep(CInstance* instance, float gx, float gy, float speed, int32_t target, bool checkAll);
// Moves the instance one step in direction a (degrees) when a lies within the maximum rotation of
// its direction and both the look-ahead point and the step point are free.
bool MotionPlan_TryDirection(float a, CInstance* instance, float speed, int32_t target, bool checkAll);
// Rebuild the path (straight, open) from the instance's steps toward the goal; true when the goal
// was reached. The instance ends where it started, with its direction. No path, a stepsize not
// above 0, a factor below 1 or values that are not finite: false, the path untouched.
bool MotionPlan_LinearPath(CInstance* instance, CPathTW* path, float gx, float gy, float stepsize, int32_t target,
                           bool checkAll);
bool MotionPlan_PotentialPath(CInstance* instance, CPathTW* path, float gx, float gy, float stepsize, float factor,
                              int32_t target, bool checkAll);

}  // namespace tw
