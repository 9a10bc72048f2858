// Accessor properties: the slot holds a small traced record with the getter and the setter.
#pragma once

#include "twvm/Function.h"
#include "twvm/Tagged.h"

namespace tw {

// A direct entry serves the common case of a native getter or setter without a call frame: it
// gives what the function would and returns true, or returns false (having changed nothing) to
// send the access through the function, which then gives the result or the error. An entry must
// neither allocate nor run script.
using DirectGetter = bool (*)(twval self, twval* out);
using DirectSetter = bool (*)(twval self, twval value);

// The getter and setter of an accessor record. Those of a native accessor are made into function
// objects the first time anything asks for them (a call, a descriptor): start-up registers hundreds
// of accessor variables, and a run reads a few of them.
struct AccessorFunctions {
    CScriptRef* getter = nullptr;
    CScriptRef* setter = nullptr;
    NativeFunction nativeGetter = nullptr;  // still to be made into `getter`
    NativeFunction nativeSetter = nullptr;
    const char* name = nullptr;  // of the natives' functions, "get <name>" and "set <name>"

    CScriptRef* Getter(TracedGCBase* owner) {
        if (nativeGetter) MakeGetter(owner);
        return getter;
    }
    CScriptRef* Setter(TracedGCBase* owner) {
        if (nativeSetter) MakeSetter(owner);
        return setter;
    }
    bool HasGetter() const { return getter || nativeGetter; }
    bool HasSetter() const { return setter || nativeSetter; }
    void Store(TracedGCBase* owner, CScriptRef* g, CScriptRef* s);
    void Trace();

private:
    void MakeGetter(TracedGCBase* owner);
    void MakeSetter(TracedGCBase* owner);
};

class VXAccessor : public TaggedInherit<VXAccessor, TaggedGC> {
public:
    static constexpr const char* kTypeName = "Accessor";
    VXAccessor(CScriptRef* getter, CScriptRef* setter);
    // Functions made from the natives when first asked for; the name is kept as a pointer.
    VXAccessor(NativeFunction getter, NativeFunction setter, const char* name);
    void Trace() override;

    CScriptRef* Getter() { return functions.Getter(this); }
    CScriptRef* Setter() { return functions.Setter(this); }
    bool HasGetter() const { return functions.HasGetter(); }
    bool HasSetter() const { return functions.HasSetter(); }

    AccessorFunctions functions;
    // Set only with the functions they stand for: a record made by a redefinition has none.
    DirectGetter directGetter = nullptr;
    DirectSetter directSetter = nullptr;
};

// Getter and setter take an element index (the built-in array-like variables).
class VXIndexedAccessor : public TaggedInherit<VXIndexedAccessor, TaggedGC> {
public:
    static constexpr const char* kTypeName = "IndexedAccessor";
    VXIndexedAccessor(CScriptRef* getter, CScriptRef* setter);
    VXIndexedAccessor(NativeFunction getter, NativeFunction setter, const char* name);
    void Trace() override;

    CScriptRef* Getter() { return functions.Getter(this); }
    CScriptRef* Setter() { return functions.Setter(this); }
    bool HasGetter() const { return functions.HasGetter(); }
    bool HasSetter() const { return functions.HasSetter(); }

    AccessorFunctions functions;
};

// An indexed accessor read as a member of an object (bus.effects, other.alarm): the element access
// that follows calls it on that object. Read bare from the global object (alarm[0]) the record
// itself is given, and the element access calls it on the instance whose code runs.
class VXBoundIndexedAccessor : public TaggedInherit<VXBoundIndexedAccessor, TaggedGC> {
public:
    static constexpr const char* kTypeName = "BoundIndexedAccessor";
    VXBoundIndexedAccessor(twval owner, VXIndexedAccessor* accessor);
    void Trace() override;

    twval owner;
    VXIndexedAccessor* accessor;
};

// The value a member read of `object` gives for a property holding `v`: a bound record when `v` is
// an indexed accessor record and `object` is not the global object, else `v`.
twval BindIndexedAccessor(twval object, twval v);

// A native built-in registered but not yet read: its function object (with "length" and "name")
// is made the first time the property's value is read, and then replaces the record in the slot.
// Most runs touch a few dozen of the thousands of built-ins, so start-up makes a small record for
// each instead of a function object. VXObjectBase's raw reads (GetPropertyByAtom and the own
// property records) make the function; the inline caches see the record as an accessor record
// and take the slow path, which reads through them.
class VXLazyNative : public TaggedInherit<VXLazyNative, TaggedGC> {
public:
    static constexpr const char* kTypeName = "LazyNative";
    VXLazyNative(NativeFunction function, uint32_t length, const char* name);
    VXLazyNative(OutsideTable, NativeFunction function, uint32_t length, const char* name);
    void Trace() override {}

    NativeFunction function;
    uint32_t length;
    const char* name;  // lives as long as the VM, as registered names do
};

inline bool HoldsLazyNative(const twval& v) {
    if (!ValueIsLeafTag(v)) return false;
    auto* leaf = static_cast<TracedGCBase*>(ValuePointer(v));
    return leaf && leaf->typeId == VXLazyNative::StaticTypeId();
}

// A leaf value of a new lazy record. While a collector runs, the record lives as long as the
// collector, outside its table and in the oldest generation: registration makes thousands, and a
// table object each (with its promotion to the holder's generation) was most of their cost.
twval NewLazyNativeValue(NativeFunction function, uint32_t length, const char* name);

// The function object a lazy record stands for, made now (a new one at each call).
CScriptRef* MakeLazyNative(const twval& record);

// Whether a slot value is an accessor record (or a lazy built-in). A slot holding one is never read
// or overwritten as data, so inline caches (which only know shapes and slots) must take the slow
// path for it.
inline bool HoldsAccessorRecord(const twval& v) {
    if (!ValueIsLeafTag(v)) return false;
    auto* leaf = static_cast<TracedGCBase*>(ValuePointer(v));
    // The records are of no value kind: the strings, arrays and numbers slots mostly hold are told
    // from them by the kind byte, without the three type ids.
    return leaf && leaf->kind == kTracedOther &&
           (leaf->typeId == VXAccessor::StaticTypeId() || leaf->typeId == VXIndexedAccessor::StaticTypeId() ||
            leaf->typeId == VXLazyNative::StaticTypeId());
}

// A leaf value of a new accessor record whose functions are made from native code, named
// "get <name>" (length 0) and "set <name>" (length 1), cut to 127 bytes. They are made when first
// asked for, so the name must live as long as the VM (registered names do).
twval NewAccessorValue(NativeFunction getter, NativeFunction setter, const char* name, bool indexed);
// The same record with direct entries for the two natives.
twval NewDirectAccessorValue(NativeFunction getter, DirectGetter directGetter, NativeFunction setter,
                             DirectSetter directSetter, const char* name);
twval NewAccessorValueForRecordNatives(RecordNativeFunction getter, RecordNativeFunction setter, const char* name,
                                       bool indexed);

}  // namespace tw
