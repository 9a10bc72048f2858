// The timing module: the read-only `delta_time` (the last frame's length in microseconds) and
// `async_load` (the data map of the asynchronous event that is running, null outside one), the
// motion built-ins that act on the calling instance and the process clock.
#include "core/AsyncEvents.h"
#include "core/FrameTimer.h"
#include "instances/Instance.h"
#include "modules/CallingSelf.h"
#include "modules/ModuleInits.h"
#include "modules/StoredFloat.h"
#include "movement/Movement.h"
#include "twroom/Room.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

twval Impl_get_delta_time() {
    return BoxDouble(GetFrameTimer() ? static_cast<double>(FrameTimer_GetDelta()) : 0.0);
}

twval Impl_get_async_load() { return GetAsyncLoad(); }

// The calling instance, or null when the caller is some other object: these built-ins then do
// nothing.
CInstance* CallingInstance(SelfArg self) {
    VXObjectBase* caller = CallingSelf(self).object;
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

double Impl_get_timer() { return static_cast<double>(GetTimeMicros()); }

}  // namespace

void TimingModuleInit() {
    DefineAccessorProperty(nullptr, InternAtom("delta_time"), Builtin<Impl_get_delta_time, "GET_delta_time">, nullptr,
                           "delta_time", 0);
    DefineAccessorProperty(nullptr, InternAtom("async_load"), Builtin<Impl_get_async_load, "GET_async_load">,
                           nullptr, "async_load", 0);
    constexpr BuiltinOptions kOptions{.attributes = 0};
    DefineBuiltin<Impl_move_wrap, "move_wrap", "horizontal", "vertical", "margin">(kOptions);
    DefineBuiltin<Impl_motion_set, "motion_set", "direction", "speed">(kOptions);
    DefineBuiltin<Impl_motion_add, "motion_add", "direction", "speed">(kOptions);
    DefineBuiltin<Impl_get_timer, "get_timer">(kOptions);
}

}  // namespace tw
