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

// A read from plain objects answered from their shapes: an own or inherited data property, or
// undefined at the end of a chain of plain objects. False when an accessor or an object of
// another kind is met first: the full [[Get]] decides then.
inline bool PlainDataRead(VXObjectBase* o, uint32_t atom, twval* out) {
    for (;;) {
        const ObjectShape::Lookup found = o->shape->Find(atom);
        if (found.found) {
            const twval v = o->slots[found.slot];
            if (HoldsAccessorRecord(v)) return false;
            *out = v;
            return true;
        }
        VXObjectBase* next = ValueToObjectOrNull(o->prototype);
        if (!next) {
            *out = kUndefined;
            return true;
        }
        if (!IsPlainObject(next)) return false;
        o = next;
    }
}

// A store into an existing writable data property of a plain object, which may take it.
inline bool PlainDataWrite(VXObjectBase* o, uint32_t atom, twval value) {
    if (!o->extensible) return false;
    const ObjectShape::Lookup found = o->shape->Find(atom);
    if (!found.found || !(found.attributes & kAttrWritable) || HoldsAccessorRecord(o->slots[found.slot])) return false;
    WriteBarrierValue(o, value);
    o->slots[found.slot] = value;
    return true;
}

// The string of one UTF-16 unit, as s[i] and charAt give it: shared, never collected, strings
// for the ASCII units 1 to 127.
twval StringOfUnit(uint16_t unit);

}  // namespace tw
