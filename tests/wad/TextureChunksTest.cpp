/*
 * Writes game files with texture, texture group and embedded image chunks, loads them, and checks
 * the resulting tables or the exact refusal text. Three writers, WriteTextures, WriteGroups and
 * WriteEmbedded, lay out the good chunks, while malformed ones are mostly written word by word.
 * References are written first and resolved later by marking the same address, so the source
 * records must stay in place while a file is written. Textures and groups stay in tables shared by
 * the tests, which is why tests that load them clear up or count from the earlier length.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "GameFileFixture.h"
#include "render/TextureGroup.h"
#include "render/TextureTable.h"
#include "render/TextureChunks.h"

namespace tw {
namespace {

using test::LoadGame;
using test::WriteGame;

// Source data for one TXTR record. Its address also serves as the key that links the record to its
// image bytes.
struct TextureRecord {
    uint32_t id;
    int32_t format;
    std::string image;  // empty: offset 0
};

void WriteTextures(WAD& wad, const std::vector<TextureRecord>& textures) {
    wad.BeginChunk("TXTR");
    // A record is five words: the id, two zeros, the format and the image offset. The malformed
    // cases further down spell out the same five words by hand.
    WriteRecordList(wad, textures.size(), [&](size_t i) {
        wad.WriteUInt32(textures[i].id);
        wad.WriteUInt32(0);
        wad.WriteUInt32(0);
        wad.WriteUInt32(static_cast<uint32_t>(textures[i].format));
        if (textures[i].image.empty())
            wad.WriteUInt32(0);
        else
            wad.WritePointerRef(&textures[i]);
    });
    for (const TextureRecord& t : textures) {
        // No reference was written for this record, so there is nothing to mark and there are no
        // bytes to add.
        if (t.image.empty()) continue;
        wad.MarkPointer(&t);
        wad.WriteBytes(t.image.data(), t.image.size());
    }
}

TEST(TextureChunksTest, RecordsWithoutImagesBecomeEmptyTexturesAndOtherFormatsNothing) {
    // 501 has no image and 504 has image bytes in a format the loader does not turn into a
    // texture.
    const std::vector<TextureRecord> textures = {{501, 7, ""}, {504, 9, "OTHER"}};
    const auto outcome = LoadGame(WriteGame("textures", [&](WAD& wad) { WriteTextures(wad, textures); }));
    ASSERT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.output, "");

    // Offset 0 gives a 1 x 1 texture without data whatever the format.
    const Texture* empty = FindTexture(501);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->data, nullptr);
    EXPECT_EQ(empty->width, 1);
    EXPECT_EQ(empty->height, 1);
    EXPECT_EQ(empty->active, 1);
    // An unhandled format is passed over quietly: the load succeeds, prints nothing and leaves the
    // id without a texture.
    EXPECT_FALSE(TextureExists(504));
    // The table outlives the load, so the ids are removed before another test looks at it.
    ClearTextureTable();
}

TEST(TextureChunksTest, PagesThatDoNotDecodeRefuseTheChunk) {
    // Each page starts like its format but carries no complete image, so the failure arises in
    // decoding rather than in the choice of format.
    for (const TextureRecord& page : {TextureRecord{1, kTextureFormatPng, "\x89PNG-but-nothing-else"},
                                      TextureRecord{2, kTextureFormatQoi, "qoif-cut-short"},
                                      TextureRecord{3, kTextureFormatQoz, "qoz2-not-bzip2-at-all"}}) {
        // The braces build a temporary vector that lives until WriteTextures returns, so the
        // record addresses used as reference keys stay valid for the whole chunk.
        const auto outcome = LoadGame(WriteGame("bad_page", [&](WAD& wad) { WriteTextures(wad, {page}); }));
        EXPECT_FALSE(outcome.ok) << page.image;
        // The decoder's own message (the PNG reader's has no line end) comes first.
        const std::string refusal = "Handler failed to parse chunk with ID: TXTR\n";
        // Must come before the next line: with a shorter output the unsigned subtraction would
        // wrap around and substr would throw.
        ASSERT_GE(outcome.output.size(), refusal.size()) << page.image;
        EXPECT_EQ(outcome.output.substr(outcome.output.size() - refusal.size()), refusal) << page.image;
    }
    ClearTextureTable();
}

TEST(TextureChunksTest, RecordsThatAreMissingOrPointOutsideTheChunkAreRefused) {
    struct Case {
        const char* name;
        // Writes the complete malformed chunk, including its BeginChunk.
        std::function<void(WAD&)> body;
    };
    const std::vector<Case> cases = {
        {"record offset 0",
         [](WAD& wad) {
             wad.BeginChunk("TXTR");
             wad.WriteUInt32(1);
             // One record is announced, and its offset in the list is 0. An image offset of 0 is
             // allowed, but a record offset of 0 is not.
             wad.WriteUInt32(0);
         }},
        {"image before the chunk",
         [](WAD& wad) {
             wad.BeginChunk("TXTR");
             WriteRecordList(wad, 1, [&](size_t) {
                 // Offset 4 lies inside the file but ahead of the TXTR chunk, so a check against
                 // the file size alone would let it through.
                 for (uint32_t word : {1u, 0u, 0u, 0u, 4u}) wad.WriteUInt32(word);
             });
         }},
        {"image past the end",
         [](WAD& wad) {
             wad.BeginChunk("TXTR");
             WriteRecordList(wad, 1, [&](size_t) {
                 // The same record, now with an image offset far behind the end of the file.
                 for (uint32_t word : {1u, 0u, 0u, 0u, 0x7FFFFFFFu}) wad.WriteUInt32(word);
             });
         }},
        {"more records than the payload holds",
         [](WAD& wad) {
             wad.BeginChunk("TXTR");
             // The count promises 1000 records, but the chunk ends right after it, before the
             // first offset.
             wad.WriteUInt32(1000);
         }},
    };
    for (const Case& c : cases) {
        const auto outcome = LoadGame(WriteGame("bad_textures", c.body));
        EXPECT_FALSE(outcome.ok) << c.name;
        // The refusal text is the same for each case, so the name in the message is what tells
        // them apart.
        EXPECT_EQ(outcome.output, "Handler failed to parse chunk with ID: TXTR\n") << c.name;
    }
}

// Source data for one TGIN record. An empty string here stands for a null reference in the file,
// and assets pairs a kind such as "sprite" with the names of that kind.
struct GroupRecord {
    std::string name, directory, compress;
    int32_t loadType;
    std::vector<uint32_t> textures;
    std::vector<std::pair<std::string, std::vector<std::string>>> assets;
};

void WriteGroups(WAD& wad, int32_t version, const std::vector<GroupRecord>& groups) {
    wad.BeginChunk("TGIN");
    wad.WriteUInt32(static_cast<uint32_t>(version));
    WriteRecordList(wad, groups.size(), [&](size_t i) {
        const GroupRecord& g = groups[i];
        // Turns an empty string into no string at all; the loading test relies on this when it
        // expects null pointers for the missing name and directory.
        auto text = [](const std::string& s) { return s.empty() ? std::nullopt : std::optional<std::string_view>(s); };
        wad.WriteStringRef(text(g.name));
        wad.WriteStringRef(text(g.directory));
        wad.WriteStringRef(text(g.compress));
        wad.WriteUInt32(static_cast<uint32_t>(g.loadType));
        // Both references are written before either target, because the fixed part of the record
        // has to be contiguous. The lists then follow directly, each marked with the address used
        // here.
        wad.WritePointerRef(&g.textures);
        wad.WritePointerRef(&g.assets);
        wad.MarkPointer(&g.textures);
        wad.WriteUInt32(static_cast<uint32_t>(g.textures.size()));
        for (uint32_t id : g.textures) wad.WriteUInt32(id);
        wad.MarkPointer(&g.assets);
        // The inner list has its own records. Within one, the kind is followed by a count and the
        // name references in place, with no further indirection.
        WriteRecordList(wad, g.assets.size(), [&](size_t a) {
            wad.WriteStringRef(g.assets[a].first);
            wad.WriteUInt32(static_cast<uint32_t>(g.assets[a].second.size()));
            for (const std::string& n : g.assets[a].second) wad.WriteStringRef(n);
        });
    });
}

TEST(TextureChunksTest, TextureGroupsOfVersionZeroAndOneLoad) {
    // Groups add up over loads, so positions are counted from the length found here instead of
    // from 0.
    const int32_t before = TextureGroupCount();
    const std::vector<GroupRecord> groups = {
        {"Default", "", "qoz2", 0, {3, 4}, {{"sprite", {"spr_a", "spr_b"}}, {"font", {}}}},
        {"", "levels", "", 2, {}, {}},
    };
    for (int32_t version : {0, 1}) {
        const auto outcome = LoadGame(WriteGame("groups", [&](WAD& wad) { WriteGroups(wad, version, groups); }));
        ASSERT_TRUE(outcome.ok) << version;
    }
    // Two loads of two groups each: version 0 fills before and before + 1, version 1 fills the two
    // after them.
    ASSERT_EQ(TextureGroupCount(), before + 4);
    // Steps by two to reach the "Default" group of either version; both must read the same.
    for (int32_t at : {before, before + 2}) {
        const TextureGroupInfo& g = *GetTextureGroup(at);
        EXPECT_STREQ(g.name, "Default");
        EXPECT_EQ(g.directory, nullptr);
        EXPECT_STREQ(g.extension, "qoz2");
        EXPECT_EQ(g.type, kTextureGroupDefault);
        EXPECT_EQ(g.loaded, 1);  // Default groups travel in the game file
        EXPECT_EQ(g.textureIds, (std::vector<int32_t>{3, 4}));
        ASSERT_EQ(g.resources.size(), 2u);
        EXPECT_STREQ(g.resources[0].kind, "sprite");
        ASSERT_EQ(g.resources[0].names.size(), 2u);
        EXPECT_STREQ(g.resources[0].names[1], "spr_b");
        // The "font" entry has no names but still yields a resource, with an empty list.
        EXPECT_TRUE(g.resources[1].names.empty());
    }
    const TextureGroupInfo& second = *GetTextureGroup(before + 1);
    EXPECT_EQ(second.name, nullptr);
    EXPECT_STREQ(second.directory, "levels");
    EXPECT_EQ(second.type, 2);
    // The load type of 2 is kept as the group's type, and such a group starts out not loaded,
    // unlike the default one above.
    EXPECT_EQ(second.loaded, 0);
    ClearTextureGroups();
}

TEST(TextureChunksTest, TextureGroupsOfALaterVersionAreRefused) {
    // The group list is empty, so the refusal can come only from the version number.
    const auto outcome = LoadGame(WriteGame("groups_v2", [](WAD& wad) { WriteGroups(wad, 2, {}); }));
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.output, "Handler failed to parse chunk with ID: TGIN\n");
}

// Writes one page entry and lets all the embedded images point at it.
void WriteEmbedded(WAD& wad, const std::vector<std::string>& names) {
    wad.BeginChunk("TPAG");
    wad.WriteUInt32(0);
    // The offset of the first of six words, taken after the leading zero. The EMBI records store
    // it as a plain number, so TPAG has to be written first.
    const uint64_t entry = wad.Position();
    // The last word is 77 and starts at byte 5 * 4 = 20 of the entry, which is where the test
    // reads it back.
    for (int i = 0; i < 6; ++i) wad.WriteUInt32(static_cast<uint32_t>(i == 5 ? 77 : 0));
    wad.BeginChunk("EMBI");
    WriteRecordList(wad, names.size(), [&](size_t i) {
        wad.WriteStringRef(names[i]);
        wad.WriteUInt32(static_cast<uint32_t>(entry));
    });
}

TEST(TextureChunksTest, EmbeddedImagesAreFoundByNameOrPartOfIt) {
    auto outcome = LoadGame(WriteGame("embedded", [](WAD& wad) {
        // The longer name stands before the exact one on purpose: a partial search returns the
        // first name containing the text, even though a full match follows.
        WriteEmbedded(wad, {"fallbacktexture", "my_pt_shape_disk_big", "pt_shape_disk"});
    }));
    ASSERT_TRUE(outcome.ok);
    const EmbeddedImage* disk = FindEmbeddedImage("pt_shape_disk", true);
    ASSERT_NE(disk, nullptr);
    EXPECT_STREQ(disk->name, "my_pt_shape_disk_big");
    EXPECT_STREQ(FindEmbeddedImage("pt_shape_disk", false)->name, "pt_shape_disk");
    uint32_t textureId;
    // Copying the four bytes avoids any demand on the alignment of pageEntry. The value 77 shows
    // that the image leads to the entry written in TPAG.
    std::memcpy(&textureId, FindEmbeddedImage("fallbacktexture", true)->pageEntry + 20, 4);
    EXPECT_EQ(textureId, 77u);
    // With the flag false the whole name must match, so a mere beginning finds nothing.
    EXPECT_EQ(FindEmbeddedImage("fallback", false), nullptr);
    EXPECT_EQ(FindEmbeddedImage(nullptr, true), nullptr);

    // A second chunk leaves only its own entries.
    outcome = LoadGame(WriteGame("embedded_again", [](WAD& wad) { WriteEmbedded(wad, {"pt_shape_star"}); }));
    ASSERT_TRUE(outcome.ok);
    EXPECT_EQ(FindEmbeddedImage("fallbacktexture", true), nullptr);
    EXPECT_NE(FindEmbeddedImage("star", true), nullptr);
}

TEST(TextureChunksTest, EmbeddedImagesOutsideTheFileAreRefused) {
    const auto outcome = LoadGame(WriteGame("embedded_bad", [](WAD& wad) {
        wad.BeginChunk("EMBI");
        WriteRecordList(wad, 1, [&](size_t) {
            wad.WriteStringRef("fallbacktexture");
            // The name is valid, so the page entry offset, far beyond the end of the file, is what
            // gets the chunk refused.
            wad.WriteUInt32(0x7FFFFFF0);
        });
    }));
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.output, "Handler failed to parse chunk with ID: EMBI\n");
}

}  // namespace
}  // namespace tw
