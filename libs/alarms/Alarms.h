// Alarms: every instance has twelve counters that scripts set to a number of steps. Once per step,
// in the room step after the Step events (StepPhase::AfterStep), each running counter of an instance whose object handles that Alarm
// event goes down by one, and the Alarm event runs when a counter set to n has been counted down n
// times. Objects and rooms carry empty markers: only marked objects in marked rooms count down.
#pragma once

#include <cstdint>

#include "entities/EntityStore.h"

namespace tw {

class CInstance;
class CRoomTW;

constexpr int32_t kAlarmCount = 12;

// One per instance entity, in a 52-byte block; -1 is off.
struct AlarmComponent {
    int32_t counters[kAlarmCount];

    // The counter, or -1 for an index outside 0 to 11.
    int32_t Get(int32_t index) const {
        return static_cast<uint32_t>(index) < static_cast<uint32_t>(kAlarmCount) ? counters[index] : -1;
    }
    // A negative value is stored as -1; an index outside 0 to 11 changes nothing.
    void Set(int32_t index, int32_t value) {
        if (static_cast<uint32_t>(index) < static_cast<uint32_t>(kAlarmCount)) counters[index] = value < 0 ? -1 : value;
    }
};

extern ComponentType AlarmComponentType;
extern ComponentType ObjectAlarmComponentType;
extern ComponentType RoomAlarmComponentType;

// Allocates twelve counters at -1 and attaches them to the entity.
void CreateAlarmComponent(uint32_t entity);
// The countdown of one step over every marked object's instances.
void RunAlarmStep();
// The room step hooks: nothing after Begin Step; after Step, the countdown in a marked room.
void AlarmsAfterBeginStep(CRoomTW* room);
void AlarmStepOfRoom(CRoomTW* room);
// Puts the component, copy, marker and room step hooks in place; later calls do nothing.
void InstallAlarmHooks();
// The instance's counters, or null when it has none.
AlarmComponent* AlarmsOf(const CInstance* instance);

}  // namespace tw
