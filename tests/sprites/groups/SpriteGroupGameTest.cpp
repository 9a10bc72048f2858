// A tool-built game whose texture groups list sprites by name: after it loads, the sprite manager
// has refilled the sprites of each group.
#include <gtest/gtest.h>

#include <string>

#include "sprites/CSpriteTW.h"
#include "sprites/SpriteDraw.h"
#include "core/CoreChunks.h"
#include "wad/WadReader.h"

namespace tw {
namespace {

CSpriteTW* SpriteNamed(const char* name) {
    for (TWResource* r : SpriteTable().items)
        if (auto* sprite = static_cast<CSpriteTW*>(r); sprite && sprite->name == name) return sprite;
    return nullptr;
}

TEST(SpriteGroupGame, EachGroupListsTheSpritesItNames) {
    testing::internal::CaptureStdout();
    const bool loaded = LoadWad(SPRITE_GROUPS_GAME);
    const std::string output = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(loaded) << output;
    CSpriteTW* hero = SpriteNamed("spr_hero");
    CSpriteTW* tree = SpriteNamed("spr_tree");
    ASSERT_NE(hero, nullptr);
    ASSERT_NE(tree, nullptr);
    // Names without a sprite and lists of other kinds are left out; a group naming none has an entry.
    EXPECT_EQ(TextureGroupSpriteIndex(), (SpriteGroupIndex{{"Default", {tree, hero}}, {"Props", {tree}}, {"Empty", {}}}));
    EXPECT_TRUE(TextureGroupHasSprites("Empty"));
    EXPECT_FALSE(TextureGroupHasSprites("Levels"));
}

}  // namespace
}  // namespace tw
