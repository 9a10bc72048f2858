// The ds_stack data structure: script values taken last in, first out. Scripts hold a stack by a
// native reference (or its wrapper object) and reach it only through the ds_stack_ built-ins.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "twvm/OwnedData.h"
#include "twvm/Registration.h"
#include "twvm/Value.h"

namespace tw {

class CDS_Stack : public TaggedInherit<CDS_Stack, OwnedData> {
public:
    // Every data structure kind carries this name, which the invalid-reference error shows.
    static constexpr const char* kTypeName = "RuntimeObject";

    struct Entry {
        twval value;
        uint16_t mark;  // always 0 here; the entry has the list's shape
    };

    static CDS_Stack* Create();

    void TraceChildren() override;

    void Push(const twval& value);
    // Undefined, changing nothing, when the stack is empty.
    twval Pop();
    twval Top() const;
    // Keeps the storage for the entries to come.
    void Clear() { entries_.clear(); }
    // Becomes a copy of the source; a stack copied onto itself stays as it is.
    void CopyFrom(const CDS_Stack& source);
    int32_t Size() const { return static_cast<int32_t>(entries_.size()); }
    bool Empty() const { return entries_.empty(); }
    // Frees the entries and marks the stack destroyed for good.
    void Destroy();

    // The text form: the entries from the bottom up.
    std::string Write() const;
    // False, changing nothing, for a text of another kind.
    bool Read(const char* text);

    const std::vector<Entry>& Entries() const { return entries_; }
    bool destroyed = false;

private:
    CDS_Stack() = default;

    std::vector<Entry> entries_;
};

// The stack a value stands for (a native reference or its wrapper object), destroyed or not; null
// for any other value.
CDS_Stack* ValueToDSStack(const twval& value);

template <>
struct ArgumentConverter<CDS_Stack*> {
    // TypeError "type error" for a value that is no stack; "Invalid reference to RuntimeObject"
    // for a destroyed one.
    static CDS_Stack* Convert(const twval& v);
};

}  // namespace tw
