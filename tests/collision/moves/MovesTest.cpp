// The moves over the room of tests/collision/games/moves, built by wadtool: obj_mover has a
// 16 x 16 rectangle mask, obj_wall a 32 x 32 one and is solid, both with the origin at the top
// left, in a 640 x 480 room. The instances made here stay in the room (destroyed ones only
// flagged), so each test puts its own walls where the others' have gone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/Well512.h"
#include "collision/CollisionQueries.h"
#include "instances/Instance.h"
#include "rooms/Room.h"
#include "twvm/Array.h"
#include "twvm/Calls.h"
#include "twvm/Function.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"
#include "twvm/VM.h"
#include "wad/WadReader.h"

namespace tw {
namespace {

enum : int32_t { kMover = 1, kWall = 2 };

class MovesTest : public ::testing::Test {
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

    CInstance* Make(int32_t object, float x, float y, float xscale = 1.0f) {
        CInstance* instance =
            CRoomTW::CreateInstanceDepth(GetCurrentRoom(), object, -1, 0, x, y, xscale, 1.0f, 0.0f, nullptr);
        EXPECT_NE(instance, nullptr);
        made_.push_back(instance);
        return instance;
    }
    void TearDown() override {
        for (CInstance* instance : made_) instance->Destroy();
    }
    std::vector<CInstance*> made_;
};

// A box of whole pixels, both edges covered, as the rectangle masks give it.
struct PixelBox {
    int32_t left, top, right, bottom;
    bool Meets(const PixelBox& o) const {
        return left <= o.right && o.left <= right && top <= o.bottom && o.top <= bottom;
    }
};
PixelBox BoxAt(float x, float y, int32_t size) {
    const auto left = static_cast<int32_t>(std::trunc(x));
    const auto top = static_cast<int32_t>(std::trunc(y));
    return {left, top, left + size - 1, top + size - 1};
}

TEST_F(MovesTest, ContactAndOutsideMovesMeetABruteForceOracle) {
    std::mt19937 random(28);
    std::uniform_int_distribution<int32_t> cell(0, 19);
    std::uniform_int_distribution<int32_t> heading(0, 7);
    std::uniform_real_distribution<float> spot(0.0f, 600.0f);
    std::uniform_int_distribution<int32_t> distance(0, 40);
    for (int32_t round = 0; round < 12; ++round) {
        // Walls on a coarse grid so that the moves run into them from every side.
        std::vector<PixelBox> walls;
        std::vector<CInstance*> wallInstances;
        for (int32_t i = 0; i < 25; ++i) {
            const auto x = static_cast<float>(cell(random) * 32);
            const auto y = static_cast<float>(cell(random) * 24);
            wallInstances.push_back(Make(kWall, x, y));
            walls.push_back(BoxAt(x, y, 32));
        }
        auto free = [&](float x, float y) {
            const PixelBox box = BoxAt(x, y, 16);
            for (const PixelBox& wall : walls)
                if (box.Meets(wall)) return false;
            return true;
        };
        for (int32_t trial = 0; trial < 20; ++trial) {
            const float direction = static_cast<float>(heading(random) * 45);
            const auto maxdist = static_cast<float>(distance(random));
            const int32_t steps = maxdist > 0 ? static_cast<int32_t>(maxdist) : 1000;
            const float r = direction * 0.017453292f;
            const float dx = std::cos(r);
            const float dy = -std::sin(r);
            CInstance* mover = Make(kMover, spot(random), spot(random) * 0.75f);
            const float x0 = mover->x;
            const float y0 = mover->y;
            const std::string where = "from (" + std::to_string(x0) + ", " + std::to_string(y0) + ") heading " +
                                      std::to_string(direction) + " for " + std::to_string(maxdist);

            Collision_MoveContact(mover, direction, maxdist, false);
            if (!free(x0, y0)) {
                EXPECT_TRUE(mover->x == x0 && mover->y == y0) << "contact moved out of a wall " << where;
            } else {
                EXPECT_TRUE(free(mover->x, mover->y)) << "contact ended inside a wall " << where;
                // It stopped because the next step meets a wall, or it used every step.
                float x = x0, y = y0;
                int32_t taken = 0;
                while (taken < steps && free(x + dx, y + dy)) {
                    x += dx;
                    y += dy;
                    ++taken;
                }
                EXPECT_TRUE(mover->x == x && mover->y == y) << "contact " << where;
            }

            mover->SetPosition(x0, y0);
            Collision_MoveOutside(mover, direction, maxdist, false);
            float x = x0, y = y0;
            for (int32_t taken = 0; taken < steps && !free(x, y); ++taken) {
                x += dx;
                y += dy;
            }
            EXPECT_TRUE(mover->x == x && mover->y == y) << "outside " << where;
            mover->Destroy();
        }
        for (CInstance* wall : wallInstances) wall->Destroy();
    }
}

// A box wider than the room leaves no room to draw from: x is the range's low end, and only y
// takes a draw from the script generator.
TEST_F(MovesTest, RandomPlaceWithAnEmptyRangeDrawsOnlyTheOtherAxis) {
    CInstance* wide = Make(kMover, 100.0f, 100.0f, 50.0f);
    Well512State expected = ScriptRandom;
    const uint32_t w = Well512Random(expected);
    Collision_MoveRandom(wide, 0.0f, 0.0f);
    EXPECT_EQ(wide->x, 0.0f);
    EXPECT_EQ(wide->y, static_cast<float>(w % 465));  // 480 minus the box's 15 below its origin
    EXPECT_EQ(ScriptRandom.index, expected.index);
    EXPECT_EQ(std::memcmp(ScriptRandom.state, expected.state, sizeof expected.state), 0);
}

// The built-in as a script calls it, with the instance as self.
twval CallBuiltin(const char* name, CInstance* self, std::vector<twval> args) {
    const twval function = GetGlobalObject()->GetPropertyByName(name);
    return InvokeFunction(BoxObject(self->GetWrapper()), function, static_cast<int32_t>(args.size()), args.data());
}

TEST_F(MovesTest, MoveAndCollideWithOtherMeetsTheCurrentOtherInstance) {
    CInstance* wall = Make(kWall, 170.0f, 100.0f);
    CInstance* mover = Make(kMover, 150.0f, 100.0f);
    const twval savedOther = CurrentThread().other;

    // Blocked after the first of four sub-steps, and too wide to slip past above or below.
    CurrentThread().other = BoxObject(wall->GetWrapper());
    twval met = CallBuiltin("move_and_collide", mover, {BoxDouble(10), BoxDouble(0), BoxInt32(kTargetOther)});
    ASSERT_EQ(JS_LengthOfArrayLike(met), 1);
    EXPECT_EQ(ValueAsInstance(static_cast<VXArray*>(ValueToLeafOrNull(met))->Get(0)), wall);
    EXPECT_EQ(mover->x, 152.5f);

    // An other that is no instance leaves -2 naming nothing.
    CurrentThread().other = BoxObject(NewEmptyObject());
    met = CallBuiltin("move_and_collide", mover, {BoxDouble(10), BoxDouble(0), BoxInt32(kTargetOther)});
    EXPECT_EQ(JS_LengthOfArrayLike(met), 0);
    EXPECT_EQ(mover->x, 162.5f);
    CurrentThread().other = savedOther;
}

}  // namespace
}  // namespace tw
