#include "twvm/Shape.h"

#include <mutex>
#include <utility>

#include "base/MemoryManager.h"
#include "twvm/Atoms.h"

namespace tw {

uint32_t TransitionKey::Hash(uint64_t key) {
    uint32_t atom = static_cast<uint32_t>(key);
    // The attribute byte counts as signed, so bytes from 0x80 up mix in a sign-extended word.
    auto attributes = static_cast<int8_t>(static_cast<uint8_t>(key >> 32));
    uint32_t h =
        (static_cast<uint32_t>(static_cast<int32_t>(attributes)) * 0x3C6EF362u + 2u) ^ (atom * 0x9E3779B1u + 1u);
    // Mask before mapping 0 to 1: a hash of 0x80000000 must not end up as 0, which
    // marks an empty slot.
    h &= 0x7FFFFFFFu;
    return h == 0 ? 1 : h;
}

ObjectShape::ObjectShape(uint32_t atom, uint8_t attributes, ObjectShape* parent, int32_t slotIndex)
    : atom_(atom),
      attributes_(attributes),
      atomBits_((parent ? parent->atomBits_ : 0) | (atom != kNoAtom ? AtomBit(atom) : 0)),
      parent_(parent),
      slotIndex_(slotIndex) {}

ObjectShape* ObjectShape::NewTreeShape(uint32_t atom, uint8_t attributes, int32_t slot) {
    // Tree shapes are never freed, and start-up alone makes hundreds: they are cut from blocks
    // kept for the process (each thread has its own, as each makes shapes only on its VM thread).
    struct Blocks {
        char* cursor = nullptr;
        size_t left = 0;
    };
    static thread_local Blocks blocks;
    // Every block stays reachable from here (never destroyed), so leak checks do not report them.
    static std::mutex keptMutex;
    static auto* const allKept = new std::vector<void*>;
    constexpr size_t kCell = (sizeof(ObjectShape) + alignof(ObjectShape) - 1) & ~(alignof(ObjectShape) - 1);
    if (blocks.left < kCell) {
        constexpr size_t kBlock = 64 * kCell;
        blocks.cursor = static_cast<char*>(TW_ALLOC_TABLE(kBlock, false));
        blocks.left = kBlock;
        std::lock_guard<std::mutex> hold(keptMutex);
        allKept->push_back(blocks.cursor);
    }
    void* cell = blocks.cursor;
    blocks.cursor += kCell;
    blocks.left -= kCell;
    return ::new (cell) ObjectShape(atom, attributes, this, slot);
}

ObjectShape* ObjectShape::Root() {
    // Never deleted: every tree shape hangs off the root's transitions, and objects may
    // still point at shapes while the process exits.
    static ObjectShape* const root = new ObjectShape();
    return root;
}

void ObjectShape::ReserveDictionary(uint32_t count) {
    if (IsDictionary()) map_.Reserve(static_cast<int32_t>(count));
}

void ObjectShape::ReleaseDictionary(ObjectShape* shape) {
    if (shape && shape->IsDictionary()) delete shape;
}

ShapePropertyMap& ObjectShape::Map() {
    // A tree shape with a property always has a non-empty map while it owns one; a
    // dictionary's map is its only record and is never rebuilt.
    if (slotIndex_ >= 0 && map_.Capacity() == 0) {
        for (ObjectShape* s = this; s->slotIndex_ >= 0; s = s->parent_)
            map_.Insert(s->atom_, PackShapeEntry(s->slotIndex_, s->attributes_));
    }
    return map_;
}

ObjectShape::Lookup ObjectShape::Find(uint32_t atom) {
    if (slotIndex_ == kRootSlot || !(atomBits_ & AtomBit(atom))) return {-1, 0, false};
    if (slotIndex_ >= 0 && slotIndex_ < kChainLookupSlots && map_.Capacity() == 0) {
        for (const ObjectShape* s = this; s->slotIndex_ >= 0; s = s->parent_)
            if (s->atom_ == atom) return {s->slotIndex_, s->attributes_, true};
        return {-1, 0, false};
    }
    const uint64_t* entry = Map().Find(atom);
    if (!entry) return {-1, 0, false};
    return {ShapeEntrySlot(*entry), ShapeEntryAttributes(*entry), true};
}

bool ObjectShape::Has(uint32_t atom) { return Find(atom).found; }

uint32_t ObjectShape::PropertyCount() {
    if (IsDictionary()) return static_cast<uint32_t>(map_.Count());
    return static_cast<uint32_t>(slotIndex_ + 1);
}

namespace {

uint64_t NextLayoutVersion() {
    static uint64_t last = 0;
    return ++last;
}

}  // namespace

ObjectShape* ObjectShape::AddProperty(uint32_t atom, uint8_t attributes) {
    if (atom == gAtomDispose) gDisposeDefined = true;
    if (IsDictionary()) {
        // Slots stay 0..count-1, so the new property takes the next one.
        map_.Insert(atom, PackShapeEntry(map_.Count(), attributes));
        atomBits_ |= AtomBit(atom);
        ownAtoms_.clear();
        return this;
    }

    uint64_t key = ShapeTransitionKey(atom, attributes);
    if (firstChild_ && firstChild_->atom_ == atom && firstChild_->attributes_ == attributes) return firstChild_;
    if (ObjectShape* const* known = transitions_.Find(key)) return *known;

    int32_t slot = slotIndex_ + 1;
    bool dictionary = slot >= kMaxTreeProperties;
    auto* child = dictionary ? new ObjectShape(kNoAtom, 0, nullptr, kDictionarySlot) : NewTreeShape(atom, attributes, slot);
    if (dictionary) {
        child->atomBits_ = atomBits_ | AtomBit(atom);
        child->layoutVersion_ = NextLayoutVersion();
    }
    // The child takes the map over; this shape rebuilds its own if it is asked again. A short
    // chain has none until a lookup past its first slots wants one.
    if (dictionary || map_.Capacity() > 0 || slot >= kChainLookupSlots) {
        child->map_ = std::move(Map());
        child->map_.Insert(atom, PackShapeEntry(slot, attributes));
    }
    // A dictionary belongs to one object and must not be handed to the next one that
    // takes the same path.
    if (!dictionary) {
        if (!firstChild_)
            firstChild_ = child;
        else
            transitions_.Insert(key, child);
    }
    return child;
}

ObjectShape* ObjectShape::RemoveProperty(uint32_t atom) {
    if (IsDictionary()) {
        const uint64_t* entry = map_.Find(atom);
        if (!entry) return this;
        int32_t removed = ShapeEntrySlot(*entry);
        map_.Remove(atom);
        layoutVersion_ = NextLayoutVersion();
        // Close the gap so the slots stay 0..count-1, in step with the object's slot array.
        for (int32_t i = 0; i < map_.Capacity(); ++i) {
            if (map_.SlotAt(i).hash == 0) continue;
            uint64_t& value = map_.ValueAt(i);
            int32_t slot = ShapeEntrySlot(value);
            if (slot > removed) value = PackShapeEntry(slot - 1, ShapeEntryAttributes(value));
        }
        ownAtoms_.clear();
        return this;
    }

    // Walk back to the shape that added the atom, remembering the ones after it, then
    // replay those onto its parent through the transitions.
    ObjectShape* later[kMaxTreeProperties];
    int count = 0;
    ObjectShape* s = this;
    while (s->slotIndex_ >= 0 && s->atom_ != atom) {
        later[count++] = s;
        s = s->parent_;
    }
    if (s->slotIndex_ < 0) return this;  // not a property of this shape

    ObjectShape* result = s->parent_;
    while (count > 0) {
        ObjectShape* replay = later[--count];
        result = result->AddProperty(replay->atom_, replay->attributes_);
    }
    return result;
}

const std::vector<uint32_t>& ObjectShape::OwnAtoms() {
    if (IsDictionary()) {
        auto count = static_cast<size_t>(map_.Count());
        if (ownAtoms_.size() != count) {
            ownAtoms_.assign(count, kNoAtom);
            for (int32_t i = 0; i < map_.Capacity(); ++i) {
                const auto& entry = map_.SlotAt(i);
                if (entry.hash == 0) continue;
                auto slot = static_cast<uint32_t>(ShapeEntrySlot(entry.value));
                if (slot < count) ownAtoms_[slot] = entry.key;
            }
        }
        return ownAtoms_;
    }

    // A tree shape never changes, so its list is built once.
    if (ownAtoms_.empty() && slotIndex_ >= 0) {
        ownAtoms_.resize(static_cast<size_t>(slotIndex_) + 1);
        for (ObjectShape* s = this; s->slotIndex_ >= 0; s = s->parent_)
            ownAtoms_[static_cast<size_t>(s->slotIndex_)] = s->atom_;
    }
    return ownAtoms_;
}

}  // namespace tw
