/*
 * Stores a script array either as a dense vector or as an ordered map of its present elements with
 * their attributes. An array turns sparse when its length passes kArrayDenseLimit or an element
 * needs attributes other than the default, and it then stays sparse. Get and SetElement run
 * accessor getters and setters with the boxed wrapper, while DefineOwnElement replaces the element
 * itself. Sparse lookups cache map iterators as fingers, so code that erases from the map must
 * also call DropFingers. In dense mode, length and the vector's size must change together.
 */
#include "twvm/Array.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "base/MemoryManager.h"
#include "twvm/Accessor.h"
#include "twvm/Conversions.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/EsErrors.h"
#include "twvm/Heap.h"
#include "twvm/Object.h"
#include "twvm/Ordinary.h"

namespace tw {

ArrayWrapperClass gArrayWrapperClass;

namespace {
constexpr uint64_t kMaxInt64 = static_cast<uint64_t>(INT64_MAX);

// Growth of a dense array fills with real values, 0.0 or undefined, and not with kUnset, so the
// new elements are present and are not holes.
twval FillValue(int32_t fillMode) { return fillMode == kArrayFillZero ? BoxDouble(0.0) : kUndefined; }
}  // namespace

ArgumentList::~ArgumentList() {
    if (!IsInline()) TW_FREE(values);
}

// ---- creation ----

VXArray::VXArray(int64_t initialLength, int32_t mode) : fillMode(mode) {
    // Tested before the cast, which would turn -1 into 2^64 - 1.
    if (initialLength < 0) RaiseErrorF("Can't create array of negative size");
    Resize(static_cast<uint64_t>(initialLength));
}

VXArray::VXArray(VXObjectBase* w, int32_t mode) : TaggedInherit(w), fillMode(mode) {}

VXArray* VXArray::Create(int64_t initialLength, int32_t mode) { return new VXArray(initialLength, mode); }

VXArray* VXArray::CreateWithWrapper(VXObjectBase* w, int32_t mode) { return new VXArray(w, mode); }

// Without registered ops the wrapper behaves as an ordinary object, and without a registered
// prototype it keeps the one Create gave it.
VXObjectBase* VXArray::CreateWrapper() {
    const ObjectOps* ops = gArrayWrapperClass.ops ? gArrayWrapperClass.ops : &kOrdinaryObjectOps;
    VXObjectBase* w = VXObjectBase::Create(ops);
    if (gArrayWrapperClass.prototype) w->SetPrototypeRaw(BoxObject(gArrayWrapperClass.prototype));
    w->extensible = 1;
    return w;
}

void VXArray::TraceChildren() {
    if (storageKind == kDense) {
        for (const twval& v : dense) GCMarkValue(v);
    } else {
        for (const auto& [index, element] : sparse) GCMarkValue(element.value);
    }
}

// ---- reading ----

VXArray::SparseMap::iterator VXArray::FindSparse(uint64_t index) const {
    // Lookups never change the map; the iterators are mutable only so that fingers can be kept.
    SparseMap& map = const_cast<SparseMap&>(sparse);
    // The empty test must come first, since an empty map has no last entry to step back to.
    if (map.empty() || index > std::prev(map.end())->first) return map.end();
    // A finger on the index itself, or else the nearest one below it, whose successor is either
    // the index or shows that the index is a hole (or past the last entry).
    int below = -1;
    // With keys 10, 20 and 30 and a finger on 10, a lookup of 20 finds it as the successor and
    // moves the finger there, so an ascending scan avoids a search at each step. A lookup of 15
    // sees 20 next and reports a hole.
    for (int i = 0; i < fingerCount_; i++) {
        const uint64_t key = fingers_[i]->first;
        if (key == index) return fingers_[i];
        if (key < index && (below < 0 || key > fingers_[below]->first)) below = i;
    }
    if (below >= 0) {
        SparseMap::iterator next = std::next(fingers_[below]);
        if (next == map.end() || next->first > index) return map.end();
        if (next->first == index) {
            fingers_[below] = next;
            return next;
        }
    }
    // Reached when no finger is on or below the index, or when the successor is still short of it.
    // Only a hit is worth a finger.
    SparseMap::iterator found = map.find(index);
    if (found != map.end()) AddFinger(found);
    return found;
}

// Fingers are replaced in turn: once all kFingers slots are filled, the oldest written slot is
// overwritten.
void VXArray::AddFinger(SparseMap::iterator at) const {
    fingers_[nextFinger_] = at;
    nextFinger_ = static_cast<uint8_t>((nextFinger_ + 1) % kFingers);
    if (fingerCount_ < kFingers) fingerCount_++;
}

// Gives kUnset both for a hole and for an index past the end, and returns an accessor record as it
// is, without calling it.
twval VXArray::RawElement(uint64_t index) const {
    if (index >= length) return kUnset;
    if (storageKind == kDense) return dense[index];
    auto it = FindSparse(index);
    return it == sparse.end() ? kUnset : it->second.value;
}

twval VXArray::Get(uint64_t index) {
    twval v = RawElement(index);
    // Only a leaf can be an accessor record.
    if (!ValueIsLeafTag(v)) return UnsetToUndefined(v);
    if (VXAccessor* accessor = DescriptorAccessor(v); accessor && accessor->getter)
        return UnsetToUndefined(CallAccessorGetter(BoxObject(GetWrapper()), accessor));
    return v;
}

// Dense storage keeps no attributes, so its elements report the default set; sparse ones report
// their own.
PropertyDescriptor VXArray::GetOwnElement(uint64_t index) const {
    if (index >= length) return PropertyDescriptor::Absent();
    if (storageKind == kDense) {
        const twval& v = dense[index];
        return v == kUnset ? PropertyDescriptor::Absent() : PropertyDescriptor::Data(v, kArrayElementAttributes);
    }
    auto it = FindSparse(index);
    if (it == sparse.end()) return PropertyDescriptor::Absent();
    return PropertyDescriptor::Data(it->second.value, it->second.attributes);
}

void VXArray::AppendToArgs(ArgumentList& args) {
    // A getter may change the array while the list fills; the block is sized by the length
    // seen here, and later positions past a shrunk end read undefined.
    const uint64_t n = length;
    if (n == 0) return;
    const uint64_t newCount = static_cast<uint64_t>(args.count) + n;
    if (newCount > static_cast<uint64_t>(INT32_MAX)) JS_ThrowRangeError("too many arguments");
    // A list already on the heap moves to a new block of exactly newCount values, even when the
    // total would fit inline. The old values are copied before their block is freed.
    if (newCount > static_cast<uint64_t>(ArgumentList::kInlineCount) || !args.IsInline()) {
        auto* block = static_cast<twval*>(TW_ALLOC_ARRAY(newCount, sizeof(twval), 1, false));
        std::memcpy(static_cast<void*>(block), args.values, static_cast<size_t>(args.count) * sizeof(twval));
        if (!args.IsInline()) TW_FREE(args.values);
        args.values = block;
    }
    for (uint64_t i = 0; i < n; i++) {
        // The count rises only after the value is stored, so while a getter runs the list covers
        // only filled slots.
        args.values[args.count] = Get(i);
        args.count++;
    }
}

// ---- writing ----

bool VXArray::WrapperIsExtensible() { return !wrapper || wrapper->OpIsExtensible(); }

// Writes only below the current length; growing is left to Set. An accessor with a setter receives
// the value and stays in place, and the call counts as a success.
bool VXArray::SetElement(uint64_t index, twval value) {
    if (index >= length) return false;
    SparseMap::iterator entry;
    twval current;
    if (storageKind == kDense) {
        current = dense[index];
    } else {
        entry = FindSparse(index);
        current = entry == sparse.end() ? kUnset : entry->second.value;
    }
    if (ValueIsLeafTag(current)) {
        VXAccessor* accessor = DescriptorAccessor(current);
        if (accessor && accessor->setter) {
            CallAccessorSetter(BoxObject(GetWrapper()), value, accessor);
            return true;
        }
    }
    if (storageKind == kDense) {
        WriteBarrierValue(this, value);
        dense[index] = value;
        return true;
    }
    if (entry == sparse.end()) {
        // Appending is the common case: the end is then the place to insert.
        const bool last = sparse.empty() || std::prev(sparse.end())->first < index;
        // Either hint is the exact place of the new key, which spares the insertion a search.
        // Existing fingers are kept, because inserting removes no entry.
        entry = sparse.emplace_hint(last ? sparse.end() : sparse.lower_bound(index), index, SparseElement{});
        AddFinger(entry);
    }
    if (!(entry->second.attributes & kAttrWritable)) return false;
    WriteBarrierValue(this, value);
    entry->second.value = value;
    return true;
}

// Grows the array when needed: on a dense array of length 2, setting index 5 resizes to 6 and
// gives positions 2 to 4 the fill value. Growth fails when the wrapper is not extensible or the
// length is not writable.
bool VXArray::Set(int64_t index, twval value) {
    if (index < 0) return false;
    const uint64_t i = static_cast<uint64_t>(index);
    if (i >= length) {
        if (wrapper && !wrapper->OpIsExtensible()) return false;
        if (!Resize(i + 1)) return false;
    }
    return SetElement(i, value);
}

bool VXArray::Push(twval value) {
    // Set takes a signed index, so a length above the int64 maximum could not be passed on.
    if (length > kMaxInt64) return false;
    return Set(static_cast<int64_t>(length), value);
}

twval VXArray::Pop() {
    if (length == 0) return kUndefined;
    // Lowered first, so that length is now the index of the removed element: 3 becomes 2, and key
    // 2 is looked up below. If that position is a hole, the array still shrinks and undefined is
    // returned.
    length--;
    if (storageKind == kDense) {
        twval last = dense.back();
        dense.pop_back();
        return UnsetToUndefined(last);
    }
    auto it = sparse.find(length);
    if (it == sparse.end()) return kUndefined;
    twval last = it->second.value;
    // A finger may rest on the entry about to be erased.
    DropFingers();
    sparse.erase(it);
    return UnsetToUndefined(last);
}

// Leaves a hole and keeps the length: a dense slot becomes kUnset, a sparse entry is removed.
void VXArray::DeleteElement(uint64_t index) {
    if (index >= length) return;
    if (storageKind == kDense)
        dense[index] = kUnset;
    else if (sparse.erase(index) > 0)
        DropFingers();
}

bool VXArray::DefineOwnElement(int64_t index, twval value, uint8_t attributes) {
    return DefineOwnElement(index, PropertyDescriptor::Data(value, attributes));
}

bool VXArray::DefineOwnElement(int64_t index, PropertyDescriptor desc) {
    if (index < 0) return false;
    const uint64_t i = static_cast<uint64_t>(index);
    // Defining an element past the end would change the length, so a fixed length refuses it
    // before any validation.
    if (i >= length && !lengthWritable) return false;

    const bool extensible = WrapperIsExtensible();
    StoreDecision decision = ValidateAndApplyPropertyDescriptor(extensible, desc, GetOwnElement(i));
    // An accepted definition that changes nothing succeeds without a write.
    if (!decision.accepted || decision.unchanged) return decision.accepted;
    if (i >= length) {
        if (!extensible) return true;
        Resize(i + 1);
    }
    // The merged result replaces the element outright: an accessor it replaces is not called,
    // and a configurable element may become writable again.
    WriteBarrierValue(this, decision.value);
    // storageKind is read after Resize, which may itself have turned the array sparse. In a dense
    // array, one element with other attributes converts the whole array.
    if (decision.attributes == kArrayElementAttributes && storageKind == kDense) {
        dense[i] = decision.value;
        return true;
    }
    ConvertToSparse();
    sparse[i] = SparseElement{decision.value, decision.attributes};
    return true;
}

bool VXArray::SetLengthFromValue(twval value) {
    // The conversion is read as unsigned and must equal the number it came from. For -1 it gives
    // 4294967295, which differs, and no integer equals 2.5, so both throw.
    const uint32_t n = JS_ToInt32Trunc(value);
    // NaN compares unequal, so it fails here too.
    if (static_cast<double>(n) != ES_ToNumber(value)) JS_ThrowRangeError("ES2020 - 9.4.2.4 - 5 - Invalid array length");
    return Resize(n);
}

bool VXArray::Resize(uint64_t newLength) {
    if (!lengthWritable) return false;
    if (storageKind == kSparse) {
        if (newLength < length) {
            // Entries go from the highest index down, and one that is not configurable stops the
            // cut just above itself. With keys 1, 5 and 9 and 5 locked, a resize to 3 removes 9,
            // sets the length to 6 and returns false.
            while (!sparse.empty()) {
                auto last = std::prev(sparse.end());
                if (last->first < newLength) break;
                if (!(last->second.attributes & kAttrConfigurable)) {
                    length = last->first + 1;
                    return false;
                }
                DropFingers();
                sparse.erase(last);
            }
        }
        length = newLength;
        return true;
    }
    // A length equal to the limit stays dense. Beyond it the added positions are holes, whatever
    // the fill mode, since nothing is stored for them.
    if (newLength > kArrayDenseLimit) {
        ConvertToSparse();
        length = newLength;
        return true;
    }
    dense.resize(static_cast<size_t>(newLength), FillValue(fillMode));
    length = newLength;
    return true;
}

void VXArray::ConvertToSparse() {
    if (storageKind == kSparse) return;
    for (uint64_t i = 0; i < dense.size(); i++) {
        // Holes are left out of the map. Indices ascend, so the end is the right hint for each
        // insertion.
        if (dense[i] != kUnset) sparse.emplace_hint(sparse.end(), i, SparseElement{dense[i], kArrayElementAttributes});
    }
    // Swapping with an empty vector releases the memory, which clear() would keep.
    std::vector<twval>().swap(dense);
    storageKind = kSparse;
}

// ---- helpers ----

VXArray* NewArrayFromDoubles(const std::vector<double>& values, int32_t fillMode) {
    VXArray* a = VXArray::Create(static_cast<int64_t>(values.size()), fillMode);
    // BoxDouble keeps only the sign and quiet bits of a NaN.
    for (size_t i = 0; i < values.size(); i++) a->SetElement(i, BoxDouble(values[i]));
    return a;
}

VXArray* NewArrayFromValues(std::span<const twval> values, int32_t fillMode) {
    // Created at full length, as SetElement refuses indices past the end.
    VXArray* a = VXArray::Create(static_cast<int64_t>(values.size()), fillMode);
    for (size_t i = 0; i < values.size(); i++) a->SetElement(i, values[i]);
    return a;
}

// A zero or negative count gives an empty array.
VXArray* NewArrayFromValueList(const twval* values, int32_t count, int32_t fillMode) {
    return NewArrayFromValues(std::span<const twval>(values, count > 0 ? static_cast<size_t>(count) : 0), fillMode);
}

ArrayIndex ParseArrayIndex(const char* text) {
    int64_t parsed = 0;
    if (!text || !ParseInt64(text, &parsed)) return ArrayIndex{0, false};
    char canonical[16];
    // Printing the number back and comparing rejects other spellings: "007" does not match "7",
    // and -1 prints as 4294967295. The largest uint32 is excluded because an array index must stay
    // below a length that is itself a uint32.
    std::snprintf(canonical, sizeof canonical, "%" PRIu32, static_cast<uint32_t>(static_cast<uint64_t>(parsed)));
    bool valid = std::strcmp(canonical, text) == 0 && parsed != 4294967295;
    return ArrayIndex{parsed, valid};
}

}  // namespace tw
