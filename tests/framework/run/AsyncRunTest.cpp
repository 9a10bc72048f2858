// A tool-built game run frame by frame: a room change asked for in Begin Step skips that step's
// Step and End Step, yet the frame's async events are still delivered.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/AsyncEvents.h"
#include "framework/Framework.h"
#include "instances/Instance.h"
#include "rooms/Room.h"
#include "wad/WadReader.h"

using namespace tw;

namespace {

// The game's resources are the process's: it is loaded once, whatever runs the test again.
bool LoadGameOnce() {
    static const bool loaded = LoadWad(FRAMEWORK_RUN_GAME);
    return loaded;
}

TEST(AsyncRun, BeginStepRoomGotoSkipsTheStepButDeliversAsyncEvents) {
    testing::internal::CaptureStdout();
    ASSERT_TRUE(LoadGameOnce());
    GotoFirstRoom();
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(output.substr(output.find("Room Start")), "Room Start\n");

    AsyncEventQueue_Add(std::make_unique<AsyncEvent>(62, kNull));
    testing::internal::CaptureStdout();
    PerformPendingRoomChange();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Begin Step\nweb event\nRoom Start\n");
    ASSERT_NE(GetCurrentRoom(), nullptr);
    EXPECT_EQ(GetCurrentRoom()->name, "rm_two");

    testing::internal::CaptureStdout();
    PerformPendingRoomChange();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Begin Step\nStep\nEnd Step\n");

    // Ending the game leaves the persistent controller, which a later run would find with its
    // request made: it is destroyed first, and the next step removes it.
    const std::vector<CInstance*> persistent = PersistentInstances();
    for (CInstance* instance : persistent) instance->Destroy();
    testing::internal::CaptureStdout();
    PerformPendingRoomChange();
    EndGame();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(PersistentInstances().empty());
    SetCurrentRoom(nullptr);
}

}  // namespace
