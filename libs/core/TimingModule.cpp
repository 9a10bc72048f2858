// The timing module: the read-only `delta_time` (the last frame's length in microseconds),
// `event_data` (the data map of the event that is running, undefined outside one) and
// `async_load` (the data map of the asynchronous event that is running, -1 outside one), the
// motion built-ins that act on the calling instance, the distances from its bounding box, the
// process clock, the game speed and the containment tests between points, rectangles, triangles
// and circles.
#include <cmath>
#include <cstdint>

#include "base/StoredFloat.h"
#include "collision/InstanceCollision.h"
#include "core/AsyncEvents.h"
#include "core/Containment.h"
#include "core/EventData.h"
#include "core/FrameTimer.h"
#include "instances/Instance.h"
#include "instances/InstanceIterator.h"
#include "modules/ModuleInits.h"
#include "instances/TargetArgument.h"
#include "movement/Movement.h"
#include "rooms/Room.h"
#include "twvm/Errors.h"
#include "twvm/Registration.h"
#include "twvm/ThreadContext.h"

namespace tw {

namespace {

twval Impl_get_delta_time() {
    return BoxDouble(GetFrameTimer() ? static_cast<double>(FrameTimer_GetDelta()) : 0.0);
}

twval Impl_get_event_data() { return GetCurrentEventData(); }

twval Impl_get_async_load() {
    const twval load = GetAsyncLoad();
    return load == kNull ? BoxDouble(-1.0) : load;
}

// The calling instance, or null when the caller is some other object: these built-ins then do
// nothing.
CInstance* CallingInstance(SelfArg self) {
    VXObjectBase* caller = self.object;
    return caller ? ValueAsInstance(BoxObject(caller)) : nullptr;
}

void Impl_move_wrap(SelfArg self, bool horizontal, bool vertical, double margin) {
    CRoomTW* room = GetCurrentRoom();
    if (!room) return;
    const RoomSizeInfo* size = CRoomTW::GetSizeInfo(room);
    CInstance* instance = CallingInstance(self);
    if (!instance) return;
    const float x = instance->x;
    const float y = instance->y;
    const auto w = static_cast<float>(size->width);
    const auto h = static_cast<float>(size->height);
    // Strict comparisons: an instance exactly at -margin or at the size + margin stays.
    if (horizontal) {
        if (-margin > x) instance->SetPosition(NarrowToFloat(static_cast<double>(x + w) + 2 * margin), instance->y);
        if (x > size->width + margin)
            instance->SetPosition(NarrowToFloat(static_cast<double>(x - w) - 2 * margin), instance->y);
    }
    if (vertical) {
        if (-margin > y) instance->SetPosition(instance->x, NarrowToFloat(static_cast<double>(y + h) + 2 * margin));
        if (y > size->height + margin)
            instance->SetPosition(instance->x, NarrowToFloat(static_cast<double>(y - h) - 2 * margin));
    }
}

void Impl_motion_set(SelfArg self, double direction, double speed) {
    MovementComponent* movement = GetMovement(CallingInstance(self));
    if (!movement) return;
    movement->SetDirection(NarrowToFloat(direction));
    movement->SetSpeed(NarrowToFloat(speed));
}

void Impl_motion_add(SelfArg self, double direction, double speed) {
    MovementComponent* movement = GetMovement(CallingInstance(self));
    if (movement) movement->AddMotion(NarrowToFloat(direction), NarrowToFloat(speed));
}

// ---- distances from the calling instance's box ----

// What a distance is when there is nothing to measure to.
constexpr double kFarAway = 1000000;

// The gap between the boxes of a and b: 0 when they overlap or touch. The squares are summed in
// 64 bits: boxes 46,341 or more pixels apart overflow 32.
float InstanceBoxDistance(CInstance* a, CInstance* b) {
    if (!a || a == b || !a->IsActive()) return static_cast<float>(kFarAway);
    InstanceCollisionComponent* ca = GetInstanceCollisionComponent(a);
    InstanceCollisionComponent* cb = GetInstanceCollisionComponent(b);
    if (!ca || !cb) return static_cast<float>(kFarAway);
    int32_t boxA[4], boxB[4];
    ca->GetBBox(boxA);
    cb->GetBBox(boxB);
    auto gap = [](int64_t minA, int64_t maxA, int64_t minB, int64_t maxB) -> int64_t {
        if (minA > maxB) return minA - maxB;
        if (minB > maxA) return maxA - minB;
        return 0;
    };
    const int64_t gx = gap(boxA[0], boxA[2], boxB[0], boxB[2]);
    const int64_t gy = gap(boxA[1], boxA[3], boxB[1], boxB[3]);
    // A gap is below 2^32, so its square fits an unsigned 64-bit word; the sum of two may not.
    auto square = [](int64_t g) {
        const auto m = static_cast<uint64_t>(g < 0 ? -g : g);
        return static_cast<double>(m * m);
    };
    return static_cast<float>(std::sqrt(square(gx) + square(gy)));
}

double Impl_distance_to_point(SelfArg self, double x, double y) {
    double left = 0, top = 0, right = 0, bottom = 0;
    CInstance* instance = CallingInstance(self);
    if (InstanceCollisionComponent* collision = instance ? GetInstanceCollisionComponent(instance) : nullptr) {
        int32_t box[4];
        collision->GetBBox(box);
        left = box[0];
        top = box[1];
        right = box[2];
        bottom = box[3];
    }
    const double dx = x < left ? x - left : right < x ? x - right : 0;
    const double dy = y < top ? y - top : bottom < y ? y - bottom : 0;
    return std::sqrt(dx * dx + dy * dy);
}

double Impl_distance_to_object(SelfArg self, TargetArg obj) {
    CInstance* instance = CallingInstance(self);
    if (!instance) return kFarAway;
    const int32_t target = obj.id;
    float best = static_cast<float>(kFarAway);
    for (InstanceIterator it(target, BoxObject(self.object), CurrentThread().other);
         CInstance* candidate = it.Current(); it.Next()) {
        if (!candidate->IsActive()) continue;
        const float d = InstanceBoxDistance(candidate, instance);
        if (d <= best) best = d;
    }
    return best;
}

double Impl_get_timer() { return static_cast<double>(GetTimeMicros()); }

// ---- the game speed ----

constexpr int32_t kGameSpeedFps = 0;
constexpr int32_t kGameSpeedMicroseconds = 1;

// Without a frame timer (tools that run no frames) the speed reads 0 and setting it does nothing.
double Impl_game_get_speed(int32_t type) {
    const FrameTimer* timer = GetFrameTimer();
    if (!timer || !(timer->GetTargetSpeed() > 0.0)) return 0.0;
    const double rate = FrameTimer_GetSpeed();
    return type == kGameSpeedFps ? rate : 1000000.0 / rate;
}

void Impl_game_set_speed(double speed, int32_t type) {
    if (speed < 0) RaiseErrorF("game_set_speed() - game time can't run backwards");
    if (!GetFrameTimer()) return;
    if (speed == 0) {
        FrameTimer_SetSpeed(0.0);
    } else if (type == kGameSpeedFps) {
        FrameTimer_SetSpeed(speed);
    } else if (type == kGameSpeedMicroseconds) {
        FrameTimer_SetSpeed(1000000.0 / speed);
    }
}

// ---- containment ----

// The "how much" tests give their 0, 1 or 2 as a real.
double Impl_rectangle_in_rectangle(double x1, double y1, double x2, double y2, double px1, double py1, double px2,
                                   double py2) {
    return RectangleInRectangle(x1, y1, x2, y2, px1, py1, px2, py2);
}

double Impl_rectangle_in_triangle(double sx1, double sy1, double sx2, double sy2, double x1, double y1, double x2,
                                  double y2, double x3, double y3) {
    return RectangleInTriangle(sx1, sy1, sx2, sy2, x1, y1, x2, y2, x3, y3);
}

// The intersection arguments are converted, and so checked, but not used.
double Impl_rectangle_in_circle(double x1, double y1, double x2, double y2, double cx, double cy, double rad, double,
                                double) {
    return RectangleCircleOverlap(x1, y1, x2, y2, cx, cy, rad);
}

}  // namespace

void TimingModuleInit() {
    DefineAccessorProperty(nullptr, InternAtom("delta_time"), Builtin<Impl_get_delta_time, "GET_delta_time">, nullptr,
                           "delta_time", 0);
    DefineAccessorProperty(nullptr, InternAtom("event_data"), Builtin<Impl_get_event_data, "GET_event_data">,
                           nullptr, "event_data", 0);
    DefineAccessorProperty(nullptr, InternAtom("async_load"), Builtin<Impl_get_async_load, "GET_async_load">,
                           nullptr, "async_load", 0);
    constexpr BuiltinOptions kOptions{.attributes = 0};
    DefineBuiltin<Impl_move_wrap, "move_wrap", "horizontal", "vertical", "margin">(kOptions);
    DefineBuiltin<Impl_motion_set, "motion_set", "direction", "speed">(kOptions);
    DefineBuiltin<Impl_motion_add, "motion_add", "direction", "speed">(kOptions);
    DefineBuiltin<Impl_distance_to_point, "distance_to_point", "x", "y">(kOptions);
    DefineBuiltin<Impl_distance_to_object, "distance_to_object", "obj">(kOptions);
    DefineBuiltin<Impl_get_timer, "get_timer">(kOptions);
    DefineBuiltin<Impl_game_get_speed, "game_get_speed", "type">(kOptions);
    DefineBuiltin<Impl_game_set_speed, "game_set_speed", "speed", "type">(kOptions);
    DefineBuiltin<PointInRectangle, "point_in_rectangle", "px", "py", "x1", "y1", "x2", "y2">(kOptions);
    DefineBuiltin<Impl_rectangle_in_rectangle, "rectangle_in_rectangle", "x1", "y1", "x2", "y2", "px1", "py1", "px2",
                  "py2">(kOptions);
    DefineBuiltin<PointInTriangle, "point_in_triangle", "px", "py", "x1", "y1", "x2", "y2", "x3", "y3">(kOptions);
    DefineBuiltin<Impl_rectangle_in_triangle, "rectangle_in_triangle", "sx1", "sy1", "sx2", "sy2", "x1", "y1", "x2",
                  "y2", "x3", "y3">(kOptions);
    DefineBuiltin<PointInCircle, "point_in_circle", "px", "py", "cx", "cy", "rad">(kOptions);
    DefineBuiltin<Impl_rectangle_in_circle, "rectangle_in_circle", "x1", "y1", "x2", "y2", "cx", "cy", "rad",
                  "intersectx", "intersecty">(kOptions);
    DefineBuiltin<Impl_rectangle_in_circle, "circle_in_rectangle", "x1", "y1", "x2", "y2", "cx", "cy", "rad",
                  "intersectx", "intersecty">(kOptions);
}

}  // namespace tw
