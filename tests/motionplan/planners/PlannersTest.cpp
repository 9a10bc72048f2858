// The planners over the room of tests/collision/games/moves, built by wadtool: obj_mover has
// a 16 x 16 rectangle mask and obj_wall a solid 32 x 32 one, both with the origin at the top left.
// Where the order of the tried points is the point, the place test is a recording fake.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "instances/Instance.h"
#include "motionplan/Planners.h"
#include "movement/Movement.h"
#include "paths/Path.h"
#include "rooms/Room.h"
#include "wad/WadReader.h"

namespace tw {
namespace {

enum : int32_t { kMover = 1, kWall = 2 };

struct Tried {
    float x, y;
};
std::vector<Tried> gTried;
// Points the fake refuses; an empty list refuses everything.
std::vector<Tried> gBlocked;
bool gRefuseAll = false;

bool RecordingPlaceTest(CInstance*, float x, float y, int32_t, bool) {
    gTried.push_back({x, y});
    if (gRefuseAll) return false;
    for (const Tried& b : gBlocked)
        if (std::fabs(b.x - x) < 1e-3f && std::fabs(b.y - y) < 1e-3f) return false;
    return true;
}

class PlannersTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        testing::internal::CaptureStdout();
        const bool loaded = LoadWad(MOVES_GAME);
        const std::string output = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(loaded) << output;
        CRoomTW* room = GetRoom(0);
        ASSERT_NE(room, nullptr);
        SetCurrentRoom(room);
        CRoomTW::Build(room);
    }

    void SetUp() override {
        GetPotentialSettings() = PotentialSettings{};
        gTried.clear();
        gBlocked.clear();
        gRefuseAll = false;
    }

    void TearDown() override {
        SetPlanPlaceTest(nullptr);
        for (CInstance* instance : made_) instance->Destroy();
    }

    CInstance* Make(int32_t object, float x, float y) {
        CInstance* instance =
            CRoomTW::CreateInstanceDepth(GetCurrentRoom(), object, -1, 0, x, y, 1.0f, 1.0f, 0.0f, nullptr);
        EXPECT_NE(instance, nullptr);
        made_.push_back(instance);
        return instance;
    }

    static MovementComponent* Motion(CInstance* instance) { return GetMovement(instance); }

    std::vector<CInstance*> made_;
};

TEST_F(PlannersTest, LinearStepsWalkStraightAtTheGoal) {
    CInstance* m = Make(kMover, 0, 300);
    struct Step {
        float x;
        bool reached;
    } steps[] = {{4, false}, {8, false}, {10, true}, {10, true}};
    for (const Step& s : steps) {
        EXPECT_EQ(MotionPlan_LinearStep(m, 10, 300, 4, kTargetAll, false), s.reached);
        EXPECT_EQ(m->x, s.x);
        EXPECT_EQ(m->y, 300);
        EXPECT_EQ(Motion(m)->direction, 0);
    }
    EXPECT_FALSE(MotionPlan_LinearStep(m, 10, 320, 4, kTargetAll, false));
    EXPECT_EQ(Motion(m)->direction, 270);  // straight below
    EXPECT_FALSE(MotionPlan_LinearStep(m, 10, 0, 4, kTargetAll, false));
    EXPECT_EQ(Motion(m)->direction, 90);
    // Speed 0 stays 0 as the direction turns.
    EXPECT_EQ(Motion(m)->speed, 0);
    EXPECT_EQ(Motion(m)->hspeed, 0);
    EXPECT_EQ(Motion(m)->vspeed, 0);
}

TEST_F(PlannersTest, StepsStopAtWalls) {
    CInstance* m = Make(kMover, 100, 100);
    Make(kWall, 120, 100);
    // The goal is within reach but blocked: reached, and nothing moves.
    for (auto step : {MotionPlan_LinearStep, MotionPlan_PotentialStep}) {
        EXPECT_TRUE(step(m, 110, 100, 20, kTargetAll, false));
        EXPECT_EQ(m->x, 100);
    }
    // Out of reach: the linear planner stays put, the potential planner turns away from the wall.
    EXPECT_FALSE(MotionPlan_LinearStep(m, 200, 100, 8, kTargetAll, false));
    EXPECT_EQ(m->x, 100);
    EXPECT_FALSE(MotionPlan_LinearStep(m, 200, 100, 8, kWall, true));
    EXPECT_EQ(m->x, 100);
    EXPECT_FALSE(MotionPlan_LinearStep(m, 200, 100, 8, kMover, true));  // only other movers count
    EXPECT_EQ(m->x, 108);
}

