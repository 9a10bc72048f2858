// Map and Set: script objects whose native slot holds an insertion-ordered CloseTable (SameValueZero
// keys, a -0 key kept as it was given), and their iterators, which walk the table's records by
// position through an attached cursor so that rebuilds of the table during a walk skip no entry.
#include <cstdint>
#include <vector>

#include "es/EsCollections.h"
#include "twvm/Atoms.h"
#include "twvm/Calls.h"
#include "twvm/CloseTable.h"
#include "twvm/Conversions.h"
#include "twvm/Errors.h"
#include "twvm/EsErrors.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Intrinsics.h"
#include "twvm/Iteration.h"
#include "twvm/Object.h"
#include "twvm/Property.h"
#include "twvm/Registration.h"
#include "twvm/ThreadContext.h"

namespace tw {

namespace {

constexpr const char* kTypeErrorText = "type error";

// The iteration kinds stored in an iterator.
constexpr int32_t kIterateKeys = 0, kIterateValues = 1, kIterateEntries = 2;

// A walk of an iterator: the table it walks and its cursor there. It lives in the iterator's native
// slot; the table detaches the cursor when it goes first.
class CollectionWalk : public TaggedInherit<CollectionWalk, GCLeaf> {
public:
    static constexpr const char* kTypeName = "CollectionWalk";

    // The table is given the cursor's address, so a walk has to stay at one place in memory while
    // attached.
    explicit CollectionWalk(CloseTable* walked) : TaggedInherit(kTracedOther), table(walked) {
        table->AttachCursor(&cursor);
    }
    // A table can outlive its iterators, so the cursor has to be detached before its memory goes.
    ~CollectionWalk() override { Finish(); }
    void Trace() override {
        // An unfinished walk keeps its table alive. Once Finish has cleared the pointer, the
        // iterator no longer does.
        if (table) GCMarkObject(table);
    }
    // Can run several times: at the end of the walk, on each later next() and on destruction. It
    // tests the cursor's own table pointer because the table may have detached the cursor already.
    void Finish() {
        if (cursor.table) cursor.table->DetachCursor(&cursor);
        table = nullptr;
    }

    // Used for marking and for the identity check in IteratorNext; whether the walk is still
    // attached is told by cursor.table.
    CloseTable* table;
    CloseTableCursor cursor;
};

// A cursor attached for the length of one native walk (forEach).
class ScopedCursor {
public:
    explicit ScopedCursor(CloseTable* table) { table->AttachCursor(&cursor); }
    // Also runs when the callback throws, so the table is not left with the address of a cursor in
    // a stack frame that is gone.
    ~ScopedCursor() {
        if (cursor.table) cursor.table->DetachCursor(&cursor);
    }
    // A copy would sit at an address the table was never given, yet would try to detach itself.
    ScopedCursor(const ScopedCursor&) = delete;
    ScopedCursor& operator=(const ScopedCursor&) = delete;

