// The ds_map data structure: a chained hash table whose bucket count is fixed when the map is made.
// Keys hash with HashValue and match when their hashes agree and CompareValues finds them equal
// within the ds epsilon, so 1, an int32 1 and true are one key. Each bucket keeps its entries in
// insertion order, and a walk goes bucket by bucket: that order is what scripts see, so it never
// changes. Lookups do not walk the chains: an open-addressing index by hash sits beside them,
// since a fixed 256 buckets hold chains of hundreds once a map has 10^5 keys. Scripts hold a map
// by a native reference (or its wrapper object) and reach it only through the ds_map_ built-ins;
// the engine also hands maps to scripts as the payload of asynchronous events. Main thread only.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "twvm/OwnedData.h"
#include "twvm/Registration.h"
#include "twvm/Value.h"

namespace tw {

// The tolerance of every comparison of stored values.
extern double DsEpsilon;

class CDS_Map : public TaggedInherit<CDS_Map, OwnedData> {
public:
    // Every data structure kind carries this name, which the invalid-reference error shows.
    static constexpr const char* kTypeName = "RuntimeObject";
    // Text headers: the current format and the previous one (whose values read the same).
    static constexpr int32_t kTextHeader = 402;
    static constexpr int32_t kLegacyTextHeader = 401;

    struct Entry {
        twval key;
        twval value;
        uint16_t mark;  // 0 a plain value, 1 a nested map, 2 a nested list
        uint32_t hash;
    };

    // 256 buckets.
    static CDS_Map* Create();
    // The smallest power of two not below the hint, from 2 to 65536 buckets; 256 for a hint <= 0.
    static CDS_Map* CreateSized(int32_t hint);

    void TraceChildren() override;

    // The entry of an equal key (the first in the walk when a text held it twice), or null.
    // Raises the real converter's error for a key that cannot be hashed (null, a big integer, a
    // symbol). The pointer lasts until the next insertion.
    Entry* FindEntry(const twval& key);
    // False, changing nothing, when the key is there already.
    bool Add(const twval& key, const twval& value, uint16_t mark);
    // Replaces the key and value of an existing entry (its mark and place stay) and returns the
    // old value; else adds the pair and returns the given value.
    twval Set(const twval& key, const twval& value);
    // Replaces the value and mark of an existing entry (its key stays) and returns true; else
    // adds the entry and returns false.
    bool Replace(const twval& key, const twval& value, uint16_t mark);
    void Delete(const twval& key);
    bool Exists(const twval& key) { return FindEntry(key) != nullptr; }
    void Clear();
    // Frees every entry and marks the map destroyed for good.
    void Destroy();
    // This map becomes a copy of the source's keys and values in its own buckets, every mark 0;
    // copying a map onto itself changes nothing.
    void CopyFrom(const CDS_Map& source);

    // The first and last entries of the walk, or null when the map is empty.
    const Entry* FindFirst() const;
    const Entry* FindLast() const;
    // The entry after (or before) the first one of the walk whose key equals the given one by
    // value (CompareValues, no hash: the string "5" stops at the number 5), or null. A whole
    // walk costs time linear in the map's size wherever the keys' kinds let the index answer.
    const Entry* FindNext(const twval& key) const;
    const Entry* FindPrevious(const twval& key) const;

    // The walk by node numbers: for (int32_t n = First(); n >= 0; n = Next(n)) At(n).
    int32_t First() const;
    int32_t Next(int32_t node) const;
    const Entry& At(int32_t node) const { return nodes_[static_cast<size_t>(node)].entry; }

    // The text form, as a new script string.
    twval Write() const;
    // Empties the map, then reads a text (either header, or the colon record form); false for a
    // text it does not know, which leaves the map empty.
    bool Read(const char* text);

    // The asynchronous payload helpers: each sets the field `name` and returns the map.
    CDS_Map* AddValue(const char* name, const twval& value);
    CDS_Map* AddReal(const char* name, double value);
    CDS_Map* AddString(const char* name, const char* text);

    int32_t Size() const { return count_; }
    size_t BucketCount() const { return buckets_.size(); }
    bool destroyed = false;

private:
    struct Node {
        Entry entry;
        int32_t previous;  // in the bucket's chain, -1 at its ends
        int32_t next;
        uint64_t order;  // insertion stamp: a chain is in stamp order
        bool live;
    };
    struct Bucket {
        int32_t head = -1;
        int32_t tail = -1;
    };
    // What a key's kind may equal besides keys of its own hash (a number is equal to numbers
    // within the epsilon, to strings that begin with it, to objects by their index).
    enum KeyFamily : uint8_t { kFamilyNumber, kFamilyString, kFamilyObject, kFamilyNative, kFamilyAlone };

    explicit CDS_Map(size_t buckets);
    int32_t Append(const twval& key, const twval& value, uint16_t mark, uint32_t hash);
    void Unlink(int32_t node);
    int32_t FindNode(const twval& key, uint32_t hash) const;
    // The first node of the walk whose key equals `key` with the given key first, or -1.
    int32_t FirstEqualNode(const twval& key) const;
    int32_t Previous(int32_t node) const;
    int32_t Last() const;
    void IndexInsert(int32_t node);
    void IndexErase(int32_t node);
    void IndexGrow();
    size_t IndexHome(uint32_t hash) const;
    static KeyFamily FamilyOf(const twval& key);
    void CountKey(const twval& key, int delta);

    std::vector<Bucket> buckets_;
    std::vector<Node> nodes_;
    std::vector<int32_t> freeNodes_;
    std::vector<int32_t> index_;  // node numbers by hash, -1 empty; at most half full
    int32_t count_ = 0;
    uint64_t nextOrder_ = 0;
    int32_t familyCounts_[5] = {};
    int32_t int32Keys_ = 0;
    int32_t numericStrings_ = 0;  // string keys that may equal a number (they begin with one)
    int32_t indexedObjects_ = 0;  // object and native keys that compare with numbers by their index
    std::multiset<double> numberKeys_;  // the numeric values of the number-family keys
};

// The map a value stands for (a native reference or its wrapper object), destroyed or not; null
// for any other value.
CDS_Map* ValueToDSMap(const twval& value);

template <>
struct ArgumentConverter<CDS_Map*> {
    // TypeError "type error" for a value that is no map; "Invalid reference to RuntimeObject" for
    // a destroyed one.
    static CDS_Map* Convert(const twval& v);
};

}  // namespace tw
