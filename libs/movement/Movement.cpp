/*
 * Moves instances once per step, holding each motion both as hspeed and vspeed and as direction
 * and speed. The setters write one form and rebuild the other through UpdatePolar or
 * UpdateCartesian, which also refresh the instance's entry in MovingInstances, the list the step
 * hook is registered with. Step applies friction, gravity and the path, then adds what speed is
 * left to the position. CreateMovementComponent must come before BindMovement, which stores the
 * instance pointer that the listing needs.
 */
#include "movement/Movement.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "entities/BlockPool.h"
#include "instances/Instance.h"
#include "instances/Objects.h"
#include "paths/Path.h"

namespace tw {

namespace {

// Degrees to radians and back, in single precision as every motion value is.
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.29578f;
constexpr int32_t kEventEndOfPath = 8;

BlockPool& MovementPool() {
    static BlockPool pool(56, 128);
    return pool;
}

// Path states live in a pool of their own, which goes with the program like the components'.
BlockPool& PathStatePool() {
    static BlockPool pool(44, 128);
    return pool;
}

// The path state goes first, because its pointer lives in the block freed last. No destructor runs
// for either, so both types must keep to members that need none.
void ReleaseMovement(void* block) {
    auto* movement = static_cast<MovementComponent*>(block);
    PathStatePool().Free(movement->path);
    movement->path = nullptr;
    MovementPool().Free(block);
}

// The inner fmod leaves a value between -360 and 360, and adding 360 makes it positive: -30 gives
// 330, and 725 gives 5, then 365, then 5.
float WrapDegrees(float d) { return std::fmod(std::fmod(d, 360.0f) + 360.0f, 360.0f); }

void MarkMoved(MovementComponent& m) {
    if (m.instance) m.instance->SetBBoxDirty(true);
    m.UpdateStepping();
}

}  // namespace

static_assert(sizeof(MovementComponent) <= 52, "the component fits its pool's block");
static_assert(sizeof(PathFollowState) <= 40 && alignof(PathFollowState) <= 4, "a path state fits its pool's block");

ComponentType MovementComponentType{0, ReleaseMovement};

namespace {

// Runs during static initialization. MovementComponentType is defined above in the same file, so
// it is constructed before its address is passed on.
const bool kTypeRegistered = [] {
    NewComponentTypeId(&MovementComponentType);
    return true;
}();

}  // namespace

// Removes the rounding left by sine and cosine: speed 4 at 90 degrees gives an hspeed near
// -0.0000002, which becomes 0, so the exact comparisons with 0 in UpdatePolar and HasStepWork
// hold.
float SnapMotion(float v) {
    if (!std::isfinite(v)) return v;
    const float nearest = std::nearbyint(v);
    return std::fabs(nearest - v) < 1e-4f ? nearest : v;
}

// ---- motion ----

void MovementComponent::UpdatePolar() {
    // Without hspeed the direction is settled by the sign of vspeed alone. Both at 0 give
    // direction 0, so coming to rest this way forgets the old heading.
    if (hspeed == 0) {
        direction = vspeed > 0 ? 270.0f : vspeed < 0 ? 90.0f : 0.0f;
    } else {
        const float a = std::atan2(vspeed, hspeed) * kRadiansToDegrees;
        // atan2 sees y growing down, so its angle is turned round: hspeed 3 with vspeed -3 gives
        // -45 and direction 45, while vspeed 3 gives 45 and direction 315.
        direction = a <= 0 ? -a : 360.0f - a;
    }
    // Snapping can lift a value just below 360 to 360 itself, so the wrap has to come after it.
    direction = WrapDegrees(SnapMotion(direction));
    // The root is never negative: a speed of -4 at direction 0 comes back from here as speed 4 at
    // direction 180.
    speed = SnapMotion(std::sqrt(hspeed * hspeed + vspeed * vspeed));
    MarkMoved(*this);
}

void MovementComponent::UpdateCartesian() {
    // Direction itself is left alone, so a speed of 0 keeps the heading. The sine is negated
    // because y grows down.
    const float r = direction * kDegreesToRadians;
    hspeed = SnapMotion(std::cos(r) * speed);
    vspeed = SnapMotion(-std::sin(r) * speed);
    MarkMoved(*this);
}

void MovementComponent::SetHSpeed(float value) {
    hspeed = value;
    UpdatePolar();
}

void MovementComponent::SetVSpeed(float value) {
    vspeed = value;
    UpdatePolar();
}

void MovementComponent::SetDirection(float degrees) {
    direction = WrapDegrees(degrees);
    UpdateCartesian();
}

void MovementComponent::SetSpeed(float value) {
    speed = value;
    UpdateCartesian();
}

// The sum is made in hspeed and vspeed, where vectors add directly: 4 at 90 degrees added to 3 at
// 0 gives hspeed 3, vspeed -4 and speed 5.
void MovementComponent::AddMotion(float degrees, float amount) {
    const float r = degrees * kDegreesToRadians;
    hspeed += std::cos(r) * amount;
    vspeed -= std::sin(r) * amount;
    UpdatePolar();
}

bool MovementComponent::HasStepWork() const {
    // Friction alone slows nothing that stands still.
    return speed != 0 || hspeed != 0 || vspeed != 0 || gravity != 0 || (path && path->pathIndex != -1);
}

void MovementComponent::UpdateStepping() {
    // Before BindMovement there is no instance to list; that function calls this again once the
    // pointer is set.
    if (!instance) return;
    if (HasStepWork())
        MovingInstances().Add(instance);
    else
        MovingInstances().Remove(instance);
}

InstanceStepList& MovingInstances() {
    static InstanceStepList list;
    return list;
}

// ---- paths ----

PathFollowState& MovementComponent::Path() {
    // A new state has pathIndex -1, so setting a position on it does not start a path.
    if (!path) path = new (PathStatePool().Allocate()) PathFollowState;
    return *path;
}

void MovementComponent::SetPathPosition(float value) { Path().position = std::clamp(value, 0.0f, 1.0f); }

void MovementComponent::SetPathPositionPrevious(float value) {
    Path().positionPrevious = std::clamp(value, 0.0f, 1.0f);
}

void MovementComponent::StartPath(int32_t pathIndex, float pathSpeed, float scale, float orientation, bool relative,
                                  int32_t endAction) {
    // However it ends, the instance is listed for the step as its motion now says.
    struct Relist {
        MovementComponent* m;
        // Runs at every return below, when pathIndex already has its final value.
        ~Relist() { m->UpdateStepping(); }
    } relist{this};
    PathFollowState& state = Path();
    state.pathIndex = pathIndex;
    const CPathTW* p = FindPath(pathIndex);
    // Written as a negated comparison so that a length that is not a number is refused too. The
    // other fields keep what an earlier path left in them.
    if (!p || !(p->GetLength() > 0)) {
        state.pathIndex = -1;
        return;
    }
    state.speed = pathSpeed;
    // A path run backwards begins at its far end.
    state.position = pathSpeed >= 0 ? 0.0f : 1.0f;
    state.positionPrevious = state.position;
    state.scale = scale;
    // Only a negative scale is refused. With 0 the path is followed, but StepPath never advances
    // it and the instance stays at the origin.
    if (scale < 0) {
        state.pathIndex = -1;
        return;
    }
    state.orientation = orientation;
    state.endAction = endAction;
    if (relative) {
        state.originX = instance ? instance->x : 0;
        state.originY = instance ? instance->y : 0;
        return;
    }
    const PathPoint at = p->GetPosition(pathSpeed < 0 ? 1.0f : 0.0f);
    if (instance) instance->SetPosition(at.x, at.y);
    // The origin is the first point even when the instance was just put on the last one, since
    // StepPath measures offsets from position 0.
    const PathPoint start = p->GetPosition(0);
    state.originX = start.x;
    state.originY = start.y;
}

// Advances the position, settles what happens at an end, then places the instance at the resulting
// room point and leaves its speeds at 0.
bool MovementComponent::StepPath() {
    if (!path) return false;
    PathFollowState& state = *path;
    const CPathTW* p = FindPath(state.pathIndex);
    if (!p || !(p->GetLength() > 0)) return false;

    const float theta = state.orientation * kDegreesToRadians;
    const float c = std::cos(theta);
    const float s = std::sin(theta);
    const float length = p->GetLength();
    // A scale of 0 would divide by zero: the position stays, and no end is reached by standing.
    const bool advances = state.scale != 0;
    if (advances) {
        const float factor = p->GetSpeed(state.position);
        // The factor is a percentage: speed 4, factor 100, scale 1 and length 200 add 0.02. The
        // clamp drops any overshoot, so an end is met at exactly 0 or 1.
        state.position = std::clamp(state.position + state.speed * factor / (state.scale * 100.0f) / length, 0.0f, 1.0f);
    }

    bool reachedEnd = false;
    const float l = state.position;
    if (advances && !(l > 0 && l < 1)) {
        reachedEnd = state.speed != 0;
        const bool atStart = l < 0 || (l == 0 && state.speed < 0);
        const bool atEnd = l > 1 || (l == 1 && state.speed > 0);
        switch (state.endAction) {
            case kPathActionStop:
                // Clearing pathIndex ends the following from the next step on; p is still held, so
                // the instance is placed on the end point below.
                if (atStart) {
                    state.position = 0;
                    state.pathIndex = -1;
                } else if (atEnd) {
                    state.position = 1;
                    state.pathIndex = -1;
                }
                break;
            case kPathActionRestart:
                if (atStart)
                    state.position = l + 1;
                else if (atEnd)
                    state.position = l - 1;
                break;
            case kPathActionContinue:
                if (atStart || atEnd) {
                    // Shifts the origin by the path's whole scaled and turned extent, so the next
                    // round starts where this one ended. A path from (0, 0) to (100, 0) with its
                    // origin at x 50 goes on from x 150.
                    const PathPoint first = p->GetPosition(0);
                    const PathPoint last = p->GetPosition(1);
                    const float dx = last.x - first.x;
                    const float dy = last.y - first.y;
                    const float moveX = (c * dx + s * dy) * state.scale;
                    const float moveY = (c * dy - s * dx) * state.scale;
                    const float sign = atEnd ? 1.0f : -1.0f;
                    state.originX += sign * moveX;
                    state.originY += sign * moveY;
                    state.position = atEnd ? l - 1 : l + 1;
                }
                break;
            case kPathActionReverse:
                // The sign of the speed is set by the end reached, and the position stays on that
                // end: 2 - 1 is 1.
                if (atStart) {
                    state.position = -l;
                    state.speed = std::fabs(state.speed);
                } else if (atEnd) {
                    state.position = 2 - l;
                    state.speed = -std::fabs(state.speed);
                }
                break;
            default:
                // An unknown end action finishes at the last point, whichever end was reached.
                state.position = 1;
                state.pathIndex = -1;
                break;
        }
    }

    const PathPoint at = p->GetPosition(state.position);
    const PathPoint start = p->GetPosition(0);
    const float px = at.x - start.x;
    const float py = at.y - start.y;
    // Turns the offset counter-clockwise on screen: (10, 0) at orientation 90 becomes (0, -10),
    // which is up.
    const float targetX = (c * px + s * py) * state.scale + state.originX;
    const float targetY = (c * py - s * px) * state.scale + state.originY;
    const float x = instance ? instance->x : 0;
    const float y = instance ? instance->y : 0;
    // The distance to the target passes through hspeed and vspeed only to make direction face
    // along the move. Setting speed to 0 afterwards clears both but keeps that direction;
    // otherwise Step would move the instance a second time.
    hspeed = targetX - x;
    UpdatePolar();
    vspeed = targetY - y;
    UpdatePolar();
    speed = 0;
    UpdateCartesian();
    if (instance) instance->SetPosition(targetX, targetY);
    return reachedEnd;
}

void MovementComponent::Step() {
    // Friction works toward 0 from either sign and stops there: speed 0.3 with friction 0.5 would
    // cross to -0.2, so it becomes 0, and -2 becomes -1.5.
    if (friction != 0) {
        const float s = speed;
        const float n = s > 0 ? s - friction : s + friction;
        bool changed = false;
        if ((s > 0 && n < 0) || (s < 0 && n > 0)) {
            speed = 0;
            changed = true;
        } else if (s != 0) {
            speed = n;
            changed = true;
        }
        // hspeed and vspeed must be current before gravity adds to them, or the friction would be
        // lost when UpdatePolar rebuilds speed.
        if (changed) UpdateCartesian();
    }
    if (gravity != 0) {
        const float r = gravityDirection * kDegreesToRadians;
        hspeed += std::cos(r) * gravity;
        vspeed -= std::sin(r) * gravity;
        UpdatePolar();
    }
    // An instance made during this step gets no end-of-path event before the counter reaches it.
    if (StepPath() && instance && instance->createdStep <= StepCounter)
        instance->PerformEvent(kEventOther, kEventEndOfPath);
    // Speeds are read after the end-of-path event, so motion set by that event already counts in
    // this step.
    if (instance && (hspeed != 0 || vspeed != 0)) instance->SetPosition(instance->x + hspeed, instance->y + vspeed);
}

// ---- the component and its hooks ----

MovementComponent* GetMovement(const CInstance* instance) {
    return instance ? GetComponent<MovementComponent>(MovementComponentType, instance->entity) : nullptr;
}

void CreateMovementComponent(uint32_t entity) {
    void* block = MovementPool().Allocate();
    auto* movement = new (block) MovementComponent{};
    // Gravity points down until told otherwise. The braces above zero the rest, leaving instance
    // and path null.
    movement->gravityDirection = 270;
    movement->direction = 1;
    GetEntityStore().AttachComponent(&MovementComponentType, entity, movement);
}

void BindMovement(CInstance* instance) {
    if (MovementComponent* movement = GetMovement(instance)) {
        movement->instance = instance;
        movement->UpdateStepping();
    }
}

// The path state is not copied, so the copy does not take up the source's path. The fields are
// written directly, hence the closing UpdateStepping.
void CopyMovement(CInstance* source, CInstance* copy) {
    const MovementComponent* from = GetMovement(source);
    MovementComponent* to = GetMovement(copy);
    if (!from || !to) return;
    to->gravity = from->gravity;
    to->gravityDirection = from->gravityDirection;
    to->direction = from->direction;
    to->speed = from->speed;
    to->hspeed = from->hspeed;
    to->vspeed = from->vspeed;
    to->friction = from->friction;
    to->UpdateStepping();
}

void StepMovement(CInstance* instance) {
    // A destroyed instance waits in the room's list until the step ends: it moves no further.
    if ((instance->flags & kInstanceInactiveMask) != 0) return;
    if (MovementComponent* movement = GetMovement(instance)) movement->Step();
}

void RegisterMovementHooks() {
    static bool hooked = false;
    // A second registration would run the step hook twice, doubling friction, gravity and
    // movement.
    if (hooked) return;
    hooked = true;
    InstanceEntityCreatedHooks.push_back(CreateMovementComponent);
    InstanceCreatedHooks.push_back(BindMovement);
    AddInstanceStepHook(StepPhase::AfterStep, kOrderMovement, StepMovement, &MovingInstances());
    InstanceCopiedHooks.push_back(CopyMovement);
}

}  // namespace tw
