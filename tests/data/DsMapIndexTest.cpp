// The map's index and its shortcuts for find_next and find_previous must answer exactly as a walk
// along the chains would, whatever mix of keys the map holds; and the readers must survive any text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "data/DsList.h"
#include "data/DsMap.h"
#include "data/DsText.h"
#include "twvm/Converters.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"

using namespace tw;

namespace {

// A linear congruential generator: the state wraps modulo 2^64, and the shift by 33 returns its
// top 31 bits, since the low bits of such a generator repeat after short periods. With a fixed
// seed a failing step number can be reached again.
struct Lcg {
    uint64_t state;
    uint32_t Next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    }
    // Gives 0 to n - 1; n must not be 0.
    uint32_t Below(uint32_t n) { return Next() % n; }
};

// Keys that collide by value across kinds: numbers within the epsilon, int32s, booleans, strings
// that read as numbers, -0, NaN, infinities, objects and lists.
std::vector<twval> KeyPool(bool mixed) {
    std::vector<twval> keys;
    for (int i = 0; i < 40; ++i) keys.push_back(BoxCString(("key" + std::to_string(i)).c_str()));
    if (!mixed) return keys;
    for (int i = 0; i < 20; ++i) keys.push_back(BoxDouble(i));
    // 1.000000001 lies 1e-9 from the 1 added above, so the two are equal under an epsilon of 1e-08
    // without being the same double.
    for (const double d : {1.000000001, 0.0, -0.0, 1e300, 16777216.0, 0.5, std::nan(""), 1.0 / 0.0, -1.0 / 0.0})
        keys.push_back(BoxDouble(d));
    // 16777217 is 2^24 + 1, the first whole number a 32-bit float cannot hold; beside the real
    // 16777216 it shows up any comparison that narrows to float.
    for (const int32_t i : {1, 3, 16777217}) keys.push_back(BoxInt32(i));
    keys.push_back(kTrue);
    keys.push_back(kFalse);
    keys.push_back(kUndefined);
    for (const char* s : {"5", "3abc", "TRUE", "", "1e0"}) keys.push_back(BoxCString(s));
    keys.push_back(BoxObject(NewEmptyObject()));
    keys.push_back(BoxLeaf(CDS_List::Create()));
    return keys;
}

// The reference for FindEntry: the first node in walk order whose stored hash and key both match.
// Keys equal by value but with different hashes do not count here, whereas WalkNeighbours ignores
// the hash.
int32_t WalkFind(const CDS_Map& map, const twval& key) {
    const uint32_t hash = HashValue(key);
    for (int32_t n = map.First(); n >= 0; n = map.Next(n))
        if (map.At(n).hash == hash && CompareValues(map.At(n).key, key, DsEpsilon, false) == 0) return n;
    return -1;
}

// The neighbours by the walk of the first key equal by value: {previous, next}, -1 for none.
std::pair<int32_t, int32_t> WalkNeighbours(const CDS_Map& map, const twval& key) {
    int32_t previous = -1;
    // previous takes n before n moves on, so it trails by one node. In a walk over nodes 7, 2, 5 a
    // match at 2 gives {7, 5}; a match at 7 gives {-1, 2}.
    for (int32_t n = map.First(); n >= 0; previous = n, n = map.Next(n))
        if (CompareValues(key, map.At(n).key, DsEpsilon, false) == 0) return {previous, map.Next(n)};
    return {-1, -1};
}

const CDS_Map::Entry* EntryOf(const CDS_Map& map, int32_t node) { return node >= 0 ? &map.At(node) : nullptr; }

// Each step makes at most one random change, then probes with a second, independently drawn key,
// so absent keys are asked for too. Entries are compared by address: with several keys equal by
// value, the map must return the very entry the walk meets first.
void CheckAgainstWalk(bool mixed, int32_t hint, uint64_t seed) {
    Lcg random{seed};
    const std::vector<twval> keys = KeyPool(mixed);
    CDS_Map* map = CDS_Map::CreateSized(hint);
    for (int step = 0; step < 4000; ++step) {
        const twval key = keys[random.Below(static_cast<uint32_t>(keys.size()))];
        switch (random.Below(6)) {
            case 0: map->Add(key, BoxDouble(step), 0); break;
            case 1: map->Set(key, BoxDouble(step)); break;
            case 2: map->Replace(key, BoxDouble(step), 1); break;
            case 3: map->Delete(key); break;
            case 4:
                // About 4000 / 6 / 50, or 13, clears in a run: rare enough for the map to fill up
                // between them.
                if (random.Below(50) == 0) map->Clear();
                break;
            default: break;
        }
        const twval probe = keys[random.Below(static_cast<uint32_t>(keys.size()))];
        const int32_t found = WalkFind(*map, probe);
        ASSERT_EQ(map->FindEntry(probe), found >= 0 ? &map->At(found) : nullptr) << "step " << step;
        const auto [previous, next] = WalkNeighbours(*map, probe);
        ASSERT_EQ(map->FindNext(probe), EntryOf(*map, next)) << "step " << step;
        ASSERT_EQ(map->FindPrevious(probe), EntryOf(*map, previous)) << "step " << step;
    }
}

