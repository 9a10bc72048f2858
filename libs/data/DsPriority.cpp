/*
 * Keeps a priority queue as an unsorted vector of pairs, so adding is a plain append and the work
 * is done when something is looked up. Searches by value go through IndexOf and searches by
 * priority through Select; both return an index or -1, which the callers turn into a result, a
 * change or a removal by TakeAt. The entries hold script values, so code that stores one also
 * calls the write barrier, and TraceChildren reports them to the collector. Write and Read convert
 * the whole queue to and from text. Script arguments arrive through the converter at the end,
 * which turns away destroyed queues.
 */
#include "data/DsPriority.h"

#include <string>

#include "data/DsMap.h"
#include "data/DsText.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Heap.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"

namespace tw {

namespace {

// Write puts out only this header; Read accepts both, and the one it finds selects how the values
// are decoded.
constexpr int32_t kPriorityHeader = 502;
constexpr int32_t kPriorityLegacyHeader = 501;

}  // namespace

CDS_Priority* CDS_Priority::Create() { return new CDS_Priority(); }

// Both halves of a pair are marked, since either may be a heap value that nothing but this queue
// refers to.
void CDS_Priority::TraceChildren() {
    for (const Entry& entry : entries_) {
        GCMarkValue(entry.value);
        GCMarkValue(entry.priority);
    }
}

// Equal values are not merged: adding one twice makes two entries, and the lookups by value reach
// the earlier one until it is removed.
void CDS_Priority::Add(const twval& value, const twval& priority) {
    WriteBarrierValue(this, value);
    WriteBarrierValue(this, priority);
    entries_.push_back(Entry{value, priority});
}

// Only an answer of 0 is a match, so a value that cannot be compared (-2) is passed over.
int64_t CDS_Priority::IndexOf(const twval& value) const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (CompareValues(entries_[i].value, value, DsEpsilon, false) == 0) return static_cast<int64_t>(i);
    return -1;
}

// The barrier runs only once an entry is found, as nothing is stored otherwise.
void CDS_Priority::ChangePriority(const twval& value, const twval& priority) {
    const int64_t index = IndexOf(value);
    if (index < 0) return;
    WriteBarrierValue(this, priority);
    entries_[static_cast<size_t>(index)].priority = priority;
}

twval CDS_Priority::FindPriority(const twval& value) const {
    const int64_t index = IndexOf(value);
    return index < 0 ? kUndefined : entries_[static_cast<size_t>(index)].priority;
}

void CDS_Priority::DeleteValue(const twval& value) {
    const int64_t index = IndexOf(value);
    if (index >= 0) TakeAt(index);
}

// Not comparable (-2) counts as lower, as any negative answer does.
int64_t CDS_Priority::Select(int32_t sign) const {
    if (entries_.empty()) return -1;
    size_t best = 0;
    for (size_t i = 1; i < entries_.size(); ++i) {
        const int32_t order = CompareValues(entries_[i].priority, entries_[best].priority, DsEpsilon, false);
        if (sign < 0 ? order < 0 : order > 0) best = i;
    }
    return static_cast<int64_t>(best);
}

// The index must be a valid one from IndexOf or Select. The value is copied before the erase,
// which moves later entries down over its slot. Moving them, rather than swapping in the last one,
// keeps the order that decides between equal priorities.
twval CDS_Priority::TakeAt(int64_t index) {
    const twval value = entries_[static_cast<size_t>(index)].value;
    entries_.erase(entries_.begin() + index);
    return value;
}

twval CDS_Priority::FindMin() const {
    const int64_t index = Select(-1);
    return index < 0 ? kUndefined : entries_[static_cast<size_t>(index)].value;
}

twval CDS_Priority::FindMax() const {
    const int64_t index = Select(1);
    return index < 0 ? kUndefined : entries_[static_cast<size_t>(index)].value;
}

// The 0 for an empty queue looks the same as a stored 0, so callers that care must test for
// emptiness first.
twval CDS_Priority::DeleteMin() {
    const int64_t index = Select(-1);
    return index < 0 ? BoxDouble(0) : TakeAt(index);
}

twval CDS_Priority::DeleteMax() {
    const int64_t index = Select(1);
    return index < 0 ? BoxDouble(0) : TakeAt(index);
}

void CDS_Priority::CopyFrom(const CDS_Priority& source) {
    // Without this test, clearing the entries would also empty the source before the loop reads
    // it.
    if (&source == this) return;
    entries_.clear();
    for (const Entry& entry : source.entries_) Add(entry.value, entry.priority);
}

// clear alone would keep the capacity, so shrink_to_fit asks for the memory back. The object
// itself remains, and its flag lets the converter refuse old references.
void CDS_Priority::Destroy() {
    entries_.clear();
    entries_.shrink_to_fit();
    destroyed = true;
}

// The pairs (a, 3) and (b, 1) are written as 502, 2, 3, 1, a, b, and Read depends on that order.
std::string CDS_Priority::Write() const {
    DsTextWriter writer(kPriorityHeader);
    writer.Int32(Size());
    for (const Entry& entry : entries_) writer.Value(entry.priority);
    for (const Entry& entry : entries_) writer.Value(entry.value);
    return writer.Hex();
}

bool CDS_Priority::Read(const char* text) {
    DsTextReader reader(text);
    DsValueMode mode;
    // The header is checked before the entries are cleared, so a refused text leaves the queue as
    // it was.
    if (!DsModeForHeader(reader.Int32(), kPriorityHeader, kPriorityLegacyHeader, mode)) return false;
    entries_.clear();
    const int32_t count = reader.Count(reader.Int32());
    // Every slot gets a valid value up front, because the priorities are all read before the first
    // value and TraceChildren must be able to walk half-filled entries.
    entries_.assign(static_cast<size_t>(count), Entry{kUndefined, kUndefined});
    for (Entry& entry : entries_) {
        entry.priority = reader.Value(mode);
        WriteBarrierValue(this, entry.priority);
    }
    for (Entry& entry : entries_) {
        entry.value = reader.Value(mode);
        WriteBarrierValue(this, entry.value);
    }
    return true;
}

// A wrapper object is unpacked through its native slot, and a leaf value is taken directly. The
// type id is checked before the cast, so a reference to another kind of structure gives null.
CDS_Priority* ValueToDSPriority(const twval& value) {
    TaggedBase* native = nullptr;
    if (const VXObjectBase* object = ValueToObjectOrNull(value))
        native = NativeSlotObject(object->nativeSlot);
    else if (ValueIsLeafTag(value))
        native = ValueToLeafOrNull(value);
    return native && TypeIdIsA(native->typeId, CDS_Priority::StaticTypeId()) ? static_cast<CDS_Priority*>(native)
                                                                             : nullptr;
}

CDS_Priority* ArgumentConverter<CDS_Priority*>::Convert(const twval& v) {
    CDS_Priority* priority = ValueToDSPriority(v);
    // This test comes first because the next one reads a field of the queue.
    if (!priority) RaiseScriptError(kTypeError, "type error");
    if (priority->destroyed) RaiseError((std::string("Invalid reference to ") + TypeName(priority->typeId)).c_str());
    return priority;
}

}  // namespace tw
