#include "twvm/Array.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "base/MemoryManager.h"
#include "twvm/Accessor.h"
#include "twvm/Calls.h"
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

twval FillValue(int32_t fillMode) { return fillMode == kArrayFillZero ? BoxDouble(0.0) : kUndefined; }

// Front positions allowed beyond twice the entries, so that small arrays with holes keep their
// entries in the front too.
constexpr uint64_t kFrontSlack = 64;
constexpr SparseElement kNoEntry{kUndefined, 0};
}  // namespace

// ---- sparse entries ----

SparseElements::FarMap::iterator SparseElements::SeekFar(uint64_t index) {
    if (cursorValid_ && cursor_->first <= index) {
        const auto next = std::next(cursor_);
        if (next == far_.end() || next->first > index) return cursor_;
        if (next->first == index) return cursor_ = next;
    }
    const auto above = far_.upper_bound(index);
    if (above == far_.begin()) return far_.end();
    cursor_ = std::prev(above);
    cursorValid_ = true;
    return cursor_;
}

SparseElement* SparseElements::FindFar(uint64_t index) {
    const auto at = SeekFar(index);
    return at != far_.end() && at->first == index ? &at->second : nullptr;
}

SparseElement& SparseElements::GetOrCreateFar(uint64_t index) {
    const auto below = SeekFar(index);
    if (below != far_.end() && below->first == index) return below->second;
    cursor_ = far_.emplace_hint(below == far_.end() ? far_.begin() : std::next(below), index, SparseElement{});
    cursorValid_ = true;
    return cursor_->second;
}

bool SparseElements::FrontMayReach(uint64_t size) const { return size <= 2 * (frontCount_ + 1) + kFrontSlack; }

SparseElement& SparseElements::GetOrCreate(uint64_t index) {
    if (index < front_.size()) {
        if (front_[index].attributes) return front_[index];
        front_[index] = SparseElement{};
    } else {
        // An index is below the array's length, so index + 1 does not wrap.
        if (!FrontMayReach(index + 1)) return GetOrCreateFar(index);
        // The map's entries all lie beyond any index the front may reach (its first one would
        // have joined the front otherwise), so the positions before the index are all holes.
        if (index > front_.size()) front_.resize(static_cast<size_t>(index), kNoEntry);
        front_.emplace_back();
    }
    frontCount_++;
    if (!far_.empty()) AbsorbFollowing();
    return front_[index];
}

void SparseElements::AbsorbFollowing() {
    while (!far_.empty() && FrontMayReach(far_.begin()->first + 1)) {
        auto first = far_.begin();
        if (cursorValid_ && cursor_ == first) cursorValid_ = false;
        front_.resize(static_cast<size_t>(first->first), kNoEntry);
        front_.push_back(first->second);
        frontCount_++;
        far_.erase(first);
    }
}

bool SparseElements::Erase(uint64_t index) {
    if (index >= front_.size()) {
        if (far_.empty()) return false;
        const auto at = SeekFar(index);
        if (at == far_.end() || at->first != index) return false;
        // The cursor stays just below, where a walk that removes as it goes looks next.
        cursorValid_ = at != far_.begin();
        if (cursorValid_) cursor_ = std::prev(at);
        far_.erase(at);
        return true;
    }
    if (!front_[index].attributes) return false;
    front_[index] = kNoEntry;
    frontCount_--;
    ShrinkFront();
    return true;
}

void SparseElements::ShrinkFront() {
    while (!front_.empty() && !front_.back().attributes) front_.pop_back();
    // Extension keeps the front at least about half full; only once removals have left it under a
    // quarter full does its tail go back to the map, so that a run of removals pays for the move.
    if (front_.size() > 4 * frontCount_ + 2 * kFrontSlack) {
        // The longest prefix that ends on an entry and is itself dense enough to be a front.
        uint64_t keep = 0;
        uint64_t keepCount = 0;
        uint64_t count = 0;
        for (uint64_t i = 0; i < front_.size(); i++) {
            if (!front_[i].attributes) continue;
            count++;
            if (i + 1 <= 2 * count + kFrontSlack) {
                keep = i + 1;
                keepCount = count;
            }
        }
        // Every map index lies above the front, so the moved entries go in before them, in order.
        const auto above = far_.begin();
        for (uint64_t i = keep; i < front_.size(); i++) {
            if (front_[i].attributes) far_.emplace_hint(above, i, front_[i]);
        }
        front_.resize(static_cast<size_t>(keep));
        frontCount_ = keepCount;
    }
    if (front_.capacity() > 4 * front_.size() + 4 * kFrontSlack) front_.shrink_to_fit();
}

