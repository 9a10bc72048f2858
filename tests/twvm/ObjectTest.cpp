/*
 * Exercises the storage layer of script objects: slot growth, property order, attribute bytes,
 * reset, disposal, marking, weak references and fixed layouts. Tests build their own objects,
 * change them mostly through raw stores and deletes, then compare lookups by name with the public
 * fields behind them, such as slots, slotCapacity and shape. Both views matter, because a slot can
 * be wrong while the order is right, or the other way round. The disposal count lives in a global
 * that its test clears first, so the tests do not depend on the order they run in.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "twvm/Atoms.h"
#include "twvm/FixedLayout.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Intrinsics.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/Shape.h"
#include "twvm/WeakRef.h"

using namespace tw;

namespace {

// Gives the property names in the order OwnAtoms returns them, so comparing the result checks
// order and membership at once.
std::vector<std::string> Names(const VXObjectBase* o) {
    std::vector<std::string> names;
    for (uint32_t atom : o->OwnAtoms()) names.push_back(AtomName(atom));
    return names;
}

// Interning creates the atom if it is new, so a test that checks that a name stays unknown must
// not pass it through here.
uint32_t A(const char* name) { return InternAtom(name); }

// The object starts with 16 slots inside itself. Storing p16, the seventeenth property, needs a
// separate buffer of 32, and all the earlier values have to move there with it.
TEST(Object, SeventeenPropertiesGrowTheSlotsToThirtyTwo) {
    VXObjectBase* o = VXObjectBase::Create();
    EXPECT_EQ(o->slotCapacity, 16u);
    EXPECT_EQ(o->slots, o->inlineSlots);
    for (int i = 0; i < 17; i++) o->SetPropertyByName(("p" + std::to_string(i)).c_str(), BoxInt32(i));
    EXPECT_EQ(o->slotCapacity, 32u);
    EXPECT_NE(o->slots, o->inlineSlots);
    for (int i = 0; i < 17; i++) EXPECT_EQ(o->GetPropertyByName(("p" + std::to_string(i)).c_str()), BoxInt32(i));
    // Sixteen properties would fit the inline slots again, but a delete does not shrink the
    // storage: capacity stays 32 while the count drops from 17 to 16.
    o->DeleteOwnPropertyByAtom(A("p3"));
    EXPECT_EQ(o->slotCapacity, 32u);
    EXPECT_EQ(o->slotCount, 16u);
    delete o;
}

// A reservation made while the object is small holds for the slots and, once the object has left
// the shape tree, for its property map; reserving a dictionary object resizes its map in place.
// Either way the properties keep their order, values and lookups, also past the reservation.
TEST(Object, ReservedObjectsKeepOrderAndValuesPastTheReservation) {
    struct Case {
        const char* label;
        int before;  // properties stored before the reservation
    };
    // Three properties still fit the inline slots, while 40 have already made the object a
    // dictionary, so the reservation is tested from both states.
    for (const Case& c : {Case{"small", 3}, Case{"already a dictionary", 40}}) {
        SCOPED_TRACE(c.label);
        VXObjectBase* o = VXObjectBase::Create();
        const auto name = [](int i) { return "r" + std::to_string(i); };
        for (int i = 0; i < c.before; i++) o->SetPropertyByName(name(i).c_str(), BoxInt32(i));
        o->ReserveProperties(100);
        // The reservation is taken exactly. It is not rounded up to the next doubling of 16, which
        // would give 128.
        EXPECT_EQ(o->slotCapacity, 100u);
        constexpr int kCount = 150;  // past the reservation: the slots double once more
        // Storing r100 is the first store that does not fit, and it doubles 100 to 200. That is
        // enough for the remaining names up to r149, hence the capacity checked below.
        for (int i = c.before; i < kCount; i++) o->SetPropertyByName(name(i).c_str(), BoxInt32(i));
        ASSERT_TRUE(o->shape->IsDictionary());
        EXPECT_EQ(o->slotCapacity, 200u);
        std::vector<std::string> expected;
        for (int i = 0; i < kCount; i++) expected.push_back(name(i));
        EXPECT_EQ(Names(o), expected);
        for (int i = 0; i < kCount; i++) EXPECT_EQ(o->GetPropertyByName(name(i).c_str()), BoxInt32(i)) << i;
        EXPECT_FALSE(o->HasOwnPropertyByName("r150"));
        // Deleting from the middle of a dictionary must close the gap in the order and keep the
        // later entries reachable: r51 follows r49 and still reads 51.
        o->DeleteOwnPropertyByAtom(A("r50"));
        expected.erase(expected.begin() + 50);
        EXPECT_EQ(Names(o), expected);
        EXPECT_EQ(o->GetPropertyByName("r51"), BoxInt32(51));
        delete o;
    }
}

TEST(Object, RawReadsAndStores) {
    VXObjectBase* o = VXObjectBase::Create();
    // A raw read reports a missing property as kUnset, which keeps it apart from a property that
    // holds kUndefined.
    EXPECT_EQ(o->GetPropertyByName("missing"), kUnset);
    o->SetNumberPropertyByName("n", 2.5);
    o->SetStringPropertyByName("s", "text");
    o->SetObjectPropertyByName("self", o);
    EXPECT_EQ(ValueDouble(o->GetPropertyByName("n")), 2.5);
    EXPECT_STREQ(ValueCString(o->GetPropertyByName("s")), "text");
    EXPECT_EQ(o->GetPropertyByName("self"), BoxObject(o));
    EXPECT_TRUE(o->HasOwnPropertyByName("n"));
    PropertyDescriptor d = o->GetOwnPropertyRecord(A("n"));
    EXPECT_EQ(d.attributes, kAttrDefault);
    EXPECT_EQ(d.kind, 0);
    EXPECT_EQ(d.absent, 0);
    // The record of a missing property is marked by its absent field, and its value is kUndefined
    // rather than the kUnset of a raw read. Callers have to test absent, since the value alone is
    // ambiguous.
    PropertyDescriptor missing = o->GetOwnPropertyRecord(A("missing"));
    EXPECT_EQ(missing.absent, 1);
    EXPECT_EQ(missing.value, kUndefined);
}

// The attribute byte decides whether a store keeps its place. Storing "a" with the same byte only
// replaces the value, but a new byte puts it behind "c", as deleting and adding it again would.
TEST(Object, RedefiningWithAnotherByteMovesToTheEnd) {
    VXObjectBase* o = VXObjectBase::Create();
    o->PutPropertyByName("a", BoxInt32(1), kAttrDefault);
    o->PutPropertyByName("b", BoxInt32(2), kAttrDefault);
    o->PutPropertyByName("c", BoxInt32(3), kAttrDefault);
    o->PutPropertyByName("a", BoxInt32(10), kAttrDefault);  // same byte: stays
    EXPECT_EQ(Names(o), (std::vector<std::string>{"a", "b", "c"}));
    o->PutPropertyByName("a", BoxInt32(11), kAttrHidden);  // another byte: moves
    EXPECT_EQ(Names(o), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_EQ(o->GetPropertyByName("a"), BoxInt32(11));
    EXPECT_EQ(o->GetOwnPropertyRecord(A("a")).attributes, kAttrHidden);
}

// Slots stay dense and in property order. After "x" goes, 2 and 3 sit in slots 0 and 1, so a slot
// index remembered from before a delete no longer points at the same property.
TEST(Object, DeletingTheFirstMovesTheOthersDown) {
    VXObjectBase* o = VXObjectBase::Create();
    o->SetPropertyByName("x", BoxInt32(1));
    o->SetPropertyByName("y", BoxInt32(2));
    o->SetPropertyByName("z", BoxInt32(3));
    o->DeleteOwnPropertyByAtom(A("x"));
    EXPECT_EQ(o->slots[0], BoxInt32(2));
    EXPECT_EQ(o->slots[1], BoxInt32(3));
    EXPECT_EQ(o->GetPropertyByName("y"), BoxInt32(2));
    EXPECT_EQ(o->GetPropertyByName("z"), BoxInt32(3));
    EXPECT_EQ(o->GetPropertyByName("x"), kUnset);
    o->DeleteOwnPropertyByAtom(A("never"));  // absent: nothing
    EXPECT_EQ(o->slotCount, 2u);
}

// Raw stores give no result here, so a refusal shows only by reading back. It covers existing
// properties as well as new ones: "x" keeps both its value 1 and its attribute byte.
TEST(Object, NonExtensibleObjectsRefuseEveryRawStore) {
    VXObjectBase* o = VXObjectBase::Create();
    o->SetPropertyByName("x", BoxInt32(1));
    EXPECT_TRUE(o->OpPreventExtensions());
    o->SetPropertyByName("x", BoxInt32(2));
    o->SetPropertyByName("y", BoxInt32(3));
    o->PutPropertyByName("x", BoxInt32(4), kAttrHidden);
    EXPECT_EQ(o->GetPropertyByName("x"), BoxInt32(1));
    EXPECT_EQ(o->GetPropertyByName("y"), kUnset);
    EXPECT_EQ(o->GetOwnPropertyRecord(A("x")).attributes, kAttrDefault);
}

// Only names, order and values carry over. The locked "a" arrives with the default byte, so a copy
// does not preserve protection.
TEST(Object, CopyOwnPropertiesStoresWithTheDefaultByte) {
    VXObjectBase* src = VXObjectBase::Create();
    src->PutPropertyByName("a", BoxInt32(1), kAttrLocked);
    src->PutPropertyByName("b", BoxInt32(2), kAttrDefault);
    VXObjectBase* dst = VXObjectBase::Create();
    dst->CopyOwnProperties(src);
    EXPECT_EQ(Names(dst), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(dst->GetOwnPropertyRecord(A("a")).attributes, kAttrDefault);
}

// LookupAtom finds an atom without creating one, so it can tell whether the query left anything
// behind. The name must stay unused elsewhere in the program for this to hold.
TEST(Object, GetOwnPropertyByNameNeverInterns) {
    VXObjectBase* o = VXObjectBase::Create();
    const char* name = "a-name-nobody-ever-interned-7f3a";
    PropertyDescriptor d = o->OpGetOwnPropertyByName(name);
    EXPECT_EQ(d.absent, 1);
    EXPECT_EQ(LookupAtom(name), std::nullopt);
}

TEST(Object, ResetOfADictionaryObject) {
    VXObjectBase* o = VXObjectBase::Create();
    // Forty properties take the object out of the shape tree and past its inline slots, so Reset
    // has to undo both.
    for (int i = 0; i < 40; i++) o->SetPropertyByName(("k" + std::to_string(i)).c_str(), BoxInt32(i));
    EXPECT_TRUE(o->shape->IsDictionary());
    // These fields are set away from their initial values so that the checks after Reset prove
    // each one was restored.
    o->nativeSlot = BoxPtr(nullptr);
    o->prototype = BoxObject(o);
    o->extensible = 0;
    o->Reset();
    EXPECT_EQ(o->shape, ObjectShape::Root());
    EXPECT_EQ(o->slotCount, 0u);
    EXPECT_EQ(o->slotCapacity, 16u);
    EXPECT_EQ(o->slots, o->inlineSlots);
    EXPECT_EQ(o->nativeSlot, kUndefined);
    EXPECT_EQ(o->prototype, kUnset);
    EXPECT_EQ(o->extensible, 1);
    EXPECT_TRUE(o->OwnAtoms().empty());
    delete o;
}

// CountDispose is a plain function with no captured state, so its count has to be global.
int gDisposeCalls = 0;
twval CountDispose(twval, twval, int32_t, twval*) {
    gDisposeCalls++;
    return kUndefined;
}

// The disposeCalled flag limits the script's dispose function to one run. Storing the object in
// another object's property re-arms it, which gives the sequence 1, 1, 1, 2 over the four Finalize
// calls on o.
TEST(Object, DisposeRunsOnceUntilTheObjectIsStoredAgain) {
    gDisposeCalls = 0;
    VXObjectBase* o = VXObjectBase::Create();
    o->SetPropertyByName("dispose", BoxObject(NewNativeFunction(CountDispose, 0, false, "dispose")));
    o->Finalize();
    o->Finalize();
    EXPECT_EQ(gDisposeCalls, 1);
    o->Trace();  // being traced does not re-arm it
    o->Finalize();
    EXPECT_EQ(gDisposeCalls, 1);
    VXObjectBase* holder = VXObjectBase::Create();
    holder->SetObjectPropertyByName("o", o);  // stored again: it may run once more
    o->Finalize();
    EXPECT_EQ(gDisposeCalls, 2);
    VXObjectBase* plain = VXObjectBase::Create();
    plain->SetPropertyByName("dispose", BoxInt32(1));  // not a function: nothing runs
    plain->Finalize();
    // The flag is set only when a function was really called, so this object could still run a
    // dispose function stored later.
    EXPECT_EQ(plain->disposeCalled, 0);
}

// The five virtual operations keep their order: destroy, trace, finalise-and-reset, reset, finalise.
class Recorder : public TaggedInherit<Recorder, VXObjectBase> {
public:
    static constexpr const char* kTypeName = "Recorder";
    // Borrowed, not owned. The string must outlive the object, because the destructor still
    // appends to it.
    std::string* log;
    explicit Recorder(std::string* l) : log(l) {}
    ~Recorder() override { *log += "destroy;"; }
    void Trace() override { *log += "trace;"; }
    void Reset() override {
        *log += "reset;";
        VXObjectBase::Reset();
    }
    void Finalize() override {
        *log += "finalize;";
        VXObjectBase::Finalize();
    }
};

TEST(Object, FinalizeAndResetRunsFinalizeThenReset) {
    std::string log;
    VXObjectBase* o = new Recorder(&log);
    // Recorder does not override this operation, so the log shows that the base version calls
    // Finalize and Reset through virtual dispatch, in that order.
    o->FinalizeAndReset();
    EXPECT_EQ(log, "finalize;reset;");
    delete o;
    EXPECT_EQ(log, "finalize;reset;destroy;");
}

// Only o and nativeLeafOwner are marked directly. Whatever else ends up marked was reached by
// tracing while the mark stack drained, so the checks must come after the drain.
TEST(Object, TraceMarksPrototypeSlotsAndTracedNativeSlot) {
    VXObjectBase* o = VXObjectBase::Create();
    VXObjectBase* proto = VXObjectBase::Create();
    VXObjectBase* child = VXObjectBase::Create();
    VXObjectBase* nativeLeafOwner = VXObjectBase::Create();
    VXInt64* boxed = new VXInt64(5);
    VXInt64* untraced = new VXInt64(6);
    o->SetPrototypeRaw(BoxObject(proto));
    o->SetObjectPropertyByName("child", child);
    o->SetNativeLeaf(boxed);
    // Both leaves are of the same type. What differs is the setter: SetNativeLeaf makes the
    // collector follow the slot, while SetNativePointer leaves keeping the target alive to the
    // caller.
    nativeLeafOwner->SetNativePointer(untraced);
    GCBeginMark();
    GCMarkObject(o);
    GCMarkObject(nativeLeafOwner);
    GCDrainMarkStack();
    EXPECT_TRUE(GCIsMarked(proto));
    EXPECT_TRUE(GCIsMarked(child));
    EXPECT_TRUE(GCIsMarked(boxed));
    EXPECT_FALSE(GCIsMarked(untraced));  // an untraced pointer is not followed
}

TEST(Object, WeakReferencesClearWhenTheTargetIsFinalized) {
    VXObjectBase* target = VXObjectBase::Create();
    CWeakRef* a = new CWeakRef;
    CWeakRef* b = new CWeakRef;
    // The link has two sides, the reference's target and the target's list, and both are set here
    // by hand.
    a->SetTarget(target);
    target->AddWeakRef(a);
    b->SetTarget(target);
    target->AddWeakRef(b);
    EXPECT_EQ(target->weakRefCount, 2u);
    // The remaining entry moves down, so b is now at index 0.
    delete a;  // leaves the target's list
    EXPECT_EQ(target->weakRefCount, 1u);
    EXPECT_EQ(target->weakRefs[0], b);
    target->RemoveWeakRef(a);  // not in the list: nothing
    EXPECT_EQ(target->weakRefCount, 1u);
    // Finalizing clears the references and drops the list itself, so b can be deleted afterwards
    // without a target to leave.
    target->Finalize();
    EXPECT_FALSE(b->IsAlive());
    EXPECT_EQ(target->weakRefCount, 0u);
    EXPECT_EQ(target->weakRefs, nullptr);
    delete b;
}

// Objects of a fixed layout are the objects the same stores would make: names in order, values,
// attributes and prototype; from the second on they share the first one's shape, and a property
// one of them gains later is its own.
TEST(Object, FixedLayoutObjectsMatchObjectsBuiltPropertyByProperty) {
    const char* const names[] = {"left", "top", "width"};
    FixedObjectLayout layout({"left", "top", "width"});
    const twval first[] = {BoxDouble(1.5), BoxInt32(2), kTrue};
    const twval second[] = {BoxDouble(-3), kNull, BoxCString("w")};
    // Make pairs values with names by position, so the array needs one value per name, in the
    // order given to the layout.
    VXObjectBase* a = layout.Make(first);
    VXObjectBase* b = layout.Make(second);
    VXObjectBase* built = NewEmptyObject();
    for (int i = 0; i < 3; i++) built->PutOwnProperty(A(names[i]), second[i], kAttrDefault);

    for (VXObjectBase* o : {a, b}) {
        EXPECT_EQ(Names(o), (std::vector<std::string>{"left", "top", "width"}));
        EXPECT_EQ(o->prototype, built->prototype);
        for (const char* name : names) EXPECT_EQ(o->GetOwnPropertyRecord(A(name)).attributes, kAttrDefault) << name;
    }
    EXPECT_EQ(b->shape, a->shape);
    // The shape depends on names, order and attribute bytes, not on how the object was made, so
    // the one built by hand ends up with the very same shape pointer.
    EXPECT_EQ(b->shape, built->shape);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(a->GetPropertyByAtom(A(names[i])), first[i]);
        EXPECT_EQ(b->GetPropertyByAtom(A(names[i])), second[i]);
    }
    // Adding a property must move only b to another shape. Neither a nor an object made later from
    // the layout may see "extra".
    b->SetPropertyByName("extra", BoxInt32(9));
    EXPECT_EQ(Names(a), (std::vector<std::string>{"left", "top", "width"}));
    EXPECT_EQ(Names(layout.Make(first)), (std::vector<std::string>{"left", "top", "width"}));

    // A name given twice makes one property holding the later value, as two stores would.
    FixedObjectLayout twice({"x", "x"});
    const twval values[] = {BoxInt32(1), BoxInt32(2)};
    // The second round matters because objects after the first reuse its shape, and the duplicate
    // has to collapse to one property there too.
    for (int round = 0; round < 2; round++) {
        VXObjectBase* o = twice.Make(values);
        EXPECT_EQ(Names(o), (std::vector<std::string>{"x"}));
        EXPECT_EQ(o->GetPropertyByName("x"), BoxInt32(2));
    }
}

TEST(Object, OrdinaryObjectCreateUsesObjectPrototypeWhenItExists) {
    VXObjectBase* o = OrdinaryObjectCreate();
    EXPECT_EQ(o->ops, &kOrdinaryObjectOps);
    EXPECT_TRUE(o->IsExtensible());
    // This pointer can be null when the intrinsics are not set up, and the new object then has no
    // prototype. The test accepts both states.
    VXObjectBase* expected = gIntrinsics.objectPrototype;
    EXPECT_EQ(o->prototype, expected ? BoxObject(expected) : kUnset);
}

TEST(Object, ObjectFunctionDataFollowsTheNativeSlot) {
    CScriptRef* f = NewNativeFunction(CountDispose, 0, false, "f");
    VXObjectBase* standIn = VXObjectBase::Create();
    standIn->SetNativeLeaf(f);
    EXPECT_EQ(ObjectFunctionData(f), f);
    EXPECT_EQ(ObjectFunctionData(standIn), f);
    EXPECT_EQ(ObjectFunctionData(VXObjectBase::Create()), nullptr);
    EXPECT_EQ(ValueToFunction(BoxObject(standIn)), f);
}

}  // namespace
