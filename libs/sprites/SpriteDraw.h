// Sprite drawing beside CSpriteTW's Draw* members: the tiling of one page entry or one whole
// texture, the drawers of the other sprite kinds, and the index of sprites per texture group.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tw {

class CSpriteTW;
struct Texture;
struct TexturePageEntry;

// The entry's untrimmed frame repeated from (x, y) across the current room's visible rectangle;
// nothing without a current room.
void DrawTiledPageEntry(const TexturePageEntry* entry, float x, float y, float xscale, float yscale, bool tileX,
                        bool tileY, uint32_t colour, float alpha);
// The same over the area [left, right) × [top, bottom).
void DrawTiledPageEntryIn(const TexturePageEntry* entry, float x, float y, float xscale, float yscale, bool tileX,
                          bool tileY, float left, float top, float right, float bottom, uint32_t colour, float alpha);
// A whole texture repeated over 0..640 × 0..480.
void DrawTiledTexture(Texture* texture, float x, float y, float xscale, float yscale, bool tileX, bool tileY,
                      uint32_t colour, float alpha);

// A bitmap frame laid out through the sprite's nine-slice settings for a target of width × height
// (signed: a negative size mirrors that axis about the scaled origin), turned by the angle in
// degrees about (x, y). The frame wraps; nothing for a null sprite, another kind or no frames.
// When every tile mode is stretch the nine cells go straight into the batch; otherwise the
// triangles are built once per size, sprite and frame into the settings' cache (NineSliceDraw.h).
void DrawNineSlice(CSpriteTW* sprite, float x, float y, float width, float height, float angle, uint32_t colour,
                   float alpha, int32_t frame);
// Drawers of the other sprite kinds (VectorSprite.cpp, SkeletonSprite.cpp).
void DrawVectorSpriteFrame(CSpriteTW* sprite, int32_t frame, float xOrigin, float yOrigin, float x, float y,
                           float xscale, float yscale, float angle, uint32_t colour, float alpha);
void DrawSkeletonSprite(CSpriteTW* sprite, float subImage, float x, float y, float xscale, float yscale, float angle,
                        uint32_t colour, float alpha);
// Whether a bitmap sprite has nine-slice settings and they are enabled.
bool NineSliceEnabled(const CSpriteTW* sprite);

// Texture-group name -> the sprites its "sprite" list names, in list order. Every group of the
// group list has an entry, empty when it names no sprite.
using SpriteGroupIndex = std::map<std::string, std::vector<CSpriteTW*>>;
SpriteGroupIndex& TextureGroupSpriteIndex();
// Empties the index and refills it from the texture groups' lists of that kind: each name gives the
// first sprite of the table with that name; names without a sprite are skipped.
void RebuildTextureGroupSpriteIndex(const char* kind, SpriteGroupIndex& index);
bool TextureGroupHasSprites(const char* group);

}  // namespace tw