    CloseTableCursor cursor;
};

// What tells a map from a set: the names of the internal slots and the intrinsics.
struct Collection {
    const char* name;
    bool isSet;
    // The four atoms are 0 until InitCollection interns their names.
    uint32_t dataAtom;      // "[[MapData]]" / "[[SetData]]"
    uint32_t iteratedAtom;  // "[[IteratedMap]]" / "[[IteratedSet]]"
    uint32_t indexAtom;     // "[[MapNextIndex]]" / "[[SetNextIndex]]"
    uint32_t kindAtom;      // "[[MapIterationKind]]" / "[[SetIterationKind]]"
    // The fallback prototype for new collections. Both prototypes are rooted when they are made,
    // since these pointers alone would not keep them alive.
    VXObjectBase* prototype = nullptr;
    VXObjectBase* iteratorPrototype = nullptr;
};
// The shared natives take one of these two objects as a template argument by reference. That gives
// map and set separate functions, while the atoms and prototypes are still read at run time, after
// init has filled them.
Collection gMap{"Map", false, 0, 0, 0, 0};
Collection gSet{"Set", true, 0, 0, 0, 0};

// The this value of a method as an object; a value with no object form is reported as the
// method's "self" argument.
VXObjectBase* SelfObject(const twval& self, const char* method) {
    if (VXObjectBase* o = ValueToObjectOrNull(self)) return o;
    try {
        return ES_ToObject(self);
    } catch (const ScriptException& e) {
        // The original error value is passed on inside the argument error. No return follows, so
        // this call has to throw.
        ArgumentInvalidError(method, "self", e.value);
    }
}

// Both checks are needed. Maps and sets have the same kind of native table, so only the slot
// property tells them apart: Map.prototype.get called on a set fails at the first check. The
// second makes sure that there is a table to work on.
CloseTable* TableOf(const Collection& c, VXObjectBase* o) {
    JS_RequireInternalSlotOfObject(o, c.dataAtom);
    CloseTable* table = ValueAs<CloseTable>(BoxObject(o));
    if (!table) JS_ThrowTypeError(kTypeErrorText);
    return table;
}

CloseTable* SelfTable(const Collection& c, const twval& self, const char* method) {
    return TableOf(c, SelfObject(self, method));
}

VXObjectBase* CreateCollection(const Collection& c, const twval& newTarget) {
    VXObjectBase* o = OrdinaryCreateFromConstructor(newTarget, c.prototype);
    o->extensible = 1;
    o->SetNativeLeaf(new CloseTable(1));
    // The property points back at the object itself. Its presence is the mark that TableOf looks
    // for; the data is in the native leaf.
    o->PutObjectPropertyByAtom(c.dataAtom, o, kAttrDefault);
    return o;
}

twval SpeciesGetter(twval self, twval, int32_t, twval*) { return self; }

// ---- the methods both share ----

template <const Collection& C>
twval CollectionSize(twval self, twval, int32_t, twval*) {
    // Unlike the methods, the size getter does not convert its this value to an object first.
    JS_RequireInternalSlot(self, C.dataAtom);
    CloseTable* table = ValueAs<CloseTable>(self);
    if (!table) JS_ThrowTypeError(kTypeErrorText);
    // Live entries, not used ones: records of deleted entries can still count as used, and the
    // walks have to skip them.
    return BoxInt32(static_cast<int32_t>(table->liveEntries));
}

template <const Collection& C>
twval CollectionHas(twval self, twval, int32_t argc, twval* argv) {
    return BoxBool(SelfTable(C, self, "has")->Has(ArgOrUndefined(argc, argv, 0)));
}

template <const Collection& C>
twval CollectionDelete(twval self, twval, int32_t argc, twval* argv) {
    return BoxBool(SelfTable(C, self, "delete")->Delete(ArgOrUndefined(argc, argv, 0)));
}

template <const Collection& C>
twval CollectionClear(twval self, twval, int32_t, twval*) {
    SelfTable(C, self, "clear")->Clear();
    return kUndefined;
}

// The callback's this: Map takes undefined or an object as it is; Set converts anything but
// undefined to an object.
template <const Collection& C>
twval ForEachThis(const twval& thisArg) {
    if (thisArg == kUndefined) return kUndefined;
    if (!C.isSet) {
        // This includes null, which does not count as an absent argument. For a set, null goes to
        // the conversion below, fails there and is reported as "thisArg".
        if (!ValueToObjectOrNull(thisArg)) JS_ThrowTypeError("thisArg argument must be an object");
        return thisArg;
    }
    if (ValueToObjectOrNull(thisArg)) return thisArg;
    try {
        return BoxObject(ES_ToObject(thisArg));
    } catch (const ScriptException& e) {
        ArgumentInvalidError("forEach", "thisArg", e.value);
    }
}

// Walks the records from the first, reading the table's count afresh after every call, so that
// the callback sees entries added meanwhile and not those it deleted.
template <const Collection& C>
twval CollectionForEach(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    VXObjectBase* o = SelfObject(self, "forEach");
    // Callbacks may run a collection. The table sits in the object's native slot, so holding the
    // object keeps both.
    call.Handles().HoldObject(o);
    CloseTable* table = TableOf(C, o);
    const twval callback = ArgOrUndefined(argc, argv, 0);
    if (!JS_IsCallable(callback)) {
        try {
            // Thrown only to be caught just below: that creates the TypeError value which the
            // "callbackfn" argument error then carries.
            JS_ThrowTypeError("expected function");
        } catch (const ScriptException& e) {
            ArgumentInvalidError("forEach", "callbackfn", e.value);
        }
    }
    // For a set this may be a wrapper object made just now, with nothing else referring to it, so
    // it needs a handle.
    const twval& thisArg = call.Handles().Hold(ForEachThis<C>(ArgOrUndefined(argc, argv, 1)));
    ScopedCursor walk(table);
    CloseTableCursor& at = walk.cursor;
    while (at.table && at.position < table->usedEntries) {
        // The position moves past the record before the callback runs. If the callback makes the
        // table rebuild itself, the attached cursor already stands for the next record and the
        // current one is not visited twice.
        const CloseTableEntry& e = table->entries[at.position++];
        // A deleted entry leaves its record in place with an unset key.
        if (e.key == kUnset) continue;
        // Copied out before the call, because the callback can change or rebuild the table that e
        // refers to. A set passes its value twice, in the places of value and key.
        twval args[3] = {e.value, C.isSet ? e.value : e.key, BoxObject(o)};
        InvokeFunctionCollecting(thisArg, callback, 3, args, call.Collecting());
    }
    return kUndefined;
}

// ---- iterators ----

template <const Collection& C, int32_t Kind>
twval CreateIterator(twval self, twval, int32_t, twval*) {
    const char* method = Kind == kIterateEntries ? "entries" : Kind == kIterateKeys ? "keys" : "values";
    VXObjectBase* o = SelfObject(self, method);
    CloseTable* table = TableOf(C, o);
    VXObjectBase* it = OrdinaryObjectCreate();
    it->SetPrototypeRaw(BoxObject(C.iteratorPrototype));
    it->extensible = 1;
    // IteratorNext insists on all three slots, and their names keep map and set iterators apart.
    // The index is only a mirror: it is written on each step, but the position used is the
    // cursor's.
    it->PutObjectPropertyByAtom(C.iteratedAtom, o, kAttrDefault);
    it->PutOwnProperty(C.indexAtom, BoxInt32(0), kAttrDefault);
    it->PutOwnProperty(C.kindAtom, BoxInt32(Kind), kAttrDefault);
    // The cursor is attached now, not at the first next(), so changes to the table in between are
    // already tracked.
    it->SetNativeLeaf(new CollectionWalk(table));
    return BoxObject(it);
}

// The [Symbol.iterator] function: its own function object, reporting itself as "@@iterator".
template <const Collection& C, int32_t Kind>
twval CreateDefaultIterator(twval self, twval callee, int32_t argc, twval* argv) {
    // Called only to throw, so that a value such as undefined is reported under "@@iterator". A
    // primitive that does convert goes on and is turned down in TableOf, as its wrapper lacks the
    // slot.
    if (!ValueToObjectOrNull(self)) SelfObject(self, "@@iterator");
    return CreateIterator<C, Kind>(self, callee, argc, argv);
}

template <const Collection& C>
twval IteratorNext(twval self, twval, int32_t, twval*) {
    VXObjectBase* it = ValueToObjectOrNull(self);
    if (!it) JS_ThrowTypeError(kTypeErrorText);
    // Map and set iterators both carry a CollectionWalk, so these slots are what stops one kind's
    // next() from running on the other.
    JS_RequireInternalSlotOfObject(it, C.iteratedAtom);
    JS_RequireInternalSlotOfObject(it, C.indexAtom);
    JS_RequireInternalSlotOfObject(it, C.kindAtom);
    CollectionWalk* walk = ValueAs<CollectionWalk>(self);
    if (!walk) JS_ThrowTypeError(kTypeErrorText);

    const twval iterated = it->GetPropertyByAtom(C.iteratedAtom);
    // A finished iterator has undefined here and goes straight to the end result.
    if (ValueToObjectOrNull(iterated)) {
        CloseTable* table = ValueAs<CloseTable>(iterated);
        // The cursor's position has meaning only in the table it was attached to, so the
        // collection in the slot must still own that same table.
        if (!table || table != walk->table) JS_ThrowTypeError(kTypeErrorText);
        const int32_t kind = JS_ToInt32(it->GetPropertyByAtom(C.kindAtom));
        CloseTableCursor& at = walk->cursor;
        // With records a, b, c where b is deleted but still in place, the first call returns a and
        // leaves position 1, the second skips b and returns c at position 3, and the third finds
        // nothing left and ends the walk.
        while (at.table && at.position < table->usedEntries) {
            const CloseTableEntry& e = table->entries[at.position++];
            it->SetPropertyByAtom(C.indexAtom, BoxInt32(static_cast<int32_t>(at.position)));
            if (e.key == kUnset) continue;
            // Entries get a new two-element array on each step, so script can change one without
            // touching the table.
            twval result = kind == kIterateKeys     ? e.key
                           : kind == kIterateValues ? e.value
                                                    : CreateArrayFromList(std::vector<twval>{e.key, e.value});
            return CreateIterResultObject(result, false);
        }
    }
    // Exhausted for good: entries added later are not seen.
    walk->Finish();
    // Later calls skip the loop because of this, and the iterator no longer refers to the
    // collection.
    it->SetPropertyByAtom(C.iteratedAtom, kUndefined);
    return CreateIterResultObject(kUndefined, true);
}

VXObjectBase* MakeIteratorPrototype(const char* tag, NativeFunction next) {
    VXObjectBase* proto = OrdinaryObjectCreate();
    // Rooted right after creation, because the steps below allocate and no script object refers to
    // it yet.
    GCAddPermanentRoot(proto);
    // The shared iterator prototype must exist before the map and set inits run; otherwise this
    // object keeps its ordinary prototype and inherits nothing from it.
    if (gIntrinsics.iteratorPrototype) proto->SetPrototypeRaw(BoxObject(gIntrinsics.iteratorPrototype));
    proto->extensible = 1;
    DefineNativeFunction(proto, InternAtom("next"), next, 0, "next", kAttrBuiltinMethod);
    proto->PutOwnProperty(gSymbols.toStringTag, BoxCString(tag), kAttrBuiltinAccessor);
    return proto;
}

// ---- Map ----

twval MapGet(twval self, twval, int32_t argc, twval* argv) {
    return SelfTable(gMap, self, "get")->Get(ArgOrUndefined(argc, argv, 0));
}

twval MapSet(twval self, twval, int32_t argc, twval* argv) {
    SelfTable(gMap, self, "set")->Set(ArgOrUndefined(argc, argv, 0), ArgOrUndefined(argc, argv, 1));
    // The this value is returned as it was given, so calls can be chained.
    return self;
}

twval MapCall(twval self, twval, int32_t, twval*) {
    // A call without new never succeeds. This conversion only decides which error is thrown: a
    // this value with no object form fails here, any other at the next line.
    SelfObject(self, "invoke");
    JS_ThrowReferenceError("ES2020 - 23.1.1 - p4");
}

// A construct hook is given the constructor first: that is the callee the permission to collect is for.
twval MapConstruct(twval function, twval newTarget, int32_t argc, twval* argv) {
    NativeCallScope call(newTarget, function, argc, argv);
    VXObjectBase* map = CreateCollection(gMap, newTarget);
    call.Handles().HoldObject(map);
    const twval iterable = ArgOrUndefined(argc, argv, 0);
    if (iterable == kUndefined || iterable == kNull) return BoxObject(map);
    // Looked up once, by name on the new object, so a subclass or a script that replaces "set" has
    // its own version called for the entries. With no iterable it is not looked up at all.
    const twval& adder = call.Handles().Hold(map->OpGetByName("set"));
    return JS_AddEntriesFromIterable(map, iterable, adder, call.Collecting());
}

// ---- Set ----

twval SetAdd(twval self, twval, int32_t argc, twval* argv) {
    const twval value = ArgOrUndefined(argc, argv, 0);
    // A set stores each value as both key and value, which lets it share the table, forEach and
    // the iterators with Map.
    SelfTable(gSet, self, "add")->Set(value, value);
    return self;
}

}  // namespace

twval AddEachFromIterable(NativeCallScope& call, VXObjectBase* set, const twval& adder, twval iterable) {
    VXObjectBase* record = JS_GetIterator(iterable, kIteratorHintSync);
    call.Handles().HoldObject(record);
    // One handle is reused for all values: each round replaces the last one, so a long iterable
    // does not pile up handles.
    twval& value = call.Handles().Hold(kUndefined);
    for (;;) {
        // Outside the try block: when the iterator itself fails, it is not closed, only the error
        // passes through.
        const twval next = JS_IteratorNext(record, kUndefined, call.Collecting());
        if (JS_IteratorComplete(next)) break;
        // An unset key marks a deleted record in the table, so that marker must not be passed on
        // as a value to add.
        value = UnsetToUndefined(JS_IteratorValue(next));
        try {
            InvokeFunctionCollecting(BoxObject(set), adder, 1, &value, call.Collecting());
        } catch (const ScriptException& e) {
            // The iterator is closed first, so that it can release what it holds, and then the
            // adder's own error goes on to the caller.
            JS_IteratorClose(record, NewThrowCompletion(e.value));
            throw;
        }
    }
    return BoxObject(set);
}

namespace {

twval SetCall(twval, twval, int32_t argc, twval* argv) {
    SelfObject(ArgOrUndefined(argc, argv, 0), "invoke");
    JS_ThrowReferenceError("ES2020 - 23.2.1 - p4");
}

twval SetConstruct(twval function, twval newTarget, int32_t argc, twval* argv) {
    NativeCallScope call(newTarget, function, argc, argv);
    VXObjectBase* set = CreateCollection(gSet, newTarget);
    call.Handles().HoldObject(set);
    const twval iterable = ArgOrUndefined(argc, argv, 0);
    if (iterable == kUndefined || iterable == kNull) return BoxObject(set);
    const twval& adder = call.Handles().Hold(set->OpGetByName("add"));
    // Checked before the iterator is requested, so an "add" that cannot be called fails without
    // touching the iterable.
    if (!JS_IsCallable(adder)) JS_ThrowReferenceError("ES2020 - 23.2.1.1 - 6");
    return AddEachFromIterable(call, set, adder, iterable);
}

void InitCollection(Collection& c, const char* data, const char* iterated, const char* index, const char* kind) {
    c.dataAtom = InternAtom(data);
    c.iteratedAtom = InternAtom(iterated);
    c.indexAtom = InternAtom(index);
    c.kindAtom = InternAtom(kind);
}

template <const Collection& C>
VXObjectBase* BeginPrototype(const char* hiddenName) {
    VXObjectBase* proto = FindOrMakeHiddenPrototype("[[Object]]", hiddenName, kAttrRegistration);
    GCAddPermanentRoot(proto);
    proto->PutOwnProperty(gSymbols.toStringTag, BoxCString(C.name), kAttrBuiltinAccessor);
    // No setter is given, so size can only be read.
    DefineAccessorProperty(proto, InternAtom("size"), CollectionSize<C>, nullptr, "size", kAttrBuiltinAccessor);
    return proto;
}

void DefineSpecies(CScriptRef* ctor) {
    // The getter returns its this value, so a subclass that inherits it answers with itself.
    DefineAccessorProperty(ctor, gSymbols.species, SpeciesGetter, nullptr, "[Symbol.species]",
                           kAttrBuiltinAccessor);
}

}  // namespace

void EsMapInit() {
    InitCollection(gMap, "[[MapData]]", "[[IteratedMap]]", "[[MapNextIndex]]", "[[MapIterationKind]]");
    VXObjectBase* proto = BeginPrototype<gMap>("[[Map]]");
    static const NativeMember kMembers[] = {
        {"delete", CollectionDelete<gMap>, 1},
        {"has", CollectionHas<gMap>, 1},
        {"get", MapGet, 1},
        {"set", MapSet, 2},
        {"clear", CollectionClear<gMap>, 0},
        {"forEach", CollectionForEach<gMap>, 2},
        {"entries", CreateIterator<gMap, kIterateEntries>, 0},
        {"keys", CreateIterator<gMap, kIterateKeys>, 0},
        {"values", CreateIterator<gMap, kIterateValues>, 0},
    };
    DefineNativeMembers(proto, kMembers, kAttrBuiltinMethod);
    // The default iterator has a symbol as its key and so is defined apart from the named members.
    // For a map it walks entries.
    DefineNativeFunction(proto, gSymbols.iterator, CreateDefaultIterator<gMap, kIterateEntries>, 0,
                         "[Symbol.iterator]", kAttrBuiltinMethod);
    DefineSpecies(DefineConstructor("[[Map]]", MapCall, MapConstruct, 0, "Map", kAttrBuiltinMethod));
    // CreateCollection and CreateIterator read these two pointers on each call, so both must be
    // set before script makes its first map.
    gMap.prototype = proto;
    gMap.iteratorPrototype = MakeIteratorPrototype("Map Iterator", IteratorNext<gMap>);
}

void EsSetInit() {
    InitCollection(gSet, "[[SetData]]", "[[IteratedSet]]", "[[SetNextIndex]]", "[[SetIterationKind]]");
    VXObjectBase* proto = BeginPrototype<gSet>("[[Set]]");
    // The keys of a set are its values, so "keys" is given the same function as "values".
    static const NativeMember kMembers[] = {
        {"delete", CollectionDelete<gSet>, 1},
        {"has", CollectionHas<gSet>, 1},
        {"add", SetAdd, 1},
        {"clear", CollectionClear<gSet>, 0},
        {"forEach", CollectionForEach<gSet>, 2},
        {"entries", CreateIterator<gSet, kIterateEntries>, 0},
        {"keys", CreateIterator<gSet, kIterateValues>, 0},
        {"values", CreateIterator<gSet, kIterateValues>, 0},
    };
    DefineNativeMembers(proto, kMembers, kAttrBuiltinMethod);
    // Iterating a set directly gives its values, where a map gives key and value pairs.
    DefineNativeFunction(proto, gSymbols.iterator, CreateDefaultIterator<gSet, kIterateValues>, 0,
                         "[Symbol.iterator]", kAttrBuiltinMethod);
    DefineSpecies(DefineConstructor("[[Set]]", SetCall, SetConstruct, 1, "Set", kAttrBuiltinMethod));
    gSet.prototype = proto;
    gSet.iteratorPrototype = MakeIteratorPrototype("Set Iterator", IteratorNext<gSet>);
}

}  // namespace tw
