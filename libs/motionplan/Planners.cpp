/*
 * Moves an instance toward a goal one step at a time, either straight or by trying headings ever
 * further from the goal's direction, and can record a whole run of such steps as a path. A step
 * computes a new place, puts it to the replaceable place test and only then changes the instance's
 * direction and position. The path forms drive the real instance through repeated steps, gather
 * its positions, write them to the path in one go and put the instance back. The potential
 * settings and the place test are shared by all calls.
 */
#include "motionplan/Planners.h"

#include <cmath>
#include <initializer_list>
#include <vector>

#include "collision/CollisionQueries.h"
#include "instances/Instance.h"
#include "movement/Movement.h"
#include "paths/Path.h"

namespace tw {

namespace {

constexpr float kPlanSpeed = 100;
constexpr int32_t kStallLimit = 99;
constexpr double kDegreesPerRadian = 180.0 / 3.14159265358979323846;

PotentialSettings gSettings;

// checkAll matters only for kTargetAll; for any other target the place is free when the instance
// would not meet that target there.
bool CollisionPlaceTest(CInstance* instance, float x, float y, int32_t target, bool checkAll) {
    if (target == kTargetAll) return checkAll ? Collision_PlaceEmpty(instance, x, y, kTargetAll)
                                              : Collision_PlaceFree(instance, x, y);
    return !Collision_PlaceMeeting(instance, target, x, y);
}

PlanPlaceTest gPlaceTest = CollisionPlaceTest;

bool Free(CInstance* instance, float x, float y, int32_t target, bool checkAll) {
    return gPlaceTest(instance, x, y, target, checkAll);
}

// An instance without a movement component reads as facing 0, and setting its direction does
// nothing. Its turn is therefore measured from 0 each time: with a maximum rotation of 30 it can
// take potential steps only within 30 degrees of 0.
float GetDirection(const CInstance* instance) {
    const MovementComponent* movement = GetMovement(instance);
    return movement ? movement->direction : 0;
}

void SetDirection(CInstance* instance, float degrees) {
    if (MovementComponent* movement = GetMovement(instance)) movement->SetDirection(degrees);
}

float Distance(float x1, float y1, float x2, float y2) {
    const float dx = x2 - x1, dy = y2 - y1;
    return std::sqrt(dx * dx + dy * dy);
}

bool AllFinite(std::initializer_list<float> values) {
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// Into [0, 360); the loops of the rule are kept for values near the range, fmod first for others.
float Wrap(float a, bool zeroUp) {
    // Far from the range, adding or subtracting 360 may be lost to float rounding, and the loops
    // would not end. The negated comparison also sends a NaN through fmod, after which the loop
    // conditions are false.
    if (!(std::fabs(a) < 1e6f)) a = std::fmod(a, 360.0f);
    // With zeroUp a 0 is first raised to 360, and the last loop brings it back to 0, so both forms
    // end inside the range.
    if (zeroUp)
        while (a <= 0) a += 360;
    else
        while (a < 0) a += 360;
    while (a >= 360) a -= 360;
    return a;
}

}  // namespace

PotentialSettings& GetPotentialSettings() { return gSettings; }

// A null test restores the default collision test, so Free always has a function to call.
void SetPlanPlaceTest(PlanPlaceTest test) { gPlaceTest = test ? test : CollisionPlaceTest; }

float DirectionToward(float x, float y, float px, float py) {
    const float dx = px - x, dy = py - y;
    // A vertical direction is answered exactly, without rounding from atan2; two equal points give
    // 0.
    if (dx == 0) return dy > 0 ? 270 : dy < 0 ? 90 : 0;
    const auto a = static_cast<float>(std::atan2(dy, dx) * kDegreesPerRadian);
    // Room y grows downward while degrees run anticlockwise, so the sign is turned: an offset of
    // (1, 1) has an atan2 of 45 and gives 315, and (1, -1) gives 45.
    return a <= 0 ? -a : 360 - a;
}

bool MotionPlan_LinearStep(CInstance* instance, float gx, float gy, float speed, int32_t target, bool checkAll) {
    if (!AllFinite({gx, gy, speed})) return false;
    const float x = instance->x, y = instance->y;
    if (x == gx && y == gy) return true;
    const float dist = Distance(x, y, gx, gy);
    const bool reached = speed >= dist;
    // From x 0 to a goal at x 10 with speed 4 the new x is 4. Within reach the goal's own
    // coordinates are taken, so that the equality test above holds exactly on the next call.
    const float px = reached ? gx : x + speed * (gx - x) / dist;
    const float py = reached ? gy : y + speed * (gy - y) / dist;
    // A taken place leaves position and direction alone. The result is still true when the goal
    // was within reach, so true does not prove that the instance arrived.
    if (!Free(instance, px, py, target, checkAll)) return reached;
    SetDirection(instance, DirectionToward(x, y, px, py));
    instance->SetPosition(px, py);
    return reached;
}

bool MotionPlan_TryDirection(float a, CInstance* instance, float speed, int32_t target, bool checkAll) {
    const float wrapped = Wrap(a, true);
    const float current = Wrap(GetDirection(instance), false);
    float turn = std::fabs(current - wrapped);
    // Takes the shorter way round: from 350 to 10 the difference is 340, which becomes a turn of
    // 20.
    if (turn > 180) turn = 360 - turn;
    if (turn > gSettings.maxRotation) return false;
    const double radians = a / kDegreesPerRadian;
    const auto c = static_cast<float>(std::cos(radians)), s = static_cast<float>(std::sin(radians));
    const float x = instance->x, y = instance->y;
    const float reach = gSettings.ahead * speed;
    // The look-ahead tests one point, not the stretch before it. With ahead 3 and speed 4 it tests
    // 12 away, then 4 away below, and both must be free before the instance moves.
    if (!Free(instance, x + c * reach, y - s * reach, target, checkAll)) return false;
    const float px = x + c * speed, py = y - s * speed;
    if (!Free(instance, px, py, target, checkAll)) return false;
    SetDirection(instance, a);
    instance->SetPosition(px, py);
    return true;
}

bool MotionPlan_PotentialStep(CInstance* instance, float gx, float gy, float speed, int32_t target, bool checkAll) {
    if (!AllFinite({gx, gy, speed})) return false;
    const float x = instance->x, y = instance->y;
    if (x == gx && y == gy) return true;
    if (speed >= Distance(x, y, gx, gy)) {
        if (!Free(instance, gx, gy, target, checkAll)) return true;
        SetDirection(instance, DirectionToward(x, y, gx, gy));
        instance->SetPosition(gx, gy);
        return true;
    }
    const float d = DirectionToward(x, y, gx, gy);
    // Headings fan out from the goal's direction, the clockwise side first: with a step of 30 they
    // are d, d - 30, d + 30 and so on to 150 either way. The first one accepted has already moved
    // the instance, and the result is false because the goal is not reached yet.
    for (float s = 0; s < 180; s += gSettings.rotationStep) {
        if (MotionPlan_TryDirection(d - s, instance, speed, target, checkAll)) return false;
        if (MotionPlan_TryDirection(d + s, instance, speed, target, checkAll)) return false;
    }
    // With every heading refused, turning in place brings other headings within the rotation limit
    // for the next call.
    if (gSettings.onSpot) SetDirection(instance, GetDirection(instance) + gSettings.maxRotation);
    return false;
}

// The path forms gather their points here and hand them to the path in one go: adding them one by
// one would rebuild the path's curve for every point.
namespace {

struct PointRecorder {
    std::vector<PathPoint> points;
    float length = 0;  // as the path will compute it for a straight, open path

