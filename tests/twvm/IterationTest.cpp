/*
 * Checks key enumeration and the iteration protocol, calling the engine's C++ functions directly
 * and its "@@" intrinsics by name through CallGlobal. A for-in runs as one call that makes an
 * enumeration and repeated calls that step it until undefined comes back. A for-of steps a record
 * holding "[[Iterator]]", "[[NextMethod]]" and "[[Done]]", and ends on "[[Done]]", because
 * undefined can be a real value there. Scripted iterables supply chosen results and report how
 * often they were called, while expected errors are compared by their message text. The globals
 * gFreed and gRestTarget carry state between native callbacks and the tests, which must set them
 * up first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "IterationFixtures.h"
#include "Thrown.h"
#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Conversions.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Intrinsics.h"
#include "twvm/Iteration.h"
#include "twvm/JS_Iterator.h"
#include "twvm/JS_Object.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/PropertyKeyIterator.h"
#include "twvm/Shape.h"
#include "twvm/ThreadContext.h"

namespace tw {
namespace {

using test::CallGlobal;
using test::MakeIterable;
using test::MakeValues;
using test::Raised;
using test::ScriptedIterable;
using test::Str;
using test::Text;
using test::ThrownText;
using test::Yield;

using Keys = std::vector<std::string>;

// Properties are stored in list order, and many expectations below depend on that because they
// compare whole key sequences.
VXObjectBase* NewObject(std::initializer_list<std::pair<const char*, twval>> properties) {
    VXObjectBase* o = OrdinaryObjectCreate();
    for (const auto& [name, value] : properties) o->SetPropertyByName(name, value);
    return o;
}

// What a for-in loop over the value lists.
Keys ForIn(twval v) {
    // A key is listed as text, so undefined can serve as the end mark. Do not pass undefined, null
    // or kUnset: the enumeration made for them is undefined itself, and stepping it raises "type
    // error".
    Keys keys;
    twval enumeration = CallGlobal("@@ForInIterator@@", {v});
    for (twval key = CallGlobal("@@ForInIteratorGetNext@@", {enumeration}); key != kUndefined;
         key = CallGlobal("@@ForInIteratorGetNext@@", {enumeration}))
        keys.push_back(Text(key));
    return keys;
}

// Collects the keys of this one object in a single call, so unlike ForIn it neither steps an
// enumeration nor visits prototypes.
Keys OwnKeys(VXObjectBase* o) {
    std::vector<twval> values;
    o->OpOwnPropertyKeys(values);
    Keys keys;
    for (twval v : values) keys.push_back(Text(v));
    return keys;
}

// Converts each element with JS_ToString, so arrays mixing numbers and strings can be compared as
// text: 0, 1 and "a" become "0", "1" and "a".
Keys ArrayTexts(VXArray* a) {
    Keys keys;
    for (uint64_t i = 0; i < a->Length(); i++) keys.push_back(JS_ToString(a->Get(i))->Text());
    return keys;
}

// ---- key enumeration ----

TEST(KeyEnumeration, ForInWalksPrototypesSkippingShadowedHiddenAndInternalNames) {
    // "a" exists on both levels with different values, 5 and 1, and must still be listed once, at
    // the place of the own property. "[[Slot]]" is stored like any other name but is never listed,
    // because names in double brackets are internal.
    VXObjectBase* prototype = NewObject({{"a", BoxInt32(5)}, {"c", BoxInt32(3)}});
    prototype->PutPropertyByName("hidden", BoxInt32(1), kAttrHidden);
    VXObjectBase* o = NewObject({{"a", BoxInt32(1)}, {"b", BoxInt32(2)}, {"[[Slot]]", BoxInt32(9)}});
    o->SetPrototypeRaw(BoxObject(prototype));
    EXPECT_EQ(ForIn(BoxObject(o)), (Keys{"a", "b", "c"}));

    // A shadowed key stays shadowed when both levels hold the same value, and a non-enumerable own
    // property shadows an enumerable inherited one.
    prototype->SetPropertyByName("a", BoxInt32(1));
    // Placed between o and prototype, this level contributes no key of its own. Its hidden "c"
    // still blocks the enumerable "c" further up, so the list shrinks from a, b, c to a, b.
    VXObjectBase* middle = NewObject({});
    middle->PutPropertyByName("c", BoxInt32(3), kAttrHidden);
    middle->SetPrototypeRaw(BoxObject(prototype));
    o->SetPrototypeRaw(BoxObject(middle));
    EXPECT_EQ(ForIn(BoxObject(o)), (Keys{"a", "b"}));
}

TEST(KeyEnumeration, ArrayWrappersListNamesThenIndices) {
    VXArray* array = NewArrayFromValues(std::vector<twval>{BoxInt32(10), BoxInt32(20)}, kArrayFillUndefined);
    VXObjectBase* wrapper = array->GetWrapper();
    EXPECT_EQ(ForIn(BoxObject(wrapper)), (Keys{"0", "1"}));
    // Enumerating the array leaf directly must give the same keys as going through its wrapper
    // object.
    EXPECT_EQ(ForIn(BoxLeaf(array)), (Keys{"0", "1"}));
    // The name is added after the elements exist and still comes before "0", so the order is names
    // first, then indices, whatever the order of creation.
    wrapper->SetPropertyByName("x", BoxInt32(1));
    EXPECT_EQ(ForIn(BoxObject(wrapper)), (Keys{"x", "0", "1"}));
    EXPECT_EQ(OwnKeys(wrapper), (Keys{"x", "0", "1"}));
}

TEST(KeyEnumeration, SparseArraysListTheirPresentElementsInIndexOrder) {
    VXArray* array = VXArray::Create(0, kArrayFillUndefined);
    // The indices are set out of order, 4500, 3, 70000, so the ascending result cannot come from
    // following insertion order.
    array->Set(4500, Str("far"));
    array->Set(3, Str("near"));
    array->Set(70000, Str("farther"));
    // Without this check the test could pass on dense storage and say nothing about the sparse
    // case.
    ASSERT_TRUE(array->IsSparse());
    VXObjectBase* wrapper = array->GetWrapper();
    const Keys expected{"3", "4500", "70000"};
    EXPECT_EQ(ForIn(BoxObject(wrapper)), expected);
    EXPECT_EQ(OwnKeys(wrapper), expected);
    EXPECT_EQ(ArrayTexts(GetOwnPropertyNamesArray(wrapper)), expected);

    // An array that turns sparse while it is enumerated goes on from the next index.
    VXArray* growing = NewArrayFromValues(std::vector<twval>{BoxInt32(0), BoxInt32(1)}, kArrayFillUndefined);
    twval enumeration = CallGlobal("@@ForInIterator@@", {BoxLeaf(growing)});
    EXPECT_EQ(Text(CallGlobal("@@ForInIteratorGetNext@@", {enumeration})), "0");
    // Storing at 5000 in an array of length 2 is what switches the storage, after "0" has been
    // handed out. The enumeration must neither restart nor list the 4998 absent indices from 2 to
    // 4999, so "1" is followed directly by "5000".
    growing->Set(5000, kTrue);
    ASSERT_TRUE(growing->IsSparse());
    EXPECT_EQ(Text(CallGlobal("@@ForInIteratorGetNext@@", {enumeration})), "1");
    EXPECT_EQ(Text(CallGlobal("@@ForInIteratorGetNext@@", {enumeration})), "5000");
    EXPECT_EQ(CallGlobal("@@ForInIteratorGetNext@@", {enumeration}), kUndefined);
}

TEST(KeyEnumeration, KeyKindsAndMasksChooseWhatIsListed) {
    const uint32_t symbol = NewSymbolAtom();
    VXObjectBase* symbolsOnly = OrdinaryObjectCreate();
    symbolsOnly->SetPropertyByAtom(symbol, BoxInt32(1));
    VXArray* array = NewArrayFromValues(std::vector<twval>{BoxInt32(1)}, kArrayFillUndefined);
    VXObjectBase* mixed = array->GetWrapper();
    mixed->SetPropertyByName("s", BoxInt32(1));
    mixed->SetPropertyByAtom(symbol, BoxInt32(2));
    mixed->PutPropertyByName("hidden", BoxInt32(3), kAttrHidden);
    // Keys holds plain strings, so a listed symbol is recognized by the text of its atom.
    const std::string symbolName = AtomName(symbol);

    struct Case {
        VXObjectBase* object;
        uint32_t mask, kinds;
        Keys keys;
    };
    // The mask selects by attribute and the kinds select strings, symbols or both. The kAllKeys
    // row also fixes the order: named strings and symbols share one insertion sequence, and the
    // index "0" comes last. A kinds value that matches none of the constants, 7 here, lists
    // nothing instead of falling back to a default.
    const Case cases[] = {
        {symbolsOnly, kListAllKeys, kStringKeys, {}},
        {symbolsOnly, kListAllKeys, kSymbolKeys, {symbolName}},
        {mixed, kListAllKeys, kStringKeys, {"s", "hidden", "0"}},
        {mixed, kListEnumerableKeys, kStringKeys, {"s", "0"}},
        {mixed, kListAllKeys, kSymbolKeys, {symbolName}},  // indices are string keys
        {mixed, kListAllKeys, kAllKeys, {"s", symbolName, "hidden", "0"}},
        {mixed, kListAllKeys, 7, {}},
    };
    for (const Case& c : cases) {
        // Each case gets its own iterator, set up by Init before the first Next. Next reports the
        // end through its return value, so key is read only after it returned true.
        PropertyKeyIterator it;
        it.Init(c.object, c.mask, c.kinds);
        Keys keys;
        twval key;
        while (it.Next(&key)) keys.push_back(Text(key));
        EXPECT_EQ(keys, c.keys) << c.mask << " " << c.kinds;
    }
}

TEST(KeyEnumeration, AProxyIsEnumeratedThroughItsTarget) {
    VXObjectBase* target = NewObject({{"t", kTrue}});
    VXObjectBase* proxy = NewObject({});
    // Carrying this internal property is what makes an otherwise ordinary object behave as a proxy
    // here, and the keys listed are then the target's.
    proxy->SetObjectPropertyByName("[[ProxyTarget]]", target);
    EXPECT_EQ(OwnKeys(proxy), (Keys{"t"}));
    // A target that is not an object must raise an error; an empty key list would hide the broken
    // proxy.
    proxy->SetPropertyByName("[[ProxyTarget]]", BoxInt32(1));
    EXPECT_EQ(Raised([&] { OwnKeys(proxy); }), "expected object");
}

TEST(KeyEnumeration, KeysDeletedOrAddedDuringForInNeitherRepeatNorGetLost) {
    VXObjectBase* o = NewObject({{"a", kTrue}, {"b", kTrue}, {"c", kTrue}, {"d", kTrue}});
    twval enumeration = CallGlobal("@@ForInIterator@@", {BoxObject(o)});
    // The lambda captures enumeration by reference. Assigning a new enumeration to that variable
    // further down makes the same lambda step the new one.
    auto next = [&] { return Text(CallGlobal("@@ForInIteratorGetNext@@", {enumeration})); };
    EXPECT_EQ(next(), "a");
    EXPECT_EQ(next(), "b");
    o->DeleteOwnPropertyByAtom(InternAtom("b"));  // the key just listed: c must still come
    o->DeleteOwnPropertyByAtom(InternAtom("d"));  // a key not listed yet: never listed
    // A key added after the enumeration began is not listed: "c" is followed by undefined although
    // "e" is on the object by then.
    o->SetPropertyByName("e", kTrue);
    o->PutPropertyByName("c", kFalse, static_cast<uint8_t>(kAttrDefault & ~kAttrWritable));  // moves c to the end
    EXPECT_EQ(next(), "c");
    EXPECT_EQ(CallGlobal("@@ForInIteratorGetNext@@", {enumeration}), kUndefined);

    // Elements: the length is read at every step.
    VXArray* array = NewArrayFromValues(std::vector<twval>{kTrue, kTrue, kTrue}, kArrayFillUndefined);
    enumeration = CallGlobal("@@ForInIterator@@", {BoxLeaf(array)});
    EXPECT_EQ(next(), "0");
    // Two pops take the length from 3 to 1. The next index to visit is 1, which is no longer below
    // the length, so the enumeration ends at once.
    array->Pop();
    array->Pop();
    EXPECT_EQ(CallGlobal("@@ForInIteratorGetNext@@", {enumeration}), kUndefined);
}

// Objects that log their destruction, so a test can tell the collector freed one.
std::vector<int> gFreed;
// Must be allocated with new and left to the collector, since the destructor's entry in gFreed is
// the evidence that a collection reclaimed the object. Give each object in a test its own tag, or
// Freed cannot tell them apart.
class TrackedObject : public VXObjectBase {
public:
    explicit TrackedObject(int tag) : tag_(tag) {}
    ~TrackedObject() override { gFreed.push_back(tag_); }

private:
    int tag_;
};
bool Freed(int tag) { return std::find(gFreed.begin(), gFreed.end(), tag) != gFreed.end(); }

TEST(KeyEnumeration, AnEnumerationKeepsItsObjectsThroughCollections) {
    // Tags left by an earlier run would make Freed report objects that are still alive.
    gFreed.clear();
    auto* bottom = new TrackedObject(1);
    auto* prototype = new TrackedObject(2);
    bottom->SetPropertyByName("own", kTrue);
    prototype->SetPropertyByName("p1", kTrue);
    prototype->SetPropertyByName("p2", kTrue);
    bottom->SetPrototypeRaw(BoxObject(prototype));
    twval enumeration = CallGlobal("@@ForInIterator@@", {BoxObject(bottom)});
    VXObjectBase* holder = ValueToObjectOrNull(enumeration);
    // The enumeration is the only thing rooted here. Whatever survives the collections below
    // therefore survives through it.
    GCAddRoot(holder);
    auto next = [&] { return Text(CallGlobal("@@ForInIteratorGetNext@@", {enumeration})); };

    GCCollectFull();  // only the enumeration holds the bottom object
    EXPECT_EQ(next(), "own");
    EXPECT_EQ(next(), "p1");
    bottom->SetPrototypeRaw(kUnset);  // the prototype level now holds the prototype alone
    // Object 1 has been fully listed and object 2 is no longer reachable from it. Both must still
    // be kept, the second because "p2" has yet to be read from it.
    GCCollectFull();
    EXPECT_FALSE(Freed(1));
    EXPECT_FALSE(Freed(2));
    EXPECT_EQ(next(), "p2");

    // A prototype made after the enumeration aged is remembered by it when its level starts: here
    // nothing old ever stores the young prototype, so a collection of the young objects keeps it
    // only through that.
    auto* lateBottom = new TrackedObject(3);
    lateBottom->SetPropertyByName("x", kTrue);
    twval late = CallGlobal("@@ForInIterator@@", {BoxObject(lateBottom)});
    VXObjectBase* lateHolder = ValueToObjectOrNull(late);
    GCAddRoot(lateHolder);
    GCCollectFull();  // everything it holds is older now
    // This object has no keys, so the step after "x" has to pass over it and enter the next
    // prototype to find "y1". The chain is object 3, then 5, then 4.
    auto* empty = new TrackedObject(5);
    auto* young = new TrackedObject(4);
    young->SetPropertyByName("y1", kTrue);
    young->SetPropertyByName("y2", kTrue);
    empty->SetPrototypeRaw(BoxObject(young));
    lateBottom->SetPrototypeRaw(BoxObject(empty));
    EXPECT_EQ(Text(CallGlobal("@@ForInIteratorGetNext@@", {late})), "x");
    EXPECT_EQ(Text(CallGlobal("@@ForInIteratorGetNext@@", {late})), "y1");
    // Cutting both links leaves the enumeration as the sole holder of object 4. Reading "y2" after
    // the collection works only if the enumeration itself kept that object alive.
    empty->SetPrototypeRaw(kUnset);
    lateBottom->SetPrototypeRaw(kUnset);
    GCPolicyStep(0);
    EXPECT_FALSE(Freed(4));
    EXPECT_EQ(Text(CallGlobal("@@ForInIteratorGetNext@@", {late})), "y2");

    // Every root taken above has to be released before the last collection. That all five objects
    // are freed then shows that nothing but the enumerations was holding them.
    GCReleaseRoot(holder);
    GCReleaseRoot(lateHolder);
    GCCollectFull();
    EXPECT_TRUE(Freed(1) && Freed(2) && Freed(3) && Freed(4) && Freed(5));
}

TEST(KeyEnumeration, ForInIntrinsicsRefuseWhatIsNoEnumeration) {
    // The empty values produce undefined and no error, and there is no enumeration to step. A
    // number is different: it gets a real enumeration that has no keys.
    for (twval nothing : {kUndefined, kNull, kUnset}) EXPECT_EQ(CallGlobal("@@ForInIterator@@", {nothing}), kUndefined);
    EXPECT_EQ(ForIn(BoxInt32(5)), Keys{});
    // Stepping checks that its argument really is an enumeration, so even an ordinary object is
    // refused and is not treated as an empty one.
    for (twval bad : {kUndefined, BoxObject(OrdinaryObjectCreate()), BoxInt32(1)})
        EXPECT_EQ(Raised([&] { CallGlobal("@@ForInIteratorGetNext@@", {bad}); }), "type error");
}

TEST(KeyEnumeration, ObjectRestCopiesEveryEnumeratedKey) {
    VXObjectBase* prototype = NewObject({{"inherited", BoxInt32(3)}});
    VXObjectBase* source = NewObject({{"a", BoxInt32(1)}, {"b", BoxInt32(2)}});
    source->SetPrototypeRaw(BoxObject(prototype));
    VXObjectBase* target = NewObject({});
    // The keys come from the enumeration, not from the source's own properties alone. "inherited"
    // is found on the prototype level and ends up as an own property of the target.
    twval enumeration = CallGlobal("@@ForInIterator@@", {BoxObject(source)});
    EXPECT_EQ(CallGlobal("@@ObjectIteratorRest@@", {enumeration, BoxObject(target)}), kUndefined);
    EXPECT_EQ(OwnKeys(target), (Keys{"a", "b", "inherited"}));
    EXPECT_EQ(target->GetPropertyByName("inherited"), BoxInt32(3));

    // The first copy has already used up this enumeration, so the target is checked even when no
    // key is left to copy.
    EXPECT_EQ(Raised([&] { CallGlobal("@@ObjectIteratorRest@@", {enumeration, BoxInt32(1)}); }), "expected object");
    EXPECT_EQ(Raised([&] { CallGlobal("@@ObjectIteratorRest@@", {kUndefined, BoxObject(target)}); }), "type error");
}

// ---- the iteration protocol ----

twval ReturnsSeven(twval, twval, int32_t, twval*) { return BoxInt32(7); }

TEST(IterationProtocol, GetIteratorFindsTheMethodOrRefuses) {
    VXObjectBase* noMethod = OrdinaryObjectCreate();
    VXObjectBase* numberMethod = OrdinaryObjectCreate();
    numberMethod->SetPropertyByAtom(gSymbols.iterator, BoxInt32(5));
    VXObjectBase* primitiveIterator = OrdinaryObjectCreate();
    primitiveIterator->SetObjectPropertyByAtom(gSymbols.iterator, NewNativeFunction(ReturnsSeven, 0, false, ""));
    struct Case {
        VXObjectBase* object;
        int32_t hint;
        const char* error;
    };
    // A missing method and a method returning a primitive share one message, while a method that
    // is not callable has another. The numberMethod row with the async hint shows the fallback:
    // the object has nothing under the async symbol, so the error must come from its sync method.
    const Case cases[] = {
        {noMethod, kIteratorHintSync, "value is not iterable"},
        {noMethod, kIteratorHintAsync, "value is not iterable"},
        {numberMethod, kIteratorHintSync, "ES2020 - 7.3.10 - Function not a callable value"},
        {numberMethod, kIteratorHintAsync, "ES2020 - 7.3.10 - Function not a callable value"},
        {primitiveIterator, kIteratorHintSync, "value is not iterable"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Raised([&] { JS_GetIterator(BoxObject(c.object), c.hint); }), c.error) << c.error;

    ScriptedIterable source = MakeValues({BoxInt32(1)});
    VXObjectBase* record = JS_GetIterator(BoxObject(source.iterable), kIteratorHintSync);
    EXPECT_EQ(record->GetPropertyByName("[[Iterator]]"), BoxObject(source.iterator));
    EXPECT_EQ(record->GetPropertyByName("[[NextMethod]]"), source.iterator->GetPropertyByName("next"));
    EXPECT_EQ(record->GetPropertyByName("[[Done]]"), kFalse);
    // Stepping a for-of later stores true in this property, so it must be created as an ordinary
    // writable one.
    EXPECT_EQ(record->GetOwnPropertyRecord(InternAtom("[[Done]]")).attributes, kAttrDefault);

    // A method given by the caller is called on the object as it is.
    VXObjectBase* borrower = NewObject({{"iterator", BoxObject(source.iterator)}});
    // borrower has only an "iterator" property and no method under gSymbols.iterator, so this call
    // can succeed only through the method passed as the third argument.
    VXObjectBase* given =
        JS_GetIterator(BoxObject(borrower), kIteratorHintSync, source.iterable->GetPropertyByAtom(gSymbols.iterator));
    EXPECT_EQ(given->GetPropertyByName("[[Iterator]]"), BoxObject(source.iterator));
}

TEST(IterationProtocol, TheAsyncHintWrapsASyncIterator) {
    ScriptedIterable source = MakeValues({BoxInt32(1)});
    // The source offers only a sync method. The result is nested: this record's iterator is a
    // wrapper, the wrapper holds a second record in "[[SyncIteratorRecord]]", and that one points
    // to the source's own iterator.
    VXObjectBase* record = JS_GetIterator(BoxObject(source.iterable), kIteratorHintAsync);
    VXObjectBase* wrapper = ValueToObjectOrNull(record->GetPropertyByName("[[Iterator]]"));
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->prototype, BoxObject(gIntrinsics.asyncFromSyncIteratorPrototype));
    EXPECT_EQ(record->GetPropertyByName("[[NextMethod]]"),
              gIntrinsics.asyncFromSyncIteratorPrototype->GetPropertyByName("next"));
    VXObjectBase* syncRecord = ValueToObjectOrNull(wrapper->GetPropertyByName("[[SyncIteratorRecord]]"));
    ASSERT_NE(syncRecord, nullptr);
    EXPECT_EQ(syncRecord->GetPropertyByName("[[Iterator]]"), BoxObject(source.iterator));
}

TEST(IterationProtocol, NextPassesAnArgumentOnlyWhenThereIsOne) {
    // The third scripted result is a bare number and not a result object, so the third call to
    // next must raise an error.
    ScriptedIterable source = MakeIterable({Yield(BoxInt32(1)), Yield(BoxInt32(2)), BoxInt32(3)});
    VXObjectBase* record = JS_GetIterator(BoxObject(source.iterable), kIteratorHintSync);
    // Leaving the argument out must reach next as an argument count of 0, not as one undefined
    // argument, because a callee can tell the two apart.
    JS_IteratorNext(record);
    EXPECT_EQ(source.LastArgumentCount(), 0);
    JS_IteratorNext(record, Str("sent"));
    EXPECT_EQ(source.LastArgumentCount(), 1);
    EXPECT_EQ(Raised([&] { JS_IteratorNext(record); }), "iterator next value is not an object");
}

TEST(IterationProtocol, StepValueAndCompleteReadTheResultsOwnProperties) {
    // The second result is an empty object. Its missing "done" raises an error and is not read as
    // false, so the step never yields it as a value.
    ScriptedIterable source = MakeIterable({Yield(Str("v")), BoxObject(OrdinaryObjectCreate())});
    VXObjectBase* record = JS_GetIterator(BoxObject(source.iterable), kIteratorHintSync);
    twval step = JS_IteratorStep(record);
    EXPECT_EQ(Text(JS_IteratorValue(step)), "v");
    EXPECT_FALSE(JS_IteratorComplete(step));
    // A result without "done".
    EXPECT_EQ(Raised([&] { JS_IteratorStep(record); }), "Variable is undefined");
    // A missing "value" comes back as kUnset at this level. JS_IterableToList and the for-of
    // intrinsics turn it into undefined, as tests below check.
    EXPECT_EQ(JS_IteratorValue(BoxObject(OrdinaryObjectCreate())), kUnset);
    // At the end the step returns kFalse instead of a result object, so callers have to test for
    // that before reading a value from it.
    EXPECT_EQ(JS_IteratorStep(record), kFalse);  // past the end: done
}

// Results are built straight into their shape: they must be what storing "done" and then "value"
// makes, down to the shape that the interpreter's property caches compare.
TEST(IterationProtocol, IterResultsAreOrdinaryDoneValueObjects) {
    VXObjectBase* stored = OrdinaryObjectCreate();
    stored->SetPropertyByAtom(gIterationAtoms.resultDone, kTrue);
    stored->SetPropertyByAtom(gIterationAtoms.resultValue, Str("v"));

    VXObjectBase* held = OrdinaryObjectCreate();
    VXObjectBase* result = ValueToObjectOrNull(CreateIterResultObject(BoxObject(held), true));
    ASSERT_NE(result, nullptr);
    // This compares shape pointers, so a separate shape with the same two names would fail.
    EXPECT_EQ(result->shape, stored->shape);
    EXPECT_EQ(result->prototype, BoxObject(gIntrinsics.objectPrototype));
    EXPECT_TRUE(result->IsExtensible());
    EXPECT_EQ(result->OpGetByName("done"), kTrue);
    EXPECT_EQ(result->OpGetByName("value"), BoxObject(held));
    EXPECT_EQ(ValueToObjectOrNull(CreateIterResultObject(kUndefined, false))->OpGetByName("done"), kFalse);

    // It changes like any object, and the next result is not touched by that.
    result->OpDelete(gIterationAtoms.resultDone);
    result->SetPropertyByName("extra", BoxInt32(1));
    EXPECT_EQ(result->OpGetByName("value"), BoxObject(held));
    EXPECT_EQ(result->OpGetByName("extra"), BoxInt32(1));
    EXPECT_EQ(ValueToObjectOrNull(CreateIterResultObject(kNull, true))->shape, stored->shape);

    // What it holds lives as long as it does.
    GCAddRoot(result);
    GCCollectFull();
    EXPECT_EQ(result->OpGetByName("value"), BoxObject(held));
    GCReleaseRoot(result);
}

TEST(IterationProtocol, ObjectsOfAPlainShapeHoldTheirValuesInOrder) {
    // Two properties fit the inline slots; seventeen do not and are stored one by one.
    for (uint32_t count : {2u, 17u}) {
        SCOPED_TRACE(count);
        std::vector<uint32_t> atoms;
        for (uint32_t i = 0; i < count; i++) atoms.push_back(InternAtom(("p" + std::to_string(i)).c_str()));
        // Value i belongs to the i-th property added to the shape, so p0 holds 0, p1 holds 10 and,
        // in the long case, p16 holds 160. Adding the atoms in another order would pair the values
        // with the wrong names.
        ObjectShape* shape = ObjectShape::Root();
        for (uint32_t atom : atoms) shape = shape->AddProperty(atom, kAttrDefault);
        std::vector<twval> values;
        for (uint32_t i = 0; i < count; i++) values.push_back(BoxInt32(static_cast<int32_t>(i) * 10));

        VXObjectBase* o = nullptr;
        // The length of an initializer list is fixed in the source, so each count needs its list
        // written out. A new count in the loop needs its own branch, since the other branch reads
        // values[0] to values[16].
        if (count == 2) {
            o = NewObjectOfPlainShape(shape, {values[0], values[1]});
        } else {
            o = NewObjectOfPlainShape(shape, {values[0], values[1], values[2], values[3], values[4], values[5],
                                              values[6], values[7], values[8], values[9], values[10], values[11],
                                              values[12], values[13], values[14], values[15], values[16]});
        }
        EXPECT_EQ(o->shape, shape);
        EXPECT_EQ(o->slotCount, count);
        for (uint32_t i = 0; i < count; i++) EXPECT_EQ(o->GetPropertyByAtom(atoms[i]), values[i]) << i;
    }
}

TEST(IterationProtocol, IterableToListCollectsTheValues) {
    // A result without "value" still counts as an item, so the list has three entries with
    // undefined in the middle.
    VXObjectBase* noValue = NewObject({{"done", kFalse}});
    ScriptedIterable source = MakeIterable({Yield(BoxInt32(1)), BoxObject(noValue), Yield(Str("three"))});
    std::vector<twval> list;
    JS_IterableToList(list, BoxObject(source.iterable), kUnset);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], BoxInt32(1));
    EXPECT_EQ(list[1], kUndefined);
    EXPECT_EQ(Text(list[2]), "three");
}

TEST(IterationProtocol, CloseReportsTheRightCompletion) {
    const twval thrown = NewThrowCompletion(Str("original"));
    const twval normal = BoxInt32(42);
    // Says what the iterator's "return" does in a case: absent, returns an object, throws, returns
    // a number, or is not a function at all.
    enum Return { kNone, kObject, kThrows, kNumber, kNotCallable };
    struct Case {
        Return method;
        twval completion;
        const char* raised;  // null: the completion comes back
    };
    // When the completion is a throw, its own error wins over anything that goes wrong in
    // "return"; with a normal completion the failure of "return" surfaces. If closing succeeds,
    // the completion is handed back unchanged, even a throw one, so raising that error is left to
    // the caller.
    const Case cases[] = {
        {kNone, thrown, nullptr},
        {kNone, normal, nullptr},
        {kObject, thrown, nullptr},
        {kObject, normal, nullptr},
        {kThrows, thrown, "original"},
        {kThrows, normal, "thrown by return"},
        {kNumber, thrown, "original"},
        {kNumber, normal, "expected object"},
        {kNotCallable, normal, "ES2020 - 7.3.10 - Function not a callable value"},
    };
    for (const Case& c : cases) {
        // A new source for every case keeps the count of "return" calls from carrying over.
        ScriptedIterable source = MakeValues({});
        if (c.method == kObject) source.SetReturn(BoxObject(OrdinaryObjectCreate()));
        if (c.method == kThrows) source.SetReturn(Str("thrown by return"), true);
        if (c.method == kNumber) source.SetReturn(BoxInt32(5));
        if (c.method == kNotCallable) source.iterator->SetPropertyByName("return", BoxInt32(5));
        VXObjectBase* record = JS_GetIterator(BoxObject(source.iterable), kIteratorHintSync);
        if (c.raised) {
            EXPECT_EQ(Raised([&] { JS_IteratorClose(record, c.completion); }), c.raised) << c.method;
        } else {
            EXPECT_EQ(JS_IteratorClose(record, c.completion), c.completion) << c.method;
        }
        // The two excluded cases never install a "return" through SetReturn, so there is no call
        // to count for them.
        if (c.method != kNone && c.method != kNotCallable) {
            EXPECT_EQ(source.ReturnCalls(), 1) << c.method;
        }
    }
}

TEST(IterationProtocol, CompletionRecords) {
    VXObjectBase* completion = ValueToObjectOrNull(NewThrowCompletion(Str("x")));
    ASSERT_NE(completion, nullptr);
    EXPECT_EQ(completion->GetPropertyByName("[[Type]]"), BoxInt32(4));
    EXPECT_EQ(Text(completion->GetPropertyByName("[[Value]]")), "x");
    EXPECT_EQ(completion->GetPropertyByName("[[Target]]"), kNull);
    EXPECT_EQ(completion->GetOwnPropertyRecord(InternAtom("[[Type]]")).attributes, kAttrDefault);

    twval typeError = NewTypeErrorThrowCompletion("bad item");
    twval error = ValueToObjectOrNull(typeError)->GetPropertyByName("[[Value]]");
    EXPECT_EQ(ThrownText(error), "bad item");
    EXPECT_EQ(Text(ValueToObjectOrNull(error)->OpGetByName("name")), "TypeError");

    struct Case {
        twval value;
        bool abrupt;
    };
    // Types 1, 2 and 4 count as abrupt, 0 and 3 do not. The number may be stored as an integer or
    // a double, as the row with 2 shows. It must be the "[[Type]]" of an object: the bare number 4
    // is not a completion, nor is an object lacking that property.
    const Case cases[] = {
        {BoxObject(completion), true},
        {BoxObject(NewObject({{"[[Type]]", BoxInt32(0)}})), false},
        {BoxObject(NewObject({{"[[Type]]", BoxInt32(3)}})), false},
        {BoxObject(NewObject({{"[[Type]]", BoxInt32(1)}})), true},
        {BoxObject(NewObject({{"[[Type]]", BoxDouble(2)}})), true},
        {BoxObject(OrdinaryObjectCreate()), false},
        {BoxInt32(4), false},
        {kUnset, false},
        {BoxLeaf(VXArray::Create(0)), false},
    };
    for (const Case& c : cases) EXPECT_EQ(JS_IsAbruptCompletion(c.value), c.abrupt);
    EXPECT_TRUE(IsAbruptCompletionObject(completion));
    EXPECT_FALSE(IsAbruptCompletionObject(nullptr));

    EXPECT_TRUE(JS_IsObject(BoxObject(completion)));
    // An array leaf counts as an object for scripts even though it is not boxed as one.
    EXPECT_TRUE(JS_IsObject(BoxLeaf(VXArray::Create(0))));
    for (twval v : {BoxInt32(1), Str("s"), kNull, kUndefined, kUnset}) EXPECT_FALSE(JS_IsObject(v));
}

// The adder of the entries tests: records each (key, value) on its this as "key=value".
twval RecordEntry(twval self, twval, int32_t argc, twval* argv) {
    // The key's text becomes the property name, so the number 2 is recorded as "2". The caller
    // must pass at least the key, since argv[0] is read without looking at argc, while a missing
    // value is recorded as undefined.
    VXObjectBase* target = ValueToObjectOrNull(self);
    target->SetPropertyByName(JS_ToString(argv[0])->Text(), argc > 1 ? argv[1] : kUndefined);
    return kUndefined;
}
// There is no return statement because ThrowScriptValue leaves the function by throwing.
twval RefuseEntry(twval, twval, int32_t, twval*) { ThrowScriptValue(Str("adder refused")); }

TEST(IterationProtocol, AddEntriesCallsTheAdderAndClosesOnFailure) {
    // An entry is an ordinary object with the properties "0" and "1", which shows that entries
    // need not be arrays.
    auto pair = [](twval k, twval v) { return BoxObject(NewObject({{"0", k}, {"1", v}})); };
    const twval adder = BoxObject(NewNativeFunction(RecordEntry, 2, false, "add"));

    ScriptedIterable entries = MakeValues({pair(Str("k"), BoxInt32(1)), pair(BoxInt32(2), Str("two"))});
    entries.SetReturn(BoxObject(OrdinaryObjectCreate()));
    VXObjectBase* target = OrdinaryObjectCreate();
    EXPECT_EQ(JS_AddEntriesFromIterable(target, BoxObject(entries.iterable), adder), BoxObject(target));
    EXPECT_EQ(OwnKeys(target), (Keys{"k", "2"}));
    EXPECT_EQ(target->GetPropertyByName("k"), BoxInt32(1));
    // An iterator that ran to its end is not closed; "return" is only for leaving early.
    EXPECT_EQ(entries.ReturnCalls(), 0);

    struct Case {
        twval item;
        twval adder;
        bool returnThrows;
        const char* raised;
    };
    const Case cases[] = {
        {BoxInt32(1), adder, false, "ES2020 - 23.1.1.2 - 4.d.ii - Item was not an object"},
        // The item's error wins over the one of closing.
        {BoxInt32(1), adder, true, "ES2020 - 23.1.1.2 - 4.d.ii - Item was not an object"},
        {pair(kTrue, kTrue), BoxObject(NewNativeFunction(RefuseEntry, 2, false, "refuse")), false, "adder refused"},
    };
    for (const Case& c : cases) {
        ScriptedIterable source = MakeValues({c.item, pair(Str("never"), kTrue)});
        // The second argument decides whether "return" throws the value or returns it. In the
        // second row "return failed" is thrown while closing and must not replace the item's
        // error.
        source.SetReturn(c.returnThrows ? Str("return failed") : BoxObject(OrdinaryObjectCreate()), c.returnThrows);
        VXObjectBase* into = OrdinaryObjectCreate();
        EXPECT_EQ(Raised([&] { JS_AddEntriesFromIterable(into, BoxObject(source.iterable), c.adder); }), c.raised);
        EXPECT_EQ(source.ReturnCalls(), 1) << c.raised;
        // A position of 1 shows that iteration stopped at the failing item, and the second pair
        // was never requested.
        EXPECT_EQ(source.Position(), 1) << c.raised;
    }

    EXPECT_EQ(Raised([&] { JS_AddEntriesFromIterable(target, BoxObject(entries.iterable), BoxInt32(1)); }),
              "adder must be callable");
    EXPECT_EQ(Raised([&] { JS_AddEntriesFromIterable(target, kNull, adder); }),
              "cannot coerce undefined or null value into object");
}

// ---- for-of and rest ----

// The values a for-of loop sees through the intrinsics, stopping at the record's "[[Done]]".
std::vector<twval> ForOf(twval iterable, VXObjectBase** recordOut = nullptr) {
    std::vector<twval> values;
    twval record = CallGlobal("@@ForOfIterator@@", {iterable});
    if (recordOut) *recordOut = ValueToObjectOrNull(record);
    // The bound keeps an iterator that never finishes from hanging the test. It also cuts longer
    // input short without an error, so raise it before looping over 10000 values or more; the
    // largest loop here has 5000.
    for (int guard = 0; guard < 10000; guard++) {
        twval value = CallGlobal("@@ForOfIteratorGetNext@@", {record});
        // "[[Done]]" is updated by the step itself, so it has to be read after the call and before
        // the value is used. Checking the value instead would end the loop early on an undefined
        // item.
        if (ValueToObjectOrNull(record)->GetPropertyByName("[[Done]]") == kTrue) break;
        values.push_back(value);
    }
    return values;
}

TEST(ForOf, StepsTheIteratorAndLeavesDoneInTheRecord) {
    VXObjectBase* noValue = NewObject({{"done", kFalse}});
    ScriptedIterable source = MakeIterable({Yield(BoxInt32(1)), BoxObject(noValue), Yield(Str("c"))});
    std::vector<twval> values = ForOf(BoxObject(source.iterable));
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0], BoxInt32(1));
    EXPECT_EQ(values[1], kUndefined);
    EXPECT_EQ(Text(values[2]), "c");

    // Looping over nothing yields undefined in place of a record, without an error, for the sync
    // and async forms alike. A number such as 3 is not excused and raises an error just below.
    for (twval nothing : {kUndefined, kNull, kUnset}) {
        EXPECT_EQ(CallGlobal("@@ForOfIterator@@", {nothing}), kUndefined);
        EXPECT_EQ(CallGlobal("@@ForAsyncOfIterator@@", {nothing}), kUndefined);
    }
    EXPECT_EQ(Raised([] { CallGlobal("@@ForOfIterator@@", {BoxInt32(3)}); }), "value is not iterable");
    EXPECT_EQ(Raised([] { CallGlobal("@@ForOfIteratorGetNext@@", {BoxInt32(3)}); }), "expected iterator");
    EXPECT_EQ(Raised([] { CallGlobal("@@ForAsyncOfIteratorGetNext@@", {kUndefined}); }), "expected async iterator");
}

TEST(ForOf, BadResultsRaiseWithoutHarm) {
    struct Case {
        twval result;
        const char* raised;
    };
    const Case cases[] = {
        {BoxInt32(3), "iterator next value is not an object"},
        {BoxObject(NewObject({{"value", BoxInt32(1)}})), "Variable is undefined"},
        {kUndefined, "iterator next value is not an object"},
    };
    for (const Case& c : cases) {
        ScriptedIterable source = MakeIterable({c.result});
        twval record = CallGlobal("@@ForOfIterator@@", {BoxObject(source.iterable)});
        EXPECT_EQ(Raised([&] { CallGlobal("@@ForOfIteratorGetNext@@", {record}); }), c.raised);
        // A step that raises leaves the flag false, so the record does not look as if the
        // iteration had ended normally.
        EXPECT_EQ(ValueToObjectOrNull(record)->GetPropertyByName("[[Done]]"), kFalse);
    }
}

// Declared ahead because IterableOver needs its address, while the definition reads the "array"
// and "kind" properties that IterableOver stores.
twval ArrayIterable(twval, twval, int32_t, twval*);

// An iterable whose @@iterator makes an Array Iterator over its "array", as Array.prototype's does.
VXObjectBase* IterableOver(VXObjectBase* arrayLike, int32_t kind) {
    VXObjectBase* iterable = NewObject({{"array", BoxObject(arrayLike)}, {"kind", BoxInt32(kind)}});
    iterable->SetObjectPropertyByAtom(gSymbols.iterator, NewNativeFunction(ArrayIterable, 0, false, ""));
    return iterable;
}

twval ArrayIterable(twval self, twval, int32_t, twval*) {
    // Each call makes a new Array Iterator from the stored properties, so one iterable can be
    // looped over several times from the start.
    VXObjectBase* o = ValueToObjectOrNull(self);
    return BoxObject(JS_CreateArrayIterator(ValueToObjectOrNull(o->GetPropertyByName("array")),
                                            ValueInt32(o->GetPropertyByName("kind"))));
}

// Calls the original Array Iterator "next" through a function of its own, so for-of takes the
// general path.
twval RelayNext(twval self, twval, int32_t, twval*) {
    return InvokeFunction(self, gIntrinsics.arrayIteratorPrototype->GetPropertyByName("next"), 0, nullptr);
}

TEST(ForOf, ArrayIteratorsTakeTheDirectPathWithTheSameOutcome) {
    // The middle element is a hole. It must still take a step of its own, so all three kinds
    // produce three results.
    VXArray* array = NewArrayFromValues(std::vector<twval>{BoxInt32(10), kUnset, Str("c")}, kArrayFillUndefined);
    for (int32_t kind : {kArrayIterationKeys, kArrayIterationValues, kArrayIterationEntries}) {
        VXObjectBase* direct = nullptr;
        VXObjectBase* relayed = nullptr;
        std::vector<twval> a = ForOf(BoxObject(IterableOver(array->GetWrapper(), kind)), &direct);
        VXObjectBase* relayIterable = IterableOver(array->GetWrapper(), kind);
        twval record = CallGlobal("@@ForOfIterator@@", {BoxObject(relayIterable)});
        relayed = ValueToObjectOrNull(record);
        // Only the record's method is replaced; the iterator stays a genuine Array Iterator. Both
        // runs thus work on the same kind of state and differ just in the path taken. The swap
        // must come between making the record and the first step, which is why ForOf cannot be
        // used for this half.
        relayed->SetObjectPropertyByName("[[NextMethod]]", NewNativeFunction(RelayNext, 0, false, "relay"));
        std::vector<twval> b;
        for (;;) {
            twval value = CallGlobal("@@ForOfIteratorGetNext@@", {record});
            if (relayed->GetPropertyByName("[[Done]]") == kTrue) {
                EXPECT_EQ(value, kUndefined);
                break;
            }
            b.push_back(value);
        }
        ASSERT_EQ(a.size(), 3u) << kind;
        ASSERT_EQ(b.size(), 3u) << kind;
        for (size_t i = 0; i < 3; i++) {
            VXArray* pa = ValueAs<VXArray>(a[i]);
            VXArray* pb = ValueAs<VXArray>(b[i]);
            // Every entry step makes a new pair array, so the two runs return different arrays and
            // only their contents can be compared. Keys and values are compared directly.
            if (kind == kArrayIterationEntries) {
                ASSERT_TRUE(pa && pb);
                EXPECT_EQ(pa->Get(0), pb->Get(0));
                EXPECT_EQ(pa->Get(1), pb->Get(1));
            } else {
                EXPECT_EQ(a[i], b[i]) << kind << " " << i;
            }
        }
        for (VXObjectBase* record : {direct, relayed}) {
            // Both paths must leave the iterator in the same final state: the array reference is
            // dropped, and the index stays at 3, the array's length.
            VXObjectBase* it = ValueToObjectOrNull(record->GetPropertyByName("[[Iterator]]"));
            EXPECT_EQ(it->GetPropertyByName("[[IteratedArrayLike]]"), kUndefined);
            EXPECT_EQ(it->GetPropertyByName("[[ArrayLikeNextIndex]]"), BoxInt32(3));
        }
        // Exhausted: undefined, and done again.
        EXPECT_EQ(CallGlobal("@@ForOfIteratorGetNext@@", {BoxObject(direct)}), kUndefined);
        EXPECT_EQ(direct->GetPropertyByName("[[Done]]"), kTrue);
    }
    std::vector<twval> values = ForOf(BoxObject(IterableOver(array->GetWrapper(), kArrayIterationValues)));
    EXPECT_EQ(values[1], kUndefined);  // a hole
}

TEST(ForOf, TheDirectPathStoresAsEveryStoreWould) {
    VXArray* array = NewArrayFromValues(std::vector<twval>{BoxInt32(1), BoxInt32(2)}, kArrayFillUndefined);
    for (bool direct : {true, false}) {
        // An iterator that gained a property of its own, and a record that did too.
        twval record = CallGlobal("@@ForOfIterator@@", {BoxObject(IterableOver(array->GetWrapper(), 1))});
        VXObjectBase* r = ValueToObjectOrNull(record);
        VXObjectBase* it = ValueToObjectOrNull(r->GetPropertyByName("[[Iterator]]"));
        // The additions change the layout of both objects, so the step has to find its internal
        // properties without assuming that iterator and record look newly made.
        it->SetPropertyByName("extra", kTrue);
        r->SetPropertyByName("extra", kTrue);
        if (!direct) r->SetObjectPropertyByName("[[NextMethod]]", NewNativeFunction(RelayNext, 0, false, "relay"));
        EXPECT_EQ(CallGlobal("@@ForOfIteratorGetNext@@", {record}), BoxInt32(1)) << direct;
        EXPECT_EQ(CallGlobal("@@ForOfIteratorGetNext@@", {record}), BoxInt32(2)) << direct;
        EXPECT_EQ(r->GetPropertyByName("[[Done]]"), kFalse);

        // A non-extensible iterator still reaches its end; a non-extensible record keeps its
        // done flag, as every store would.
        it->OpPreventExtensions();
        r->OpPreventExtensions();
        // The array has two elements, so this third step is the one that finds the end. The
        // iterator must still drop its array, and its index stays at 2.
        EXPECT_EQ(CallGlobal("@@ForOfIteratorGetNext@@", {record}), kUndefined) << direct;
        EXPECT_EQ(r->GetPropertyByName("[[Done]]"), kFalse) << direct;
        EXPECT_EQ(it->GetPropertyByName("[[IteratedArrayLike]]"), kUndefined) << direct;
        EXPECT_EQ(it->GetPropertyByName("[[ArrayLikeNextIndex]]"), BoxInt32(2)) << direct;
    }
}

TEST(ForOf, ArrayElementsNeedNoAtoms) {
    VXArray* array = VXArray::Create(0, kArrayFillUndefined);
    for (int i = 0; i < 5000; i++) array->Push(BoxInt32(i + 7000000));
    VXObjectBase* iterable = IterableOver(array->GetWrapper(), kArrayIterationEntries);
    ForOf(BoxObject(iterable));  // warms up the names the loop itself uses
    // The count is taken after one full loop, so names interned on first use are already included.
    // Any growth during the second loop would then come from handling its 5000 entries.
    const uint32_t atoms = CurrentThread().atoms->Count();
    std::vector<twval> values = ForOf(BoxObject(iterable));
    EXPECT_EQ(values.size(), 5000u);
    EXPECT_EQ(CurrentThread().atoms->Count(), atoms);
}

TEST(IteratorRest, AppendsAfterTheTargetsElementsAndReturnsTheLastIndex) {
    VXArray* target = NewArrayFromValues(std::vector<twval>{BoxInt32(0), BoxInt32(1)}, kArrayFillUndefined);
    ScriptedIterable source = MakeValues({Str("a"), Str("b"), Str("c")});
    twval record = BoxObject(JS_GetIterator(BoxObject(source.iterable), kIteratorHintSync));
    // The target already has elements 0 and 1, so the three values land at 2, 3 and 4. The result
    // is that last index, 4, and not the new length, 5.
    EXPECT_EQ(CallGlobal("@@IteratorRest@@", {record, BoxLeaf(target)}), BoxInt32(4));
    EXPECT_EQ(ArrayTexts(target), (Keys{"0", "1", "a", "b", "c"}));

    // Through the wrapper; an exhausted iterator writes nothing.
    EXPECT_EQ(CallGlobal("@@IteratorRest@@", {record, BoxObject(target->GetWrapper())}), BoxInt32(4));
    EXPECT_EQ(target->Length(), 5u);

    // Without an array the values are read and dropped.
    ScriptedIterable other = MakeValues({kTrue, kTrue});
    twval otherRecord = BoxObject(JS_GetIterator(BoxObject(other.iterable), kIteratorHintSync));
    // With no array to continue from, counting starts at zero, so two values give 1.
    EXPECT_EQ(CallGlobal("@@IteratorRest@@", {otherRecord, BoxInt32(9)}), BoxInt32(1));
    // Three steps were taken: two for the values and one that found the end.
    EXPECT_EQ(other.Position(), 3);

    EXPECT_EQ(Raised([] { CallGlobal("@@IteratorRest@@", {BoxInt32(1), kUndefined}); }), "expected object");
}

// A "next" that takes the target's array away from its wrapper before handing out a value.
VXObjectBase* gRestTarget = nullptr;
// Reads gRestTarget, which the test must set before the first step.
twval StealArray(twval, twval, int32_t, twval*) {
    gRestTarget->ClearNativeData();
    return Yield(kTrue);
}

TEST(IteratorRest, ATargetThatStopsBeingAnArrayIsRefused) {
    VXArray* array = VXArray::Create(0, kArrayFillUndefined);
    gRestTarget = array->GetWrapper();
    ScriptedIterable source = MakeValues({});
    source.iterator->SetObjectPropertyByName("next", NewNativeFunction(StealArray, 0, false, "next"));
    twval record = BoxObject(JS_GetIterator(BoxObject(source.iterable), kIteratorHintSync));
    // The target is a valid array wrapper when the call starts and stops being one while next
    // runs. Checking it only at the start would miss that, so the error shows it is looked at
    // again after a value was fetched.
    EXPECT_EQ(Raised([&] { CallGlobal("@@IteratorRest@@", {record, BoxObject(gRestTarget)}); }), "type error");
    // The value handed out by that step must not have been written into the detached array.
    EXPECT_EQ(array->Length(), 0u);
    // Clears the global so that no pointer to an object the collector may free outlives the test.
    gRestTarget = nullptr;
}

}  // namespace
}  // namespace tw
