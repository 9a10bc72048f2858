#include <gtest/gtest.h>

#include <array>

#include "twvm/Calls.h"
#include "twvm/Conversions.h"
#include "twvm/Errors.h"
#include "twvm/EsErrors.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Intrinsics.h"
#include "twvm/Iteration.h"
#include "twvm/Object.h"
#include "twvm/PromiseOps.h"
#include "twvm/Registration.h"
#include "twvm/ThreadContext.h"
#include "twvm/Value.h"

using namespace tw;

namespace {

// A synchronous iterator whose next gives {value: its "%value%", done: its "%done%"}, or throws
// its "%throws%" when it has one; it has neither return nor throw.
twval SyncNext(twval self, twval, int32_t, twval*) {
    VXObjectBase* o = ValueToObjectOrNull(self);
    twval thrown = o->GetPropertyByName("%throws%");
    if (thrown != kUnset) JS_Throw(thrown);
    VXObjectBase* result = NewEmptyObject();
    result->SetPropertyByName("value", UnsetToUndefined(o->GetPropertyByName("%value%")));
    result->SetPropertyByName("done", o->GetPropertyByName("%done%") == kTrue ? kTrue : kFalse);
    return BoxObject(result);
}

twval ReturnThis(twval self, twval, int32_t, twval*) { return self; }

// The async-from-sync iterator over a new synchronous one, and that synchronous one.
struct Wrapped {
    VXObjectBase* sync;
    twval async;
};

Wrapped WrapSyncIterator() {
    // The iterable is its own iterator.
    VXObjectBase* iterable = NewEmptyObject();
    DefineNativeFunction(iterable, gSymbols.iterator, ReturnThis, 0, "", kAttrDefault);
    DefineNativeFunction(iterable, InternAtom("next"), SyncNext, 0, "next", kAttrDefault);
    VXObjectBase* record = JS_GetIterator(BoxObject(iterable), kIteratorHintAsync);
    return {iterable, record->GetPropertyByName("[[Iterator]]")};
}

struct Settled {
    int32_t state;  // 1 fulfilled, 2 rejected
    twval result;
};

Settled SettledOf(twval promise) {
    EXPECT_TRUE(JS_IsPromise(promise));
    VXObjectBase* p = ValueToObjectOrNull(promise);
    return {JS_ToInt32(p->GetPropertyByName("[[PromiseState]]")), p->GetPropertyByName("[[PromiseResult]]")};
}

twval Call(const Wrapped& w, const char* method, twval argument) {
    return JS_Invoke(w.async, InternAtom(method), 1, &argument);
}

// With no job queue every step below settles before the method returns.
TEST(AsyncFromSyncIterator, MethodsSettleTheirPromisesFromTheSyncIterator) {
    Wrapped w = WrapSyncIterator();
    GCAddRoot(w.sync);

    // next: the value is awaited (a promise in it is unwrapped) and done is kept.
    w.sync->SetPropertyByName("%value%", JS_PromiseResolve(BoxInt32(7)));
    Settled next = SettledOf(Call(w, "next", kUndefined));
    ASSERT_EQ(next.state, 1);
    EXPECT_EQ(ValueToObjectOrNull(next.result)->GetPropertyByName("value"), BoxInt32(7));
    EXPECT_EQ(ValueToObjectOrNull(next.result)->GetPropertyByName("done"), kFalse);

    // A rejected value rejects the step.
    w.sync->SetPropertyByName("%value%", JS_Invoke(CurrentThread().globalObject->GetPropertyByName("Promise"),
                                                   InternAtom("reject"), 1, std::array<twval, 1>{BoxInt32(9)}.data()));
    Settled rejectedValue = SettledOf(Call(w, "next", kUndefined));
    EXPECT_EQ(rejectedValue.state, 2);
    EXPECT_EQ(rejectedValue.result, BoxInt32(9));

    // No return: fulfilled at once with a done result holding the value.
    Settled ret = SettledOf(Call(w, "return", BoxInt32(5)));
    ASSERT_EQ(ret.state, 1);
    EXPECT_EQ(ValueToObjectOrNull(ret.result)->GetPropertyByName("value"), BoxInt32(5));
    EXPECT_EQ(ValueToObjectOrNull(ret.result)->GetPropertyByName("done"), kTrue);

    // No throw: rejected with the value itself.
    Settled thrown = SettledOf(Call(w, "throw", BoxInt32(6)));
    EXPECT_EQ(thrown.state, 2);
    EXPECT_EQ(thrown.result, BoxInt32(6));

    // A next that throws rejects the step with what it threw; nothing escapes the call.
    w.sync->SetPropertyByName("%throws%", BoxInt32(8));
    Settled failed = SettledOf(Call(w, "next", kUndefined));
    EXPECT_EQ(failed.state, 2);
    EXPECT_EQ(failed.result, BoxInt32(8));
    GCReleaseRoot(w.sync);
}

}  // namespace
