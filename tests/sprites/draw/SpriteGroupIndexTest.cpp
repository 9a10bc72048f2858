// The sprites of each texture group, refilled from the groups' name lists and the sprite table.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "render/TextureGroup.h"
#include "sprites/CSpriteTW.h"
#include "sprites/SpriteDraw.h"
#include "core/CoreChunks.h"

namespace tw {
namespace {

class SpriteGroupIndexTest : public ::testing::Test {
protected:
    void TearDown() override {
        SpriteTable().items.clear();
        ClearTextureGroups();
        TextureGroupSpriteIndex().clear();
    }

    CSpriteTW* AddSprite(const char* name) {
        sprites.emplace_back(new CSpriteTW);
        sprites.back()->name = name;
        SpriteTable().items.push_back(sprites.back().get());
        return sprites.back().get();
    }

    static void AddGroup(const char* name, std::vector<TextureGroupResources> lists) {
        auto* group = new TextureGroupInfo;
        group->name = name;
        group->resources = std::move(lists);
        AddTextureGroup(group);
    }

    std::vector<std::unique_ptr<CSpriteTW>> sprites;
};

TEST_F(SpriteGroupIndexTest, EachGroupListsTheFirstSpriteOfEachName) {
    CSpriteTW* hero = AddSprite("spr_hero");
    SpriteTable().items.push_back(nullptr);  // a deleted slot
    CSpriteTW* tree = AddSprite("spr_tree");
    AddSprite("spr_hero");  // a later sprite of the same name is never found
    AddGroup("Default", {{"sprite", {"spr_tree", nullptr, "spr_gone", "spr_hero", "spr_tree"}},
                         {"font", {"spr_hero"}},
                         {"sprite", {"spr_hero"}}});
    AddGroup("Levels", {{"tileset", {"spr_tree"}}});
    AddGroup("Empty", {});

    SpriteGroupIndex& index = TextureGroupSpriteIndex();
    index["Stale"].push_back(hero);
    RebuildTextureGroupSpriteIndex("sprite", index);
    EXPECT_EQ(index, (SpriteGroupIndex{{"Default", {tree, hero, tree, hero}}, {"Levels", {}}, {"Empty", {}}}));
    // A group that names no sprite still has its entry; a name that is no group has none.
    EXPECT_TRUE(TextureGroupHasSprites("Empty"));
    EXPECT_FALSE(TextureGroupHasSprites("Stale"));
    EXPECT_FALSE(TextureGroupHasSprites(nullptr));
}

}  // namespace
}  // namespace tw
