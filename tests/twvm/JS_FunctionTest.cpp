/*
 * Tests Function, Function.prototype and its members toString, apply, call, bind and the
 * hasInstance function, together with the ordinary instance check. Most targets come from Recorder
 * and run Record, which stores its this value and arguments in the global gSeen; RecordConstruct
 * stores the new target and arguments when a function is constructed. CallMember invokes a
 * prototype member on the function under test, and the test then reads gSeen. The fixture clears
 * gSeen before each test, but within a test a later call overwrites what an earlier one recorded.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Thrown.h"
#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Calls.h"
#include "twvm/Conversions.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Intrinsics.h"
#include "twvm/JS_Function.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/Property.h"
#include "twvm/ThreadContext.h"

using namespace tw;
using tw::test::Raised;

namespace {

// What the last call of a recording function saw.
struct Seen {
    // Starting from kUnset lets a test tell that nothing was recorded from a call that really
    // received undefined.
    twval self = kUnset;
    twval newTarget = kUnset;
    std::vector<twval> args;
};
Seen gSeen;

twval Record(twval self, twval, int32_t argc, twval* argv) {
    gSeen.self = self;
    // The arguments are copied because argv belongs to the caller and is not to be relied on after
    // the return.
    gSeen.args.assign(argv, argv + argc);
    return BoxInt32(argc);
}

twval RecordConstruct(twval, twval newTarget, int32_t argc, twval* argv) {
    // A construct call is recorded by its new target, and gSeen.self keeps whatever it held
    // before. The result has to be an object, as it serves as the constructed instance.
    gSeen.newTarget = newTarget;
    gSeen.args.assign(argv, argv + argc);
    return BoxObject(NewEmptyObject());
}

// A function that sees its this as passed (Kel functions get no default this).
CScriptRef* Recorder(uint32_t length, const char* name = "f") {
    CScriptRef* f = NewNativeFunction(Record, length, false, name);
    f->flags |= kFunctionKel;
    return f;
}

VXObjectBase* FunctionPrototype() { return gIntrinsics.functionPrototype; }

twval Member(const char* name) { return FunctionPrototype()->GetPropertyByName(name); }

// self is the function that the member operates on. For apply, call and bind, the this value meant
// for that function is the first entry of args.
twval CallMember(const char* name, twval self, std::vector<twval> args) {
    return InvokeFunction(self, Member(name), static_cast<int32_t>(args.size()), args.data());
}

std::vector<int32_t> SeenInts() {
    std::vector<int32_t> out;
    // An argument that is not an int32 shows up as -999, so the comparison fails visibly instead
    // of reading the value as the wrong type.
    for (const twval& v : gSeen.args) out.push_back(ValueIsInt32(v) ? ValueInt32(v) : -999);
    return out;
}

class FunctionBuiltins : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The built-ins are created only when needed. The presence of "bind" is the sign that the
        // prototype has been filled, since the prototype object may exist before its members do.
        if (!FunctionPrototype() || FunctionPrototype()->GetPropertyByName("bind") == kUnset) {
            FunctionInit();
            FunctionPrototypeInit();
        }
    }
    void SetUp() override { gSeen = Seen{}; }
};

TEST_F(FunctionBuiltins, FunctionAndItsPrototypeAreLinked) {
    VXObjectBase* global = CurrentThread().globalObject;
    CScriptRef* function = ValueToFunction(global->GetPropertyByName("Function"));
    ASSERT_NE(function, nullptr);
    EXPECT_EQ(global->GetOwnPropertyRecord(InternAtom("Function")).attributes, kAttrHidden);
    EXPECT_EQ(function->GetPropertyByName("prototype"), BoxObject(FunctionPrototype()));
    EXPECT_EQ(function->GetOwnPropertyRecord(InternAtom("prototype")).attributes, kAttrLocked);
    EXPECT_EQ(FunctionPrototype()->GetPropertyByName("constructor"), BoxObject(function));
    EXPECT_EQ(FunctionPrototype()->GetOwnPropertyRecord(InternAtom("constructor")).attributes, kAttrHidden);
    // Function is a function too, so its own prototype link leads to the same object as its
    // "prototype" property.
    EXPECT_EQ(function->prototype, BoxObject(FunctionPrototype()));
    EXPECT_EQ(JS_ToNumber(function->GetPropertyByName("length")), 1);
    EXPECT_STREQ(ValueCString(function->GetPropertyByName("name")), "Function");
    if (gIntrinsics.objectPrototype) {
        EXPECT_EQ(FunctionPrototype()->prototype, BoxObject(gIntrinsics.objectPrototype));
    }

    // Function.prototype is itself callable and returns undefined.
    EXPECT_EQ(InvokeFunction(kUndefined, BoxObject(FunctionPrototype()), 0, nullptr), kUndefined);
    EXPECT_STREQ(ValueCString(FunctionPrototype()->GetPropertyByName("name")), "");
    EXPECT_EQ(JS_ToNumber(FunctionPrototype()->GetPropertyByName("length")), 0);
    // New native functions inherit from it.
    EXPECT_EQ(Recorder(0)->prototype, BoxObject(FunctionPrototype()));
}

TEST_F(FunctionBuiltins, MembersHaveTheirLengthsAndAttributes) {
    struct Case {
        uint32_t atom;
        double length;
        uint8_t attributes;
    };
    // Members are listed by atom and not by name because hasInstance is a symbol, which a lookup
    // by text would not find.
    const Case cases[] = {
        {InternAtom("toString"), 0, kAttrHidden}, {InternAtom("apply"), 2, kAttrHidden},
        {InternAtom("call"), 1, kAttrHidden},     {InternAtom("bind"), 1, kAttrHidden},
        {gSymbols.hasInstance, 1, kAttrLocked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(AtomName(c.atom));
        CScriptRef* f = ValueToFunction(FunctionPrototype()->GetPropertyByAtom(c.atom));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(JS_ToNumber(f->GetPropertyByName("length")), c.length);
        EXPECT_EQ(FunctionPrototype()->GetOwnPropertyRecord(c.atom).attributes, c.attributes);
    }
    EXPECT_FALSE(FunctionPrototype()->HasOwnPropertyByName("caller"));
}

TEST_F(FunctionBuiltins, ArgumentsAccessorRaisesBothWays) {
    CScriptRef* f = Recorder(0);
    EXPECT_EQ(Raised([&] { f->OpGetByName("arguments"); }), "NoMessage");
    EXPECT_EQ(Raised([&] { f->OpSetByName("arguments", BoxInt32(1)); }), "NoMessage");
}

TEST_F(FunctionBuiltins, CallingFunctionThrowsAStringButConstructingMakesAnObject) {
    twval function = CurrentThread().globalObject->GetPropertyByName("Function");
    twval source = BoxCString("return 1");
    try {
        InvokeFunction(kUndefined, function, 1, &source);
        FAIL() << "no error";
    } catch (const ScriptException& e) {
        // The thrown value is a bare string and not an error object, which is why its type is
        // checked before the text is compared.
        ASSERT_TRUE(ValueIsString(e.value));
        EXPECT_EQ(tw::test::ThrownText(e.value), "Runtime code evaluation is not supported");
    }
    ASSERT_TRUE(JS_IsConstructor(function));
    // Constructing does not evaluate the source either; it yields an object with no properties of
    // its own.
    VXObjectBase* made = ValueToObjectOrNull(JS_Construct(function, kUndefined, 1, &source));
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->OwnAtoms().empty());
}

TEST_F(FunctionBuiltins, ToStringUsesTheName) {
    VXObjectBase* badName = NewEmptyObject();
    badName->SetPropertyByName("name", BoxInt32(5));
    struct Case {
        twval self;
        const char* expected;
    };
    // A name is used only when it is a string, so the number 5 and a missing name both give
    // "unknown". The receiver need not be a function, but it must be an object.
    const Case cases[] = {
        {BoxObject(Recorder(0, "f")), "function f() {}"},
        {BoxObject(badName), "function unknown() {}"},
        {BoxObject(NewEmptyObject()), "function unknown() {}"},
    };
    for (const Case& c : cases) EXPECT_STREQ(ValueCString(CallMember("toString", c.self, {})), c.expected);
    EXPECT_EQ(Raised([] { CallMember("toString", BoxInt32(1), {}); }), "expected object");
    // Long names are cut rather than overflowing.
    std::string longName(3000, 'x');
    VXObjectBase* o = NewEmptyObject();
    o->SetPropertyByName("name", BoxCString(longName.c_str()));
    // The limit applies to the whole result and not just to the name: 3000 characters plus the
    // surrounding text come out as 1023.
    EXPECT_EQ(std::string(ValueCString(CallMember("toString", BoxObject(o), {}))).size(), 1023u);
}

TEST_F(FunctionBuiltins, ApplySpreadsAnArrayLike) {
    twval f = BoxObject(Recorder(0));
    twval self = BoxObject(NewEmptyObject());

    // A null, undefined or absent list means no arguments, whereas another primitive, the number
    // 3, is refused further down.
    for (twval list : {kNull, kUndefined}) {
        CallMember("apply", f, {self, list});
        EXPECT_EQ(gSeen.self, self);
        EXPECT_TRUE(gSeen.args.empty());
    }
    CallMember("apply", f, {self});
    EXPECT_TRUE(gSeen.args.empty());

    VXObjectBase* arrayLike = NewEmptyObject();
    arrayLike->SetPropertyByName("length", BoxInt32(3));
    arrayLike->SetPropertyByName("0", BoxInt32(10));
    // Index 1 is missing. The length alone decides how many arguments are passed, so the gap
    // arrives as undefined and does not shift 12 down a place.
    arrayLike->SetPropertyByName("2", BoxInt32(12));
    CallMember("apply", f, {self, BoxObject(arrayLike)});
    ASSERT_EQ(gSeen.args.size(), 3u);
    EXPECT_EQ(gSeen.args[0], BoxInt32(10));
    EXPECT_EQ(gSeen.args[1], kUndefined);
    EXPECT_EQ(gSeen.args[2], BoxInt32(12));

    // Longer lists than the inline buffer.
    arrayLike->SetPropertyByName("length", BoxInt32(25));
    CallMember("apply", f, {self, BoxObject(arrayLike)});
    // All 25 places count, although the object has elements only at 0 and 2.
    EXPECT_EQ(gSeen.args.size(), 25u);
    // A length beyond the argument limit is refused before anything is allocated (2^31 - 1
    // arguments would be 16 GB).
    for (double length : {2147483647.0, 1099511627776.0, static_cast<double>(kMaxArgumentListLength + 1)}) {
        // The lengths are 2^31 - 1, 2^40 and one past the limit. The low 32 bits of 2^40 are zero,
        // so a length cut to 32 bits before the comparison would look like an empty list and pass;
        // the check has to be made on the full value.
        arrayLike->SetPropertyByName("length", BoxDouble(length));
        EXPECT_EQ(Raised([&] { CallMember("apply", f, {self, BoxObject(arrayLike)}); }), "too many arguments");
    }

    EXPECT_EQ(Raised([&] { CallMember("apply", BoxInt32(1), {self, kNull}); }), "expected function");
    EXPECT_EQ(Raised([&] { CallMember("apply", f, {self, BoxInt32(3)}); }), "expected object");
    // Scripts hold arrays bare: a bare array spreads its elements, a hole as undefined.
    twval elements[3] = {BoxInt32(1), kUnset, BoxInt32(3)};
    VXArray* bare = NewArrayFromValueList(elements, 3, kArrayFillUndefined);
    CallMember("apply", f, {self, BoxLeaf(bare)});
    ASSERT_EQ(gSeen.args.size(), 3u);
    EXPECT_EQ(gSeen.args[0], BoxInt32(1));
    EXPECT_EQ(gSeen.args[1], kUndefined);
    EXPECT_EQ(gSeen.args[2], BoxInt32(3));
}

TEST_F(FunctionBuiltins, CallPassesTheRestOfItsArguments) {
    twval f = BoxObject(Recorder(0));
    CallMember("call", f, {});
    EXPECT_EQ(gSeen.self, kUndefined);
    EXPECT_TRUE(gSeen.args.empty());

    // The first argument becomes this and the others move down by one, so 7, 1, 2 arrives as this
    // 7 with arguments 1 and 2.
    CallMember("call", f, {BoxInt32(7), BoxInt32(1), BoxInt32(2)});
    EXPECT_EQ(gSeen.self, BoxInt32(7));
    EXPECT_EQ(SeenInts(), (std::vector<int32_t>{1, 2}));

    EXPECT_EQ(Raised([] { CallMember("call", BoxCString("x"), {}); }), "expected function");
}

TEST_F(FunctionBuiltins, BindFixesThisAndName) {
    twval o = BoxObject(NewEmptyObject());
    CScriptRef* f = Recorder(2);
    // Without a "prototype" on f, its absence from the bound function below would prove nothing.
    f->SetPropertyByName("prototype", BoxObject(NewEmptyObject()));
    twval bound = CallMember("bind", BoxObject(f), {o});
    CScriptRef* b = ValueToFunction(bound);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(ValueCString(b->GetPropertyByName("name")), "bound f");
    EXPECT_EQ(b->GetOwnPropertyRecord(InternAtom("name")).attributes, kAttrConfigurableOnly);
    EXPECT_FALSE(b->HasOwnPropertyByName("prototype"));
    EXPECT_EQ(JS_ToNumber(b->GetPropertyByName("length")), 2);

    // The 99 given as this at the call has to lose against the bound object.
    InvokeFunction(BoxInt32(99), bound, 0, nullptr);
    EXPECT_EQ(gSeen.self, o);

    // Binding again keeps the first this.
    twval rebound = CallMember("bind", bound, {BoxObject(NewEmptyObject())});
    InvokeFunction(kUndefined, rebound, 0, nullptr);
    EXPECT_EQ(gSeen.self, o);
    // Each binding puts its prefix before the name it finds, so two bindings give two prefixes.
    EXPECT_STREQ(ValueCString(ValueToFunction(rebound)->GetPropertyByName("name")), "bound bound f");

    EXPECT_EQ(Raised([&] { CallMember("bind", o, {}); }), "expected function");
}

TEST_F(FunctionBuiltins, BindWithArgumentsPrependsThemAndShortensLength) {
    struct Case {
        uint32_t length;
        double boundLength;
    };
    // The leading null is the this value, so two arguments are bound. A target length of 3 leaves
    // 3 - 2 = 1, while a length of 1 would give -1 and is held at 0.
    for (const Case& c : {Case{3, 1}, Case{1, 0}}) {
        twval bound = CallMember("bind", BoxObject(Recorder(c.length)), {kNull, BoxInt32(1), BoxInt32(2)});
        CScriptRef* b = ValueToFunction(bound);
        EXPECT_EQ(JS_ToNumber(b->GetPropertyByName("length")), c.boundLength);
        EXPECT_STREQ(ValueCString(b->GetPropertyByName("name")), "bound f");
        EXPECT_TRUE(b->HasOwnPropertyByName("[[BoundTargetFunction]]"));
        twval three = BoxInt32(3);
        InvokeFunction(BoxInt32(5), bound, 1, &three);
        // The bound 1 and 2 come first and the 3 from the call follows, whatever length the target
        // declares.
        EXPECT_EQ(SeenInts(), (std::vector<int32_t>{1, 2, 3}));
    }

    // Many arguments go through the allocated vector.
    std::vector<twval> args(1, kNull);
    for (int32_t i = 0; i < 12; i++) args.push_back(BoxInt32(i));
    twval bound = CallMember("bind", BoxObject(Recorder(0)), args);
    // Twelve arguments were bound after the this value, and the call adds two more, which makes
    // 14. The + 1 skips the null at the front of args.
    InvokeFunction(kUndefined, bound, 2, args.data() + 1);
    EXPECT_EQ(gSeen.args.size(), 14u);
}

TEST_F(FunctionBuiltins, ConstructingABoundFunctionUsesTheTargetAsNewTarget) {
    CScriptRef* f = Recorder(2);
    // Installed before bind, so the function is already a constructor when it is bound.
    f->constructHook = RecordConstruct;
    twval bound = CallMember("bind", BoxObject(f), {kNull, BoxInt32(1)});
    ASSERT_TRUE(JS_IsConstructor(bound));
    // The expectation is read from the bound function's own slot and not taken from f, so the test
    // does not depend on the slot holding f itself.
    twval target = ValueToFunction(bound)->GetPropertyByName("[[BoundTargetFunction]]");

    twval two = BoxInt32(2);
    // With undefined no particular new target is asked for. The hook must then see the target and
    // not the bound function, which has no "prototype" to give to an instance.
    JS_Construct(bound, kUndefined, 1, &two);
    EXPECT_EQ(SeenInts(), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(gSeen.newTarget, target);

    // Another new target is passed through.
    twval other = BoxObject(Recorder(0));
    JS_Construct(bound, other, 1, &two);
    EXPECT_EQ(gSeen.newTarget, other);
}

TEST_F(FunctionBuiltins, InstanceTests) {
    CScriptRef* c = Recorder(0);
    VXObjectBase* prototype = NewEmptyObject();
    c->SetPropertyByName("prototype", BoxObject(prototype));
    VXObjectBase* instance = NewEmptyObject();
    // The instance is linked by hand, without constructing it; the check looks at the prototype
    // chain and not at how the object was made.
    instance->SetPrototypeRaw(BoxObject(prototype));
    twval v = BoxObject(instance);

    EXPECT_TRUE(OrdinaryHasInstance(BoxObject(c), v));
    EXPECT_FALSE(OrdinaryHasInstance(BoxObject(c), BoxObject(NewEmptyObject())));
    // A primitive has no chain to search, so the answer is false and not an error.
    EXPECT_FALSE(OrdinaryHasInstance(BoxObject(c), BoxInt32(1)));
    twval hasInstance = FunctionPrototype()->GetPropertyByAtom(gSymbols.hasInstance);
    EXPECT_EQ(InvokeFunction(BoxObject(c), hasInstance, 1, &v), kTrue);
    // When the receiver is not callable, hasInstance also answers false instead of raising.
    EXPECT_EQ(InvokeFunction(BoxObject(NewEmptyObject()), hasInstance, 1, &v), kFalse);

    // The same instance passed a moment ago, so "prototype" is read afresh at each check. A value
    // there that is not an object raises, because there is nothing to compare the chain with.
    c->SetPropertyByName("prototype", BoxInt32(1));
    EXPECT_EQ(Raised([&] { OrdinaryHasInstance(BoxObject(c), v); }), "ES20202 7.3.21 - 5 - Prototype is not an object");

    // A bound function has no "prototype" of its own.
    c->SetPropertyByName("prototype", BoxObject(prototype));
    CScriptRef* bound = ValueToFunction(CallMember("bind", BoxObject(c), {}));
    EXPECT_EQ(Raised([&] { bound->instanceTest(bound, v); }), "NoMessage");
    // The target still passes its own test now that its "prototype" is an object again, so the
    // error above belongs to the bound function alone.
    EXPECT_TRUE(c->instanceTest(c, v));
}

}  // namespace
