/*
 * Tests room changes, the end and restart of the game, the frame loop and the decoding of backend
 * names, with a fake in place of the room table. The fake driver's callbacks append to one log, so
 * a test makes a request, performs it and compares the exact order of calls. A request only fills
 * the pending change, and a later one replaces it; PerformPendingRoomChange first steps the
 * current room and then acts on what is pending. The fixture installs the fake driver and its own
 * room order, and puts the shared state back afterwards.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <set>
#include <string>
#include <vector>

#include "core/CoreHooks.h"
#include "core/GameExit.h"
#include "framework/Framework.h"
#include "framework/RenderFramework.h"
#include "rooms/Room.h"
#include "core/CoreChunks.h"

using namespace tw;

namespace {

// A room table of four rooms (0 to 3) behind the framework, recording what is asked of it.
struct FakeRooms {
    std::vector<std::string> log;
    // -1 until the first room is entered; requests for the next room depend on this, as one made
    // before then is ignored.
    int32_t current = -1;
    std::set<int32_t> persistent;
    std::set<int32_t> kept;  // persistent rooms left earlier: entered without a build
};
// The driver's callbacks capture nothing and reach the fake through this pointer, so it must be
// set whenever one of them can run.
FakeRooms* gRooms = nullptr;

void Log(const std::string& text) { gRooms->log.push_back(text); }

std::string EventName(int32_t type, int32_t subtype) {
    if (type == kEventOther) {
        switch (subtype) {
            case kOtherGameStart: return "GameStart";
            case kOtherGameEnd: return "GameEnd";
            case kOtherRoomStart: return "RoomStart";
            case kOtherRoomEnd: return "RoomEnd";
        }
    }
    // A subtype of kEventOther without a case falls out of the switch and ends up here too, so an
    // unexpected event is logged by its numbers.
    return "event " + std::to_string(type) + "/" + std::to_string(subtype);
}

RoomDriver FakeDriver() {
    RoomDriver d;
    d.roomExists = [](int32_t index) { return index >= 0 && index < 4; };
    d.currentRoom = [] { return gRooms->current; };
    d.setCurrentRoom = [](int32_t index) {
        gRooms->current = index;
        Log("enter " + std::to_string(index));
    };
    d.performEventAll = [](int32_t type, int32_t subtype) { Log(EventName(type, subtype)); };
    d.prepareLeave = [] {
        // True means the room is torn down on leaving, with CleanUp and reset. A persistent room
        // answers false, skips both and is remembered as kept.
        const bool leave = !gRooms->persistent.count(gRooms->current);
        if (!leave) gRooms->kept.insert(gRooms->current);
        return leave;
    };
    d.cleanUpActive = [] { Log("CleanUp"); };
    d.reset = [] { Log("reset"); };
    // False for a kept room, which makes the framework enter it without a build.
    d.prepareEnter = [] { return !gRooms->kept.count(gRooms->current); };
    d.build = [] { Log("build"); };
    d.step = [] { Log("step " + std::to_string(gRooms->current)); };
    d.destroyActive = [] { Log("Destroy"); };
    return d;
}

class RoomChanges : public testing::Test {
protected:
    void SetUp() override {
        gRooms = &rooms;
        SetRoomDriver(FakeDriver());
        ProjectSettings& project = GetProjectSettings();
        savedProject = project;
        project.firstRoom = 1;
        // The order differs from the room numbers on purpose: after room 1 comes room 0, so
        // stepping by index instead of by position would fail. Room 3 exists but has no place in
        // the order.
        project.roomOrder = {1, 0, 2};
        RoomOrder() = project.roomOrder;
        RoomOrderPosition() = 0;
        GetPendingRoomChange().Clear();
        ClearGameExit();
    }
    void TearDown() override {
        // The real driver goes back in before gRooms is cleared, since the fake callbacks would
        // follow a null pointer.
        SetRoomDriver(RoomTableDriver());
        GetProjectSettings() = savedProject;
        RoomOrder().clear();
        GetPendingRoomChange().Clear();
        ClearGameExit();
        gRooms = nullptr;
    }

    // Starts the first room and forgets what that logged.
    void Started() {
        GotoFirstRoom();
        rooms.log.clear();
    }

    FakeRooms rooms;
    ProjectSettings savedProject;
};

using Log_ = std::vector<std::string>;

TEST_F(RoomChanges, TheFirstRoomGetsGameStartThenRoomStart) {
    GotoFirstRoom();
    // Nothing is left behind on the first entry, so there is no step, RoomEnd or reset. GameStart
    // comes after the build, when the room's contents exist.
    EXPECT_EQ(rooms.log, (Log_{"enter 1", "build", "GameStart", "RoomStart"}));
    EXPECT_EQ(RoomOrderPosition(), 0);
}

TEST_F(RoomChanges, OnlyTheLastRequestOfAStepIsCarriedOut) {
    Started();
    RequestRoomGoto(2);
    RequestRoomGoto(0);
    PerformPendingRoomChange();
    // The request for room 2 leaves no trace. The old room still gets its step, and its RoomEnd
    // runs before CleanUp and reset take the contents away.
    EXPECT_EQ(rooms.log, (Log_{"step 1", "RoomEnd", "CleanUp", "reset", "enter 0", "build", "RoomStart"}));
    EXPECT_FALSE(RoomChangePending());
    // Room 0 is second in the order 1, 0, 2, hence position 1.
    EXPECT_EQ(RoomOrderPosition(), 1);
}

TEST_F(RoomChanges, GoingToTheCurrentRoomRebuildsItWithoutGameStart) {
    Started();
    RequestRoomGoto(1);
    PerformPendingRoomChange();
    // Asking for the current room is not a shortcut: it is left and entered in full, but GameStart
    // belongs to the start of the game and is missing here.
    EXPECT_EQ(rooms.log, (Log_{"step 1", "RoomEnd", "CleanUp", "reset", "enter 1", "build", "RoomStart"}));
}

TEST_F(RoomChanges, APersistentRoomKeepsItsStateWhenLeftAndEnteredAgain) {
    rooms.persistent.insert(1);
    Started();
    RequestRoomGoto(2);
    PerformPendingRoomChange();
    RequestRoomGoto(1);
    PerformPendingRoomChange();
    // Leaving room 1 shows no CleanUp or reset, and returning to it shows no build. Room 2 is not
    // persistent, so leaving it shows both. RoomStart runs on each entry all the same.
    EXPECT_EQ(rooms.log, (Log_{"step 1", "RoomEnd", "enter 2", "build", "RoomStart", "step 2", "RoomEnd", "CleanUp",
                               "reset", "enter 1", "RoomStart"}));
}

TEST_F(RoomChanges, ARoomThatDoesNotExistClearsTheRequestAndTheRoomRunsOn) {
    Started();
    RequestRoomGoto(7);
    PerformPendingRoomChange();
    // The target is checked before anything is torn down, so no RoomEnd is sent for a change that
    // cannot happen.
    EXPECT_EQ(rooms.log, (Log_{"step 1"}));
    EXPECT_FALSE(RoomChangePending());
    EXPECT_EQ(rooms.current, 1);
}

TEST_F(RoomChanges, GameEndRunsTheEndEventsAndLeavesTheCodeForTheRunStep) {
    Started();
    RequestGameEnd(3);
    EXPECT_TRUE(RoomChangePending());
    PerformPendingRoomChange();
    // Ending the game uses Destroy where a room change uses CleanUp, and no room is entered
    // afterwards.
    EXPECT_EQ(rooms.log, (Log_{"step 1", "RoomEnd", "GameEnd", "Destroy", "reset"}));
    EXPECT_TRUE(GameExitRequested());
    EXPECT_EQ(GameExitCode(), 3);
    EXPECT_FALSE(RoomChangePending());
}

// A closed window or a signal ends the game after the frame as game_end does, whatever change the
// frame left pending, and once only.
TEST_F(RoomChanges, AQuitRequestEndsTheGameWithTheEndEventsAndItsExitCode) {
    struct sigaction savedInt {};
    struct sigaction savedTerm {};
    // Signal handlers belong to the whole process, so the present ones are read before
    // InstallQuitSignalHandlers replaces them and put back at the end.
    sigaction(SIGINT, nullptr, &savedInt);
    sigaction(SIGTERM, nullptr, &savedTerm);
    InstallQuitSignalHandlers();
    // The signal codes follow the shell's convention of 128 plus the signal number: 128 + 15 = 143
    // for SIGTERM and 128 + 2 = 130 for SIGINT.
    const struct {
        const char* name;
        void (*request)();
        int32_t code;
    } cases[] = {
        {"window closed", [] { RequestQuit(); }, 0},
        {"SIGTERM", [] { raise(SIGTERM); }, 143},
        {"SIGINT", [] { raise(SIGINT); }, 130},
    };
    for (const auto& c : cases) {
        Started();
        // Called once without a request to show that it does nothing on an ordinary frame.
        EndGameOnQuitRequest();
        EXPECT_FALSE(GameExitRequested()) << c.name << ": no request yet";
        RequestRoomGoto(2);
        c.request();
        EndGameOnQuitRequest();
        // The second call must find the game already ended; otherwise the four entries expected
        // below would appear twice.
        EndGameOnQuitRequest();
        // No step is logged: the frame is already over when a quit is handled, unlike a game_end
        // request, which is performed after a step.
        EXPECT_EQ(rooms.log, (Log_{"RoomEnd", "GameEnd", "Destroy", "reset"})) << c.name;
        EXPECT_FALSE(RoomChangePending()) << c.name;
        EXPECT_TRUE(GameExitRequested()) << c.name;
        EXPECT_EQ(GameExitCode(), c.code) << c.name;
        // Clears the exit so that the next case starts with a running game.
        ClearGameExit();
    }
    sigaction(SIGINT, &savedInt, nullptr);
    sigaction(SIGTERM, &savedTerm, nullptr);
}

TEST_F(RoomChanges, AQuitRequestAfterTheGameEndedItselfRunsNoSecondEnd) {
    Started();
    RequestGameEnd(3);
    PerformPendingRoomChange();
    RequestQuit();
    EndGameOnQuitRequest();
    EXPECT_EQ(rooms.log, (Log_{"step 1", "RoomEnd", "GameEnd", "Destroy", "reset"}));
    // The code the game gave itself stays; the later quit request, whose own code would be 0, does
    // not replace it.
    EXPECT_EQ(GameExitCode(), 3);
}

TEST_F(RoomChanges, RestartEndsTheGameAndStartsTheFirstRoomWithGameStart) {
    Started();
    RequestRoomGoto(2);
    PerformPendingRoomChange();
    rooms.log.clear();
    RequestGameRestart();
    PerformPendingRoomChange();
    // A restart is the full end of the game followed by a full start. It goes back to room 1, the
    // first room, and not to room 2, where it was asked for.
    EXPECT_EQ(rooms.log,
              (Log_{"step 2", "RoomEnd", "GameEnd", "Destroy", "reset", "enter 1", "build", "GameStart", "RoomStart"}));
    EXPECT_FALSE(GameExitRequested());
    EXPECT_EQ(RoomOrderPosition(), 0);
}

TEST_F(RoomChanges, NextAndPreviousFollowTheRoomOrderAndStopAtItsEnds) {
    // The position is 0 here as well, so it is the missing current room that stops the request.
    RequestRoomGotoNext();  // no room yet
    EXPECT_FALSE(RoomChangePending());
    Started();
    RequestRoomGotoPrevious();  // at the first position
    EXPECT_FALSE(RoomChangePending());
    RequestRoomGotoNext();
    // Following 1, 0, 2: next from position 0 gives room 0, next from position 1 gives room 2, and
    // previous from position 2 gives room 0 again.
    EXPECT_EQ(GetPendingRoomChange().target, 0);
    PerformPendingRoomChange();
    RequestRoomGotoNext();
    EXPECT_EQ(GetPendingRoomChange().target, 2);
    PerformPendingRoomChange();
    RequestRoomGotoNext();  // at the last position
    EXPECT_FALSE(RoomChangePending());
    RequestRoomGotoPrevious();
    EXPECT_EQ(GetPendingRoomChange().target, 0);
}

TEST_F(RoomChanges, ARoomOutsideTheOrderKeepsThePositionForNextAndPrevious) {
    Started();
    RequestRoomGoto(0);
    PerformPendingRoomChange();
    RequestRoomGoto(3);
    PerformPendingRoomChange();
    EXPECT_EQ(rooms.current, 3);
    // Room 3 is not in the order, so the position stays at room 0's place, 1, and next continues
    // with position 2, which is room 2.
    EXPECT_EQ(RoomOrderPosition(), 1);
    RequestRoomGotoNext();
    EXPECT_EQ(GetPendingRoomChange().target, 2);
}

// The framework's loop: one frame with noloop, else frames until the game ends itself.
int gFrames = 0;
int gCollections = 0;

TEST(FrameworkLoop, RunsFramesUntilTheGameEndsAndOneWithNoloop) {
    ClearGameExit();
    gFrames = 0;
    gCollections = 0;
    // The frame counter is never reset here, so the test compares differences from this value.
    const uint32_t countBefore = FrameworkFrameCount;
    testing::internal::CaptureStdout();
    FrameworkInit(
        [] {
            // The exit is set in the third frame only, so the single frame run later with noloop,
            // the fourth, does not set it again.
            if (++gFrames == 3) SetGameExit(5);
        },
        [] { ++gCollections; }, 640, 480, false, true, true, false, "", "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    FrameworkLoop(false);
    EXPECT_EQ(gFrames, 3);
    // The frame that asks for the exit is still completed, including its collection; the loop
    // checks for the end between frames.
    EXPECT_EQ(gCollections, 3);
    EXPECT_EQ(FrameworkFrameCount - countBefore, 3u);
    // Without this the exit from the first loop would still stand when the second one starts.
    ClearGameExit();
    FrameworkLoop(true);
    EXPECT_EQ(gFrames, 4);
    EXPECT_EQ(FrameworkFrameCount - countBefore, 4u);
}

TEST(RenderBackend, NamesDecodeInTheirOwnCaseOnly) {
    struct Case {
        const char* text;
        uint32_t backend;
        uint32_t power;
    };
    // Every text goes through both decoders, and each gives 0 for a word it does not know:
    // "vulkan" is 6 and 0, "low-power" 0 and 1, "Vulkan" 0 and 0. The empty text is the exception,
    // giving power 2 like "high-perf".
    const Case cases[] = {{"", 0, 2},         {"undefined", 0, 0}, {"vulkan", 6, 0},    {"Vulkan", 0, 0},
                          {"opengles", 8, 0}, {"null", 1, 0},      {"low-power", 0, 1}, {"high-perf", 0, 2},
                          {"metal", 5, 0},    {"d3d12", 4, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeRenderBackend(c.text), c.backend) << c.text;
        EXPECT_EQ(DecodeBackendPower(c.text), c.power) << c.text;
    }
}

}  // namespace
