// The alarm component and its countdown, and the markers on objects and rooms.
#include "alarms/Alarms.h"

#include <cstring>

#include "entities/BlockPool.h"
#include "instances/Instance.h"
#include "instances/Objects.h"
#include "rooms/Room.h"
#include "twvm/Errors.h"

namespace tw {

namespace {

BlockPool52& AlarmPool() {
    static BlockPool52 pool;
    return pool;
}

BlockPool8& MarkerPool() {
    static BlockPool8 pool;
    return pool;
}

void ReleaseAlarm(void* component) { AlarmPool().Free(component); }
void ReleaseMarker(void* component) { MarkerPool().Free(component); }

void AttachMarker(ComponentType* type, uint32_t entity) {
    GetEntityStore().AttachComponent(type, entity, MarkerPool().Allocate());
}

}  // namespace

ComponentType AlarmComponentType{0, ReleaseAlarm};
ComponentType ObjectAlarmComponentType{0, ReleaseMarker};
ComponentType RoomAlarmComponentType{0, ReleaseMarker};

namespace {

// The type ids are handed out before any module init runs.
const bool kTypesRegistered = [] {
    NewComponentTypeId(&AlarmComponentType);
    NewComponentTypeId(&ObjectAlarmComponentType);
    NewComponentTypeId(&RoomAlarmComponentType);
    return true;
}();

void CopyAlarms(CInstance* source, CInstance* copy) {
    const AlarmComponent* from = AlarmsOf(source);
    AlarmComponent* to = AlarmsOf(copy);
    if (from && to) std::memcpy(to->counters, from->counters, sizeof to->counters);
}

void MarkObject(uint32_t entity) { AttachMarker(&ObjectAlarmComponentType, entity); }
void MarkRoom(uint32_t entity) { AttachMarker(&RoomAlarmComponentType, entity); }

constexpr uint32_t kSkippedFlags = kInstanceDeleted | kInstanceDeactivated | kInstanceHeldOut;

void CountDown(CObjectTW* object, int32_t alarm, int64_t step) {
    // Alarm events may create instances of this object, which grows the list under the walk:
    // positions stay valid where iterators would not, and instances made during the countdown
    // were created after `step` and are passed over.
    const InstanceList& instances = object->GetInstances();
    for (size_t i = 0; i < instances.size(); ++i) {
        CInstance* instance = instances[i];
        if ((instance->flags & kSkippedFlags) != 0 || instance->createdStep > step) continue;
        AlarmComponent* alarms = AlarmsOf(instance);
        if (!alarms) continue;
        const int32_t value = alarms->counters[alarm];
        if (value < 0) continue;
        alarms->Set(alarm, value - 1);
        if (value == 1) instance->PerformEvent(kEventAlarm, alarm);
    }
}

}  // namespace

void AlarmsAfterBeginStep(CRoomTW*) {}

void AlarmStepOfRoom(CRoomTW* room) {
    if (GetEntityStore().GetComponent(RoomAlarmComponentType, room->entity)) RunAlarmStep();
}

void CreateAlarmComponent(uint32_t entity) {
    auto* alarms = static_cast<AlarmComponent*>(AlarmPool().Allocate());
    for (int32_t& counter : alarms->counters) counter = -1;
    GetEntityStore().AttachComponent(&AlarmComponentType, entity, alarms);
}

void RunAlarmStep() {
    const int64_t step = StepCounter;
    StepCounter += 1;
    for (int32_t alarm = 0; alarm < kAlarmCount; ++alarm) {
        const ObjectEventList& list = GetObjectEventList(kEventAlarm, alarm);
        for (int32_t i = 0; i < list.count && static_cast<size_t>(i) < list.objects.size(); ++i) {
            CObjectTW* object = FindObjectByIndex(list.objects[static_cast<size_t>(i)]);
            if (!object) RaiseError("asset not found");
            if (GetEntityStore().GetComponent(ObjectAlarmComponentType, object->entity)) CountDown(object, alarm, step);
        }
    }
}

void InstallAlarmHooks() {
    // The hooks go in once: a second run of the master would count every alarm down twice a step.
    static bool hooked = false;
    if (hooked) return;
    hooked = true;
    InstanceEntityCreatedHooks.push_back(CreateAlarmComponent);
    InstanceCopiedHooks.push_back(CopyAlarms);
    ObjectEntityCreatedHooks.push_back(MarkObject);
    RoomEntityCreatedHooks().push_back(MarkRoom);
    AddRoomStepHook(StepPhase::AfterBeginStep, kOrderAlarmsBeginStep, AlarmsAfterBeginStep);
    AddRoomStepHook(StepPhase::AfterStep, kOrderAlarms, AlarmStepOfRoom);
}

AlarmComponent* AlarmsOf(const CInstance* instance) {
    return GetComponent<AlarmComponent>(AlarmComponentType, instance->entity);
}

}  // namespace tw
