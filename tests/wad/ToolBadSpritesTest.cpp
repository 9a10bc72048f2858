// Bad vector blocks and skeleton sections that wadtool writes on purpose (tests/wad/games/badsprites:
// vector indices written unchecked, skeleton JSON nested 5,000 deep, counts far beyond their data,
// names that lead nowhere, a section without its page image). The game loads; each bad sprite loads
// without the data it could not read, logged, and nothing is read outside the file (ASan).
#include <gtest/gtest.h>

#include <string>

#include "WadTestSupport.h"
#include "sprites/CSpriteTW.h"
#include "sprites/SWFData.h"
#include "sprites/SkeletonAnimation.h"
#include "wad/WadReader.h"

namespace tw {
namespace {

const CSpriteTW* BadSprite(const char* name) {
    const CSpriteTW* found = nullptr;
    for (TWResource* item : SpriteTable().items)
        if (item && static_cast<CSpriteTW*>(item)->name == name) found = static_cast<CSpriteTW*>(item);
    return found;
}

TEST(ToolBadSprites, BadBlocksAndSectionsLoadWithoutTheirData) {
    testing::internal::CaptureStdout();
    const bool loaded = LoadWad(WAD_TEST_GAMES "/badsprites.wad");
    const std::string output = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(loaded) << output;

    // A triangle past its vertices, a line triangle past the line vertices (it would read a
    // stale entry of the shared work buffer): the block is refused.
    for (const char* name : {"spr_bad_indices", "spr_stale_lines"}) {
        SCOPED_TRACE(name);
        const CSpriteTW* sprite = BadSprite(name);
        ASSERT_NE(sprite, nullptr);
        EXPECT_EQ(sprite->vector, nullptr);
        EXPECT_NE(output.find(std::string("Vector sprite ") + name), std::string::npos) << output;
    }
    // Fill and line indices past their lists, an unknown bitmap id and a display object past the
    // items are drawn as none: the block loads.
    const CSpriteTW* loose = BadSprite("spr_loose_refs");
    ASSERT_NE(loose, nullptr);
    ASSERT_NE(loose->vector, nullptr);
    EXPECT_EQ(loose->vector->items[0].subShapes.at(0).fills.at(0).bitmapItem, -1);

    for (const char* name : {"spr_deep", "spr_huge", "spr_dangling"}) {
        SCOPED_TRACE(name);
        const CSpriteTW* sprite = BadSprite(name);
        ASSERT_NE(sprite, nullptr);
        EXPECT_TRUE(sprite->skeleton == nullptr || sprite->skeleton->GetSkeletonData() == nullptr);
    }
    ASSERT_NE(BadSprite("spr_no_pages"), nullptr);
    ASSERT_NE(BadSprite("spr_after"), nullptr);
}

}  // namespace
}  // namespace tw