SparseElement* SparseElements::NextAtOrAbove(uint64_t from, uint64_t* index) {
    for (uint64_t i = from; i < front_.size(); i++) {
        if (front_[i].attributes) {
            *index = i;
            return &front_[i];
        }
    }
    if (far_.empty()) return nullptr;
    FarMap::iterator at;
    if (cursorValid_ && cursor_->first <= from) {
        // In a walk the answer is the cursor or the entry after it; else it lies further on.
        at = cursor_->first == from ? cursor_ : std::next(cursor_);
        if (at != far_.end() && at->first < from) at = far_.lower_bound(from);
    } else {
        at = far_.lower_bound(from);
    }
    if (at == far_.end()) return nullptr;
    cursor_ = at;
    cursorValid_ = true;
    *index = at->first;
    return &at->second;
}

SparseElement* SparseElements::HighestAtOrAbove(uint64_t from, uint64_t* index) {
    if (!far_.empty()) {
        auto last = std::prev(far_.end());
        if (last->first < from) return nullptr;
        *index = last->first;
        return &last->second;
    }
    // The front ends on an entry.
    if (front_.empty() || front_.size() - 1 < from) return nullptr;
    *index = front_.size() - 1;
    return &front_.back();
}

void SparseElements::Clear() {
    std::vector<SparseElement>().swap(front_);
    frontCount_ = 0;
    far_.clear();
    cursorValid_ = false;
}

ArgumentList::~ArgumentList() {
    if (!IsInline()) TW_FREE(values);
}

// ---- creation ----

VXArray::VXArray(int64_t initialLength, int32_t mode) : fillMode(mode) {
    if (initialLength < 0) RaiseErrorF("Can't create array of negative size");
    Resize(static_cast<uint64_t>(initialLength));
}

VXArray::VXArray(VXObjectBase* w, int32_t mode) : TaggedInherit(w), fillMode(mode) {}

VXArray* VXArray::Create(int64_t initialLength, int32_t mode) { return new VXArray(initialLength, mode); }

VXArray* VXArray::CreateWithWrapper(VXObjectBase* w, int32_t mode) { return new VXArray(w, mode); }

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
        sparse.ForEachValue([](const twval& v) { GCMarkValue(v); });
    }
}

// ---- reading ----

twval VXArray::RawElement(uint64_t index) const {
    if (index >= length) return kUnset;
    if (storageKind == kDense) return dense[index];
    const SparseElement* e = sparse.Find(index);
    return e ? e->value : kUnset;
}

twval VXArray::Get(uint64_t index) {
    twval v = RawElement(index);
    // Only a leaf can be an accessor record.
    if (!ValueIsLeafTag(v)) return UnsetToUndefined(v);
    if (VXAccessor* accessor = DescriptorAccessor(v); accessor && accessor->HasGetter())
        return UnsetToUndefined(CallAccessorGetter(BoxObject(GetWrapper()), accessor));
    return v;
}

PropertyDescriptor VXArray::GetOwnElement(uint64_t index) const {
    if (index >= length) return PropertyDescriptor::Absent();
    if (storageKind == kDense) {
        const twval& v = dense[index];
        return v == kUnset ? PropertyDescriptor::Absent() : PropertyDescriptor::Data(v, kArrayElementAttributes);
    }
    const SparseElement* e = sparse.Find(index);
    return e ? PropertyDescriptor::Data(e->value, e->attributes) : PropertyDescriptor::Absent();
}

void VXArray::AppendToArgs(ArgumentList& args) {
    // A getter may change the array while the list fills; the block is sized by the length
    // seen here, and later positions past a shrunk end read undefined.
    const uint64_t n = length;
    if (n == 0) return;
    const uint64_t newCount = static_cast<uint64_t>(args.count) + n;
    if (newCount > static_cast<uint64_t>(kMaxArgumentListLength)) JS_ThrowRangeError("too many arguments");
    if (newCount > static_cast<uint64_t>(ArgumentList::kInlineCount) || !args.IsInline()) {
        auto* block = static_cast<twval*>(TW_ALLOC_ARRAY(newCount, sizeof(twval), 1, false));
        std::memcpy(static_cast<void*>(block), args.values, static_cast<size_t>(args.count) * sizeof(twval));
        if (!args.IsInline()) TW_FREE(args.values);
        args.values = block;
    }
    for (uint64_t i = 0; i < n; i++) {
        args.values[args.count] = Get(i);
        args.count++;
    }
}

// ---- writing ----

bool VXArray::WrapperIsExtensible() { return !wrapper || wrapper->OpIsExtensible(); }

