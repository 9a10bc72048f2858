#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "base/MemoryManager.h"

namespace tw {

// FNV-1a, 64 bits: a cheap hash of a few bytes, for cache keys and names.
uint64_t Fnv1a64(const void* data, uint64_t size);

// MurmurHash3, 32-bit x86 variant. A negative length hashes no bytes.
uint32_t MurmurHash3_x86_32(const void* data, int len, uint32_t seed);

// Key hashes of the hash-table family. Every result lies in 1..0x7FFFFFFF because a
// stored hash of 0 marks an empty slot.
uint32_t HashInteger(uint32_t key);
uint32_t HashPointer(uint64_t key);
uint32_t HashString(const char* key);

// Pointer-keyed maps store the address as a 64-bit integer.
inline uint64_t PtrKey(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

struct IntegerKey {
    using Type = uint32_t;
    static uint32_t Hash(uint32_t k) { return HashInteger(k); }
    static bool Equal(uint32_t a, uint32_t b) { return a == b; }
};

struct PointerKey {
    using Type = uint64_t;
    static uint32_t Hash(uint64_t k) { return HashPointer(k); }
    static bool Equal(uint64_t a, uint64_t b) { return a == b; }
};

// The map keeps the caller's pointer, not a copy: the text must outlive its entry.
struct StringKey {
    using Type = const char*;
    static uint32_t Hash(const char* k) { return HashString(k); }
    static bool Equal(const char* a, const char* b) { return std::strcmp(a, b) == 0; }
};

// Open-addressing map over a power-of-two slot array. Insertion is Robin Hood (an
// entry nearer its home slot gives way to one farther from its own) and removal
// shifts the rest of the cluster back, so there are no tombstones and probe runs
// stay short. The slot array is the only storage; it is allocated on the first
// insertion and doubles whenever the count passes 0.6 of the capacity.
template <typename KeyTraits, typename V, int32_t FirstCapacity>
class HashTable {
public:
    using Key = typename KeyTraits::Type;
    using Value = V;

    struct Slot {
        Value value;
        Key key;
        uint32_t hash;  // 0: empty
    };
    static_assert(std::is_trivially_copyable_v<Slot>, "slots are moved with plain copies");
    static_assert(FirstCapacity > 0 && (FirstCapacity & (FirstCapacity - 1)) == 0);

    HashTable() = default;
    ~HashTable() { FreeSlots(); }

    HashTable(const HashTable& other) { CopyFrom(other); }
    HashTable& operator=(const HashTable& other) {
        if (this != &other) {
            FreeSlots();
            CopyFrom(other);
        }
        return *this;
    }
    HashTable(HashTable&& other) noexcept { TakeFrom(other); }
    HashTable& operator=(HashTable&& other) noexcept {
        if (this != &other) {
            FreeSlots();
            TakeFrom(other);
        }
        return *this;
    }

    // Inserts the key, or replaces the value of a key already present.
    void Insert(Key key, Value value) {
        // Checked before counting the new entry, so a 128-slot table doubles on the
        // 78th insertion (count 77 > threshold 76).
        if (count_ > growThreshold_) Rebuild(capacity_ == 0 ? FirstCapacity : capacity_ * 2);
        count_ += 1;
        if (Place(key, value, KeyTraits::Hash(key))) count_ -= 1;
    }

    // Makes room for `count` entries, so that a table filled in one go (at start-up, say) is
    // allocated once instead of doubling through every size below.
    void Reserve(int32_t count) {
        int64_t wanted = static_cast<int64_t>(static_cast<float>(count) / 0.6f) + 1;
        if (wanted <= capacity_ || wanted > (int64_t{1} << 30)) return;
        uint32_t capacity = NextPowerOfTwo(static_cast<uint32_t>(wanted));
        if (capacity < static_cast<uint32_t>(FirstCapacity)) capacity = static_cast<uint32_t>(FirstCapacity);
        if (static_cast<int64_t>(capacity) > capacity_) Rebuild(static_cast<int32_t>(capacity));
    }

    // Returns whether the key was present.
    bool Remove(Key key) {
        int32_t found = FindSlot(key);
        if (found < 0) return false;
        uint32_t i = static_cast<uint32_t>(found);
        for (;;) {
            uint32_t next = (i + 1) & mask_;
            const Slot& s = slots_[next];
            if (s.hash == 0 || Distance(next, s.hash) == 0) break;
            slots_[i] = s;
            i = next;
        }
        slots_[i] = Slot{};
        count_ -= 1;
        return true;
    }

    // Slot index of the key, or -1.
    int32_t FindSlot(Key key) const {
        if (!slots_) return -1;
        uint32_t h = KeyTraits::Hash(key);
        uint32_t i = h & mask_;
        for (uint32_t d = 0;; ++d) {
            const Slot& s = slots_[i];
            // Robin Hood order: once the resident is nearer its home than we are to
            // ours, the key would have been placed before it.
            if (s.hash == 0 || Distance(i, s.hash) < d) return -1;
            if (s.hash == h && KeyTraits::Equal(s.key, key)) return static_cast<int32_t>(i);
            i = (i + 1) & mask_;
        }
    }

    Value* Find(Key key) {
        int32_t i = FindSlot(key);
        return i < 0 ? nullptr : &slots_[i].value;
    }
    const Value* Find(Key key) const {
        int32_t i = FindSlot(key);
        return i < 0 ? nullptr : &slots_[i].value;
    }

    // Rebuilds at a smaller capacity once most entries are gone: the target is about
    // 1.67 times the count, rounded up to a power of two, and never below `minimum`.
    void Shrink(uint32_t minimum) {
        if (!slots_) return;
        int64_t wanted = static_cast<int64_t>(static_cast<float>(count_) * 1.6666666f);
        uint32_t target = wanted <= static_cast<int64_t>(minimum) ? minimum : static_cast<uint32_t>(wanted);
        if (target >= static_cast<uint32_t>(capacity_)) return;
        target = NextPowerOfTwo(target);  // below the capacity, so it cannot overflow
        if (target >= static_cast<uint32_t>(capacity_)) return;
        if (target == 0)  // nothing left and no minimum
            FreeSlots();
        else
            Rebuild(static_cast<int32_t>(target));
    }

    // Releases the slot array; the map is empty afterwards.
    void FreeSlots() {
        TW_FREE(slots_);
        slots_ = nullptr;
        capacity_ = 0;
        count_ = 0;
        mask_ = UINT32_MAX;
        growThreshold_ = -1;
    }

    int32_t Count() const { return count_; }
    int32_t Capacity() const { return capacity_; }
    int32_t GrowThreshold() const { return growThreshold_; }

    // For iteration: slots 0..Capacity()-1, skipping those whose hash is 0.
    const Slot& SlotAt(int32_t i) const { return slots_[i]; }
    Value& ValueAt(int32_t i) { return slots_[i].value; }

    // Distance of the entry in slot i (stored hash e) from its home slot.
    uint32_t Distance(uint32_t i, uint32_t e) const {
        return (i + static_cast<uint32_t>(capacity_) - (e & mask_)) & mask_;
    }

private:
    // Robin Hood placement; returns true when an existing key had its value replaced.
    bool Place(Key key, Value value, uint32_t h) {
        uint32_t i = h & mask_;
        uint32_t d = 0;
        while (slots_[i].hash != 0) {
            Slot& s = slots_[i];
            uint32_t de = Distance(i, s.hash);
            if (de < d) {
                std::swap(s.value, value);
                std::swap(s.key, key);
                std::swap(s.hash, h);
                d = de;
            } else if (de == d && s.hash == h && KeyTraits::Equal(s.key, key)) {
                s.value = value;
                return true;
            }
            i = (i + 1) & mask_;
            d += 1;
        }
        slots_[i] = Slot{value, key, h};
        return false;
    }

    void Rebuild(int32_t newCapacity) {
        Slot* old = slots_;
        int32_t oldCapacity = capacity_;
        slots_ = static_cast<Slot*>(TW_ALLOC_TABLE(static_cast<size_t>(newCapacity) * sizeof(Slot), true));
        // Slots are written at scattered places: a large table is mapped in at once.
        MemoryManager::PopulatePages(slots_, static_cast<size_t>(newCapacity) * sizeof(Slot));
        capacity_ = newCapacity;
        mask_ = static_cast<uint32_t>(newCapacity) - 1;
        growThreshold_ = static_cast<int32_t>(static_cast<float>(newCapacity) * 0.6f);
        count_ = 0;
        for (int32_t i = 0; i < oldCapacity; ++i) {
            if (old[i].hash == 0) continue;
            Place(old[i].key, old[i].value, old[i].hash);
            count_ += 1;
        }
        TW_FREE(old);
    }

    void CopyFrom(const HashTable& other) {
        if (other.slots_) {
            size_t bytes = static_cast<size_t>(other.capacity_) * sizeof(Slot);
            slots_ = static_cast<Slot*>(TW_ALLOC(bytes, false));
            std::memcpy(static_cast<void*>(slots_), other.slots_, bytes);
        }
        capacity_ = other.capacity_;
        count_ = other.count_;
        mask_ = other.mask_;
        growThreshold_ = other.growThreshold_;
    }

    void TakeFrom(HashTable& other) {
        slots_ = std::exchange(other.slots_, nullptr);
        capacity_ = std::exchange(other.capacity_, 0);
        count_ = std::exchange(other.count_, 0);
        mask_ = std::exchange(other.mask_, UINT32_MAX);
        growThreshold_ = std::exchange(other.growThreshold_, -1);
    }

    int32_t capacity_ = 0;
    int32_t count_ = 0;
    uint32_t mask_ = UINT32_MAX;
    int32_t growThreshold_ = -1;
    Slot* slots_ = nullptr;
};

using IdHashMap = HashTable<IntegerKey, void*, 128>;        // id -> object
using IdPairMap = HashTable<IntegerKey, uint32_t, 128>;     // id -> id
using ChannelHashMap = HashTable<IntegerKey, void*, 1>;     // keyframe channel -> data
using PtrHashMap = HashTable<PointerKey, void*, 16>;        // remembered sets
using RootCountMap = HashTable<PointerKey, uint32_t, 128>;  // root reference counts
using StringIndexMap = HashTable<StringKey, int32_t, 128>;  // name -> index (atoms, tags)
using StringPtrMap = HashTable<StringKey, void*, 128>;      // name -> data

}  // namespace tw
