// A frame, in order: every phase of one frame of the main loop and every hook that runs in it,
// from the frame counter and the input pump to present and the collector's step. The room step's
// hooks register under the order keys below (each list runs in key order), so the order of a
// frame is written here rather than left to the order in which the module inits run.
// docs/architecture.md ("A frame, in order") shows the same table.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tw {

// The room step's three hook phases. Each runs, in this order, the object hooks (for every object
// present in the room), the instance hooks (for the instances each hook lists, in the order of the
// room's lists) and the room hooks.
enum class StepPhase : int32_t {
    AfterBeginStep = 0,  // after the Begin Step events and the asynchronous events
    AfterStep = 1,       // after the Step events
    AfterEndStep = 2,    // after the End Step events
};
constexpr int32_t kStepPhaseCount = 3;

// The order key of the frame listener that advances the glyph cache's frame stamp.
constexpr int32_t kOrderGlyphFrames = 0;

// Order keys of the step hooks, spaced so that a system can be put between two others. A key
// orders a hook within its own list only.
constexpr int32_t kOrderInputEvents = 100;      // object hook, AfterBeginStep
constexpr int32_t kOrderAlarmsBeginStep = 100;  // room hook, AfterBeginStep (the alarm system's, empty)
constexpr int32_t kOrderMovement = 100;         // instance hook, AfterStep
constexpr int32_t kOrderImageAdvance = 200;     // instance hook, AfterStep
constexpr int32_t kOrderPhysics = 50;           // room hook, AfterStep
constexpr int32_t kOrderCollision = 100;        // room hook, AfterStep
constexpr int32_t kOrderAlarms = 200;           // room hook, AfterStep
constexpr int32_t kOrderDrawRoom = 100;         // room hook, AfterEndStep

// Where an entry of the frame sits: a fixed call, a core list, or one of the step hook lists.
enum class FrameList : int32_t {
    Fixed,           // called in place
    FrameListeners,  // core/CoreHooks.h, by order key
    StepCallbacks,   // core/CoreHooks.h, in registration order
    ObjectHooks,     // instances/Objects.h, by order key
    InstanceHooks,   // instances/Instance.h, by order key
    RoomHooks,       // twroom/Room.h, by order key
};

struct FrameEntry {
    const char* what;
    const char* owner;  // the function or system that runs it
    FrameList list;
    int32_t phase;  // a StepPhase for the step hook lists, else -1
    int32_t order;  // the order key in its list, else -1
};

constexpr FrameEntry FixedCall(const char* what, const char* owner) { return {what, owner, FrameList::Fixed, -1, -1}; }
constexpr FrameEntry StepHook(FrameList list, StepPhase phase, int32_t order, const char* what, const char* owner) {
    return {what, owner, list, static_cast<int32_t>(phase), order};
}

// One frame of FrameworkFrame (modules/RenderFramework.cpp), with the core frame (app/Core.cpp)
// and the room step (twroom/RoomRun.cpp) inside it.
inline constexpr FrameEntry kFrameOrder[] = {
    FixedCall("frame counter", "FrameworkFrame"),
    FixedCall("audio events", "FrameworkFrame"),
    FixedCall("window size followed", "FrameworkFrame"),
    FixedCall("input pump: SDL events to the input listeners, by priority", "PumpSDLEvents"),
    FixedCall("renderer frame begins (and the overlay's, when shown)", "FrameworkFrame"),
    FixedCall("window target set and cleared", "FrameworkFrame"),
    FixedCall("core frame: the frame timer begins the frame", "CoreFrame"),
    FixedCall("global and call_later time sources advance", "CoreFrame"),
    FixedCall("main-thread jobs, within the frame budget", "CoreFrame"),
    FixedCall("debugger poll", "CoreFrame"),
    FixedCall("the frame timer ends the frame (sleeps out its period)", "CoreFrame"),
    FixedCall("time sources pass time on and dispatch", "CoreFrame"),
    {"glyph cache frame", "text built-ins", FrameList::FrameListeners, -1, kOrderGlyphFrames},
    {"the room step, then a pending room change", "PerformPendingRoomChange", FrameList::StepCallbacks, -1, -1},
    FixedCall("room step: pending lists flushed, destroyed instances gathered", "CRoomTW::Step"),
    FixedCall("previous positions, Begin Step events, asynchronous events, flush", "CRoomTW::Step"),
    StepHook(FrameList::ObjectHooks, StepPhase::AfterBeginStep, kOrderInputEvents, "keyboard and mouse events",
             "input events"),
    StepHook(FrameList::RoomHooks, StepPhase::AfterBeginStep, kOrderAlarmsBeginStep, "nothing", "alarms"),
    FixedCall("Step events", "CRoomTW::Step"),
    StepHook(FrameList::InstanceHooks, StepPhase::AfterStep, kOrderMovement, "motion and path following",
             "movement"),
    StepHook(FrameList::InstanceHooks, StepPhase::AfterStep, kOrderImageAdvance, "image advance, animation events",
             "sprite manager"),
    StepHook(FrameList::RoomHooks, StepPhase::AfterStep, kOrderPhysics,
             "the physics world stepped, bodies written back, Collision events of contacts", "physics"),
    StepHook(FrameList::RoomHooks, StepPhase::AfterStep, kOrderCollision,
             "collision, outside-room, boundary and view-edge events", "collision"),
    StepHook(FrameList::RoomHooks, StepPhase::AfterStep, kOrderAlarms, "alarm countdown", "alarms"),
    FixedCall("flush, End Step events, flush", "CRoomTW::Step"),
    StepHook(FrameList::RoomHooks, StepPhase::AfterEndStep, kOrderDrawRoom, "the room drawn through its views",
             "views"),
    FixedCall("instances gathered at the start of the step removed", "CRoomTW::Step"),
    FixedCall("pending room change", "PerformPendingRoomChange"),
    FixedCall("profiler report", "CoreFrame"),
    FixedCall("batch flushed and submitted", "FrameworkFrame"),
    FixedCall("present", "FrameworkFrame"),
    FixedCall("end of frame: the collector's step", "FrameworkFrame"),
    FixedCall("device tick", "FrameworkFrame"),
};

// Puts a hook record into an ordered list after every record whose key is not above its own, so
// equal keys keep the order of registration; a hook already listed stays where it is. Records
// have `order` and `hook` members.
template <class Record>
void InsertByOrder(std::vector<Record>& list, const Record& record) {
    for (const Record& r : list)
        if (r.hook == record.hook) return;
    auto at = std::upper_bound(list.begin(), list.end(), record.order,
                               [](int32_t order, const Record& r) { return order < r.order; });
    list.insert(at, record);
}

}  // namespace tw
