// The ds_priority data structure: (value, priority) pairs kept in the order they were added, from
// which scripts take the value of the lowest or highest priority. Priorities are ordered, and
// values matched, by CompareValues within the ds epsilon; every selection is a linear scan that
// keeps the earliest of equal priorities. Scripts hold one by a native reference (or its wrapper
// object) and reach it only through the ds_priority_ built-ins. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "twvm/OwnedData.h"
#include "twvm/Registration.h"
#include "twvm/Value.h"

namespace tw {

class CDS_Priority : public TaggedInherit<CDS_Priority, OwnedData> {
public:
    // Every data structure kind carries this name, which the invalid-reference error shows.
    static constexpr const char* kTypeName = "RuntimeObject";

    struct Entry {
        twval value;
        twval priority;
    };

    static CDS_Priority* Create();

    void TraceChildren() override;

    void Add(const twval& value, const twval& priority);
    // The first entry holding an equal value takes the priority, keeping its place; none: nothing.
    void ChangePriority(const twval& value, const twval& priority);
    // The priority of the first entry holding an equal value, or undefined.
    twval FindPriority(const twval& value) const;
    // Removes the first entry holding an equal value; none: nothing.
    void DeleteValue(const twval& value);
    // Undefined when empty.
    twval FindMin() const;
    twval FindMax() const;
    // The real 0 when empty.
    twval DeleteMin();
    twval DeleteMax();
    // Keeps the storage for the entries to come.
    void Clear() { entries_.clear(); }
    // Becomes a copy of the source; one copied onto itself stays as it is.
    void CopyFrom(const CDS_Priority& source);
    int32_t Size() const { return static_cast<int32_t>(entries_.size()); }
    bool Empty() const { return entries_.empty(); }
    // Frees the entries and marks the structure destroyed for good.
    void Destroy();

    // The text form: every priority, then every value, in storage order.
    std::string Write() const;
    // False, changing nothing, for a text of another kind.
    bool Read(const char* text);

    const std::vector<Entry>& Entries() const { return entries_; }
    bool destroyed = false;

private:
    CDS_Priority() = default;
    // The index of the first entry holding an equal value, or -1.
    int64_t IndexOf(const twval& value) const;
    // The index of the lowest (sign -1) or highest (sign 1) priority, the earliest among equals;
    // -1 when empty.
    int64_t Select(int32_t sign) const;
    twval TakeAt(int64_t index);

    std::vector<Entry> entries_;
};

// The priority queue a value stands for (a native reference or its wrapper object), destroyed or
// not; null for any other value.
CDS_Priority* ValueToDSPriority(const twval& value);

template <>
struct ArgumentConverter<CDS_Priority*> {
    // TypeError "type error" for a value that is no priority queue; "Invalid reference to
    // RuntimeObject" for a destroyed one.
    static CDS_Priority* Convert(const twval& v);
};

}  // namespace tw
