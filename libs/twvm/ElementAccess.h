// Computed member access of compiled script code, o[k] and o[k] = v, with the language's own
// semantics: any value as the object (primitives read through their prototypes), any value as
// the key (converted to a property key), the prototype chain, accessors and every object's own
// internal methods. Arrays at whole-number indices, strings at unit positions and indexed
// accessors are served straight, and a hole or a position past the end reads undefined: nothing
// here raises for a missing element.
#pragma once

#include <cstdint>

#include "twvm/Accessor.h"
#include "twvm/Heap.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/Property.h"
#include "twvm/Shape.h"
#include "twvm/Value.h"

namespace tw {

// object[key]; a null or undefined object raises the TypeError "cannot coerce undefined or null
// value into object".
twval DoGetElement(twval object, twval key);
// object[key] = value. A store that the object refuses (a frozen object, a non-writable property,
// an accessor without a setter) is ignored; null and undefined raise as above.
void DoSetElement(twval value, twval object, twval key);

// The atom of a property key: strings and symbols name themselves, numbers their text ("1.5",
// "-0" is "0"), booleans, null and undefined theirs, and objects the key of ToPrimitive (hint
// string), which may run script code.
uint32_t PropertyKeyAtom(twval key);

// Exotic objects whose elements live outside their properties (typed arrays) serve whole-number
// keys through these, installed by their init: no atom is made per index.
struct IndexedElementHooks {
    const ObjectOps* ops = nullptr;
    twval (*get)(VXObjectBase* object, uint64_t index) = nullptr;
    void (*set)(VXObjectBase* object, uint64_t index, twval value) = nullptr;
};
extern IndexedElementHooks gIndexedElementHooks;

// ---- the common case, for the interpreter to serve in place ----

// An object whose properties are all in its shape: ordinary internal methods, no native object.
inline bool IsPlainObject(const VXObjectBase* o) {
    return (o->ops == &kOrdinaryObjectOps || o->ops == &kFunctionObjectOps) && o->nativeSlot == kUndefined;
}

// The atom a string key already knows in the atom table of this generation, else 0 (no key).
inline uint32_t KnownKeyAtom(const twval& key, uint32_t generation) {
    if (!ValueIsLeafTag(key)) return 0;
    auto* leaf = static_cast<const TracedGCBase*>(ValuePointer(key));
    if (!leaf || leaf->kind != kKindString) return 0;
    auto* s = static_cast<const VXString*>(leaf);
    return s->atomGeneration == generation ? s->atom : 0;
}

// Where the own properties of tree shapes live, by (shape, key), for the keys that change from
// one access to the next at a site, as a loop over names does. Tree shapes never change and are
// never freed, so an entry stays true; dictionary shapes are not entered. Per thread, as all
// interpreter state is.
struct KeySlotEntry {
    const ObjectShape* shape = nullptr;
    uint32_t atom = 0;
    int32_t slot = -1;
    uint8_t attributes = 0;
};
constexpr uint32_t kKeySlotEntries = 256;
inline thread_local KeySlotEntry gKeySlots[kKeySlotEntries];

inline KeySlotEntry& KeySlotFor(const ObjectShape* shape, uint32_t atom) {
    const uint32_t mix = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(shape) >> 4) ^ atom * 2654435761u;
    return gKeySlots[mix >> 24];
}

// The table's miss: the shape's own map, entered in the table when the shape is a tree shape.
bool FindOwnKeySlotInShape(VXObjectBase* o, uint32_t atom, int32_t* slot, uint8_t* attributes);

// The object's own property of that key through the table: found (its slot and attributes), or
// false when the object has none of its own. The hit is taken in place by the instructions.
[[gnu::always_inline]] inline bool FindOwnKeySlot(VXObjectBase* o, uint32_t atom, int32_t* slot,
                                                  uint8_t* attributes) {
    const KeySlotEntry& e = KeySlotFor(o->shape, atom);
    if (e.shape == o->shape && e.atom == atom) {
        *slot = e.slot;
        *attributes = e.attributes;
        return true;
    }
    return FindOwnKeySlotInShape(o, atom, slot, attributes);
}

// PlainDataRead past the object's own properties: the chain of plain prototypes.
bool PlainInheritedRead(VXObjectBase* o, uint32_t atom, twval* out);

// A read from plain objects answered from their shapes: an own or inherited data property, or
// undefined at the end of a chain of plain objects. False when an accessor or an object of
// another kind is met first: the full [[Get]] decides then.
[[gnu::always_inline]] inline bool PlainDataRead(VXObjectBase* o, uint32_t atom, twval* out) {
    int32_t slot;
    uint8_t attributes;
    if (FindOwnKeySlot(o, atom, &slot, &attributes)) {
        const twval v = o->slots[slot];
        if (HoldsAccessorRecord(v)) return false;
        *out = v;
        return true;
    }
    return PlainInheritedRead(o, atom, out);
}

// A store into an existing writable data property of a plain object, which may take it.
[[gnu::always_inline]] inline bool PlainDataWrite(VXObjectBase* o, uint32_t atom, twval value) {
    int32_t slot;
    uint8_t attributes;
    if (!o->extensible || !FindOwnKeySlot(o, atom, &slot, &attributes)) return false;
    if (!(attributes & kAttrWritable) || HoldsAccessorRecord(o->slots[slot])) return false;
    WriteBarrierValue(o, value);
    o->slots[slot] = value;
    return true;
}

// The string of one UTF-16 unit, as s[i] and charAt give it: shared, never collected, strings
// for the ASCII units 1 to 127.
twval StringOfUnit(uint16_t unit);

}  // namespace tw
