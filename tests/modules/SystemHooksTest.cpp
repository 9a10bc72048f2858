// The engine systems' hooks, as the registration master leaves them: each once, in the order of
// the systems' inits, so that within a step an instance's alarms exist before its motion and it
// moves before the later phase-1 hooks.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "instances/Instance.h"
#include "alarms/AlarmModule.h"
#include "modules/Modules.h"
#include "movement/Movement.h"
#include "sprites/SpriteComponent.h"

using namespace tw;

namespace {

template <class Hook>
long Count(const std::vector<Hook>& list, Hook hook) {
    return std::count(list.begin(), list.end(), hook);
}

template <class Hook>
long Position(const std::vector<Hook>& list, Hook hook) {
    return std::find(list.begin(), list.end(), hook) - list.begin();
}

TEST(SystemHooks, MovementHooksOnceInTheirPlaces) {
    // The environment ran the master once; a second run adds nothing.
    RegisterAllModules();
    EXPECT_EQ(Count<EntityHook>(InstanceEntityCreatedHooks, CreateMovementComponent), 1);
    EXPECT_EQ(Count<InstanceHook>(InstanceCreatedHooks, BindMovement), 1);
    EXPECT_EQ(Count<InstancePairHook>(InstanceCopiedHooks, CopyMovement), 1);
    ASSERT_FALSE(InstanceStepHooks[1].empty());
    EXPECT_EQ(InstanceStepHooks[1].front(), StepMovement);
    EXPECT_EQ(Count<InstanceHook>(InstanceStepHooks[1], StepMovement), 1);
    EXPECT_EQ(Count<InstanceHook>(InstanceStepHooks[0], StepMovement) + Count<InstanceHook>(InstanceStepHooks[2], StepMovement), 0);
    EXPECT_LT(Position<EntityHook>(InstanceEntityCreatedHooks, CreateAlarmComponent),
              Position<EntityHook>(InstanceEntityCreatedHooks, CreateMovementComponent));
    // The sprite manager registers last: an instance moves before its image advances.
    EXPECT_LT(Position<InstanceHook>(InstanceStepHooks[1], StepMovement),
              Position<InstanceHook>(InstanceStepHooks[1], AdvanceImage));
    EXPECT_LT(Position<EntityHook>(InstanceEntityCreatedHooks, CreateMovementComponent),
              Position<EntityHook>(InstanceEntityCreatedHooks, CreateSpriteComponent));
    EXPECT_LT(Position<InstanceHook>(InstanceCreatedHooks, BindMovement),
              Position<InstanceHook>(InstanceCreatedHooks, SpriteOnInstanceCreated));
    EXPECT_LT(Position<InstancePairHook>(InstanceCopiedHooks, CopyMovement),
              Position<InstancePairHook>(InstanceCopiedHooks, SpriteOnInstanceCopied));
}

}  // namespace
