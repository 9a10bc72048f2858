// The ds_list data structure: an ordered, indexable sequence of script values, each entry marked
// as a plain value (0), a nested map (1) or a nested list (2). Scripts hold a list by a native
// reference (or its wrapper object) and reach it only through the ds_list_ built-ins; the engine
// also fills lists for scripts (the collision built-ins' _list forms). Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "twvm/OwnedData.h"
#include "twvm/Registration.h"
#include "twvm/Value.h"

namespace tw {

class CDS_List : public TaggedInherit<CDS_List, OwnedData> {
public:
    // Every data structure kind carries this name, which the invalid-reference error shows.
    static constexpr const char* kTypeName = "RuntimeObject";
    // The highest index Set pads up to (2^25 entries, as many as the array built-ins fill): an
    // index beyond it is a script error, not a request for gigabytes of zeros.
    static constexpr int32_t kMaxSetIndex = (1 << 25) - 1;
    // Text headers: the current format and the previous one, whose values are numbers and strings.
    static constexpr int32_t kTextHeader = 302;
    static constexpr int32_t kLegacyTextHeader = 301;

    struct Entry {
        twval value;
        uint16_t mark;  // 0 a plain value, 1 a nested map, 2 a nested list
    };

    static CDS_List* Create();

    void TraceChildren() override;

    void Add(const twval& value, uint16_t mark);
    // Undefined for an index outside the list.
    twval Get(int32_t index) const;
    // Null for an index outside the list.
    const Entry* GetEntry(int32_t index) const;
    int32_t Size() const { return static_cast<int32_t>(entries_.size()); }
    void Clear() { entries_.clear(); }
    // Frees every entry and marks the list destroyed for good.
    void Destroy();

    // From 0 to the count (which appends), a plain entry goes in at the index; else nothing.
    void Insert(int32_t index, const twval& value);
    // Below the count the entry becomes a plain one holding the value; else nothing.
    void Replace(int32_t index, const twval& value);
    // An index at or past the count first pads the list with real zeros; the entry becomes a
    // plain one holding the value, and the old value is returned. The index must be from 0 to
    // kMaxSetIndex (the built-in checks).
    twval Set(int32_t index, const twval& value);
    // Below the count the entry goes and the later ones move down; else nothing.
    void Delete(int32_t index);
    // The first index whose value equals the given one under the ds comparison, or -1.
    int32_t FindIndex(const twval& value) const;
    // The entry's value after setting its mark; undefined, changing nothing, outside the list.
    twval SetMark(int32_t index, uint16_t mark);
    // Sorts by the ds comparison, values and marks together. The comparison is no strict weak
    // order (a NaN is greater than everything in both orders), so this is a merge sort whose
    // every index stays in bounds whatever the comparison answers; equal entries may end in any
    // order.
    void Sort(bool ascending);
    // 8 x count swaps of two entries drawn from the script generator.
    void Shuffle();
    // This list becomes a copy of the source's entries, marks included; copying a list onto
    // itself changes nothing.
    void CopyFrom(const CDS_List& source);

    // The text form, as a new script string.
    twval Write() const;
    // Replaces the entries with those of a text; false, changing nothing, for a foreign header.
    bool Read(const char* text);

    bool destroyed = false;

private:
    CDS_List() = default;

    std::vector<Entry> entries_;
};

// The list a value stands for (a native reference or its wrapper object), destroyed or not; null
// for any other value.
CDS_List* ValueToDSList(const twval& value);

template <>
struct ArgumentConverter<CDS_List*> {
    // TypeError "type error" for a value that is no list; "Invalid reference to RuntimeObject"
    // for a destroyed one.
    static CDS_List* Convert(const twval& v);
};

}  // namespace tw
