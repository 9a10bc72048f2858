#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Thrown.h"
#include "twvm/Atoms.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Intrinsics.h"
#include "twvm/Object.h"
#include "twvm/PromiseOps.h"
#include "twvm/Registration.h"
#include "twvm/Property.h"
#include "twvm/ThreadContext.h"

using namespace tw;
using tw::test::Raised;

namespace {

// Stands for Promise.resolve: wraps its argument in an object and records its this.
twval gResolveThis = kUndefined;
// The state property makes the result pass `JS_IsPromise`, and "value" lets the test see which
// argument arrived. With no argument the value is undefined.
twval FakeResolve(twval self, twval, int32_t argc, twval* argv) {
    gResolveThis = self;
    VXObjectBase* p = VXObjectBase::Create();
    p->PutPropertyByName("[[PromiseState]]", BoxCString("fulfilled"), kAttrDefault);
    p->PutPropertyByName("value", argc > 0 ? argv[0] : kUndefined, kAttrDefault);
    return BoxObject(p);
}

// Puts a stand-in "Promise" on the global object for one test and takes it away after.
class PromiseOps : public ::testing::Test {
protected:
    void SetUp() override {
        promise_ = VXObjectBase::Create();
        global_->PutObjectPropertyByName("Promise", promise_, kAttrHidden);
    }
    void TearDown() override { global_->DeleteOwnPropertyByAtom(InternAtom("Promise")); }

    VXObjectBase* global_ = CurrentThread().globalObject;
    VXObjectBase* promise_ = nullptr;
};

TEST_F(PromiseOps, IsPromise) {
    VXObjectBase* plain = VXObjectBase::Create();
    VXObjectBase* marked = VXObjectBase::Create();
    marked->PutPropertyByName("[[PromiseState]]", BoxCString("pending"), kAttrDefault);
    EXPECT_FALSE(JS_IsPromise(BoxObject(plain)));
    EXPECT_TRUE(JS_IsPromise(BoxObject(marked)));
    EXPECT_FALSE(JS_IsPromise(BoxInt32(3)));
    // An inherited state does not count.
    VXObjectBase* child = VXObjectBase::Create();
    child->SetPrototypeRaw(BoxObject(marked));
    EXPECT_FALSE(JS_IsPromise(BoxObject(child)));
}

TEST_F(PromiseOps, ResolveCallsPromiseResolveWithPromiseAsThis) {
    DefineNativeFunction(promise_, InternAtom("resolve"), FakeResolve, 1, "resolve", kAttrHidden);
    twval result = JS_PromiseResolve(BoxInt32(7));
    EXPECT_EQ(gResolveThis, BoxObject(promise_));
    ASSERT_TRUE(JS_IsPromise(result));
    EXPECT_EQ(ValueToObjectOrNull(result)->GetPropertyByName("value"), BoxInt32(7));

    // "%AsyncReturn%" hands a promise back untouched and resolves anything else.
    twval asyncReturn = global_->GetPropertyByName("%AsyncReturn%");
    // `result` already is a promise, so the same value must come back. The number 5 below is not
    // one and gets wrapped.
    EXPECT_EQ(InvokeFunction(kUndefined, asyncReturn, 1, &result), result);
    twval five = BoxInt32(5);
    EXPECT_TRUE(JS_IsPromise(InvokeFunction(kUndefined, asyncReturn, 1, &five)));
}

TEST_F(PromiseOps, ResolveErrors) {
    // The two failures differ: a "resolve" that is not callable gives the call error, while a
    // missing "Promise" already fails when the object is looked up.
    promise_->PutPropertyByName("resolve", BoxInt32(1), kAttrDefault);
    EXPECT_EQ(Raised([] { JS_PromiseResolve(kUndefined); }), "Invalid call target");
    global_->DeleteOwnPropertyByAtom(InternAtom("Promise"));
    EXPECT_EQ(Raised([] { JS_PromiseResolve(kUndefined); }), "expected object");
}

TEST_F(PromiseOps, NewTypeErrorValueIsReturnedNotThrown) {
    twval e = NewTypeErrorValue("cycle");
    VXObjectBase* error = ValueToObjectOrNull(e);
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(ValueCString(error->GetPropertyByName("message")), "cycle");
    // The prototype is what makes this a TypeError; the message alone would not tell it from
    // another error kind.
    EXPECT_EQ(error->prototype, BoxObject(gIntrinsics.errorPrototypes[kTypeError]));
}

TEST(AgentRecords, LookupEntersTheSignifierWithoutARecord) {
    EXPECT_EQ(AgentSignifier(), -1);
    EXPECT_FALSE(AgentCanSuspend());
    EXPECT_EQ(GetAgentWaitRecord(41), nullptr);
    AgentWaitRecord record;
    // The table keeps the pointer, not a copy, so the write through the lookup shows in `record`.
    // The record is a local variable, so the entry must be set back to null before the test
    // returns.
    SetAgentWaitRecord(41, &record);
    GetAgentWaitRecord(41)->notified = 1;
    EXPECT_EQ(record.notified, 1);
    SetAgentWaitRecord(41, nullptr);
}

}  // namespace
