// Movement: every instance carries its motion in two forms kept in step (direction and speed,
// hspeed and vspeed), gravity with its direction, friction and, once a path is started, the state
// of its path following. Each step, after the Step event, the component applies friction, gravity
// and the path, then moves the instance.
#pragma once

#include <cstdint>

#include "entities/EntityStore.h"

namespace tw {

class CInstance;
class InstanceStepList;

// What an instance does at an end of its path.
enum PathEndAction : int32_t {
    kPathActionStop = 0,
    kPathActionRestart = 1,
    kPathActionContinue = 2,
    kPathActionReverse = 3,
};

struct PathFollowState {
    int32_t pathIndex = -1;  // -1: not following
    float position = 0;      // fraction of the path's length, 0 .. 1
    float positionPrevious = 0;
    float speed = 0;  // units of path length per step; negative runs backwards
    float scale = 0;
    float orientation = 0;  // degrees
    int32_t endAction = kPathActionStop;
    float originX = 0, originY = 0;  // room position of the path's first point
};

// One per instance entity, in a 56-byte block. Directions are degrees, counter-clockwise, 0
// pointing right; y grows down the screen.
struct MovementComponent {
    CInstance* instance;
    float gravity;
    float gravityDirection;
    float direction;
    float speed;
    float hspeed;
    float vspeed;
    float friction;
    PathFollowState* path;  // made on first use

    void SetHSpeed(float value);
    void SetVSpeed(float value);
    // Wrapped into [0, 360).
    void SetDirection(float degrees);
    void SetSpeed(float value);
    // motion_add: the vector (direction, speed) added to the motion.
    void AddMotion(float degrees, float amount);
    // Direction and speed from hspeed and vspeed.
    void UpdatePolar();
    // hspeed and vspeed from direction and speed.
    void UpdateCartesian();

    // The path state, made on first use.
    PathFollowState& Path();
    // Clamped to 0 .. 1.
    void SetPathPosition(float value);
    void SetPathPositionPrevious(float value);
    // Starts following the path at that index; an invalid path, one of no length or a negative
    // scale leaves the instance following nothing. Relative anchors the path's start at the
    // instance; otherwise the instance is put on the path.
    void StartPath(int32_t pathIndex, float pathSpeed, float scale, float orientation, bool relative,
                   int32_t endAction);
    // One step along the path; true when an end was reached with a non-zero path speed.
    bool StepPath();
    // Friction, gravity, the path (its end event) and the move.
    void Step();

    // Whether Step would change anything: a speed, gravity or a path followed.
    bool HasStepWork() const;
    // Lists the instance in MovingInstances while it has step work, and only then. Every change
    // of the motion goes through UpdatePolar, UpdateCartesian or StartPath, which call it; code
    // that writes the fields itself calls it after.
    void UpdateStepping();
};

extern ComponentType MovementComponentType;

// The instances whose motion has step work: the movement step walks these alone.
InstanceStepList& MovingInstances();

// The instance's component, or null.
MovementComponent* GetMovement(const CInstance* instance);
// Allocates the component with its initial values and attaches it to the entity.
void CreateMovementComponent(uint32_t entity);
// The hooks: the instance pointer, a copy's motion, the step.
void BindMovement(CInstance* instance);
void CopyMovement(CInstance* source, CInstance* copy);
void StepMovement(CInstance* instance);
// Appends the hooks above to the instance hook lists, once.
void RegisterMovementHooks();

// When v lies less than 1e-4 from its nearest integer (halves to even), that integer.
float SnapMotion(float v);

}  // namespace tw
