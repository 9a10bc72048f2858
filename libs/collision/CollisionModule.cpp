// The collision module: the place, position, move and collision built-ins, then the instance
// variables of motion, path following and the bounding box on "[[TWObject]]". Motion values live in
// the instance's movement component, and the setters of direction, speed, hspeed and vspeed keep
// the two forms of the motion in step; solid and the box live in its collision component. The
// collision system's start (its records and hooks) runs earlier in the master's order.
#include "collision/CollisionComponents.h"
#include "collision/InstanceCollision.h"
#include "instances/Instance.h"
#include "collision/CollisionBuiltins.h"
#include "modules/ModuleInits.h"
#include "instances/VariableAccess.h"
#include "movement/Movement.h"
#include "paths/Path.h"
#include "twvm/Atoms.h"
#include "twvm/Errors.h"
#include "twvm/EsErrors.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

MovementComponent* Receiver(twval self) {
    MovementComponent* movement = GetMovement(ValueAsInstance(self));
    if (!movement) RaiseScriptError(kTypeError, "type error");
    return movement;
}

template <NameLiteral Name>
float SetterFloat(int32_t argc, const twval* argv) {
    return NarrowToFloat(SetterValue<double, Name>(argc, argv));
}

// ---- motion ----

template <float MovementComponent::*Field>
twval GetMotion(twval self, twval, int32_t, twval*) {
    return BoxDouble(static_cast<double>(Receiver(self)->*Field));
}

// Stored as they are (gravity may give the step work to do).
template <float MovementComponent::*Field, NameLiteral Name>
twval SetPlain(twval self, twval, int32_t argc, twval* argv) {
    const float value = SetterFloat<Name>(argc, argv);
    MovementComponent* movement = Receiver(self);
    movement->*Field = value;
    movement->UpdateStepping();
    return kUndefined;
}

// Through the component's setter, which keeps the other form in step.
template <void (MovementComponent::*Setter)(float), NameLiteral Name>
twval SetThrough(twval self, twval, int32_t argc, twval* argv) {
    const float value = SetterFloat<Name>(argc, argv);
    (Receiver(self)->*Setter)(value);
    return kUndefined;
}

// ---- path following ----

twval GetPathIndex(twval self, twval, int32_t, twval*) {
    const MovementComponent* movement = Receiver(self);
    if (!movement->path || movement->path->pathIndex == -1) return BoxInt32(-1);
    CPathTW* path = FindPath(movement->path->pathIndex);
    return path ? BoxObject(path->GetWrapperUntraced()) : BoxInt32(-1);
}

template <float PathFollowState::*Field>
twval GetPathFloat(twval self, twval, int32_t, twval*) {
    const MovementComponent* movement = Receiver(self);
    return BoxDouble(movement->path ? static_cast<double>(movement->path->*Field) : 0.0);
}

template <float PathFollowState::*Field, NameLiteral Name>
twval SetPathFloat(twval self, twval, int32_t argc, twval* argv) {
    const float value = SetterFloat<Name>(argc, argv);
    Receiver(self)->Path().*Field = value;
    return kUndefined;
}

template <void (MovementComponent::*Setter)(float), NameLiteral Name>
twval SetPathThrough(twval self, twval, int32_t argc, twval* argv) {
    const float value = SetterFloat<Name>(argc, argv);
    (Receiver(self)->*Setter)(value);
    return kUndefined;
}

twval GetPathEndAction(twval self, twval, int32_t, twval*) {
    const MovementComponent* movement = Receiver(self);
    return BoxInt32(movement->path ? movement->path->endAction : 0);
}

twval SetPathEndAction(twval self, twval, int32_t argc, twval* argv) {
    const int32_t value = SetterValue<int32_t, "SET_path_endaction">(argc, argv);
    Receiver(self)->Path().endAction = value;
    return kUndefined;
}

// ---- solid and the bounding box ----

InstanceCollisionComponent* CollisionReceiver(twval self) {
    InstanceCollisionComponent* c = GetInstanceCollisionComponent(ReceiverInstance(self));
    if (!c) RaiseScriptError(kTypeError, "type error");
    return c;
}

twval GetSolidVariable(twval self, twval, int32_t, twval*) { return BoxBool(CollisionReceiver(self)->solid != 0); }

twval SetSolidVariable(twval self, twval, int32_t argc, twval* argv) {
    const bool value = SetterValue<bool, "SET_solid">(argc, argv);
    CollisionReceiver(self)->SetSolid(value);
    return kUndefined;
}

// A dirty box is recomputed first, so the edges follow a position written just before.
template <int Edge>
twval GetBBoxEdge(twval self, twval, int32_t, twval*) {
    int32_t box[4];
    CollisionReceiver(self)->GetBBox(box);
    return BoxInt32(box[Edge]);
}

struct Variable {
    const char* name;
    NativeFunction getter;
    NativeFunction setter;
};

using M = MovementComponent;
using P = PathFollowState;

// In the order scripts enumerate them.
const Variable kVariables[] = {
    {"gravity", GetMotion<&M::gravity>, SetPlain<&M::gravity, "SET_gravity">},
    {"gravity_direction", GetMotion<&M::gravityDirection>, SetPlain<&M::gravityDirection, "SET_gravity_direction">},
    {"solid", GetSolidVariable, SetSolidVariable},
    {"speed", GetMotion<&M::speed>, SetThrough<&M::SetSpeed, "SET_speed">},
    {"direction", GetMotion<&M::direction>, SetThrough<&M::SetDirection, "SET_direction">},
    {"friction", GetMotion<&M::friction>, SetPlain<&M::friction, "SET_friction">},
    {"hspeed", GetMotion<&M::hspeed>, SetThrough<&M::SetHSpeed, "SET_hspeed">},
    {"vspeed", GetMotion<&M::vspeed>, SetThrough<&M::SetVSpeed, "SET_vspeed">},
    {"path_index", GetPathIndex, nullptr},
    {"path_position", GetPathFloat<&P::position>, SetPathThrough<&M::SetPathPosition, "SET_path_position">},
    {"path_positionprevious", GetPathFloat<&P::positionPrevious>,
     SetPathThrough<&M::SetPathPositionPrevious, "SET_path_positionprevious">},
    {"path_speed", GetPathFloat<&P::speed>, SetPathFloat<&P::speed, "SET_path_speed">},
    {"path_scale", GetPathFloat<&P::scale>, SetPathFloat<&P::scale, "SET_path_scale">},
    {"path_orientation", GetPathFloat<&P::orientation>, SetPathFloat<&P::orientation, "SET_path_orientation">},
    {"path_endaction", GetPathEndAction, SetPathEndAction},
    {"bbox_left", GetBBoxEdge<0>, nullptr},
    {"bbox_top", GetBBoxEdge<1>, nullptr},
    {"bbox_right", GetBBoxEdge<2>, nullptr},
    {"bbox_bottom", GetBBoxEdge<3>, nullptr},
};

}  // namespace

void CollisionSystemStart() { CollisionSystemInit(); }

void CollisionModuleInit() {
    RegisterPlaceBuiltins();
    RegisterMoveBuiltins();
    RegisterCollisionShapeBuiltins();
    VXObjectBase* prototype = FindOrMakeHiddenPrototype("Object", "[[TWObject]]", 0);
    for (const Variable& v : kVariables)
        DefineAccessorProperty(prototype, InternAtom(v.name), v.getter, v.setter, v.name, 0);
}

}  // namespace tw
