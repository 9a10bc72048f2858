/*
 * Stores a script list as a vector of values with marks and gives it bounds-tested access, search,
 * sorting, shuffling and a text form. Paths that store a caller's value first pass it to the write
 * barrier, while TraceChildren reports the held values to the collector. Marks travel with entries
 * through sorting and copying but are not part of the text. The converters at the end turn script
 * values into list pointers and turn away destroyed lists, so the operations themselves do not
 * test the destroyed flag.
 */
#include "data/DsList.h"

#include <string>

#include "base/Well512.h"
#include "data/DsMap.h"
#include "data/DsSort.h"
#include "data/DsText.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Heap.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"

namespace tw {

CDS_List* CDS_List::Create() { return new CDS_List(); }

void CDS_List::TraceChildren() {
    for (const Entry& entry : entries_) GCMarkValue(entry.value);
}

void CDS_List::Add(const twval& value, uint16_t mark) {
    WriteBarrierValue(this, value);
    entries_.push_back(Entry{value, mark});
}

const CDS_List::Entry* CDS_List::GetEntry(int32_t index) const {
    if (index < 0 || index >= Size()) return nullptr;
    return &entries_[static_cast<size_t>(index)];
}

twval CDS_List::Get(int32_t index) const {
    const Entry* entry = GetEntry(index);
    return entry ? entry->value : kUndefined;
}

void CDS_List::Destroy() {
    entries_.clear();
    // clear() keeps the vector's capacity, so this asks for the memory back too. The list object
    // itself stays, so a later use can be recognised by its flag.
    entries_.shrink_to_fit();
    destroyed = true;
}

void CDS_List::Insert(int32_t index, const twval& value) {
    if (index < 0 || index > Size()) return;
    WriteBarrierValue(this, value);
    entries_.insert(entries_.begin() + index, Entry{value, 0});
}

void CDS_List::Replace(int32_t index, const twval& value) {
    if (index < 0 || index >= Size()) return;
    WriteBarrierValue(this, value);
    entries_[static_cast<size_t>(index)] = Entry{value, 0};
}

twval CDS_List::Set(int32_t index, const twval& value) {
    // With two entries, setting index 4 grows the list to five: indices 2 and 3 stay zero, and the
    // zero first put at 4 is what the call returns as the old value.
    if (index >= Size()) entries_.resize(static_cast<size_t>(index) + 1, Entry{BoxDouble(0), 0});
    WriteBarrierValue(this, value);
    Entry& entry = entries_[static_cast<size_t>(index)];
    const twval old = entry.value;
    entry = Entry{value, 0};
    return old;
}

void CDS_List::Delete(int32_t index) {
    if (index < 0 || index >= Size()) return;
    entries_.erase(entries_.begin() + index);
}

int32_t CDS_List::FindIndex(const twval& value) const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (CompareValues(entries_[i].value, value, DsEpsilon, false) == 0) return static_cast<int32_t>(i);
    return -1;
}

twval CDS_List::SetMark(int32_t index, uint16_t mark) {
    if (index < 0 || index >= Size()) return kUndefined;
    Entry& entry = entries_[static_cast<size_t>(index)];
    entry.mark = mark;
    return entry.value;
}

void CDS_List::Sort(bool ascending) {
    // Flipping the sign of the comparison reverses the order: in a descending sort, 1 against 2
    // gives a positive answer, so 2 goes first.
    const int32_t sign = ascending ? 1 : -1;
    DsMergeSort(entries_, [sign](const Entry& a, const Entry& b) {
        return sign * CompareValues(a.value, b.value, DsEpsilon, false);
    });
}

void CDS_List::Shuffle() {
    const int32_t n = Size();
    // The product is 64-bit so that a large count cannot overflow it. An empty list runs no round,
    // so RandomIntBelow is not asked for a number below 0. Both draws may hit the same entry,
    // which changes nothing.
    for (int64_t swap = 0; swap < 8ll * n; ++swap) {
        const uint32_t i = RandomIntBelow(n);
        const uint32_t j = RandomIntBelow(n);
        std::swap(entries_[i], entries_[j]);
    }
}

void CDS_List::CopyFrom(const CDS_List& source) {
    if (&source == this) return;
    entries_ = source.entries_;
    // The vector assignment bypasses Add, so the barrier has to run for the copied values here.
    for (const Entry& entry : entries_) WriteBarrierValue(this, entry.value);
}

twval CDS_List::Write() const {
    DsTextWriter writer(kTextHeader);
    writer.Int32(Size());
    for (const Entry& entry : entries_) writer.Value(entry.value);
    return writer.Text();
}

bool CDS_List::Read(const char* text) {
    DsTextReader reader(text);
    DsValueMode mode;
    // The header is tested before the entries are cleared, which is what leaves the list intact on
    // a foreign text. It also picks the mode in which the values are read.
    if (!DsModeForHeader(reader.Int32(), kTextHeader, kLegacyTextHeader, mode)) return false;
    entries_.clear();
    const int32_t count = reader.Count(reader.Int32());
    entries_.reserve(static_cast<size_t>(count));
    // The text holds no marks, so entries that were nested maps or lists come back as plain ones.
    for (int32_t i = 0; i < count; ++i) Add(reader.Value(mode), 0);
    return true;
}

CDS_List* ValueToDSList(const twval& value) {
    const uint16_t listType = CDS_List::StaticTypeId();
    TaggedBase* native = nullptr;
    if (const VXObjectBase* object = ValueToObjectOrNull(value))
        native = NativeSlotObject(object->nativeSlot);
    else if (ValueIsLeafTag(value))
        native = ValueToLeafOrNull(value);
    return native && TypeIdIsA(native->typeId, listType) ? static_cast<CDS_List*>(native) : nullptr;
}

CDS_List* ArgumentConverter<CDS_List*>::Convert(const twval& v) {
    CDS_List* list = ValueToDSList(v);
    if (!list) RaiseScriptError(kTypeError, "type error");
    // The null test has to come first, since this one reads the flag through the pointer.
    if (list->destroyed) RaiseError((std::string("Invalid reference to ") + TypeName(list->typeId)).c_str());
    return list;
}

}  // namespace tw
