// Script arrays: the storage behind every array value, bare or seen through its Array object.
//
// Short arrays keep a dense vector of values, one per position; a position holding unset is a
// hole. An array that gets an element with attributes other than the plain ones, or that grows
// past 4,095 elements other than one element at a time at its end, moves for good to sparse
// storage: an ordered map from index to value and attribute byte, where a position without an
// entry is a hole (see SparseElements).
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "twvm/OwnedData.h"
#include "twvm/Property.h"
#include "twvm/Value.h"

namespace tw {

struct ObjectOps;

// How dense growth fills new positions: kArrayFillZero with the number 0, any other mode with
// undefined. Kel arrays fill with 0, the ES built-ins with undefined.
constexpr int32_t kArrayFillZero = 0;
constexpr int32_t kArrayFillUndefined = 2;

// The longest array that can be made, or grown by more than one element, and stay dense.
constexpr uint64_t kArrayDenseLimit = 4095;

// A dense element reports these attributes: writable and configurable, not enumerable.
constexpr uint8_t kArrayElementAttributes = kAttrHidden;

struct SparseElement {
    twval value = kUndefined;
    // Never 0 for an entry: its presence bits are always set.
    uint8_t attributes = kArrayElementAttributes;
};

// The entries of sparse storage, ordered by index.
//
// Big arrays are mostly filled from the start, so the entries from index 0 up live in a front
// vector of records indexed by position (attribute byte 0 marks a position without an entry),
// and only the entries beyond it in an ordered map. Storing at an index just past the front, or
// close enough that the front stays at least about half full, extends the front, which then
// takes in the map entries that follow closely enough; removals that leave the front less than a
// quarter full move its tail back into the map. Memory thus stays proportional to the entry
// count, and Array(4294967295) costs nothing. Every map index lies beyond the front's reach, and
// the front's last record is always an entry.
class SparseElements {
public:
    using FarMap = std::map<uint64_t, SparseElement>;

    SparseElements() = default;
    // The cursor points into this object's own map.
    SparseElements(const SparseElements&) = delete;
    SparseElements& operator=(const SparseElements&) = delete;

    // The entry at the index, or null for a hole. Valid until the storage changes.
    SparseElement* Find(uint64_t index) {
        if (index < front_.size()) return front_[index].attributes ? &front_[index] : nullptr;
        return far_.empty() ? nullptr : FindFar(index);
    }
    // A lookup changes nothing but where the next one starts.
    const SparseElement* Find(uint64_t index) const { return const_cast<SparseElements*>(this)->Find(index); }
    // The entry at the index, made (undefined, plain attributes) when there is none.
    SparseElement& GetOrCreate(uint64_t index);
    // False when there was no entry.
    bool Erase(uint64_t index);
    // The first entry at or above `from`, its index in *index; null when there is none.
    SparseElement* NextAtOrAbove(uint64_t from, uint64_t* index);
    // The highest entry when its index is at least `from`, its index in *index; null otherwise.
    SparseElement* HighestAtOrAbove(uint64_t from, uint64_t* index);
    uint64_t Count() const { return frontCount_ + far_.size(); }
    bool Empty() const { return Count() == 0; }
    void Clear();

    // Every entry's value, in no particular order.
    template <class F>
    void ForEachValue(F&& visit) const {
        for (const SparseElement& e : front_)
            if (e.attributes) visit(e.value);
        for (const auto& [index, e] : far_) visit(e.value);
    }

    // Positions below this index are served by the front vector.
    uint64_t FrontSize() const { return front_.size(); }

private:
    // The map entry with the highest index at or below `index`, or the map's end when there is
    // none. Walks move through the map an entry at a time, so the search starts from the cursor,
    // the entry it found last, and descends the tree only when the answer lies elsewhere.
    FarMap::iterator SeekFar(uint64_t index);
    SparseElement* FindFar(uint64_t index);
    SparseElement& GetOrCreateFar(uint64_t index);
    // Whether the front may grow to `size` positions once it holds one more entry.
    bool FrontMayReach(uint64_t size) const;
    // Moves the first map entries into the front while they lie close enough to it.
    void AbsorbFollowing();
    // After a removal from the front: drops trailing holes, and moves the tail back into the map
    // once the front is mostly holes.
    void ShrinkFront();

