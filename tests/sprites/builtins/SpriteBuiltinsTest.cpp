// The sprite module's registration order, and what sprite_get_info reports of masks before and
// after a pixel test unpacks them. The built-ins' behaviour in games is checked by the sprite games.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sprites/CSpriteTW.h"
#include "twvm/Atoms.h"
#include "twvm/Function.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

using namespace tw;

namespace {

TEST(SpriteModule, DefinesItsFunctionsInOrder) {
    const std::vector<std::string> expected = {
        "sprite_get_name", "sprite_get_number", "sprite_get_speed", "sprite_get_speed_type", "sprite_get_width",
        "sprite_get_height", "sprite_get_xoffset", "sprite_get_yoffset", "sprite_get_bbox_bottom",
        "sprite_get_bbox_left", "sprite_get_bbox_right", "sprite_get_bbox_top", "sprite_get_bbox_mode",
        "sprite_get_nineslice", "sprite_get_tpe", "sprite_get_texture", "sprite_get_uvs", "sprite_get_info",
        "sprite_exists", "sprite_add", "sprite_add_ext", "sprite_replace", "sprite_duplicate", "sprite_assign",
        "sprite_merge", "sprite_create_from_surface", "sprite_add_from_surface", "sprite_collision_mask", "sprite_nineslice_create", "sprite_set_nineslice",
        "sprite_set_offset", "sprite_set_bbox_mode", "sprite_set_bbox", "sprite_set_speed", "sprite_delete",
        "sprite_set_alpha_from_sprite", "sprite_set_cache_size", "sprite_set_cache_size_ext", "sprite_save",
        "sprite_save_strip", "sprite_flush", "sprite_flush_multi", "sprite_prefetch", "sprite_prefetch_multi",
        "texturegroup_get_sprites",
    };
    std::vector<std::string> names;
    for (uint32_t atom : CurrentThread().globalObject->OwnAtoms()) {
        const char* name = AtomName(atom);
        // Of the texturegroup_ names only texturegroup_get_sprites is ours: the others belong to the
        // room, font and graphics modules.
        const bool ours = name && (std::strncmp(name, "sprite_", 7) == 0 ||
                                   std::strcmp(name, "texturegroup_get_sprites") == 0);
        // The enum constants of those names are no functions.
        if (ours && ValueIsObjectTag(CurrentThread().globalObject->GetPropertyByName(name))) names.push_back(name);
    }
    EXPECT_EQ(names, expected);
}

TEST(SpriteModule, InfoCountsMasksOnceTheyAreUnpacked) {
    // Three frames of 2 x 2 with a mask each.
    static const uint8_t packed[3 * 2] = {0xC0, 0xC0, 0x80, 0x40, 0x00, 0xC0};
    CSpriteTW* sprite = CreateSprite();
    sprite->width = 2;
    sprite->height = 2;
    sprite->frameCount = 3;
    sprite->frames.assign(3, nullptr);
    sprite->precise = true;
    sprite->packedMasks = packed;
    sprite->maskCount = 3;
    sprite->separateMasks = true;

    twval info = kUndefined;
    auto numMasks = [&] {
        twval arg = BoxObject(sprite->GetWrapperUntraced());
        info = InvokeFunction(kUndefined, CurrentThread().globalObject->GetPropertyByName("sprite_get_info"), 1, &arg);
        return ValueToObjectOrNull(info)->GetPropertyByName("num_masks");
    };
    EXPECT_EQ(numMasks(), kTrue);
    // A pixel test unpacks them.
    EXPECT_TRUE(sprite->CollidePoint(0, 10, 10, 1, 1, 0, 10, 10));
    EXPECT_EQ(numMasks(), BoxInt32(3));
    DeleteSprite(sprite);
}

}  // namespace
