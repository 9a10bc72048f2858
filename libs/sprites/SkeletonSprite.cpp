// A skeleton sprite's payload: the section kept in place by the record reader becomes the
// sprite's SkeletonAnimation, and the sprite drawer's skeleton branch.
#include <cstring>

#include "sprites/CSpriteTW.h"
#include "sprites/SkeletonAnimation.h"
#include "sprites/SpriteDraw.h"

namespace tw {

namespace {

int32_t SkelSpriteWord(const uint8_t* block, int32_t index) {
    int32_t v;
    std::memcpy(&v, block + 4 * index, 4);
    return v;
}

}  // namespace

// Section: version, an unused word, JSON length, atlas length, then for versions 0 and 1 the one
// image's byte size, width and height, for versions 2 and 3 the image count; the texts follow.
// Other versions carry no skeleton. The reader has checked the header and texts against the chunk.
void LoadSpriteSkeletonData(CSpriteTW* sprite) {
    FreeSpriteSkeletonData(sprite);
    const uint8_t* block = sprite->skeletonBlock;
    const int64_t size = sprite->skeletonBlockSize;
    if (!block || size < 20) return;
    const int32_t version = SkelSpriteWord(block, 0);
    const int32_t json = SkelSpriteWord(block, 2), atlas = SkelSpriteWord(block, 3);
    if (version < 0 || version > 3) return;
    const int64_t header = version <= 1 ? 28 : 20;
    if (size < header) return;
    auto* animation = new SkeletonAnimation;
    animation->name = sprite->name;
    const uint8_t* section = block + header;
    const uint8_t* end = block + size;
    if (version <= 1) {
        animation->LoadSingleTexture(section, end, json, atlas, SkelSpriteWord(block, 4), SkelSpriteWord(block, 5),
                                     SkelSpriteWord(block, 6));
    } else {
        animation->LoadTextures(section, end, json, atlas, SkelSpriteWord(block, 4));
    }
    sprite->skeleton = animation;
}

void FreeSpriteSkeletonData(CSpriteTW* sprite) {
    delete sprite->skeleton;
    sprite->skeleton = nullptr;
}

void DrawSkeletonSprite(CSpriteTW* sprite, float subImage, float x, float y, float xscale, float yscale, float angle,
                        uint32_t colour, float alpha) {
    if (sprite->skeleton) sprite->skeleton->Draw(subImage, x, y, xscale, yscale, angle, colour, alpha);
}

}  // namespace tw
