// The tool-built game of this folder (game/project.json), loaded once for every test here:
// obj_ball (a sprite, no physics settings), obj_crate (a dynamic 32-pixel box body of density 0.5),
// obj_ground (the same box with density 0: a static body); rm_world (a world without gravity, 0.1
// metres a pixel), rm_plain (no world). Each test starts in a room and leaves it empty.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptCalls.h"
#include "core/FrameTimer.h"
#include "instances/Instance.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsComponents.h"
#include "physics/PhysicsWorld.h"
#include "rooms/Room.h"
#include "twvm/Accessor.h"
#include "twvm/Conversions.h"
#include "twvm/Converters.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"
#include "twvm/VM.h"
#include "wad/WadReader.h"

namespace tw::physics_test {

enum : int32_t { kWorldRoom = 0, kPlainRoom = 1 };

// The message of what a call raised: an error object's "message", or a raised string as it is.
template <class F>
std::string RaisedBy(F&& f) {
    try {
        f();
    } catch (const ScriptException& e) {
        if (VXObjectBase* error = ValueToObjectOrNull(e.value))
            return ArgToString(error->GetPropertyByName("message"))->Copy();
        return test::RaisedText(e);
    }
    return "<nothing raised>";
}
inline std::string Raised(const char* name, std::vector<twval> args, twval self = kUndefined) {
    return RaisedBy([&] { test::CallGlobal(name, std::move(args), self); });
}

inline twval Global(const char* name) { return GetGlobalObject()->GetPropertyByName(name); }
inline twval Num(double d) { return BoxDouble(d); }
inline twval Int(int32_t i) { return BoxInt32(i); }

class PhysicsBuiltinsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static bool loaded = false;
        if (loaded) return;
        if (!GetFrameTimer()) TimingInit();
        testing::internal::CaptureStdout();
        loaded = LoadWad(PHYSICS_BUILTINS_GAME);
        const std::string output = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(loaded) << output;
    }

    void SetUp() override { FrameTimer_SetSpeed(60); }

    void TearDown() override {
        if (CRoomTW* room = GetCurrentRoom()) {
            for (CInstance* i : std::vector<CInstance*>(room->active)) i->Destroy();
            CRoomTW::Reset(room);
        }
        SetCurrentRoom(nullptr);
    }

    static CRoomTW* Start(int32_t index) {
        CRoomTW* room = GetRoom(index);
        SetCurrentRoom(room);
        if (CRoomTW::NeedsBuild(room)) CRoomTW::Build(room);
        return room;
    }
    static CPhysicsWorld* World() { return GetCurrentPhysicsWorld(); }

    // A new instance of the object (by name) at (x, y), as scripts see it.
    static twval Create(const char* object, double x, double y) {
        return test::CallGlobal("instance_create_depth", {Num(x), Num(y), Int(0), Global(object)});
    }
    static CInstance* InstanceOf(twval value) { return ValueAsInstance(value); }
    static b2Body* BodyOf(twval value) {
        PhysicsBody* body = GetPhysicsBody(InstanceOf(value));
        return body ? body->body : nullptr;
    }

    // The variables as scripts reach them: through the accessors on the instance prototype.
    static VXObjectBase* Prototype() { return ValueToObjectOrNull(Global("[[TWObject]]")); }
    static twval Read(twval instance, const char* variable) {
        auto* accessor = ValueAs<VXAccessor>(Prototype()->GetPropertyByName(variable));
        EXPECT_NE(accessor, nullptr) << variable;
        return accessor ? CallAccessorGetter(instance, accessor) : kUndefined;
    }
    static void Write(twval instance, const char* variable, twval value) {
        auto* accessor = ValueAs<VXAccessor>(Prototype()->GetPropertyByName(variable));
        ASSERT_NE(accessor, nullptr) << variable;
        CallAccessorSetter(instance, value, accessor);
    }
    static twval ReadAt(twval instance, const char* variable, twval index) {
        auto* accessor = ValueAs<VXIndexedAccessor>(Prototype()->GetPropertyByName(variable));
        EXPECT_NE(accessor, nullptr) << variable;
        return accessor ? CallIndexedGetter(instance, index, accessor) : kUndefined;
    }
    static double Real(twval v) { return ArgToReal(v); }
};

}  // namespace tw::physics_test
