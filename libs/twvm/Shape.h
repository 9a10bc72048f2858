// Object shapes: the hidden classes that say which atom lives in which slot of a script
// object, with which attribute byte.
//
// Shapes form a tree rooted at the empty shape. Each tree shape adds one (atom, attribute
// byte) to its parent, and its children are found through its transition map, so objects
// that receive the same properties in the same order end up on the identical shape. Tree
// shapes are shared and never freed. An object that grows past kMaxTreeProperties leaves
// the tree for a dictionary shape of its own, which it changes in place and releases when
// it is reset or destroyed.
//
// Shapes are used from the VM thread only; the root is the one thing safe to reach from
// several threads.
#pragma once

#include <cstdint>
#include <vector>

#include "base/Hash.h"

namespace tw {

class ObjectShape;
// Both maps start small: start-up alone makes hundreds of shapes, and most lead to one or two.
// Atom -> slot index (low 32 bits) and attribute byte (bits 32..39).
using ShapePropertyMap = HashTable<IntegerKey, uint64_t, 8>;

inline uint64_t PackShapeEntry(int32_t slot, uint8_t attributes) {
    return static_cast<uint64_t>(static_cast<uint32_t>(slot)) | static_cast<uint64_t>(attributes) << 32;
}
inline int32_t ShapeEntrySlot(uint64_t entry) { return static_cast<int32_t>(static_cast<uint32_t>(entry)); }
inline uint8_t ShapeEntryAttributes(uint64_t entry) { return static_cast<uint8_t>(entry >> 32); }

// Transition keys pack the atom (bits 0..31) and the attribute byte (bits 32..39).
inline uint64_t ShapeTransitionKey(uint32_t atom, uint8_t attributes) {
    return static_cast<uint64_t>(atom) | static_cast<uint64_t>(attributes) << 32;
}

struct TransitionKey {
    using Type = uint64_t;
    static constexpr uint64_t kBits = 0xFFFFFFFFFFull;
    static uint32_t Hash(uint64_t key);
    static bool Equal(uint64_t a, uint64_t b) { return ((a ^ b) & kBits) == 0; }
};

using ShapeTransitionMap = HashTable<TransitionKey, ObjectShape*, 4>;

class ObjectShape {
public:
    static constexpr uint32_t kNoAtom = 0xFFFFFFFF;
    static constexpr int32_t kRootSlot = -1, kDictionarySlot = -2;
    // Tree shapes hold slots 0..30; the next property moves the object to a dictionary.
    static constexpr int32_t kMaxTreeProperties = 31;
    // Tree shapes up to this many properties look atoms up along their chain rather than in a map:
    // most objects are that small, and a map each was most of what making their shapes cost.
    static constexpr int32_t kChainLookupSlots = 8;

    ObjectShape(const ObjectShape&) = delete;
    ObjectShape& operator=(const ObjectShape&) = delete;

    // The shared empty shape every new or reset object starts from. It lives for the
    // whole process, and with it every tree shape.
    static ObjectShape* Root();

    // The shape that has (atom, attributes) as its last property. The atom must not be
    // present yet: callers look it up first. A dictionary shape changes in place and
    // returns itself.
    ObjectShape* AddProperty(uint32_t atom, uint8_t attributes);

    // The shape without the atom, later properties each one slot lower. An atom that is
    // not present leaves the shape as it is.
    ObjectShape* RemoveProperty(uint32_t atom);

    // Laid out to fit one register: the hottest lookups in the VM return it, and a padded
    // layout makes the compiler assemble it through memory.
    struct Lookup {
        int32_t slot;
        uint8_t attributes;
        bool found;
    };
    // Not found: {-1, 0, false}.
    Lookup Find(uint32_t atom);
    bool Has(uint32_t atom);

    // Atoms in slot order. The reference stays valid as long as the shape does; a
    // dictionary shape refills it after it changes.
    const std::vector<uint32_t>& OwnAtoms();

    // Only tree shapes may be remembered by property slot caches: a dictionary changes
    // under the same pointer.
    bool IsCacheable() const { return slotIndex_ != kDictionarySlot; }
    bool IsDictionary() const { return slotIndex_ == kDictionarySlot; }
    // 0 for tree shapes. A dictionary gets a new number, unique in the process, when it is made
    // and whenever a removal moves its slots: a cache may remember a slot of one for as long as
    // the number stays (additions only append).
    uint64_t LayoutVersion() const { return layoutVersion_; }
    int32_t SlotIndex() const { return slotIndex_; }
    uint32_t Atom() const { return atom_; }
    uint8_t Attributes() const { return attributes_; }
    ObjectShape* Parent() const { return parent_; }
    uint32_t PropertyCount();

    // Makes a dictionary's map big enough for `count` properties at once; a tree shape is left
    // alone.
    void ReserveDictionary(uint32_t count);

    // Frees a dictionary shape whose object is being reset or destroyed. Tree shapes and
    // null are left alone.
    static void ReleaseDictionary(ObjectShape* shape);

private:
    ObjectShape() = default;
    ObjectShape(uint32_t atom, uint8_t attributes, ObjectShape* parent, int32_t slotIndex);
    ~ObjectShape() = default;
    // A child of this shape in the tree.
    ObjectShape* NewTreeShape(uint32_t atom, uint8_t attributes, int32_t slot);

    // The property map, rebuilt from the chain when a child has taken it.
    ShapePropertyMap& Map();

    static uint64_t AtomBit(uint32_t atom) { return uint64_t{1} << (atom & 63); }

    uint32_t atom_ = kNoAtom;
    uint8_t attributes_ = 0;
    // One bit per atom (modulo 64) of every property the shape has, or had for a dictionary:
    // most lookups of an absent atom end here, without the map.
    uint64_t atomBits_ = 0;
    ObjectShape* parent_ = nullptr;
    int32_t slotIndex_ = kRootSlot;
    uint64_t layoutVersion_ = 0;
    // A tree shape's map is handed down to each new child, so a chain's map normally sits
    // at its newest shape. Moving it (never copying the pointer) keeps one owner per map.
    ShapePropertyMap map_;
    std::vector<uint32_t> ownAtoms_;  // empty until asked for
    // The first child is kept apart: most shapes only ever get one, and a table each was most of
    // what making a shape cost. The table holds the others.
    ObjectShape* firstChild_ = nullptr;
    ShapeTransitionMap transitions_;
};

}  // namespace tw