TEST_F(PlannersTest, PotentialStepFansOutWithinTheMaximumRotation) {
    SetPlanPlaceTest(RecordingPlaceTest);
    CInstance* m = Make(kMover, 100, 100);
    Motion(m)->SetDirection(0);
    gRefuseAll = true;
    EXPECT_FALSE(MotionPlan_PotentialStep(m, 200, 100, 2, kTargetAll, false));
    // Only the look-ahead points (3 x 2 away) are tried, as each is refused.
    const float tried[] = {0, 0, -10, 10, -20, 20, -30, 30};
    ASSERT_EQ(gTried.size(), std::size(tried));
    for (size_t k = 0; k < gTried.size(); ++k) {
        const double a = tried[k] * 3.14159265358979 / 180;
        EXPECT_NEAR(gTried[k].x, 100 + 6 * std::cos(a), 1e-3) << k;
        EXPECT_NEAR(gTried[k].y, 100 - 6 * std::sin(a), 1e-3) << k;
    }
    EXPECT_EQ(m->x, 100);
    EXPECT_EQ(Motion(m)->direction, 30);  // turned on the spot

    // Settings are raised to 1; without turning on the spot nothing changes.
    GetPotentialSettings() = PotentialSettings{1, 1, 1, false};
    gTried.clear();
    EXPECT_FALSE(MotionPlan_PotentialStep(m, 100, 200, 2, kTargetAll, false));
    EXPECT_EQ(Motion(m)->direction, 30);
    EXPECT_EQ(m->x, 100);

    // With the direct look-ahead refused, the first free heading is d - 10.
    GetPotentialSettings() = PotentialSettings{};
    Motion(m)->SetDirection(0);
    gRefuseAll = false;
    gBlocked = {{106, 100}};
    gTried.clear();
    EXPECT_FALSE(MotionPlan_PotentialStep(m, 200, 100, 2, kTargetAll, false));
    EXPECT_EQ(gTried.size(), 4u);  // d and d refused, then d - 10 ahead and its step
    EXPECT_EQ(Motion(m)->direction, 350);
    EXPECT_NEAR(m->x, 100 + 2 * std::cos(10 * 3.14159265358979 / 180), 1e-4);
    EXPECT_NEAR(m->y, 100 + 2 * std::sin(10 * 3.14159265358979 / 180), 1e-4);
}

TEST_F(PlannersTest, PotentialStepGoesAroundAWall) {
    CInstance* m = Make(kMover, 100, 200);
    Make(kWall, 140, 190);
    bool reached = false;
    for (int k = 0; k < 200 && !reached; ++k) reached = MotionPlan_PotentialStep(m, 250, 200, 3, kTargetAll, false);
    EXPECT_TRUE(reached);
    EXPECT_EQ(m->x, 250);
    EXPECT_EQ(m->y, 200);
}

TEST_F(PlannersTest, LinearPathRecordsTheStepsAndPutsTheInstanceBack) {
    CInstance* m = Make(kMover, 0, 300);
    Motion(m)->SetDirection(123);
    CPathTW* path = CPathTW::Create();
    path->AddPoint(5, 5, 50);
    EXPECT_FALSE(MotionPlan_LinearPath(m, path, 10, 300, 0, kTargetAll, false));
    EXPECT_EQ(path->GetPointCount(), 1);

    ASSERT_TRUE(MotionPlan_LinearPath(m, path, 10, 300, 4, kTargetAll, false));
    const float xs[] = {0, 4, 8, 10};
    ASSERT_EQ(path->GetPointCount(), 4);
    for (int32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(path->GetPoint(k).x, xs[k]);
        EXPECT_EQ(path->GetPoint(k).y, 300);
        EXPECT_EQ(path->GetPoint(k).speed, 100);
    }
    EXPECT_EQ(path->GetKind(), kPathStraight);
    EXPECT_FALSE(path->GetClosed());
    EXPECT_EQ(m->x, 0);
    EXPECT_EQ(Motion(m)->direction, 123);

    // Blocked: the points up to the wall, and false.
    Make(kWall, 40, 300);
    EXPECT_FALSE(MotionPlan_LinearPath(m, path, 100, 300, 10, kTargetAll, false));
    EXPECT_EQ(path->GetPointCount(), 3);  // 0, 10, 20; 30 would overlap the wall
    EXPECT_EQ(m->x, 0);
    DeletePath(path);
}

