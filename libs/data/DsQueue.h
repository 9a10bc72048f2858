// The ds_queue data structure: script values taken first in, first out. The storage keeps the
// entries already taken in front of the head until enough of them gather to be worth moving the
// rest down (a taken prefix of at least 16 entries that is at least half of the end count), so
// taking is constant time but for that occasional compaction. Scripts hold a queue by a native
// reference (or its wrapper object) and reach it only through the ds_queue_ built-ins. Main
// thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "twvm/OwnedData.h"
#include "twvm/Registration.h"
#include "twvm/Value.h"

namespace tw {

class CDS_Queue : public TaggedInherit<CDS_Queue, OwnedData> {
public:
    // Every data structure kind carries this name, which the invalid-reference error shows.
    static constexpr const char* kTypeName = "RuntimeObject";

    struct Entry {
        twval value;
        uint16_t mark;  // always 0 here; the entry has the list's shape
    };

    static CDS_Queue* Create();

    void TraceChildren() override;

    void Enqueue(const twval& value);
    // Undefined, changing nothing, when the queue is empty.
    twval Dequeue();
    twval Head() const;
    twval Tail() const;
    // Keeps the storage for the entries to come.
    void Clear();
    // Becomes a copy of the source, taken prefix and all; a queue copied onto itself stays as it is.
    void CopyFrom(const CDS_Queue& source);
    int32_t Size() const { return end_ - head_; }
    bool Empty() const { return end_ == head_; }
    // Frees the entries and marks the queue destroyed for good.
    void Destroy();

    // The text form: end count, head index and every stored slot.
    std::string Write() const;
    // False, changing nothing, for a text of another kind.
    bool Read(const char* text);

    // The storage as it stands: slots before HeadIndex() are taken, slots from EndCount() on are
    // spare.
    const std::vector<Entry>& Slots() const { return entries_; }
    int32_t HeadIndex() const { return head_; }
    int32_t EndCount() const { return end_; }
    bool destroyed = false;

private:
    CDS_Queue() = default;

    // 0 <= head_ <= end_ <= entries_.size()
    int32_t end_ = 0;
    int32_t head_ = 0;
    std::vector<Entry> entries_;
};

// The queue a value stands for (a native reference or its wrapper object), destroyed or not; null
// for any other value.
CDS_Queue* ValueToDSQueue(const twval& value);

template <>
struct ArgumentConverter<CDS_Queue*> {
    // TypeError "type error" for a value that is no queue; "Invalid reference to RuntimeObject"
    // for a destroyed one.
    static CDS_Queue* Convert(const twval& v);
};

}  // namespace tw
