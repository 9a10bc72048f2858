// The insertion-ordered hash table behind script Maps and Sets.
//
// Entries live in one array in insertion order and are chained into hash buckets, so iteration
// follows insertion order while lookups touch one chain. A deleted entry stays in the array as a
// tombstone (its key unset) until the next rebuild compacts the array; iterators walk the records
// from 0 to EntryCount() and skip the tombstones. A walk that lasts across changes to the table
// keeps its position in an attached cursor, which a rebuild moves along with the entries.
#pragma once

#include <cstdint>
#include <vector>

#include "twvm/Tagged.h"
#include "twvm/Value.h"

namespace tw {

struct CloseTableEntry {
    twval key;  // unset once deleted
    twval value;
    CloseTableEntry* next;  // the next entry of the same bucket chain
};

class CloseTable;

// A walk's position in a table's record array. While attached, a rebuild moves it down past the
// tombstones it drops, so it still stands before the first record it has not visited, and a
// clear puts it back to 0. The table detaches its cursors when it is destroyed.
struct CloseTableCursor {
    uint64_t position = 0;
    CloseTable* table = nullptr;  // null while detached
};

class CloseTable : public TaggedInherit<CloseTable, TaggedGC> {
public:
    static constexpr uint64_t kInitialBucketMask = 3;
    static constexpr uint64_t kInitialEntryCapacity = 10;

    // zeroEqual non-zero: keys compare with SameValueZero (-0 and +0 are one key); 0: SameValue.
    explicit CloseTable(int32_t zeroEqual);
    ~CloseTable() override;
    CloseTable(const CloseTable&) = delete;
    CloseTable& operator=(const CloseTable&) = delete;

    void Trace() override;

    bool Has(const twval& key) const;
    // Undefined when the key is absent.
    twval Get(const twval& key) const;
    // Inserts the key at the end of the order, or overwrites the value of an equal key in place.
    void Set(const twval& key, const twval& value);
    // True when the key was present.
    bool Delete(const twval& key);
    // Back to the state of a new table.
    void Clear();
    // The records appended since the last rebuild, tombstones included.
    uint64_t EntryCount() const { return usedEntries; }

    // Keys that compare equal in the table's mode hash alike: numbers by numeric value (whatever
    // their representation), BigInts by value, symbols by atom, strings by their text.
    uint32_t HashKey(const twval& key) const;
    // Rebuilds with `newMask` + 1 buckets, dropping the tombstones and keeping the order.
    void Rehash(uint64_t newMask);

    void AttachCursor(CloseTableCursor* cursor);
    void DetachCursor(CloseTableCursor* cursor);

    CloseTableEntry* entries = nullptr;
    CloseTableEntry** buckets = nullptr;
    uint64_t bucketMask = kInitialBucketMask;
    uint64_t entryCapacity = kInitialEntryCapacity;
    uint64_t usedEntries = 0;
    uint64_t liveEntries = 0;
    int32_t zeroEqual = 0;

private:
    std::vector<CloseTableCursor*> cursors_;

    CloseTableEntry* Find(const twval& key) const;
    void Allocate(uint64_t mask, uint64_t capacity);
    void FreeArrays();
};

}  // namespace tw
