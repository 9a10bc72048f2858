// The physics engine's tests share the room of tests/physics/game: obj_box (collision events for
// obj_box and obj_ground), obj_ground, obj_plain, obj_crate (obj_box's child, no events) and
// obj_c00 .. obj_c39 (each with a collision event for obj_plain). Each test makes its own world;
// the instances it makes are destroyed when it ends.
#pragma once

#include <box2d/b2_body.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_world.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ScriptCalls.h"
#include "instances/Instance.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsFixture.h"
#include "physics/PhysicsWorld.h"
#include "rooms/Room.h"
#include "wad/WadReader.h"

namespace tw::physicstest {

enum : int32_t { kBox = 0, kGround = 1, kPlain = 2, kCrate = 3, kFirstNumbered = 4 };

inline void LoadPhysicsGame() {
    static bool loaded = [] {
        testing::internal::CaptureStdout();
        const bool ok = LoadWad(PHYSICS_GAME);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(ok);
        CRoomTW* room = GetRoom(0);
        SetCurrentRoom(room);
        CRoomTW::Build(room);
        return ok;
    }();
    (void)loaded;
}

// A test's world and the instances it makes; both go when the test ends.
class PhysicsTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoadPhysicsGame();
        world = std::make_unique<CPhysicsWorld>(0.1f, 60);
    }
    void TearDown() override {
        PhysicsStepObserver = nullptr;
        world.reset();
        for (CInstance* instance : made) instance->Destroy();
        made.clear();
    }

    CInstance* Make(int32_t object, float x, float y) {
        CInstance* instance =
            CRoomTW::CreateInstanceDepth(GetCurrentRoom(), object, -1, 0, x, y, 1.0f, 1.0f, 0.0f, nullptr);
        EXPECT_NE(instance, nullptr);
        if (!GetInstancePhysics(instance)) CreateInstancePhysicsComponent(instance->entity);
        made.push_back(instance);
        return instance;
    }

    // A box description of the half extents in pixels (converted with the world's scale).
    CPhysicsFixture* Box(float halfWidth, float halfHeight, float density) {
        CPhysicsFixture* f = CreatePhysicsFixture();
        fixtures.push_back(f->id);
        f->SetBoxShape(halfWidth * world->scale, halfHeight * world->scale);
        f->SetDensity(density);
        return f;
    }

    // An instance of the object at (x, y) with a box body of the half extents.
    CInstance* MakeBox(int32_t object, float x, float y, float half, float density) {
        CInstance* instance = Make(object, x, y);
        world->BindFixture(Box(half, half, density), instance, 0.0f, 0.0f, false);
        return instance;
    }

    static b2Body* BodyOf(const CInstance* instance) {
        PhysicsBody* body = GetPhysicsBody(instance);
        return body ? body->body : nullptr;
    }

    ~PhysicsTest() override {
        for (int32_t id : fixtures) DeletePhysicsFixture(id);
    }

    std::unique_ptr<CPhysicsWorld> world;
    std::vector<CInstance*> made;
    std::vector<int32_t> fixtures;
};

// What the call raised, as "<kind>:<message>", or "<nothing raised>".
template <class F>
std::string ErrorOf(F&& f) {
    test::RecordErrors record;
    return test::RaisedBy(std::forward<F>(f));
}

}  // namespace tw::physicstest
