// CallFromNative, the entry through which engine code runs script code: the collector runs inside
// exactly when nothing below holds values it cannot see (no script below, or a native that holds
// its values in handles with no script frame started since), and what the call was given (this,
// other, the arguments) survives the collections inside.
#include <gtest/gtest.h>

#include <string>

#include "twvm/ArrayElements.h"
#include "twvm/Array.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Object.h"
#include "twvm/Registration.h"
#include "twvm/ThreadContext.h"
#include "twvm/TwirLoader.h"

using namespace tw;

namespace {

constexpr int32_t kChurned = 60000;

// A fresh object with `v` set, held by nothing but the caller's locals.
twval Fresh(double v) {
    VXObjectBase* o = NewEmptyObject();
    o->SetPropertyByName("v", BoxDouble(v));
    return BoxObject(o);
}

// What one call of `churn` through CallFromNative saw: whether collections ran inside, how far
// the live count grew, and what it returned.
struct Outcome {
    bool collected = false;
    int32_t growth = 0;
    double result = 0;
};
Outcome gOutcome;

// Engine code: calls `churn` with a this, other and an argument that only it holds.
void CallChurn() {
    const twval churn = CurrentThread().globalObject->GetPropertyByName("churn");
    const twval savedOther = CurrentThread().other;
    const int32_t steps = gGCHeap->PolicySteps();
    const int32_t live = gGCHeap->LiveCount();
    twval argument = Fresh(3);
    const twval result = CallFromNative(Fresh(1), churn, 1, &argument, Fresh(2));
    gOutcome.collected = gGCHeap->PolicySteps() > steps;
    gOutcome.growth = gGCHeap->LiveCount() - live;
    gOutcome.result = ValueDouble(result);
    EXPECT_EQ(CurrentThread().other, savedOther) << "other is put back";
}

// Natives a script calls: one reaches engine code holding raw pointers, one holds its values in
// handles first, and one with the permission calls the first through the VM's raw entry.
twval RawNative(twval, twval, int32_t, twval*) {
    CallChurn();
    return kUndefined;
}

twval HoldingNative(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    CallChurn();
    return kUndefined;
}

twval HoldingThenRaw(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    return InvokeFunction(kUndefined, CurrentThread().globalObject->GetPropertyByName("rawNative"), 0, nullptr);
}

// Generated built-ins that walk the array they are given, calling the function they are given on
// each element as engine code calls a callback, and then read again what they hold: their this,
// the thread's other and the elements. One is registered with `runsScripts`, as fixed and as
// variadic, one without.
double VOf(twval value) { return ValueDouble(ValueToObjectOrNull(value)->GetPropertyByName("v")); }

double Walk(VXObjectBase* self, twval array, twval function) {
    VXArray* elements = ScriptArrayOf(array);
    const int32_t steps = gGCHeap->PolicySteps();
    double sum = 0;
    for (uint64_t i = 0; i < elements->Length(); i++) {
        twval element = elements->Get(i);
        sum += ValueDouble(CallFromNative(kUndefined, function, 1, &element));
    }
    gOutcome.collected = gGCHeap->PolicySteps() > steps;
    for (uint64_t i = 0; i < elements->Length(); i++) sum += VOf(elements->Get(i));
    return sum + VOf(BoxObject(self)) + VOf(CurrentThread().other);
}

double Impl_walk(SelfArg self, twval array, twval function) { return Walk(self.object, array, function); }
double Impl_walkAll(const BuiltinCall& call) { return Walk(call.SelfObject(), call.Arg(0), call.Arg(1)); }

class CallFromNativeTest : public ::testing::Test {
protected:
    void SetUp() override {
        VXObjectBase* global = CurrentThread().globalObject;
        DefineNativeFunction(global, InternAtom("rawNative"), RawNative, 0, "rawNative", kAttrHidden);
        DefineNativeFunction(global, InternAtom("holdingNative"), HoldingNative, 0, "holdingNative", kAttrHidden);
        DefineNativeFunction(global, InternAtom("holdingThenRaw"), HoldingThenRaw, 0, "holdingThenRaw", kAttrHidden);
        DefineBuiltin<Impl_walk, "holdingWalk", "array", "function">(
            {.attributes = kAttrHidden, .runsScripts = true});
        DefineVariadicBuiltin<Impl_walkAll, "holdingWalkAll", 2>({.attributes = kAttrHidden, .runsScripts = true});
        DefineBuiltin<Impl_walk, "plainWalk", "array", "function">({.attributes = kAttrHidden});
        ASSERT_TRUE(loader_.LoadTwirFile((std::string(TWIR_TEST_DATA) + "/from_native.twir").c_str()));
        loader_.RunEntryPoints();
        gOutcome = {};
    }

    // Runs a native from a script frame that may collect, as an event's code would.
    void CallFromScript(int32_t which) {
        GCCollectFull();
        twval argument = BoxInt32(which);
        CallFromNative(BoxObject(CurrentThread().globalObject),
                       CurrentThread().globalObject->GetPropertyByName("viaScript"), 1, &argument);
    }

    TwirLoader loader_;
};

TEST_F(CallFromNativeTest, EngineCodeWithNoScriptBelowCollectsAndKeepsWhatItGave) {
    GCCollectFull();
    CallChurn();
    EXPECT_TRUE(gOutcome.collected);
    EXPECT_LT(gOutcome.growth, kChurned / 2);
    EXPECT_EQ(gOutcome.result, 1 + 2 + 3);
}

TEST_F(CallFromNativeTest, BelowAScriptOnlyANativeThatHoldsItsValuesLetsTheCallCollect) {
    struct Case {
        const char* native;
        bool collects;
    };
    const Case cases[] = {
        {"rawNative", false},
        {"holdingNative", true},
        {"holdingThenRaw", false},
    };
    for (int32_t i = 0; i < 3; i++) {
        const Case& c = cases[i];
        gOutcome = {};
        CallFromScript(i);
        EXPECT_EQ(gOutcome.collected, c.collects) << c.native;
        EXPECT_EQ(gOutcome.result, 1 + 2 + 3) << c.native;
        if (!c.collects) {
            EXPECT_GE(gOutcome.growth, kChurned) << c.native;
        }
    }
}

TEST_F(CallFromNativeTest, ABuiltinRegisteredAsRunningScriptsLetsThemCollectAndKeepsWhatItHolds) {
    struct Case {
        const char* builtin;
        bool collects;
    };
    const Case cases[] = {
        // First, so that what it leaves is collected by the cases after it.
        {"plainWalk", false},
        {"holdingWalk", true},
        {"holdingWalkAll", true},
    };
    for (const Case& c : cases) {
        GCCollectFull();
        gOutcome = {};
        twval name = BoxCString(c.builtin);
        const twval result = CallFromNative(BoxObject(CurrentThread().globalObject),
                                            CurrentThread().globalObject->GetPropertyByName("walkFromScript"), 1,
                                            &name, Fresh(2));
        EXPECT_EQ(gOutcome.collected, c.collects) << c.builtin;
        // The elements twice (10 + 20 + 30), this 1 and other 2.
        EXPECT_EQ(ValueDouble(result), 2 * 60 + 1 + 2) << c.builtin;
    }
}

}  // namespace
