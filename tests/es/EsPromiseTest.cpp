#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "twvm/Atoms.h"
#include "twvm/Calls.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Object.h"
#include "twvm/PromiseOps.h"
#include "twvm/ThreadContext.h"
#include "twvm/Value.h"

using namespace tw;

namespace {

twval PromiseConstructor() { return CurrentThread().globalObject->GetPropertyByName("Promise"); }

twval Invoke(const twval& target, const char* method, std::vector<twval> args = {}) {
    return JS_Invoke(target, InternAtom(method), static_cast<int32_t>(args.size()), args.data());
}

twval Field(const twval& object, const char* name) { return ValueToObjectOrNull(object)->GetPropertyByName(name); }

int32_t State(const twval& promise) { return ValueInt32(Field(promise, "[[PromiseState]]")); }

// The message of what `f` throws, or "<no error>".
std::string Raised(const std::function<void()>& f) {
    try {
        f();
    } catch (const ScriptException& e) {
        if (ValueIsString(e.value)) return ValueCString(e.value);
        return ValueCString(Field(e.value, "message"));
    }
    return "<no error>";
}

struct Pending {
    twval promise;
    twval resolve;
};

Pending NewPending() {
    const twval capability = JS_NewPromiseCapability(PromiseConstructor());
    return {Field(capability, "[[Promise]]"), Field(capability, "[[Resolve]]")};
}

void Resolve(const Pending& p, twval value) { InvokeFunction(kUndefined, p.resolve, 1, &value); }

// A chain of thens on a pending promise settles link by link inside the one resolve call; a
// chain longer than the stack holds ends in the VM's stack error, thrown to that call.
TEST(EsPromise, ALongChainSettledAtOnceEndsInTheStackError) {
    const Pending root = NewPending();
    twval last = root.promise;
    for (int i = 0; i < 100000; i++) last = Invoke(last, "then");
    EXPECT_EQ(Raised([&] { Resolve(root, BoxInt32(1)); }), "Maximum call stack size exceeded");
    EXPECT_EQ(State(root.promise), 1);
    EXPECT_EQ(State(last), 0);
}

// A handler that calls then on a settled promise with itself nests without end: the stack error
// rejects the innermost derived promise, and each promise above follows the one its handler
// returned, so the first one is rejected with it too.
int gRounds = 0;
twval Rearm(twval, twval callee, int32_t, twval*) {
    gRounds++;
    const twval settled = Invoke(PromiseConstructor(), "resolve", {BoxInt32(gRounds)});
    return Invoke(settled, "then", {callee});
}

TEST(EsPromise, AHandlerThatRearmsItselfEndsInARejection) {
    gRounds = 0;
    const twval handler = BoxObject(NewNativeFunction(Rearm, 1, false, "rearm"));
    const twval first = Invoke(Invoke(PromiseConstructor(), "resolve", {BoxInt32(0)}), "then", {handler});
    EXPECT_GT(gRounds, 100);
    ASSERT_EQ(State(first), 2);
    EXPECT_EQ(std::string(ValueCString(Field(Field(first, "[[PromiseResult]]"), "message"))),
              "Maximum call stack size exceeded");
}

// The operations the VM's async code calls.
twval gSeen = kUndefined;
twval Record(twval, twval, int32_t argc, twval* argv) {
    gSeen = argc > 0 ? argv[0] : kUndefined;
    return kUndefined;
}

TEST(EsPromise, VmOperationsRunReactionsWithoutACapability) {
    const twval onFulfilled = BoxObject(NewNativeFunction(Record, 1, false, "record"));
    gSeen = kUndefined;
    const Pending p = NewPending();
    EXPECT_EQ(PerformPromiseThen(p.promise, onFulfilled, kUndefined, kUndefined), kUndefined);
    EXPECT_EQ(gSeen, kUndefined);
    Resolve(p, BoxInt32(7));
    EXPECT_EQ(gSeen, BoxInt32(7));

    // On a settled promise the reaction runs before the call returns.
    gSeen = kUndefined;
    PerformPromiseThen(p.promise, onFulfilled, kUndefined, kUndefined);
    EXPECT_EQ(gSeen, BoxInt32(7));

    // With a capability its promise comes back, settled from the handler's result.
    const twval capability = JS_NewPromiseCapability(PromiseConstructor());
    const twval derived = PerformPromiseThen(p.promise, kUndefined, kUndefined, capability);
    EXPECT_EQ(derived, Field(capability, "[[Promise]]"));
    EXPECT_EQ(State(derived), 1);
    EXPECT_EQ(Field(derived, "[[PromiseResult]]"), BoxInt32(7));
}

TEST(EsPromise, VmPromiseResolveKeepsPromisesOfTheConstructor) {
    const twval c = PromiseConstructor();
    const Pending p = NewPending();
    EXPECT_EQ(PromiseResolve(c, p.promise), p.promise);
    const twval wrapped = PromiseResolve(c, BoxInt32(5));
    ASSERT_TRUE(JS_IsPromise(wrapped));
    EXPECT_EQ(State(wrapped), 1);
    EXPECT_EQ(Field(wrapped, "[[PromiseResult]]"), BoxInt32(5));
    EXPECT_EQ(Raised([] { JS_NewPromiseCapability(BoxInt32(1)); }), "ES2020 - 25.6.1.5 - 1");
}

}  // namespace
