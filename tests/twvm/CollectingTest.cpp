// Collection inside script code entered from natives: call, apply, bind, `new`, getters, setters,
// the Array callbacks and sort comparators, for-of and spread steps and generator bodies, String
// replace with a function (text or RegExp pattern), the getters and setters Object.assign and
// Object.values reach, Array.from's mapping, Object.fromEntries' iterator, the toString calls of
// join and of Array toString, a script RegExp exec reached from test, match, search and matchAll,
// matchAll's species constructor,
// descriptor getters read by Object.defineProperty, defineProperties and create, a call's spread
// and JS_IterableToList over a generator, a "dispose" run by a collection that a safe point, an
// exact collection or a frame step started, and handlers that jump back. Each case makes far more
// short-lived objects than the bound on the live count, so a path that does not collect fails; the
// values natives hold across the calls are checked by the script and, under the sanitizers, any
// that were freed show up as a use after free.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "Assembler.h"
#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/HandleScope.h"
#include "twvm/Heap.h"
#include "twvm/Iteration.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/Registration.h"
#include "twvm/ThreadContext.h"
#include "twvm/TwirLoader.h"

using namespace tw;
using tw::test::Assembler;

namespace {

// Objects a case may leave alive above the count at its start: a collection is due once 16384 were
// made, and the churn makes three per turn.
constexpr int32_t kLiveBound = 3 * 16384 + 4096;

std::string gCase;
int32_t gCaseStart = 0;
std::map<std::string, int32_t> gPeakGrowth;

twval Begin(twval, twval, int32_t argc, twval* argv) {
    gCase = argc > 0 && ValueIsString(argv[0]) ? ValueCString(argv[0]) : "?";
    gCaseStart = gGCHeap->LiveCount();
    gPeakGrowth[gCase] = 0;
    return kUndefined;
}

twval Sample(twval, twval, int32_t, twval*) {
    int32_t& peak = gPeakGrowth[gCase];
    peak = std::max(peak, gGCHeap->LiveCount() - gCaseStart);
    return kUndefined;
}

// The list of what an iterable yields, made as natives make it.
twval ListOf(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    std::vector<twval> values;
    JS_IterableToList(values, argc > 0 ? argv[0] : kUndefined, kUndefined, call.Collecting());
    return BoxLeaf(NewArrayFromValueList(values.data(), static_cast<int32_t>(values.size()), kArrayFillUndefined));
}

const char* gCollectorCall = "";

twval CollectFull(twval, twval, int32_t, twval*) {
    gCollectorCall = "collectFull";
    GCCollectFull();
    gCollectorCall = "";
    return kUndefined;
}

twval FrameStep(twval, twval, int32_t, twval*) {
    gCollectorCall = "frameStep";
    GCFrameStep();
    gCollectorCall = "";
    return kUndefined;
}

twval CollectorCall(twval, twval, int32_t, twval*) { return BoxCString(gCollectorCall); }

TEST(Collecting, ScriptCodeEnteredFromNativesCollects) {
    VXObjectBase* global = CurrentThread().globalObject;
    DefineNativeFunction(global, InternAtom("begin"), Begin, 1, "begin", kAttrHidden);
    DefineNativeFunction(global, InternAtom("sample"), Sample, 0, "sample", kAttrHidden);
    DefineNativeFunction(global, InternAtom("listOf"), ListOf, 1, "listOf", kAttrHidden);
    DefineNativeFunction(global, InternAtom("collectFull"), CollectFull, 0, "collectFull", kAttrHidden);
    DefineNativeFunction(global, InternAtom("frameStep"), FrameStep, 0, "frameStep", kAttrHidden);
    DefineNativeFunction(global, InternAtom("collectorCall"), CollectorCall, 0, "collectorCall", kAttrHidden);
    gPeakGrowth.clear();

    TwirLoader loader;
    ASSERT_TRUE(loader.LoadTwirFile((std::string(TWIR_TEST_DATA) + "/collecting.twir").c_str()));
    try {
        loader.RunEntryPoints();
    } catch (const ScriptException& e) {
        FAIL() << "the script threw: " << ArgToString(e.value)->Text();
    }
    ASSERT_EQ(gCase, "end");
    static const char* const kCases[] = {
        "direct",
        "call",
        "apply",
        "bind",
        "new",
        "getter",
        "setter",
        "map",
        "forEach",
        "sort",
        "reduce",
        "filter",
        "generator",
        "spread",
        "replace",
        "regexpReplace",
        "assignGetter",
        "assignSetter",
        "values",
        "arrayFrom",
        "fromEntries",
        "join",
        "arrayToString",
        "regexpExec",
        "dispose",
        "match",
        "matchGlobal",
        "search",
        "matchAll",
        "matchAllSpecies",
        "defineProperty",
        "defineProperties",
        "create",
        "callSpread",
        "iterableToList",
        "fullDispose",
        "frameDispose",
        "held",
    };
    for (const char* name : kCases) {
        ASSERT_TRUE(gPeakGrowth.count(name)) << name;
        EXPECT_LT(gPeakGrowth[name], kLiveBound) << name;
    }
}

// A handler that jumps back to the start of its try range: the loop has no back-edge, only a
// throw and a handler entry each turn.
TEST(Collecting, AHandlerThatJumpsBackCollects) {
    constexpr int kTurns = 60000;
    VXObjectBase* global = CurrentThread().globalObject;
    Assembler a(10);
    uint16_t newObject = a.Const(global->GetPropertyByName("@@NewObject@@"));
    uint16_t raise = a.Const(global->GetPropertyByName("@@throw@@"));
    a.LoadConst(3, BoxDouble(0)).LoadConst(4, BoxDouble(kTurns)).LoadConst(5, BoxDouble(1));
    a.LoadConst(6, BoxCString("v"));
    const uint16_t start = a.Here();
    a.Abc(kOpCmpLt, 3, 4);
    uint16_t exit = a.Jump(kOpJumpIfFalse);
    a.Abc(kOpAdd, 3, 3, 5);
    a.StageArgs({6, 3}).CallConst(7, 0, newObject);
    a.StageArgs({7}).CallConst(8, 0, raise);
    const uint16_t end = a.Here();
    a.Patch(exit, end);
    a.Return(9);
    a.Handler(start, end, start, 9);
    CScriptRef* program = a.Function("thrower");
    GCAddRoot(program);

    const int32_t liveBefore = gGCHeap->LiveCount();
    const int32_t stepsBefore = gGCHeap->PolicySteps();
    twval last = RunFunctionWithGlobalThis(BoxObject(program), true);
    EXPECT_GT(gGCHeap->PolicySteps(), stepsBefore);
    EXPECT_LT(gGCHeap->LiveCount() - liveBefore, kLiveBound);
    // The caught value is the last object thrown.
    EXPECT_EQ(ArgToReal(ValueToObjectOrNull(last)->GetPropertyByName("v")), kTurns);
    GCReleaseRoot(program);
}

// The permission to collect goes to the native it was given for, once.
twval gGarbageMaker = kUndefined;
int32_t gStepsInside = -1;
bool gTakenForOther = true, gTakenFirst = false, gTakenAgain = true;

twval TakesPermission(twval, twval callee, int32_t, twval*) {
    gTakenForOther = TakeCollectingCall(kNull);
    CurrentThread().collectingCallee = callee;  // as the call gave it
    gTakenFirst = TakeCollectingCall(callee);
    gTakenAgain = TakeCollectingCall(callee);
    return kUndefined;
}

// A native that holds its values in no handles calls script code that never collects, even when its
// caller may collect.
twval IgnoresPermission(twval, twval, int32_t, twval*) {
    const int32_t before = gGCHeap->PolicySteps();
    InvokeFunction(kUndefined, gGarbageMaker, 0, nullptr);
    gStepsInside = gGCHeap->PolicySteps() - before;
    return kUndefined;
}

TEST(Collecting, OnlyTheNativeGivenThePermissionTakesIt) {
    CScriptRef* taker = NewNativeFunction(TakesPermission, 0, false, "taker");
    GCAddRoot(taker);
    CallFunctionRecord(taker, kUndefined, BoxObject(taker), 0, nullptr, true);
    EXPECT_FALSE(gTakenForOther);
    EXPECT_TRUE(gTakenFirst);
    EXPECT_FALSE(gTakenAgain);
    GCReleaseRoot(taker);
}

TEST(Collecting, NativesThatHoldNoHandlesNeverLetScriptCodeCollect) {
    GCSetCollectAtEverySafePoint(true);
    VXObjectBase* global = CurrentThread().globalObject;
    Assembler garbage(8);
    uint16_t newObject = garbage.Const(global->GetPropertyByName("@@NewObject@@"));
    garbage.LoadConst(3, BoxDouble(0)).LoadConst(4, BoxDouble(100)).LoadConst(5, BoxDouble(1));
    uint16_t loop = garbage.Here();
    garbage.Abc(kOpCmpLt, 3, 4);
    uint16_t exit = garbage.Jump(kOpJumpIfFalse);
    garbage.CallConst(6, 0, newObject);
    garbage.Abc(kOpAdd, 3, 3, 5);
    garbage.Jump(kOpJump, loop);
    garbage.Patch(exit, garbage.Here());
    garbage.Abc(kOpReturnUndefined);
    CScriptRef* maker = garbage.Function("garbage");
    gGarbageMaker = BoxObject(maker);
    GCAddRoot(maker);

    Assembler a(4);
    uint16_t native = a.Const(BoxObject(NewNativeFunction(IgnoresPermission, 0, false, "ignores")));
    a.CallConst(3, 0, native);
    a.Abc(kOpReturnUndefined);
    CScriptRef* program = a.Function("program");
    GCAddRoot(program);
    RunFunctionWithGlobalThis(BoxObject(program), true);
    EXPECT_EQ(gStepsInside, 0);
    GCReleaseRoot(program);
    GCReleaseRoot(maker);
    gGarbageMaker = kUndefined;
    GCSetCollectAtEverySafePoint(false);
}

TEST(Collecting, HandlesKeepTheirValuesUntilTheScopeCloses) {
    const size_t slotsBefore = CurrentThread().handles.SlotCount();
    VXObjectBase* kept = nullptr;
    {
        HandleScope scope;
        kept = NewEmptyObject();
        kept->PutPropertyByName("x", BoxDouble(3), kAttrDefault);
        twval& held = scope.Hold(BoxObject(kept));
        twval spanValues[2] = {BoxObject(NewEmptyObject()), kUndefined};
        scope.HoldSpan(spanValues, 2);
        // Enough slots to need more than one chunk.
        for (size_t i = 0; i < 2 * kHandleChunkSlots; i++) scope.Hold(BoxObject(NewEmptyObject()));
        EXPECT_EQ(CurrentThread().handles.SlotCount(), slotsBefore + 1 + 2 * kHandleChunkSlots);
        GCCollectFull();
        GCCollectFull();
        EXPECT_EQ(ArgToReal(ValueToObjectOrNull(held)->GetPropertyByName("x")), 3);
        EXPECT_NE(ValueToObjectOrNull(spanValues[0]), nullptr);
        GCBeginMark();
        CurrentThread().handles.Scan();
        GCDrainMarkStack();
        EXPECT_TRUE(GCIsMarked(kept));
        EXPECT_TRUE(GCIsMarked(ValueToObjectOrNull(spanValues[0])));
    }
    EXPECT_EQ(CurrentThread().handles.SlotCount(), slotsBefore);
    EXPECT_EQ(CurrentThread().handles.SpanCount(), 0u);
    GCBeginMark();
    CurrentThread().handles.Scan();
    GCDrainMarkStack();
    EXPECT_FALSE(GCIsMarked(kept));
}

// What the native called below found marked after a full collection inside the call.
struct HeldDuringCall {
    bool self = false, function = false, argument = false, savedOther = false;
} gHeld;
VXObjectBase* gHeldObjects[4] = {};

twval CollectAndCheckHeld(twval, twval, int32_t, twval*) {
    GCCollectFull();
    GCBeginMark();
    CurrentThread().handles.Scan();
    GCDrainMarkStack();
    gHeld = {GCIsMarked(gHeldObjects[0]), GCIsMarked(gHeldObjects[1]), GCIsMarked(gHeldObjects[2]),
             GCIsMarked(gHeldObjects[3])};
    return kUndefined;
}

// A call from engine code with no script below may collect: its this, the function, the
// arguments and the other it puts back afterwards are held for the call, and only for it.
TEST(Collecting, ACallFromNativeHoldsItsValuesForTheCall) {
    ASSERT_TRUE(CallFromNativeCollects());
    HandleStack& handles = CurrentThread().handles;
    const size_t slotsBefore = handles.SlotCount(), spansBefore = handles.SpanCount();
    VXObjectBase* self = NewEmptyObject();
    CScriptRef* function = NewNativeFunction(CollectAndCheckHeld, 0, false, "collectAndCheckHeld");
    VXObjectBase* argument = NewEmptyObject();
    VXObjectBase* savedOther = NewEmptyObject();
    gHeldObjects[0] = self;
    gHeldObjects[1] = function;
    gHeldObjects[2] = argument;
    gHeldObjects[3] = savedOther;
    const twval outerOther = CurrentThread().other;
    CurrentThread().other = BoxObject(savedOther);
    twval args[1] = {BoxObject(argument)};
    gHeld = {};
    CallFromNative(BoxObject(self), BoxObject(function), 1, args, BoxObject(self));
    EXPECT_EQ(CurrentThread().other, BoxObject(savedOther));
    CurrentThread().other = outerOther;
    EXPECT_TRUE(gHeld.self);
    EXPECT_TRUE(gHeld.function);
    EXPECT_TRUE(gHeld.argument);
    EXPECT_TRUE(gHeld.savedOther);
    EXPECT_EQ(handles.SlotCount(), slotsBefore);
    EXPECT_EQ(handles.SpanCount(), spansBefore);
    GCBeginMark();
    handles.Scan();
    GCDrainMarkStack();
    EXPECT_FALSE(GCIsMarked(self));
    EXPECT_FALSE(GCIsMarked(argument));
    std::fill(std::begin(gHeldObjects), std::end(gHeldObjects), nullptr);
}

}  // namespace
