// The engine systems' hooks. The lists filled in registration order are as the registration
// master leaves them: the sprite manager registers last, so its entries close every list it joins,
// and the input events sit before it among the object hooks. The room step's hooks run in the
// order of their keys, which is the order of the frame table (core/FrameOrder.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "collision/CollisionEvents.h"
#include "core/FrameOrder.h"
#include "inputevents/InputEvents.h"
#include "instances/Instance.h"
#include "instances/Objects.h"
#include "alarms/Alarms.h"
#include "views/ViewRender.h"
#include "movement/Movement.h"
#include "physics/PhysicsComponents.h"
#include "sprites/SpriteComponent.h"
#include "rooms/Room.h"

namespace tw {
namespace {

template <class T>
ptrdiff_t Position(const std::vector<T>& list, T entry) {
    auto at = std::find(list.begin(), list.end(), entry);
    return at == list.end() ? -1 : at - list.begin();
}

template <class T>
bool IsLast(const std::vector<T>& list, T entry) {
    return !list.empty() && list.back() == entry && Position(list, entry) == static_cast<ptrdiff_t>(list.size()) - 1;
}

TEST(HookOrder, TheSpriteManagerClosesEveryListItJoins) {
    EXPECT_TRUE(IsLast(InstanceEntityCreatedHooks, &CreateSpriteComponent));
    EXPECT_LT(Position(InstanceEntityCreatedHooks, &CreateAlarmComponent),
              Position(InstanceEntityCreatedHooks, &CreateSpriteComponent));
    EXPECT_TRUE(IsLast(InstanceCreatedHooks, &SpriteOnInstanceCreated));
    EXPECT_TRUE(IsLast(InstanceCopiedHooks, &SpriteOnInstanceCopied));
    EXPECT_TRUE(IsLast(ObjectChangedHooks, &SpriteOnObjectChanged));
    EXPECT_TRUE(IsLast(ObjectEntityCreatedHooks, &CreateObjectSpriteComponent));
    EXPECT_EQ(RoomInstanceDataHooks(), std::vector<RoomInstanceDataHook>{&SpriteOnRoomInstanceLoaded});
}

TEST(HookOrder, TheInputEventsComeBeforeTheSpriteManagerAmongTheObjectHooks) {
    const ptrdiff_t input = Position(ObjectEntityCreatedHooks, &CreateObjectInputComponent);
    ASSERT_GE(input, 0);
    EXPECT_LT(input, Position(ObjectEntityCreatedHooks, &CreateObjectSpriteComponent));
    EXPECT_EQ(ObjectLoadedHooks, std::vector<ObjectHook>{&CollectObjectKeys});
}

// A step hook list as (hook, key) pairs, in the order the room step runs them.
template <class Hook>
struct Keyed {
    Hook hook;
    int32_t order;
    bool operator==(const Keyed&) const = default;
};

template <class Hook, class Record>
std::vector<Keyed<Hook>> Runs(const std::vector<Record>& records) {
    std::vector<Keyed<Hook>> runs;
    for (const Record& r : records) runs.push_back({r.hook, r.order});
    return runs;
}

// The keys the frame table gives one list of one phase, in table order.
std::vector<int32_t> TableKeys(FrameList list, StepPhase phase) {
    std::vector<int32_t> keys;
    for (const FrameEntry& e : kFrameOrder)
        if (e.list == list && e.phase == static_cast<int32_t>(phase)) keys.push_back(e.order);
    return keys;
}

template <class Hook>
std::vector<int32_t> Keys(const std::vector<Keyed<Hook>>& runs) {
    std::vector<int32_t> keys;
    for (const Keyed<Hook>& r : runs) keys.push_back(r.order);
    return keys;
}

TEST(HookOrder, TheRoomStepsHooksRunInTheFrameTablesOrder) {
    using O = Keyed<ObjectHook>;
    using I = Keyed<InstanceHook>;
    using R = Keyed<RoomHook>;
    // After Begin Step: the input events, then the alarms' empty hook. After Step: each instance
    // moves, then its image advances; then the physics world steps and writes its bodies back, the
    // collision and edge events see the moves, and the alarms count down. After End Step: the room
    // is drawn.
    const StepPhase begin = StepPhase::AfterBeginStep, step = StepPhase::AfterStep, end = StepPhase::AfterEndStep;
    const std::vector<O> objects[] = {{O{&ObjectInputStep, kOrderInputEvents}}, {}, {}};
    const std::vector<I> instances[] = {
        {}, {I{&StepMovement, kOrderMovement}, I{&AdvanceImage, kOrderImageAdvance}}, {}};
    const std::vector<R> rooms[] = {{R{&AlarmsAfterBeginStep, kOrderAlarmsBeginStep}},
                                    {R{&StepRoomPhysics, kOrderPhysics}, R{&CollisionRoomStep, kOrderCollision},
                                     R{&AlarmStepOfRoom, kOrderAlarms}},
                                    {R{&DrawRoomHook, kOrderDrawRoom}}};
    for (StepPhase phase : {begin, step, end}) {
        SCOPED_TRACE(static_cast<int32_t>(phase));
        const auto at = static_cast<size_t>(phase);
        const auto objectRuns = Runs<ObjectHook>(ObjectStepHooks(phase));
        const auto instanceRuns = Runs<InstanceHook>(InstanceStepHooks(phase));
        const auto roomRuns = Runs<RoomHook>(RoomStepHooks(phase));
        EXPECT_EQ(objectRuns, objects[at]);
        EXPECT_EQ(instanceRuns, instances[at]);
        EXPECT_EQ(roomRuns, rooms[at]);
        // The table in code lists the same hooks in the same order.
        EXPECT_EQ(Keys(objectRuns), TableKeys(FrameList::ObjectHooks, phase));
        EXPECT_EQ(Keys(instanceRuns), TableKeys(FrameList::InstanceHooks, phase));
        EXPECT_EQ(Keys(roomRuns), TableKeys(FrameList::RoomHooks, phase));
    }
    // The instance hooks walk their systems' own lists.
    EXPECT_EQ(InstanceStepHooks(step)[0].list, &MovingInstances());
    EXPECT_EQ(InstanceStepHooks(step)[1].list, &AnimatedInstances());
}

}  // namespace
}  // namespace tw
