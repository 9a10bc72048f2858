// The fixture of the filing and query tests: tests/collision/filing, built by wadtool, with
// spr_box (32 x 32, origin 0) and spr_dot (4 x 4, origin at its centre). obj_wall is solid;
// obj_child inherits from obj_parent; obj_bare has no sprite; no room holds obj_lonely.
// obj_keeper is persistent. rm_first is empty, rm_second holds two walls and a plain box, the
// persistent rm_kept one wall. Each test starts in rm_first with
// a fresh tree, every object tracked and collision-enabled, and nothing filed for all.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "collision/CollisionComponents.h"
#include "collision/CollisionQueries.h"
#include "collision/InstanceCollision.h"
#include "core/FrameTimer.h"
#include "instances/Instance.h"
#include "instances/Objects.h"
#include "framework/Framework.h"
#include "rooms/Room.h"
#include "wad/WadReader.h"

namespace tw {

constexpr int32_t kWall = 0, kMover = 1, kParent = 2, kChild = 3, kBare = 4, kPlain = 5, kLonely = 6, kKeeper = 7;
constexpr int32_t kObjectCount = 8;

class CollisionWorld : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static bool loaded = false;
        if (loaded) return;
        TimingInit();  // the room's step advances sprite frames at the game's speed
        testing::internal::CaptureStdout();
        loaded = LoadWad(COLLISION_FILING_GAME);
        const std::string output = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(loaded) << output;
        GotoFirstRoom();
    }

    void SetUp() override {
        ASSERT_NE(GetCurrentRoom(), nullptr);
        ASSERT_EQ(GetCurrentRoom()->name, "rm_first");
        for (int32_t i = 0; i < kObjectCount; ++i) Marks(i)->flags = kCollisionEvents | kCollisionKnown;
        AllObjectsFiled = false;
        RebuildSpatialIndex(true);
    }

    void TearDown() override {
        for (CInstance* instance : spawned_)
            if (!(instance->flags & kInstanceDeleted)) instance->Destroy();
        StepRoom();
        AllObjectsFiled = false;
    }

    static void StepRoom() { CRoomTW::Step(GetCurrentRoom()); }

    static ObjectCollisionComponent* Marks(int32_t objectIndex) {
        return GetObjectCollisionComponent(FindObjectByIndex(objectIndex));
    }
    static InstanceCollisionComponent* C(CInstance* instance) { return GetInstanceCollisionComponent(instance); }

    CInstance* Spawn(int32_t objectIndex, float x, float y, float xscale = 1, float yscale = 1) {
        CInstance* instance = CRoomTW::CreateInstance(GetCurrentRoom(), objectIndex, -1, x, y, xscale, yscale, 0);
        spawned_.push_back(instance);
        return instance;
    }

    // Every entry of the tree, in tree order.
    static std::vector<CInstance*> Entries() {
        std::vector<CInstance*> out;
        if (!InstanceSpatialIndex) return out;
        int found = 0;
        InstanceSpatialIndex->Search(
            InstanceTree::Rect{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, found,
            [](CInstance* item, void* context) {
                static_cast<std::vector<CInstance*>*>(context)->push_back(item);
                return true;
            },
            &out);
        return out;
    }
    static int EntriesOf(CInstance* instance) {
        const std::vector<CInstance*> all = Entries();
        return static_cast<int>(std::count(all.begin(), all.end(), instance));
    }
    // The entries under a rectangle.
    static std::vector<CInstance*> EntriesIn(int32_t left, int32_t top, int32_t right, int32_t bottom) {
        std::vector<CInstance*> out;
        if (!InstanceSpatialIndex) return out;
        int found = 0;
        InstanceSpatialIndex->Search(
            InstanceTree::Rect{left, top, right, bottom}, found,
            [](CInstance* item, void* context) {
                static_cast<std::vector<CInstance*>*>(context)->push_back(item);
                return true;
            },
            &out);
        return out;
    }
    // The objects of the tree's entries, sorted.
    static std::vector<int32_t> FiledObjects() {
        std::vector<int32_t> objects;
        for (CInstance* instance : Entries()) objects.push_back(instance->GetObjectIndex());
        std::sort(objects.begin(), objects.end());
        return objects;
    }
    static void GoToRoom(int32_t index) {
        RequestRoomGoto(index);
        PerformPendingRoomChange();
    }
    // Filed: one entry, and the instance knows it.
    static bool Filed(CInstance* instance) { return EntriesOf(instance) == 1 && C(instance)->inSpatialIndex == 1; }

    std::vector<CInstance*> spawned_;
};

}  // namespace tw
