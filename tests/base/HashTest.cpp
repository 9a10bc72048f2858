#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/Hash.h"

namespace {

using namespace tw;

void* V(uintptr_t n) { return reinterpret_cast<void*>(n); }

// The first n keys whose home slot in a table of `capacity` slots is `home`.
std::vector<uint32_t> KeysWithHome(uint32_t home, size_t n, uint32_t capacity = 128) {
    std::vector<uint32_t> keys;
    for (uint32_t k = 1; keys.size() < n; ++k)
        if ((HashInteger(k) & (capacity - 1)) == home) keys.push_back(k);
    return keys;
}

// Checks the layout a Robin Hood table must keep for lookups to work: stored hashes
// match their keys, no entry sits past a gap or past an entry nearer its own home,
// and the count matches the occupied slots.
template <typename Map, typename HashFn>
void ExpectWellFormed(const Map& m, HashFn hash) {
    const int32_t cap = m.Capacity();
    if (cap == 0) {
        EXPECT_EQ(m.Count(), 0);
        return;
    }
    ASSERT_EQ(cap & (cap - 1), 0) << "capacity " << cap << " is not a power of two";
    EXPECT_EQ(m.GrowThreshold(), static_cast<int32_t>(static_cast<float>(cap) * 0.6f));
    const uint32_t mask = static_cast<uint32_t>(cap) - 1;
    int32_t occupied = 0;
    for (int32_t i = 0; i < cap; ++i) {
        const auto& s = m.SlotAt(i);
        if (s.hash == 0) continue;
        ++occupied;
        ASSERT_EQ(s.hash, hash(s.key)) << "slot " << i;
        ASSERT_LE(s.hash, 0x7FFFFFFFu);
        uint32_t d = m.Distance(static_cast<uint32_t>(i), s.hash);
        if (d > 0) {
            uint32_t prev = (static_cast<uint32_t>(i) - 1) & mask;
            const auto& p = m.SlotAt(static_cast<int32_t>(prev));
            ASSERT_NE(p.hash, 0u) << "gap before slot " << i;
            ASSERT_GE(m.Distance(prev, p.hash) + 1, d) << "slot " << i << " is out of Robin Hood order";
        }
        ASSERT_EQ(m.FindSlot(s.key), i);
    }
    EXPECT_EQ(occupied, m.Count());
    EXPECT_LE(m.Count(), cap);
}

TEST(MurmurHash3, PublishedValues) {
    struct Case {
        const char* data;
        int len;
        uint32_t seed;
        uint32_t hash;
    };
    const char zeros[8] = {};
    const Case cases[] = {
        {"", 0, 0, 0},
        {"", 0, 1, 0x514E28B7u},
        {"", 0, 0xFFFFFFFFu, 0x81F16F39u},
        {"Hello, world!", 13, 0x9747B28Cu, 0x24884CBAu},
        {zeros, 8, 1, 0xEA95647Du},
        // Tails of one, two and three bytes.
        {"\xff\xff\xff\xff", 4, 0, 0x76293B50u},
        {"\x21\x43\x65\x87", 4, 0, 0xF55B516Bu},
        {"\x21\x43\x65", 3, 0, 0x7E4A8634u},
        {"\x21\x43", 2, 0, 0xA0F7B07Au},
        {"\x21", 1, 0, 0x72661CF4u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MurmurHash3_x86_32(c.data, c.len, c.seed), c.hash) << c.data << " seed " << c.seed;
}

TEST(MurmurHash3, DoesNotDependOnAlignment) {
    alignas(8) char buf[32] = "xxHello, world!";
    EXPECT_EQ(MurmurHash3_x86_32(buf + 2, 13, 0x9747B28Cu), 0x24884CBAu);
    EXPECT_EQ(MurmurHash3_x86_32(buf + 1, -5, 1), 0x514E28B7u);  // negative length hashes nothing
}

TEST(HashFunctions, MaskTo31BitsAndNeverGiveZero) {
    EXPECT_EQ(HashInteger(0xF174D0AFu), 1u);  // product plus one wraps to 0
    EXPECT_EQ(HashInteger(0), 1u);
    EXPECT_EQ(HashInteger(1), 0x1E3779B2u);  // top bit of 0x9E3779B2 dropped
    EXPECT_EQ(HashPointer(0), 1u);
    EXPECT_EQ(HashPointer(0x0000000100000001ull), 0x1D81F5CEu);
    EXPECT_EQ(HashString(""), 0x514E28B7u);
    EXPECT_EQ(HashString("Hello, world!"), MurmurHash3_x86_32("Hello, world!", 13, 1) & 0x7FFFFFFFu);
}

// Objects a fixed stride apart in aligned slabs, as the collector's cells are: their hashes fall on
// most of the slots a table masks them to, not on the few their alignment leaves.
TEST(HashFunctions, PointersOfAlignedSlabsSpreadOverTheLowBits) {
    std::set<uint32_t> slots;
    int keys = 0;
    for (uint64_t slab = 0; slab < 4; slab++)
        for (uint64_t i = 0; 224 * (i + 1) <= 65536 / 4; i++, keys++)
            slots.insert(HashPointer(0x7F0000000000ull + slab * 65536 + 224 * i) & 1023u);
    EXPECT_GT(slots.size(), static_cast<size_t>(keys) / 2) << keys;
}

TEST(IdHashMap, KeysThatHashToOneAreOrdinaryKeys) {
    // 0 and 0xF174D0AF both hash to 1: same stored hash, different keys.
    IdHashMap m;
    m.Insert(0xF174D0AFu, V(1));
    EXPECT_EQ(m.Find(0), nullptr);
    m.Insert(0, V(2));
    ASSERT_NE(m.Find(0xF174D0AFu), nullptr);
    EXPECT_EQ(*m.Find(0xF174D0AFu), V(1));
    EXPECT_EQ(*m.Find(0), V(2));
    EXPECT_EQ(m.SlotAt(1).hash, 1u);
    EXPECT_EQ(m.SlotAt(1).key, 0xF174D0AFu);
    EXPECT_EQ(m.SlotAt(2).key, 0u);

    EXPECT_TRUE(m.Remove(0xF174D0AFu));
    EXPECT_EQ(m.Find(0xF174D0AFu), nullptr);
    EXPECT_EQ(*m.Find(0), V(2));
    EXPECT_EQ(m.FindSlot(0), 1);  // shifted back to its home
}

// Capacity after each insertion of distinct keys, for every first capacity in use.
template <typename Map>
std::vector<int32_t> CapacitiesAfterInserts(int n) {
    Map m;
    std::vector<int32_t> caps;
    for (int i = 0; i < n; ++i) {
        m.Insert(static_cast<typename Map::Key>(i * 7 + 3), typename Map::Value{});
        caps.push_back(m.Capacity());
    }
    return caps;
}

TEST(HashTable, GrowthPoints) {
    EXPECT_EQ(IdHashMap().Capacity(), 0);

    // The count is tested before the new entry is counted, so a table grows on the
    // insertion after the one that takes the count past the threshold.
    auto id = CapacitiesAfterInserts<IdHashMap>(78);
    EXPECT_EQ(id[0], 128);
    EXPECT_EQ(id[76], 128);  // 77th: count 77 > 76, but only now counted
    EXPECT_EQ(id[77], 256);  // 78th

    auto channel = CapacitiesAfterInserts<ChannelHashMap>(5);
    EXPECT_EQ(channel, (std::vector<int32_t>{1, 2, 4, 8, 8}));

    auto ptr = CapacitiesAfterInserts<PtrHashMap>(11);
    EXPECT_EQ(ptr[9], 16);  // threshold int(16 * 0.6) = 9
    EXPECT_EQ(ptr[10], 32);

    auto pairs = CapacitiesAfterInserts<IdPairMap>(78);
    EXPECT_EQ(pairs[76], 128);
    EXPECT_EQ(pairs[77], 256);
}

TEST(HashTable, GrowthKeepsEveryEntry) {
    IdPairMap m;
    for (uint32_t k = 0; k < 1000; ++k) m.Insert(k * 2654435761u, k);
    EXPECT_EQ(m.Count(), 1000);
    EXPECT_EQ(m.Capacity(), 2048);
    for (uint32_t k = 0; k < 1000; ++k) {
        ASSERT_NE(m.Find(k * 2654435761u), nullptr) << k;
        EXPECT_EQ(*m.Find(k * 2654435761u), k);
    }
    ExpectWellFormed(m, HashInteger);
}

TEST(HashTable, ReserveAllocatesOnceForTheWholeFill) {
    IdPairMap m;
    m.Insert(7, 70);
    m.Reserve(1000);
    EXPECT_EQ(m.Capacity(), 2048);  // 1000 entries stay within 0.6 of it
    ASSERT_NE(m.Find(7), nullptr);
    EXPECT_EQ(*m.Find(7), 70u);
    for (uint32_t k = 1; k < 1000; ++k) m.Insert(k * 2654435761u, k);
    EXPECT_EQ(m.Capacity(), 2048);
    EXPECT_EQ(m.Count(), 1000);
    ExpectWellFormed(m, HashInteger);

    m.Reserve(10);  // never shrinks
    EXPECT_EQ(m.Capacity(), 2048);
    ChannelHashMap small;
    small.Reserve(0);
    EXPECT_EQ(small.Capacity(), 1);
}

TEST(HashTable, ReplacementKeepsTheCount) {
    ChannelHashMap m;
    m.Insert(5, V(1));
    m.Insert(6, V(2));
    m.Insert(5, V(3));
    EXPECT_EQ(m.Count(), 2);
    EXPECT_EQ(*m.Find(5), V(3));

    // A key that was pushed away from its home by Robin Hood is still replaced in place.
    IdHashMap id;
    auto home10 = KeysWithHome(10, 3);
    for (uint32_t k : home10) id.Insert(k, V(k));
    id.Insert(home10[2], V(99));
    EXPECT_EQ(id.Count(), 3);
    EXPECT_EQ(id.FindSlot(home10[2]), 12);
    EXPECT_EQ(*id.Find(home10[2]), V(99));
}

TEST(HashTable, RobinHoodInsertionDisplacesTheRicher) {
    IdHashMap m;
    uint32_t a = KeysWithHome(10, 1)[0];
    uint32_t b = KeysWithHome(11, 1)[0];
    uint32_t c = KeysWithHome(10, 2)[1];
    m.Insert(a, V(1));
    m.Insert(b, V(2));
    m.Insert(c, V(3));  // reaches slot 11 one step from home; b there is at home and gives way
    EXPECT_EQ(m.FindSlot(a), 10);
    EXPECT_EQ(m.FindSlot(c), 11);
    EXPECT_EQ(m.FindSlot(b), 12);
    EXPECT_EQ(*m.Find(b), V(2));
    EXPECT_EQ(*m.Find(c), V(3));
}

TEST(HashTable, DisplacedEntryCarriesItsOwnDistance) {
    // Slots 10..12: a (home 10), b0 b1 (home 11). c (home 10) takes b0's slot; b0 then
    // travels on one step from home and must not displace b1, which is as far from home.
    uint32_t a = KeysWithHome(10, 1)[0];
    uint32_t c = KeysWithHome(10, 2)[1];
    auto b = KeysWithHome(11, 2);
    IdHashMap m;
    m.Insert(a, V(1));
    m.Insert(b[0], V(2));
    m.Insert(b[1], V(3));
    m.Insert(c, V(4));
    EXPECT_EQ(m.FindSlot(a), 10);
    EXPECT_EQ(m.FindSlot(c), 11);
    EXPECT_EQ(m.FindSlot(b[1]), 12);
    EXPECT_EQ(m.FindSlot(b[0]), 13);
}

TEST(HashTable, RemovalShiftsTheClusterBack) {
    // Slots 10..13: a0 a1 a2 (home 10), b0 (home 12, pushed to 13); e alone at 20.
    auto a = KeysWithHome(10, 3);
    uint32_t b0 = KeysWithHome(12, 1)[0];
    uint32_t e = KeysWithHome(20, 1)[0];
    IdHashMap m;
    for (uint32_t k : a) m.Insert(k, V(k));
    m.Insert(b0, V(b0));
    m.Insert(e, V(e));
    ASSERT_EQ(m.FindSlot(b0), 13);

    EXPECT_TRUE(m.Remove(a[0]));
    EXPECT_EQ(m.Count(), 4);
    EXPECT_EQ(m.FindSlot(a[1]), 10);
    EXPECT_EQ(m.FindSlot(a[2]), 11);
    EXPECT_EQ(m.FindSlot(b0), 12);  // back at its home
    EXPECT_EQ(m.SlotAt(13).hash, 0u);
    EXPECT_EQ(m.FindSlot(e), 20);
    EXPECT_EQ(*m.Find(b0), V(b0));
    ExpectWellFormed(m, HashInteger);
}

TEST(HashTable, RemovalStopsAtAnEntryInItsHome) {
    // Slots 10..12: a0 a1 (home 10), c (home 12, at home).
    auto a = KeysWithHome(10, 2);
    uint32_t c = KeysWithHome(12, 1)[0];
    IdHashMap m;
    for (uint32_t k : a) m.Insert(k, V(k));
    m.Insert(c, V(c));
    EXPECT_TRUE(m.Remove(a[0]));
    EXPECT_EQ(m.FindSlot(a[1]), 10);
    EXPECT_EQ(m.SlotAt(11).hash, 0u);
    EXPECT_EQ(m.FindSlot(c), 12);
}

TEST(HashTable, ClustersWrapAroundTheEnd) {
    auto a = KeysWithHome(127, 3);
    IdHashMap m;
    for (uint32_t k : a) m.Insert(k, V(k));
    EXPECT_EQ(m.FindSlot(a[0]), 127);
    EXPECT_EQ(m.FindSlot(a[1]), 0);
    EXPECT_EQ(m.FindSlot(a[2]), 1);
    EXPECT_TRUE(m.Remove(a[0]));
    EXPECT_EQ(m.FindSlot(a[1]), 127);
    EXPECT_EQ(m.FindSlot(a[2]), 0);
    EXPECT_EQ(m.SlotAt(1).hash, 0u);
    ExpectWellFormed(m, HashInteger);
}

TEST(HashTable, RemovingWhatIsNotThere) {
    IdHashMap m;
    EXPECT_FALSE(m.Remove(3));  // no slot table yet
    EXPECT_EQ(m.Find(3), nullptr);
    EXPECT_EQ(m.FindSlot(3), -1);
    m.Insert(4, V(4));
    EXPECT_FALSE(m.Remove(3));
    EXPECT_EQ(m.Count(), 1);

    // A table of one full slot: removal must not chase itself.
    ChannelHashMap one;
    one.Insert(9, V(9));
    ASSERT_EQ(one.Capacity(), 1);
    EXPECT_EQ(one.Find(8), nullptr);
    EXPECT_TRUE(one.Remove(9));
    EXPECT_EQ(one.Count(), 0);
    EXPECT_EQ(one.Find(9), nullptr);
}

TEST(HashTable, Shrink) {
    struct Case {
        uint32_t kept;
        uint32_t minimum;
        int32_t capacity;  // after Shrink, from 512 slots
    };
    const Case cases[] = {
        {10, 16, 16},    // int(10 * 1.6666666) = 16, not above the minimum
        {11, 16, 32},    // 18 rounds up to 32
        {100, 16, 256},  // 166 -> 256
        {200, 16, 512},  // 333 -> 512: not smaller, left alone
        {10, 128, 128},  // the minimum wins
        {0, 16, 16},
    };
    for (const Case& c : cases) {
        IdHashMap m;
        for (uint32_t k = 0; k < 300; ++k) m.Insert(k, V(k + 1));
        ASSERT_EQ(m.Capacity(), 512);
        for (uint32_t k = c.kept; k < 300; ++k) m.Remove(k);
        m.Shrink(c.minimum);
        EXPECT_EQ(m.Capacity(), c.capacity) << c.kept << " kept, minimum " << c.minimum;
        EXPECT_EQ(m.Count(), static_cast<int32_t>(c.kept));
        for (uint32_t k = 0; k < c.kept; ++k) {
            ASSERT_NE(m.Find(k), nullptr) << k;
            EXPECT_EQ(*m.Find(k), V(k + 1));
        }
        ExpectWellFormed(m, HashInteger);
        m.Insert(1000, V(1));  // still usable
        EXPECT_NE(m.Find(1000), nullptr);
    }

    IdHashMap empty;
    empty.Shrink(16);
    EXPECT_EQ(empty.Capacity(), 0);
}

TEST(HashTable, FreeSlotsEmptiesTheMap) {
    RootCountMap m;
    int x = 0;
    m.Insert(PtrKey(&x), 2);
    m.FreeSlots();
    EXPECT_EQ(m.Capacity(), 0);
    EXPECT_EQ(m.Count(), 0);
    EXPECT_EQ(m.Find(PtrKey(&x)), nullptr);
    m.Insert(PtrKey(&x), 3);
    EXPECT_EQ(m.Capacity(), 128);
    EXPECT_EQ(*m.Find(PtrKey(&x)), 3u);
}

TEST(HashTable, CopiesAreIndependentAndMovesTakeTheSlots) {
    PtrHashMap a;
    for (uint64_t k = 1; k <= 20; ++k) a.Insert(k << 4, V(k));
    PtrHashMap b = a;
    b.Remove(16);
    b.Insert(999, V(7));
    EXPECT_EQ(*a.Find(16), V(1));
    EXPECT_EQ(a.Find(999), nullptr);
    EXPECT_EQ(a.Count(), 20);
    EXPECT_EQ(b.Count(), 20);

    a = b;
    EXPECT_EQ(a.Find(16), nullptr);
    a = a;  // self-assignment keeps the contents
    EXPECT_EQ(*a.Find(999), V(7));

    PtrHashMap c = std::move(a);
    EXPECT_EQ(a.Capacity(), 0);
    EXPECT_EQ(a.Find(999), nullptr);
    EXPECT_EQ(*c.Find(999), V(7));
    c = std::move(b);
    EXPECT_EQ(*c.Find(999), V(7));
    EXPECT_EQ(c.Count(), 20);
}

TEST(StringIndexMap, ComparesTextAndKeepsTheCallersPointer) {
    StringIndexMap m;
    static const char length[] = "length";
    m.Insert(length, 0);
    m.Insert("", 1);
    std::string probe = "length";
    int32_t slot = m.FindSlot(probe.c_str());
    ASSERT_GE(slot, 0);
    EXPECT_EQ(m.SlotAt(slot).key, length);
    EXPECT_EQ(m.SlotAt(slot).value, 0);
    EXPECT_EQ(m.SlotAt(slot).hash, HashString("length"));
    EXPECT_EQ(*m.Find(""), 1);
    EXPECT_EQ(m.FindSlot("lengt"), -1);
    EXPECT_EQ(m.FindSlot("length "), -1);

    m.ValueAt(slot) = 5;
    EXPECT_EQ(*m.Find("length"), 5);
}

TEST(HashTable, MatchesUnorderedMapUnderRandomOperations) {
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<uint32_t> keyDist(0, 4999);
    std::uniform_int_distribution<int> opDist(0, 99);
    auto pickKey = [&] {
        uint32_t k = keyDist(rng);
        return k == 4999 ? 0xF174D0AFu : k * 40503u;  // spread, plus the key that hashes to 1
    };

    IdHashMap m;
    std::unordered_map<uint32_t, void*> ref;
    for (int op = 0; op < 100000; ++op) {
        // Alternate phases that fill and drain the table so it grows and shrinks.
        bool filling = (op / 10000) % 2 == 0;
        int r = opDist(rng);
        uint32_t k = pickKey();
        if (r < (filling ? 60 : 20)) {
            void* v = V(static_cast<uintptr_t>(op) + 1);
            m.Insert(k, v);
            ref[k] = v;
        } else if (r < 80) {
            ASSERT_EQ(m.Remove(k), ref.erase(k) == 1) << "op " << op;
        } else {
            auto it = ref.find(k);
            void** found = m.Find(k);
            if (it == ref.end()) {
                ASSERT_EQ(found, nullptr) << "op " << op;
            } else {
                ASSERT_NE(found, nullptr) << "op " << op;
                ASSERT_EQ(*found, it->second);
            }
        }
        ASSERT_EQ(m.Count(), static_cast<int32_t>(ref.size()));
        if (op % 10000 == 9999 && !filling) m.Shrink(16);
        if (op % 2500 == 2499) {
            ASSERT_NO_FATAL_FAILURE(ExpectWellFormed(m, HashInteger));
            for (const auto& [key, value] : ref) {
                void** found = m.Find(key);
                ASSERT_NE(found, nullptr) << key;
                ASSERT_EQ(*found, value);
            }
        }
    }
    EXPECT_GT(m.Capacity(), 128);  // the run did make the table grow
}

TEST(StringIndexMap, MatchesUnorderedMapUnderRandomOperations) {
    std::mt19937 rng(77);
    // Keys live in a pool that never moves: the map keeps pointers into it.
    std::vector<std::string> pool;
    pool.emplace_back("");
    for (int i = 1; i < 3000; ++i) {
        std::string s = std::to_string(i);
        s.append(rng() % 12, static_cast<char>('a' + rng() % 26));
        pool.push_back(std::move(s));
    }
    std::uniform_int_distribution<size_t> keyDist(0, pool.size() - 1);
    std::uniform_int_distribution<int> opDist(0, 99);

    StringIndexMap m;
    std::unordered_map<std::string, int32_t> ref;
    for (int op = 0; op < 100000; ++op) {
        bool filling = (op / 10000) % 2 == 0;
        int r = opDist(rng);
        const std::string& key = pool[keyDist(rng)];
        std::string probe = key;  // same text, different address
        if (r < (filling ? 60 : 20)) {
            m.Insert(key.c_str(), op);
            ref[key] = op;
        } else if (r < 80) {
            ASSERT_EQ(m.Remove(probe.c_str()), ref.erase(key) == 1) << "op " << op;
        } else {
            auto it = ref.find(key);
            int32_t slot = m.FindSlot(probe.c_str());
            if (it == ref.end()) {
                ASSERT_EQ(slot, -1) << "op " << op;
            } else {
                ASSERT_GE(slot, 0) << "op " << op;
                ASSERT_EQ(m.SlotAt(slot).value, it->second);
                ASSERT_EQ(m.SlotAt(slot).key, key.c_str());
            }
        }
        ASSERT_EQ(m.Count(), static_cast<int32_t>(ref.size()));
        if (op % 10000 == 9999 && !filling) m.Shrink(128);
        if (op % 2500 == 2499) {
            ASSERT_NO_FATAL_FAILURE(ExpectWellFormed(m, HashString));
            for (const auto& [text, value] : ref) {
                const int32_t* found = m.Find(text.c_str());
                ASSERT_NE(found, nullptr) << text;
                ASSERT_EQ(*found, value);
            }
        }
    }
    EXPECT_GT(m.Capacity(), 128);
}

}  // namespace
