// Collision events between instances, with the solid back-off and the retest of precise animated masks.
#include <limits>

#include "EventsFixture.h"

namespace tw::events_test {
namespace {

Probe Hit(CInstance* self, CInstance* other) { return {self->id, kEventCollision, other->GetObjectIndex(), other->id}; }

// ---- collision events ----

TEST_F(RoomStepEventsTest, TwoMoversRunBothEventsOnceTheFrontOfTheQueueFirst) {
    CInstance* a = Make(kA, 0, 0);
    CInstance* b = Make(kB, 8, 0);  // made last: the front of the queue, so the tester
    EXPECT_EQ(Step(), (std::vector<Probe>{Hit(b, a), Hit(a, b)}));
    // The found one was queued again, so the pair goes on meeting while it overlaps.
    EXPECT_EQ(Step(), (std::vector<Probe>{Hit(a, b), Hit(b, a)}));
    b->SetX(100);
    EXPECT_EQ(Step(), std::vector<Probe>{});
}

TEST_F(RoomStepEventsTest, EitherSidesEventCollectsThePairAndOnlyTheDefinedOneRuns) {
    CInstance* watcher = Make(kWatcher, 0, 0);
    CInstance* plain = Make(kPlain, 4, 4);
    EXPECT_EQ(Step(), std::vector<Probe>{Hit(watcher, plain)});
}

TEST_F(RoomStepEventsTest, AParentsEventCoversItsChildrenOnBothSides) {
    struct Case {
        int32_t hunter, prey;
        int32_t subtype;  // the event that answers: the one for obj_prey
    };
    for (const Case& c : {Case{kHunter, kPreyKid, kPrey}, Case{kHunterKid, kPrey, kPrey}, Case{kHunterKid, kPreyKid, kPrey}}) {
        CInstance* hunter = Make(c.hunter, 0, 0);
        CInstance* prey = Make(c.prey, 10, 10);
        EXPECT_EQ(Step(), (std::vector<Probe>{{hunter->id, kEventCollision, c.subtype, prey->id}}))
            << "hunter " << c.hunter << ", prey " << c.prey;
        hunter->Destroy();
        prey->Destroy();
        Step();
    }
}

TEST_F(RoomStepEventsTest, ASolidPairThatMeetsAgainStandsAtItsPreviousPositions) {
    CInstance* a = Make(kSolid, 0, 0);
    CInstance* b = Make(kSolid, 30, 0);
    Step();
    SetHSpeed(a, 10);
    SetHSpeed(b, -10);
    const std::vector<Probe> probes = Step();
    EXPECT_EQ(probes.size(), 2u);
    EXPECT_EQ(a->x, 0);
    EXPECT_EQ(b->x, 30);
}

TEST_F(RoomStepEventsTest, ASolidPairTurnedApartByItsEventsEndsApart) {
    CInstance* a = Make(kBouncer, 0, 0);
    CInstance* b = Make(kBouncer, 30, 0);
    Step();
    SetHSpeed(a, 10);
    SetHSpeed(b, -10);
    EXPECT_EQ(Step().size(), 2u);
    // Back to 0 and 30, turned round, one more step of motion: apart, so they stay there.
    EXPECT_EQ(a->x, -10);
    EXPECT_EQ(b->x, 40);
}

TEST_F(RoomStepEventsTest, AStillPreciseAnimatedInstanceIsTestedEveryPass) {
    constexpr int32_t kSpriteAnim = 1;
    // The instance's own sprite decides, also when its object's default sprite is another one.
    for (const int32_t object : {kAnim, kWatcher}) {
        CInstance* plain = Make(kPlain, 0, 0);
        CInstance* anim = Make(object, 4, 4);
        SpriteComponent* sprite = GetSpriteComponent(anim);
        sprite->SetSpriteIndex(kSpriteAnim);
        sprite->imageSpeed = 0;
        sprite->imageIndex = 1;  // the empty mask: the boxes overlap, the masks do not
        EXPECT_EQ(Step(), std::vector<Probe>{}) << "object " << object;
        EXPECT_TRUE(Queued(anim)) << "object " << object;
        EXPECT_FALSE(Queued(plain));
        sprite->imageIndex = 0;  // no move, only the frame
        EXPECT_EQ(Step(), std::vector<Probe>{Hit(anim, plain)}) << "object " << object;
        plain->Destroy();
        anim->Destroy();
        Step();
    }
}

TEST_F(RoomStepEventsTest, PairsFarOutOrAtNoNumberAreTestedWithoutFault) {
    const float kInf = std::numeric_limits<float>::infinity();
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float x;
        bool meets;  // false: only the absence of faults is checked
    };
    // Boxes clamp to whole pixels (NaN as 0), so a pair at the same place meets; at the far positive
    // end the single-precision box computation leaves no width to meet with.
    for (const Case& c : {Case{kNaN, true}, Case{-kInf, true}, Case{-3e38f, true}, Case{1e6f, true},
                          Case{kInf, false}, Case{3e38f, false}}) {
        for (const int32_t object : {kAnim, kWatcher}) {
            CInstance* plain = Make(kPlain, c.x, c.x);
            CInstance* tester = Make(object, c.x, c.x);
            const std::vector<Probe> probes = Step();
            if (c.meets) {
                EXPECT_EQ(probes, std::vector<Probe>{Hit(tester, plain)}) << "object " << object << " at " << c.x;
            }
            plain->Destroy();
            tester->Destroy();
            Step();
        }
    }
}

TEST_F(RoomStepEventsTest, ADeactivatedInstanceLeavesTheQueueUntested) {
    CInstance* a = Make(kA, 0, 0);
    CInstance* b = Make(kB, 8, 0);
    b->Deactivate();
    EXPECT_EQ(Step(), std::vector<Probe>{});
    EXPECT_FALSE(Queued(b));
    EXPECT_FALSE(Queued(a));
}

TEST_F(RoomStepEventsTest, ThePairFilterFollowsBothParentChains) {
    auto object = [](int32_t i) { return FindObjectByIndex(i); };
    struct Case {
        int32_t first, second;
        bool meets;
    };
    for (const Case& c : {Case{kA, kB, true}, Case{kB, kA, true}, Case{kPlain, kWatcher, true}, Case{kA, kPlain, false},
                          Case{kPreyKid, kHunterKid, true}, Case{kPrey, kPreyKid, false}, Case{kSolid, kSolid, true},
                          Case{kEdge, kEdge, false}})
        EXPECT_EQ(ObjectsHaveCollisionEvent(object(c.first), object(c.second)), c.meets) << c.first << ", " << c.second;
}

}  // namespace
}  // namespace tw::events_test
