/*
 * Checks how a script value becomes text and how an uncaught script exception ends the process.
 * The first tests compare the text functions with tables of expected strings. The death tests run
 * Report in a forked child and match both its exit code and what it wrote. They steer it through
 * the state of CurrentThread(): the stack frames, the global object and the exception handler.
 * Whatever is set inside an EXPECT_EXIT statement changes the child alone, while state set before
 * it stays in the parent and has to be undone there.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "QuickExit.h"
#include "twvm/Atoms.h"
#include "twvm/BigInt.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/OwnedData.h"
#include "twvm/ThreadContext.h"

using namespace tw;

namespace {

// A minimal native leaf. Its kTypeName is the text the table below expects for a boxed Gizmo, and
// TraceChildren is empty because the type holds no references to other objects.
class Gizmo : public TaggedInherit<Gizmo, OwnedData> {
public:
    static constexpr const char* kTypeName = "TestGizmo";
    void TraceChildren() override {}
};

// Limbs run from the least significant up, each worth nine decimal digits, and sign 0 means
// negative. So {567890123, 1234} with sign 0 is -(1234 * 10^9 + 567890123), or -1234567890123.
BigIntValue MakeBigInt(std::vector<int32_t> limbs, uint8_t sign) {
    BigIntValue v;
    v.limbs = std::move(limbs);
    v.sign = sign;
    return v;
}

TEST(ValueToDebugText, EveryKind) {
    int local = 0;
    Gizmo gizmo;
    VXObjectBase object;
    // The expected text is a std::string, not a literal, because the ptr row can only be worked
    // out at run time: it is the address of local, cut to the payload bits and written in decimal.
    struct Case {
        const char* what;
        twval value;
        std::string expected;
    };
    // kNull and a leaf holding a null pointer are different values: the first prints as null, the
    // second counts as an invalid kind, as does the bare 0x7fff word.
    const Case cases[] = {
        {"number", BoxDouble(1.5), "1.500000"},
        {"negative number", BoxDouble(-0.25), "-0.250000"},
        {"string", BoxCString("hello"), "hello"},
        {"object", BoxObject(&object), "[object]"},
        {"int32", BoxInt32(-7), "-7"},
        {"undefined", kUndefined, "undefined"},
        {"ptr", BoxPtr(&local), std::to_string(reinterpret_cast<uintptr_t>(&local) & kPayloadMask)},
        {"int64", BoxInt64(-5000000000), "-5000000000"},
        {"tagged-id handle", BoxHandle(42, 20), "42"},
        {"null", kNull, "null"},
        {"true", kTrue, "1"},
        {"false", kFalse, "0"},
        {"unset", kUnset, "unset"},
        {"BigInt", BoxBigInt(MakeBigInt({567890123, 1234}, 0)), "-1234567890123"},
        {"symbol", BoxSymbol(InternAtom("spark"), "desc"), "symbol::spark"},
        {"native leaf", BoxLeaf(&gizmo), "TestGizmo"},
        {"0x7fff word", twval{0x7fff000000000000ull}, "[INVALID KIND]"},
        {"null leaf", BoxLeaf(nullptr), "[INVALID KIND]"},
    };
    for (const Case& c : cases) EXPECT_EQ(ValueToDebugText(c.value), c.expected) << c.what;
}

TEST(BigIntToDecimalText, LimbsAndSign) {
    // Limbs above the lowest are joined by padding the lower ones with zeros: {5, 0, 7} is 7, then
    // 000000000, then 000000005. The top limb is not padded, and zero limbs above it are skipped.
    // An empty list reads as 0.
    struct Case {
        std::vector<int32_t> limbs;
        uint8_t sign;
        const char* expected;
    };
    const Case cases[] = {
        {{0}, 1, "0"},
        {{0}, 0, "0"},  // no negative zero
        {{}, 1, "0"},
        {{7}, 1, "7"},
        {{999999999}, 0, "-999999999"},
        {{5, 0, 7}, 1, "7000000000000000005"},  // inner limbs keep all nine digits
        {{12, 3}, 0, "-3000000012"},
        {{5, 0, 0}, 1, "5"},  // untrimmed zero limbs at the top
    };
    for (const Case& c : cases) EXPECT_EQ(BigIntToDecimalText(MakeBigInt(c.limbs, c.sign)), c.expected);
}

TEST(WarnDeprecated, TwoWarningsShareALine) {
    testing::internal::CaptureStdout();
    WarnDeprecated("first");
    WarnDeprecated("second");
    // WarnDeprecated adds no line end, so the two texts run together. A newline added to the
    // warning would fail here.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Deprecated: firstDeprecated: second");
}

// The script stack trace is thread state; each test runs on a thread of its own. Traces taken from
// running script functions are tested with the interpreter.
TEST(ScriptStackTrace, RaiseInsideABuiltinKeepsThePreviousTrace) {
    // The frames set here belong to the new thread's context and vanish with it. The join makes
    // the checks finish before the test returns.
    std::thread([] {
        ThreadContext& t = CurrentThread();
        t.stackFrames = {{"before", "earlier.kel", 1}};
        {
            // The inner block ends the builtin's scope before the checks, so nativeDepth must be
            // back at 0 even though an exception was thrown inside it.
            NativeFrameScope builtin;
            EXPECT_THROW(RaiseError("inside"), ScriptException);
        }
        EXPECT_EQ(ScriptStackTraceText(), "earlier.kel:1 in before\n");
        EXPECT_EQ(t.nativeDepth, 0);
    }).join();
}

// ---- the unhandled-exception report ends the process: death tests ----

// The report goes to standard output; death tests read standard error.
[[noreturn]] void Report(twval value) {
    tw::test::QuickExitInChild();
    dup2(2, 1);
    ReportUnhandledException(value);
}

// A null argument leaves that property off the object altogether, which the report treats
// differently from a property that is present.
VXObjectBase* ErrorLike(const char* name, const char* message) {
    VXObjectBase* o = NewEmptyObject();
    if (name) o->SetPropertyByName("name", BoxCString(name));
    if (message) o->SetPropertyByName("message", BoxCString(message));
    return o;
}

twval ReturnArgument(twval, twval, int32_t argc, twval* argv) { return argc > 0 ? argv[0] : kUndefined; }

// Returns 7 for a match because that differs from 0, a mismatch, and from 1, the exit code used
// when no handler result applies.
twval ReturnWhetherThisIsGlobal(twval self, twval, int32_t, twval*) {
    return BoxInt32(self == BoxObject(CurrentThread().globalObject) ? 7 : 0);
}

// Writes the thread's slot directly. HandlerOutlivesCollections goes through
// SetUnhandledExceptionHandler instead.
void SetHandler(NativeFunction f) {
    CurrentThread().unhandledExceptionHandler = BoxObject(NewNativeFunction(f, 1, false, "h"));
}

// A forked child would not have the collector's thread: the thread stops while these tests run (dead
// objects are then freed on the main thread).
class ErrorsDeathTest : public ::testing::Test {
protected:
    void SetUp() override { gGCHeap->StopThread(); }
    void TearDown() override { gGCHeap->StartThread(); }
};

// The patterns are anchored at both ends, so extra output before or after the line, such as an
// empty stack trace, fails the test.
TEST_F(ErrorsDeathTest, PlainValueIsPrintedWithExitCode1) {
    EXPECT_EXIT(Report(BoxCString("boom")), testing::ExitedWithCode(1), "^Unhandled exception: boom\n$");
    EXPECT_EXIT(Report(BoxInt32(12)), testing::ExitedWithCode(1), "^Unhandled exception: 12\n$");
    // A handler that is not a function is no handler.
    EXPECT_EXIT(
        {
            CurrentThread().unhandledExceptionHandler = BoxObject(NewEmptyObject());
            Report(BoxCString("boom"));
        },
        testing::ExitedWithCode(1), "^Unhandled exception: boom\n$");
}

TEST_F(ErrorsDeathTest, ObjectWithNameAndMessage) {
    EXPECT_EXIT(Report(BoxObject(ErrorLike("TypeError", "x"))), testing::ExitedWithCode(1),
                "^Unhandled exception TypeError : x\n$");
    // Without a message it is just an object.
    EXPECT_EXIT(Report(BoxObject(ErrorLike("TypeError", nullptr))), testing::ExitedWithCode(1),
                "^Unhandled exception: \\[object\\]\n$");
}

// The error has no name of its own. The prototype's name is enough to select the form with name
// and message, yet the printed name is unset, and the message is the error's own.
TEST_F(ErrorsDeathTest, InheritedNameCountsButReadsAsUnset) {
    VXObjectBase* prototype = ErrorLike("Error", "from prototype");
    VXObjectBase* error = ErrorLike(nullptr, "own message");
    error->SetPrototypeRaw(BoxObject(prototype));
    EXPECT_EXIT(Report(BoxObject(error)), testing::ExitedWithCode(1), "^Unhandled exception unset : own message\n$");
}

TEST_F(ErrorsDeathTest, StackTraceIsPrintedBetweenRules) {
    // Frames are stored outermost first and printed innermost first, so step comes out above main.
    // They are set in the parent and reach the child through the fork, which is why they are
    // cleared afterwards.
    CurrentThread().stackFrames = {{"main", "game.kel", 3}, {"step", "lib.kel", 10}};
    EXPECT_EXIT(Report(BoxCString("boom")), testing::ExitedWithCode(1),
                "^-{34}\nScript stack trace:\nlib\\.kel:10 in step\ngame\\.kel:3 in main\n-{34}\n"
                "Unhandled exception: boom\n$");
    CurrentThread().stackFrames.clear();
}

TEST_F(ErrorsDeathTest, HandlerResultIsTheExitCode) {
    // The handler hands back what was thrown, so the thrown value picks the result.
    struct Case {
        const char* what;
        twval thrown;
        int exitCode;
    };
    // Numbers lose their fraction toward zero and the exit status keeps eight bits: -1.5 becomes
    // -1, seen as 255. For int64, 2^32 + 5 leaves 5. Strings are not parsed, so "3" gives 1, as do
    // numbers that do not fit an int32.
    const Case cases[] = {
        {"number 3", BoxDouble(3), 3},
        {"fraction truncates", BoxDouble(2.9), 2},
        {"negative fraction truncates", BoxDouble(-1.5), -1 & 0xff},
        {"int32", BoxInt32(4), 4},
        {"int64 keeps its low 32 bits", BoxInt64((int64_t{1} << 32) + 5), 5},
        {"string", BoxCString("3"), 1},
        {"undefined", kUndefined, 1},
        {"number beyond int32", BoxDouble(1e12), 1},
        {"NaN", BoxDouble(std::nan("")), 1},
        {"infinity", BoxDouble(std::numeric_limits<double>::infinity()), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Nothing is written when a handler runs.
        EXPECT_EXIT(
            {
                SetHandler(ReturnArgument);
                Report(c.thrown);
            },
            testing::ExitedWithCode(c.exitCode), "^$");
    }
}

TEST_F(ErrorsDeathTest, HandlerIsCalledWithTheGlobalObjectAsThis) {
    EXPECT_EXIT(
        {
            CurrentThread().globalObject = NewEmptyObject();
            SetHandler(ReturnWhetherThisIsGlobal);
            Report(BoxCString("boom"));
        },
        testing::ExitedWithCode(7), "^$");
}

twval ThrowFromHandler(twval, twval, int32_t, twval*) { RaiseError("the handler failed too"); }

// The pattern has no opening anchor, so only the end of the output is fixed. The last report must
// be the handler's own error, not boom, and must not call the handler again.
TEST_F(ErrorsDeathTest, HandlerErrorIsReportedWithoutTheHandler) {
    EXPECT_EXIT(
        {
            SetHandler(ThrowFromHandler);
            Report(BoxCString("boom"));
        },
        testing::ExitedWithCode(1), "Unhandled exception Error : the handler failed too\n$");
}

// The handler slot is a root: nothing else need hold the handler.
TEST_F(ErrorsDeathTest, HandlerOutlivesCollections) {
    // The thousand new objects may take over memory freed by the first collection, so a handler
    // that was not kept alive would be likely to show up as a crash or a wrong exit code.
    EXPECT_EXIT(
        {
            SetUnhandledExceptionHandler(BoxObject(NewNativeFunction(ReturnArgument, 1, false, "h")));
            GCCollectFull();
            for (int i = 0; i < 1000; i++) NewEmptyObject();
            GCCollectFull();
            Report(BoxInt32(6));
        },
        testing::ExitedWithCode(6), "^$");
}

TEST_F(ErrorsDeathTest, HandlerRunsAfterTheStackTrace) {
    EXPECT_EXIT(
        {
            CurrentThread().stackFrames = std::vector<ScriptFrameInfo>(1, ScriptFrameInfo{"main", "game.kel", 3});
            SetHandler(ReturnArgument);
            Report(BoxDouble(5));
        },
        testing::ExitedWithCode(5), "^-{34}\nScript stack trace:\ngame\\.kel:3 in main\n-{34}\n$");
}

}  // namespace
