// The place and position built-ins and the collision_* built-ins. Each resolves its caller, turns
// its arguments into the query's floats and target and hands them to the collision queries; the
// _list forms collect every hit and append the ids to a script's ds_list.
//
// Reals arrive as doubles and are narrowed to floats without the undefined conversion of values
// beyond the float range. Instance walks that run events (position_change, position_destroy) pick
// their instances first and act afterwards: events may create or destroy instances.
#include "collision/CollisionBuiltins.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/StoredFloat.h"
#include "collision/CollisionQueries.h"
#include "collision/InstanceCollision.h"
#include "collision/TilemapCollision.h"
#include "instances/Instance.h"
#include "instances/Objects.h"
#include "instances/RoomInterface.h"
#include "data/DsList.h"
#include "rooms/Layer.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/EsErrors.h"
#include "twvm/Registration.h"
#include "twvm/ThreadContext.h"

namespace tw {

namespace {

// A target ("obj"): an object, an instance, an object index, an instance id or a special target.
struct QueryTarget {
    // Special targets such as kTargetAll travel in this field as plain numbers beside the ids, so
    // an Impl function passes it on to a query unchanged.
    int32_t id;
};

}  // namespace

// Specialising the converter lets an Impl function declare a QueryTarget parameter and receive the
// id ready made. The unnamed namespace closes around it because a specialisation must sit in a
// namespace that encloses its primary template.
template <>
struct ArgumentConverter<QueryTarget> {
    static QueryTarget Convert(const twval& v) { return QueryTarget{ValueToInstanceId(v)}; }
};

namespace {

constexpr const char* kSelfNotInstance = "current self is not an instance";

// A miss comes back to the script as the number kTargetNone, not as undefined, so the result can
// be compared with that target directly.
twval InstanceOrNoone(CInstance* instance) {
    return instance ? BoxObject(instance->GetWrapper()) : BoxInt32(kTargetNone);
}

// Null when there is no self object or when it does not resolve to an instance. RequireCaller
// turns that null into an error, while position_meeting passes it on.
CInstance* CallerInstance(SelfArg self) {
    VXObjectBase* object = self.object;
    return object ? ValueAsInstance(BoxObject(object)) : nullptr;
}

// The caller as an instance, or the TypeError with the built-in's message.
CInstance* RequireCaller(SelfArg self, const char* message) {
    CInstance* instance = CallerInstance(self);
    // The callers use the returned pointer without a test of their own, so they rely on this raise
    // not coming back.
    if (!instance) RaiseScriptError(kTypeError, message);
    return instance;
}

float F(double v) { return NarrowToFloat(v); }

// ---- place and position ----

bool Impl_place_empty(SelfArg self, double x, double y, Optional<QueryTarget> obj) {
    CInstance* instance = RequireCaller(self, kSelfNotInstance);
    // Without the third argument the test runs against kTargetAll. The argument is Optional here,
    // which is why the registration gives this built-in a length of 2.
    return Collision_PlaceEmpty(instance, F(x), F(y), obj.present ? obj.value.id : kTargetAll);
}

bool Impl_place_free(SelfArg self, double x, double y) {
    CInstance* instance = RequireCaller(self, "type error");
    return Collision_PlaceFree(instance, F(x), F(y));
}

// `other` (-2) stands for the current other when that is an instance; anything else meets nothing.
bool Impl_place_meeting(SelfArg self, double x, double y, twval obj) {
    // The caller is resolved before obj is looked at, so a self that is no instance raises even
    // when obj would have met nothing.
    CInstance* instance = RequireCaller(self, kSelfNotInstance);
    // A layer element's handle: tilemaps meet by their tiles, never through the instance tree.
    if (ValueIsHandle(obj) && ((obj.bits >> 32) & 0xFF) == (CLayerElement::StaticTypeId() & 0xFFu))
        return Tilemap_InstancePlace(instance, F(x), F(y), static_cast<int32_t>(obj.bits & 0xFFFF), nullptr, false);
    // Conversion to an instance id waits until the layer element handles have been dealt with
    // above, because those are matched on their raw bits.
    int32_t target = ValueToInstanceId(obj);
    if (target == kTargetOther) {
        CInstance* other = ValueAsInstance(CurrentThread().other);
        if (!other) return false;
        // The id of the current other replaces the special target, so the query looks for that one
        // instance.
        target = other->id;
    }
    if (target == kTargetNone) return false;
    return Collision_PlaceMeeting(instance, target, F(x), F(y));
}

// One axis of place_snapped: v lies within 0.001 of a multiple of the grid, or the grid is off.
bool OnGrid(double v, double snap) {
    // Written as a negation so that a NaN grid, like zero or a negative one, also switches the
    // axis off.
    if (!(snap > 0)) return true;
    double q = v / snap;
    // The nearest multiple is found by rounding the quotient. With a grid of 16, v = 32.0005 gives
    // q = 2 and a difference of 0.0005, which is on the grid; v = 33 also gives q = 2 but differs
    // by 1, which is not. An infinite quotient is left as it is.
    if (std::isfinite(q)) q = std::nearbyint(q);
    // The negated comparison makes a NaN difference count as on the grid. An infinite v gets
    // there: infinity minus infinity is NaN.
    return !(std::fabs(v - snap * q) >= 0.001);
}

bool Impl_place_snapped(SelfArg self, double hsnap, double vsnap) {
    CInstance* instance = RequireCaller(self, kSelfNotInstance);
    // Both axes must pass, each against its own grid, so place_snapped(16, 0) tests x alone.
    return OnGrid(instance->x, hsnap) && OnGrid(instance->y, vsnap);
}

bool Impl_position_empty(double x, double y) {
    // No self is taken, so this works without a calling instance, where place_empty would raise a
    // TypeError.
    return Collision_InstancePosition(F(x), F(y), kTargetAll, nullptr) == nullptr;
}

bool Impl_position_meeting(SelfArg self, double x, double y, QueryTarget obj) {
    // The caller may be null here: unlike the place_ built-ins, this one does not require an
    // instance as self.
    return Collision_PositionMeeting(CallerInstance(self), F(x), F(y), obj.id);
}

// The instances of the room's active list whose shape holds the point (precise), picked before
// any of them is changed or destroyed.
std::vector<CInstance*> InstancesAtPoint(float x, float y) {
    std::vector<CInstance*> found;
    const InstanceList* active = CurrentActiveInstances();
    // Without an active list the result is empty, and position_change and position_destroy then do
    // nothing.
    if (!active) return found;
    for (CInstance* instance : *active) {
        InstanceCollisionComponent* c = GetInstanceCollisionComponent(instance);
        // Instances without a collision component cannot hold the point and are passed over.
        if (c && c->CollidePoint(x, y, true)) found.push_back(instance);
    }
    return found;
}

// position_change takes obj as a raw value, so it is converted here by hand, with the names of the
// built-in and the argument handed along. An asset index is wanted, not the instance id that
// QueryTarget would give.
int32_t ObjectAssetArgument(const char* builtin, twval obj) {
    const char* name = "obj";
    return detail::ConvertInNativeFrame(builtin, &name, [&] { return ToAssetIndex<CObjectTW>(obj); });
}

void Impl_position_change(double x, double y, twval obj, bool perf) {
    // The object is resolved before the instances are picked, so a bad asset raises with nothing
    // changed yet.
    CObjectTW* object = FindObjectByIndex(ObjectAssetArgument("position_change", obj));
    if (!object) RaiseError("asset not found");
    // The loop walks a temporary vector that lives until the loop ends, so changes to the room's
    // active list during ChangeObject do not disturb the iteration.
    for (CInstance* instance : InstancesAtPoint(F(x), F(y))) instance->ChangeObject(object, perf);
}

void Impl_position_destroy(double x, double y) {
    for (CInstance* instance : InstancesAtPoint(F(x), F(y))) instance->Destroy();
}

// ---- collision_* ----

// The query of one shape, run for the first hit or for every hit into `found`.
struct ShapeQuery {
    // One signature for all shapes lets RunSingle and RunList serve every built-in below. The last
    // parameter selects the mode: null for one hit, a vector to collect them all.
    CInstance* (*query)(CInstance*, float, float, float, float, int32_t, bool, bool, std::vector<CInstance*>*);
    float x1, y1, x2, y2;
};

// Adapts Collision_Point to the common signature by dropping the second corner, which the Point
// shape fills with zeros.
CInstance* PointQuery(CInstance* self, float x, float y, float, float, int32_t target, bool precise, bool notme,
                      std::vector<CInstance*>* found) {
    return Collision_Point(self, x, y, target, precise, notme, found);
}

// The corners go through in the order the script gave them; nothing here sorts x1 and x2 or y1 and
// y2.
ShapeQuery Rectangle(double x1, double y1, double x2, double y2) {
    return {Collision_Rectangle, F(x1), F(y1), F(x2), F(y2)};
}
ShapeQuery Ellipse(double x1, double y1, double x2, double y2) {
    return {Collision_Ellipse, F(x1), F(y1), F(x2), F(y2)};
}
// A circle is queried as the ellipse in its bounding square: centre (100, 50) with radius 10
// becomes (90, 40) to (110, 60). The sums are done in doubles and narrowed once, in Ellipse. A
// negative radius swaps the two corners.
ShapeQuery Circle(double x, double y, double rad) { return Ellipse(x - rad, y - rad, x + rad, y + rad); }
ShapeQuery Line(double x1, double y1, double x2, double y2) { return {Collision_Line, F(x1), F(y1), F(x2), F(y2)}; }
ShapeQuery Point(double x, double y) { return {PointQuery, F(x), F(y), 0, 0}; }

twval RunSingle(SelfArg self, const ShapeQuery& shape, QueryTarget obj, bool precise, bool notme) {
    CInstance* instance = RequireCaller(self, "type error");
    return InstanceOrNoone(
        shape.query(instance, shape.x1, shape.y1, shape.x2, shape.y2, obj.id, precise, notme, nullptr));
}

// The list is checked before the caller.
int32_t RunList(SelfArg self, const ShapeQuery& shape, QueryTarget obj, bool precise, bool notme,
                VXObjectBase* listObject, bool ordered, float orderX, float orderY) {
    // An argument that is no list raises before the query runs, and before a bad caller is
    // noticed.
    CDS_List* list = CollisionListArgument(listObject);
    CInstance* instance = RequireCaller(self, "type error");
    // Hits are gathered apart from the script's list, which is touched only once the query has
    // finished.
    std::vector<CInstance*> found;
    shape.query(instance, shape.x1, shape.y1, shape.x2, shape.y2, obj.id, precise, notme, &found);
    Collision_FillList(found, list, orderX, orderY, ordered);
    // This counts the hits of this call, not the size of the list, which may already have held
    // entries: the ids are appended and nothing is cleared.
    return static_cast<int32_t>(found.size());
}

// The centre of a rectangle's corners, in floats.
float Mid(double a, double b) { return (F(a) + F(b)) * 0.5f; }

twval Impl_collision_point(SelfArg self, double x, double y, QueryTarget obj, bool prec, bool notme) {
    return RunSingle(self, Point(x, y), obj, prec, notme);
}
int32_t Impl_collision_point_list(SelfArg self, double x, double y, QueryTarget obj, bool prec, bool notme,
                                  VXObjectBase* list, bool ordered) {
    // The queried point is also the origin for the ordering.
    return RunList(self, Point(x, y), obj, prec, notme, list, ordered, F(x), F(y));
}
twval Impl_collision_rectangle(SelfArg self, double x1, double y1, double x2, double y2, QueryTarget obj, bool prec,
                               bool notme) {
    return RunSingle(self, Rectangle(x1, y1, x2, y2), obj, prec, notme);
}
int32_t Impl_collision_rectangle_list(SelfArg self, double x1, double y1, double x2, double y2, QueryTarget obj,
                                      bool prec, bool notme, VXObjectBase* list, bool ordered) {
    // Ordered results are ranked from the middle of the rectangle: corners (10, 20) and (30, 60)
    // give (20, 40).
    return RunList(self, Rectangle(x1, y1, x2, y2), obj, prec, notme, list, ordered, Mid(x1, x2), Mid(y1, y2));
}
twval Impl_collision_circle(SelfArg self, double x1, double y1, double rad, QueryTarget obj, bool prec, bool notme) {
    return RunSingle(self, Circle(x1, y1, rad), obj, prec, notme);
}
int32_t Impl_collision_circle_list(SelfArg self, double x1, double y1, double rad, QueryTarget obj, bool prec,
                                   bool notme, VXObjectBase* list, bool ordered) {
    // The centre is passed as given, not worked out again from the bounding square.
    return RunList(self, Circle(x1, y1, rad), obj, prec, notme, list, ordered, F(x1), F(y1));
}
twval Impl_collision_ellipse(SelfArg self, double x1, double y1, double x2, double y2, QueryTarget obj, bool prec,
                             bool notme) {
    return RunSingle(self, Ellipse(x1, y1, x2, y2), obj, prec, notme);
}
int32_t Impl_collision_ellipse_list(SelfArg self, double x1, double y1, double x2, double y2, QueryTarget obj,
                                    bool prec, bool notme, VXObjectBase* list, bool ordered) {
    return RunList(self, Ellipse(x1, y1, x2, y2), obj, prec, notme, list, ordered, Mid(x1, x2), Mid(y1, y2));
}
twval Impl_collision_line(SelfArg self, double x1, double y1, double x2, double y2, QueryTarget obj, bool prec,
                          bool notme) {
    return RunSingle(self, Line(x1, y1, x2, y2), obj, prec, notme);
}
int32_t Impl_collision_line_list(SelfArg self, double x1, double y1, double x2, double y2, QueryTarget obj, bool prec,
                                 bool notme, VXObjectBase* list, bool ordered) {
    // Ordering starts from the first end of the line, not its middle. Along (0, 0) to (100, 0) an
    // instance at x = 10 comes before one at x = 90; swapping the ends reverses them.
    return RunList(self, Line(x1, y1, x2, y2), obj, prec, notme, list, ordered, F(x1), F(y1));
}

constexpr BuiltinOptions kOptions{.attributes = 0};

}  // namespace

void Collision_FillList(const std::vector<CInstance*>& found, CDS_List* list, float x, float y, bool ordered) {
    if (found.empty()) return;
    if (!ordered) {
        for (CInstance* instance : found) list->Add(BoxInt64(instance->id), 0);
        return;
    }
    // Each id is kept with its distance, so the distance is worked out once per hit and the sort
    // does not go back to the instances.
    struct Entry {
        int32_t id;
        float distance;
    };
    std::vector<Entry> entries;
    entries.reserve(found.size());
    for (CInstance* instance : found) {
        // Distance is measured to the instance's own position, not to its box or mask. The square
        // root is not needed for ranking: from (0, 0), an instance at (3, 4) gets 25 and one at
        // (5, 1) gets 26.
        const float dx = instance->x - x;
        const float dy = instance->y - y;
        const float d = dx * dx + dy * dy;
        // NaN would break the ordering: it sorts after every number.
        entries.push_back({instance->id, std::isnan(d) ? std::numeric_limits<float>::infinity() : d});
    }
    // The sort has to be stable to keep equal distances in found order. That includes the
    // infinities, where overflowed squares and replaced NaNs tie.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.distance < b.distance; });
    for (const Entry& e : entries) list->Add(BoxInt64(e.id), 0);
}

CDS_List* CollisionListArgument(VXObjectBase* object) {
    CDS_List* list = object ? ValueToDSList(BoxObject(object)) : nullptr;
    // The next line reads through list, so this raise must not return.
    if (!list) RaiseScriptError(kTypeError, "type error");
    if (list->destroyed) RaiseError((std::string("Invalid reference to ") + TypeName(list->typeId)).c_str());
    return list;
}

void RegisterPlaceBuiltins() {
    // The strings after the built-in's name follow the script parameters of its Impl function one
    // for one, with SelfArg left out. A changed signature needs its names changed here as well.
    DefineBuiltin<Impl_place_empty, "place_empty", "x", "y", "obj">({.attributes = 0, .length = 2});
    DefineBuiltin<Impl_place_free, "place_free", "x", "y">(kOptions);
    DefineBuiltin<Impl_place_meeting, "place_meeting", "x", "y", "obj">(kOptions);
    DefineBuiltin<Impl_place_snapped, "place_snapped", "hsnap", "vsnap">(kOptions);
    DefineBuiltin<Impl_position_empty, "position_empty", "x", "y">(kOptions);
    DefineBuiltin<Impl_position_meeting, "position_meeting", "x", "y", "obj">(kOptions);
    // Their events may collect: the instances they walk are the room's.
    constexpr BuiltinOptions kRunsEvents{.attributes = 0, .runsScripts = true};
    DefineBuiltin<Impl_position_change, "position_change", "x", "y", "obj", "perf">(kRunsEvents);
    DefineBuiltin<Impl_position_destroy, "position_destroy", "x", "y">(kRunsEvents);
}

// Every _list form repeats the arguments of its single form and adds list and ordered at the end,
// in the order the Impl functions take them.
void RegisterCollisionShapeBuiltins() {
    DefineBuiltin<Impl_collision_point, "collision_point", "x", "y", "obj", "prec", "notme">(kOptions);
    DefineBuiltin<Impl_collision_point_list, "collision_point_list", "x", "y", "obj", "prec", "notme", "list",
                  "ordered">(kOptions);
    DefineBuiltin<Impl_collision_rectangle, "collision_rectangle", "x1", "y1", "x2", "y2", "obj", "prec", "notme">(
        kOptions);
    DefineBuiltin<Impl_collision_rectangle_list, "collision_rectangle_list", "x1", "y1", "x2", "y2", "obj", "prec",
                  "notme", "list", "ordered">(kOptions);
    DefineBuiltin<Impl_collision_circle, "collision_circle", "x1", "y1", "rad", "obj", "prec", "notme">(kOptions);
    DefineBuiltin<Impl_collision_circle_list, "collision_circle_list", "x1", "y1", "rad", "obj", "prec", "notme",
                  "list", "ordered">(kOptions);
    DefineBuiltin<Impl_collision_ellipse, "collision_ellipse", "x1", "y1", "x2", "y2", "obj", "prec", "notme">(
        kOptions);
    DefineBuiltin<Impl_collision_ellipse_list, "collision_ellipse_list", "x1", "y1", "x2", "y2", "obj", "prec", "notme",
                  "list", "ordered">(kOptions);
    DefineBuiltin<Impl_collision_line, "collision_line", "x1", "y1", "x2", "y2", "obj", "prec", "notme">(kOptions);
    DefineBuiltin<Impl_collision_line_list, "collision_line_list", "x1", "y1", "x2", "y2", "obj", "prec", "notme",
                  "list", "ordered">(kOptions);
}

}  // namespace tw
