/*
 * Turns a sprite, a subimage number and a placement into textured quads. The number is wrapped
 * into the frame count and picks a texture page entry or, for sprites without entries, one of the
 * sprite's own textures; DrawSimple and DrawPos draw from page entries alone. Draw first branches
 * on the sprite's kind and on nine-slicing, and DrawStretched goes through it. Tiling works out a
 * start and a count for each axis, caps them and emits one quad per tile. The last part keeps a
 * shared index from texture group name to sprites, which must be rebuilt when the sprite table or
 * the groups change, since it holds plain pointers.
 */
#include "sprites/SpriteDraw.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "render/Batch.h"
#include "render/Camera.h"
#include "render/DrawColour.h"
#include "render/Quads.h"
#include "render/TextureGroup.h"
#include "render/TextureTable.h"
#include "sprites/CSpriteTW.h"
#include "sprites/NineSlice.h"
#include "core/CoreChunks.h"

namespace tw {

namespace {

// π/180 in single precision, as every sprite angle is turned into radians.
constexpr float kDegreesToRadians = 0.0174532924f;

// Tiling stops after this many columns and tiles, however small the tile and large the area.
constexpr double kMaxTiledColumns = 65536.0;
constexpr double kMaxTiledQuads = 262144.0;

// Truncation toward zero that saturates; NaN gives 0.
int32_t TruncToInt32(double v) {
    // NaN has to be caught first: it would fail both range tests and reach the cast, which is
    // undefined for values an int32 cannot hold.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int32_t>(v);
}

// The % operator keeps the sign of the dividend, so -1 with four frames gives -1 and then 3, while
// 9 gives 1. The count must be positive; callers return early when the sprite has no frames.
int32_t WrapFrame(int32_t frame, int32_t count) {
    const int32_t r = frame % count;
    return r < 0 ? r + count : r;
}

// The entry in a wrapped frame's slot (null when the slot is empty or the list is short).
const TexturePageEntry* EntryAt(const CSpriteTW& sprite, int32_t frame) {
    return static_cast<size_t>(frame) < sprite.frames.size() ? sprite.frames[static_cast<size_t>(frame)] : nullptr;
}

// A sprite with frames but no page entries draws a wrapped frame from its own texture of that
// number; false when it has none.
bool OwnFrameTexture(const CSpriteTW& sprite, int32_t frame, int32_t* id) {
    // On failure the id is left unwritten, so callers must test the result before they read it.
    if (static_cast<size_t>(frame) >= sprite.ownTextures.size()) return false;
    *id = sprite.ownTextures[static_cast<size_t>(frame)];
    return true;
}

Texture* OwnFrameTextureRecord(const CSpriteTW& sprite, int32_t frame) {
    int32_t id;
    return OwnFrameTexture(sprite, frame, &id) ? GetTexture(id) : nullptr;
}

// The embedded sequence is not loaded yet; its offset tells whether the sprite has one.
bool HasOwnSequence(const CSpriteTW& sprite) { return sprite.sequenceOffset != 0; }

// The GPU id a batch takes for a record (a record borrowing the placeholder draws with its id).
int32_t GpuTextureId(const Texture* texture, int32_t fallback) {
    const int32_t id = GetTextureId(texture);
    return id == -1 ? fallback : id;
}

void ReportDrawFailure(const CSpriteTW& sprite) {
    std::printf("Error attempting to draw sprite %s\n", sprite.name.c_str());
}

// One axis of a tiling: the first tile's start and the number of tiles.
struct TileAxis {
    // A double, so that huge counts can be compared and capped before they are converted to an
    // integer.
    float start = 0;
    double count = 0;
};

// With tiling, the start falls before the low edge and the count reaches past the high one. For
// step 32, position 40 and an area from 0 to 320, the start is 8 - 32 = -24, the total 415 and the
// count 13, so the tiles run from -24 to 392. Without tiling there is one tile at the position
// itself.
TileAxis TilingAxis(bool tile, float position, float step, float low, float high) {
    TileAxis axis;
    float total;
    if (tile) {
        const float span = high - low;
        total = ((step - 1.0f + span) / step + 2.0f) * step;
        axis.start = std::fmod(position - low, step) + low - step;
    } else {
        total = step;
        axis.start = position;
    }
    // A step of 0 makes this NaN, which fails the test below and leaves the count at 0.
    const double count = std::ceil(static_cast<double>(total / step));
    // Non-finite starts, steps or areas tile nothing.
    if (std::isfinite(axis.start) && count >= 1.0) axis.count = count;
    return axis;
}

// The columns and rows of a tiling, capped.
bool TilingGrid(TileAxis& across, TileAxis& down) {
    if (!(across.count >= 1.0) || !(down.count >= 1.0)) return false;
    // Columns are limited first and the rows get what remains of the quad budget: 65536 columns
    // leave 4 rows, and 1000 columns by 300 rows become 1000 by 262.
    if (across.count > kMaxTiledColumns) across.count = kMaxTiledColumns;
    if (across.count * down.count > kMaxTiledQuads) down.count = std::floor(kMaxTiledQuads / across.count);
    return down.count >= 1.0;
}

}  // namespace

// ---- CSpriteTW ----

void CSpriteTW::Draw(float subImage, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                     float alpha) {
    if (frameCount < 1) return;
    switch (kind) {
        case kSpriteSkeleton:
            DrawSkeletonSprite(this, subImage, x, y, xscale, yscale, angle, colour, alpha);
            return;
        case kSpriteVector:
            // The subimage is passed on truncated but not wrapped, as it is for a nine-slice
            // below.
            DrawVectorSpriteFrame(this, TruncToInt32(subImage), static_cast<float>(xOrigin),
                                  static_cast<float>(yOrigin), x, y, xscale, yscale, angle, colour, alpha);
            return;
        case kSpriteBitmap:
            // A nine-slice takes a target size in pixels instead of a scale: a sprite 32 wide at
            // scale 2 is asked for at 64.
            if (NineSliceEnabled(this)) {
                DrawNineSlice(this, x, y, static_cast<float>(width) * xscale, static_cast<float>(height) * yscale,
                              angle, colour, alpha, TruncToInt32(subImage));
                return;
            }
            DrawBitmapFrame(subImage, x, y, xscale, yscale, angle, colour, colour, colour, colour, alpha);
            return;
        default:
            return;
    }
}

void CSpriteTW::DrawBitmapFrame(float subImage, float x, float y, float xscale, float yscale, float angle,
                                uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) {
    // Tested again because this method can be called without going through Draw, and WrapFrame
    // divides by the count.
    if (frameCount < 1) return;
    // Rounds down before wrapping, so with four frames 2.9 shows frame 2 and -0.5 becomes -1, the
    // last frame.
    const int32_t frame = WrapFrame(TruncToInt32(std::floor(static_cast<double>(subImage))), frameCount);
    const float radians = angle * kDegreesToRadians;
    const float xo = static_cast<float>(xOrigin), yo = static_cast<float>(yOrigin);
    bool drawn;
    // Page entries win whenever the sprite has any; an empty slot among them does not fall back to
    // the sprite's own textures.
    if (!frames.empty()) {
        drawn = DrawPageEntryExt(EntryAt(*this, frame), xo, yo, x, y, xscale, yscale, radians, c1, c2, c3, c4, alpha);
    } else {
        drawn = DrawTextureExt(OwnFrameTextureRecord(*this, frame), xo, yo, x, y, xscale, yscale, radians, c1, c2, c3,
                               c4, alpha);
    }
    if (!drawn) ReportDrawFailure(*this);
}

void CSpriteTW::DrawSimple(float x, float y, int32_t subImage) {
    // Sprites without page entries are left undrawn here, with no failure message.
    if (frameCount < 1 || frames.empty()) return;
    const int32_t frame = WrapFrame(subImage, frameCount);
    const TexturePageEntry* e = EntryAt(*this, frame);
    if (!e) return;
    Texture* t = GetTexture(e->texture);
    if (!t) return;
    const uint32_t alphaByte = GetDrawAlphaByte();
    // The nine-slice path takes alpha as a fraction, so the byte is divided by 255; the plain path
    // below packs the byte straight into the vertex colour.
    if (NineSliceEnabled(this)) {
        DrawNineSlice(this, x, y, static_cast<float>(width), static_cast<float>(height), 0.0f, 0xFFFFFFu,
                      static_cast<float>(alphaByte) / 255.0f, frame);
        return;
    }
    // The entry's offset puts the stored pixels back at their place in the frame, then the origin
    // is taken off: offset 3, x 100 and origin 16 give a left edge of 87.
    const float left = static_cast<float>(e->x_offset) + x - static_cast<float>(xOrigin);
    const float top = static_cast<float>(e->y_offset) + y - static_cast<float>(yOrigin);
    // Sampling runs between the centres of the outermost texels, so filtering does not pull in
    // neighbours on the page. An entry at 10 and 32 wide is sampled from 10.5 to 41.5.
    const float u0 = (e->x + 0.5f) * t->texelWidth, v0 = (e->y + 0.5f) * t->texelHeight;
    const float u1 = (e->x + e->w - 0.5f) * t->texelWidth, v1 = (e->y + e->h - 0.5f) * t->texelHeight;
    const uint32_t c = 0xFFFFFFu | (alphaByte << 24);
    DrawTexturedQuad(GpuTextureId(t, e->texture), left, top, left + e->w, top + e->h, u0, v0, u1, v1, c, c, c, c);
}

void CSpriteTW::DrawPos(int32_t subImage, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                        float y4, uint32_t colour, float alpha) {
    if (frameCount < 1 || frames.empty()) return;
    // Must come before the wrap, which would turn a negative number into a valid frame. Sprites
    // without a sequence do wrap it.
    if (subImage < 0 && HasOwnSequence(*this)) return;
    const TexturePageEntry* e = EntryAt(*this, WrapFrame(subImage, frameCount));
    if (!DrawPageEntryPos(e, x1, y1, x2, y2, x3, y3, x4, y4, colour, alpha)) ReportDrawFailure(*this);
}

void CSpriteTW::DrawPart(int32_t subImage, float left, float top, float w, float h, float x, float y, float xscale,
                         float yscale, uint32_t colour, float alpha) {
    // Neither the sprite's origin nor the entry's offset is applied: x and y place the top left
    // corner of the part, and left and top count from the entry's corner on the page. The
    // rectangle is used as given, without clipping.
    if (frameCount < 1) return;
    const int32_t frame = WrapFrame(subImage, frameCount);
    Texture* t;
    int32_t gpu;
    float u0, v0, u1, v1;
    if (!frames.empty()) {
        const TexturePageEntry* e = EntryAt(*this, frame);
        if (!e || !(t = GetTexture(e->texture))) return;
        gpu = GpuTextureId(t, e->texture);
        u0 = (e->x + left + 0.5f) * t->texelWidth;
        v0 = (e->y + top + 0.5f) * t->texelHeight;
        u1 = (e->x + left + w - 0.5f) * t->texelWidth;
        v1 = (e->y + top + h - 0.5f) * t->texelHeight;
    } else {
        int32_t id;
        // A frame without a texture is skipped silently, unlike in DrawGeneral, which reports it.
        if (!OwnFrameTexture(*this, frame, &id) || !(t = GetTexture(id))) return;
        gpu = GpuTextureId(t, id);
        u0 = (left + 0.5f) * t->texelWidth;
        v0 = (top + 0.5f) * t->texelHeight;
        u1 = (left + w - 0.5f) * t->texelWidth;
        v1 = (top + h - 0.5f) * t->texelHeight;
    }
    const uint32_t c = MakeColourAlpha(colour, alpha);
    // The scale affects only the size on screen: a part 16 wide at scale 2 covers 32, while the
    // texture coordinates stay those of 16 texels.
    DrawTexturedQuad(gpu, x, y, x + w * xscale, y + h * yscale, u0, v0, u1, v1, c, c, c, c);
}

void CSpriteTW::DrawGeneral(int32_t subImage, float left, float top, float w, float h, float x, float y,
                            float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                            uint32_t c4, float alpha) {
    if (frameCount < 1) return;
    if (subImage < 0 && HasOwnSequence(*this)) return;
    const int32_t frame = WrapFrame(subImage, frameCount);
    const float radians = angle * kDegreesToRadians;
    bool drawn;
    if (!frames.empty()) {
        drawn = DrawTextureGeneral(EntryAt(*this, frame), left, top, w, h, x, y, xscale, yscale, radians, c1, c2, c3,
                                   c4, alpha);
    } else {
        int32_t id;
        // The result of the draw call below is not used, so whether the texture exists is settled
        // beforehand and decides about the report.
        drawn = OwnFrameTexture(*this, frame, &id) && TextureExists(id);
        if (drawn) DrawTexturePartGeneral(id, left, top, w, h, x, y, xscale, yscale, radians, c1, c2, c3, c4, alpha);
    }
    if (!drawn) ReportDrawFailure(*this);
}

void CSpriteTW::DrawStretched(int32_t subImage, float x, float y, float w, float h, uint32_t colour, float alpha) {
    // Written as negated comparisons so that NaN sizes are turned away together with zero and
    // negative ones.
    if (!(w > 0.0f) || !(h > 0.0f)) return;
    // The width and height are divisors below, so they must be positive.
    if (frameCount < 1 || width <= 0 || height <= 0) return;
    if (subImage < 0 && HasOwnSequence(*this)) return;
    // Turns the wanted size into a scale, so 80 for a sprite 32 wide becomes 2.5. Going through
    // Draw lets every kind of sprite stretch, and a nine-slice multiplies the scale back into the
    // size.
    Draw(static_cast<float>(subImage), x, y, w / static_cast<float>(width), h / static_cast<float>(height), 0.0f,
         colour, alpha);
}

void CSpriteTW::DrawTiled(int32_t subImage, float x, float y, float xscale, float yscale, bool tileX, bool tileY,
                          uint32_t colour, float alpha) {
    if (frameCount < 1) return;
    const int32_t frame = WrapFrame(subImage, frameCount);
    if (!frames.empty()) {
        // An empty slot draws nothing and is not reported.
        if (const TexturePageEntry* e = EntryAt(*this, frame))
            DrawTiledPageEntry(e, x, y, xscale, yscale, tileX, tileY, colour, alpha);
    } else if (Texture* t = OwnFrameTextureRecord(*this, frame)) {
        DrawTiledTexture(t, x, y, xscale, yscale, tileX, tileY, colour, alpha);
    }
}

void CSpriteTW::DrawTiled(int32_t subImage, float x, float y, float xscale, float yscale, bool tileX, bool tileY,
                          float visibleLeft, float visibleTop, float visibleWidth, float visibleHeight,
                          uint32_t colour, float alpha) {
    if (frameCount < 1) return;
    const int32_t frame = WrapFrame(subImage, frameCount);
    if (!frames.empty()) {
        // The area arrives as a corner and a size, but the tiling wants edges: left 100 and width
        // 640 become 100 and 740.
        if (const TexturePageEntry* e = EntryAt(*this, frame))
            DrawTiledPageEntryIn(e, x, y, xscale, yscale, tileX, tileY, visibleLeft, visibleTop,
                                 visibleLeft + visibleWidth, visibleTop + visibleHeight, colour, alpha);
    } else if (Texture* t = OwnFrameTextureRecord(*this, frame)) {
        DrawTiledTexture(t, x, y, xscale, yscale, tileX, tileY, colour, alpha);
    }
}

// ---- tiling ----

void DrawTiledPageEntry(const TexturePageEntry* entry, float x, float y, float xscale, float yscale, bool tileX,
                        bool tileY, uint32_t colour, float alpha) {
    int32_t left, top, right, bottom;
    // Without a visible rectangle there is no area to fill, so nothing is drawn, not even a sprite
    // that tiles on neither axis.
    if (!GetCurrentRoomVisibleRect(left, top, right, bottom)) return;
    DrawTiledPageEntryIn(entry, x, y, xscale, yscale, tileX, tileY, static_cast<float>(left),
                         static_cast<float>(top), static_cast<float>(right), static_cast<float>(bottom), colour,
                         alpha);
}

void DrawTiledPageEntryIn(const TexturePageEntry* e, float x, float y, float xscale, float yscale, bool tileX,
                          bool tileY, float left, float top, float right, float bottom, uint32_t colour,
                          float alpha) {
    if (!e) return;
    Texture* t = GetTexture(e->texture);
    if (!t) return;
    // Tiles are spaced by the untrimmed size while each quad covers only the cropped part, so
    // trimmed borders remain as gaps. With an original width of 64, offset 4, crop width 50 and
    // scale 1, each tile draws from 4 to 54 of its 64.
    const float stepX = static_cast<float>(e->original_width) * xscale;
    const float stepY = static_cast<float>(e->original_height) * yscale;
    TileAxis across = TilingAxis(tileX, x, stepX, left, right);
    TileAxis down = TilingAxis(tileY, y, stepY, top, bottom);
    if (!TilingGrid(across, down)) return;
    const float u0 = (e->x + 0.5f) * t->texelWidth, v0 = (e->y + 0.5f) * t->texelHeight;
    const float u1 = (e->x + e->w - 0.5f) * t->texelWidth, v1 = (e->y + e->h - 0.5f) * t->texelHeight;
    const float offsetX = static_cast<float>(e->x_offset) * xscale, offsetY = static_cast<float>(e->y_offset) * yscale;
    const float tileW = static_cast<float>(e->crop_width) * xscale, tileH = static_cast<float>(e->crop_height) * yscale;
    const uint32_t c = MakeColourAlpha(colour, alpha);
    const int32_t gpu = GpuTextureId(t, e->texture);
    // The counts are finite and capped by now, so the conversion cannot overflow.
    const auto columns = static_cast<int64_t>(across.count), rows = static_cast<int64_t>(down.count);
    for (int64_t j = 0; j < rows; ++j) {
        // Each position is computed from the index instead of adding up steps, which keeps
        // rounding errors from growing along a long row or column.
        const float tileTop = down.start + offsetY + static_cast<float>(j) * stepY;
        for (int64_t i = 0; i < columns; ++i) {
            const float tileLeft = across.start + offsetX + static_cast<float>(i) * stepX;
            DrawTexturedQuad(gpu, tileLeft, tileTop, tileLeft + tileW, tileTop + tileH, u0, v0, u1, v1, c, c, c, c);
        }
    }
}

void DrawTiledTexture(Texture* t, float x, float y, float xscale, float yscale, bool tileX, bool tileY,
                      uint32_t colour, float alpha) {
    if (!t) return;
    // One texture holds the whole frame, so the step and the quad share a size and the coordinates
    // run from 0 to 1 without an inset.
    const float stepX = static_cast<float>(t->width) * xscale, stepY = static_cast<float>(t->height) * yscale;
    // The area is fixed and does not follow the view. A texture 64 wide at x 0 and scale 1 starts
    // at -64 and takes 13 columns, ending at 768.
    TileAxis across = TilingAxis(tileX, x, stepX, 0.0f, 640.0f);
    TileAxis down = TilingAxis(tileY, y, stepY, 0.0f, 480.0f);
    if (!TilingGrid(across, down)) return;
    const uint32_t c = MakeColourAlpha(colour, alpha);
    const int32_t gpu = GetTextureId(t);
    const auto columns = static_cast<int64_t>(across.count), rows = static_cast<int64_t>(down.count);
    for (int64_t j = 0; j < rows; ++j) {
        const float tileTop = down.start + static_cast<float>(j) * stepY;
        for (int64_t i = 0; i < columns; ++i) {
            const float tileLeft = across.start + static_cast<float>(i) * stepX;
            DrawTexturedQuad(gpu, tileLeft, tileTop, tileLeft + stepX, tileTop + stepY, 0.0f, 0.0f, 1.0f, 1.0f, c, c,
                             c, c);
        }
    }
}

// The sprite must not be null, but its nine-slice data may be. Data that is present but switched
// off counts as none.
bool NineSliceEnabled(const CSpriteTW* sprite) {
    const CNineSliceData* nineSlice = sprite->GetNineSlice();
    return sprite->kind == kSpriteBitmap && nineSlice && nineSlice->enabled;
}

// ---- sprites by texture group ----

SpriteGroupIndex& TextureGroupSpriteIndex() {
    static SpriteGroupIndex index;
    return index;
}

void RebuildTextureGroupSpriteIndex(const char* kind, SpriteGroupIndex& index) {
    // Sprites are appended below, so entries from an earlier build would otherwise appear twice or
    // point to sprites since removed.
    index.clear();
    // The first sprite of each name, as a search of the table from index 0 would find it.
    std::unordered_map<std::string_view, CSpriteTW*> firstByName;
    const ResourceTable& table = SpriteTable();
    // emplace keeps the entry already there, so the lowest index wins for a repeated name. The
    // keys are views into the sprites' own names, so the map must not outlive this call or a
    // renaming.
    for (size_t i = 0; i < table.items.size(); ++i)
        if (auto* sprite = static_cast<CSpriteTW*>(table.items[i])) firstByName.emplace(sprite->name, sprite);
    for (int32_t g = 0; g < TextureGroupCount(); ++g) {
        const TextureGroupInfo* group = GetTextureGroup(g);
        // Looking the name up creates the entry, so a group without sprites still gets an empty
        // list. Groups that share a name, or have none, share one list.
        std::vector<CSpriteTW*>& sprites = index[group->name ? group->name : ""];
        for (const TextureGroupResources& list : group->resources) {
            if (!list.kind || std::strcmp(list.kind, kind) != 0) continue;
            for (const char* name : list.names) {
                if (!name) continue;
                auto found = firstByName.find(name);
                // Names that match no sprite are dropped, and a name listed twice adds its sprite
                // twice.
                if (found != firstByName.end()) sprites.push_back(found->second);
            }
        }
    }
}

// Tells whether the index knows the group's name, which includes groups whose list is empty. It
// answers from the last rebuild, and a null name gives false.
bool TextureGroupHasSprites(const char* group) {
    const SpriteGroupIndex& index = TextureGroupSpriteIndex();
    return group && index.find(group) != index.end();
}

}  // namespace tw