TEST_F(PlannersTest, PotentialPathGivesUpWhenStuckOrTooLong) {
    SetPlanPlaceTest(RecordingPlaceTest);
    CInstance* m = Make(kMover, 100, 100);
    Motion(m)->SetDirection(45);
    CPathTW* path = CPathTW::Create();
    path->AddPoint(5, 5, 50);
    EXPECT_FALSE(MotionPlan_PotentialPath(m, path, 200, 100, 4, 0.5f, kTargetAll, false));
    EXPECT_EQ(path->GetPointCount(), 1);
    EXPECT_TRUE(gTried.empty());

    // Boxed in: turning on the spot repeats the point until the stall count passes 99.
    gRefuseAll = true;
    EXPECT_FALSE(MotionPlan_PotentialPath(m, path, 200, 100, 4, 10, kTargetAll, false));
    EXPECT_EQ(path->GetPointCount(), 102);
    EXPECT_EQ(path->GetPoint(101).x, 100);
    EXPECT_EQ(Motion(m)->direction, 45);

    // Free: from heading 45 the first step turns only to 20 (the direct heading is 45 degrees off),
    // then runs straight to the goal.
    gRefuseAll = false;
    ASSERT_TRUE(MotionPlan_PotentialPath(m, path, 110, 100, 4, 2, kTargetAll, false));
    ASSERT_GE(path->GetPointCount(), 4);
    EXPECT_NEAR(path->GetPoint(1).x, 100 + 4 * std::cos(20 * 3.14159265358979 / 180), 1e-4);
    EXPECT_NEAR(path->GetPoint(1).y, 100 - 4 * std::sin(20 * 3.14159265358979 / 180), 1e-4);
    EXPECT_EQ(path->GetPoint(path->GetPointCount() - 1).x, 110);
    EXPECT_EQ(path->GetPoint(path->GetPointCount() - 1).y, 100);
    EXPECT_EQ(m->x, 100);
    DeletePath(path);
}

TEST_F(PlannersTest, ValuesThatAreNotFiniteAreRefused) {
    SetPlanPlaceTest(RecordingPlaceTest);
    CInstance* m = Make(kMover, 100, 100);
    CPathTW* path = CPathTW::Create();
    path->AddPoint(5, 5, 50);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        float gx, gy, speed, factor;
    } cases[] = {{nan, 100, 4, 2}, {100, -inf, 4, 2}, {200, 100, nan, 2}, {200, 100, inf, 2}, {200, 100, 4, nan},
                 {200, 100, 4, inf}, {3e38f, 100, 4, 3e38f}};
    for (const Case& c : cases) {
        // A limit that overflows (the last case) is refused like the values that are not finite.
        EXPECT_FALSE(MotionPlan_PotentialPath(m, path, c.gx, c.gy, c.speed, c.factor, kTargetAll, false));
        if (!std::isfinite(c.gx) || !std::isfinite(c.gy) || !std::isfinite(c.speed)) {
            EXPECT_FALSE(MotionPlan_LinearStep(m, c.gx, c.gy, c.speed, kTargetAll, false));
            EXPECT_FALSE(MotionPlan_PotentialStep(m, c.gx, c.gy, c.speed, kTargetAll, false));
            EXPECT_FALSE(MotionPlan_LinearPath(m, path, c.gx, c.gy, c.speed, kTargetAll, false));
        }
        EXPECT_EQ(m->x, 100);
        EXPECT_EQ(m->y, 100);
        EXPECT_EQ(path->GetPointCount(), 1);
    }
    EXPECT_TRUE(gTried.empty());
    DeletePath(path);
}

}  // namespace
}  // namespace tw