TEST(DsMapIndex, AnswersAsTheChainsWouldForStringKeys) { CheckAgainstWalk(false, 0, 1); }
TEST(DsMapIndex, AnswersAsTheChainsWouldForMixedKeys) {
    CheckAgainstWalk(true, 0, 2);
    CheckAgainstWalk(true, 1, 3);  // two buckets: long chains
}
TEST(DsMapIndex, AnswersAsTheChainsWouldAtOtherPrecisions) {
    // With 0.6, equality no longer carries over: 0 equals 0.5 and 0.5 equals 1, but 0 and 1
    // differ. An epsilon of 0 is the other extreme.
    DsEpsilon = 0.6;
    CheckAgainstWalk(true, 4, 4);
    DsEpsilon = 0;
    CheckAgainstWalk(true, 4, 5);
    // DsEpsilon is shared by the whole process, so later tests need it put back. A failed ASSERT
    // inside CheckAgainstWalk returns from that helper alone, so this line is still reached.
    DsEpsilon = 1e-08;
}

TEST(DsMapIndex, AFindNextWalkOverManyKeysVisitsEachOnce) {
    CDS_Map* map = CDS_Map::Create();
    for (int i = 0; i < 20000; ++i) {
        map->Add(BoxCString(("k" + std::to_string(i)).c_str()), BoxDouble(i), 0);
        map->Add(BoxDouble(i + 0.5), BoxDouble(i), 0);  // numbers beside strings that are no numbers
    }
    int32_t visited = 0;
    // FindNext searches by key, not by position, so the walk advances past each entry only because
    // no two keys are equal: the numbers lie 1 apart. Two equal keys could send it back to the
    // earlier one for ever.
    for (const CDS_Map::Entry* e = map->FindFirst(); e; e = map->FindNext(e->key)) ++visited;
    EXPECT_EQ(visited, map->Size());
}

// Truncated, bit-flipped and random texts: the readers never read or write outside the text or
// the structure (ASan watches) and never raise.
TEST(DsTextFuzz, ReadersSurviveDamagedTexts) {
    CDS_List* source = CDS_List::Create();
    for (const twval v : {BoxDouble(1), BoxCString("ab"), BoxInt32(-3), kTrue, kUndefined, BoxInt64(1ll << 50)})
        source->Add(v, 0);
    CDS_Map* sourceMap = CDS_Map::Create();
    sourceMap->Add(BoxCString("k"), BoxCString("v"), 0);
    sourceMap->Add(BoxDouble(2), BoxInt32(3), 0);
    const std::string texts[] = {ValueCString(source->Write()), ValueCString(sourceMap->Write()),
                                 "1:61,3FF0,2:40,6869", "3:6100FF,626364,0:"};
    // One list and one map take every text, so each read also starts from whatever the previous
    // one left behind.
    CDS_List* list = CDS_List::Create();
    CDS_Map* map = CDS_Map::Create();
    Lcg random{99};
    const char kHex[] = "0123456789ABCDEF:,";
    for (const std::string& text : texts) {
        // The cut runs up to and including the full size, so both the empty and the undamaged text
        // are read, and each reader also gets the text the other kind wrote.
        for (size_t cut = 0; cut <= text.size(); ++cut) {
            const std::string part = text.substr(0, cut);
            list->Read(part.c_str());
            map->Read(part.c_str());
        }
        for (int flip = 0; flip < 400; ++flip) {
            std::string damaged = text;
            // sizeof counts the closing zero byte, so the - 1 keeps the draw to the 18 visible
            // characters.
            damaged[random.Below(static_cast<uint32_t>(damaged.size()))] = kHex[random.Below(sizeof kHex - 1)];
            list->Read(damaged.c_str());
            map->Read(damaged.c_str());
        }
    }
    for (int i = 0; i < 2000; ++i) {
        std::string noise = i % 2 ? "2E010000" : "92010000";
        const uint32_t length = random.Below(80);
        for (uint32_t c = 0; c < length; ++c) noise += kHex[random.Below(sizeof kHex - 1)];
        list->Read(noise.c_str());
        map->Read(noise.c_str());
        // Whatever the noise holds, the list may not grow beyond this limit.
        ASSERT_LE(list->Size(), DsTextReader::kMissingValuesKept);
    }
}

}  // namespace
