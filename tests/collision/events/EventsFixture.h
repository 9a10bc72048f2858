// The room of the tool-built game of this folder, stepped by the tests of the collision system's
// step: Collision events with the solid back-off, outside-room and boundary events, view edges,
// and the mouse events under the cursor. Every event reports (self, type, subtype, other) through
// probe(); each test makes its instances in the one room and destroys them afterwards.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "collision/CollisionEvents.h"
#include "collision/InstanceCollision.h"
#include "core/FrameTimer.h"
#include "render/Camera.h"
#include "render/Coordinates.h"
#include "render/Display.h"
#include "input/InputManager.h"
#include "inputevents/InputEvents.h"
#include "instances/Events.h"
#include "instances/Instance.h"
#include "instances/Objects.h"
#include "movement/Movement.h"
#include "sprites/SpriteComponent.h"
#include "rooms/Room.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"
#include "twvm/VM.h"
#include "wad/WadReader.h"

namespace tw::events_test {

enum : int32_t {
    kA,
    kB,
    kPlain,
    kWatcher,
    kPrey,
    kPreyKid,
    kHunter,
    kHunterKid,
    kSolid,
    kBouncer,
    kAnim,
    kEdge,
    kEdgeBoxed,
    kMouse,
};

struct Probe {
    int32_t self;
    int32_t type;
    int32_t subtype;
    int32_t other;
    bool operator==(const Probe&) const = default;
};
inline std::vector<Probe> gProbes;

inline void PrintTo(const Probe& p, std::ostream* os) {
    *os << "{" << p.self << ", " << p.type << ", " << p.subtype << ", " << p.other << "}";
}

inline twval ProbeNative(twval, twval, int32_t argc, twval* argv) {
    CInstance* self = argc > 0 ? ValueAsInstance(argv[0]) : nullptr;
    CInstance* other = ValueAsInstance(CurrentThread().other);
    gProbes.push_back({self ? self->id : -1, CurrentEvent.type, CurrentEvent.number, other ? other->id : -1});
    return kUndefined;
}

class RoomStepEventsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        TimingInit();  // the image advance reads the game speed
        GetGlobalObject()->SetPropertyByName("probe", BoxObject(NewNativeFunction(ProbeNative, 1, false, "probe")));
        testing::internal::CaptureStdout();
        const bool loaded = LoadWad(COLLISION_EVENTS_GAME);
        const std::string output = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(loaded) << output;
        CRoomTW* room = GetRoom(0);
        ASSERT_NE(room, nullptr);
        SetCurrentRoom(room);
        CRoomTW::Build(room);
    }

    void SetUp() override {
        GetInputManager().Reset();
        SetWindowVisibleOverride(1);
    }

    void TearDown() override {
        SetWindowVisibleOverride(-1);
        CRoomTW* room = GetCurrentRoom();
        CRoomTW::GetSizeInfo(room)->viewsEnabled = 0;
        room->views[0]->cameraId = -1;
        for (CInstance* instance : std::vector<CInstance*>(room->active)) instance->Destroy();
        for (CInstance* instance : std::vector<CInstance*>(room->inactive)) instance->Destroy();
        Step();
        Step();
    }

    static CInstance* Make(int32_t object, float x, float y) {
        return CRoomTW::CreateInstance(GetCurrentRoom(), object, -1, x, y, 1, 1, 0);
    }
    static void SetHSpeed(CInstance* instance, float speed) { GetMovement(instance)->SetHSpeed(speed); }

    // One room step; the events that ran, in order.
    static std::vector<Probe> Step() {
        gProbes.clear();
        try {
            CRoomTW::Step(GetCurrentRoom());
        } catch (const ScriptException& e) {
            ADD_FAILURE() << "the step raised " << ArgToString(e.value)->Text();
        }
        return gProbes;
    }

    static bool Queued(CInstance* instance) {
        return GetInstanceCollisionComponent(instance)->checkLink.owner == &CollisionCheckQueue;
    }
};

}  // namespace tw::events_test
