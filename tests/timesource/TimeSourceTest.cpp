/*
 * Checks the trees of time sources by driving them frame by frame and comparing what their
 * callbacks recorded. RecordCall, the usual callback, appends its arguments to gCalls and then
 * runs the gDuringCallback hook, which is how a test cancels, destroys or creates sources in the
 * middle of a dispatch. The trees, the index counter, gCalls and the hook are global, so the
 * fixture resets them before each test, while the VM is set up once for the whole run. Refused
 * calls are checked through the warnings they print, bad configurations through the script errors
 * they raise.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "../twvm/Assembler.h"
#include "ScriptCalls.h"
#include "timesource/TimeSource.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Leaves.h"
#include "twvm/ThreadContext.h"
#include "twvm/VM.h"

using namespace tw;
using namespace tw::test;

namespace {

// The tests run on a VM that collects only when a test asks. Each starts as the game does: empty
// trees and the first index 3.
class VmEnvironment : public ::testing::Environment {
public:
    void SetUp() override { VMInit(0, false); }
};
// Registered while statics are initialised, so the VM is up before the first test body runs.
// GoogleTest takes ownership of the environment; the pointer exists only to give the registration
// a place to happen, hence maybe_unused.
[[maybe_unused]] ::testing::Environment* const gVm = ::testing::AddGlobalTestEnvironment(new VmEnvironment);

// What the callbacks saw: one line per call, its arguments' texts joined by commas.
std::vector<std::string> gCalls;
// Runs inside a callback, e.g. to cancel or destroy the calling source.
std::function<void()> gDuringCallback;

// Doubles print in fmt's shortest form, so 2.5 gives "2.5" and 3.0 gives "3". A value that is
// neither string nor double becomes "?", which makes an unexpected argument visible in the
// compared text.
std::string ArgumentText(twval v) {
    if (ValueIsString(v)) return ValueCString(v);
    if (ValueIsDouble(v)) return fmt::format("{}", ValueDouble(v));
    return "?";
}

// The line is stored before the hook runs, so a hook can look at gCalls.back() to learn which
// source is calling. A call without arguments still adds a line, the empty string, so the size of
// gCalls counts calls.
twval RecordCall(twval, twval, int32_t argc, twval* argv) {
    std::string line;
    for (int32_t i = 0; i < argc; i++) line += (i ? "," : "") + ArgumentText(argv[i]);
    gCalls.push_back(line);
    if (gDuringCallback) gDuringCallback();
    return kUndefined;
}

// Has no return statement because RaiseError does not come back; the error travels out through the
// dispatch to whoever called Frame.
twval Throwing(twval, twval, int32_t, twval*) { RaiseError("callback failed"); }

VXObjectBase* Recorder() { return NewNativeFunction(RecordCall, 0, false, "recorder"); }

// One frame of a root: the time arrives, is passed on and the tree dispatches.
void Frame(CTimeSource& root, int64_t microseconds) {
    // The order matters: sources must have received the frame's time before the dispatch decides
    // which are due. A source made by a callback during the dispatch has missed the passing on, so
    // it waits for the next frame. Zero microseconds still count as one frame for frame-based
    // sources.
    root.Advance(microseconds);
    root.PassToChildren();
    root.Dispatch();
}

class TimeSources : public ::testing::Test {
protected:
    // Without the reset, sources and indices from the previous test would carry over, and the
    // tests that expect index 3 or an exact number of children would depend on the order of the
    // run.
    void SetUp() override {
        gCalls.clear();
        gDuringCallback = nullptr;
        ResetTimeSources();
    }
    // A hook may hold references to a test's locals, which end with the test body, so it must not
    // outlive the test.
    void TearDown() override { gDuringCallback = nullptr; }

    // A source under the root with the recorder as callback, started.
    static uint32_t Started(uint32_t parent, double period, int32_t units, int64_t repetitions = -1,
                            int32_t expiry = kTimeSourceExpireAfter, std::vector<twval> args = {}) {
        int32_t id = CreateTimeSource(parent, period, units, Recorder(), args, repetitions, expiry);
        // A refused creation returns -1, which the cast below would turn into index 4294967295;
        // checking here reports the cause and not just the later failed lookups.
        EXPECT_GE(id, 3);
        StartTimeSource(static_cast<uint32_t>(id));
        return static_cast<uint32_t>(id);
    }

    // Returns everything `f` writes to standard output, which is where the warnings go. GoogleTest
    // allows one capture at a time, so calls to this must not be nested.
    static std::string Printed(const std::function<void()>& f) {
        testing::internal::CaptureStdout();
        f();
        return testing::internal::GetCapturedStdout();
    }

private:
    RecordErrors errors_;
};

TEST_F(TimeSources, FirstSourceGetsIndex3AndCallLaterSharesTheCounter) {
    EXPECT_EQ(NextTimeSourceIndex(), 3u);
    EXPECT_EQ(CreateTimeSource(kTimeSourceGame, 1.0, kTimeSourceSeconds, Recorder(), {}, 1, 1), 3);
    // Index 4 comes from the same counter as the table's sources, so the next creation gets 5 even
    // though looking up 4 finds nothing.
    EXPECT_EQ(CallLater(1.0, kTimeSourceFrames, Recorder(), false), 4);
    EXPECT_EQ(CreateTimeSource(kTimeSourceGlobal, 1.0, kTimeSourceSeconds, Recorder(), {}, 1, 1), 5);
    EXPECT_TRUE(TimeSourceExists(0));
    EXPECT_TRUE(TimeSourceExists(1));
    EXPECT_FALSE(TimeSourceExists(2));  // the call_later root and its sources stay out of the table
    EXPECT_TRUE(TimeSourceExists(3));
    EXPECT_FALSE(TimeSourceExists(4));
    EXPECT_TRUE(TimeSourceExists(5));
}

TEST_F(TimeSources, StalledFrameFiresOnceAndCarriesTheRest) {
    uint32_t id = Started(kTimeSourceGlobal, 1.0, kTimeSourceSeconds);
    // 2.5 periods have gone by, yet only one call is made and one repetition counted: the second
    // full period is dropped and the odd half second kept. That leaves 0.5 s to go, so another
    // 500,000 us is exactly enough for the second call.
    Frame(GlobalTimeSource(), 2'500'000);
    EXPECT_EQ(gCalls.size(), 1u);
    EXPECT_DOUBLE_EQ(*GetTimeSourceTimeRemaining(id), 0.5);
    EXPECT_EQ(*GetTimeSourceRepsCompleted(id), 1);
    // An endless source reports -1 here however often it has fired; the count does not go down
    // from it.
    EXPECT_EQ(*GetTimeSourceRepsRemaining(id), -1);
    Frame(GlobalTimeSource(), 500'000);
    EXPECT_EQ(gCalls.size(), 2u);
}

TEST_F(TimeSources, NearestExpiryFiresEarlyAndCountsBehind) {
    // 16,000 us short of the period in a frame of 40,000 us: nearer to this frame than the next.
    uint32_t nearest = Started(kTimeSourceGlobal, 0.056, kTimeSourceSeconds, -1, kTimeSourceExpireNearest);
    // Same period and same frame, but this mode waits until the period has fully passed: at 40,000
    // of 56,000 us it is not due, so the single call below must come from the other source.
    uint32_t after = Started(kTimeSourceGlobal, 0.056, kTimeSourceSeconds, -1, kTimeSourceExpireAfter);
    Frame(GlobalTimeSource(), 40'000);
    EXPECT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(*GetTimeSourceRepsCompleted(nearest), 1);
    EXPECT_EQ(*GetTimeSourceRepsCompleted(after), 0);
    // elapsed is -16,000: the next period ends 72,000 us from now.
    EXPECT_DOUBLE_EQ(*GetTimeSourceTimeRemaining(nearest), 0.072);
    // Exactly half-way is not nearer: 20,000 short in a frame of 40,000 waits.
    uint32_t half = Started(kTimeSourceGlobal, 0.06, kTimeSourceSeconds, -1, kTimeSourceExpireNearest);
    // In this frame the expire-after source reaches 80,000 us and fires as well, so the check
    // looks at the repetitions of `half` and not at the number of calls.
    Frame(GlobalTimeSource(), 40'000);
    EXPECT_EQ(*GetTimeSourceRepsCompleted(half), 0);
}

// One period as requested and as it reads back from the source, in the same units, with the exact
// warning text; an empty text means that nothing may be printed.
struct PeriodCase {
    double period;
    int32_t units;
    double storedPeriod;
    const char* warning;
};

TEST_F(TimeSources, PeriodsAreClippedAndTruncatedWithWarnings) {
    const char* clipFrames = "Frame-based time source period was too low and will be clipped (min: 1).\n";
    const char* clipSeconds = "Second-based time source period was too low and will be clipped (min: 1e-6).\n";
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A fractional frame period is cut towards zero, so 2.7 becomes 2, but 0.5 gets the clipping
    // warning alone and not both. NaN is treated as too low in either unit. Infinity is accepted
    // silently and stored as 9223372036854774784, the largest double below 2^63, so it still fits
    // a signed 64-bit count; in seconds it is that same count taken as microseconds,
    // 9223372036854.774784.
    const std::vector<PeriodCase> cases = {
        {2.7, kTimeSourceFrames, 2,
         "Non-integral period for a frame-based time source will be converted to an integer.\n"},
        {0.5, kTimeSourceFrames, 1, clipFrames},
        {3, kTimeSourceFrames, 3, ""},
        {nan, kTimeSourceFrames, 1, clipFrames},
        {-inf, kTimeSourceFrames, 1, clipFrames},
        {-4, kTimeSourceFrames, 1, clipFrames},
        {inf, kTimeSourceFrames, 9223372036854774784.0, ""},
        {0.25, kTimeSourceSeconds, 0.25, ""},
        {0, kTimeSourceSeconds, 0.000001, clipSeconds},
        {nan, kTimeSourceSeconds, 0.000001, clipSeconds},
        {-1, kTimeSourceSeconds, 0.000001, clipSeconds},
        {inf, kTimeSourceSeconds, 9223372036854.774784, ""},
    };
    for (const PeriodCase& c : cases) {
        int32_t id = -1;
        std::string printed =
            Printed([&] { id = CreateTimeSource(kTimeSourceGlobal, c.period, c.units, Recorder(), {}, 1, 1); });
        EXPECT_EQ(printed, c.warning) << c.period;
        // Stops the test here, because with -1 the lookup below would find no source and there
        // would be no period to dereference.
        ASSERT_GE(id, 3);
        EXPECT_DOUBLE_EQ(*GetTimeSourcePeriod(static_cast<uint32_t>(id)), c.storedPeriod) << c.period;
    }
}

TEST_F(TimeSources, FramePeriodCountsFrames) {
    // The period is stored as 2, so calls fall on the second and fourth frames. The frames carry
    // no time at all, which shows that frames are counted and microseconds ignored.
    Started(kTimeSourceGlobal, 2.7, kTimeSourceFrames);
    Frame(GlobalTimeSource(), 0);
    EXPECT_TRUE(gCalls.empty());
    Frame(GlobalTimeSource(), 0);
    EXPECT_EQ(gCalls.size(), 1u);
    Frame(GlobalTimeSource(), 0);
    Frame(GlobalTimeSource(), 0);
    EXPECT_EQ(gCalls.size(), 2u);
}

TEST_F(TimeSources, BadConfigurationsRaiseScriptErrors) {
    struct Case {
        int32_t units;
        bool callback;
        int64_t repetitions;
        int32_t expiry;
        const char* error;
    };
    // Each row breaks one setting and leaves the others valid, so the message can only come from
    // that setting. -1 is the one negative repetition count allowed. -1099511627776 is -2^40,
    // whose low 32 bits are all zero: cut to 32 bits it would be reported as 0.
    const std::vector<Case> cases = {
        {2, true, 1, 1, "0:Illegal time source unit type: 2"},
        {-1, true, 1, 1, "0:Illegal time source unit type: -1"},
        {0, false, 1, 1, "0:Time source callback must be a method or function"},
        {0, true, 0, 1, "0:Illegal time source repetition value: 0"},
        {0, true, -2, 1, "0:Illegal time source repetition value: -2"},
        {0, true, -1099511627776, 1, "0:Illegal time source repetition value: -1099511627776"},
        {0, true, 1, 5, "0:Illegal time source expiry type: 5"},
    };
    // Given three repetitions and started, so that a reconfiguration that got half-way would show
    // in the period, the repetitions or the state checked at the end.
    uint32_t existing = Started(kTimeSourceGlobal, 1.0, kTimeSourceSeconds, 3);
    for (const Case& c : cases) {
        VXObjectBase* callback = c.callback ? Recorder() : nullptr;
        EXPECT_EQ(
            RaisedBy([&] { CreateTimeSource(kTimeSourceGlobal, 1.0, c.units, callback, {}, c.repetitions, c.expiry); }),
            c.error);
        // A reconfiguration that fails changes nothing.
        EXPECT_EQ(
            RaisedBy([&] { ReconfigureTimeSource(existing, 2.0, c.units, callback, {}, c.repetitions, c.expiry); }),
            c.error);
    }
    // Only `existing` may be under the root: a creation that raises must not leave a child behind.
    EXPECT_EQ(GlobalTimeSource().children.size(), 1u);
    EXPECT_EQ(*GetTimeSourcePeriod(existing), 1.0);
    EXPECT_EQ(*GetTimeSourceRepsRemaining(existing), 3);
    EXPECT_EQ(*GetTimeSourceState(existing), kTimeSourceActive);
}

TEST_F(TimeSources, RefusalsAreLevel2Warnings) {
    // This source gets a child so that destroying it alone is refused. The call_later source
    // provides an index that is in use but cannot be reached through the functions for table
    // sources.
    uint32_t parent = Started(kTimeSourceGame, 1.0, kTimeSourceSeconds);
    Started(parent, 1.0, kTimeSourceSeconds);
    int32_t later = CallLater(1.0, kTimeSourceSeconds, Recorder(), false);
    const char* unknown99 = "Index 99 does not correspond to an existing time source\n";
    // The expected text is a std::string and not a pointer because some rows build it with
    // fmt::format, and the result has to live as long as the table.
    struct Case {
        const char* what;
        std::function<void()> call;
        std::string printed;
    };
    // The rows cover unknown indices, indices used with the wrong family of functions, and the
    // roots. -5 wraps to 4294967291, 2^32 - 5, and is reported in that form. The call_later root
    // is recognised by CallCancel as built in although index 2 is not in the table. Asking a root
    // for its units, or the global root for its state, gives no value and no warning.
    const std::vector<Case> cases = {
        {"start unknown", [] { StartTimeSource(99); }, unknown99},
        {"pause unknown", [] { PauseTimeSource(99); }, unknown99},
        {"resume unknown", [] { ResumeTimeSource(99); }, unknown99},
        {"stop unknown", [] { StopTimeSource(99); }, unknown99},
        {"reset unknown", [] { ResetTimeSource(99); }, unknown99},
        {"destroy unknown", [] { DestroyTimeSource(99); }, unknown99},
        {"destroy tree unknown", [] { DestroyTimeSourceTree(99); }, unknown99},
        {"create under unknown", [] { EXPECT_EQ(CreateTimeSource(99, 1.0, 0, Recorder(), {}, 1, 1), -1); }, unknown99},
        {"reconfigure unknown", [] { ReconfigureTimeSource(99, 1.0, 0, Recorder(), {}, 1, 1); }, unknown99},
        {"period unknown", [] { EXPECT_FALSE(GetTimeSourcePeriod(99)); }, unknown99},
        {"children unknown", [] { EXPECT_EQ(GetTimeSourceChildren(99), nullptr); }, unknown99},
        {"negative index", [] { StartTimeSource(static_cast<uint32_t>(-5)); },
         "Index 4294967291 does not correspond to an existing time source\n"},
        {"call_cancel of a table source", [parent] { CallCancel(parent); },
         fmt::format("Index {} does not correspond to an existing time source\n", parent)},
        {"pause a call_later source", [later] { PauseTimeSource(static_cast<uint32_t>(later)); },
         fmt::format("Index {} does not correspond to an existing time source\n", later)},
        {"destroy with children", [parent] { DestroyTimeSource(parent); },
         fmt::format("Cannot destroy the time source (index {}) until its children have been destroyed\n", parent)},
        {"destroy the global root", [] { DestroyTimeSource(0); }, "Cannot destroy a built-in time source\n"},
        {"destroy the game root", [] { DestroyTimeSource(1); }, "Cannot destroy a built-in time source\n"},
        {"cancel the call_later root", [] { CallCancel(2); }, "Cannot destroy a built-in time source\n"},
        {"start the global root", [] { StartTimeSource(0); },
         "Cannot change the state of a stateless built-in time source\n"},
        {"pause the global root", [] { PauseTimeSource(0); },
         "Cannot change the state of a stateless built-in time source\n"},
        {"stop the game root", [] { StopTimeSource(1); }, "Cannot stop a built-in time source\n"},
        {"reset the game root", [] { ResetTimeSource(1); }, "Cannot reset a built-in time source\n"},
        {"reconfigure the global root", [] { ReconfigureTimeSource(0, 1.0, 0, Recorder(), {}, 1, 1); },
         "Cannot reset a built-in time source\n"},
        {"queries of a root",
         [] {
             EXPECT_FALSE(GetTimeSourceUnits(1));
             EXPECT_FALSE(GetTimeSourceState(0));
         },
         ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Printed(c.call), c.printed) << c.what;
    // After all the refusals both sources are still there, so a warning means that nothing was
    // done.
    EXPECT_TRUE(TimeSourceExists(parent));
    EXPECT_EQ(CallLaterRoot().children.size(), 1u);
}

TEST_F(TimeSources, StartingTheGameRootActivatesEveryDescendant) {
    int32_t a = CreateTimeSource(kTimeSourceGame, 1.0, kTimeSourceSeconds, Recorder(), {}, 1, 1);
    // Placed under `a` and not under the root, so the start has to reach further than the root's
    // direct children.
    int32_t b = CreateTimeSource(static_cast<uint32_t>(a), 1.0, kTimeSourceSeconds, Recorder(), {}, 1, 1);
    EXPECT_EQ(*GetTimeSourceState(static_cast<uint32_t>(b)), kTimeSourceInitial);
    StartTimeSource(kTimeSourceGame);
    EXPECT_EQ(*GetTimeSourceState(static_cast<uint32_t>(a)), kTimeSourceActive);
    EXPECT_EQ(*GetTimeSourceState(static_cast<uint32_t>(b)), kTimeSourceActive);
    EXPECT_EQ(*GetTimeSourceParent(static_cast<uint32_t>(b)), static_cast<uint32_t>(a));
    EXPECT_EQ(*GetTimeSourceParent(static_cast<uint32_t>(a)), kTimeSourceGame);
}

TEST_F(TimeSources, PausedRootPausesItsTreeButANewStartedSourceRuns) {
    uint32_t before = Started(kTimeSourceGame, 1, kTimeSourceFrames);
    PauseTimeSource(kTimeSourceGame);
    EXPECT_EQ(*GetTimeSourceState(kTimeSourceGame), kTimeSourcePaused);
    EXPECT_EQ(*GetTimeSourceState(before), kTimeSourcePaused);
    // The root is still paused at this point. Pausing changes the state of the sources that exist
    // at that moment; it does not stop the root from passing time down, so a source started
    // afterwards runs. Its argument tells its call from one by `before`, which would record an
    // empty line.
    uint32_t after = Started(kTimeSourceGame, 1, kTimeSourceFrames, -1, 1, {BoxStdString("after")});
    Frame(GameTimeSource(), 16'000);
    EXPECT_EQ(gCalls, std::vector<std::string>{"after"});
    ResumeTimeSource(kTimeSourceGame);
    EXPECT_EQ(*GetTimeSourceState(before), kTimeSourceActive);
    EXPECT_EQ(*GetTimeSourceState(after), kTimeSourceActive);
}

TEST_F(TimeSources, CallCancelInsideItsCallbackTakesEffectAfterIt) {
    int32_t id = CallLater(1, kTimeSourceFrames, Recorder(), true);
    gDuringCallback = [id] {
        CallCancel(static_cast<uint32_t>(id));
        gCalls.push_back("still running");
        // The source stays among the children until its callback has returned, and is gone once
        // the frame is over.
        EXPECT_EQ(CallLaterRoot().children.size(), 1u);
    };
    // The first recorded line is empty because the source was made without arguments; the second
    // comes from the hook, which shows that the callback ran on after the cancel.
    Frame(CallLaterRoot(), 16'000);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"", "still running"}));
    EXPECT_TRUE(CallLaterRoot().children.empty());
}

TEST_F(TimeSources, CallLaterOnceLeavesAfterItsCallAndCancelOutsideRemovesAtOnce) {
    CallLater(1, kTimeSourceFrames, Recorder(), false);
    int32_t cancelled = CallLater(1, kTimeSourceFrames, Recorder(), true);
    CallCancel(static_cast<uint32_t>(cancelled));
    // `cancelled` was not running its callback, so it leaves at once. The other one leaves after
    // its single call, unlike a table source, which stays in its tree as stopped when its
    // repetitions run out.
    EXPECT_EQ(CallLaterRoot().children.size(), 1u);
    Frame(CallLaterRoot(), 16'000);
    EXPECT_EQ(gCalls.size(), 1u);
    EXPECT_TRUE(CallLaterRoot().children.empty());
}

TEST_F(TimeSources, DestroyingOwnSourceInsideItsCallbackIsDeferred) {
    uint32_t id = Started(kTimeSourceGlobal, 1, kTimeSourceFrames);
    uint32_t sibling = Started(kTimeSourceGlobal, 1, kTimeSourceFrames);
    gDuringCallback = [&] {
        gDuringCallback = nullptr;
        DestroyTimeSource(id);
        DestroyTimeSource(sibling);  // not running: goes at once, and the walk skips it
        // The index stops being found immediately, although the source is still in the tree: the
        // one child counted below is the running source itself, its sibling being already gone.
        EXPECT_FALSE(TimeSourceExists(id));
        EXPECT_EQ(GlobalTimeSource().children.size(), 1u);
    };
    Frame(GlobalTimeSource(), 0);
    EXPECT_EQ(gCalls.size(), 1u);
    EXPECT_TRUE(GlobalTimeSource().children.empty());
}

TEST_F(TimeSources, DestroyingARootTreeKeepsTheRoot) {
    uint32_t a = Started(kTimeSourceGlobal, 1, kTimeSourceFrames);
    uint32_t b = Started(a, 1, kTimeSourceFrames);
    // Works on a root, where destroying the root alone is refused: the descendants at every depth
    // go and the root stays usable, as the sources created under it below show.
    DestroyTimeSourceTree(kTimeSourceGlobal);
    EXPECT_TRUE(GlobalTimeSource().children.empty());
    EXPECT_TRUE(TimeSourceExists(kTimeSourceGlobal));
    EXPECT_FALSE(TimeSourceExists(a));
    EXPECT_FALSE(TimeSourceExists(b));
    // From inside a callback of the tree, the tree goes once the dispatch is back.
    uint32_t c = Started(kTimeSourceGlobal, 1, kTimeSourceFrames);
    Started(c, 1, kTimeSourceFrames);
    gDuringCallback = [] {
        gDuringCallback = nullptr;
        DestroyTimeSourceTree(kTimeSourceGlobal);
    };
    Frame(GlobalTimeSource(), 0);
    EXPECT_EQ(gCalls.size(), 1u);  // c fired; its marked child did not
    EXPECT_TRUE(GlobalTimeSource().children.empty());
    EXPECT_FALSE(TimeSourceExists(c));
}

TEST_F(TimeSources, StopResetAndRestart) {
    // Two repetitions of one frame each, so the second frame uses up the last one and the source
    // stops by itself.
    uint32_t id = Started(kTimeSourceGlobal, 1, kTimeSourceFrames, 2);
    Frame(GlobalTimeSource(), 0);
    Frame(GlobalTimeSource(), 0);
    EXPECT_EQ(gCalls.size(), 2u);
    EXPECT_EQ(*GetTimeSourceState(id), kTimeSourceStopped);
    EXPECT_EQ(*GetTimeSourceRepsRemaining(id), 0);
    StartTimeSource(id);  // no repetitions left: starts over
    EXPECT_EQ(*GetTimeSourceRepsRemaining(id), 2);
    Frame(GlobalTimeSource(), 0);
    EXPECT_EQ(gCalls.size(), 3u);
    // One of the two repetitions is done at this point. Stopping keeps the source in place, and
    // the reset then brings back the full count and the initial state without starting it, so the
    // last frame makes no call.
    StopTimeSource(id);
    EXPECT_EQ(*GetTimeSourceState(id), kTimeSourceStopped);
    ResetTimeSource(id);
    EXPECT_EQ(*GetTimeSourceState(id), kTimeSourceInitial);
    EXPECT_EQ(*GetTimeSourceRepsCompleted(id), 0);
    EXPECT_EQ(*GetTimeSourceRepsRemaining(id), 2);
    Frame(GlobalTimeSource(), 0);
    EXPECT_EQ(gCalls.size(), 3u);
}

TEST_F(TimeSources, CallbackAndArgumentsSurviveCollections) {
    std::vector<twval> args = {BoxStdString("first argument, long enough to live on the heap"), BoxDouble(2.5)};
    Started(kTimeSourceGlobal, 1, kTimeSourceFrames, -1, kTimeSourceExpireAfter, args);
    // Drops the test's own copies, so from here on the time source has to keep the callback and
    // the string alive through the collections.
    args.clear();
    GCCollectFull();
    GCCollectFull();
    Frame(GlobalTimeSource(), 0);
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0], "first argument, long enough to live on the heap,2.5");
}

// A script callback that makes many short-lived objects collects inside the frame's dispatch.
TEST_F(TimeSources, ScriptCallbacksCollectInsideTheDispatch) {
    constexpr int kObjects = 60000;
    test::Assembler a(8);
    // The loop counts slot 3 from 0 up to the limit in slot 4 by the step in slot 5. Each round
    // puts a new object in slot 6 over the one before, which becomes garbage at once. The exit
    // jump is emitted before its target is known and patched after the loop; the jump back can
    // name its target directly.
    uint16_t newObject = a.Const(CurrentThread().globalObject->GetPropertyByName("@@NewObject@@"));
    a.LoadConst(3, BoxDouble(0)).LoadConst(4, BoxDouble(kObjects)).LoadConst(5, BoxDouble(1));
    uint16_t loop = a.Here();
    a.Abc(kOpCmpLt, 3, 4);
    uint16_t exit = a.Jump(kOpJumpIfFalse);
    a.CallConst(6, 0, newObject);
    a.Abc(kOpAdd, 3, 3, 5);
    a.Jump(kOpJump, loop);
    a.Patch(exit, a.Here());
    a.Abc(kOpReturnUndefined);
    int32_t id = CreateTimeSource(kTimeSourceGlobal, 1, kTimeSourceFrames, a.Function("churn"), {}, 1,
                                  kTimeSourceExpireAfter);
    StartTimeSource(static_cast<uint32_t>(id));
    // Measured after the function and the source have been made, so only what happens during the
    // dispatch counts.
    const int32_t liveBefore = gGCHeap->LiveCount();
    const int32_t stepsBefore = gGCHeap->PolicySteps();
    Frame(GlobalTimeSource(), 0);
    EXPECT_GT(gGCHeap->PolicySteps(), stepsBefore);
    // If nothing were freed, the live count would grow by about 60,000; growth below 30,000 means
    // that more than half the objects went while the callback was still in the frame.
    EXPECT_LT(gGCHeap->LiveCount() - liveBefore, kObjects / 2);
}

// A native callback is a plain function and cannot capture, so the index of its source reaches it
// through this global.
uint32_t gReconfigured = 0;

// Replaces its own source's configuration, collects, and only then reads its argument.
twval ReconfigureThenRecord(twval, twval, int32_t argc, twval* argv) {
    ReconfigureTimeSource(gReconfigured, 1, kTimeSourceFrames, Recorder(),
                          {BoxStdString("the new configuration's argument, on the heap")}, -1, kTimeSourceExpireAfter);
    StartTimeSource(gReconfigured);
    GCCollectFull();
    gCalls.push_back(argc == 1 ? ArgumentText(argv[0]) : "?");
    return kUndefined;
}

TEST_F(TimeSources, ReconfiguringInsideTheCallbackKeepsTheRunningCallAlive) {
    int32_t id = CreateTimeSource(kTimeSourceGlobal, 1, kTimeSourceFrames,
                                  NewNativeFunction(ReconfigureThenRecord, 0, false, "reconfigure"),
                                  {BoxStdString("the first configuration's argument, on the heap")}, -1, 1);
    gReconfigured = static_cast<uint32_t>(id);
    StartTimeSource(gReconfigured);
    Frame(GlobalTimeSource(), 0);
    // Now the replaced configuration has to survive on the source's hold alone; the second frame
    // calls the recorder with its new string.
    GCCollectFull();
    Frame(GlobalTimeSource(), 0);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"the first configuration's argument, on the heap",
                                                "the new configuration's argument, on the heap"}));
}

TEST_F(TimeSources, CallbackErrorLeavesTheDispatch) {
    int32_t failing = CreateTimeSource(kTimeSourceGlobal, 1, kTimeSourceFrames,
                                       NewNativeFunction(Throwing, 0, false, "t"), {}, -1, 1);
    StartTimeSource(static_cast<uint32_t>(failing));
    // Created after the failing source, so it comes later in the dispatch. It has already received
    // the failed frame's count when the error leaves Frame: it stands at 1 of 1, and at 2 in the
    // next frame, where it still fires only once.
    uint32_t later = Started(kTimeSourceGlobal, 1, kTimeSourceFrames);
    EXPECT_EQ(RaisedBy([] { Frame(GlobalTimeSource(), 0); }), "0:callback failed");
    EXPECT_TRUE(gCalls.empty());  // the frame ended before the next source
    // The failing source is no longer counted as running its callback: it can be destroyed.
    DestroyTimeSource(static_cast<uint32_t>(failing));
    EXPECT_FALSE(TimeSourceExists(static_cast<uint32_t>(failing)));
    Frame(GlobalTimeSource(), 0);
    EXPECT_EQ(gCalls.size(), 1u);  // due since the failed frame: fires once, the overshoot carried
    EXPECT_EQ(*GetTimeSourceRepsCompleted(later), 1);
}

// Callbacks that change the tree while it is dispatched: each source fires at most once a frame,
// in tree order, and a source made during the dispatch waits for the next frame.
TEST_F(TimeSources, CallbacksThatChangeTheTreeDuringTheDispatch) {
    struct Case {
        const char* what;
        std::function<void()> build;  // sources named by their one argument
        std::vector<std::string> frame1, frame2;
    };
    // The name is the only argument, so the line in gCalls is the bare name and the expected
    // frames read as lists of sources.
    auto named = [](uint32_t parent, const char* name) {
        return Started(parent, 1, kTimeSourceFrames, -1, kTimeSourceExpireAfter, {BoxStdString(name)});
    };
    // Runs `f` once, in the call of the named source.
    auto during = [](const char* name, std::function<void()> f) {
        // The hook runs in every source's callback, so it first checks the line just recorded and
        // does nothing until the named source calls.
        gDuringCallback = [name, f] {
            if (gCalls.back() != name) return;
            const std::function<void()> run = f;  // clearing the hook ends this lambda
            gDuringCallback = nullptr;
            run();
        };
    };
    const std::vector<Case> cases = {
        {"an earlier sibling destroyed",
         [&] {
             // Removing A during B's call moves B and C one place forward. A walk that simply went
             // on to the next position would pass over C.
             uint32_t a = named(kTimeSourceGlobal, "A");
             named(kTimeSourceGlobal, "B");
             named(kTimeSourceGlobal, "C");
             during("B", [a] { DestroyTimeSource(a); });
         },
         {"A", "B", "C"},
         {"B", "C"}},
        {"an earlier sibling of the parent destroyed from below",
         [&] {
             // The same shift one level up: X goes while the walk is down in G, so P moves from
             // second to first place among the root's children and Q must still be reached.
             uint32_t x = named(kTimeSourceGlobal, "X");
             uint32_t p = named(kTimeSourceGlobal, "P");
             named(p, "G");
             named(kTimeSourceGlobal, "Q");
             during("G", [x] { DestroyTimeSource(x); });
         },
         {"X", "P", "G", "Q"},
         {"P", "G", "Q"}},
        {"sources made during the dispatch",
         [&] {
             // Both new sources have missed this frame's time and stay silent. In the second frame
             // the child comes right after A and before B, since a source's children are
             // dispatched before its next sibling.
             uint32_t a = named(kTimeSourceGlobal, "A");
             named(kTimeSourceGlobal, "B");
             during("A", [&named, a] {
                 named(kTimeSourceGlobal, "late sibling");
                 named(a, "late child");
             });
         },
         {"A", "B"},
         {"A", "late child", "B", "late sibling"}},
        {"the next sibling and the caller destroyed, a source made",
         [&] {
             // A is running and only marked, B goes at once, and D joins the end of the list. The
             // walk must go on to C without calling B or D.
             uint32_t a = named(kTimeSourceGlobal, "A");
             uint32_t b = named(kTimeSourceGlobal, "B");
             named(kTimeSourceGlobal, "C");
             during("A", [&named, a, b] {
                 DestroyTimeSource(b);
                 DestroyTimeSource(a);
                 named(kTimeSourceGlobal, "D");
             });
         },
         {"A", "C"},
         {"C", "D"}},
        {"a subtree destroyed from inside it, a later sibling kept",
         [&] {
             // G1 is running and its parent is being walked, so the subtree is only marked. G2
             // must not be called although it was due, and Q, outside the subtree, must.
             uint32_t p = named(kTimeSourceGlobal, "P");
             named(p, "G1");
             named(p, "G2");
             named(kTimeSourceGlobal, "Q");
             during("G1", [p] { DestroyTimeSourceTree(p); });
         },
         {"P", "G1", "Q"},
         {"Q"}},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty tree. No callback is running here, so what the last case
        // left behind goes at once.
        DestroyTimeSourceTree(kTimeSourceGlobal);
        gCalls.clear();
        c.build();
        Frame(GlobalTimeSource(), 0);
        EXPECT_EQ(gCalls, c.frame1) << c.what;
        gCalls.clear();
        gDuringCallback = nullptr;
        Frame(GlobalTimeSource(), 0);
        EXPECT_EQ(gCalls, c.frame2) << c.what;
    }
}

// A chain of a million sources, each the child of the one before: advancing, dispatching, the
// state changes, the search for a running callback and destruction (deferred from a callback and
// at once) all walk it without recursion.
TEST_F(TimeSources, AMillionDeepChain) {
    constexpr int kDepth = 1'000'000;
    constexpr int kMiddle = kDepth / 2;
    // One function object shared by the whole chain, in place of a million of them.
    VXObjectBase* recorder = Recorder();
    std::vector<uint32_t> ids;
    uint32_t parent = kTimeSourceGlobal;
    for (int i = 0; i < kDepth; i++) {
        std::vector<twval> args;
        // Only the two ends are named; a source in between that fired by mistake would add an
        // empty line to gCalls.
        if (i == 0) args = {BoxStdString("top")};
        if (i == kDepth - 1) args = {BoxStdString("deepest")};
        parent = static_cast<uint32_t>(
            CreateTimeSource(parent, 1, kTimeSourceFrames, recorder, args, -1, kTimeSourceExpireAfter));
        ids.push_back(parent);
    }
    const uint32_t top = ids.front(), second = ids[1], middle = ids[kMiddle], deepest = ids.back();
    StartTimeSource(top);
    PauseTimeSource(top);
    EXPECT_EQ(*GetTimeSourceState(deepest), kTimeSourcePaused);
    ResumeTimeSource(top);
    EXPECT_EQ(*GetTimeSourceState(deepest), kTimeSourceActive);
    // Acts from the second source down and leaves the top active, which is why the top still fires
    // in the frame below.
    StopTimeSource(second);
    EXPECT_EQ(*GetTimeSourceState(deepest), kTimeSourceStopped);
    ResetTimeSource(second);
    EXPECT_EQ(*GetTimeSourceState(deepest), kTimeSourceInitial);
    StartTimeSource(deepest);  // only the top and the deepest are active now

    // The sources between the two ends are in the initial state, yet the deepest fires: time and
    // dispatch pass through sources that are not active.
    Frame(GlobalTimeSource(), 0);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"top", "deepest"}));
    EXPECT_EQ(*GetTimeSourceRepsCompleted(deepest), 1);

    // The lower half, destroyed from the deepest callback: marked, and deleted level by level as
    // the walk comes back up.
    gCalls.clear();
    gDuringCallback = [&middle] {
        if (gCalls.back() != "deepest") return;
        gDuringCallback = nullptr;
        DestroyTimeSourceTree(middle);
        EXPECT_FALSE(TimeSourceExists(middle));
    };
    Frame(GlobalTimeSource(), 0);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"top", "deepest"}));
    // The source just above the middle is the last one left of the chain, at position 499,999, and
    // its only child has been taken out.
    EXPECT_TRUE(GetTimeSourceChildren(ids[kMiddle - 1])->empty());

    // The upper half, destroyed outside a callback: deleted at once.
    DestroyTimeSourceTree(top);
    EXPECT_TRUE(GlobalTimeSource().children.empty());
    EXPECT_FALSE(TimeSourceExists(ids[kMiddle - 1]));
}

}  // namespace
