// The ds_map data structure: a chained hash table whose bucket count is fixed when the map is made.
// Keys hash with HashValue and match when their hashes agree and CompareValues finds them equal
// within the ds epsilon, so 1, an int32 1 and true are one key. Each bucket keeps its entries in
// insertion order, and a walk goes bucket by bucket. Scripts hold a map by a native reference (or
// its wrapper object) and reach it only through the ds_map_ built-ins; the engine also hands maps
// to scripts as the payload of asynchronous events. Main thread only.
#pragma once

#include <cstdint>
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

    // The entry of an equal key, or null. Raises the real converter's error for a key that cannot
    // be hashed (null, a big integer, a symbol). The pointer lasts until the next insertion.
    Entry* FindEntry(const twval& key);
    // False, changing nothing, when the key is there already.
    bool Add(const twval& key, const twval& value, uint16_t mark);
    // Replaces the key and value of an existing entry (its mark and place stay) and returns the
    // old value; else adds the pair and returns the given value.
    twval Set(const twval& key, const twval& value);
    void Clear();
    // Frees every entry and marks the map destroyed for good.
    void Destroy();

    // The asynchronous payload helpers: each sets the field `name` and returns the map.
    CDS_Map* AddValue(const char* name, const twval& value);
    CDS_Map* AddReal(const char* name, double value);
    CDS_Map* AddString(const char* name, const char* text);

    // Visits every entry in iteration order.
    template <class F>
    void ForEachEntry(F&& visit) const {
        for (const std::vector<Entry>& bucket : buckets_)
            for (const Entry& entry : bucket) visit(entry);
    }

    int32_t Size() const { return count_; }
    size_t BucketCount() const { return buckets_.size(); }
    bool destroyed = false;

private:
    explicit CDS_Map(size_t buckets);
    Entry* Append(const twval& key, const twval& value, uint16_t mark, uint32_t hash);

    std::vector<std::vector<Entry>> buckets_;
    int32_t count_ = 0;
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
