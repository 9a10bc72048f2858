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
