#include "twvm/ElementAccess.h"

#include <charconv>
#include <cmath>

#include "twvm/Accessor.h"
#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Conversions.h"
#include "twvm/EsErrors.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Intrinsics.h"
#include "twvm/JS_Array.h"
#include "twvm/JS_String.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/Property.h"
#include "twvm/Shape.h"
#include "twvm/ThreadContext.h"
#include "twvm/VMInstructions.h"

namespace tw {

namespace {

// The this value of a built-in array-like variable (alarm[0], view_camera[1]) read or written by
// element access: the instance whose code runs, else the global object. The accessor record
// itself is no object and must not be taken for one.
twval IndexedVariableOwner() {
    const ThreadContext& thread = CurrentThread();
    if (ValueToObjectOrNull(thread.currentSelf)) return thread.currentSelf;
    return BoxObject(thread.globalObject);
}

// The last element position of an array; larger numbers name ordinary properties.
constexpr double kLargestElementIndex = 4294967294.0;

// A key that names an element position: a whole number from 0 up (a double, as numbers mostly
// are, or an int32). -0 is position 0, as its key "0" says.
inline bool ElementPosition(const twval& key, uint64_t* index) {
    if (ValueIsDouble(key)) {
        const double d = ValueDouble(key);
        if (!(d >= 0 && d <= kLargestElementIndex)) return false;
        const uint64_t i = static_cast<uint64_t>(d);
        if (static_cast<double>(i) != d) return false;
        *index = i;
        return true;
    }
    if (ValueIsInt32(key) && ValueInt32(key) >= 0) {
        *index = static_cast<uint64_t>(ValueInt32(key));
        return true;
    }
    return false;
}

// The script array whose elements an access reaches straight: a bare array value, or an Array
// object (an object of another kind that holds an array keeps its own internal methods).
inline VXArray* ElementArray(const twval& v) {
    TracedGCBase* leaf;
    if (VXObjectBase* o = ValueToObjectOrNull(v)) {
        if (o->ops != &kArrayObjectOps || !ValueIsLeafTag(o->nativeSlot)) return nullptr;
        leaf = static_cast<TracedGCBase*>(ValuePointer(o->nativeSlot));
    } else if (ValueIsLeafTag(v)) {
        leaf = static_cast<TracedGCBase*>(ValuePointer(v));
    } else {
        return nullptr;
    }
    return leaf && leaf->typeId == VXArray::StaticTypeId() ? static_cast<VXArray*>(leaf) : nullptr;
}

inline VXString* StringLeaf(const twval& v) {
    if (!ValueIsLeafTag(v)) return nullptr;
    auto* leaf = static_cast<TracedGCBase*>(ValuePointer(v));
    return leaf && leaf->kind == kKindString ? static_cast<VXString*>(leaf) : nullptr;
}

// The atoms of whole-number keys by value: a table indexed by number (o[i] on a plain object)
// meets the same few numbers again and again, whose texts need neither printing nor hashing each
// time. Entries of another atom table (generation) are stale; no table has generation 0.
struct ElementIntegerAtom {
    int64_t value = 0;
    uint32_t atom = 0;
    uint32_t generation = 0;
};
constexpr size_t kElementIntegerAtoms = 256;
thread_local ElementIntegerAtom tElementIntegerAtoms[kElementIntegerAtoms];

uint32_t IntegerKeyAtom(int64_t value) {
    ElementIntegerAtom& entry = tElementIntegerAtoms[static_cast<uint64_t>(value) % kElementIntegerAtoms];
    const ThreadContext& thread = CurrentThread();
    if (thread.atoms && entry.generation == thread.atoms->Generation() && entry.value == value) return entry.atom;
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text - 1, value).ptr;
    *end = '\0';
    const uint32_t atom = InternAtom(text);
    entry = ElementIntegerAtom{value, atom, thread.atoms->Generation()};
    return atom;
}

// Keys whose atom comes without running script code: strings and numbers.
inline bool StringOrNumberKey(const twval& key) {
    return ValueIsDouble(key) || ValueIsInt32(key) || StringLeaf(key);
}

[[noreturn]] void RaiseNullishObject() { JS_ThrowTypeError("cannot coerce undefined or null value into object"); }

// A string's own keys are "length" and its unit positions; every other key, and a position past
// the end, is looked up from String.prototype with the string as the receiver, as its String
// object would (which has no other own properties to find).
twval StringElement(VXString* s, twval object, twval key) {
    if (uint64_t i; ElementPosition(key, &i)) {
        if (static_cast<int64_t>(i) < Utf16Length(s)) return StringOfUnit(Utf16UnitAt(s, static_cast<int64_t>(i)));
    }
    const uint32_t atom = PropertyKeyAtom(key);
    if (atom == gAtomLength) return BoxDouble(static_cast<double>(Utf16Length(s)));
    // A key in another form that still names a position ("1" as a string): the String object knows.
    PropertySlotCache fresh;
    if (ValueIsLeafTag(key) || ValueIsObjectTag(key) || !gIntrinsics.stringPrototype)
        return F_JS_ToObject(object)->OpGetFull(atom, object, &fresh);
    return gIntrinsics.stringPrototype->OpGetFull(atom, object, &fresh);
}

}  // namespace

