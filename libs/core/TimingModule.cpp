// The timing module: the read-only `delta_time` (the last frame's length in microseconds),
// `event_data` (the data map of the event that is running, undefined outside one) and
// `async_load` (the data map of the asynchronous event that is running, null outside one), the
// motion built-ins that act on the calling instance, the distances from its bounding box and the
// process clock.
#include <cmath>
#include <cstdint>

#include "base/StoredFloat.h"
#include "collision/InstanceCollision.h"
#include "core/AsyncEvents.h"
#include "core/EventData.h"
#include "core/FrameTimer.h"
#include "instances/Instance.h"
#include "instances/InstanceIterator.h"
#include "modules/ModuleInits.h"
#include "instances/TargetArgument.h"
#include "movement/Movement.h"
#include "rooms/Room.h"
#include "twvm/Registration.h"
#include "twvm/ThreadContext.h"

namespace tw {

namespace {

twval Impl_get_delta_time() {
    return BoxDouble(GetFrameTimer() ? static_cast<double>(FrameTimer_GetDelta()) : 0.0);
}

twval Impl_get_event_data() { return GetCurrentEventData(); }

twval Impl_get_async_load() { return GetAsyncLoad(); }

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
}

}  // namespace tw
