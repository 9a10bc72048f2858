/*
 * Drives the core through start-up, the main loop, single frames, hook lists and the search for a
 * first game file. Small callbacks push their names into a shared list, and the tests compare that
 * list with the expected order. CoreInit comes first because it sets the flags and drops an
 * earlier framework; a framework is then registered, CoreStartFramework initialises it, and
 * CoreMainLoop or CoreFrame does the running.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "Core.h"
#include "core/FrameTimer.h"
#include "base/LoadSave.h"
#include "core/Profiler.h"
#include "jobs/JobSystem.h"
#include "timesource/TimeSource.h"
#include "core/CoreChunks.h"

namespace {

using namespace tw;
using Calls = std::vector<std::string>;

// Names of the callbacks in the order they ran. The fixture empties it before each test.
Calls gCalls;

// What the core passed to FrameworkInit. The sizes start at -1 because 0 is a size the core really
// passes, so a call that never came can be told from 0 x 0.
struct FrameworkInitArguments {
    bool called = false;
    CoreCallback coreFrame = nullptr;
    CoreCallback endOfFrame = nullptr;
    bool headless = false;
    bool norendering = false;
    bool noaudio = false;
    bool dumpAdapterInfo = false;
    std::string backend;
    std::string power;
    int32_t width = -1;
    int32_t height = -1;
};
FrameworkInitArguments gInit;

void LoopStart() { gCalls.push_back("loop start"); }
void Step() { gCalls.push_back("step"); }
void SecondStep() { gCalls.push_back("second step"); }
void LoopEnd() { gCalls.push_back("loop end"); }

void FrameworkInit(CoreCallback coreFrame, CoreCallback endOfFrame, int32_t width, int32_t height, bool headless,
                   bool norendering, bool noaudio, bool dumpAdapterInfo, std::string backend, std::string power) {
    // The braces fill the members in declaration order, which differs from the parameter order:
    // width and height come last here. Reordering the struct means reordering this list.
    gInit = {true,    coreFrame, endOfFrame, headless, norendering, noaudio, dumpAdapterInfo,
             backend, power,     width,      height};
}

// Stands in for the window framework's loop: one frame, then the end-of-frame step.
void FrameworkLoop(bool noloop) {
    gCalls.push_back(noloop ? "framework loop, noloop" : "framework loop");
    // Both callbacks come from FrameworkInit and are null until it has run.
    gInit.coreFrame();
    gInit.endOfFrame();
}

// Runs no frame and logs another name, so a test can tell which of two loops was kept.
void OtherFrameworkLoop(bool) { gCalls.push_back("other framework loop"); }

// Fills the core's global callback lists for each test and empties them afterwards, so that a
// later test does not run these callbacks.
class CoreLoop : public ::testing::Test {
protected:
    void SetUp() override {
        gCalls.clear();
        gInit = {};
        LoopStartCallbacks = {LoopStart};
        StepCallbacks = {Step, SecondStep};
        LoopEndCallbacks = {LoopEnd};
    }
    void TearDown() override {
        LoopStartCallbacks.clear();
        StepCallbacks.clear();
        LoopEndCallbacks.clear();
    }

    // Frames then run unpaced, so the tests do not wait out frame periods.
    static void Init(uint32_t coreFlags, uint32_t frameworkFlags = 0, std::string backend = "",
                     std::string power = "") {
        CoreInit(coreFlags, frameworkFlags, std::move(backend), std::move(power));
        // A target below 1 has no frame period, so the timer asks for a wait of 0.
        FrameTimer_SetSpeed(0.0);
    }

    // Links itself into FrameListeners when the fixture is built and leaves the list when the
    // fixture is destroyed.
    CoreHookNode listener_{FrameListeners, 0, [] { gCalls.push_back("frame listener"); }};
};

TEST_F(CoreLoop, PlainLoopWithNoloopRunsOneFrameInOrder) {
    Init(kCoreNoLoop);
    CoreStartFramework();
    CoreMainLoop();
    // The start and end callbacks enclose the frame, and the frame listener runs ahead of the step
    // callbacks, which keep their list order.
    EXPECT_EQ(gCalls, (Calls{"loop start", "frame listener", "step", "second step", "loop end"}));
}

TEST_F(CoreLoop, FrameworkRunsTheLoopWithTheCoreFrame) {
    // Only two of the four switches are on, so flags that were swapped or all set on the way would
    // show.
    Init(kCoreNoLoop, kFrameworkHeadless | kFrameworkNoAudio, "vulkan", "high");
    RegisterFramework(FrameworkInit, FrameworkLoop);
    CoreStartFramework();
    ASSERT_TRUE(gInit.called);
    EXPECT_TRUE(gInit.headless);
    EXPECT_FALSE(gInit.norendering);
    EXPECT_TRUE(gInit.noaudio);
    EXPECT_FALSE(gInit.dumpAdapterInfo);
    EXPECT_EQ(gInit.backend, "vulkan");
    EXPECT_EQ(gInit.power, "high");
    // Starting the framework only initialises it; the loop start callbacks wait for CoreMainLoop.
    EXPECT_TRUE(gCalls.empty());

    CoreMainLoop();
    // The core still calls the start and end callbacks itself, around the framework's loop. The
    // frame's entries come from the coreFrame callback that loop was given.
    EXPECT_EQ(gCalls,
              (Calls{"loop start", "framework loop, noloop", "frame listener", "step", "second step", "loop end"}));
}

// The window gets the game file's project size; 0 x 0 (the framework's choice) without one.
TEST_F(CoreLoop, TheFrameworkGetsTheProjectSize) {
    ProjectSettings& project = GetProjectSettings();
    // The settings are shared by the whole program, so a copy is kept and put back at the end. The
    // checks in between are EXPECT, which does not leave the test early.
    const ProjectSettings saved = project;
    for (auto [width, height] : {std::pair{0, 0}, std::pair{1366, 768}}) {
        project.width = width;
        project.height = height;
        // Each round starts the core anew; otherwise the second registration would be refused.
        Init(kCoreNoLoop);
        RegisterFramework(FrameworkInit, FrameworkLoop);
        CoreStartFramework();
        EXPECT_EQ(gInit.width, width);
        EXPECT_EQ(gInit.height, height);
    }
    project = saved;
}

TEST_F(CoreLoop, OnlyTheFirstFrameworkIsKept) {
    Init(kCoreNoLoop);
    RegisterFramework(FrameworkInit, FrameworkLoop);
    testing::internal::CaptureStdout();
    // The second registration prints the warning and changes nothing; the first loop still runs
    // below.
    RegisterFramework(FrameworkInit, OtherFrameworkLoop);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Warning: A framework has already been registered. Only 1 framework can be registered with core\n");
    CoreStartFramework();
    CoreMainLoop();
    // Entry 0 is "loop start", so the framework's loop is entry 1.
    EXPECT_EQ(gCalls.at(1), "framework loop, noloop");

    // A new start forgets the framework: the core runs its own loop.
    gCalls.clear();
    Init(kCoreNoLoop);
    CoreStartFramework();
    CoreMainLoop();
    EXPECT_EQ(gCalls, (Calls{"loop start", "frame listener", "step", "second step", "loop end"}));
}

TEST_F(CoreLoop, NowadStartsNoFrameworkAndRunsNoFrame) {
    // The profiling flags are on as well, to show that the report they bring runs no frame, step
    // or loop callback.
    Init(kCoreNoWad | kCoreProfiling | kCoreProfilingConsole);
    RegisterFramework(FrameworkInit, FrameworkLoop);
    CoreStartFramework();
    CoreMainLoop();
    EXPECT_FALSE(gInit.called);
    EXPECT_TRUE(gCalls.empty());
}

// Either profiling flag turns the profiler on, but only the console flag makes a writer, one in
// each frame. What it writes does not reach standard output.
TEST_F(CoreLoop, OnlyProfilingConsoleMakesAWriterEachFrameAndNothingIsPrinted) {
    const struct {
        uint32_t flags;
        bool enabled;
        int64_t writersPerFrame;
    } cases[] = {
        {kCoreNoLoop, false, 0},
        {kCoreNoLoop | kCoreProfiling, true, 0},
        {kCoreNoLoop | kCoreProfilingConsole, true, 1},
        {kCoreNoLoop | kCoreProfiling | kCoreProfilingConsole, true, 1},
    };
    for (const auto& c : cases) {
        Init(c.flags);
        EXPECT_EQ(ProfilerIsEnabled(GetProfiler()), c.enabled) << c.flags;
        // The counter runs on across tests, so only the difference counts: two frames with one
        // writer each give 2.
        const int64_t before = StreamProfilerWriter::WritersMade();
        testing::internal::CaptureStdout();
        CoreFrame();
        CoreFrame();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.flags;
        EXPECT_EQ(StreamProfilerWriter::WritersMade() - before, 2 * c.writersPerFrame) << c.flags;
    }

    // Without a frame loop the report runs once.
    Init(kCoreNoWad | kCoreProfilingConsole);
    // With kCoreNoWad the main loop runs no frame, yet the report still makes its one writer.
    const int64_t before = StreamProfilerWriter::WritersMade();
    CoreMainLoop();
    EXPECT_EQ(StreamProfilerWriter::WritersMade() - before, 1);
}

TEST_F(CoreLoop, TheFrameRunsQueuedMainThreadJobsAndStartsTheWorker) {
    Init(kCoreNoLoop);
    JobManager* jobs = GetJobManager();
    ASSERT_NE(jobs, nullptr);
    // Static so that the lambda can use it without a capture, and reset because a static keeps its
    // value when the test is repeated.
    static int ran;
    ran = 0;
    // Jobs pushed in this form wait for CoreFrame to run them on this thread. The shorter form
    // further down leaves the job to the worker.
    for (int i = 0; i < 3; ++i) jobs->Push(new TaskFunction<int>([](int&) { ++ran; }, 0), -1, nullptr, 0, true);
    CoreFrame();
    // The first frame's budget is its delta, and one job runs whatever the budget.
    EXPECT_GE(ran, 1);
    while (ran < 3) CoreFrame();
    EXPECT_EQ(ran, 3);

    // Atomic because the worker sets it while this thread polls it.
    static std::atomic<bool> workerRan;
    workerRan = false;
    jobs->Push(new TaskFunction<int>([](int&) { workerRan = true; }, 0));
    // Gives the worker up to 30,000 waits of 1 ms, about 30 seconds, and stops as soon as the job
    // has run.
    for (int i = 0; i < 30000 && !workerRan; ++i) usleep(1000);
    EXPECT_TRUE(workerRan.load());
    CoreShutdown();
}

TEST_F(CoreLoop, CallbacksAddedWhileRunningRunInTheSameWalk) {
    Init(kCoreNoLoop);
    // Replaces the fixture's list. The first callback appends SecondStep while the list is being
    // walked, so the walk has to look at the size again after each call; a size read once at the
    // start would miss it. The limit of 8 keeps the list from growing without end.
    StepCallbacks = {[] {
        gCalls.push_back("step");
        if (StepCallbacks.size() < 8) StepCallbacks.push_back(SecondStep);
    }};
    CoreFrame();
    EXPECT_EQ(gCalls, (Calls{"frame listener", "step", "second step"}));
}

// A source that only notes the time each frame hands it.
class TimeProbe final : public CConfigurableTimeSource {
public:
    explicit TimeProbe(CTimeSource& root) : CConfigurableTimeSource(&root, kTimeSourceConfigurable) {
        // Enters itself among the root's children, so each test has to take it out again with
        // RemoveChild.
        root.children.push_back(this);
    }
    void Advance(int64_t time) override {
        received.push_back(time);
        // Passes the time on, so that the probe still behaves as an ordinary source.
        CConfigurableTimeSource::Advance(time);
    }
    std::vector<int64_t> received;
};

TEST_F(CoreLoop, EveryRootPassesOnTheFrameDeltaWhenNoJobUsesIt) {
    Init(kCoreNoLoop);
    auto* global = new TimeProbe(GlobalTimeSource());
    auto* callLater = new TimeProbe(CallLaterRoot());
    auto* game = new TimeProbe(GameTimeSource());
    CoreFrame();
    // Read after the frame, this is the delta that frame used, so it can be compared exactly with
    // what the probes received.
    const int64_t delta = GetFrameTimer()->GetDelta();
    EXPECT_EQ(global->received, std::vector<int64_t>{delta});
    EXPECT_EQ(callLater->received, std::vector<int64_t>{delta});
    EXPECT_EQ(game->received, std::vector<int64_t>{delta});
    // No time may be left waiting in a root once its children have had it.
    EXPECT_EQ(GlobalTimeSource().PendingTime(), 0);
    EXPECT_EQ(CallLaterRoot().PendingTime(), 0);
    EXPECT_EQ(GameTimeSource().PendingTime(), 0);
    GlobalTimeSource().RemoveChild(global);
    CallLaterRoot().RemoveChild(callLater);
    GameTimeSource().RemoveChild(game);
}

TEST_F(CoreLoop, JobsThatUseTheWholeBudgetLeaveTheGameRootNothing) {
    Init(kCoreNoLoop);
    auto* global = new TimeProbe(GlobalTimeSource());
    auto* callLater = new TimeProbe(CallLaterRoot());
    auto* game = new TimeProbe(GameTimeSource());
    // A main-thread job far longer than any first frame's delta.
    GetJobManager()->Push(new TaskFunction<int>([](int&) { usleep(500000); }, 0), -1, nullptr, 0, true);
    CoreFrame();
    const int64_t delta = GetFrameTimer()->GetDelta();
    // The case means something only if the job outlasts the delta, so this is asserted first. With
    // a delta of 2,000 and a job of 500,000 microseconds the rest would be negative, and the game
    // root gets 0.
    ASSERT_LT(delta, 500000);
    EXPECT_EQ(global->received, std::vector<int64_t>{delta});
    EXPECT_EQ(callLater->received, std::vector<int64_t>{delta});
    // Only the game root pays for the jobs' time; the other two get the full delta.
    EXPECT_EQ(game->received, std::vector<int64_t>{0});
    GlobalTimeSource().RemoveChild(global);
    CallLaterRoot().RemoveChild(callLater);
    GameTimeSource().RemoveChild(game);
    CoreShutdown();
}

TEST(Core, HasGameLoopUnlessNowadOrNoloop) {
    const struct {
        uint32_t flags;
        bool loop;
    } cases[] = {
        {0, true},
        {kCoreProfiling | kCoreProfilingConsole, true},
        {kCoreNoWad, false},
        {kCoreNoLoop, false},
        {kCoreNoWad | kCoreNoLoop, false},
    };
    for (const auto& c : cases) {
        // The answer depends on the flags alone: no framework is registered and no frame is run.
        CoreInit(c.flags, 0, "", "");
        EXPECT_EQ(CoreHasGameLoop(), c.loop) << c.flags;
        EXPECT_EQ(GetCoreFlags(), c.flags);
    }
}

Calls gHooks;

TEST(CoreHooks, LowerKeysFirstAndLastLinkedFirstAmongEquals) {
    gHooks.clear();
    // Declared outside the block, because nodes unlink themselves when destroyed and the list must
    // outlive them.
    CoreHookList list;
    {
        CoreHookNode a(list, 0, [] { gHooks.push_back("a"); });
        CoreHookNode b(list, 0, [] { gHooks.push_back("b"); });
        CoreHookNode c(list, -1, [] { gHooks.push_back("c"); });
        CoreHookNode d(list, 5, [] { gHooks.push_back("d"); });
        CoreHookNode e(list, 5, [] { gHooks.push_back("e"); });
        list.Run();
        // Key -1 comes first, then key 0 with b before a, then key 5 with e before d.
        EXPECT_EQ(gHooks, (Calls{"c", "b", "a", "e", "d"}));

        // A node leaves its list when it goes.
        gHooks.clear();
        {
            // Linked and gone again before the next run, so its name must not appear between a and
            // e.
            CoreHookNode f(list, 1, [] { gHooks.push_back("f"); });
        }
        list.Run();
        EXPECT_EQ(gHooks, (Calls{"c", "b", "a", "e", "d"}));
    }
    // All the nodes are destroyed by now, which leaves the list empty.
    EXPECT_EQ(list.first, nullptr);
}

// Gives each test an empty folder of its own to search.
class InitialWad : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("korvel-wads-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The same seed and test name can come up again, so leftovers of an earlier run are
        // cleared first.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // The temporary stream closes at the end of the statement, so the file is complete on return.
    void Touch(const std::string& name) { std::ofstream(folder_ / name) << "x"; }

    std::filesystem::path folder_;
};

TEST_F(InitialWad, FirstWadInNameOrder) {
    Touch("notes.txt");
    Touch("zeta.wad");
    // Also shows that the extension matches in capitals.
    Touch("Beta.WAD");
    Touch("gamma.wad");
    std::filesystem::create_directory(folder_ / "alpha.wad");  // a folder is no game file

    std::string path;
    ASSERT_TRUE(FindInitialWadIn(folder_.string(), path));
    EXPECT_EQ(path, (folder_ / "Beta.WAD").string());

    // A trailing slash on the folder must not end up doubled in the result.
    ASSERT_TRUE(FindInitialWadIn(folder_.string() + "/", path));
    EXPECT_EQ(path, (folder_ / "Beta.WAD").string());
}

TEST_F(InitialWad, NoWadFound) {
    // Neither name ends in ".wad": one has a further extension, the other has no dot.
    Touch("game.wad.bak");
    Touch("wad");
    std::string path = "unchanged";
    EXPECT_FALSE(FindInitialWadIn(folder_.string(), path));
    // A failed search leaves the caller's path as it was. A folder that does not exist is a plain
    // false too, not an exception.
    EXPECT_EQ(path, "unchanged");
    EXPECT_FALSE(FindInitialWadIn((folder_ / "missing").string(), path));
}

// The assets folder lies beside the test program; this is the one test that touches it.
TEST(InitialWadMessages, WarningFoundLineAndGivenPath) {
    // Comes before AssetsDirectory is read, since the test works in that folder.
    LoadSave_Init();
    const std::filesystem::path assets = LoadSave::AssetsDirectory;
    std::filesystem::remove_all(assets);

    CoreInit(0, 0, "", "");
    testing::internal::CaptureStdout();
    // An empty path means that none was given. The folder was just removed, so the search finds
    // nothing and only the warning is printed.
    LoadInitialWad("");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Warning: No initial WAD was given with --wad=<path to initial wad> and --nowad was not set\n");

    std::filesystem::create_directories(assets);
    // One character is no real game; the test looks only at the lines printed, not at a loaded
    // game.
    std::ofstream(assets / "game.wad") << "x";
    const std::string found = (assets / "game.wad").string();
    testing::internal::CaptureStdout();
    LoadInitialWad("");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "No initial WAD was given with --wad=<path to initial wad> - Found WAD " + found +
                  "\nLoading WAD: " + found + "\n");

    // --nowad: no search, but a given file is still loaded.
    CoreInit(kCoreNoWad, 0, "", "");
    testing::internal::CaptureStdout();
    LoadInitialWad("");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const std::string given = (assets / "other.wad").string();
    std::ofstream(given) << "x";
    testing::internal::CaptureStdout();
    // The given path is used although game.wad lies in the same folder, and no line about a found
    // file is printed.
    LoadInitialWad(given);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Loading WAD: " + given + "\n");

    std::filesystem::remove_all(assets);
}

}  // namespace
