/*
 * Exercises CloseTable, a hash table that keeps its records in insertion order in one array and
 * leaves a tombstone, a record whose key is kUnset, where a key was deleted. The first tests pin
 * the sizes and the moments at which the table grows, compacts and halves, then which keys count
 * as equal. The collector tests put probes into a rooted table and read a shared set of freed ids,
 * which has to be emptied before each of them. Cursor tests check that a walk keeps its place when
 * records move. The last part drives the table and a plain list with the same random operations
 * and compares the two, with collections in between.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "twvm/Atoms.h"
#include "twvm/CloseTable.h"
#include "twvm/Descriptor.h"
#include "twvm/Heap.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"

using namespace tw;

namespace {

// The keys of the live records, in the table's order.
std::vector<twval> Keys(const CloseTable& t) {
    std::vector<twval> keys;
    // EntryCount() takes in tombstones too, which stay in the array until a rebuild, so the key
    // has to be tested for each record.
    for (uint64_t i = 0; i < t.EntryCount(); i++)
        if (t.entries[i].key != kUnset) keys.push_back(t.entries[i].key);
    return keys;
}

// The expected lists are compared with Keys() word by word, which works because those tests store
// their keys as BoxInt32 as well.
std::vector<twval> Ints(std::initializer_list<int32_t> values) {
    std::vector<twval> out;
    for (int32_t v : values) out.push_back(BoxInt32(v));
    return out;
}

// Sets the sign bit of a quiet NaN, giving a word that differs from NAN although both are the same
// key to the table.
double NegativeNaN() { return std::copysign(std::numeric_limits<double>::quiet_NaN(), -1.0); }

twval Str(const char* s) { return BoxCString(s); }
// Limbs come least significant first in base 10^9, and sign 1 is positive, 0 negative: {5}, 1 is
// 5n and {5}, 0 is -5n.
twval BigInt(std::vector<int32_t> limbs, uint8_t sign) { return BoxBigInt(BigIntValue{std::move(limbs), sign}); }
// -(10^9 + i), in a box of its own.
twval LargeNegativeBigInt(int32_t i) { return BigInt({i, 1}, 0); }

TEST(CloseTable, NewTableHasTenRecordsInFourBuckets) {
    CloseTable t(1);
    EXPECT_EQ(t.bucketMask, 3u);
    EXPECT_EQ(t.entryCapacity, 10u);
    EXPECT_EQ(t.usedEntries, 0u);
    EXPECT_EQ(t.liveEntries, 0u);
    for (uint64_t i = 0; i < t.entryCapacity; i++) {
        // A record not yet used holds undefined in both fields, not kUnset, so it differs from a
        // tombstone.
        EXPECT_EQ(t.entries[i].key, kUndefined);
        EXPECT_EQ(t.entries[i].value, kUndefined);
    }
    // On an empty table a lookup gives undefined and a deletion reports false.
    EXPECT_EQ(t.Get(BoxInt32(1)), kUndefined);
    EXPECT_FALSE(t.Has(BoxInt32(1)));
    EXPECT_FALSE(t.Delete(BoxInt32(1)));
}

TEST(CloseTable, TheEleventhInsertionGrowsToEightBucketsAndTwentyOneRecords) {
    CloseTable t(1);
    for (int32_t i = 0; i < 10; i++) t.Set(BoxInt32(i), BoxInt32(100 + i));
    EXPECT_EQ(t.bucketMask, 3u);
    EXPECT_EQ(t.entryCapacity, 10u);
    // The array is full and has no tombstone to reclaim, so this insertion doubles the buckets.
    // Both capacities are 8/3 records per bucket, rounded down: 4 buckets give 10 and 8 give 21.
    t.Set(BoxInt32(10), BoxInt32(110));
    EXPECT_EQ(t.bucketMask, 7u);
    EXPECT_EQ(t.entryCapacity, 21u);
    EXPECT_EQ(t.usedEntries, 11u);
    EXPECT_EQ(t.liveEntries, 11u);
    EXPECT_EQ(Keys(t), Ints({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    for (int32_t i = 0; i <= 10; i++) EXPECT_EQ(t.Get(BoxInt32(i)), BoxInt32(100 + i));
}

TEST(CloseTable, AFullTableOfTombstonesIsCompactedInOrder) {
    CloseTable t(1);
    for (int32_t i = 0; i < 10; i++) t.Set(BoxInt32(i), BoxInt32(i));
    // In a table of four buckets deletion only marks records: the five odd keys remain as
    // tombstones, so usedEntries stays 10 while liveEntries drops to 5.
    for (int32_t i = 1; i < 10; i += 2) EXPECT_TRUE(t.Delete(BoxInt32(i)));
    EXPECT_EQ(t.usedEntries, 10u);
    EXPECT_EQ(t.liveEntries, 5u);
    // The array is full again, but half of it is tombstones. The rebuild keeps the size, moves the
    // five live records together in their old order and appends 42 as the sixth.
    t.Set(BoxInt32(42), BoxInt32(42));
    EXPECT_EQ(t.bucketMask, 3u);
    EXPECT_EQ(t.entryCapacity, 10u);
    EXPECT_EQ(t.usedEntries, 6u);
    EXPECT_EQ(t.liveEntries, 6u);
    EXPECT_EQ(Keys(t), Ints({0, 2, 4, 6, 8, 42}));
    for (int32_t i : {0, 2, 4, 6, 8, 42}) EXPECT_EQ(t.Get(BoxInt32(i)), BoxInt32(i));
    for (int32_t i : {1, 3, 5, 7, 9}) EXPECT_FALSE(t.Has(BoxInt32(i)));
}

TEST(CloseTable, DeletingBelowAQuarterLiveHalvesEightBucketsButNeverFour) {
    CloseTable t(1);
    // Eleven keys, because the eleventh is what takes the table to eight buckets, the smallest
    // size that can be halved.
    for (int32_t i = 0; i < 11; i++) t.Set(BoxInt32(i), BoxInt32(i));
    ASSERT_EQ(t.bucketMask, 7u);
    for (int32_t i = 0; i < 8; i++) t.Delete(BoxInt32(i));
    EXPECT_EQ(t.bucketMask, 7u);  // 3 live of 11: not below a quarter yet
    // Two live records of 11 used are below a quarter (2.75), so this deletion rebuilds into four
    // buckets and drops the nine tombstones. The measure is the records used, not the capacity: 3
    // live of 21 would already have been below.
    t.Delete(BoxInt32(8));
    EXPECT_EQ(t.bucketMask, 3u);
    EXPECT_EQ(t.entryCapacity, 10u);
    EXPECT_EQ(t.usedEntries, 2u);
    EXPECT_EQ(Keys(t), Ints({9, 10}));
    EXPECT_EQ(t.Get(BoxInt32(10)), BoxInt32(10));

    // Four buckets are the floor: even with no live record left, deletion does not shrink the
    // table further.
    CloseTable small(1);
    for (int32_t i = 0; i < 10; i++) small.Set(BoxInt32(i), kTrue);
    for (int32_t i = 0; i < 10; i++) small.Delete(BoxInt32(i));
    EXPECT_EQ(small.bucketMask, 3u);
    EXPECT_EQ(small.liveEntries, 0u);
}

// The constructor argument picks the equality: with 1 the two zeros are one key, with 0 they are
// two. NaN equals NaN whatever its sign bit.
TEST(CloseTable, ZerosAreOneKeyInZeroEqualModeAndNaNFindsNaN) {
    CloseTable t(1);
    t.Set(BoxDouble(-0.0), Str("zero"));
    EXPECT_TRUE(t.Has(BoxDouble(0.0)));
    EXPECT_TRUE(t.Has(BoxInt32(0)));
    t.Set(BoxDouble(0.0), Str("again"));
    EXPECT_EQ(t.liveEntries, 1u);
    EXPECT_STREQ(ValueCString(t.Get(BoxDouble(-0.0))), "again");
    // Equal keys have to hash alike or a lookup would search the wrong bucket, so the sign of zero
    // must not reach the hash. The exact value is pinned, so a change of the hash function shows
    // up here.
    EXPECT_EQ(t.HashKey(BoxDouble(-0.0)), 0xEA95647Du);
    EXPECT_EQ(t.HashKey(BoxDouble(0.0)), 0xEA95647Du);

    t.Set(BoxDouble(NAN), Str("nan"));
    EXPECT_STREQ(ValueCString(t.Get(BoxDouble(NAN))), "nan");
    EXPECT_STREQ(ValueCString(t.Get(BoxDouble(NegativeNaN()))), "nan");
    EXPECT_TRUE(t.Delete(BoxDouble(NegativeNaN())));
    EXPECT_FALSE(t.Has(BoxDouble(NAN)));

    CloseTable same(0);
    same.Set(BoxDouble(-0.0), Str("minus"));
    same.Set(BoxDouble(0.0), Str("plus"));
    EXPECT_EQ(same.liveEntries, 2u);
    EXPECT_STREQ(ValueCString(same.Get(BoxDouble(-0.0))), "minus");
    // The int32 0 has no sign and counts as plus zero, so it finds the second record and not the
    // one stored under -0.0.
    EXPECT_STREQ(ValueCString(same.Get(BoxInt32(0))), "plus");
}

TEST(CloseTable, DeletingAndReinsertingMovesAKeyToTheEnd) {
    CloseTable t(1);
    for (int32_t i = 0; i < 4; i++) t.Set(BoxInt32(i), BoxInt32(i));
    t.Set(BoxInt32(1), BoxInt32(10));  // an overwrite stays in place
    EXPECT_EQ(Keys(t), Ints({0, 1, 2, 3}));
    t.Delete(BoxInt32(1));
    // The tombstone left by the deletion is not reused for the same key. The key gets a new record
    // behind 3, which is the order a script expects from a Map.
    t.Set(BoxInt32(1), BoxInt32(11));
    EXPECT_EQ(Keys(t), Ints({0, 2, 3, 1}));
    EXPECT_EQ(t.Get(BoxInt32(1)), BoxInt32(11));
}

TEST(CloseTable, ADeletedRecordKeepsNoValue) {
    CloseTable t(1);
    t.Set(Str("k"), BoxObject(NewEmptyObject()));
    t.Delete(Str("k"));
    // The record still counts as an entry: one deletion in a small table does not rebuild it, so
    // the tombstone can be inspected.
    ASSERT_EQ(t.EntryCount(), 1u);
    EXPECT_EQ(t.entries[0].key, kUnset);
    // The collector does not trace it any more, so it must not point at an object it may free.
    EXPECT_EQ(t.entries[0].value, kUndefined);
}

TEST(CloseTable, ClearReturnsToTheNewState) {
    CloseTable t(1);
    // Thirty keys exceed the 21 records of eight buckets, so the table has grown more than once
    // and Clear has to give up the larger arrays, not just reset the counts.
    for (int32_t i = 0; i < 30; i++) t.Set(BoxInt32(i), BoxInt32(i));
    t.Clear();
    EXPECT_EQ(t.bucketMask, 3u);
    EXPECT_EQ(t.entryCapacity, 10u);
    EXPECT_EQ(t.EntryCount(), 0u);
    EXPECT_EQ(t.liveEntries, 0u);
    EXPECT_FALSE(t.Has(BoxInt32(3)));
    t.Set(BoxInt32(3), kTrue);
    EXPECT_EQ(Keys(t), Ints({3}));
}

// Keys that compare equal under SameValueZero but are different words: each pair must meet in one
// record. Many keys spread the table over many buckets, so a hash of the raw word misses them.
TEST(CloseTable, EqualKeysOfDifferentRepresentationsFindEachOther) {
    struct Case {
        // stored makes the key that goes into the table and probe the one used to look it up. Both
        // are called anew for every i, so leaf keys come in separate boxes and cannot match by
        // pointer.
        const char* name;
        std::function<twval(int32_t)> stored, probe;
    };
    const Case cases[] = {
        {"int32 and double", [](int32_t i) { return BoxInt32(i); }, [](int32_t i) { return BoxDouble(i); }},
        {"double and int32", [](int32_t i) { return BoxDouble(i); }, [](int32_t i) { return BoxInt32(i); }},
        {"int64 leaf and int32", [](int32_t i) { return BoxInt64(i); }, [](int32_t i) { return BoxInt32(i); }},
        {"two int64 leaves", [](int32_t i) { return BoxInt64(int64_t{i} << 33); },
         [](int32_t i) { return BoxInt64(int64_t{i} << 33); }},
        {"double and int64 leaf", [](int32_t i) { return BoxDouble(i); }, [](int32_t i) { return BoxInt64(i); }},
        {"handle and int32", [](int32_t i) { return BoxHandle(static_cast<uint16_t>(i), 7); },
         [](int32_t i) { return BoxInt32(i); }},
        {"two BigInts", LargeNegativeBigInt, LargeNegativeBigInt},
        {"two strings", [](int32_t i) { return BoxStdString("key" + std::to_string(i)); },
         [](int32_t i) { return BoxStdString("key" + std::to_string(i)); }},
    };
    constexpr int32_t kCount = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloseTable t(1);
        for (int32_t i = 0; i < kCount; i++) t.Set(c.stored(i), BoxInt32(i));
        int32_t found = 0;
        // A miss returns undefined, which is a different word from any boxed int32, so the sum
        // counts exactly the keys that were found with their own value.
        for (int32_t i = 0; i < kCount; i++) found += t.Get(c.probe(i)) == BoxInt32(i);
        EXPECT_EQ(found, kCount);
        for (int32_t i = 0; i < kCount; i++) t.Set(c.probe(i), BoxInt32(-i));  // overwrites, not appends
        EXPECT_EQ(t.liveEntries, static_cast<uint64_t>(kCount));
        // The overwrite through the other representation must be visible through the first: the
        // last key is 199 and now holds -199, which is 1 - kCount.
        EXPECT_EQ(t.Get(c.stored(kCount - 1)), BoxInt32(1 - kCount));
    }

    // Symbols are one key by their atom, whichever box carries it.
    CloseTable symbols(1);
    std::vector<uint32_t> atoms;
    for (int32_t i = 0; i < kCount; i++) atoms.push_back(NewSymbolAtom());
    // The symbols share the description "s", so only the atom can tell them apart.
    for (int32_t i = 0; i < kCount; i++) symbols.Set(BoxSymbol(atoms[i], "s"), BoxInt32(i));
    int32_t found = 0;
    for (int32_t i = 0; i < kCount; i++) found += symbols.Get(BoxSymbol(atoms[i], "s")) == BoxInt32(i);
    EXPECT_EQ(found, kCount);
}

TEST(CloseTable, NearbyButUnequalKeysStayApart) {
    CloseTable t(1);
    // 2^53 + 1 as an int64 is not the double 2^53, although it hashes like it.
    t.Set(BoxInt64((int64_t{1} << 53) + 1), Str("int64"));
    t.Set(BoxDouble(9007199254740992.0), Str("double"));
    t.Set(BoxCString("a"), Str("a"));
    t.Set(BoxLeaf(VXString::FromBytes("a\0b", 3)), Str("a0b"));  // hashes like "a"
    t.Set(BigInt({5}, 1), Str("5n"));
    t.Set(BigInt({5}, 0), Str("-5n"));
    t.Set(BoxInt32(5), Str("5"));
    // Seven insertions must leave seven records. The first two keys share a hash because 2^53 + 1
    // rounds to 2^53 as a double, so the comparison has to tell them apart by exact value.
    EXPECT_EQ(t.liveEntries, 7u);
    EXPECT_STREQ(ValueCString(t.Get(BoxInt64((int64_t{1} << 53) + 1))), "int64");
    // The exact int64 2^53 does equal the double, so it finds the second record and not its
    // neighbour 2^53 + 1.
    EXPECT_STREQ(ValueCString(t.Get(BoxInt64(int64_t{1} << 53))), "double");
    EXPECT_STREQ(ValueCString(t.Get(BoxLeaf(VXString::FromBytes("a\0b", 3)))), "a0b");
    EXPECT_STREQ(ValueCString(t.Get(BoxCString("a"))), "a");
    EXPECT_STREQ(ValueCString(t.Get(BigInt({5}, 0))), "-5n");
    EXPECT_STREQ(ValueCString(t.Get(BoxDouble(5.0))), "5");
}

// An unset key would be appended as a tombstone that still counts as live, and the next rebuild
// would then count records it never moved: it is the key undefined instead.
TEST(CloseTable, AnUnsetKeyIsTheKeyUndefined) {
    CloseTable t(1);
    t.Set(kUnset, BoxInt32(1));
    // The second Set overwrites the first, which shows that the key was converted before the
    // lookup and not only when it was stored.
    t.Set(kUnset, BoxInt32(2));
    EXPECT_EQ(t.EntryCount(), 1u);
    EXPECT_EQ(t.liveEntries, 1u);
    EXPECT_TRUE(t.Has(kUndefined));
    EXPECT_EQ(t.Get(kUndefined), BoxInt32(2));
    // With undefined in front, these twenty keys make 21 live records and force the growth from 10
    // to 21, so a live count that included an unmoved record would show up here.
    for (int32_t i = 0; i < 20; i++) t.Set(BoxInt32(i), kTrue);
    EXPECT_EQ(Keys(t).front(), kUndefined);
    EXPECT_EQ(Keys(t).size(), 21u);
    EXPECT_TRUE(t.Delete(kUnset));
    EXPECT_FALSE(t.Has(kUndefined));
}

// ---- the collector ----

std::set<int> gFreed;

// An object whose destructor reports its id, so a test can tell which objects a collection freed.
// Ids must differ within a test, since the set cannot tell two probes with the same id apart.
class Probe : public TaggedInherit<Probe, VXObjectBase> {
public:
    static constexpr const char* kTypeName = "CloseTableProbe";
    explicit Probe(int i) : id(i) {}
    ~Probe() override { gFreed.insert(id); }
    int id;
};

// Owns a rooted table and releases it at the end of the test. What earlier tests left behind is
// collected first, so the probes freed afterwards are this test's.
struct RootedTable {
    explicit RootedTable(int32_t mode) {
        // The order matters: collecting first lets leftover probes write their ids, and clearing
        // afterwards removes them. The table is rooted as soon as it exists, so the collections of
        // the test do not free it.
        GCCollectFull();
        gFreed.clear();
        table = new CloseTable(mode);
        GCAddRoot(table);
    }
    ~RootedTable() { GCReleaseRoot(table); }
    CloseTable* table = nullptr;
};

// A walk that stands at a position when the table is rebuilt still reaches every live record
// beyond it, whatever rebuilt the table.
struct CursorCase {
    const char* what;
    std::function<void(CloseTable&)> change;
    // Index into the record array after the change. A rebuild that drops tombstones lowers it to
    // the number of live records that stood before the old position.
    uint64_t expectedPosition;
    std::vector<twval> rest;  // the keys the walk still visits
};

// Each case starts from a full table with keys 0 to 9 and a cursor at 5, so records 0 to 4 count
// as visited. With 1, 3, 6 and 8 deleted, the live records before the cursor are 0, 2 and 4: it
// moves to 3, and 5, 7, 9 and the new 10 remain.
TEST(CloseTable, AttachedCursorsFollowTheRecordsThroughRebuilds) {
    const std::vector<CursorCase> cases = {
        {"compaction at an insertion into a full array",
         [](CloseTable& t) {
             for (int32_t i = 0; i < 5; i++) t.Delete(BoxInt32(i));
             t.Set(BoxInt32(10), BoxInt32(10));
         },
         0, Ints({5, 6, 7, 8, 9, 10})},
        {"growth keeps the position",
         [](CloseTable& t) { t.Set(BoxInt32(10), BoxInt32(10)); }, 5, Ints({5, 6, 7, 8, 9, 10})},
        {"tombstones behind and beyond the position",
         [](CloseTable& t) {
             for (int32_t i : {1, 3, 6, 8}) t.Delete(BoxInt32(i));
             t.Set(BoxInt32(10), BoxInt32(10));
         },
         3, Ints({5, 7, 9, 10})},
        {"clear starts over", [](CloseTable& t) { t.Clear(); t.Set(BoxInt32(7), BoxInt32(7)); }, 0, Ints({7})},
    };
    for (const CursorCase& c : cases) {
        SCOPED_TRACE(c.what);
        CloseTable t(1);
        for (int32_t i = 0; i < 10; i++) t.Set(BoxInt32(i), BoxInt32(i));
        CloseTableCursor cursor;
        cursor.position = 5;
        t.AttachCursor(&cursor);
        // The changes rebuild the table while the cursor is attached. Without an adjustment, a
        // cursor left at 5 after the first case would skip the keys 5 to 9, which now stand at 0
        // to 4.
        c.change(t);
        EXPECT_EQ(cursor.position, c.expectedPosition);
        std::vector<twval> rest;
        for (uint64_t i = cursor.position; i < t.EntryCount(); i++)
            if (t.entries[i].key != kUnset) rest.push_back(t.entries[i].key);
        EXPECT_EQ(rest, c.rest);
        t.DetachCursor(&cursor);
        EXPECT_EQ(cursor.table, nullptr);
    }
}

TEST(CloseTable, ADestroyedTableDetachesItsCursors) {
    // Declared outside the block so that it outlives the table and can be read after the table is
    // gone.
    CloseTableCursor cursor;
    {
        CloseTable t(1);
        t.AttachCursor(&cursor);
        EXPECT_EQ(cursor.table, &t);
    }
    EXPECT_EQ(cursor.table, nullptr);
}

TEST(CloseTableGc, EntriesLiveAsLongAsTheTableHoldsThem) {
    RootedTable rooted(1);
    CloseTable& t = *rooted.table;
    // The table is what keeps these probes alive: no root refers to them, so their survival shows
    // that the collector traces both keys and values.
    t.Set(BoxObject(new Probe(1)), BoxObject(new Probe(2)));
    t.Set(BoxStdString("key"), BoxObject(new Probe(3)));
    t.Set(BoxObject(new Probe(4)), kTrue);
    GCCollectFull();
    EXPECT_TRUE(gFreed.empty());
    EXPECT_TRUE(t.Has(BoxStdString("key")));

    t.Delete(BoxStdString("key"));
    // With the string key gone, the last live key is probe 4, so this drops it, while probe 3 went
    // as the value of the record deleted before. Probes 1 and 2 share the remaining record and
    // must survive.
    t.Delete(Keys(t).back());
    GCCollectFull();
    EXPECT_EQ(gFreed, (std::set<int>{3, 4}));
    EXPECT_EQ(ValueKind(Keys(t).front()), kKindObject);
}

TEST(CloseTableGc, AnOldTableKeepsWhatItGetsAfterwardsThroughAYoungCollection) {
    RootedTable rooted(1);
    CloseTable& t = *rooted.table;
    // A full collection that the table survives can move it to an older generation. The loop stops
    // as soon as it has, and the assertion catches the case that four were not enough.
    for (int i = 0; i < 4 && t.generation == 0; i++) GCCollectFull();
    ASSERT_GT(t.generation, 0);

    // A plain append, then enough to rebuild.
    t.Set(BoxStdString("young key"), BoxObject(new Probe(1)));
    // Probes 10 to 21. Together with the string key that makes 13 records, more than the initial
    // ten, so the new objects pass through a rebuild as well as through plain appends.
    for (int32_t i = 0; i < 12; i++) t.Set(BoxInt32(i), BoxObject(new Probe(10 + i)));
    // A young collection does not trace old objects as a matter of course, so a store into the old
    // table has to be made known to the collector, or the probes just added would be freed here.
    GCPolicyStep(0);
    EXPECT_TRUE(gFreed.empty());
    EXPECT_TRUE(t.Has(BoxStdString("young key")));
    t.Set(BoxStdString("young key"), BoxObject(new Probe(2)));  // an overwrite
    GCPolicyStep(0);
    EXPECT_EQ(gFreed.count(2), 0u);
    // Probe 1 lost its record to the overwrite, but may have aged in the first step and survive
    // the second. The full collection settles it, and the exact set also shows that probe 2 and
    // probes 10 to 21 are still held.
    GCCollectFull();
    EXPECT_EQ(gFreed, (std::set<int>{1}));
}

// ---- differential test against a plain list under the same equality ----

class ReferenceMap {
public:
    explicit ReferenceMap(int zero) : zero_(zero) {}

    void Set(twval key, twval value) {
        // An overwrite replaces the value but keeps the first key and its place, as the table
        // does. The comparison relies on this, because it checks keys by word and an equal key may
        // be another word.
        if (auto* e = Find(key))
            e->second = value;
        else
            entries_.emplace_back(key, value);
    }
    bool Delete(twval key) {
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (JS_SameValue(it->first, key, zero_)) {
                // Erasing closes the gap and keeps the order of the rest, so a key inserted again
                // goes to the end, as in the table.
                entries_.erase(it);
                return true;
            }
        return false;
    }
    // Null means the key is absent, which a stored undefined is not. The pointer refers into the
    // vector and holds until the next Set or Delete.
    const twval* Get(twval key) {
        auto* e = Find(key);
        return e ? &e->second : nullptr;
    }
    const std::vector<std::pair<twval, twval>>& Entries() const { return entries_; }

private:
    std::pair<twval, twval>* Find(twval key) {
        for (auto& e : entries_)
            if (JS_SameValue(e.first, key, zero_)) return &e;
        return nullptr;
    }
    int zero_;
    std::vector<std::pair<twval, twval>> entries_;
};

// Keys of every kind, most of them in several representations, each made fresh so that equal
// keys are different words.
class KeyMaker {
public:
    explicit KeyMaker(uint32_t seed) : rng_(seed) {
        for (int i = 0; i < 6; i++) {
            VXObjectBase* o = NewEmptyObject();
            // Objects are keys by identity, so the same six must stay valid for the whole run,
            // even while the table does not hold them.
            GCAddRoot(o);
            objects_.push_back(o);
        }
        for (int i = 0; i < 4; i++) symbols_.push_back(NewSymbolAtom());
    }
    ~KeyMaker() {
        for (VXObjectBase* o : objects_) GCReleaseRoot(o);
    }

    // The pools are small, about 60 distinct keys in total, so thousands of steps hit the same key
    // again and again and overwrites, successful deletions and reinsertions are common.
    twval Next() {
        switch (Pick(9)) {
            case 0:
            case 1: {  // a small whole number as an int32, a double, an int64 leaf or a handle
                // From -4 to 19. A handle takes an unsigned 16-bit number, so a negative n falls
                // back to an int32 below.
                int32_t n = static_cast<int32_t>(Pick(24)) - 4;
                switch (Pick(4)) {
                    case 0: return BoxInt32(n);
                    case 1: return BoxDouble(n);
                    case 2: return BoxInt64(n);
                    default: return n >= 0 ? BoxHandle(static_cast<uint16_t>(n), 7) : BoxInt32(n);
                }
            }
            case 2: {
                static const double kDoubles[] = {
                    0.0, -0.0, 0.5, -2.25, 1e300, INFINITY, -INFINITY, NAN, 9007199254740992.0};
                // The two rare picks are keys that are easily confused with entries of the list: a
                // NaN of the other sign, and an int64 that rounds to the double 2^53.
                if (Pick(10) == 0) return BoxDouble(NegativeNaN());
                if (Pick(10) == 0) return BoxInt64((int64_t{1} << 53) + 1);
                return BoxDouble(kDoubles[Pick(std::size(kDoubles))]);
            }
            case 3: {
                static const char* const kTexts[] = {"", "a", "b", "key", "0", "1", "NaN", "undefined"};
                if (Pick(12) == 0) return BoxLeaf(VXString::FromBytes("a\0z", 3));
                return BoxCString(kTexts[Pick(std::size(kTexts))]);
            }
            case 4: {
                // In base 10^9 these are 0n, 1n, -1n, 1000000007n and -(10^18)n, so zero, both
                // signs and one to three limbs occur.
                static const BigIntValue kBigInts[] = {{{0}, 1}, {{1}, 1}, {{1}, 0}, {{7, 1}, 1}, {{0, 0, 1}, 0}};
                return BoxBigInt(kBigInts[Pick(std::size(kBigInts))]);
            }
            case 5: return BoxObject(objects_[Pick(objects_.size())]);
            case 6: return BoxSymbol(symbols_[Pick(symbols_.size())], "sym");
            case 7: return BoxBool(Pick(2) == 0);
            default: return Pick(2) == 0 ? kNull : kUndefined;
        }
    }
    // Values only the table keeps alive.
    twval NewValue() {
        if (Pick(2) == 0) return BoxObject(NewEmptyObject());
        // The serial number makes each text different, so a record that kept a stale value cannot
        // pass for the right one.
        return BoxStdString("value " + std::to_string(serial_++));
    }
    // n must not be zero. The generator is seeded with a fixed number, so a failing step can be
    // reproduced.
    uint32_t Pick(size_t n) { return static_cast<uint32_t>(rng_() % n); }

private:
    std::mt19937 rng_;
    std::vector<VXObjectBase*> objects_;
    std::vector<uint32_t> symbols_;
    int serial_ = 0;
};

void ExpectSameContents(const CloseTable& t, const ReferenceMap& reference) {
    const auto& expected = reference.Entries();
    ASSERT_EQ(t.liveEntries, expected.size());
    size_t next = 0;
    for (uint64_t i = 0; i < t.EntryCount(); i++) {
        const CloseTableEntry& e = t.entries[i];
        if (e.key == kUnset) continue;
        // Guards the index below in case the array holds more live records than liveEntries says.
        ASSERT_LT(next, expected.size());
        // The first key stored stays; the value is the last one stored. Reading the kind touches
        // the leaf, which the sanitizer reports if a collection freed it.
        EXPECT_EQ(e.key, expected[next].first);
        EXPECT_EQ(e.value, expected[next].second);
        EXPECT_NE(ValueKind(e.key), kKindNone);
        EXPECT_NE(ValueKind(e.value), kKindNone);
        next++;
    }
    EXPECT_EQ(next, expected.size());
}

void RunDifferential(int32_t mode, uint32_t seed) {
    RootedTable rooted(mode);
    CloseTable& t = *rooted.table;
    ReferenceMap reference(mode ? 1 : 0);
    KeyMaker keys(seed);
    constexpr int kSteps = 3000;
    for (int step = 0; step < kSteps; step++) {
        twval key = keys.Next();
        // Phases that mostly insert and phases that mostly delete, so the table grows, compacts
        // and halves.
        const bool growing = (step / 400) % 2 == 0;
        const uint32_t op = keys.Pick(8);
        const uint32_t sets = growing ? 5 : 1, deletes = growing ? 2 : 6;
        if (op < sets) {
            twval value = keys.NewValue();
            t.Set(key, value);
            reference.Set(key, value);
        } else if (op < sets + deletes) {
            // Both sides must agree on whether the key was there, so deletions of absent keys are
            // checked too.
            ASSERT_EQ(t.Delete(key), reference.Delete(key)) << "step " << step;
        } else {
            const twval* expected = reference.Get(key);
            // Has is compared separately because Get returns undefined both for a missing key and
            // for a stored undefined.
            ASSERT_EQ(t.Has(key), expected != nullptr) << "step " << step;
            ASSERT_EQ(t.Get(key), expected ? *expected : kUndefined) << "step " << step;
        }
        // Collects thirty times in a run, young, of a random generation or full. By then the
        // operation is finished, so whatever the table should keep must be reachable through the
        // table itself.
        if (step % 97 == 96) {
            switch (keys.Pick(3)) {
                case 0: GCPolicyStep(0); break;
                case 1: GCPolicyStep(static_cast<int32_t>(keys.Pick(kGenerationCount))); break;
                default: GCCollectFull();
            }
            ExpectSameContents(t, reference);
        }
    }
    ExpectSameContents(t, reference);
    t.Clear();
    EXPECT_EQ(t.EntryCount(), 0u);
}

TEST(CloseTableGc, MatchesAReferenceMapUnderSameValueZero) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        RunDifferential(1, seed);
    }
}

// With mode 0 the keys 0.0 and -0.0 are separate records, and the whole number 0 in its other
// representations belongs to the first of them.
TEST(CloseTableGc, MatchesAReferenceMapUnderSameValue) { RunDifferential(0, 4); }

}  // namespace
