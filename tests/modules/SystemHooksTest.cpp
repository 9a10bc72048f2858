// The engine systems' hooks, as the registration master leaves them: each once, in the order of
// the systems' inits, so that an instance's alarms exist before its motion.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "instances/Instance.h"
#include "alarms/Alarms.h"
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
    // The step hooks go by their keys: a second run leaves one movement step, after Step.
    std::vector<InstanceHook> steps;
    for (StepPhase phase : {StepPhase::AfterBeginStep, StepPhase::AfterStep, StepPhase::AfterEndStep})
        for (const InstanceStepHook& h : InstanceStepHooks(phase)) steps.push_back(h.hook);
    EXPECT_EQ(Count<InstanceHook>(steps, StepMovement), 1);
    ASSERT_FALSE(InstanceStepHooks(StepPhase::AfterStep).empty());
    EXPECT_EQ(InstanceStepHooks(StepPhase::AfterStep).front().hook, StepMovement);
    EXPECT_LT(Position<EntityHook>(InstanceEntityCreatedHooks, CreateAlarmComponent),
              Position<EntityHook>(InstanceEntityCreatedHooks, CreateMovementComponent));
    // The sprite manager registers last.
    EXPECT_LT(Position<EntityHook>(InstanceEntityCreatedHooks, CreateMovementComponent),
              Position<EntityHook>(InstanceEntityCreatedHooks, CreateSpriteComponent));
    EXPECT_LT(Position<InstanceHook>(InstanceCreatedHooks, BindMovement),
              Position<InstanceHook>(InstanceCreatedHooks, SpriteOnInstanceCreated));
    EXPECT_LT(Position<InstancePairHook>(InstanceCopiedHooks, CopyMovement),
              Position<InstancePairHook>(InstanceCopiedHooks, SpriteOnInstanceCopied));
}

}  // namespace
