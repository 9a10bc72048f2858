// Element access for the Array built-ins, which work on any array-like object.
//
// Elements are reached through the object's internal methods under the decimal text of the index.
// When the object is a script array, they are reached straight through its VXArray instead, with
// the same results (accessor elements, holes, a length that changed since the last step) but
// without an atom per index: the atom table keeps every name it was ever given. Reads, presence
// tests and deletes of other objects look the index text up before interning it, so a walk over
// a huge array-like that holds few elements does not fill the table.
#pragma once

#include <cstdint>
#include <optional>

#include "twvm/Value.h"

namespace tw {

class VXArray;
class VXObjectBase;

// The storage of a script array: a bare array value of exactly the Array type, or an object whose
// native slot holds one. Null for anything else.
VXArray* ScriptArrayOf(const twval& value);

// Makes the element a hole, unless it is not configurable: false then, and nothing changes.
bool DeleteArrayElement(VXArray* array, uint64_t index);

class ArrayElements {
public:
    // The caller keeps `object` reachable while the elements are used.
    explicit ArrayElements(VXObjectBase* object);

    VXObjectBase* Object() const { return object_; }
    // The script array behind the object when elements go straight to it, else null.
    VXArray* Array() const { return array_; }

    // "length" as an integer from 0 to 2^53 - 1.
    int64_t Length();
    // [[HasProperty]]: an own element, or one along the prototype chain.
    bool Has(uint64_t index);
    // [[Get]]; a hole of a script array reads undefined.
    twval Get(uint64_t index);
    // [[HasProperty]], then [[Get]] when it holds: for a script array's element, one lookup.
    bool GetIfPresent(uint64_t index, twval* value);
    // [[Set]]; the result says whether the store was made.
    bool Set(uint64_t index, twval value);
    void Delete(uint64_t index);
    // [[Set]] of "length" to a number.
    void SetLength(uint64_t length);

private:
    // The atom of the index text, interned on first use: the table keeps it for good.
    uint32_t Atom(uint64_t index);
    // The atom of the index text when the table has it; nothing is interned.
    std::optional<uint32_t> KnownAtom(uint64_t index);
    bool HasAlongChain(VXObjectBase* p, uint64_t index);
    bool MayFindWithoutAtom(uint64_t index);

    VXObjectBase* object_;
    VXArray* array_;
    uint64_t atomIndex_ = UINT64_MAX;  // the index whose atom was made last
    uint32_t atom_ = 0;
};

}  // namespace tw
