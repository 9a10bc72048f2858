// WeakMap, WeakSet and WeakRef. Each entry of a weak store owns a weak-reference record (CWeakRef)
// on its key, which the key's finalisation clears; the store is hashed by key, and the entries whose
// keys were collected are dropped the next time the collector traces the store.
#include <cstdint>
#include <unordered_map>

#include "es/EsCollections.h"
#include "twvm/Atoms.h"
#include "twvm/Calls.h"
#include "twvm/Conversions.h"
#include "twvm/Errors.h"
#include "twvm/EsErrors.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Intrinsics.h"
#include "twvm/Iteration.h"
#include "twvm/Object.h"
#include "twvm/OwnedData.h"
#include "twvm/Property.h"
#include "twvm/Registration.h"
#include "twvm/ThreadContext.h"
#include "twvm/WeakRef.h"

namespace tw {

namespace {

constexpr const char* kTypeErrorText = "type error";

// The entries of a weak store by key address. A key's address may be reused once the key is
// gone, so an entry counts only while its record still points at the key.
class WeakEntries {
public:
    struct Entry {
        CWeakRef* record;
        twval value;
    };

    Entry* Find(VXObjectBase* key) {
        auto it = entries_.find(key);
        return it != entries_.end() && it->second.record->target == key ? &it->second : nullptr;
    }

    // A new entry, or the one left behind by a collected key at the same address, made over.
    void Insert(TracedGCBase* owner, VXObjectBase* key, const twval& value) {
        CWeakRef* record = new CWeakRef();
        record->SetTarget(key);
        key->AddWeakRef(record);
        GCWriteBarrier(owner, record);
        WriteBarrierValue(owner, value);
        entries_[key] = Entry{record, value};
    }

    bool Remove(VXObjectBase* key) {
        auto it = entries_.find(key);
        if (it == entries_.end() || it->second.record->target != key) return false;
        // The record leaves the key's list now; the collector frees it once nothing marks it.
        it->second.record->SetTarget(nullptr);
        entries_.erase(it);
        return true;
    }

    // Keeps the records alive, and the values of the live keys; drops the entries of keys that
    // were collected, whose records nothing marks any more.
    void Trace(bool markValues) {
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (!it->second.record->IsAlive()) {
                it = entries_.erase(it);
                continue;
            }
            GCMarkObject(it->second.record);
            if (markValues) GCMarkValue(it->second.value);
            ++it;
        }
    }

    size_t Size() const { return entries_.size(); }

private:
    std::unordered_map<VXObjectBase*, Entry> entries_;
};

}  // namespace

// The stores behind WeakMap and WeakSet objects, and the record of a WeakRef object.
class VXWeakMap : public TaggedInherit<VXWeakMap, TaggedGC> {
public:
    static constexpr const char* kTypeName = "WeakMapStore";
    VXWeakMap() : TaggedInherit(kTracedOther) {}
    void Trace() override { entries.Trace(true); }
    WeakEntries entries;
};

class VXWeakSet : public TaggedInherit<VXWeakSet, TaggedGC> {
public:
    static constexpr const char* kTypeName = "WeakSetStore";
    VXWeakSet() : TaggedInherit(kTracedOther) {}
    void Trace() override { entries.Trace(false); }
    WeakEntries entries;
};

class VXWeakRef : public TaggedInherit<VXWeakRef, GCLeaf> {
public:
    static constexpr const char* kTypeName = "WeakRefData";
    explicit VXWeakRef(VXObjectBase* target) : TaggedInherit(kTracedOther), record(new CWeakRef()) {
        record->SetTarget(target);
        target->AddWeakRef(record);
    }
    void Trace() override { GCMarkObject(record); }
    CWeakRef* record;  // marked, never its target
};