    // A point equal to the last one adds nothing to the length, which is how
    // MotionPlan_PotentialPath notices a stall.
    void Add(float x, float y) {
        if (!points.empty()) {
            const float dx = x - points.back().x, dy = y - points.back().y;
            length += std::sqrt(dx * dx + dy * dy);
        }
        points.push_back({x, y, kPlanSpeed});
    }
    void WriteTo(CPathTW* path) const {
        path->SetPoints(kPathStraight, false, points.data(), static_cast<int32_t>(points.size()));
    }
};

}  // namespace

bool MotionPlan_LinearPath(CInstance* instance, CPathTW* path, float gx, float gy, float stepsize, int32_t target,
                           bool checkAll) {
    if (!path || !(stepsize > 0) || !AllFinite({gx, gy, stepsize})) return false;
    const float startX = instance->x, startY = instance->y, startDirection = GetDirection(instance);
    PointRecorder route;
    bool reached = false;
    for (;;) {
        const float x = instance->x, y = instance->y;
        route.Add(x, y);
        if (MotionPlan_LinearStep(instance, gx, gy, stepsize, target, checkAll)) {
            route.Add(gx, gy);
            reached = true;
            break;
        }
        // An unchanged position means the step was blocked or too small to alter the coordinates,
        // and repeating it would loop forever. The points gathered so far are still written, with
        // false as the result.
        if (instance->x == x && instance->y == y) break;
    }
    route.WriteTo(path);
    // The run moved the real instance, so position and direction go back on success and failure
    // alike.
    instance->SetPosition(startX, startY);
    SetDirection(instance, startDirection);
    return reached;
}

bool MotionPlan_PotentialPath(CInstance* instance, CPathTW* path, float gx, float gy, float stepsize, float factor,
                              int32_t target, bool checkAll) {
    if (!path || !(stepsize > 0) || !(factor >= 1) || !AllFinite({gx, gy, stepsize, factor})) return false;
    const float startX = instance->x, startY = instance->y, startDirection = GetDirection(instance);
    // A limit that overflows could never be passed.
    const float limit = Distance(startX, startY, gx, gy) * factor;
    if (!std::isfinite(limit)) return false;
    PointRecorder route;
    route.Add(startX, startY);
    bool reached = MotionPlan_PotentialStep(instance, gx, gy, stepsize, target, checkAll);
    if (reached) {
        route.Add(gx, gy);
    } else {
        float previous = 0;
        int32_t stalls = 0;
        for (;;) {
            route.Add(instance->x, instance->y);
            const float length = route.length;
            // Tested after the point is added, so the path may end with one point beyond the
            // limit. A goal 100 away with factor 2 allows a length of 200.
            if (length > limit) break;
            if (length == previous) {
                // Standing still is tolerated for a while because a turn on the spot may open a
                // way. The count reaches 100 after 100 unchanged lengths in a row and the next one
                // ends the run; any movement that adds length resets it.
                if (stalls > kStallLimit) break;
                ++stalls;
            } else {
                stalls = 0;
            }
            if (MotionPlan_PotentialStep(instance, gx, gy, stepsize, target, checkAll)) {
                route.Add(gx, gy);
                reached = true;
                break;
            }
            previous = length;
        }
    }
    route.WriteTo(path);
    instance->SetPosition(startX, startY);
    SetDirection(instance, startDirection);
    return reached;
}

}  // namespace tw
