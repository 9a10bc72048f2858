// The engine systems' hooks, in the order the registration master leaves them: the sprite
// manager registers last, so its entries close every list it joins (an instance moves before its
// image advances), and the input events sit before it among the object hooks.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "collision/CollisionEvents.h"
#include "inputevents/InputEvents.h"
#include "instances/Instance.h"
#include "instances/Objects.h"
#include "alarms/AlarmModule.h"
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
    EXPECT_TRUE(IsLast(InstanceStepHooks[1], &AdvanceImage));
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
    EXPECT_EQ(ObjectStepHooks[0], std::vector<ObjectHook>{&ObjectInputStep});
}

TEST(HookOrder, TheCollisionStepOpensTheRoomsPhaseOneBeforeTheAlarms) {
    // Collision and edge events see the moves of the step; alarms count down after them.
    ASSERT_FALSE(RoomStepHooks(1).empty());
    EXPECT_EQ(RoomStepHooks(1).front(), &CollisionRoomStep);
    EXPECT_EQ(std::count(RoomStepHooks(1).begin(), RoomStepHooks(1).end(), &CollisionRoomStep), 1);
}

}  // namespace
}  // namespace tw