twval StringOfUnit(uint16_t unit) {
    // Like the empty string, these belong to no collector: shared by every VM the process runs.
    static VXString* const* const ascii = [] {
        static VXString* table[128] = {};
        for (int c = 1; c < 128; c++) {
            const char text = static_cast<char>(c);
            table[c] = VXString::FromBytes(&text, 1);
            GCUnregisterObject(table[c]);
        }
        return table;
    }();
    if (unit != 0 && unit < 128) return BoxLeaf(ascii[unit]);
    return Utf16ToUtf8(&unit, 1, true);
}

uint32_t PropertyKeyAtom(twval key) {
    if (ValueIsDouble(key)) {
        const double d = ValueDouble(key);
        // Whole numbers inside the int64 range print as integers; all others by the number text.
        if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && std::trunc(d) == d)
            return IntegerKeyAtom(static_cast<int64_t>(d));
        return InternAtom(JS_ToString(key)->Text());
    }
    if (ValueIsInt32(key)) return IntegerKeyAtom(ValueInt32(key));
    if (ValueIsLeafTag(key)) {
        switch (ValueKind(key)) {
            case kKindString:
            case kKindSymbol: return ValueToAtom(key);
            case kKindInt64: return IntegerKeyAtom(Int64KindValue(key));
            case kKindNativeClass: break;
            default: return InternAtom(JS_ToString(key)->Text());
        }
    }
    if (ValueIsObjectTag(key) || ValueIsLeafTag(key)) {
        const twval primitive = F_JS_ToPrimitive(key, kHintString, RunningFrameCollects());
        if (ValueIsObjectTag(primitive)) JS_ThrowTypeError("NoMessage");
        return PropertyKeyAtom(primitive);
    }
    if (key == kUnset) return InternAtom("undefined");
    return InternAtom(JS_ToString(key)->Text());
}

IndexedElementHooks gIndexedElementHooks;

bool FindOwnKeySlotInShape(VXObjectBase* o, uint32_t atom, int32_t* slot, uint8_t* attributes) {
    const ObjectShape::Lookup found = o->shape->Find(atom);
    if (!found.found) return false;
    if (o->shape->IsCacheable()) KeySlotFor(o->shape, atom) = KeySlotEntry{o->shape, atom, found.slot, found.attributes};
    *slot = found.slot;
    *attributes = found.attributes;
    return true;
}