namespace {

struct WeakAtoms {
    uint32_t weakMapData;  // "[[WeakMapData]]"
    uint32_t weakSetData;  // "[[WeakSetData]]"
    uint32_t target;       // "[[Target]]"
};
WeakAtoms gAtoms;
VXObjectBase* gWeakMapPrototype = nullptr;
VXObjectBase* gWeakSetPrototype = nullptr;
VXObjectBase* gWeakRefPrototype = nullptr;

// The object a key stands for: a script object, or the wrapper of a native data object; null for
// anything else.
VXObjectBase* KeyObject(const twval& v) {
    if (VXObjectBase* o = ValueToObjectOrNull(v)) return o;
    if (ValueKind(v) == kKindNativeClass && ValuePointer(v)) {
        OwnedData* native = ValueToRuntimeObject(&v);
        return native ? native->GetWrapper() : nullptr;
    }
    return nullptr;
}

template <class Store>
Store* StoreOf(const twval& self, uint32_t dataAtom) {
    JS_RequireInternalSlot(self, dataAtom);
    Store* store = ValueAs<Store>(self);
    if (!store) JS_ThrowTypeError(kTypeErrorText);
    return store;
}

VXWeakMap* WeakMap_Store(const twval& self) { return StoreOf<VXWeakMap>(self, gAtoms.weakMapData); }
VXWeakSet* WeakSet_Store(const twval& self) { return StoreOf<VXWeakSet>(self, gAtoms.weakSetData); }

VXObjectBase* NewWeakObject(const twval& newTarget, VXObjectBase* prototype, TracedGCBase* store,
                            uint32_t dataAtom) {
    VXObjectBase* o = OrdinaryCreateFromConstructor(newTarget, prototype);
    o->extensible = 1;
    o->SetNativeLeaf(store);
    o->PutObjectPropertyByAtom(dataAtom, o, kAttrDefault);
    return o;
}

// ---- WeakMap ----

twval WeakMapDelete(twval self, twval, int32_t argc, twval* argv) {
    VXWeakMap* store = WeakMap_Store(self);
    VXObjectBase* key = KeyObject(ArgOrUndefined(argc, argv, 0));
    return BoxBool(key && store->entries.Remove(key));
}

twval WeakMapGet(twval self, twval, int32_t argc, twval* argv) {
    VXWeakMap* store = WeakMap_Store(self);
    VXObjectBase* key = KeyObject(ArgOrUndefined(argc, argv, 0));
    WeakEntries::Entry* e = key ? store->entries.Find(key) : nullptr;
    return e ? e->value : kUndefined;
}

twval WeakMapHas(twval self, twval, int32_t argc, twval* argv) {
    VXWeakMap* store = WeakMap_Store(self);
    VXObjectBase* key = KeyObject(ArgOrUndefined(argc, argv, 0));
    return BoxBool(key && store->entries.Find(key));
}

twval WeakMapSet(twval self, twval, int32_t argc, twval* argv) {
    VXWeakMap* store = WeakMap_Store(self);
    VXObjectBase* key = KeyObject(ArgOrUndefined(argc, argv, 0));
    if (!key) JS_ThrowTypeError("ES2020 - 23.3.3.5 - 4");
    const twval value = ArgOrUndefined(argc, argv, 1);
    if (WeakEntries::Entry* e = store->entries.Find(key)) {
        WriteBarrierValue(store, value);
        e->value = value;
    } else {
        store->entries.Insert(store, key, value);
    }
    return self;
}

twval WeakMapCall(twval, twval, int32_t, twval*) { JS_ThrowReferenceError("ES2020 - 23.3.1 - p4"); }

// A construct hook is given the constructor first: that is the callee the permission to collect is for.
twval WeakMapConstruct(twval function, twval newTarget, int32_t argc, twval* argv) {
    NativeCallScope call(newTarget, function, argc, argv);
    VXObjectBase* map = NewWeakObject(newTarget, gWeakMapPrototype, new VXWeakMap(), gAtoms.weakMapData);
    call.Handles().HoldObject(map);
    const twval iterable = ArgOrUndefined(argc, argv, 0);
    if (iterable == kUndefined || iterable == kNull) return BoxObject(map);
    const twval& adder = call.Handles().Hold(map->OpGetByName("set"));
    return JS_AddEntriesFromIterable(map, iterable, adder, call.Collecting());
}

// ---- WeakSet ----

twval WeakSetAdd(twval self, twval, int32_t argc, twval* argv) {
    VXWeakSet* store = WeakSet_Store(self);
    VXObjectBase* value = KeyObject(ArgOrUndefined(argc, argv, 0));
    if (!value) JS_ThrowTypeError("ES2020 - 23.4.3.1 - 3");
    if (!store->entries.Find(value)) store->entries.Insert(store, value, kUndefined);
    return self;
}

twval WeakSetDelete(twval self, twval, int32_t argc, twval* argv) {
    VXWeakSet* store = WeakSet_Store(self);
    VXObjectBase* value = KeyObject(ArgOrUndefined(argc, argv, 0));
    return BoxBool(value && store->entries.Remove(value));
}

twval WeakSetHas(twval self, twval, int32_t argc, twval* argv) {
    VXWeakSet* store = WeakSet_Store(self);
    VXObjectBase* value = KeyObject(ArgOrUndefined(argc, argv, 0));
    return BoxBool(value && store->entries.Find(value));
}

twval WeakSetCall(twval, twval, int32_t argc, twval* argv) {
    const twval first = ArgOrUndefined(argc, argv, 0);
    if (first == kUndefined || first == kNull) {
        try {
            ES_ToObject(first);
        } catch (const ScriptException& e) {
            ArgumentInvalidError("invoke", "iterable", e.value);
        }
    }
    JS_ThrowReferenceError("ES2020 - 23.4.1 - p4");
}

twval WeakSetConstruct(twval function, twval newTarget, int32_t argc, twval* argv) {
    NativeCallScope call(newTarget, function, argc, argv);
    VXObjectBase* set = NewWeakObject(newTarget, gWeakSetPrototype, new VXWeakSet(), gAtoms.weakSetData);
    call.Handles().HoldObject(set);
    const twval iterable = ArgOrUndefined(argc, argv, 0);
    if (iterable == kUndefined || iterable == kNull) return BoxObject(set);
    const twval& adder = call.Handles().Hold(set->OpGetByName("add"));
    if (!JS_IsCallable(adder)) JS_ThrowReferenceError("ES2020 - 23.4.1.1 - 6");
    if (!KeyObject(iterable)) RaiseError("expected object");
    return AddEachFromIterable(call, set, adder, iterable);
}

// ---- WeakRef ----

twval WeakRefDeref(twval self, twval, int32_t, twval*) {
    JS_RequireInternalSlot(self, gAtoms.target);
    VXWeakRef* data = ValueAs<VXWeakRef>(self);
    if (!data) JS_ThrowTypeError(kTypeErrorText);
    VXObjectBase* target = data->record->target;
    return target ? BoxObject(target) : kUndefined;
}

twval WeakRefCall(twval, twval, int32_t, twval*) { JS_ThrowReferenceError("ES2020 - 26.1.1 - p4"); }

twval WeakRefConstruct(twval, twval newTarget, int32_t argc, twval* argv) {
    // The two texts are the system's own, each given where it is.
    if (argc != 1) JS_ThrowTypeError("Target for WeakRef cannot be udnefined");
    VXObjectBase* target = KeyObject(argv[0]);
    if (!target) JS_ThrowTypeError("Wrong number of arguments for WeakRef constructor");
    VXObjectBase* ref = OrdinaryCreateFromConstructor(newTarget, gWeakRefPrototype);
    ref->extensible = 1;
    ref->SetNativeLeaf(new VXWeakRef(target));
    ref->PutObjectPropertyByAtom(gAtoms.target, ref, kAttrDefault);
    return BoxObject(ref);
}

void InitAtoms() {
    gAtoms.weakMapData = InternAtom("[[WeakMapData]]");
    gAtoms.weakSetData = InternAtom("[[WeakSetData]]");
    gAtoms.target = InternAtom("[[Target]]");
}

VXObjectBase* BeginPrototype(const char* hiddenName, const char* tag) {
    InitAtoms();
    VXObjectBase* proto = FindOrMakeHiddenPrototype("[[Object]]", hiddenName, kAttrRegistration);
    GCAddPermanentRoot(proto);
    proto->PutOwnProperty(gSymbols.toStringTag, BoxCString(tag), kAttrBuiltinAccessor);
    return proto;
}

}  // namespace

