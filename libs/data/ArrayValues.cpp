/*
 * Provides the argument conversion, range selection and length check the array built-ins share,
 * and the hash table behind their set operations. The table uses open addressing with linear
 * probing over a power-of-two number of slots. A lookup hashes the value, makes room if needed,
 * then probes for an equal member or an empty slot.
 */
#include "data/ArrayValues.h"

#include <algorithm>
#include <cstdint>

#include "twvm/ArrayElements.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"

namespace tw {

VXArray* ValueToArray(const twval& value) { return ScriptArrayOf(value); }

VXArray* ArgumentConverter<VXArray*>::Convert(const twval& v) {
    VXArray* array = ValueToArray(v);
    if (!array) RaiseScriptError(kTypeError, "type error");
    return array;
}

void CheckFilledLength(const char* builtin, int64_t length) {
    if (length > kMaxFilledArrayLength)
        RaiseErrorF("%s :: an array of %lld elements is too long (at most %lld)", builtin,
                    static_cast<long long>(length), static_cast<long long>(kMaxFilledArrayLength));
}

int32_t RangeLength(const VXArray* array) {
    return static_cast<int32_t>(std::min<uint64_t>(array->Length(), INT32_MAX));
}

IndexRange ArrayRange(const VXArray* array, std::optional<double> offset, std::optional<double> length) {
    return ComputeIndexRange(RangeLength(array), offset, length);
}

bool ArrayValuesEqual(const twval& a, const twval& b) { return CompareValues(a, b, kArrayValueTolerance, false) == 0; }

// Needs a non-empty table with a free slot, which operator[] ensures before calling; the mask
// works because the size is a power of two.
ValueSeenMap::Slot& ValueSeenMap::Find(const twval& value, uint32_t hash) {
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& slot = slots_[i];
        if (!slot.used || (slot.hash == hash && ArrayValuesEqual(slot.value, value))) return slot;
    }
}

void ValueSeenMap::Grow() {
    // After the swap slots_ is the larger empty table and old holds the members, which are placed
    // again by their stored hashes without any comparison.
    std::vector<Slot> old(std::max<size_t>(16, slots_.size() * 2), Slot{kUndefined, 0, 0, false});
    old.swap(slots_);
    for (const Slot& slot : old) {
        if (!slot.used) continue;
        const size_t mask = slots_.size() - 1;
        size_t i = slot.hash & mask;
        while (slots_[i].used) i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

int32_t& ValueSeenMap::operator[](const twval& value) {
    // Hashing comes first, so a refused value raises before the table changes. Growing must
    // precede Find, whose reference it would invalidate; the ninth member takes 16 slots to 32.
    const uint32_t hash = HashValue(value);
    // At most half full, so every probe ends at an empty slot.
    if ((size_ + 1) * 2 > slots_.size()) Grow();
    Slot& slot = Find(value, hash);
    if (!slot.used) {
        slot = Slot{value, hash, 0, true};
        size_++;
    }
    return slot.counter;
}

bool ValueSeenMap::Insert(const twval& value) {
    const size_t before = size_;
    (*this)[value];
    return size_ != before;
}

}  // namespace tw
