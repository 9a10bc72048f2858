/*
 * Calls the room and game built-ins by name, as a script would, and checks what they print, what
 * they raise and which request they leave. Call looks the function up on the global object,
 * captures its output and turns a script exception into text. The fixture supplies three existing
 * rooms and clears the pending change around each test. Nothing here carries a request out: the
 * tests read it straight from the pending change.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptCalls.h"
#include "framework/Framework.h"
#include "rooms/Room.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

using namespace tw;
using namespace tw::test;

namespace {

// Rooms 0 to 2 exist; room 2 is current.
RoomDriver ThreeRooms() {
    // Starts from the real table's driver and replaces just the two queries, so the remaining
    // callbacks stay as they were.
    RoomDriver d = RoomTableDriver();
    d.roomExists = [](int32_t index) { return index >= 0 && index < 3; };
    d.currentRoom = [] { return 2; };
    return d;
}

class RoomAndGameBuiltins : public testing::Test {
protected:
    void SetUp() override {
        SetRoomDriver(ThreeRooms());
        GetPendingRoomChange().Clear();
    }
    void TearDown() override {
        // The driver is shared by the whole process, so the real one goes back in for whatever
        // test runs next.
        SetRoomDriver(RoomTableDriver());
        GetPendingRoomChange().Clear();
    }

    // What the call printed, and what it raised ("" when nothing).
    struct Outcome {
        std::string printed;
        std::string raised;
    };
    static Outcome Call(const char* name, std::vector<twval> args) {
        Outcome outcome;
        testing::internal::CaptureStdout();
        try {
            twval f = CurrentThread().globalObject->GetPropertyByName(name);
            InvokeFunction(kUndefined, f, static_cast<int32_t>(args.size()), args.data());
        } catch (const ScriptException& e) {
            outcome.raised = RaisedText(e);
        }
        // Placed after the catch so that the capture ends on both paths; what was printed before
        // an exception is kept, as the deprecated case with 7 needs.
        outcome.printed = testing::internal::GetCapturedStdout();
        return outcome;
    }

private:
    RecordErrors errors_;
};

constexpr const char* kNoRoom = "0:Room does not exist. Make sure the WAD containing the room has been loaded";
constexpr const char* kDeprecated =
    "Deprecated: using a numeric id as a resource ref will no longer be possible in future updates";

TEST_F(RoomAndGameBuiltins, BadArguments) {
    struct Case {
        const char* name;
        std::vector<twval> args;
        std::string printed;
        std::string raised;
    };
    // 7 prints the deprecation text and then fails on the missing room, while -1 fails the same
    // way without printing it. An object that is no room also ends in the missing room error.
    const std::vector<Case> cases = {
        {"room_goto", {BoxCString("x")}, "", "argument 'roomRef'"},
        {"room_goto", {BoxObject(NewBareObject())}, "", kNoRoom},
        {"room_goto", {BoxInt32(7)}, kDeprecated, kNoRoom},
        {"room_goto", {BoxInt32(-1)}, "", kNoRoom},
        {"room_goto", {}, "", "required in call to 'room_goto'"},
        {"game_end", {BoxCString("a")}, "", "unable to convert string \"a\" to integer"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = Call(c.name, c.args);
        EXPECT_EQ(outcome.printed, c.printed) << c.name;
        // A substring is enough, since the full message has more text around it. An empty expected
        // text would match everything.
        EXPECT_NE(outcome.raised.find(c.raised), std::string::npos) << c.name << " raised: " << outcome.raised;
        EXPECT_FALSE(GetPendingRoomChange().Pending()) << c.name;
    }
    EXPECT_NE(Call("room_goto", {BoxCString("x")}).raised.find("value was not an asset ref"), std::string::npos);
}

TEST_F(RoomAndGameBuiltins, RequestsWaitInThePendingChange) {
    // A numeric id still works when the room exists: 1.0 prints the warning and leaves room 1 as
    // the target.
    EXPECT_EQ(Call("room_goto", {BoxDouble(1.0)}).printed, kDeprecated);
    EXPECT_EQ(GetPendingRoomChange().target, 1);
    Call("room_restart", {});
    EXPECT_EQ(GetPendingRoomChange().kind, 0);
    // A restart is a request for the current room, which the driver gives as 2; it replaces the
    // earlier request for room 1.
    EXPECT_EQ(GetPendingRoomChange().target, 2);
    Call("game_end", {BoxInt32(3)});
    EXPECT_EQ(GetPendingRoomChange().kind, 1);
    EXPECT_EQ(GetPendingRoomChange().target, -1);
    EXPECT_EQ(GetPendingRoomChange().exitCode, 3);
    Call("game_restart", {});
    EXPECT_EQ(GetPendingRoomChange().kind, 2);
    // The 3 from the earlier game_end must not linger in the request that replaces it.
    EXPECT_EQ(GetPendingRoomChange().exitCode, 0);
    Call("game_end", {});
    EXPECT_EQ(GetPendingRoomChange().kind, 1);
    EXPECT_EQ(GetPendingRoomChange().exitCode, 0);
}

}  // namespace
