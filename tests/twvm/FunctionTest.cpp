/*
 * Checks function objects from creation through calls, cloning, construction and instance tests,
 * then the accessors built on them. Small native functions act as callees: some return what they
 * were given, others leave it in gRecordCall or gSeenCurrent for the test to read once
 * InvokeFunction is back. Raised errors are caught and compared as text. The last test drives the
 * collector's mark phase by hand to see what an accessor keeps alive.
 */
#include <gtest/gtest.h>

#include <string>

#include "Thrown.h"
#include "twvm/Accessor.h"
#include "twvm/Atoms.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Leaves.h"
#include "twvm/ThreadContext.h"

using namespace tw;

namespace {

// Hands back the this value it received, which lets a test see what the call machinery passed on
// after binding or defaulting.
twval ReturnThis(twval self, twval, int32_t, twval*) { return self; }
twval ReturnArgc(twval, twval, int32_t argc, twval*) { return BoxInt32(argc); }

// Takes a plain function pointer, so the lambdas given to it cannot capture and must build their
// own arguments. The marker text makes a call that raised nothing fail the comparison readably.
std::string RaisedText(twval (*call)()) {
    try {
        call();
    } catch (const ScriptException& e) {
        return tw::test::ThrownText(e.value);
    }
    return "<no error>";
}

// A null name gives an empty name property, not a missing one. The length property comes from the
// second argument, 2 here, and not from anything in the C++ function.
TEST(Function, NativeFunctionLengthAndName) {
    CScriptRef* f = NewNativeFunction(ReturnThis, 2, false, nullptr);
    EXPECT_EQ(f->kind, kFunctionNative);
    EXPECT_EQ(f->callEntry, CallScriptFunction);
    EXPECT_EQ(f->instanceTest, DefaultInstanceTest);
    EXPECT_EQ(f->constructHook, nullptr);
    EXPECT_EQ(f->GetPropertyByName("length"), BoxInt32(2));
    EXPECT_STREQ(ValueCString(f->GetPropertyByName("name")), "");
    for (const char* key : {"length", "name"}) {
        PropertyDescriptor d = f->GetOwnPropertyRecord(InternAtom(key));
        EXPECT_EQ(d.attributes, kAttrConfigurableOnly) << key;  // not enumerable, not writable, configurable
    }
    // The third argument decides whether the function can construct: false left the hook null
    // above, true installs NewObjectConstructHook.
    EXPECT_EQ(NewNativeFunction(ReturnThis, 0, true, "C")->constructHook, NewObjectConstructHook);
    EXPECT_STREQ(TypeName(f->typeId), "Function");
}

TEST(Function, BoundThisReplacesTheCallersThis) {
    CScriptRef* f = NewNativeFunction(ReturnThis, 0, false, "f");
    VXObjectBase* bound = VXObjectBase::Create();
    f->boundThis = BoxObject(bound);
    // The caller passes 7 as this, but boundThis wins and the callee sees the bound object.
    EXPECT_EQ(InvokeFunction(BoxInt32(7), BoxObject(f), 0, nullptr), BoxObject(bound));
}

TEST(Function, MissingThisIsTheGlobalObjectOutsideKelCode) {
    CScriptRef* f = NewNativeFunction(ReturnThis, 0, false, "f");
    EXPECT_EQ(InvokeFunction(kUndefined, BoxObject(f), 0, nullptr), BoxObject(CurrentThread().globalObject));
    // The same function is called again with only this flag added, so the flag alone decides
    // whether an undefined this becomes the global object or stays undefined.
    f->flags |= kFunctionKel;
    EXPECT_EQ(InvokeFunction(kUndefined, BoxObject(f), 0, nullptr), kUndefined);
}

struct RecordCall {
    // Starts at -1, a count no call can have, so a callee that never ran cannot pass for one
    // called without arguments.
    int32_t argc = -1;
    ValueRecord args[3];
    VXObjectBase* self = nullptr;
};
RecordCall gRecordCall;

// Reads three arguments whatever argc says, so it may only be registered with an arity of at least
// 3, which makes the caller fill in the missing ones. The result is argc + 40 as an int32: one
// argument gives 41.
void RecordThree(ValueRecord* result, VXObjectBase* self, VXObjectBase*, int32_t argc, ValueRecord* argv) {
    gRecordCall.argc = argc;
    gRecordCall.self = self;
    for (int i = 0; i < 3; i++) gRecordCall.args[i] = argv[i];
    *result = ValueRecord{static_cast<uint32_t>(argc) + 40, kKindInt32};
}

// Never writes its result, so what the caller gets is whatever the result record was set to before
// the call. The test expects undefined.
void LeaveResultAlone(ValueRecord*, VXObjectBase*, VXObjectBase*, int32_t, ValueRecord*) {}

TEST(Function, RecordNativeReceivesAtLeastItsArity) {
    CScriptRef* f = NewRecordNativeFunction(RecordThree, 3, false, "r");
    VXObjectBase* self = VXObjectBase::Create();
    twval arg = BoxInt32(5);
    twval result = InvokeFunction(BoxObject(self), BoxObject(f), 1, &arg);
    EXPECT_EQ(result, BoxInt32(41));
    // argc remains the number the caller passed, 1, although argv was filled up to 3 with
    // undefined. A native must use argc, not the array, to learn what was given.
    EXPECT_EQ(gRecordCall.argc, 1);
    EXPECT_EQ(gRecordCall.self, self);
    EXPECT_EQ(gRecordCall.args[0].kind, static_cast<uint32_t>(kKindInt32));
    EXPECT_EQ(gRecordCall.args[1].kind, static_cast<uint32_t>(kKindUndefined));
    EXPECT_EQ(gRecordCall.args[2].kind, static_cast<uint32_t>(kKindUndefined));

    CScriptRef* g = NewRecordNativeFunction(LeaveResultAlone, 0, false, "g");
    EXPECT_EQ(InvokeFunction(kUndefined, BoxObject(g), 0, nullptr), kUndefined);
}

// Covers both ways in: InvokeFunction with a value that is no object, and CallScriptFunction
// called directly with an object that is no function.
TEST(Function, InvalidCallTarget) {
    EXPECT_EQ(RaisedText([] { return InvokeFunction(kUndefined, BoxInt32(1), 0, nullptr); }), "Invalid call target");
    EXPECT_EQ(RaisedText([] { return CallScriptFunction(kUndefined, BoxObject(VXObjectBase::Create()), 0, nullptr); }),
              "Invalid call target");
}

TEST(Function, CloneCopiesEntriesAndMakesPropertiesEnumerable) {
    CScriptRef* f = NewNativeFunction(ReturnArgc, 4, true, "orig");
    // The flags and boundThis are given values of their own first, so finding them on the clone
    // shows that they were copied.
    f->flags = kFunctionKel;
    f->boundThis = BoxInt32(9);
    CScriptRef* c = CScriptRef::Clone(f);
    EXPECT_NE(c, f);
    // The name field is not carried over, but the name property is, and it still reads "orig"
    // below. Code that needs a clone's name has to read the property.
    EXPECT_EQ(c->name, nullptr);
    EXPECT_EQ(c->functionTag, 0);
    EXPECT_EQ(c->code, f->code);
    EXPECT_EQ(c->callEntry, f->callEntry);
    EXPECT_EQ(c->constructHook, f->constructHook);
    EXPECT_EQ(c->instanceTest, f->instanceTest);
    EXPECT_EQ(c->argumentCount, 4u);
    EXPECT_EQ(c->flags, f->flags);
    EXPECT_EQ(c->boundThis, BoxInt32(9));
    // The original's length and name are configurable only, as checked in
    // NativeFunctionLengthAndName. The clone gets them with default attributes instead.
    EXPECT_EQ(c->GetOwnPropertyRecord(InternAtom("length")).attributes, kAttrDefault);
    EXPECT_EQ(c->GetOwnPropertyRecord(InternAtom("name")).attributes, kAttrDefault);
    EXPECT_STREQ(ValueCString(c->GetPropertyByName("name")), "orig");
}

TEST(Function, ScriptFunctionPrototypes) {
    // Four cases follow: Kel, plain, without a prototype, and generator. The flags passed here
    // choose both the prototype property and the construct hook.
    CScriptRef* kel = NewScriptFunction("k", nullptr, 1, nullptr, kFunctionKel, 3);
    EXPECT_EQ(kel->kind, kFunctionBytecode);
    EXPECT_EQ(kel->GetPropertyByName("prototype"), BoxObject(kel));  // a Kel function is its own prototype object
    EXPECT_EQ(kel->GetPropertyByName("constructor"), BoxObject(kel));
    EXPECT_EQ(kel->constructHook, OrdinaryFunctionConstruct);
    EXPECT_EQ(kel->functionTag, 3);

    // The second name is the one scripts see: the name property reads "shown", not "p". The
    // prototype is a separate object that points back through a hidden constructor property.
    CScriptRef* plain = NewScriptFunction("p", "shown", 0, nullptr, 0, 0);
    VXObjectBase* proto = ValueToObjectOrNull(plain->GetPropertyByName("prototype"));
    ASSERT_NE(proto, nullptr);
    EXPECT_NE(proto, plain);
    EXPECT_EQ(proto->GetPropertyByName("constructor"), BoxObject(plain));
    EXPECT_EQ(proto->GetOwnPropertyRecord(InternAtom("constructor")).attributes, kAttrHidden);
    EXPECT_STREQ(ValueCString(plain->GetPropertyByName("name")), "shown");

    CScriptRef* arrow = NewScriptFunction("a", nullptr, 0, nullptr, kFunctionNoPrototype, 0);
    // The property is absent altogether, so it reads as kUnset and not as undefined.
    EXPECT_EQ(arrow->GetPropertyByName("prototype"), kUnset);
    EXPECT_EQ(arrow->constructHook, nullptr);

    // A generator does get a prototype object, linked back through %func% instead of constructor,
    // but it has no construct hook.
    CScriptRef* gen = NewScriptFunction("g", nullptr, 0, nullptr, kFunctionGenerator, 0);
    VXObjectBase* genProto = ValueToObjectOrNull(gen->GetPropertyByName("prototype"));
    ASSERT_NE(genProto, nullptr);
    EXPECT_EQ(genProto->GetPropertyByName("%func%"), BoxObject(gen));
    EXPECT_EQ(gen->constructHook, nullptr);
}

VXObjectBase* gSeenCurrent = nullptr;
twval RecordCurrent(twval, twval, int32_t, twval*) {
    gSeenCurrent = CurrentThread().currentFunction;
    return kUndefined;
}
// The inner call writes its own function into gSeenCurrent, and the line after overwrites it.
// Finding outer there means the current function was put back before control returned here.
twval CallsInner(twval, twval, int32_t, twval* argv) {
    InvokeFunction(kUndefined, argv[0], 0, nullptr);
    gSeenCurrent = CurrentThread().currentFunction;  // the outer function again
    return kUndefined;
}
twval Throws(twval, twval, int32_t, twval*) { RaiseError("inner failure"); }

TEST(Function, CurrentFunctionIsRestoredAfterNestedCallsAndErrors) {
    CScriptRef* inner = NewNativeFunction(RecordCurrent, 0, false, "inner");
    CScriptRef* outer = NewNativeFunction(CallsInner, 1, false, "outer");
    twval arg = BoxObject(inner);
    // Whatever was current before the test is the reference for both halves: a normal nested call,
    // and one that leaves by an exception.
    VXObjectBase* before = CurrentThread().currentFunction;
    InvokeFunction(kUndefined, BoxObject(outer), 1, &arg);
    EXPECT_EQ(gSeenCurrent, outer);
    EXPECT_EQ(CurrentThread().currentFunction, before);

    CScriptRef* thrower = NewNativeFunction(Throws, 0, false, "thrower");
    EXPECT_THROW(InvokeFunction(kUndefined, BoxObject(thrower), 0, nullptr), ScriptException);
    EXPECT_EQ(CurrentThread().currentFunction, before);
}

// An instance made by OrdinaryFunctionConstruct passes, while an unrelated object and a plain
// number give false without raising.
TEST(Function, InstanceTestWalksPrototypes) {
    CScriptRef* ctor = NewScriptFunction("C", nullptr, 0, nullptr, 0, 0);
    VXObjectBase* instance = ValueToObjectOrNull(OrdinaryFunctionConstruct(BoxObject(ctor), kUndefined, 0, nullptr));
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(DefaultInstanceTest(ctor, BoxObject(instance)));
    EXPECT_FALSE(DefaultInstanceTest(ctor, BoxObject(VXObjectBase::Create())));
    EXPECT_FALSE(DefaultInstanceTest(ctor, BoxInt32(1)));
    // A native function made this way has no prototype property to compare with, so the instance
    // test raises an error instead of answering false.
    CScriptRef* noProto = NewNativeFunction(ReturnThis, 0, false, "n");
    try {
        DefaultInstanceTest(noProto, BoxObject(instance));
        FAIL();
    } catch (const ScriptException& e) {
        EXPECT_EQ(tw::test::ThrownText(e.value), "NoMessage");
    }
}

// ---- accessors ----

twval GetSeven(twval, twval, int32_t, twval*) { return BoxInt32(7); }
twval SetNothing(twval, twval, int32_t, twval*) { return kUndefined; }

// The names get the prefixes "get " and "set ", and the lengths are fixed by role, 0 for a getter
// and 1 for a setter. A null setter stays null. The last argument selects the indexed accessor
// type.
TEST(Accessor, NativeAccessorsAreNamedAndCounted) {
    twval v = NewAccessorValue(GetSeven, SetNothing, "x", false);
    auto* accessor = ValueAs<VXAccessor>(v);
    ASSERT_NE(accessor, nullptr);
    EXPECT_STREQ(accessor->Getter()->name, "get x");
    EXPECT_STREQ(ValueCString(accessor->Getter()->GetPropertyByName("name")), "get x");
    EXPECT_EQ(accessor->Getter()->GetPropertyByName("length"), BoxInt32(0));
    EXPECT_STREQ(ValueCString(accessor->Setter()->GetPropertyByName("name")), "set x");
    EXPECT_EQ(accessor->Setter()->GetPropertyByName("length"), BoxInt32(1));

    auto* getterOnly = ValueAs<VXAccessor>(NewAccessorValue(GetSeven, nullptr, "y", false));
    EXPECT_EQ(getterOnly->Setter(), nullptr);

    twval indexed = NewAccessorValueForRecordNatives(LeaveResultAlone, nullptr, "alarm", true);
    auto* ia = ValueAs<VXIndexedAccessor>(indexed);
    ASSERT_NE(ia, nullptr);
    EXPECT_EQ(ia->Getter()->kind, kFunctionRecordNative);
    EXPECT_STREQ(TypeName(ia->typeId), "IndexedAccessor");
}

// The prefix counts toward the limit: "get " takes 4 bytes, which leaves 123 of the 200 n's.
TEST(Accessor, LongNamesAreCutTo127Bytes) {
    std::string longName(200, 'n');
    auto* accessor = ValueAs<VXAccessor>(NewAccessorValue(GetSeven, SetNothing, longName.c_str(), false));
    EXPECT_EQ(std::string(accessor->Getter()->name).size(), 127u);
    EXPECT_EQ(std::string(accessor->Getter()->name), "get " + std::string(123, 'n'));
}

TEST(Accessor, TracingKeepsBothFunctions) {
    twval v = NewAccessorValue(GetSeven, SetNothing, "t", false);
    auto* accessor = ValueAs<VXAccessor>(v);
    // Native accessors make their functions when first asked for; once made, the record keeps them.
    CScriptRef* getter = accessor->Getter();
    CScriptRef* setter = accessor->Setter();
    // Marking is started anew, the accessor is the one value pushed by hand, and the drain must
    // reach both functions through it. The marks can only be checked after the drain.
    GCBeginMark();
    GCMarkValue(v);
    GCDrainMarkStack();
    EXPECT_TRUE(GCIsMarked(getter));
    EXPECT_TRUE(GCIsMarked(setter));
    // Has neither getter nor setter, so tracing must cope with null pointers. The second
    // GCBeginMark starts a fresh round for it.
    VXAccessor* empty = new VXAccessor(nullptr, nullptr);
    GCBeginMark();
    GCMarkObject(empty);
    GCDrainMarkStack();  // nothing to trace, nothing to crash on
    EXPECT_TRUE(GCIsMarked(empty));
}

}  // namespace