    std::vector<SparseElement> front_;
    uint64_t frontCount_ = 0;  // entries in the front
    FarMap far_;
    // Insertions keep it valid; removals from the map move or drop it.
    FarMap::iterator cursor_;
    bool cursorValid_ = false;
};

// Arguments gathered for a call: ten values inline, a heap block once they outgrow them.
struct ArgumentList {
    static constexpr int32_t kInlineCount = 10;

    ArgumentList() = default;
    ~ArgumentList();
    ArgumentList(const ArgumentList&) = delete;
    ArgumentList& operator=(const ArgumentList&) = delete;

    bool IsInline() const { return values == inlineValues; }

    twval* values = inlineValues;
    int32_t count = 0;
    twval inlineValues[kInlineCount] = {};
};

// What array wrappers are made with; the Array built-in installs its object table and
// %Array.prototype% when it starts. Until then wrappers are ordinary objects without a prototype.
struct ArrayWrapperClass {
    const ObjectOps* ops = nullptr;
    VXObjectBase* prototype = nullptr;
};
extern ArrayWrapperClass gArrayWrapperClass;

class VXArray : public TaggedInherit<VXArray, OwnedData> {
public:
    static constexpr const char* kTypeName = "Array";

    enum StorageKind : uint8_t { kDense = 0, kSparse = 1 };

    // Raises "Can't create array of negative size" for a negative length.
    VXArray(int64_t length, int32_t fillMode);
    static VXArray* Create(int64_t length, int32_t fillMode = kArrayFillUndefined);
    // An empty array made the native side of an existing object, which becomes its wrapper.
    static VXArray* CreateWithWrapper(VXObjectBase* wrapper, int32_t fillMode);

    VXObjectBase* CreateWrapper() override;
    void TraceChildren() override;

    // ---- reading ----
    uint64_t Length() const { return length; }
    bool IsSparse() const { return storageKind == kSparse; }
    // Undefined for a hole or past the end; an accessor element with a getter reads through it.
    twval Get(uint64_t index);
    // The raw element (accessors are not called) with its attributes; absent for a hole or past the end.
    PropertyDescriptor GetOwnElement(uint64_t index) const;
    void AppendToArgs(ArgumentList& args);

    // ---- writing ----
    // Stores at an index below the length; an accessor element with a setter is called instead.
    // False when a sparse element is not writable.
    bool SetElement(uint64_t index, twval value);
    // Grows the array for an index past the end, unless the wrapper is not extensible or the
    // length is frozen. False for a negative index and whenever nothing was stored.
    bool Set(int64_t index, twval value);
    bool Push(twval value);
    twval Pop();
    // The position becomes a hole; the length stays.
    void DeleteElement(uint64_t index);
    bool DefineOwnElement(int64_t index, twval value, uint8_t attributes);
    // The same from a whole descriptor: what it leaves out (its value, say) keeps its current state.
    bool DefineOwnElement(int64_t index, PropertyDescriptor desc);
    // RangeError "ES2020 - 9.4.2.4 - 5 - Invalid array length" unless the value is a whole number
    // from 0 to 2^32 - 1.
    bool SetLengthFromValue(twval value);
    // False, changing nothing, while the length is frozen; false also when shrinking a sparse
    // array stops at a non-configurable element, which then ends the array.
    bool Resize(uint64_t newLength);
    void ConvertToSparse();

    std::vector<twval> dense;
    SparseElements sparse;
    uint8_t storageKind = kDense;
    uint64_t length = 0;
    bool lengthWritable = true;
    int32_t fillMode;

private:
    VXArray(VXObjectBase* wrapper, int32_t fillMode);

    // The element as stored, unset for a hole or past the end.
    twval RawElement(uint64_t index) const;
    bool WrapperIsExtensible();
};

// Arrays of the source's length, filled in order.
VXArray* NewArrayFromDoubles(const std::vector<double>& values, int32_t fillMode);
VXArray* NewArrayFromValues(std::span<const twval> values, int32_t fillMode);
VXArray* NewArrayFromValueList(const twval* values, int32_t count, int32_t fillMode);

struct ArrayIndex {
    int64_t index;
    bool valid;
};
// An array index written the canonical way: decimal digits, no sign, no leading zeros, below
// 4294967295. "007", "-1", " 7" and "4294967295" are not indices.
ArrayIndex ParseArrayIndex(const char* text);

}  // namespace tw