bool VXArray::SetElement(uint64_t index, twval value) {
    if (index >= length) return false;
    SparseElement* entry = nullptr;
    twval current;
    if (storageKind == kDense) {
        current = dense[index];
    } else {
        entry = sparse.Find(index);
        current = entry ? entry->value : kUnset;
    }
    if (ValueIsLeafTag(current)) {
        VXAccessor* accessor = DescriptorAccessor(current);
        if (accessor && accessor->HasSetter()) {
            CallAccessorSetter(BoxObject(GetWrapper()), value, accessor);
            return true;
        }
    }
    if (storageKind == kDense) {
        WriteBarrierValue(this, value);
        dense[index] = value;
        return true;
    }
    if (!entry) entry = &sparse.GetOrCreate(index);
    if (!(entry->attributes & kAttrWritable)) return false;
    WriteBarrierValue(this, value);
    entry->value = value;
    return true;
}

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
    if (length > kMaxInt64) return false;
    return Set(static_cast<int64_t>(length), value);
}

twval VXArray::Pop() {
    if (length == 0) return kUndefined;
    length--;
    if (storageKind == kDense) {
        twval last = dense.back();
        dense.pop_back();
        return UnsetToUndefined(last);
    }
    const SparseElement* e = sparse.Find(length);
    if (!e) return kUndefined;
    const twval last = e->value;
    sparse.Erase(length);
    return UnsetToUndefined(last);
}

void VXArray::DeleteElement(uint64_t index) {
    if (index >= length) return;
    if (storageKind == kDense)
        dense[index] = kUnset;
    else
        sparse.Erase(index);
}

bool VXArray::DefineOwnElement(int64_t index, twval value, uint8_t attributes) {
    return DefineOwnElement(index, PropertyDescriptor::Data(value, attributes));
}

bool VXArray::DefineOwnElement(int64_t index, PropertyDescriptor desc) {
    if (index < 0) return false;
    const uint64_t i = static_cast<uint64_t>(index);
    if (i >= length && !lengthWritable) return false;

    const bool extensible = WrapperIsExtensible();
    StoreDecision decision = ValidateAndApplyPropertyDescriptor(extensible, desc, GetOwnElement(i));
    if (!decision.accepted || decision.unchanged) return decision.accepted;
    if (i >= length) {
        if (!extensible) return true;
        Resize(i + 1);
    }
    // The merged result replaces the element outright: an accessor it replaces is not called,
    // and a configurable element may become writable again.
    WriteBarrierValue(this, decision.value);
    if (decision.attributes == kArrayElementAttributes && storageKind == kDense) {
        dense[i] = decision.value;
        return true;
    }
    ConvertToSparse();
    sparse.GetOrCreate(i) = SparseElement{decision.value, decision.attributes};
    return true;
}

bool VXArray::SetLengthFromValue(twval value) {
    const uint32_t n = JS_ToInt32Trunc(value);
    // NaN compares unequal, so it fails here too.
    if (static_cast<double>(n) != ES_ToNumber(value)) JS_ThrowRangeError("ES2020 - 9.4.2.4 - 5 - Invalid array length");
    return Resize(n);
}

bool VXArray::Resize(uint64_t newLength) {
    if (!lengthWritable) return false;
    if (storageKind == kSparse) {
        // Entries go from the highest down; a non-configurable one ends the array.
        uint64_t index;
        while (SparseElement* last = newLength < length ? sparse.HighestAtOrAbove(newLength, &index) : nullptr) {
            if (!(last->attributes & kAttrConfigurable)) {
                length = index + 1;
                return false;
            }
            sparse.Erase(index);
        }
        length = newLength;
        return true;
    }
    // Past the limit a dense array stays dense while it grows at its end one element at a time
    // (a push, a store at its length), which leaves no hole to spare memory for; a longer step,
    // or an array made long at once, moves it to sparse storage.
    if (newLength > kArrayDenseLimit && newLength > dense.size() + 1) {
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
        if (dense[i] != kUnset) sparse.GetOrCreate(i).value = dense[i];
    }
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
    VXArray* a = VXArray::Create(static_cast<int64_t>(values.size()), fillMode);
    for (size_t i = 0; i < values.size(); i++) a->SetElement(i, values[i]);
    return a;
}

VXArray* NewArrayFromValueList(const twval* values, int32_t count, int32_t fillMode) {
    return NewArrayFromValues(std::span<const twval>(values, count > 0 ? static_cast<size_t>(count) : 0), fillMode);
}

ArrayIndex ParseArrayIndex(const char* text) {
    int64_t parsed = 0;
    if (!text || !ParseInt64(text, &parsed)) return ArrayIndex{0, false};
    char canonical[16];
    std::snprintf(canonical, sizeof canonical, "%" PRIu32, static_cast<uint32_t>(static_cast<uint64_t>(parsed)));
    bool valid = std::strcmp(canonical, text) == 0 && parsed != 4294967295;
    return ArrayIndex{parsed, valid};
}

}  // namespace tw