void EsWeakMapInit() {
    VXObjectBase* proto = BeginPrototype("[[WeakMap]]", "WeakMap");
    static const NativeMember kMembers[] = {
        {"delete", WeakMapDelete, 1},
        {"get", WeakMapGet, 1},
        {"has", WeakMapHas, 1},
        {"set", WeakMapSet, 2},
    };
    DefineNativeMembers(proto, kMembers, kAttrBuiltinMethod);
    DefineConstructor("[[WeakMap]]", WeakMapCall, WeakMapConstruct, 1, "WeakMap", kAttrBuiltinMethod);
    gWeakMapPrototype = proto;
}

void EsWeakSetInit() {
    VXObjectBase* proto = BeginPrototype("[[WeakSet]]", "WeakSet");
    static const NativeMember kMembers[] = {
        {"add", WeakSetAdd, 1},
        {"delete", WeakSetDelete, 1},
        {"has", WeakSetHas, 1},
    };
    DefineNativeMembers(proto, kMembers, kAttrBuiltinMethod);
    DefineConstructor("[[WeakSet]]", WeakSetCall, WeakSetConstruct, 1, "WeakSet", kAttrBuiltinMethod);
    gWeakSetPrototype = proto;
}

void EsWeakRefInit() {
    VXObjectBase* proto = BeginPrototype("[[WeakRef]]", "WeakRef");
    DefineNativeFunction(proto, InternAtom("deref"), WeakRefDeref, 0, "deref", kAttrBuiltinMethod);
    DefineConstructor("[[WeakRef]]", WeakRefCall, WeakRefConstruct, 1, "WeakRef", kAttrBuiltinMethod);
    gWeakRefPrototype = proto;
}

}  // namespace tw
