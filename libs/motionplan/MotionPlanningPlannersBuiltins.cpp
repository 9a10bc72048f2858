// The planner built-ins: one step of the linear or potential planner, the potential planner's
// settings, and the path forms that record the steps into a path. The plain forms test against all
// instances (checkall) or solid ones, the object forms against the instances of one target.
#include "instances/Instance.h"
#include "motionplan/MotionPlanningBuiltins.h"
#include "motionplan/Planners.h"
#include "paths/Path.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// A type of its own, so that the converter below is chosen for path arguments and the target's
// converter for targets, although both hold a single int32_t.
struct PlanPathRef {
    int32_t index;
};

struct PlanTargetArg {
    int32_t id;
};

}  // namespace

template <>
struct ArgumentConverter<PlanPathRef> {
    static PlanPathRef Convert(const twval& v) { return PlanPathRef{ToAssetIndex<CPathTW>(v)}; }
};

// The id is passed on as converted; what it names is settled later by the place test.
template <>
struct ArgumentConverter<PlanTargetArg> {
    static PlanTargetArg Convert(const twval& v) { return PlanTargetArg{ValueToInstanceId(v)}; }
};

namespace {

// Gives the calling object as an instance and raises a type error when there is no caller or it is
// not an instance. The planners read the instance's position without a null test, so each call
// goes through here first.
CInstance* Caller(SelfArg self) {
    VXObjectBase* caller = self.object;
    // The null test comes first so that only a real object is boxed.
    CInstance* instance = caller ? ValueAsInstance(BoxObject(caller)) : nullptr;
    if (!instance) RaiseScriptError(kTypeError, "type error");
    return instance;
}

// The path is looked at before the caller.
CPathTW* PathToFill(PlanPathRef ref) {
    CPathTW* path = FindPath(ref.index);
    if (!path) RaiseError("Trying to assign to a non-existing path.");
    return path;
}

// With kTargetAll as target, checkall picks the test: true asks for a place empty of all
// instances, false for one free of solid ones. The result tells whether the goal was within this
// step, not whether the instance moved.
bool Impl_mp_linear_step(SelfArg self, float x, float y, float speed, bool checkall) {
    return MotionPlan_LinearStep(Caller(self), x, y, speed, kTargetAll, checkall);
}

bool Impl_mp_potential_step(SelfArg self, float x, float y, float speed, bool checkall) {
    return MotionPlan_PotentialStep(Caller(self), x, y, speed, kTargetAll, checkall);
}

// The default place test reads the last argument only when the target is kTargetAll. Passing true
// means that a script naming that target here gets the test against all instances.
bool Impl_mp_linear_step_object(SelfArg self, float x, float y, float speed, PlanTargetArg objind) {
    return MotionPlan_LinearStep(Caller(self), x, y, speed, objind.id, true);
}

bool Impl_mp_potential_step_object(SelfArg self, float x, float y, float speed, PlanTargetArg objind) {
    return MotionPlan_PotentialStep(Caller(self), x, y, speed, objind.id, true);
}

void Impl_mp_potential_settings(float maxrot, float stepsize, float ahead, bool onspot) {
    PotentialSettings& settings = GetPotentialSettings();
    settings.maxRotation = maxrot >= 1 ? maxrot : 1;
    settings.rotationStep = stepsize >= 1 ? stepsize : 1;
    settings.ahead = ahead >= 1 ? ahead : 1;
    settings.onSpot = onspot;
}

bool Impl_mp_linear_path(SelfArg self, PlanPathRef ind, float xg, float yg, float stepsize, bool checkall) {
    // Looked up in a statement of its own because C++ does not fix the order in which call
    // arguments are evaluated; this way a missing path is reported before a wrong caller.
    CPathTW* path = PathToFill(ind);
    return MotionPlan_LinearPath(Caller(self), path, xg, yg, stepsize, kTargetAll, checkall);
}

// A lenfact below 1 or a stepsize not above 0 makes the planner return false before it touches the
// path or the instance.
bool Impl_mp_potential_path(SelfArg self, PlanPathRef ind, float xg, float yg, float stepsize, float lenfact,
                            bool checkall) {
    CPathTW* path = PathToFill(ind);
    return MotionPlan_PotentialPath(Caller(self), path, xg, yg, stepsize, lenfact, kTargetAll, checkall);
}

bool Impl_mp_linear_path_object(SelfArg self, PlanPathRef ind, float xg, float yg, float stepsize,
                                PlanTargetArg objind) {
    CPathTW* path = PathToFill(ind);
    return MotionPlan_LinearPath(Caller(self), path, xg, yg, stepsize, objind.id, true);
}

// The target's id narrows the collision test only; the length limit and the shared potential
// settings apply as in the plain form.
bool Impl_mp_potential_path_object(SelfArg self, PlanPathRef ind, float xg, float yg, float stepsize, float lenfact,
                                   PlanTargetArg objind) {
    CPathTW* path = PathToFill(ind);
    return MotionPlan_PotentialPath(Caller(self), path, xg, yg, stepsize, lenfact, objind.id, true);
}

}  // namespace

// As with the grid built-ins, self is left out of the names. None of these rows sets runsScripts.
void MotionPlanningPlannersInit() {
    DefineBuiltin<Impl_mp_linear_step, "mp_linear_step", "x", "y", "speed", "checkall">({.attributes = 0});
    DefineBuiltin<Impl_mp_potential_step, "mp_potential_step", "x", "y", "speed", "checkall">({.attributes = 0});
    DefineBuiltin<Impl_mp_linear_step_object, "mp_linear_step_object", "x", "y", "speed", "objind">(
        {.attributes = 0});
    DefineBuiltin<Impl_mp_potential_step_object, "mp_potential_step_object", "x", "y", "speed", "objind">(
        {.attributes = 0});
    DefineBuiltin<Impl_mp_potential_settings, "mp_potential_settings", "maxrot", "stepsize", "ahead", "onspot">(
        {.attributes = 0});
    DefineBuiltin<Impl_mp_linear_path, "mp_linear_path", "ind", "xg", "yg", "stepsize", "checkall">(
        {.attributes = 0});
    DefineBuiltin<Impl_mp_potential_path, "mp_potential_path", "ind", "xg", "yg", "stepsize", "lenfact",
                  "checkall">({.attributes = 0});
    DefineBuiltin<Impl_mp_linear_path_object, "mp_linear_path_object", "ind", "xg", "yg", "stepsize", "objind">(
        {.attributes = 0});
    DefineBuiltin<Impl_mp_potential_path_object, "mp_potential_path_object", "ind", "xg", "yg", "stepsize",
                  "lenfact", "objind">({.attributes = 0});
}

}  // namespace tw
