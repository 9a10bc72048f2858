/*
 * Checks the iterator objects of the runtime: how the prototypes are chained and what attributes
 * their members have, how an Array Iterator steps, and how sync iterators are adapted to async
 * ones. Most tests build an iterator with JS_CreateArrayIterator, step it through Next and look at
 * its bracketed slots, which are plain named properties here and so can be read and overwritten.
 * Control goes through CallMember for an ordinary call, or through CallBody when the this value
 * must reach the native code unchanged. The intrinsics and the atom table are shared by the tests,
 * which is why some of them first assert that a name is not yet interned.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "IterationFixtures.h"
#include "Thrown.h"
#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Calls.h"
#include "twvm/Function.h"
#include "twvm/Intrinsics.h"
#include "twvm/Iteration.h"
#include "twvm/JS_Iterator.h"
#include "twvm/JS_Object.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/Ordinary.h"
#include "twvm/PromiseOps.h"

namespace tw {
namespace {

using test::Raised;
using test::Str;
using test::Text;

// Calls a native member with the given this, as the call machinery would for a non-nullish this.
twval CallMember(VXObjectBase* holder, uint32_t atom, twval self, std::vector<twval> args = {}) {
    // The argument vector is taken by value, so the pointer handed to the call stays valid until
    // the call returns. The member is looked up on holder and not on self, so self may be a
    // primitive or an unrelated object.
    return InvokeFunction(self, holder->GetPropertyByAtom(atom), static_cast<int32_t>(args.size()), args.data());
}

// Calls a native member's body directly, with any this (the call machinery would turn a nullish one
// into the global object).
twval CallBody(VXObjectBase* holder, uint32_t atom, twval self, std::vector<twval> args = {}) {
    // The function value is passed on as the second argument, because a native body receives its
    // own callee besides this.
    twval f = holder->GetPropertyByAtom(atom);
    auto body = reinterpret_cast<NativeFunction>(ValueToFunction(f)->code);
    return body(self, f, static_cast<int32_t>(args.size()), args.data());
}

// One unpacked iterator result. The done field is true only if the property is exactly kTrue, so a
// missing or merely truthy value counts as not done.
struct Step {
    twval value;
    bool done;
};

// Takes next from the shared prototype rather than from the iterator, so a property on the
// instance cannot change what is stepped.
Step Next(VXObjectBase* iterator) {
    twval result = CallMember(gIntrinsics.arrayIteratorPrototype, gIterationAtoms.next, BoxObject(iterator));
    VXObjectBase* r = ValueToObjectOrNull(result);
    EXPECT_NE(r, nullptr);
    return Step{r->GetPropertyByName("value"), r->GetPropertyByName("done") == kTrue};
}

// Reads the object's own record only. A member that was merely inherited would not show the
// attributes the tests expect from its holder.
uint8_t Attributes(VXObjectBase* o, uint32_t atom) { return o->GetOwnPropertyRecord(atom).attributes; }

TEST(IteratorPrototypes, ShapesOfThePrototypes) {
    struct Case {
        VXObjectBase* object;
        VXObjectBase* prototype;
    };
    const Case chain[] = {
        {gIntrinsics.iteratorPrototype, gIntrinsics.objectPrototype},
        {gIntrinsics.asyncIteratorPrototype, gIntrinsics.objectPrototype},
        {gIntrinsics.asyncFromSyncIteratorPrototype, gIntrinsics.asyncIteratorPrototype},
        {gIntrinsics.arrayIteratorPrototype, gIntrinsics.iteratorPrototype},
    };
    for (const Case& c : chain) {
        // The assertion stops the test here, since the next line dereferences the pointer.
        ASSERT_NE(c.object, nullptr);
        EXPECT_EQ(c.object->prototype, BoxObject(c.prototype));
    }

    struct Member {
        VXObjectBase* holder;
        uint32_t atom;
        uint8_t attributes;
    };
    const Member members[] = {
        {gIntrinsics.iteratorPrototype, gSymbols.iterator, kAttrHidden},
        {gIntrinsics.asyncIteratorPrototype, gSymbols.asyncIterator, kAttrHidden},
        {gIntrinsics.asyncFromSyncIteratorPrototype, gIterationAtoms.next, kAttrHidden},
        {gIntrinsics.asyncFromSyncIteratorPrototype, gIterationAtoms.returnName, kAttrHidden},
        {gIntrinsics.asyncFromSyncIteratorPrototype, gIterationAtoms.throwName, kAttrHidden},
        {gIntrinsics.arrayIteratorPrototype, gIterationAtoms.next, kAttrDefault},
    };
    for (const Member& m : members) {
        EXPECT_EQ(Attributes(m.holder, m.atom), m.attributes) << AtomName(m.atom);
        // The member has to be an object before its length and name can be read, hence the fatal
        // assertion that follows.
        VXObjectBase* f = ValueToObjectOrNull(m.holder->GetPropertyByAtom(m.atom));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->GetPropertyByName("length"), BoxInt32(0));
        EXPECT_EQ(Text(f->GetPropertyByName("name")), "");
    }

    VXObjectBase* arrayIterator = gIntrinsics.arrayIteratorPrototype;
    EXPECT_EQ(Text(arrayIterator->GetPropertyByAtom(gSymbols.toStringTag)), "Array Iterator");
    EXPECT_EQ(Attributes(arrayIterator, gSymbols.toStringTag), kAttrDefault);
    ArrayIteratorPrototypeInit();  // the Array init's call finds it made
    EXPECT_EQ(gIntrinsics.arrayIteratorPrototype, arrayIterator);
    VXObjectBase* iterator = JS_CreateArrayIterator(OrdinaryObjectCreate(), kArrayIterationValues);
    // The new iterator sets no tag of its own, so the text comes from the prototype's toStringTag,
    // found through the chain.
    EXPECT_EQ(Text(F_ObjectPrototypeToString(BoxObject(iterator), kUndefined, 0, nullptr)), "[object Array Iterator]");
}

TEST(IteratorPrototypes, IteratorMethodsReturnTheirThis) {
    VXObjectBase* o = OrdinaryObjectCreate();
    for (twval self : {BoxObject(o), BoxInt32(5), Str("s")}) {
        // Comparing the raw values shows that a primitive this comes back as it was and is not
        // boxed into an object: 5 stays the int32 5.
        EXPECT_EQ(CallMember(gIntrinsics.iteratorPrototype, gSymbols.iterator, self), self);
        EXPECT_EQ(CallMember(gIntrinsics.asyncIteratorPrototype, gSymbols.asyncIterator, self), self);
    }
    // Through the chain, as for-of over an iterator itself finds it.
    VXObjectBase* iterator = JS_CreateArrayIterator(o, kArrayIterationValues);
    EXPECT_EQ(InvokeFunction(BoxObject(iterator), iterator->OpGet(gSymbols.iterator), 0, nullptr), BoxObject(iterator));
}

// ---- the Array Iterator ----

VXArray* ArrayOf(std::vector<twval> values) { return NewArrayFromValues(values, kArrayFillUndefined); }

TEST(ArrayIterator, NewIteratorsStartAtZero) {
    VXObjectBase* o = OrdinaryObjectCreate();
    // Entries is used here rather than values, so the kind slot below is checked with a kind other
    // than the one most tests use.
    VXObjectBase* iterator = JS_CreateArrayIterator(o, kArrayIterationEntries);
    EXPECT_EQ(iterator->prototype, BoxObject(gIntrinsics.arrayIteratorPrototype));
    EXPECT_EQ(iterator->GetPropertyByName("[[IteratedArrayLike]]"), BoxObject(o));
    EXPECT_EQ(iterator->GetPropertyByName("[[ArrayLikeNextIndex]]"), BoxInt32(0));
    EXPECT_EQ(iterator->GetPropertyByName("[[ArrayLikeIterationKind]]"), BoxInt32(kArrayIterationEntries));
    for (const char* name : {"[[IteratedArrayLike]]", "[[ArrayLikeNextIndex]]", "[[ArrayLikeIterationKind]]"})
        EXPECT_EQ(Attributes(iterator, InternAtom(name)), kAttrDefault) << name;
}

TEST(ArrayIterator, KindsYieldValuesKeysAndEntriesThenStayDone) {
    VXArray* array = ArrayOf({BoxInt32(10), kUnset, Str("c")});  // a hole in the middle
    VXObjectBase* values = JS_CreateArrayIterator(array->GetWrapper(), kArrayIterationValues);
    VXObjectBase* keys = JS_CreateArrayIterator(array->GetWrapper(), kArrayIterationKeys);
    VXObjectBase* entries = JS_CreateArrayIterator(array->GetWrapper(), kArrayIterationEntries);
    // The hole is expected as undefined, not as kUnset, which must not leak to script. The third
    // value is read back from the array so that the very same string value is compared.
    const twval expected[] = {BoxInt32(10), kUndefined, array->Get(2)};
    for (int32_t i = 0; i < 3; i++) {
        Step v = Next(values);
        EXPECT_FALSE(v.done);
        EXPECT_EQ(v.value, expected[i]) << i;
        Step k = Next(keys);
        EXPECT_EQ(k.value, BoxInt32(i));
        Step e = Next(entries);
        // An entry is a fresh index and value pair; for the hole at index 1 it is [1, undefined],
        // so holes are not skipped.
        VXArray* pair = ValueAs<VXArray>(e.value);
        ASSERT_NE(pair, nullptr);
        ASSERT_EQ(pair->Length(), 2u);
        EXPECT_EQ(pair->Get(0), BoxInt32(i));
        EXPECT_EQ(pair->Get(1), v.value);
    }
    // After three steps the next index is 3. The push in the second round makes the length 4, so
    // the index alone would allow another step; the cleared [[IteratedArrayLike]] slot is what
    // keeps the iterator finished.
    for (int round = 0; round < 2; round++) {
        // Appending after the end does not revive a finished iterator.
        if (round == 1) array->Push(kTrue);
        Step done = Next(values);
        EXPECT_TRUE(done.done);
        EXPECT_EQ(done.value, kUndefined);
        EXPECT_EQ(values->GetPropertyByName("[[IteratedArrayLike]]"), kUndefined);
    }

    // The result object: "done" first, then "value", both plain.
    VXObjectBase* result = ValueToObjectOrNull(CreateIterResultObject(BoxInt32(1), false));
    // The keys are collected in property order, so this also pins the order in which the result's
    // properties are created.
    std::vector<twval> resultKeys;
    result->OpOwnPropertyKeys(resultKeys);
    ASSERT_EQ(resultKeys.size(), 2u);
    EXPECT_EQ(Text(resultKeys[0]), "done");
    EXPECT_EQ(Text(resultKeys[1]), "value");
    EXPECT_EQ(Attributes(result, gIterationAtoms.resultValue), kAttrDefault);
}

TEST(ArrayIterator, TheLengthIsReadAtEveryStep) {
    VXArray* array = ArrayOf({BoxInt32(1)});
    VXObjectBase* iterator = JS_CreateArrayIterator(array->GetWrapper(), kArrayIterationValues);
    EXPECT_EQ(Next(iterator).value, BoxInt32(1));
    // The index is now 1 and the length was 1, so the iterator would end on the next step. The
    // push raises the length to 2, and because no step has yet reported done, the new element is
    // still delivered.
    array->Push(BoxInt32(2));
    EXPECT_EQ(Next(iterator).value, BoxInt32(2));
    EXPECT_TRUE(Next(iterator).done);
}

TEST(ArrayIterator, BareArrayValuesAreIteratedWithoutAWrapper) {
    VXArray* array = ArrayOf({Str("x"), Str("y")});
    // The factory takes an object, so a placeholder is passed first and the slot is then
    // overwritten with the bare array value.
    VXObjectBase* iterator = JS_CreateArrayIterator(OrdinaryObjectCreate(), kArrayIterationValues);
    iterator->SetPropertyByName("[[IteratedArrayLike]]", BoxLeaf(array));
    EXPECT_EQ(Text(Next(iterator).value), "x");
    EXPECT_EQ(Text(Next(iterator).value), "y");
    EXPECT_TRUE(Next(iterator).done);
    // Stepping must not create a wrapper as a side effect; the field is still null after the whole
    // run.
    EXPECT_EQ(array->wrapper, nullptr);
}

TEST(ArrayIterator, ArrayLikesAreReadByName) {
    VXObjectBase* arrayLike = OrdinaryObjectCreate();
    arrayLike->SetPropertyByName("length", BoxInt32(3));
    arrayLike->SetPropertyByName("0", Str("zero"));
    arrayLike->SetPropertyByName("1", Str("one"));
    VXObjectBase* iterator = JS_CreateArrayIterator(arrayLike, kArrayIterationValues);
    EXPECT_EQ(Text(Next(iterator).value), "zero");
    EXPECT_EQ(Text(Next(iterator).value), "one");
    EXPECT_EQ(Next(iterator).value, kUndefined);
    EXPECT_TRUE(Next(iterator).done);

    // An index nobody named reads undefined without naming it.
    const char* far = "1234567895";
    // This number must differ from the one in the exotic element test below, because reading that
    // element does intern its name and the atom table outlives a single test.
    ASSERT_FALSE(LookupAtom(far).has_value());
    // The length must exceed the chosen index, or the step would end at once: 1234567895 is below
    // 2000000000.
    arrayLike->SetPropertyByName("length", BoxDouble(2e9));
    // The iterator finished above and its slot was cleared, so the array-like must be put back
    // before it can step again.
    iterator->SetPropertyByName("[[IteratedArrayLike]]", BoxObject(arrayLike));
    iterator->SetPropertyByName("[[ArrayLikeNextIndex]]", BoxInt32(1234567895));
    EXPECT_EQ(Next(iterator).value, kUndefined);
    EXPECT_FALSE(LookupAtom(far).has_value());
    EXPECT_EQ(iterator->GetPropertyByName("[[ArrayLikeNextIndex]]"), BoxInt32(1234567896));

    // Past the int32 range the index is kept as a number.
    arrayLike->SetPropertyByName("length", BoxDouble(4e9));
    // INT32_MAX is 2147483647, below the length of 4e9, so the step goes ahead and stores
    // 2147483648, which no int32 can hold. The second step shows that an index already stored as a
    // double is read back and advanced correctly.
    iterator->SetPropertyByName("[[ArrayLikeNextIndex]]", BoxInt32(INT32_MAX));
    Next(iterator);
    EXPECT_EQ(iterator->GetPropertyByName("[[ArrayLikeNextIndex]]"), BoxDouble(2147483648.0));
    Next(iterator);
    EXPECT_EQ(iterator->GetPropertyByName("[[ArrayLikeNextIndex]]"), BoxDouble(2147483649.0));
}

// A typed-array stand-in: its elements answer to their names through its own [[Get]].
twval ElementGet(VXObjectBase* o, uint32_t atom, twval receiver, PropertySlotCache* cache) {
    // Index names are answered without any stored property: "0" gives "element 0". Other names,
    // such as "length" or the bracketed slots, fall through to the ordinary lookup.
    const char* name = AtomName(atom);
    if (ParseArrayIndex(name).valid) return BoxStdString(std::string("element ") + name);
    return OrdinaryGet(o, atom, receiver, cache);
}

ObjectOps TypedArrayOps() {
    // Starts from a copy of the ordinary table and replaces only get, so storing and listing
    // properties work as on a plain object.
    ObjectOps ops = kOrdinaryObjectOps;
    ops.get = ElementGet;
    return ops;
}
// Objects are created with the address of this table, so it lives at namespace scope instead of
// inside a function.
const ObjectOps kTypedArrayOps = TypedArrayOps();

// Builds an object with the slots of a typed array. The slot length and the visible length of 100
// differ on purpose: with a slot length of 2, iteration must end after two elements.
VXObjectBase* TypedArray(int32_t length, VXObjectBase* buffer) {
    VXObjectBase* a = VXObjectBase::Create(&kTypedArrayOps);
    a->SetPropertyByName("[[TypedArrayName]]", Str("Int8Array"));
    a->SetPropertyByName("[[ArrayLength]]", BoxInt32(length));
    a->SetObjectPropertyByName("[[ViewedArrayBuffer]]", buffer);
    a->SetPropertyByName("length", BoxInt32(100));  // not what the iterator reads
    return a;
}

// A buffer stand-in: an object holding native data, as an ArrayBuffer does until it is detached.
VXObjectBase* LiveBuffer() { return VXArray::Create(0)->GetWrapper(); }

TEST(ArrayIterator, TypedArraysUseTheirOwnLengthAndRefuseADetachedBuffer) {
    VXObjectBase* buffer = LiveBuffer();
    VXObjectBase* typed = TypedArray(2, buffer);
    VXObjectBase* iterator = JS_CreateArrayIterator(typed, kArrayIterationValues);
    EXPECT_EQ(Text(Next(iterator).value), "element 0");
    EXPECT_EQ(Text(Next(iterator).value), "element 1");
    EXPECT_TRUE(Next(iterator).done);

    // A second iterator is needed because the first is finished. It is made while the buffer is
    // live, so the error must come from the step; and it yields keys, so the check cannot depend
    // on an element being read.
    VXObjectBase* again = JS_CreateArrayIterator(typed, kArrayIterationKeys);
    DetachArrayBuffer(buffer);
    EXPECT_EQ(Raised([&] { Next(again); }), "ES2020 - 22.1.5.2.1 - 8.a");
}

TEST(ArrayIterator, ExoticElementsAreReadEvenWhenTheirNamesWereNeverInterned) {
    const char* far = "1234567891";
    ASSERT_FALSE(LookupAtom(far).has_value());
    // The length of 1234567893 leaves the index in range. Unlike a plain array-like, an object
    // with its own get can answer for a name nobody interned, so the iterator may not take the
    // missing atom as undefined.
    VXObjectBase* iterator = JS_CreateArrayIterator(TypedArray(1234567893, LiveBuffer()), kArrayIterationValues);
    iterator->SetPropertyByName("[[ArrayLikeNextIndex]]", BoxInt32(1234567891));
    EXPECT_EQ(Text(Next(iterator).value), "element 1234567891");
}

TEST(ArrayIterator, NextRefusesAThisThatIsNoObject) {
    VXObjectBase* prototype = gIntrinsics.arrayIteratorPrototype;
    // The last value is an array without a wrapper: next iterates such arrays but does not accept
    // one as its this. CallBody is needed so that undefined arrives as undefined.
    for (twval self : {BoxInt32(5), Str("s"), kUndefined, BoxLeaf(VXArray::Create(1))})
        EXPECT_EQ(Raised([&] { CallBody(prototype, gIterationAtoms.next, self); }), "expected object");
    // An object that is no Array Iterator is done at once.
    VXObjectBase* result =
        ValueToObjectOrNull(CallBody(prototype, gIterationAtoms.next, BoxObject(OrdinaryObjectCreate())));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->GetPropertyByName("done"), kTrue);
}

// ---- the async-from-sync iterator ----

TEST(AsyncFromSyncIterator, MethodsNeedAnObjectAndThenPromises) {
    VXObjectBase* prototype = gIntrinsics.asyncFromSyncIteratorPrototype;
    test::ScriptedIterable source = test::MakeValues({BoxInt32(1)});
    // The async hint on a sync source yields a record whose [[Iterator]] is the adapter under
    // test.
    VXObjectBase* record = JS_GetIterator(BoxObject(source.iterable), kIteratorHintAsync);
    twval asyncIterator = record->GetPropertyByName("[[Iterator]]");
    for (uint32_t method : {gIterationAtoms.next, gIterationAtoms.returnName, gIterationAtoms.throwName}) {
        // The two expectations fix the order of the checks: the number 1 is rejected for its type,
        // while the real adapter gets past that check and reaches the promise step.
        EXPECT_EQ(Raised([&] { CallBody(prototype, method, BoxInt32(1)); }), "expected object");
        EXPECT_EQ(Raised([&] { CallBody(prototype, method, asyncIterator); }),
                  "JS_NewPromiseCapability is not supported by this runtime yet");
    }
    EXPECT_EQ(source.Position(), 0);  // nothing was stepped

    struct Case {
        std::function<void()> call;
        const char* raised;
    };
    const Case pending[] = {
        {[] { PerformPromiseThen(kUndefined, kUndefined, kUndefined, kUndefined); },
         "PerformPromiseThen is not supported by this runtime yet"},
        {[] { PromiseResolve(kUndefined, kUndefined); }, "PromiseResolve is not supported by this runtime yet"},
    };
    for (const Case& c : pending) EXPECT_EQ(Raised(c.call), c.raised);
}

TEST(AsyncFromSyncIterator, TheValueUnwrapMakesAResultWithItsDoneFlag) {
    for (bool done : {false, true}) {
        // The done flag travels as a property of the function object itself, so each function made
        // here keeps its own flag between calls.
        CScriptRef* unwrap = CreateAsyncFromSyncValueUnwrap(done);
        EXPECT_EQ(unwrap->GetPropertyByName("length"), BoxInt32(1));
        EXPECT_EQ(Text(unwrap->GetPropertyByName("name")), "");
        EXPECT_EQ(Attributes(unwrap, gIterationAtoms.done), kAttrDefault);
        twval argument = Str("settled");
        VXObjectBase* result = ValueToObjectOrNull(InvokeFunction(kUndefined, BoxObject(unwrap), 1, &argument));
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(Text(result->GetPropertyByName("value")), "settled");
        EXPECT_EQ(result->GetPropertyByName("done"), BoxBool(done));
        // With no argument the value is undefined rather than whatever the previous call was
        // given.
        result = ValueToObjectOrNull(InvokeFunction(kUndefined, BoxObject(unwrap), 0, nullptr));
        EXPECT_EQ(result->GetPropertyByName("value"), kUndefined);
    }
}

}  // namespace
}  // namespace tw
