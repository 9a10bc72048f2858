/*
 * Writes small game files with hand-made TAGS and SCPT chunks, loads them, and checks what the tag
 * manager and the asset lookups answer afterwards. WriteTags produces the chunk, and the TagsTest
 * fixture loads one such file before each of its tests; the TagsChunkTest cases build their own
 * files, including malformed ones. The tag manager is a single instance and the asset tables
 * outlive a load, so expectations on them are worked out from the current state or from records
 * the test itself has just loaded.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "GameFileFixture.h"
#include "twvm/OwnedData.h"
#include "twvm/TwirLoader.h"
#include "core/CoreChunks.h"
#include "assets/AssetTables.h"
#include "assets/Tags.h"

namespace tw {
namespace {

using test::LoadGame;
using test::WriteGame;

// One asset record for WriteTags. The index is the plain table index; the lookup key is packed
// from type and index by MakeAssetKey.
struct AssetTags {
    uint8_t type;
    int32_t index;
    std::vector<std::string> tags;
};

// The tag texts are written once each, and every asset's tags point at those entries.
void WriteTags(WAD& wad, uint32_t version, const std::vector<std::string>& tags, const std::vector<AssetTags>& assets) {
    wad.BeginChunk("TAGS");
    wad.WriteUInt32(version);
    wad.WriteUInt32(static_cast<uint32_t>(tags.size()));
    std::vector<uint64_t> tagAt;
    for (const std::string& tag : tags) {
        // Taken before the reference is written, so it is the file offset of the reference itself,
        // not of the tag's text. Asset records refer to a tag through this offset.
        tagAt.push_back(wad.Position());
        wad.WriteStringRef(tag);
    }
    WriteRecordList(wad, assets.size(), [&](size_t i) {
        // This leading zero byte pairs with the 0 the tests pass as first argument of
        // MakeAssetKey.
        wad.WriteByte(0);
        wad.WriteByte(assets[i].type);
        wad.WriteUInt32(static_cast<uint32_t>(assets[i].index));
        wad.WriteUInt32(static_cast<uint32_t>(assets[i].tags.size()));
        for (const std::string& tag : assets[i].tags) {
            // Precondition: every tag of an asset also stands in tags, because the search stops on
            // a match alone. In the fixture "greeting" stops at t = 2, so tagAt[2] is written.
            size_t t = 0;
            while (tags[t] != tag) ++t;
            wad.WriteUInt32(static_cast<uint32_t>(tagAt[t]));
        }
    });
}

// Copies the pointers into strings so that lists compare by text. A null list and an empty one
// both come out as an empty vector; a test that must tell them apart compares the pointer instead.
std::vector<std::string> TagTexts(const TagList* list) {
    std::vector<std::string> out;
    if (list)
        for (const char* t : list->tags) out.emplace_back(t);
    return out;
}

class TagsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto outcome = LoadGame(WriteGame("tags", [](WAD& wad) {
            // The tag order differs on purpose from the order in the object 1 record. The sprite
            // has no tags, and object 3 appears twice to show which record wins.
            WriteTags(wad, 1, {"ui", "hero", "greeting", "spare"},
                      {{kAssetObject, 1, {"hero", "ui", "greeting"}},
                       {kAssetSprite, 2, {}},
                       {kAssetBackground, 0, {"ui"}},
                       {kAssetObject, 3, {"spare"}},
                       {kAssetObject, 3, {"ui"}}});
        }));
        // A failed assertion here also keeps the test body from running on tags that were not
        // loaded.
        ASSERT_TRUE(outcome.ok) << outcome.output;
    }
    TagManager& tags = TagManager::Instance();
    const uint64_t player = MakeAssetKey(0, kAssetObject, 1);
};

TEST_F(TagsTest, TheChunkGivesEachAssetItsList) {
    // The list keeps the order of the asset's record, not that of the tag table, where "ui" comes
    // first.
    EXPECT_EQ(TagTexts(tags.FindAssetTags(player)), (std::vector<std::string>{"hero", "ui", "greeting"}));
    // K = 0 makes no list; a later record of a key replaces the earlier list.
    EXPECT_EQ(tags.FindAssetTags(MakeAssetKey(0, kAssetSprite, 2)), nullptr);
    EXPECT_EQ(TagTexts(tags.FindAssetTags(MakeAssetKey(0, kAssetObject, 3))), (std::vector<std::string>{"ui"}));
    // Equal texts share one canonical pointer.
    EXPECT_EQ(tags.FindAssetTags(player)->tags[1], tags.FindAssetTags(MakeAssetKey(0, kAssetBackground, 0))->tags[0]);
}

TEST_F(TagsTest, AssetHasTags) {
    struct Case {
        std::vector<const char*> texts;
        bool all;
        bool expected;
    };
    // The player holds hero, ui and greeting. "spare" is a tag in the chunk but not on the player,
    // while "nope" is not in the chunk. With no texts the answer equals the all flag: nothing is
    // lacking, but nothing matches either.
    const std::vector<Case> cases = {
        {{}, true, true},
        {{}, false, false},
        {{"hero", "ui"}, true, true},
        {{"hero", "nope"}, true, false},
        {{"hero", "spare"}, true, false},
        {{"nope", "spare"}, false, false},
        {{"nope", "ui"}, false, true},
    };
    for (const Case& c : cases) {
        // The case is const, so its data() would point to const elements; the copy gives a plain
        // array of pointers like the ones the other tests pass.
        std::vector<const char*> texts = c.texts;
        EXPECT_EQ(tags.AssetHasTags(player, texts.data(), static_cast<int32_t>(texts.size()), c.all), c.expected)
            << (texts.empty() ? "(none)" : c.texts[0]) << " all=" << c.all;
    }
    // The tag exists, so the false comes from the key: an invalid index has no tags.
    const char* ui[] = {"ui"};
    EXPECT_FALSE(tags.AssetHasTags(MakeAssetKey(0, kAssetObject, kInvalidAssetIndex), ui, 1, false));
}

TEST_F(TagsTest, AddingAndRemovingTags) {
    const char* again[] = {"hero"};
    // The result says whether the list changed; adding a tag the asset already holds does not.
    EXPECT_FALSE(tags.AddTags(player, again, 1));
    const char* fresh[] = {"boss"};
    // "boss" is not in the chunk, so tags can also be introduced at run time. It goes to the end
    // of the list.
    EXPECT_TRUE(tags.AddTags(player, fresh, 1));
    EXPECT_EQ(TagTexts(tags.FindAssetTags(player)), (std::vector<std::string>{"hero", "ui", "greeting", "boss"}));
    // The last tag moves into the removed one's place.
    const char* first[] = {"hero"};
    EXPECT_TRUE(tags.RemoveTags(player, first, 1));
    EXPECT_EQ(TagTexts(tags.FindAssetTags(player)), (std::vector<std::string>{"boss", "ui", "greeting"}));
    const char* unknown[] = {"never-a-tag"};
    EXPECT_FALSE(tags.RemoveTags(player, unknown, 1));
    EXPECT_TRUE(tags.ClearTags(player));
    EXPECT_TRUE(TagTexts(tags.FindAssetTags(player)).empty());
    // Clearing reports false when the asset has no list to clear.
    EXPECT_FALSE(tags.ClearTags(MakeAssetKey(0, kAssetRoom, 9)));
    // Adding starts a list for an asset that had none.
    const char* room[] = {"dark", ""};
    // The empty text is skipped without failing the call: two texts go in, one tag results.
    EXPECT_TRUE(tags.AddTags(MakeAssetKey(0, kAssetRoom, 9), room, 2));
    EXPECT_EQ(TagTexts(tags.FindAssetTags(MakeAssetKey(0, kAssetRoom, 9))), (std::vector<std::string>{"dark"}));
}

TEST_F(TagsTest, AssetsAreFoundByTagAndType) {
    // A tagged key names the resource at its index of its kind's table, when one is there (the
    // tables are the process's: other tests' games may have filled them).
    const char* ui[] = {"ui"};
    std::vector<TWResource*> expected;
    if (TWResource* background = GetAssetByTypeAndIndex(kAssetBackground, 0)) expected.push_back(background);
    // Objects 1 and 3 carry "ui" as well; the type argument keeps them out of the result.
    EXPECT_EQ(tags.GetAssetsWithTags(ui, kAssetBackground, 1), expected);
    const char* nothing[] = {"never-a-tag"};
    EXPECT_TRUE(tags.GetAssetsWithTags(nothing, -1, 1).empty());
}

// A resource class the type lookup does not know, used to reach the kAssetUnknown answer for a
// pointer that is not null.
class UntypedResource : public TaggedInherit<UntypedResource, TWResource> {
public:
    static constexpr const char* kTypeName = "UntypedResource";
    using TaggedInherit::TaggedInherit;
    void TraceChildren() override {}
};

// Reads the file in binary mode so that no byte is translated. A file that cannot be opened gives
// an empty vector, because the iterator is then at its end from the start.
std::vector<uint8_t> ReadScript(const char* stem) {
    std::ifstream in(std::string(WAD_TEST_SCRIPTS) + "/" + stem + ".twir", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A tagged script is found by its tag, its type and its name.
TEST(TagsChunkTest, TaggedScriptsAreFound) {
    // Loading appends to the script table, so the length before the load is the index the new
    // script will get. The tag record needs that number while the file is being written.
    const int32_t index = ScriptTableLength();
    const std::vector<uint8_t> block = ReadScript("scr_greet");
    const auto outcome = LoadGame(WriteGame("tagged_script", [&](WAD& wad) {
        wad.BeginChunk("SCPT");
        WriteRecordList(wad, 1, [&](size_t) {
            wad.WriteStringRef("scr_greet");
            wad.WritePointerRef(&block);
        });
        // The address of block is the name that ties this place to the reference in the record
        // above, which therefore leads to the size word followed by the bytes.
        wad.MarkPointer(&block);
        wad.WriteUInt32(static_cast<uint32_t>(block.size()));
        wad.WriteBytes(block.data(), block.size());
        WriteTags(wad, 1, {"greeting", "unused"}, {{kAssetScript, index, {"greeting"}}});
    }));
    ASSERT_TRUE(outcome.ok) << outcome.output;
    TWResource* script = GetScript(index);
    ASSERT_NE(script, nullptr);
    const char* greeting[] = {"greeting"};
    EXPECT_EQ(TagManager::Instance().GetAssetsWithTags(greeting, kAssetScript, 1), std::vector<TWResource*>{script});
    const char* again[] = {"greeting", "unused"};
    // The script lacks "unused", so one matching tag is enough here, and a type of -1 does not
    // restrict the kind.
    EXPECT_EQ(TagManager::Instance().GetAssetsWithTags(again, -1, 2), std::vector<TWResource*>{script});
    const char* other[] = {"greeting"};
    EXPECT_TRUE(TagManager::Instance().GetAssetsWithTags(other, kAssetObject, 1).empty());
    EXPECT_EQ(GetAssetType(script), kAssetScript);
    // The loaded script is the last table entry, which holds as long as nothing else is loaded in
    // between.
    EXPECT_EQ(FindAssetByName("scr_greet"), GetScript(ScriptTableLength() - 1));
    ResetTwirLoader();

    UntypedResource untyped;
    EXPECT_EQ(GetAssetType(&untyped), kAssetUnknown);
}

TEST(TagsChunkTest, OnlyVersionOneIsRead) {
    const auto outcome = LoadGame(WriteGame("tags_v2", [](WAD& wad) { WriteTags(wad, 2, {}, {}); }));
    EXPECT_FALSE(outcome.ok);
    // The chunk has no tags or assets, so the version alone causes the refusal. The reader's own
    // message precedes the general one.
    EXPECT_EQ(outcome.output, "unknown TAGS_VERSION:2 expected:1\nHandler failed to parse chunk with ID: TAGS\n");
}

TEST(TagsChunkTest, RecordsOutsideTheFileAreRefused) {
    const auto outcome = LoadGame(WriteGame("tags_bad", [](WAD& wad) {
        wad.BeginChunk("TAGS");
        wad.WriteUInt32(1);
        wad.WriteUInt32(0);
        wad.WriteUInt32(1);
        // The words are version 1, no tags, one record, and a record offset far beyond the end of
        // this small file.
        wad.WriteUInt32(0x7FFFFFFF);
    }));
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.output, "Handler failed to parse chunk with ID: TAGS\n");
}

TEST(AssetLookupTest, KeysTypesAndNames) {
    // The key holds the index in its low 32 bits, the type in the 16 bits above, and the first
    // argument from bit 48. Type 6 and index 3 give 6 << 32 | 3.
    EXPECT_EQ(MakeAssetKey(0, 6, 3), 0x0000000600000003u);
    // Negative parts are cut to their own width and must not spill upwards: -15 becomes FFFFFFF1,
    // type -1 becomes FFFF, and the 1 above them stays intact.
    EXPECT_EQ(MakeAssetKey(1, -1, -15), 0x0001FFFFFFFFFFF1u);
    EXPECT_EQ(GetAssetType(nullptr), kAssetUnknown);
    EXPECT_EQ(GetAssetByTypeAndIndex(kAssetScript, -1), nullptr);
    // An index past the table's end gives null just like a negative one.
    EXPECT_EQ(GetAssetByTypeAndIndex(kAssetTiles, 1 << 30), nullptr);
    EXPECT_EQ(FindAssetByName("no_such_asset"), nullptr);
    // A global that is no resource names no asset.
    EXPECT_EQ(FindAssetByName("show_debug_message"), nullptr);
}

}  // namespace
}  // namespace tw
