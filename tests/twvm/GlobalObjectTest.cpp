/*
 * Exercises the functions and values that scripts find on the thread's global object, looking each
 * one up by name and running it through InvokeFunction. Results are compared as boxed values, and
 * expected failures go through Raised, whose text is matched in full. The tests share one global
 * object and one ThreadContext per thread, so a test that changes thread state, as the
 * with-iteration one does, has to bring it back before it ends. The last test does the same for
 * the members of the $262 host object.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Thrown.h"
#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Intrinsics.h"
#include "twvm/Property.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

using namespace tw;
using tw::test::Raised;

namespace {

twval Global(const char* name) { return CurrentThread().globalObject->GetPropertyByName(name); }

// An initializer_list gives only const elements, so the arguments are copied into a vector, whose
// data() is a writable array that lives until the call returns. With no self given, the callee
// runs with undefined as its this value.
twval CallGlobal(const char* name, std::initializer_list<twval> args, twval self = kUndefined) {
    std::vector<twval> v(args);
    return InvokeFunction(self, Global(name), static_cast<int32_t>(v.size()), v.data());
}

twval Nothing(twval, twval, int32_t, twval*) { return kUndefined; }

TEST(GlobalObject, TypeOf) {
    struct Case {
        twval v;
        const char* name;
    };
    // The rows cover values that are easy to confuse: null reports "object" but a null pointer
    // reports "[[unknown]]", unset and undefined share one name, and the int32, int64 and double
    // forms are all "number".
    const Case cases[] = {
        {kNull, "object"},
        {BoxObject(NewNativeFunction(Nothing, 0, false, "f")), "function"},
        {BoxObject(VXObjectBase::Create()), "object"},
        {BoxInt32(1), "number"},
        {BoxInt64(1), "number"},
        {BoxDouble(1.5), "number"},
        {BoxPtr(nullptr), "[[unknown]]"},
        {kUnset, "undefined"},
        {kUndefined, "undefined"},
        {kTrue, "boolean"},
        {BoxCString("s"), "string"},
        {BoxBigInt(BigIntValue{}), "bigint"},
        {BoxSymbol(NewSymbolAtom(), nullptr), "symbol"},
    };
    for (const Case& c : cases) EXPECT_STREQ(ValueCString(CallGlobal("@@typeof@@", {c.v})), c.name) << c.name;
}

TEST(GlobalObject, IsFiniteAndIsNaN) {
    for (double d : {NAN, INFINITY, -INFINITY}) EXPECT_EQ(CallGlobal("isFinite", {BoxDouble(d)}), kFalse);
    // Strings are converted before the test is made: "12" becomes a finite number, while "abc" has
    // no numeric value and so counts as NaN.
    EXPECT_EQ(CallGlobal("isFinite", {BoxCString("12")}), kTrue);
    EXPECT_EQ(CallGlobal("isNaN", {BoxCString("abc")}), kTrue);
}

TEST(GlobalObject, Delete) {
    // With one argument nothing is removed and the answer depends on the value alone: NaN gives
    // false and 5 gives true. The calls with two arguments take an object and a property name.
    EXPECT_EQ(CallGlobal("@@delete@@", {BoxDouble(NAN)}), kFalse);
    EXPECT_EQ(CallGlobal("@@delete@@", {BoxDouble(5)}), kTrue);
    VXObjectBase* o = VXObjectBase::Create();
    o->SetPropertyByName("x", BoxInt32(1));
    EXPECT_EQ(CallGlobal("@@delete@@", {BoxObject(o), BoxCString("x")}), kTrue);
    // The true result doesn't prove a removal, since the call with just 5 returns true as well, so
    // the property is looked for directly.
    EXPECT_FALSE(o->HasOwnPropertyByName("x"));
    // A number is accepted as the single argument above, but as the holder of a named property it
    // raises.
    EXPECT_EQ(Raised([] { CallGlobal("@@delete@@", {BoxInt32(1), BoxCString("x")}); }), "expected object");
}

TEST(GlobalObject, NewAndInstanceOf) {
    CScriptRef* arrow = NewScriptFunction("arrow", nullptr, 0, nullptr, kFunctionNoPrototype, 0);
    EXPECT_EQ(Raised([&] { CallGlobal("@@new@@", {BoxObject(arrow)}); }),
              "Trying to construct something that does not have a constructor");
    CScriptRef* ctor = NewNativeFunction(Nothing, 0, true, "C");
    // Nothing returns undefined, so the object that comes back is supplied by the construction
    // itself and not by the constructor's result.
    EXPECT_TRUE(ValueToObjectOrNull(CallGlobal("@@new@@", {BoxObject(ctor)})));
    // The left side is undefined in both calls, yet each one raises instead of answering false: a
    // bad right side is an error whatever the left side is. A non-object and an object that can't
    // be called have separate messages.
    EXPECT_EQ(Raised([] {
                  CallGlobal("@@instanceof@@", {kUndefined, BoxInt32(1)});
              }),
              "Trying to look for instances of something which isn't an object");
    EXPECT_EQ(Raised([] {
                  CallGlobal("@@instanceof@@", {kUndefined, BoxObject(VXObjectBase::Create())});
              }),
              "Trying to find instances of something which isn't a function (2)");
}

TEST(GlobalObject, NewObjectAndArray) {
    // Arguments are read as name and value pairs. Three arguments make the single pair "a" = 1,
    // and "b" has no value to go with it.
    twval o = CallGlobal("@@NewObject@@", {BoxCString("a"), BoxInt32(1), BoxCString("b")});
    VXObjectBase* obj = ValueToObjectOrNull(o);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->GetPropertyByName("a"), BoxInt32(1));
    EXPECT_EQ(obj->OwnAtoms().size(), 1u);  // the odd third argument is ignored
    twval a = CallGlobal("@@NewArray@@", {BoxInt32(7), BoxInt32(8)});
    VXArray* array = ValueAs<VXArray>(a);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->length, 2u);
}

// A literal site makes objects from the same names again and again, and later objects start in
// the shape the first one ended in. Each case runs twice so the second run takes that path; the
// names are checked by their text, whatever string value carries them.
TEST(GlobalObject, ObjectLiteralsRepeatedFromOneSiteKeepTheirOwnNames) {
    // These two values are reused across the cases, so most literals get the very same string
    // value for a name. The cases that call BoxCString again supply a separately made one.
    const twval x = BoxCString("x"), y = BoxCString("y");
    const struct Case {
        const char* label;
        std::vector<twval> args;
        // This can be shorter than half of args: the repeated name passes four arguments and
        // leaves one property.
        std::vector<std::pair<const char*, twval>> expected;  // own properties in order
    } cases[] = {
        {"two names", {x, BoxInt32(1), y, BoxInt32(2)}, {{"x", BoxInt32(1)}, {"y", BoxInt32(2)}}},
        // Same first name and count, another second name: not the layout above.
        {"another second name", {x, BoxInt32(3), BoxCString("z"), BoxInt32(4)}, {{"x", BoxInt32(3)}, {"z", BoxInt32(4)}}},
        // Another string with the same text names the same property.
        {"equal text, other string", {x, BoxInt32(5), BoxCString("y"), BoxInt32(6)},
         {{"x", BoxInt32(5)}, {"y", BoxInt32(6)}}},
        {"a repeated name keeps the last value", {x, BoxInt32(7), x, BoxInt32(8)}, {{"x", BoxInt32(8)}}},
        {"a number name", {BoxInt32(3), BoxInt32(9), y, BoxInt32(10)}, {{"3", BoxInt32(9)}, {"y", BoxInt32(10)}}},
        {"nine names",
         {BoxCString("a"), BoxInt32(1), BoxCString("b"), BoxInt32(2), BoxCString("c"), BoxInt32(3), BoxCString("d"),
          BoxInt32(4), BoxCString("e"), BoxInt32(5), BoxCString("f"), BoxInt32(6), BoxCString("g"), BoxInt32(7),
          BoxCString("h"), BoxInt32(8), BoxCString("i"), BoxInt32(9)},
         {{"a", BoxInt32(1)}, {"b", BoxInt32(2)}, {"c", BoxInt32(3)}, {"d", BoxInt32(4)}, {"e", BoxInt32(5)},
          {"f", BoxInt32(6)}, {"g", BoxInt32(7)}, {"h", BoxInt32(8)}, {"i", BoxInt32(9)}}},
    };
    // The rounds are the outer loop, so every other case runs between the two runs of any one
    // case. The second "two names" literal, for example, comes straight after "nine names", and
    // must still end with x and y only.
    for (int round = 0; round < 2; round++) {
        for (const Case& c : cases) {
            // The table is const and InvokeFunction is given a writable array, so each run works
            // on its own copy. CallGlobal doesn't fit here because an initializer_list can't be
            // built from a vector whose size varies by row.
            std::vector<twval> args = c.args;
            twval o = InvokeFunction(kUndefined, Global("@@NewObject@@"), static_cast<int32_t>(args.size()), args.data());
            VXObjectBase* obj = ValueToObjectOrNull(o);
            ASSERT_NE(obj, nullptr) << c.label;
            const std::vector<uint32_t>& atoms = obj->OwnAtoms();
            // The assert keeps the loop below inside c.expected. In the second round it also shows
            // that "later", added to the first round's object, has not leaked into the layout that
            // new literals start from.
            ASSERT_EQ(atoms.size(), c.expected.size()) << c.label << " round " << round;
            for (size_t i = 0; i < atoms.size(); i++) {
                EXPECT_EQ(atoms[i], InternAtom(c.expected[i].first)) << c.label << " round " << round;
                EXPECT_EQ(obj->GetPropertyByName(c.expected[i].first), c.expected[i].second) << c.label;
            }
            // Still an ordinary object that takes further properties.
            obj->PutOwnProperty(InternAtom("later"), kTrue, kAttrDefault);
            EXPECT_EQ(obj->GetPropertyByName("later"), kTrue) << c.label;
            // Adding a property must not move or overwrite the values already stored, so the first
            // one is read again.
            EXPECT_EQ(obj->GetPropertyByName(c.expected[0].first), c.expected[0].second) << c.label;
        }
    }
    // A Kel literal from the same names gets the Kel prototype as well.
    std::vector<twval> args = {x, BoxInt32(1), y, BoxInt32(2)};
    // The count is written out and must match the size of args: two names and two values.
    twval k = InvokeFunction(kUndefined, Global("@@NewKelObject@@"), 4, args.data());
    EXPECT_EQ(ValueToObjectOrNull(k)->prototype, BoxObject(gIntrinsics.kelObjectPrototype));
    EXPECT_EQ(ValueToObjectOrNull(k)->GetPropertyByName("y"), BoxInt32(2));
}

TEST(GlobalObject, FixedValues) {
    VXObjectBase* global = CurrentThread().globalObject;
    EXPECT_EQ(Global("globalThis"), BoxObject(global));
    EXPECT_EQ(Global("$MAX_ITERATIONS"), BoxInt32(65535));
    for (const char* name : {"undefined", "NaN", "Infinity"}) {
        // The raw bits are kept and compared because NaN is one of the names, and a numeric
        // comparison would find it unequal to itself.
        twval before = Global(name);
        // A refused write or delete is reported through the return value, not by raising, so both
        // results are checked along with the unchanged value.
        EXPECT_FALSE(global->OpSet(InternAtom(name), BoxInt32(1))) << name;
        EXPECT_EQ(global->OpDelete(InternAtom(name)), kFalse) << name;
        EXPECT_EQ(Global(name).bits, before.bits) << name;
    }
}

TEST(GlobalObject, SimpleBindAndThis) {
    VXObjectBase* self = VXObjectBase::Create();
    twval bound = CallGlobal("@@SimpleBind@@", {BoxObject(self), Global("@@This@@")});
    // The function is called with 3 as its this value but reports the bound object, so the binding
    // wins over what the caller passes.
    EXPECT_EQ(InvokeFunction(BoxInt32(3), bound, 0, nullptr), BoxObject(self));
    EXPECT_EQ(Raised([] { CallGlobal("@@SimpleBind@@", {kUndefined, BoxInt32(1)}); }), "expected function");
}

}  // namespace

namespace {

// The global object's own properties from "globalThis" on: names in definition order, with their
// attribute bytes.
TEST(GlobalObject, PropertiesInOrderWithTheirAttributes) {
    // Position matters as much as content: entry i is compared with the i-th property counted from
    // "globalThis". A global defined in the middle of this run shifts all those after it, so it
    // has to be added here at the same place.
    std::vector<std::pair<std::string, uint8_t>> expected = {
        {"globalThis", 112}, {"NaN", 112}, {"Infinity", 112}, {"undefined", 112},
        {"pointer_null", 119}, {"pointer_invalid", 119}, {"parseInt", 118}, {"parseFloat", 118},
        {"isNaN", 118}, {"isFinite", 118}, {"decodeURI", 118}, {"decodeURIComponent", 118},
        {"encodeURI", 118}, {"encodeURIComponent", 118},
    };
    for (const char* name :
         {"$PRINT", "print", "$FAIL", "$ERROR", "ERROR", "testFailed", "@@typeof@@", "@@new@@", "@@delete@@",
          "@@throw@@", "@@instanceof@@", "@@This@@", "@@Null@@", "@@GlobalScope@@", "@@NewArray@@",
          "@@NewArrayKelv2@@", "@@NewObject@@", "@@NewKelObject@@", "@@SetOther@@", "@@DefineGetterSetter@@",
          "@@ForInIterator@@", "@@ForInIteratorGetNext@@", "@@ForOfIterator@@", "@@ForOfIteratorGetNext@@",
          "@@ForAsyncOfIterator@@", "@@ForAsyncOfIteratorGetNext@@", "@@IteratorRest@@", "@@ObjectIteratorRest@@",
          "@@ToNumber@@", "@@KelToInt32@@", "@@WithIterator@@", "@@WithIteratorGetNext@@", "@@WithIteratorDelete@@",
          "@@KelToNumber@@", "@@KelIsNullish@@", "@@ReferenceError@@", "@@TypeError@@", "@@SimpleBind@@",
          "@@ClassConstructorCreate@@", "@@ClassExtends@@", "@@ClassInitVars@@", "@@ClassStaticField@@",
          "@@ClassMethod@@", "@@ClassGetterMethod@@", "@@ClassSetterMethod@@", "@@GeneratorGetState@@",
          "@@GeneratorYield@@", "@@GeneratorComplete@@", "@@GeneratorGetYieldIndex@@", "@@GeneratorYieldStar@@",
          "@@GeneratorYieldStarActive@@", "@@GeneratorYieldStarActivate@@", "@@GeneratorIsReturnSet@@",
          "@@GeneratorGetReturnValue@@", "@@GeneratorIsThrowSet@@", "@@GeneratorGetThrowValue@@",
          "@@AsyncFunctionStart@@", "%Await%", "%AsyncReturn%"})
        expected.emplace_back(name, 119);
    // This entry has a different attribute byte from its neighbours, which is why the list of 119
    // names is split in two around it.
    expected.emplace_back("$MAX_ITERATIONS", 118);
    for (const char* name : {"@@Exponentiate@@", "@@in@@", "@@PrivateName@@", "@@PrivateGet@@", "@@PrivateSet@@",
                             "@@PrivateDefine@@", "@@PrivateHas@@", "@@SuperGet@@", "@@SuperSet@@"})
        expected.emplace_back(name, 119);

    VXObjectBase* global = CurrentThread().globalObject;
    const std::vector<uint32_t>& atoms = global->OwnAtoms();
    // Properties defined ahead of "globalThis" are skipped. If that name is absent, start ends at
    // atoms.size() and the assert below fails before any index is used. The assert asks for at
    // least the expected count, so further properties may follow the list.
    size_t start = 0;
    while (start < atoms.size() && std::string(AtomName(atoms[start])) != "globalThis") start++;
    ASSERT_GE(atoms.size(), start + expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_EQ(AtomName(atoms[start + i]), expected[i].first) << i;
        EXPECT_EQ(global->GetOwnPropertyRecord(atoms[start + i]).attributes, expected[i].second) << expected[i].first;
    }
    // The global parseInt and Number.parseInt must be the same function value, not two functions
    // that behave alike.
    EXPECT_EQ(Global("parseInt"), ValueToObjectOrNull(Global("Number"))->GetPropertyByName("parseInt"));
    EXPECT_EQ(global->prototype, BoxObject(gIntrinsics.objectPrototype));
}

TEST(GlobalObject, KelConversions) {
    VXArray* array = VXArray::Create(0, kArrayFillUndefined);
    EXPECT_EQ(CallGlobal("@@KelToNumber@@", {BoxCString("12.5")}), BoxDouble(12.5));
    // Converted results are expected in double form, so true becomes 1.0 and not the int32 1.
    EXPECT_EQ(CallGlobal("@@KelToNumber@@", {kTrue}), BoxDouble(1));
    EXPECT_EQ(Raised([&] { CallGlobal("@@KelToNumber@@", {BoxLeaf(array)}); }), "Could not convert array to a number");
    EXPECT_EQ(Raised([] { CallGlobal("@@KelToNumber@@", {kUndefined}); }), "Could not convert undefined to a number");
    // Unlike isNaN, which takes "abc" as NaN, this conversion raises for text that isn't a number
    // and quotes the text in the message.
    EXPECT_EQ(Raised([] { CallGlobal("@@KelToNumber@@", {BoxCString("abc")}); }),
              "unable to convert string \"abc\" to number");
    struct Case {
        twval v;
        twval nullish;
    };
    // Only undefined, null and the null pointer are nullish. Zero and the empty string, though
    // false in a condition, are not.
    for (const Case& c : {Case{kUndefined, kTrue}, Case{kNull, kTrue}, Case{BoxPtr(nullptr), kTrue},
                          Case{BoxInt32(0), kFalse}, Case{BoxCString(""), kFalse}})
        EXPECT_EQ(CallGlobal("@@KelIsNullish@@", {c.v}), c.nullish);
}

TEST(GlobalObject, ErrorIntrinsicsMakeErrorsWithoutThrowing) {
    twval e = CallGlobal("@@TypeError@@", {BoxCString("bad")});
    // The temporary vector lives until the end of the full expression, so the pointer from data()
    // stays valid during the call.
    EXPECT_EQ(InvokeFunction(kUndefined, Global("@@instanceof@@"), 2, std::vector<twval>{e, Global("TypeError")}.data()),
              kTrue);
    EXPECT_EQ(tw::test::ThrownText(e), "bad");
    twval r = CallGlobal("@@ReferenceError@@", {BoxCString("x")});
    EXPECT_STREQ(ValueCString(ValueToObjectOrNull(r)->OpGetByName("name")), "ReferenceError");
}

TEST(GlobalObject, AwaitIntrinsicGivesUndefined) {
    EXPECT_EQ(CallGlobal("%Await%", {BoxInt32(4)}), kUndefined);
}

TEST(GlobalObject, WithIteration) {
    ThreadContext& thread = CurrentThread();
    // Saved so that the end of the iteration can be checked to put the former value back.
    twval otherBefore = thread.other;
    VXObjectBase* target = VXObjectBase::Create();
    twval self = BoxObject(VXObjectBase::Create());
    EXPECT_EQ(CallGlobal("@@WithIterator@@", {BoxObject(target)}, self), BoxObject(target));
    EXPECT_EQ(thread.other, self);  // the statement's caller becomes "other" in the body
    // The starting call has already returned target, but that doesn't use it up: the first step
    // gives target again and the second gives undefined, which marks the end.
    EXPECT_EQ(CallGlobal("@@WithIteratorGetNext@@", {}), BoxObject(target));
    EXPECT_EQ(CallGlobal("@@WithIteratorGetNext@@", {}), kUndefined);
    // Each successful start needs this matching call. It restores thread.other and leaves
    // thread.withStack empty.
    CallGlobal("@@WithIteratorDelete@@", {});
    EXPECT_EQ(thread.other, otherBefore);
    EXPECT_TRUE(thread.withStack.empty());

    // An id that names no instance visits nothing and leaves "other" alone.
    CallGlobal("@@WithIterator@@", {BoxInt32(100001)}, self);
    EXPECT_EQ(thread.other, otherBefore);
    EXPECT_EQ(CallGlobal("@@WithIteratorGetNext@@", {}), kUndefined);
    // A start that visits nothing still has to be closed. The check of withStack at the end of the
    // test would otherwise find its entry.
    CallGlobal("@@WithIteratorDelete@@", {});

    // No delete call follows these two, because a start that raises must leave nothing on
    // withStack.
    EXPECT_EQ(Raised([] { CallGlobal("@@WithIterator@@", {kNull}); }), "With iterator called on undefined reference");
    EXPECT_EQ(Raised([] { CallGlobal("@@WithIterator@@", {BoxPtr(nullptr)}); }), "With iterator called on pointer");
    EXPECT_TRUE(thread.withStack.empty());
}

TEST(TestHost, Members) {
    twval host = Global("$262");
    VXObjectBase* h = ValueToObjectOrNull(host);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(InvokeFunction(host, h->GetPropertyByName("createRealm"), 0, nullptr), host);
    EXPECT_EQ(h->GetPropertyByName("global"), BoxObject(CurrentThread().globalObject));
    twval one = BoxCString("1");
    // Raised gives back only the text, and here the kind of the thrown value matters too, so the
    // exception is caught directly. ADD_FAILURE is reached only if the call returns normally.
    try {
        InvokeFunction(host, h->GetPropertyByName("evalScript"), 1, &one);
        ADD_FAILURE() << "evalScript returned";
    } catch (const ScriptException& e) {
        EXPECT_TRUE(ValueIsString(e.value));  // a string, not an error object
        EXPECT_STREQ(ValueCString(e.value), "eval not supported");
    }
    VXObjectBase* agent = ValueToObjectOrNull(h->GetPropertyByName("agent"));
    ASSERT_NE(agent, nullptr);
    twval zero = BoxInt32(0);
    EXPECT_EQ(InvokeFunction(kUndefined, agent->GetPropertyByName("sleep"), 1, &zero), kUndefined);
    EXPECT_EQ(Raised([&] { InvokeFunction(kUndefined, agent->GetPropertyByName("start"), 0, nullptr); }),
              "not implemented");

    // Only an ArrayBuffer loses its data.
    twval detach = h->GetPropertyByName("detachArrayBuffer");
    twval plain = BoxObject(VXObjectBase::Create());
    EXPECT_EQ(Raised([&] { InvokeFunction(host, detach, 1, &plain); }),
              "detachArrayBuffer: argument is not an ArrayBuffer");
    // An ordinary object given a byte length property and a native slot is accepted as an
    // ArrayBuffer, while plain, which has neither, is refused. Both start with values other than
    // the detached ones, so the change shows: the slot goes from 1 to undefined and the length
    // from 16 to 0.
    VXObjectBase* buffer = VXObjectBase::Create();
    buffer->PutPropertyByName("[[ArrayBufferByteLength]]", BoxInt32(16), kAttrDefault);
    buffer->nativeSlot = BoxInt32(1);
    twval b = BoxObject(buffer);
    InvokeFunction(host, detach, 1, &b);
    EXPECT_EQ(buffer->nativeSlot, kUndefined);
    EXPECT_EQ(buffer->GetPropertyByName("[[ArrayBufferByteLength]]"), BoxInt32(0));
}

}  // namespace
