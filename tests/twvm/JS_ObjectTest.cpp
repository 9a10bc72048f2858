/*
 * Checks the Object constructor, its static functions and the members of Object.prototype, plus
 * JS_IsPrimitive. The fixture installs the builtin if it is absent and offers two ways in: Static
 * goes through InvokeFunction, while Proto runs a member's native code directly so that the
 * receiver arrives unchanged. Thrown reduces an exception to its message text, which the tests
 * compare in full, so the exact wording is part of the checked behaviour. Objects are mostly built
 * fresh in each test, but EntrySource keeps its state in static members that Make resets before
 * each use.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Thrown.h"
#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Conversions.h"
#include "twvm/Descriptor.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Intrinsics.h"
#include "twvm/JS_Object.h"
#include "twvm/Leaves.h"
#include "twvm/Property.h"
#include "twvm/ThreadContext.h"

namespace tw {
namespace {

// Holds only static helpers, so they can be called from lambdas that capture nothing.
class JsObjectTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The guard keeps ObjectInit from running again
    // when the global object already has "Object", which would otherwise risk replacing objects
    // that other code holds.
    static void SetUpTestSuite() {
        if (!CurrentThread().globalObject->HasOwnPropertyByName("Object")) ObjectInit();
    }

    static VXObjectBase* ObjectCtor() {
        return ValueToObjectOrNull(CurrentThread().globalObject->GetPropertyByName("Object"));
    }

    // The function is looked up on the holder, but the receiver is passed separately, so the two
    // need not be the same object.
    static twval CallOn(VXObjectBase* holder, const char* name, twval self, std::vector<twval> args) {
        twval f = holder->GetPropertyByName(name);
        return InvokeFunction(self, f, static_cast<int32_t>(args.size()), args.data());
    }
    static twval Static(const char* name, std::vector<twval> args) {
        return CallOn(ObjectCtor(), name, kUndefined, std::move(args));
    }
    // Calls the member's native body directly: the call machinery would replace an undefined or null
    // this with the global object, and these members answer such a this themselves.
    static twval Proto(const char* name, twval self, std::vector<twval> args = {}) {
        twval f = gIntrinsics.objectPrototype->GetPropertyByName(name);
        CScriptRef* function = ValueToFunction(f);
        EXPECT_NE(function, nullptr) << name;
        // The cast is valid only for a function whose code field holds a native entry point, which
        // is what the builtin members are expected to be.
        auto native = reinterpret_cast<NativeFunction>(function->code);
        // The function value is passed as the second argument, because a native body receives both
        // its receiver and itself.
        return native(self, f, static_cast<int32_t>(args.size()), args.data());
    }

    // The message of what a call threw: the text of a thrown string or the "message" of an error.
    template <class F>
    static std::string Thrown(F&& f) {
        try {
            f();
        } catch (const ScriptException& e) {
            // Both forms of error occur, a plain string and an error object, so callers need not
            // know which one a member raises.
            if (ValueIsString(e.value)) return tw::test::ThrownText(e.value);
            if (VXObjectBase* o = ValueToObjectOrNull(e.value)) return ValueCString(o->OpGetByName("message"));
            return "<other value>";
        }
        // A marker rather than a test failure, so that a test can also compare against it to state
        // that a call must succeed.
        return "<nothing thrown>";
    }

    static std::string Text(const twval& v) { return ValueCString(v); }
    static twval Obj(VXObjectBase* o) { return BoxObject(o); }

    static std::vector<std::string> StringList(const twval& v) {
        VXArray* a = ValueAs<VXArray>(v);
        EXPECT_NE(a, nullptr);
        std::vector<std::string> out;
        if (!a) return out;
        // Elements go through JS_ToString, so numbers can be compared as text too: the value 5
        // becomes "5".
        for (uint64_t i = 0; i < a->Length(); i++) out.push_back(JS_ToString(a->Get(i))->Text());
        return out;
    }
};

TEST_F(JsObjectTest, ToStringTags) {
    // A string stored under the toStringTag symbol replaces "Object" in the result. A tag of
    // another kind, such as the number 3 below, is ignored and the default stays.
    VXObjectBase* tagged = OrdinaryObjectCreate();
    tagged->PutOwnProperty(gSymbols.toStringTag, BoxCString("AMuchLongerTagThanObject"), kAttrDefault);
    VXObjectBase* numericTag = OrdinaryObjectCreate();
    numericTag->PutOwnProperty(gSymbols.toStringTag, BoxInt32(3), kAttrDefault);
    // Null shares the text of undefined here, so both give "[object Undefined]".
    struct Case {
        twval self;
        const char* expected;
    } cases[] = {
        {kUndefined, "[object Undefined]"},
        {kNull, "[object Undefined]"},
        {Obj(OrdinaryObjectCreate()), "[object Object]"},
        {Obj(tagged), "[object AMuchLongerTagThanObject]"},
        {Obj(numericTag), "[object Object]"},
    };
    for (const Case& c : cases) EXPECT_EQ(Text(Proto("toString", c.self)), c.expected);
    // A primitive number as receiver is not wrapped first; it is rejected.
    EXPECT_EQ(Thrown([] { Proto("toString", BoxInt32(1)); }), "expected object");
}

TEST_F(JsObjectTest, PrototypeMemberErrors) {
    struct Case {
        const char* member;
        twval self;
        std::vector<twval> args;
        // The isPrototypeOf rows pass a real object because a missing or primitive argument would
        // return false before the receiver is examined, and no error would appear. Note that
        // valueOf has its own text for null and undefined, while toLocaleString reports "expected
        // object" for undefined.
        const char* message;
    } cases[] = {
        {"valueOf", kUndefined, {}, "Object.prototype.ValueOf() could not convert NULL to an Object"},
        {"valueOf", kNull, {}, "Object.prototype.ValueOf() could not convert NULL to an Object"},
        {"isPrototypeOf",
         kNull,
         {Obj(OrdinaryObjectCreate())},
         "Object.prototype.Value()Of could not convert NULL to an Object"},
        {"isPrototypeOf", BoxInt32(2), {Obj(OrdinaryObjectCreate())}, "expected object"},
        {"hasOwnProperty", BoxInt32(2), {BoxCString("a")}, "expected object"},
        {"propertyIsEnumerable", kTrue, {BoxCString("a")}, "expected object"},
        {"toLocaleString", kUndefined, {}, "expected object"},
    };
    for (const Case& c : cases) EXPECT_EQ(Thrown([&] { Proto(c.member, c.self, c.args); }), c.message) << c.member;
}

TEST_F(JsObjectTest, PrototypeMembers) {
    VXObjectBase* parent = OrdinaryObjectCreate();
    VXObjectBase* child = OrdinaryObjectCreate();
    // Builds the chain child, parent, Object.prototype, so the tests below can tell own properties
    // from inherited ones and direct parents from distant ones.
    child->SetPrototypeRaw(Obj(parent));
    child->PutPropertyByName("shown", BoxInt32(1), kAttrDefault);
    child->PutPropertyByName("hidden", BoxInt32(2), kAttrHidden);
    parent->PutPropertyByName("inherited", BoxInt32(3), kAttrDefault);

    // A primitive receiver comes back unwrapped.
    EXPECT_EQ(Proto("valueOf", BoxInt32(5)), BoxInt32(5));
    EXPECT_EQ(Proto("hasOwnProperty", Obj(child), {BoxCString("hidden")}), kTrue);
    EXPECT_EQ(Proto("hasOwnProperty", Obj(child), {BoxCString("inherited")}), kFalse);
    EXPECT_EQ(Proto("propertyIsEnumerable", Obj(child), {BoxCString("shown")}), kTrue);
    EXPECT_EQ(Proto("propertyIsEnumerable", Obj(child), {BoxCString("hidden")}), kFalse);
    // Being enumerable on the parent is not enough; the property must be the child's own.
    EXPECT_EQ(Proto("propertyIsEnumerable", Obj(child), {BoxCString("inherited")}), kFalse);

    EXPECT_EQ(Proto("isPrototypeOf", Obj(parent), {Obj(child)}), kTrue);
    // The search climbs more than one level: Object.prototype is two steps above the child.
    EXPECT_EQ(Proto("isPrototypeOf", Obj(gIntrinsics.objectPrototype), {Obj(child)}), kTrue);
    EXPECT_EQ(Proto("isPrototypeOf", Obj(child), {Obj(parent)}), kFalse);
    // An object does not count as its own prototype, so the search starts at the argument's
    // prototype and not at the argument.
    EXPECT_EQ(Proto("isPrototypeOf", Obj(child), {Obj(child)}), kFalse);
    // A missing or primitive argument answers false before this is looked at.
    EXPECT_EQ(Proto("isPrototypeOf", kNull, {}), kFalse);
    EXPECT_EQ(Proto("isPrototypeOf", kUndefined, {BoxInt32(1)}), kFalse);
}

// Returns a text the builtin toString would not produce, so seeing "custom" proves that this
// function was the one called.
twval ReturnTag(twval, twval, int32_t, twval*) { return BoxCString("custom"); }

TEST_F(JsObjectTest, ToLocaleStringCallsInheritedToString) {
    VXObjectBase* parent = OrdinaryObjectCreate();
    parent->PutObjectPropertyByName("toString", NewNativeFunction(ReturnTag, 0, false, "toString"), kAttrHidden);
    VXObjectBase* child = OrdinaryObjectCreate();
    child->SetPrototypeRaw(Obj(parent));
    // The child has no toString of its own, so the one on the parent must be found before the one
    // on Object.prototype.
    EXPECT_EQ(Text(Proto("toLocaleString", Obj(child))), "custom");
    EXPECT_EQ(Text(Proto("toLocaleString", Obj(OrdinaryObjectCreate()))), "[object Object]");

    // An own property hides the parent's function. The number 1 cannot be called, and the lookup
    // does not go on to the parent.
    child->PutPropertyByName("toString", BoxInt32(1), kAttrDefault);
    EXPECT_EQ(Thrown([&] { Proto("toLocaleString", Obj(child)); }), "NoMessage");
}

TEST_F(JsObjectTest, CallAndConstruct) {
    CScriptRef* ctor = ValueToFunction(Obj(ObjectCtor()));
    ASSERT_NE(ctor, nullptr);
    VXObjectBase* existing = OrdinaryObjectCreate();
    twval argv[1] = {Obj(existing)};
    // An object argument is handed back itself, not copied, both when Object is called and when it
    // is constructed.
    EXPECT_EQ(InvokeFunction(kUndefined, Obj(ctor), 1, argv), Obj(existing));
    EXPECT_EQ(ctor->constructHook(Obj(ctor), Obj(ctor), 1, argv), Obj(existing));

    for (twval arg : {kUndefined, kNull}) {
        twval a[1] = {arg};
        // Three ways to get an empty object: a call and a construction with the null or undefined
        // argument, and a construction with no arguments. The last does not use arg, so it runs
        // the same way in both rounds.
        for (twval made : {InvokeFunction(kUndefined, Obj(ctor), 1, a), ctor->constructHook(Obj(ctor), Obj(ctor), 1, a),
                           ctor->constructHook(Obj(ctor), Obj(ctor), 0, nullptr)}) {
            VXObjectBase* o = ValueToObjectOrNull(made);
            ASSERT_NE(o, nullptr);
            EXPECT_EQ(o->prototype, Obj(gIntrinsics.objectPrototype));
            EXPECT_TRUE(o->OwnAtoms().empty());
        }
    }
    twval number[1] = {BoxInt32(4)};
    twval wrapped = ctor->constructHook(Obj(ctor), Obj(ctor), 1, number);
    // For a number only the fact that an object results is checked, not its prototype or contents.
    EXPECT_NE(ValueToObjectOrNull(wrapped), nullptr);
    EXPECT_NE(ValueToObjectOrNull(InvokeFunction(kUndefined, Obj(ctor), 1, number)), nullptr);
}

TEST_F(JsObjectTest, InitLinksEverything) {
    VXObjectBase* proto = gIntrinsics.objectPrototype;
    VXObjectBase* ctor = ObjectCtor();
    VXObjectBase* global = CurrentThread().globalObject;
    ASSERT_NE(ctor, nullptr);
    // Object.prototype ends the chain with kUnset. That is a different value from kNull:
    // JS_IsPrimitive answers false for the first and true for the second.
    EXPECT_EQ(proto->prototype, kUnset);
    EXPECT_EQ(proto->GetPropertyByName("constructor"), Obj(ctor));
    EXPECT_EQ(ctor->GetOwnPropertyRecord(InternAtom("prototype")).attributes, kAttrLocked);
    EXPECT_EQ(ctor->GetOwnPropertyRecord(InternAtom("keys")).attributes, kAttrHidden);
    EXPECT_EQ(ctor->GetPropertyByName("length"), BoxInt32(1));
    EXPECT_EQ(global->prototype, Obj(proto));
    // The prototype is also reachable from the global object under a bracketed name, next to the
    // constructor stored as "Object".
    EXPECT_EQ(global->GetPropertyByName("[[Object]]"), Obj(proto));
    EXPECT_EQ(global->GetOwnPropertyRecord(InternAtom("Object")).attributes, kAttrDefault);

    VXObjectBase* kel = gIntrinsics.kelObjectPrototype;
    ASSERT_NE(kel, nullptr);
    EXPECT_EQ(kel->prototype, kUnset);
    // These members exist as own properties on the second prototype and hold the very same values
    // as on Object.prototype. Only the attributes are fixed separately here, at kAttrDefault.
    for (const char* name : {"constructor", "toString", "toLocaleString", "valueOf", "hasOwnProperty", "isPrototypeOf",
                             "propertyIsEnumerable"}) {
        PropertyDescriptor d = kel->GetOwnPropertyRecord(InternAtom(name));
        EXPECT_FALSE(d.absent) << name;
        EXPECT_EQ(d.attributes, kAttrDefault) << name;
        EXPECT_EQ(d.value, proto->GetPropertyByName(name)) << name;
    }
}

TEST_F(JsObjectTest, MissingArgumentsRaiseNoMessage) {
    twval o = Obj(OrdinaryObjectCreate());
    struct Case {
        const char* member;
        // Each row is at least one argument short or has an argument of the wrong kind.
        // getPrototypeOf and fromEntries are left out because they answer missing arguments with
        // messages of their own, and "is" because it accepts none at all.
        std::vector<twval> args;
    } cases[] = {
        {"setPrototypeOf", {o}},
        {"getOwnPropertyDescriptor", {o}},
        {"getOwnPropertyDescriptors", {}},
        {"getOwnPropertyNames", {}},
        {"getOwnPropertySymbols", {}},
        {"assign", {}},
        {"create", {}},
        {"defineProperty", {o, BoxCString("a")}},
        {"defineProperties", {o}},
        {"seal", {}},
        {"freeze", {}},
        {"preventExtensions", {}},
        {"isSealed", {}},
        {"isFrozen", {}},
        {"isExtensible", {}},
        {"keys", {}},
        {"values", {}},
        {"entries", {}},
        // Wrong kinds are reported as "NoMessage" too.
        {"assign", {BoxInt32(1)}},
        {"assign", {kUndefined}},
        {"create", {BoxInt32(1)}},
        {"defineProperty", {BoxInt32(1), BoxCString("a"), o}},
        {"isSealed", {BoxInt32(1)}},
        {"isExtensible", {BoxCString("s")}},
    };
    for (const Case& c : cases) EXPECT_EQ(Thrown([&] { Static(c.member, c.args); }), "NoMessage") << c.member;
}

TEST_F(JsObjectTest, NonObjectArgumentsRaiseExpectedObject) {
    // These members tell a primitive argument from a missing one: with nothing passed they raise
    // "NoMessage", with a number "expected object". isSealed and isExtensible are not listed,
    // since they use "NoMessage" for both.
    for (const char* member : {"getOwnPropertyNames", "getOwnPropertySymbols", "seal", "freeze", "preventExtensions",
                               "keys", "values", "entries"})
        EXPECT_EQ(Thrown([&] { Static(member, {BoxInt32(3)}); }), "expected object") << member;
    // A bare script array stands for its Array object.
    twval bare = BoxLeaf(VXArray::Create(0));
    EXPECT_EQ(Thrown([&] { Static("keys", {bare}); }), "<nothing thrown>");
}

TEST_F(JsObjectTest, PrototypeAccess) {
    VXObjectBase* a = OrdinaryObjectCreate();
    VXObjectBase* b = OrdinaryObjectCreate();
    EXPECT_EQ(Static("getPrototypeOf", {Obj(a)}), Obj(gIntrinsics.objectPrototype));
    // The target is returned rather than the new prototype, which is why the result is compared
    // with a.
    EXPECT_EQ(Static("setPrototypeOf", {Obj(a), Obj(b)}), Obj(a));
    EXPECT_EQ(Static("getPrototypeOf", {Obj(a)}), Obj(b));
    // Null removes the prototype, and getPrototypeOf then reports kNull. The object keeps this
    // state for the refusals below.
    EXPECT_EQ(Static("setPrototypeOf", {Obj(a), kNull}), Obj(a));
    EXPECT_EQ(Static("getPrototypeOf", {Obj(a)}), kNull);
    // A primitive target is returned unchanged, and no error is raised although nothing can be set
    // on it.
    EXPECT_EQ(Static("setPrototypeOf", {BoxInt32(7), kNull}), BoxInt32(7));

    EXPECT_EQ(Thrown([] { Static("getPrototypeOf", {}); }), "cannot coerce undefined or null value into object");
    EXPECT_EQ(Thrown([&] {
                  Static("setPrototypeOf", {Obj(a), BoxInt32(1)});
              }),
              "ES2020 19.1.2.21 - 2 - Prototype must be an object or null");
    // Now b leads to a, so making b the prototype of a would close a loop. The refusal must come
    // from the chain check, because a is still extensible at this point.
    b->SetPrototypeRaw(Obj(a));
    EXPECT_EQ(Thrown([&] {
                  Static("setPrototypeOf", {Obj(a), Obj(b)});
              }),
              "ES2020 19.1.2.21 - 5 - Interal [[SetPrototypeOf]] failed");
    // Has to come after the loop check, since a cannot be made extensible again. Its prototype is
    // null, so moving it to Object.prototype is a real change and is refused with the same
    // message.
    Static("preventExtensions", {Obj(a)});
    EXPECT_EQ(Thrown([&] {
                  Static("setPrototypeOf", {Obj(a), Obj(gIntrinsics.objectPrototype)});
              }),
              "ES2020 19.1.2.21 - 5 - Interal [[SetPrototypeOf]] failed");
}

TEST_F(JsObjectTest, KeyListings) {
    // The symbol's text is not known in advance, so it is read back through AtomName below and
    // used in the expected lists.
    uint32_t symbol = NewSymbolAtom();
    VXObjectBase* o = OrdinaryObjectCreate();
    o->PutPropertyByName("b", BoxInt32(1), kAttrDefault);
    o->PutPropertyByName("10", BoxInt32(2), kAttrDefault);
    o->PutPropertyByName("hidden", BoxInt32(3), kAttrHidden);
    o->PutPropertyByName("[[Slot]]", BoxInt32(4), kAttrDefault);
    o->PutOwnProperty(symbol, BoxInt32(5), kAttrDefault);
    o->PutPropertyByName("2", BoxInt32(6), kAttrDefault);
    const std::string symbolName = AtomName(symbol);

    // Keys come in insertion order: "10" stays ahead of "2" and numeric names are not moved to the
    // front. The hidden property is left out, and so is the bracketed slot although its attributes
    // are the default ones. The symbol is included.
    EXPECT_EQ(StringList(Static("keys", {Obj(o)})), (std::vector<std::string>{"b", "10", symbolName, "2"}));
    // Follows the same selection as keys, so the values 3 (hidden) and 4 (slot) are missing.
    EXPECT_EQ(StringList(Static("values", {Obj(o)})), (std::vector<std::string>{"1", "2", "5", "6"}));
    // Here the hidden property is listed and the symbol is not, the reverse of keys. The bracketed
    // slot stays out in both.
    EXPECT_EQ(StringList(Static("getOwnPropertyNames", {Obj(o)})),
              (std::vector<std::string>{"b", "10", "hidden", "2"}));
    EXPECT_EQ(StringList(Static("getOwnPropertySymbols", {Obj(o)})), (std::vector<std::string>{symbolName}));

    VXArray* entries = ValueAs<VXArray>(Static("entries", {Obj(o)}));
    ASSERT_NE(entries, nullptr);
    // One pair per listed key: "b", "10", the symbol and "2".
    ASSERT_EQ(entries->Length(), 4u);
    VXArray* first = ValueAs<VXArray>(entries->Get(0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Text(first->Get(0)), "b");
    EXPECT_EQ(first->Get(1), BoxInt32(1));
}

TEST_F(JsObjectTest, IntegrityLevels) {
    // Each level gets a fresh object, because freezing, sealing and closing cannot be undone and
    // would leak into the next check.
    auto make = [] {
        VXObjectBase* o = OrdinaryObjectCreate();
        o->PutPropertyByName("a", BoxInt32(1), kAttrDefault);
        return o;
    };
    VXObjectBase* frozen = make();
    EXPECT_EQ(Static("freeze", {Obj(frozen)}), Obj(frozen));
    EXPECT_EQ(Static("isFrozen", {Obj(frozen)}), kTrue);
    // A frozen object also meets the weaker conditions: it counts as sealed and is not extensible.
    EXPECT_EQ(Static("isSealed", {Obj(frozen)}), kTrue);
    EXPECT_EQ(Static("isExtensible", {Obj(frozen)}), kFalse);
    // The refused write is reported by a false result, not by an exception, and the old value 1
    // remains.
    EXPECT_FALSE(frozen->OpSet(InternAtom("a"), BoxInt32(9)));
    EXPECT_EQ(frozen->GetPropertyByName("a"), BoxInt32(1));

    VXObjectBase* sealed = make();
    Static("seal", {Obj(sealed)});
    EXPECT_EQ(Static("isSealed", {Obj(sealed)}), kTrue);
    EXPECT_EQ(Static("isFrozen", {Obj(sealed)}), kFalse);  // "a" stays writable
    // Sealing still lets the value change, but the delete below must report false.
    EXPECT_TRUE(sealed->OpSet(InternAtom("a"), BoxInt32(9)));
    EXPECT_EQ(JS_ToBoolean(sealed->OpDelete(InternAtom("a"))), false);

    VXObjectBase* closed = make();
    Static("preventExtensions", {Obj(closed)});
    // Closing the object leaves "a" removable, so it is not sealed even though nothing can be
    // added.
    EXPECT_EQ(Static("isSealed", {Obj(closed)}), kFalse);
    EXPECT_EQ(Static("isExtensible", {Obj(closed)}), kFalse);

    // isSealed looks at enumerable properties only; isFrozen at all of them.
    VXObjectBase* quiet = OrdinaryObjectCreate();
    // With "h" as the only property, isSealed finds nothing to object to, whereas isFrozen sees it
    // and says no.
    quiet->PutPropertyByName("h", BoxInt32(1), kAttrHidden);
    Static("preventExtensions", {Obj(quiet)});
    EXPECT_EQ(Static("isSealed", {Obj(quiet)}), kTrue);
    EXPECT_EQ(Static("isFrozen", {Obj(quiet)}), kFalse);

    VXObjectBase* empty = OrdinaryObjectCreate();
    // Having no properties is not enough: an object that can still grow is not frozen. Once it is
    // closed, the property check has nothing to reject and the answer becomes true.
    EXPECT_EQ(Static("isFrozen", {Obj(empty)}), kFalse);
    Static("preventExtensions", {Obj(empty)});
    EXPECT_EQ(Static("isFrozen", {Obj(empty)}), kTrue);
}

// Builds a plain object with the fields in the given order. Fields that are not passed stay
// absent, which lets the tests rely on the defaults of defineProperty; Pair uses the same helper
// for entry objects.
VXObjectBase* Descriptor(std::vector<std::pair<const char*, twval>> fields) {
    VXObjectBase* d = OrdinaryObjectCreate();
    for (auto& [name, value] : fields) d->PutPropertyByName(name, value, kAttrDefault);
    return d;
}

TEST_F(JsObjectTest, DefineAndDescribe) {
    VXObjectBase* o = OrdinaryObjectCreate();
    // Leaves out "writable" and "configurable" on purpose; both must then read back as false,
    // while "enumerable" keeps the given true.
    twval desc = Obj(Descriptor({{"value", BoxInt32(7)}, {"enumerable", kTrue}}));
    EXPECT_EQ(Static("defineProperty", {Obj(o), BoxCString("x"), desc}), Obj(o));
    VXObjectBase* described = ValueToObjectOrNull(Static("getOwnPropertyDescriptor", {Obj(o), BoxCString("x")}));
    ASSERT_NE(described, nullptr);
    EXPECT_EQ(described->OpGetByName("value"), BoxInt32(7));
    EXPECT_EQ(described->OpGetByName("writable"), kFalse);
    EXPECT_EQ(described->OpGetByName("enumerable"), kTrue);
    EXPECT_EQ(described->OpGetByName("configurable"), kFalse);
    EXPECT_EQ(Static("getOwnPropertyDescriptor", {Obj(o), BoxCString("missing")}), kUndefined);

    // Changing 7 to 8 is refused because "x" was created neither writable nor configurable.
    EXPECT_EQ(Thrown([&] {
                  Static("defineProperty", {Obj(o), BoxCString("x"), Obj(Descriptor({{"value", BoxInt32(8)}}))});
              }),
              "ES2020 - 7.3.8 - 4");

    VXObjectBase* all = ValueToObjectOrNull(Static("getOwnPropertyDescriptors", {Obj(o)}));
    ASSERT_NE(all, nullptr);
    EXPECT_NE(ValueToObjectOrNull(all->GetPropertyByName("x")), nullptr);
}

TEST_F(JsObjectTest, DefinePropertiesKeepsEarlierPairsOnRefusal) {
    VXObjectBase* target = OrdinaryObjectCreate();
    // The locked property makes the second pair fail after the first one has been applied.
    target->PutPropertyByName("locked", BoxInt32(0), kAttrLocked);
    VXObjectBase* props = OrdinaryObjectCreate();
    props->PutPropertyByName("first", Obj(Descriptor({{"value", BoxInt32(1)}})), kAttrDefault);
    props->PutPropertyByName("locked", Obj(Descriptor({{"value", BoxInt32(2)}})), kAttrDefault);
    props->PutPropertyByName("skipped", Obj(Descriptor({{"value", BoxInt32(3)}})), kAttrHidden);
    EXPECT_EQ(Thrown([&] { Static("defineProperties", {Obj(target), Obj(props)}); }), "ES2020 - 7.3.8 - 4");
    // There is no rollback: pairs are applied one at a time in insertion order, so "first" stays
    // on the target although the call throws.
    EXPECT_EQ(target->GetPropertyByName("first"), BoxInt32(1));
    EXPECT_EQ(target->GetPropertyByName("locked"), BoxInt32(0));
    // This entry is hidden in props and also comes after the refused one, so it must not reach the
    // target.
    EXPECT_FALSE(target->HasOwnPropertyByName("skipped"));
}

TEST_F(JsObjectTest, Create) {
    VXObjectBase* proto = OrdinaryObjectCreate();
    VXObjectBase* made = ValueToObjectOrNull(Static("create", {Obj(proto)}));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->prototype, Obj(proto));

    VXObjectBase* props = OrdinaryObjectCreate();
    // Spells out "writable" because the defaults for a missing field are false. The test itself
    // only reads the value back.
    props->PutPropertyByName("p", Obj(Descriptor({{"value", BoxInt32(4)}, {"writable", kTrue}})), kAttrDefault);
    // Null is a valid prototype for create, unlike the number that raises "NoMessage" in
    // MissingArgumentsRaiseNoMessage.
    VXObjectBase* bare = ValueToObjectOrNull(Static("create", {kNull, Obj(props)}));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(Static("getPrototypeOf", {Obj(bare)}), kNull);
    EXPECT_EQ(bare->GetPropertyByName("p"), BoxInt32(4));
}

TEST_F(JsObjectTest, Assign) {
    VXObjectBase* target = OrdinaryObjectCreate();
    VXObjectBase* source = OrdinaryObjectCreate();
    source->PutPropertyByName("a", BoxInt32(1), kAttrDefault);
    source->PutPropertyByName("h", BoxInt32(2), kAttrHidden);
    VXObjectBase* later = OrdinaryObjectCreate();
    later->PutPropertyByName("a", BoxInt32(3), kAttrDefault);
    // Null and undefined sources are passed over without an error. The rest are copied from left
    // to right, so "a" is first 1 and then 3, and the hidden "h" is not copied.
    EXPECT_EQ(Static("assign", {Obj(target), kNull, Obj(source), kUndefined, Obj(later)}), Obj(target));
    EXPECT_EQ(target->GetPropertyByName("a"), BoxInt32(3));
    EXPECT_FALSE(target->HasOwnPropertyByName("h"));
    // The leniency covers sources only. A null target followed by a source fails with the coercion
    // message, while a lone undefined target gives "NoMessage" in the test of missing arguments.
    EXPECT_EQ(Thrown([] {
                  Static("assign", {kNull, Obj(OrdinaryObjectCreate())});
              }),
              "cannot coerce undefined or null value into object");
}

TEST_F(JsObjectTest, Is) {
    struct Case {
        twval a, b;
        bool same;
    } cases[] = {
        {BoxDouble(NAN), BoxDouble(NAN), true},
        {BoxDouble(0.0), BoxDouble(-0.0), false},
        {BoxInt32(1), BoxInt32(1), true},
        {kUndefined, kNull, false},
    };
    for (const Case& c : cases) EXPECT_EQ(Static("is", {c.a, c.b}), BoxBool(c.same));
    EXPECT_EQ(Static("is", {}), kTrue);  // undefined and undefined
}

// A native iterable over a fixed list of items; it records whether "return" was called.
struct EntrySource {
    // The state is static because the native functions are plain function pointers with no
    // captured data. Only one list can therefore be in use at a time.
    static inline std::vector<twval> items;
    static inline size_t position = 0;
    static inline bool closed = false;

    static twval Next(twval, twval, int32_t, twval*) {
        VXObjectBase* r = OrdinaryObjectCreate();
        // Decided before the item is read, since reading advances the position. With one item, the
        // first call gives that item and done false; the second gives undefined and done true, and
        // leaves the position alone.
        bool done = position >= items.size();
        r->PutPropertyByName("done", BoxBool(done), kAttrDefault);
        r->PutPropertyByName("value", done ? kUndefined : items[position++], kAttrDefault);
        return BoxObject(r);
    }
    static twval Return(twval, twval, int32_t, twval*) {
        closed = true;
        return BoxObject(OrdinaryObjectCreate());
    }
    // Does not rewind, so a second iterator would continue where the first stopped. Only Make
    // starts the list again.
    static twval Iterator(twval, twval, int32_t, twval*) {
        VXObjectBase* it = OrdinaryObjectCreate();
        it->PutObjectPropertyByName("next", NewNativeFunction(Next, 0, false, "next"), kAttrDefault);
        it->PutObjectPropertyByName("return", NewNativeFunction(Return, 0, false, "return"), kAttrDefault);
        return BoxObject(it);
    }
    // Must be called before each use, so that the position and the closed flag of an earlier list
    // do not carry over.
    static twval Make(std::vector<twval> list) {
        items = std::move(list);
        position = 0;
        closed = false;
        VXObjectBase* iterable = OrdinaryObjectCreate();
        iterable->PutObjectPropertyByAtom(gSymbols.iterator, NewNativeFunction(Iterator, 0, false, ""), kAttrDefault);
        return BoxObject(iterable);
    }
};

// An entry is a plain object with the properties "0" and "1", which shows that fromEntries reads
// these names and does not require an array.
twval Pair(twval k, twval v) { return BoxObject(Descriptor({{"0", k}, {"1", v}})); }

TEST_F(JsObjectTest, FromEntries) {
    twval iterable = EntrySource::Make({Pair(BoxCString("a"), BoxInt32(1)), Pair(BoxInt32(2), BoxInt32(3))});
    VXObjectBase* o = ValueToObjectOrNull(Static("fromEntries", {iterable}));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->GetPropertyByName("a"), BoxInt32(1));
    // The key was the number 2, so it has been turned into the property name "2".
    EXPECT_EQ(o->GetPropertyByName("2"), BoxInt32(3));
    // Running to the end of the list must not call "return"; that is kept for leaving early.
    EXPECT_FALSE(EntrySource::closed);

    // The first entry is valid, so the failure comes in the middle of the iteration, and the
    // iterator must be closed through "return" before the error reaches the caller.
    twval bad = EntrySource::Make({Pair(BoxCString("a"), BoxInt32(1)), BoxInt32(5)});
    EXPECT_EQ(Thrown([&] { Static("fromEntries", {bad}); }), "ES2020 - 23.1.1.2 - 4.d.ii - Item was not an object");
    EXPECT_TRUE(EntrySource::closed);

    for (twval v : {kUndefined, kNull})
        EXPECT_EQ(Thrown([&] { Static("fromEntries", {v}); }), "ES2020 7.2.1 - Could not convert to an Object");
    // A missing argument is handled like undefined, with the same message.
    EXPECT_EQ(Thrown([] { Static("fromEntries", {}); }), "ES2020 7.2.1 - Could not convert to an Object");
}

TEST_F(JsObjectTest, PrimitiveKinds) {
    for (twval v : {BoxInt32(1), BoxDouble(1.5), BoxCString("s"), kUndefined, kNull, kTrue, BoxInt64(5)})
        EXPECT_TRUE(JS_IsPrimitive(v));
    // The leftovers that are neither script primitives nor ordinary objects count as
    // non-primitive: kUnset, and an array that is boxed as a bare leaf.
    for (twval v : {Obj(OrdinaryObjectCreate()), kUnset, BoxLeaf(VXArray::Create(0))}) EXPECT_FALSE(JS_IsPrimitive(v));
}

}  // namespace
}  // namespace tw
