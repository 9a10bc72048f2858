/*
 * Tests the seven error constructors, their prototypes, and the errors the runtime raises itself.
 * The position in kTypeNames is the error kind, the same index that gIntrinsics.errorConstructors,
 * gIntrinsics.errorPrototypes and RaiseErrorOfKind take, so the order of the names must match
 * theirs. Global reads the constructor a script would see, Call and Construct take the two routes
 * into it, and OwnNames lists what the result holds. The fixture sets up nothing, so the built-ins
 * must exist beforehand.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Errors.h"
#include "twvm/EsErrors.h"
#include "twvm/Function.h"
#include "twvm/Intrinsics.h"
#include "twvm/JS_Error.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

using namespace tw;

namespace {

using ErrorBuiltins = ::testing::Test;

constexpr const char* kTypeNames[] = {"Error",       "EvalError", "RangeError", "ReferenceError",
                                      "SyntaxError", "TypeError", "URIError"};

twval Global(const char* name) { return CurrentThread().globalObject->GetPropertyByName(name); }

twval Call(twval function, twval self, std::vector<twval> args = {}) {
    return InvokeFunction(self, function, static_cast<int32_t>(args.size()), args.data());
}

twval Construct(twval function, std::vector<twval> args = {}) {
    // The function is passed as its own new target, as a plain new expression does. It must have a
    // construct hook, since the hook is called unchecked.
    CScriptRef* f = ValueToFunction(function);
    return f->constructHook(function, function, static_cast<int32_t>(args.size()), args.data());
}

std::vector<std::string> OwnNames(VXObjectBase* o) {
    std::vector<std::string> names;
    // The order of OwnAtoms is kept, so comparing the result checks the order of the properties as
    // well as their names.
    for (uint32_t atom : o->OwnAtoms()) names.emplace_back(AtomName(atom));
    return names;
}

TEST_F(ErrorBuiltins, CallAndConstructMakeTheSameObject) {
    for (int32_t kind = 0; kind < 7; kind++) {
        twval ctor = Global(kTypeNames[kind]);
        ASSERT_TRUE(ValueIsFunction(ctor)) << kTypeNames[kind];
        EXPECT_EQ(ctor, BoxObject(gIntrinsics.errorConstructors[kind]));
        // Both routes are put through identical checks, because calling an error constructor
        // without new must also produce a full error object.
        for (twval made : {Call(ctor, kUndefined, {BoxCString("x")}), Construct(ctor, {BoxCString("x")})}) {
            VXObjectBase* e = ValueToObjectOrNull(made);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(OwnNames(e), (std::vector<std::string>{"message", "name"}));
            EXPECT_STREQ(ValueCString(e->GetPropertyByName("message")), "x");
            EXPECT_STREQ(ValueCString(e->GetPropertyByName("name")), kTypeNames[kind]);
            EXPECT_EQ(e->GetOwnPropertyRecord(InternAtom("message")).attributes, 0x77);
            EXPECT_EQ(e->prototype, BoxObject(gIntrinsics.errorPrototypes[kind]));
        }
    }
}

TEST_F(ErrorBuiltins, MessageConversion) {
    twval typeError = Global("TypeError");
    struct Case {
        std::vector<twval> args;
        const char* message;
    };
    // The number of arguments decides, not their value: with none the message is empty, but an
    // explicit undefined is converted to the text "undefined". Arguments after the first have no
    // effect.
    const Case cases[] = {
        {{}, ""},
        {{kUndefined}, "undefined"},
        {{BoxInt32(12)}, "12"},
        {{BoxCString("a"), BoxCString("ignored")}, "a"},
    };
    for (const Case& c : cases) {
        VXObjectBase* e = ValueToObjectOrNull(Construct(typeError, c.args));
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(ValueCString(e->GetPropertyByName("message")), c.message);
    }
}

TEST_F(ErrorBuiltins, PrototypeChainsAndDefaults) {
    VXObjectBase* base = gIntrinsics.errorPrototypes[kError];
    if (gIntrinsics.objectPrototype) {
        EXPECT_EQ(base->prototype, BoxObject(gIntrinsics.objectPrototype));
    }
    // Kind 0 is Error itself, whose prototype is the parent of the other six, so the loop starts
    // at 1.
    for (int32_t kind = 1; kind < 7; kind++) EXPECT_EQ(gIntrinsics.errorPrototypes[kind]->prototype, BoxObject(base));
    if (gIntrinsics.functionPrototype) {
        EXPECT_EQ(gIntrinsics.errorConstructors[kTypeError]->prototype, BoxObject(gIntrinsics.functionPrototype));
    }

    VXObjectBase* proto = gIntrinsics.errorPrototypes[kRangeError];
    // This is the complete list in order, so adding, removing or moving a default on the prototype
    // means changing it here too.
    EXPECT_EQ(OwnNames(proto), (std::vector<std::string>{"name", "message", "toString", "columnNumber", "lineNumber",
                                                         "fileName", "stack", "longMessage", "script", "stacktrace",
                                                         "line", "column", "constructor"}));
    for (uint32_t atom : proto->OwnAtoms())
        EXPECT_EQ(proto->GetOwnPropertyRecord(atom).attributes, 0x76) << AtomName(atom);
    EXPECT_EQ(gIntrinsics.errorConstructors[kRangeError]->GetOwnPropertyRecord(InternAtom("prototype")).attributes,
              0x70);
    EXPECT_EQ(CurrentThread().globalObject->GetOwnPropertyRecord(InternAtom("RangeError")).attributes, 0x77);

    // An error object inherits the defaults.
    VXObjectBase* e = ValueToObjectOrNull(Construct(Global("RangeError"), {BoxCString("m")}));
    ASSERT_NE(e, nullptr);
    // The object itself owns just "message" and "name", so these reads are answered by the
    // prototype. The position defaults differ: -1 for lineNumber and columnNumber, but 0 for line
    // and column.
    EXPECT_EQ(e->OpGetByName("lineNumber"), BoxInt32(-1));
    EXPECT_EQ(e->OpGetByName("columnNumber"), BoxInt32(-1));
    EXPECT_EQ(e->OpGetByName("line"), BoxInt32(0));
    EXPECT_EQ(e->OpGetByName("column"), BoxInt32(0));
    for (const char* name : {"fileName", "stack", "longMessage", "script"})
        EXPECT_STREQ(ValueCString(e->OpGetByName(name)), "") << name;
    VXArray* trace = ValueAs<VXArray>(e->OpGetByName("stacktrace"));
    ASSERT_NE(trace, nullptr);
    EXPECT_EQ(trace->Length(), 0u);
    // Each prototype has its own toString function object.
    EXPECT_NE(proto->GetPropertyByName("toString"), base->GetPropertyByName("toString"));
}

TEST_F(ErrorBuiltins, ToString) {
    twval toString = gIntrinsics.errorPrototypes[kError]->GetPropertyByName("toString");
    struct Case {
        twval name;
        twval message;
        const char* expected;
    };
    // The separator appears only when both parts have text: "E" and "msg" give "E: msg", while an
    // empty part drops the ": " with it. Numbers are converted, so 7 and 8 give "7: 8".
    const Case cases[] = {
        {BoxCString(""), BoxCString("msg"), "msg"},
        {BoxCString("E"), BoxCString(""), "E"},
        {BoxCString("E"), BoxCString("msg"), "E: msg"},
        {BoxInt32(7), BoxInt32(8), "7: 8"},
        {kUnset, kUnset, "Error"},  // both inherited from Error.prototype
    };
    for (const Case& c : cases) {
        VXObjectBase* o = VXObjectBase::Create();
        o->SetPrototypeRaw(BoxObject(gIntrinsics.errorPrototypes[kError]));
        // kUnset leaves the property off the object, so the lookup falls through to the prototype.
        // There the name is "Error" and the message is empty, which gives "Error" without a
        // separator.
        if (c.name != kUnset) o->PutPropertyByName("name", c.name, 0x77);
        if (c.message != kUnset) o->PutPropertyByName("message", c.message, 0x77);
        EXPECT_STREQ(ValueCString(Call(toString, BoxObject(o))), c.expected);
    }

    try {
        Call(toString, BoxInt32(1));
        ADD_FAILURE() << "no error";
    } catch (const ScriptException& e) {
        VXObjectBase* error = ValueToObjectOrNull(e.value);
        ASSERT_NE(error, nullptr);
        // The exact prototype is compared, so a TypeError would not pass in place of a plain
        // Error.
        EXPECT_EQ(error->prototype, BoxObject(gIntrinsics.errorPrototypes[kError]));
        EXPECT_STREQ(ValueCString(error->GetPropertyByName("message")), "expected object");
    }
}

TEST_F(ErrorBuiltins, RaisedErrorsAreInstancesOfTheirKind) {
    for (int32_t kind = 0; kind < 7; kind++) {
        // A script that replaced the global binding does not change what the runtime raises.
        twval saved = Global(kTypeNames[kind]);
        // The replacement is a number, so a runtime that looked the constructor up through the
        // global object would have nothing usable to construct with.
        CurrentThread().globalObject->PutPropertyByName(kTypeNames[kind], BoxInt32(0), 0x77);
        try {
            RaiseErrorOfKind(kind, "boom");
        } catch (const ScriptException& e) {
            VXObjectBase* error = ValueToObjectOrNull(e.value);
            ASSERT_NE(error, nullptr) << kTypeNames[kind];
            EXPECT_EQ(error->prototype, BoxObject(gIntrinsics.errorPrototypes[kind]));
            // The instance test uses the constructor kept in gIntrinsics, since the global name
            // still holds the number at this point.
            EXPECT_TRUE(DefaultInstanceTest(ValueToFunction(BoxObject(gIntrinsics.errorConstructors[kind])), e.value));
            EXPECT_STREQ(ValueCString(error->GetPropertyByName("message")), "boom");
        }
        // The saved constructor goes back under the attributes the binding had, so later tests
        // find it unchanged.
        CurrentThread().globalObject->PutPropertyByName(kTypeNames[kind], saved, 0x77);
    }
}

}  // namespace
