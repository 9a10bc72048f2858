// The BenchmarkSuite class. The suite's clocks are replaced by counters that step by a power of
// two at every read, so each measured call lasts exactly 1/64 s and the reports are exact; only
// the test of the real clocks runs them, and it counts calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptCalls.h"
#include "kelcore/BenchmarkSuite.h"
#include "twvm/Calls.h"
#include "twvm/Function.h"
#include "twvm/HandleScope.h"
#include "twvm/Heap.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

using namespace tw;
using namespace tw::test;

namespace {

double gWall = 0;
double gCpu = 0;
double FakeWall() { return gWall += 1.0 / 64; }
double FakeCpu() { return gCpu += 1.0 / 128; }

int gCalls = 0;
int gThrowOnCall = 0;     // the call (counted from 1) that raises; 0: none
twval gStateSeen = kUndefined;

twval Method(twval self, const char* name, std::vector<twval> args = {}) {
    const twval f = ValueToObjectOrNull(self)->OpGetByName(name);
    return InvokeFunction(self, f, static_cast<int32_t>(args.size()), args.data());
}

twval CountCalls(twval, twval, int32_t argc, twval* argv) {
    ++gCalls;
    gStateSeen = argc > 0 ? argv[0] : kUndefined;
    if (gCalls == gThrowOnCall) RaiseError("benchmark failed");
    return kUndefined;
}

// Ten seconds of work a call, excluded from the measurement or not.
twval SlowWork(twval, twval, int32_t, twval*) {
    gWall += 10;
    return kUndefined;
}
twval PausedSlowWork(twval, twval, int32_t, twval* argv) {
    Method(argv[0], "timing_pause");
    gWall += 10;
    return kUndefined;
}

// The suite of the collection test, held in that test's handle scope.
twval gCollectedSuite = kUndefined;
int gSurvivorCalls = 0;

// On its first call it removes its own entry, leaves garbage and collects: only the run itself
// still holds the function and its state object.
twval RemovesItselfThenCollects(twval, twval callee, int32_t, twval* argv) {
    if (++gCalls == 1) {
        Method(gCollectedSuite, "remove", {callee});
        for (int i = 0; i < 2000; ++i) NewEmptyObject();
        GCCollectFull();
    }
    EXPECT_NE(ValueAs<BenchmarkState>(argv[0]), nullptr);
    return kUndefined;
}

twval Survivor(twval, twval, int32_t, twval* argv) {
    ++gSurvivorCalls;
    EXPECT_NE(ValueAs<BenchmarkState>(argv[0]), nullptr);
    return kUndefined;
}

// Adds an entry of Survivor on its first call.
twval AddsAnother(twval, twval, int32_t, twval*);

twval Function(NativeFunction f, const char* name) { return BoxObject(NewNativeFunction(f, 1, false, name)); }

twval NewSuite() { return JS_Construct(CurrentThread().globalObject->GetPropertyByName("BenchmarkSuite"), kUnset, 0, nullptr); }

std::string Printed(twval suite, const char* method) {
    testing::internal::CaptureStdout();
    Method(suite, method);
    return testing::internal::GetCapturedStdout();
}

std::string Left(const std::string& s) { return s + std::string(30 - s.size(), ' '); }
std::string Right(const std::string& s) { return std::string(30 - s.size(), ' ') + s; }

const std::string kHeader = Left("Benchmark name") + " | " + Left("User (avg ms)") + " | " + Left("CPU (avg s)") +
                            " | " + Left("Iterations") + "\n";

std::string DoneLine(const char* name, const char* wall, const char* cpu, const char* count) {
    return Right(name) + " | " + Right(wall) + " | " + Right(cpu) + " | " + Right(count) + "\n";
}

std::string NotFinished(const char* name) { return Left(name) + " | Not finished\n"; }

class BenchmarkSuiteTest : public testing::Test {
protected:
    void SetUp() override {
        saved_ = SetBenchmarkClocks({FakeWall, FakeCpu});
        SetBenchmarkScalingState(0);
        gWall = 1000;
        gCpu = 1;
        gCalls = 0;
        gThrowOnCall = 0;
        gStateSeen = kUndefined;
    }
    void TearDown() override {
        SetBenchmarkClocks(saved_);
        SetBenchmarkScalingState(-1);
    }

private:
    BenchmarkClocks saved_{};
    RecordErrors errors_;
};

TEST_F(BenchmarkSuiteTest, ReportsBeforeAndAfterARun) {
    const twval suite = NewSuite();
    EXPECT_EQ(Printed(suite, "report_print"), "No benchmarks registered!\n");
    Method(suite, "add", {Function(CountCalls, "count_calls")});
    EXPECT_EQ(Printed(suite, "report_print"), kHeader + NotFinished("count_calls"));

    EXPECT_EQ(Printed(suite, "run_all"), "");
    // 100 warm-up calls and one recorded call, whose sample holds the warm-up time too: 101/64 s
    // over the budget at once.
    EXPECT_EQ(gCalls, 101);
    EXPECT_EQ(Printed(suite, "report_print"), kHeader + DoneLine("count_calls", "1.578125", "0.7890625", "1"));
    EXPECT_EQ(Printed(suite, "report_as_json"), "Not yet implemented\n");
}

TEST_F(BenchmarkSuiteTest, RecordsSamplesUntilTheBudgetIsSpent) {
    // Warm-ups that take no time: each recorded call then adds 1/64 s, and the run goes on while
    // the recorded total is at most 0.12 s.
    const twval suite = NewSuite();
    Method(suite, "add", {Function(CountCalls, "quick")});
    BenchmarkList* list = ValueAs<BenchmarkList>(suite);
    ASSERT_NE(list, nullptr);
    ValueAs<BenchmarkState>(BoxObject(list->entries[0].state))->warmup = 0;
    Method(suite, "run_all");
    EXPECT_EQ(gCalls, 8);  // 8/64 = 0.125 is the first total above 0.12
    const BenchmarkState* s = ValueAs<BenchmarkState>(BoxObject(list->entries[0].state));
    EXPECT_EQ(s->count, 8);
    EXPECT_EQ(s->samples.size(), 8u);
    EXPECT_EQ(s->total, 0.125);
    EXPECT_TRUE(s->done);
}

TEST_F(BenchmarkSuiteTest, ASecondRunCallsOnlyEntriesNotDone) {
    const twval suite = NewSuite();
    Method(suite, "add", {Function(CountCalls, "first")});
    Method(suite, "run_all");
    ASSERT_EQ(gCalls, 101);
    Method(suite, "run_all");
    EXPECT_EQ(gCalls, 101);
    Method(suite, "add", {Function(CountCalls, "second")});
    Method(suite, "run_all");
    EXPECT_EQ(gCalls, 202);
}

TEST_F(BenchmarkSuiteTest, RemoveTakesEveryEntryOfThatFunction) {
    const twval suite = NewSuite();
    const twval f = Function(CountCalls, "twice");
    Method(suite, "add", {f});
    Method(suite, "add", {Function(CountCalls, "kept")});
    Method(suite, "add", {f});
    // Another function object with the same code and name is not the same function.
    Method(suite, "remove", {Function(CountCalls, "twice")});
    EXPECT_EQ(ValueAs<BenchmarkList>(suite)->entries.size(), 3u);
    Method(suite, "remove", {f});
    EXPECT_EQ(Printed(suite, "report_print"), kHeader + NotFinished("kept"));
}

TEST_F(BenchmarkSuiteTest, PausedWorkIsNotMeasured) {
    const twval suite = NewSuite();
    Method(suite, "add", {Function(SlowWork, "slow")});
    Method(suite, "add", {Function(PausedSlowWork, "paused")});
    Method(suite, "run_all");
    EXPECT_EQ(Printed(suite, "report_print"), kHeader + DoneLine("slow", "1011.578125", "0.7890625", "1") +
                                                  DoneLine("paused", "1.578125", "0.7890625", "1"));
}

TEST_F(BenchmarkSuiteTest, AnErrorLeavesTheEntryNotDoneWithWhatItRecorded) {
    const twval suite = NewSuite();
    Method(suite, "add", {Function(CountCalls, "flaky")});
    gThrowOnCall = 5;
    EXPECT_EQ(RaisedBy([&] { Method(suite, "run_all"); }), "0:benchmark failed");
    EXPECT_EQ(gCalls, 5);
    EXPECT_EQ(Printed(suite, "report_print"), kHeader + NotFinished("flaky"));
    // The next run goes on with the 96 warm-up calls left; the four finished calls stay in the sample.
    Method(suite, "run_all");
    EXPECT_EQ(gCalls, 5 + 97);
    EXPECT_EQ(Printed(suite, "report_print"), kHeader + DoneLine("flaky", "1.578125", "0.7890625", "1"));
}

TEST_F(BenchmarkSuiteTest, TheFunctionGetsItsStateObject) {
    const twval suite = NewSuite();
    Method(suite, "add", {Function(CountCalls, "f")});
    Method(suite, "run_all");
    VXObjectBase* state = ValueToObjectOrNull(gStateSeen);
    ASSERT_NE(state, nullptr);
    EXPECT_NE(ValueAs<BenchmarkState>(gStateSeen), nullptr);
    EXPECT_FALSE(JS_IsExtensible(state));
    EXPECT_EQ(state->prototype, CurrentThread().globalObject->GetPropertyByName("[[BenchmarkState]]"));
    VXObjectBase* suiteObject = ValueToObjectOrNull(suite);
    EXPECT_FALSE(JS_IsExtensible(suiteObject));
    EXPECT_EQ(suiteObject->prototype, CurrentThread().globalObject->GetPropertyByName("[[BenchmarkSuite]]"));
}

TEST_F(BenchmarkSuiteTest, TheScalingWarning) {
    const std::string warning =
        "/ --------------------------- !!! WARNING !!! ----------------------------- \\\n"
        "| Processor frequency scaling is not disabled or its state is undetactable. |\n"
        "| Please fix this or your benchmark numbers will be noisy and unreliable    |\n"
        "\\ ------------------------------------------------------------------------- /\n\n";
    const twval suite = NewSuite();
    for (int32_t state : {1, 2}) {
        SetBenchmarkScalingState(state);
        EXPECT_EQ(Printed(suite, "run_all"), warning) << state;
    }
    SetBenchmarkScalingState(0);
    EXPECT_EQ(Printed(suite, "run_all"), "");
}

TEST_F(BenchmarkSuiteTest, Errors) {
    EXPECT_EQ(RaisedBy([] { CallGlobal("BenchmarkSuite", {}); }), "cannot call class as a function");
    const twval suite = NewSuite();
    const twval plain = BoxObject(NewEmptyObject());
    struct Case {
        twval self;
        const char* method;
        std::vector<twval> args;
        const char* raised;
    };
    const std::vector<Case> cases = {
        {plain, "add", {Function(CountCalls, "f")}, "argument 'self' was invalid in call to 'add': 5:type error"},
        {suite, "add", {BoxInt32(3)}, "argument 'fun' was invalid in call to 'add': 5:expected function"},
        {suite, "remove", {Str("f")}, "argument 'fun' was invalid in call to 'remove': 5:expected function"},
        {suite, "add", {}, "at least 1 argument required in call to 'add', got 0"},
        {plain, "run_all", {}, "argument 'self' was invalid in call to 'run_all': 5:type error"},
        {suite, "timing_pause", {}, "argument 'self' was invalid in call to 'timing_pause': 5:type error"},
        {suite, "timing_resume", {}, "argument 'self' was invalid in call to 'timing_resume': 5:type error"},
    };
    VXObjectBase* suiteProto = ValueToObjectOrNull(CurrentThread().globalObject->GetPropertyByName("[[BenchmarkSuite]]"));
    VXObjectBase* stateProto = ValueToObjectOrNull(CurrentThread().globalObject->GetPropertyByName("[[BenchmarkState]]"));
    for (const Case& c : cases) {
        VXObjectBase* proto = std::string(c.method).starts_with("timing") ? stateProto : suiteProto;
        const twval f = proto->OpGetByName(c.method);
        std::vector<twval> args = c.args;
        EXPECT_EQ(RaisedBy([&] { InvokeFunction(c.self, f, static_cast<int32_t>(args.size()), args.data()); }),
                  c.raised)
            << c.method;
    }
}

// A collection in the middle of a run: the suite keeps its entries' functions and state objects,
// and the run keeps the entry it is running after the entry was removed (under AddressSanitizer a
// freed one would fail the test).
TEST_F(BenchmarkSuiteTest, ACollectionDuringARun) {
    CollectionsOn collections;
    HandleScope handles;
    gCollectedSuite = handles.Hold(NewSuite());
    gSurvivorCalls = 0;
    Method(gCollectedSuite, "add", {Function(RemovesItselfThenCollects, "removes_itself")});
    // Held by the suite alone.
    Method(gCollectedSuite, "add", {Function(Survivor, "survivor")});
    Method(gCollectedSuite, "run_all");
    EXPECT_EQ(gCalls, 101);
    EXPECT_EQ(gSurvivorCalls, 101);
    EXPECT_EQ(Printed(gCollectedSuite, "report_print"),
              kHeader + DoneLine("survivor", "1.578125", "0.7890625", "1"));
    gCollectedSuite = kUndefined;
}

twval AddsAnother(twval, twval, int32_t, twval*) {
    if (++gCalls == 1) Method(gCollectedSuite, "add", {Function(Survivor, "late")});
    return kUndefined;
}

TEST_F(BenchmarkSuiteTest, EntriesAddedDuringARunWaitForTheNext) {
    HandleScope handles;
    gCollectedSuite = handles.Hold(NewSuite());
    gSurvivorCalls = 0;
    Method(gCollectedSuite, "add", {Function(AddsAnother, "adds")});
    Method(gCollectedSuite, "run_all");
    EXPECT_EQ(gCalls, 101);
    EXPECT_EQ(gSurvivorCalls, 0);
    Method(gCollectedSuite, "run_all");
    EXPECT_EQ(gCalls, 101);
    EXPECT_EQ(gSurvivorCalls, 101);
    gCollectedSuite = kUndefined;
}

// The real clocks: a function that takes no measurable time still gets its warm-up calls and at
// least one recorded call.
TEST_F(BenchmarkSuiteTest, RealClocksCallEachFunctionAtLeast101Times) {
    SetBenchmarkClocks({BenchmarkWallSeconds, BenchmarkCpuSeconds});
    const twval suite = NewSuite();
    Method(suite, "add", {Function(CountCalls, "noop")});
    Method(suite, "run_all");
    EXPECT_GE(gCalls, 101);
    const BenchmarkState* s = ValueAs<BenchmarkState>(BoxObject(ValueAs<BenchmarkList>(suite)->entries[0].state));
    EXPECT_TRUE(s->done);
    EXPECT_GE(s->count, 1);
    EXPECT_EQ(static_cast<size_t>(s->count), s->samples.size());
}

}  // namespace
