// The path built-ins: path following of the calling instance, path queries, creating, copying and
// deleting paths, editing and transforming their points, and drawing them. Also the movement
// system's hooks, registered after the path end-action constants.
#include <string>

#include "instances/Instance.h"
#include "modules/ModuleInits.h"
#include "motionplan/MotionPlanningBuiltins.h"
#include "movement/Movement.h"
#include "paths/Path.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Leaves.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// A path argument: a path's script object gives its index (any other object -1), a number is
// taken as an index (with a deprecation warning unless it is -1); other values are refused with
// "value was not an asset ref".
struct PathRef {
    // Signed, because -1 stands for an object that is not a path. The index is not checked here,
    // so a built-in has to look it up before it uses the path.
    int32_t index;
};

}  // namespace

template <>
struct ArgumentConverter<PathRef> {
    // The specialisation has to stand outside the unnamed namespace, beside its primary template,
    // and ahead of the registrations below that instantiate it.
    static PathRef Convert(const twval& v) { return PathRef{ToAssetIndex<CPathTW>(v)}; }
};

namespace {

// Null when the index names no path. The built-ins look the path up afresh on each call and keep
// no pointer between calls, so a path deleted by one call is simply not found by the next.
CPathTW* Find(PathRef ref) { return FindPath(ref.index); }

// The path must not be null. Both callers pass one they have just created.
VXObjectBase* PathObject(CPathTW* path) { return path->GetWrapperUntraced(); }

// Never returns null: a call without a caller object and a caller that is not an instance both end
// in the same type error, so users may dereference the result at once.
CInstance* CallingInstance(SelfArg self) {
    VXObjectBase* caller = self.object;
    CInstance* instance = caller ? ValueAsInstance(BoxObject(caller)) : nullptr;
    if (!instance) RaiseScriptError(kTypeError, "type error");
    return instance;
}

// Adds a second check to CallingInstance: an instance without a movement component is refused too,
// with the same text.
MovementComponent* CallingMovement(SelfArg self) {
    MovementComponent* movement = GetMovement(CallingInstance(self));
    if (!movement) RaiseScriptError(kTypeError, "type error");
    return movement;
}

// ---- following ----

void Impl_path_start(SelfArg self, PathRef ref, float speed, int32_t endAction, bool absolute) {
    // The script's arguments are reordered: the end action goes last and the absolute flag is
    // inverted. With speed 4, end action 0 and absolute true, the call is StartPath(index, 4, 1,
    // 0, false, 0). The index goes on without a lookup here.
    CallingMovement(self)->StartPath(ref.index, speed, 1, 0, !absolute, endAction);
}

// Ending is a start with index -1, so it needs a movement component just as path_start does and
// raises the same type error without one.
void Impl_path_end(SelfArg self) { CallingMovement(self)->StartPath(-1, 0, 1, 0, false, 0); }

// ---- queries ----

bool Impl_path_exists(PathRef ref) { return Find(ref) != nullptr; }

// Raises for a missing path, where the numeric queries below return a fallback value. The check
// must stay ahead of the read of path->name.
twval Impl_path_get_name(PathRef ref) {
    CPathTW* path = Find(ref);
    if (!path) RaiseError("asset not found");
    return BoxStdString(std::string(path->name));
}

// -1 stands for a missing path; no error is raised.
double Impl_path_get_length(PathRef ref) {
    const CPathTW* path = Find(ref);
    return path ? path->GetLength() : -1;
}

double Impl_path_get_kind(PathRef ref) {
    const CPathTW* path = Find(ref);
    return path ? path->GetKind() : -1;
}

// False means either an open path or no path at all; a script that must tell them apart has to ask
// path_exists.
bool Impl_path_get_closed(PathRef ref) {
    const CPathTW* path = Find(ref);
    return path && path->GetClosed();
}

// The fallback for a missing path is 0 here, not the -1 of the neighbouring queries.
double Impl_path_get_precision(PathRef ref) {
    const CPathTW* path = Find(ref);
    return path ? path->GetPrecision() : 0;
}

double Impl_path_get_number(PathRef ref) {
    const CPathTW* path = Find(ref);
    return path ? path->GetPointCount() : -1;
}

// One body serves x, y and speed: the member pointer chosen at registration picks the field from
// the point GetPoint returns. A missing path gives -1, which is also a possible coordinate, so the
// result alone does not prove the path is absent.
template <float PathPoint::*Field>
double PointField(PathRef ref, int32_t index) {
    const CPathTW* path = Find(ref);
    return path ? path->GetPoint(index).*Field : -1;
}

// The same scheme as PointField, but t is a float handed to GetPosition as it came, so fractions
// survive. Scripts see this parameter as "ind".
template <float PathPoint::*Field>
double PositionField(PathRef ref, float t) {
    const CPathTW* path = Find(ref);
    return path ? path->GetPosition(t).*Field : -1;
}

// ---- editing ----

void Impl_path_set_kind(PathRef ref, int32_t kind) {
    // The setters, point edits and transforms share this pattern: a missing path makes the call do
    // nothing. Duplicate, assign, append and delete raise an error instead.
    if (CPathTW* path = Find(ref)) path->SetKind(kind);
}

void Impl_path_set_closed(PathRef ref, bool closed) {
    if (CPathTW* path = Find(ref)) path->SetClosed(closed);
}

void Impl_path_set_precision(PathRef ref, int32_t precision) {
    if (CPathTW* path = Find(ref)) path->SetPrecision(precision);
}

// Returns the path's script object, not its index; the PathRef converter accepts that object in
// later calls.
VXObjectBase* Impl_path_add() { return PathObject(CPathTW::Create()); }

VXObjectBase* Impl_path_duplicate(PathRef ref) {
    const CPathTW* source = Find(ref);
    if (!source) RaiseError("Trying to duplicate non-existing path.");
    // Created only after the source has been found, so a bad argument leaves no empty path behind.
    CPathTW* copy = CPathTW::Create();
    copy->Assign(source);
    return PathObject(copy);
}

void Impl_path_assign(PathRef dest, PathRef src) {
    // Indices are compared before either path is looked up, so two equal indices get this message
    // even when no such path exists: path_assign(7, 7) without a path 7 complains of
    // self-assignment, not of a missing source.
    if (dest.index == src.index) RaiseErrorF("ERROR: Can not assign a path to itself!");
    const CPathTW* source = Find(src);
    if (!source) RaiseError("Error assigning a path. Source Path does not exist.");
    // With both paths missing under different indices, the source is the one reported, since it
    // was tested first.
    CPathTW* target = Find(dest);
    if (!target) RaiseError("Error assigning a path. Destination Path does not exist.");
    target->Assign(source);
}

void Impl_path_append(PathRef ref, PathRef ref2) {
    CPathTW* path = Find(ref);
    const CPathTW* added = Find(ref2);
    // One message covers either path being absent, and nothing has been changed by then.
    if (!path || !added) RaiseError("Appending with non-existing path.");
    path->Append(added);
}

// The result is true or an error, never false. The pointer must not be used once DeletePath has
// run.
bool Impl_path_delete(PathRef ref) {
    CPathTW* path = Find(ref);
    if (!path) RaiseError("Trying to delete non-existing path.");
    DeletePath(path);
    return true;
}

void Impl_path_add_point(PathRef ref, float x, float y, float speed) {
    if (CPathTW* path = Find(ref)) path->AddPoint(x, y, speed);
}

void Impl_path_insert_point(PathRef ref, int32_t index, float x, float y, float speed) {
    // The index goes to the path unchecked, as it does in the change and delete calls below; any
    // range rule is the path's own.
    if (CPathTW* path = Find(ref)) path->InsertPoint(index, x, y, speed);
}

void Impl_path_change_point(PathRef ref, int32_t index, float x, float y, float speed) {
    if (CPathTW* path = Find(ref)) path->ChangePoint(index, x, y, speed);
}

void Impl_path_delete_point(PathRef ref, int32_t index) {
    if (CPathTW* path = Find(ref)) path->DeletePoint(index);
}

void Impl_path_clear_points(PathRef ref) {
    if (CPathTW* path = Find(ref)) path->Clear();
}

void Impl_path_reverse(PathRef ref) {
    if (CPathTW* path = Find(ref)) path->Reverse();
}

void Impl_path_mirror(PathRef ref) {
    if (CPathTW* path = Find(ref)) path->Mirror();
}

void Impl_path_flip(PathRef ref) {
    if (CPathTW* path = Find(ref)) path->Flip();
}

void Impl_path_rotate(PathRef ref, float angle) {
    if (CPathTW* path = Find(ref)) path->Rotate(angle);
}

void Impl_path_rescale(PathRef ref, float xscale, float yscale) {
    if (CPathTW* path = Find(ref)) path->Scale(xscale, yscale);
}

void Impl_path_shift(PathRef ref, float x, float y) {
    if (CPathTW* path = Find(ref)) path->Shift(x, y);
}

void Impl_draw_path(PathRef ref, float x, float y, bool absolute) {
    const CPathTW* path = Find(ref);
    // Drawing a missing path is an error, unlike editing one.
    if (!path) RaiseErrorF("Trying to drawn non-existing path.");
    // In absolute mode the script's x and y are dropped: draw_path(p, 100, 50, true) calls Draw(0,
    // 0, true).
    if (absolute)
        path->Draw(0, 0, true);
    else
        path->Draw(x, y, false);
}

}  // namespace