bool PlainInheritedRead(VXObjectBase* o, uint32_t atom, twval* out) {
    for (;;) {
        VXObjectBase* next = ValueToObjectOrNull(o->prototype);
        if (!next) {
            *out = kUndefined;
            return true;
        }
        if (!IsPlainObject(next)) return false;
        o = next;
        const ObjectShape::Lookup found = o->shape->Find(atom);
        if (found.found) {
            const twval v = o->slots[found.slot];
            if (HoldsAccessorRecord(v)) return false;
            *out = v;
            return true;
        }
    }
}

twval DoGetElement(twval object, twval key) {
    if (VXObjectBase* o = ValueToObjectOrNull(object); o && IsPlainObject(o) && StringOrNumberKey(key)) {
        const uint32_t atom = PropertyKeyAtom(key);
        if (twval v; PlainDataRead(o, atom, &v)) return v;
        // A fresh cache lets a getter collect: the frame's registers hold all this routine needs.
        PropertySlotCache fresh;
        return o->OpGetFull(atom, object, &fresh);
    }
    if (VXArray* a = ElementArray(object)) {
        if (uint64_t i; ElementPosition(key, &i)) return a->Get(i);
    } else if (VXString* s = StringLeaf(object)) {
        return StringElement(s, object, key);
    }
    if (ValueIsNullish(object) || object == kUnset) RaiseNullishObject();
    if (ValueAs<VXIndexedAccessor>(object))
        return DoArrayAccess(IndexedVariableOwner(), object, key, kUndefined, ArrayAccess::kGet);
    if (ValueAs<VXBoundIndexedAccessor>(object))
        return DoArrayAccess(kUndefined, object, key, kUndefined, ArrayAccess::kGet);
    if (VXObjectBase* o = ValueToObjectOrNull(object); o && o->ops == gIndexedElementHooks.ops) {
        if (uint64_t i; ElementPosition(key, &i)) return gIndexedElementHooks.get(o, i);
    }
    const uint32_t atom = PropertyKeyAtom(key);
    PropertySlotCache fresh;
    if (VXObjectBase* o = ValueToObjectOrNull(object)) return o->OpGetFull(atom, object, &fresh);
    return F_JS_ToObject(object)->OpGetFull(atom, object, &fresh);
}

void DoSetElement(twval value, twval object, twval key) {
    if (VXObjectBase* o = ValueToObjectOrNull(object); o && IsPlainObject(o) && StringOrNumberKey(key)) {
        const uint32_t atom = PropertyKeyAtom(key);
        if (PlainDataWrite(o, atom, value)) return;
        PropertySlotCache fresh;
        o->OpSetFull(atom, value, o, &fresh);
        return;
    }
    if (VXArray* a = ElementArray(object)) {
        if (uint64_t i; ElementPosition(key, &i)) {
            a->Set(static_cast<int64_t>(i), value);
            return;
        }
    }
    if (ValueIsNullish(object) || object == kUnset) RaiseNullishObject();
    if (ValueAs<VXIndexedAccessor>(object)) {
        DoArrayAccess(IndexedVariableOwner(), object, key, value, ArrayAccess::kSet);
        return;
    }
    if (ValueAs<VXBoundIndexedAccessor>(object)) {
        DoArrayAccess(kUndefined, object, key, value, ArrayAccess::kSet);  // the record carries its owner
        return;
    }
    if (VXObjectBase* o = ValueToObjectOrNull(object); o && o->ops == gIndexedElementHooks.ops) {
        if (uint64_t i; ElementPosition(key, &i)) {
            gIndexedElementHooks.set(o, i, value);
            return;
        }
    }
    const uint32_t atom = PropertyKeyAtom(key);
    // A primitive's own store goes to a wrapper that nobody sees again; setters still run.
    VXObjectBase* o = ValueToObjectOrNull(object);
    if (!o) o = F_JS_ToObject(object);
    PropertySlotCache fresh;
    o->OpSetFull(atom, value, o, &fresh);
}

}  // namespace tw
