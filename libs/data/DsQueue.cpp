#include "data/DsQueue.h"

#include <string>

#include "data/DsText.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Heap.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"

namespace tw {

namespace {

constexpr int32_t kQueueHeader = 202;
constexpr int32_t kQueueLegacyHeader = 201;
// Taken entries are moved out once at least this many have gathered (and at least half of the end
// count), so compaction costs amortised constant time per dequeue.
constexpr int32_t kCompactAfter = 16;

}  // namespace

CDS_Queue* CDS_Queue::Create() { return new CDS_Queue(); }

// Taken slots before the head stay reachable until the next compaction, as the stored text keeps
// them too.
void CDS_Queue::TraceChildren() {
    for (const Entry& entry : entries_) GCMarkValue(entry.value);
}

void CDS_Queue::Enqueue(const twval& value) {
    WriteBarrierValue(this, value);
    if (static_cast<size_t>(end_) < entries_.size())
        entries_[static_cast<size_t>(end_)] = Entry{value, 0};
    else
        entries_.push_back(Entry{value, 0});
    ++end_;
}

twval CDS_Queue::Dequeue() {
    if (head_ == end_) return kUndefined;
    const int32_t taken = head_;
    const twval value = entries_[static_cast<size_t>(taken)].value;
    head_ = taken + 1;
    if (taken >= kCompactAfter && taken >= end_ / 2) {
        entries_.erase(entries_.begin(), entries_.begin() + head_);
        end_ -= head_;
        head_ = 0;
    }
    return value;
}

twval CDS_Queue::Head() const { return head_ == end_ ? kUndefined : entries_[static_cast<size_t>(head_)].value; }

twval CDS_Queue::Tail() const { return head_ == end_ ? kUndefined : entries_[static_cast<size_t>(end_ - 1)].value; }

void CDS_Queue::Clear() {
    end_ = head_ = 0;
    entries_.clear();
}

void CDS_Queue::CopyFrom(const CDS_Queue& source) {
    if (&source == this) return;
    Clear();
    for (const Entry& entry : source.entries_) WriteBarrierValue(this, entry.value);
    entries_ = source.entries_;
    end_ = source.end_;
    head_ = source.head_;
}

void CDS_Queue::Destroy() {
    Clear();
    entries_.shrink_to_fit();
    destroyed = true;
}

std::string CDS_Queue::Write() const {
    DsTextWriter writer(kQueueHeader);
    writer.Int32(end_);
    writer.Int32(head_);
    writer.Int32(static_cast<int32_t>(entries_.size()));
    for (const Entry& entry : entries_) writer.Value(entry.value);
    return writer.Hex();
}

// The end count and head are brought within the slots read, so that every later operation stays
// inside the storage whatever the text claims.
bool CDS_Queue::Read(const char* text) {
    DsTextReader reader(text);
    DsValueMode mode;
    if (!DsModeForHeader(reader.Int32(), kQueueHeader, kQueueLegacyHeader, mode)) return false;
    Clear();
    const int32_t end = reader.Int32();
    const int32_t head = reader.Int32();
    const int32_t slots = reader.Count(reader.Int32());
    entries_.reserve(static_cast<size_t>(slots));
    for (int32_t i = 0; i < slots; ++i) {
        const twval value = reader.Value(mode);
        WriteBarrierValue(this, value);
        entries_.push_back(Entry{value, 0});
    }
    end_ = end < 0 ? 0 : end > slots ? slots : end;
    head_ = head < 0 ? 0 : head > end_ ? end_ : head;
    return true;
}

CDS_Queue* ValueToDSQueue(const twval& value) {
    TaggedBase* native = nullptr;
    if (const VXObjectBase* object = ValueToObjectOrNull(value))
        native = NativeSlotObject(object->nativeSlot);
    else if (ValueIsLeafTag(value))
        native = ValueToLeafOrNull(value);
    return native && TypeIdIsA(native->typeId, CDS_Queue::StaticTypeId()) ? static_cast<CDS_Queue*>(native) : nullptr;
}

CDS_Queue* ArgumentConverter<CDS_Queue*>::Convert(const twval& v) {
    CDS_Queue* queue = ValueToDSQueue(v);
    if (!queue) RaiseScriptError(kTypeError, "type error");
    if (queue->destroyed) RaiseError((std::string("Invalid reference to ") + TypeName(queue->typeId)).c_str());
    return queue;
}

}  // namespace tw