// The strings after each built-in's name label its script arguments in the order of the C++
// parameters. The SelfArg parameter gets no label, so path_start lists four names for five
// parameters.
void PathModuleInit() {
    DefineBuiltin<Impl_path_start, "path_start", "ref", "speed", "endaction", "absolute">({.attributes = 0});
    DefineBuiltin<Impl_path_end, "path_end">({.attributes = 0});

    DefineBuiltin<Impl_path_exists, "path_exists", "ref">({.attributes = 0});
    DefineBuiltin<Impl_path_get_name, "path_get_name", "ref">({.attributes = 0});
    DefineBuiltin<Impl_path_get_length, "path_get_length", "ref">({.attributes = 0});
    DefineBuiltin<Impl_path_get_kind, "path_get_kind", "ref">({.attributes = 0});
    DefineBuiltin<Impl_path_get_closed, "path_get_closed", "ref">({.attributes = 0});
    DefineBuiltin<Impl_path_get_precision, "path_get_precision", "ref">({.attributes = 0});
    DefineBuiltin<Impl_path_get_number, "path_get_number", "ref">({.attributes = 0});
    // The member pointer is a template argument, so each field becomes a separate function with
    // its own registered name.
    DefineBuiltin<PointField<&PathPoint::x>, "path_get_point_x", "ref", "index">({.attributes = 0});
    DefineBuiltin<PointField<&PathPoint::y>, "path_get_point_y", "ref", "index">({.attributes = 0});
    DefineBuiltin<PointField<&PathPoint::speed>, "path_get_point_speed", "ref", "index">({.attributes = 0});
    DefineBuiltin<PositionField<&PathPoint::x>, "path_get_x", "ref", "ind">({.attributes = 0});
    DefineBuiltin<PositionField<&PathPoint::y>, "path_get_y", "ref", "ind">({.attributes = 0});
    DefineBuiltin<PositionField<&PathPoint::speed>, "path_get_speed", "ref", "ind">({.attributes = 0});

    DefineBuiltin<Impl_path_set_kind, "path_set_kind", "ref", "kind">({.attributes = 0});
    DefineBuiltin<Impl_path_set_closed, "path_set_closed", "ref", "closed">({.attributes = 0});
    DefineBuiltin<Impl_path_set_precision, "path_set_precision", "ref", "prec">({.attributes = 0});
    DefineBuiltin<Impl_path_add, "path_add">({.attributes = 0});
    DefineBuiltin<Impl_path_duplicate, "path_duplicate", "ref">({.attributes = 0});
    DefineBuiltin<Impl_path_assign, "path_assign", "dest", "src">({.attributes = 0});
    DefineBuiltin<Impl_path_append, "path_append", "ref", "ref2">({.attributes = 0});
    DefineBuiltin<Impl_path_delete, "path_delete", "ref">({.attributes = 0});
    DefineBuiltin<Impl_path_add_point, "path_add_point", "ref", "x", "y", "speed">({.attributes = 0});
    DefineBuiltin<Impl_path_insert_point, "path_insert_point", "ref", "index", "x", "y", "speed">({.attributes = 0});
    DefineBuiltin<Impl_path_change_point, "path_change_point", "ref", "index", "x", "y", "speed">({.attributes = 0});
    DefineBuiltin<Impl_path_delete_point, "path_delete_point", "ref", "index">({.attributes = 0});
    DefineBuiltin<Impl_path_clear_points, "path_clear_points", "ref">({.attributes = 0});
    DefineBuiltin<Impl_path_reverse, "path_reverse", "ref">({.attributes = 0});
    DefineBuiltin<Impl_path_mirror, "path_mirror", "ref">({.attributes = 0});
    DefineBuiltin<Impl_path_flip, "path_flip", "ref">({.attributes = 0});
    DefineBuiltin<Impl_path_rotate, "path_rotate", "ref", "angle">({.attributes = 0});
    DefineBuiltin<Impl_path_rescale, "path_rescale", "ref", "xscale", "yscale">({.attributes = 0});
    DefineBuiltin<Impl_path_shift, "path_shift", "ref", "x", "y">({.attributes = 0});
    DefineBuiltin<Impl_draw_path, "draw_path", "ref", "x", "y", "absolute">({.attributes = 0});

    // The motion planning built-ins are registered as part of this module, so calling
    // PathModuleInit brings them in as well.
    MotionPlanningPlannersInit();
    MotionPlanningGridInit();
}

// A separate entry point from PathModuleInit, so the caller decides when the hooks go in relative
// to other registrations.
void PathSystemInit() { RegisterMovementHooks(); }

}  // namespace tw
