// The layer element drawers. Untrimmed tilesets are drawn by writing the visible cells' quads
// straight into reserved batch memory; trimmed ones go through the general page-entry emitter one
// tile at a time, placed, scaled and turned so that both give the same picture.
#include "views/TileDraw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "render/Batch.h"
#include "render/DefaultProgram.h"
#include "render/DrawColour.h"
#include "render/Quads.h"
#include "render/RenderState.h"
#include "images/TexturePageEntry.h"
#include "render/TextureTable.h"
#include "instances/Instance.h"
#include "sprites/SpriteComponent.h"
#include "rooms/Background.h"
#include "rooms/Room.h"
#include "rooms/Tilemap.h"
#include "rooms/Tileset.h"
#include "views/TilesetTextures.h"
#include "sprites/CSpriteTW.h"
#include "sprites/SkeletonInstance.h"
#include "sprites/SpriteDraw.h"

namespace tw {

namespace {

TilemapDrawStats gStats;

constexpr int32_t kDrawEvent = 8;
constexpr uint32_t kQuadsPerReservation = GetMaxBatchVertices() / 6;

struct TileVertex {
    float x, y, z, u, v;
    uint32_t colour;
};
static_assert(sizeof(TileVertex) == kDefaultVertexStride);

// Which edge each corner of the quad takes (top-left, top-right, bottom-left, bottom-right): bit 0
// set for the right edge (else left), bit 1 for the bottom (else top). Rows by mirror | flip << 1 |
// rotate << 2.
constexpr uint8_t kCorners[8][4] = {
    {0, 1, 2, 3},  // plain
    {1, 0, 3, 2},  // mirrored
    {2, 3, 0, 1},  // flipped
    {3, 2, 1, 0},  // mirrored and flipped
    {2, 0, 3, 1},  // turned
    {3, 1, 2, 0},  // mirrored, turned
    {0, 2, 1, 3},  // flipped, turned
    {1, 3, 0, 2},  // mirrored, flipped, turned
};

int32_t CornerRow(uint32_t word) { return static_cast<int32_t>((word >> 28) & 7); }

// Six vertices (top-left, top-right, bottom-left, bottom-left, top-right, bottom-right) of one tile.
void WriteTileQuad(TileVertex* out, float x0, float y0, float x1, float y1, float z, float u0, float v0, float u1,
                   float v1, uint32_t word, uint32_t colour) {
    const uint8_t* corners = kCorners[CornerRow(word)];
    auto corner = [&](int32_t i, float x, float y) {
        const uint8_t c = corners[i];
        return TileVertex{x, y, z, (c & 1) ? u1 : u0, (c & 2) ? v1 : v0, colour};
    };
    const TileVertex tl = corner(0, x0, y0), tr = corner(1, x1, y0), bl = corner(2, x0, y1), br = corner(3, x1, y1);
    out[0] = tl;
    out[1] = tr;
    out[2] = bl;
    out[3] = bl;
    out[4] = tr;
    out[5] = br;
}

// The texture coordinates of tile image `image` on an untrimmed page.
void TileUVs(const TilesetUVInfo& uv, const CBackgroundTW* tileset, uint32_t image, float& u0, float& v0, float& u1,
             float& v1) {
    const uint32_t columns = static_cast<uint32_t>(tileset->columns);
    u0 = uv.u0 + static_cast<float>(image % columns) * uv.strideU;
    v0 = uv.v0 + static_cast<float>(image / columns) * uv.strideV;
    u1 = u0 + uv.tileU;
    v1 = v0 + uv.tileV;
}

// One tile of a trimmed page through the general emitter: the corner table's picture made from a
// position, a signed scale and a quarter turn.
void DrawTrimmedTile(const TilesetUVInfo& uv, const CBackgroundTW* tileset, uint32_t image, uint32_t word, float ox,
                     float oy, uint32_t colour, double alpha) {
    const uint32_t columns = static_cast<uint32_t>(tileset->columns);
    const float cellW = static_cast<float>(tileset->tileWidth + 2 * tileset->tileHSep);
    const float cellH = static_cast<float>(tileset->tileHeight + 2 * tileset->tileVSep);
    const float left = static_cast<float>(image % columns) * cellW * uv.scaleX + tileset->tileHSep * uv.scaleX;
    const float top = static_cast<float>(image / columns) * cellH * uv.scaleY + tileset->tileVSep * uv.scaleY;
    const float width = tileset->tileWidth * uv.scaleX;
    const float height = tileset->tileHeight * uv.scaleY;
    const float xs = (word & kTileMirror) ? -1.0f : 1.0f;
    const float ys = (word & kTileFlip) ? -1.0f : 1.0f;
    const float hw = tileset->tileWidth / 2.0f, hh = tileset->tileHeight / 2.0f;
    float x, y, angle = 0;
    if (word & kTileRotate) {
        x = ox + hh + hh * ys;
        y = oy + hw - hw * xs;
        angle = static_cast<float>(-90.0 * std::numbers::pi / 180.0);
    } else {
        x = ox + hw - hw * xs;
        y = oy + hh - hh * ys;
    }
    DrawTextureGeneral(uv.entry, left, top, width, height, x, y, xs / uv.scaleX, ys / uv.scaleY, angle, colour, colour,
                       colour, colour, alpha);
}

// A float as an int32 truncated toward zero, clamped to the int32 range (NaN gives 0).
int32_t TruncToInt(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// The frame a tilemap shows: its frame truncated, kept within the tileset's frames.
int64_t TilemapFrame(const CLayerTilemapElement* tilemap) {
    const float f = tilemap->frame;
    return std::isfinite(f) && std::fabs(f) < 1e9f ? static_cast<int64_t>(f) : 0;
}

// Whether the default drawing of an instance would put nothing on the target: a box around every
// quad its bitmap sprite can draw, at the current draw depth and through the current transform,
// lies wholly beyond one side of the clip volume, where the device drops every triangle of it. The
// box is widened and the sides pushed out a little, so rounding can keep a sprite that
// draws nothing but never drops one that touches a pixel. Sprites drawn any other way (other
// kinds, nine-slices, frames of their own textures, a missing frame or texture, a shader of the
// game's) are always drawn.
bool SpriteWhollyOffView(const CInstance* instance, const SpriteComponent* component, const CSpriteTW* sprite) {
    if (sprite->kind != kSpriteBitmap || sprite->frameCount < 1 || sprite->frames.empty()) return false;
    if (GetRenderState()->shader != GetDefaultShader() || NineSliceEnabled(sprite)) return false;
    int32_t frame = TruncToInt(component->imageIndex) % sprite->frameCount;
    if (frame < 0) frame += sprite->frameCount;
    if (static_cast<size_t>(frame) >= sprite->frames.size()) return false;
    const TexturePageEntry* e = sprite->frames[static_cast<size_t>(frame)];
    if (!e || !TextureExists(e->texture)) return false;

    // The sprite's rectangle and the frame's quads (the plain path draws the trimmed size, the
    // general one the crop size), about the origin.
    const float quadW = std::max({static_cast<float>(e->w), static_cast<float>(e->crop_width), 1.0f});
    const float quadH = std::max({static_cast<float>(e->h), static_cast<float>(e->crop_height), 1.0f});
    const float xo = static_cast<float>(sprite->xOrigin), yo = static_cast<float>(sprite->yOrigin);
    float x0 = std::min(0.0f, static_cast<float>(e->x_offset)) - xo;
    float x1 = std::max(static_cast<float>(sprite->width), e->x_offset + quadW) - xo;
    float y0 = std::min(0.0f, static_cast<float>(e->y_offset)) - yo;
    float y1 = std::max(static_cast<float>(sprite->height), e->y_offset + quadH) - yo;
    if (!component->IsPlainDraw()) {
        const float sx = instance->imageXScale, sy = instance->imageYScale;
        const float ax = x0 * sx, bx = x1 * sx, ay = y0 * sy, by = y1 * sy;
        x0 = std::min(ax, bx);
        x1 = std::max(ax, bx);
        y0 = std::min(ay, by);
        y1 = std::max(ay, by);
        if (instance->imageAngle != 0.0f) {
            // Turned about the origin it stays within the circle through the farthest corner.
            const float rx = std::max(std::fabs(x0), std::fabs(x1)), ry = std::max(std::fabs(y0), std::fabs(y1));
            const float r = std::sqrt(rx * rx + ry * ry);
            x0 = y0 = -r;
            x1 = y1 = r;
        }
    }
    // A unit more, and more still far from 0 where the emitter's floats are coarser.
    const double x = instance->x, y = instance->y;
    const double padX = 1.0 + 1e-5 * (std::fabs(x) + std::fabs(x0) + std::fabs(x1));
    const double padY = 1.0 + 1e-5 * (std::fabs(y) + std::fabs(y0) + std::fabs(y1));
    const double left = x + x0 - padX, right = x + x1 + padX;
    const double top = y + y0 - padY, bottom = y + y1 + padY;
    if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(top) || !std::isfinite(bottom)) return false;

    // Clip coordinates of the four corners (points are row vectors: p' = p x M).
    const float* m = GetMatrices()[kMatrixWorldViewProjection].m;
    const double z = GetDrawDepth();
    const double corners[4][2] = {{left, top}, {right, top}, {left, bottom}, {right, bottom}};
    double clip[4][4];
    for (int32_t i = 0; i < 4; ++i)
        for (int32_t c = 0; c < 4; ++c)
            clip[i][c] = corners[i][0] * m[c] + corners[i][1] * m[4 + c] + z * m[8 + c] + m[12 + c];
    constexpr double kMargin = 1.0 / 256.0;
    // Distances from x = -w, x = w, y = -w and y = w, positive inside.
    auto beyond = [&](int32_t axis, double sign) {
        for (const auto& p : clip)
            if (!(p[3] + sign * p[axis] < -kMargin * std::fabs(p[3]))) return false;
        return true;
    };
    return beyond(0, 1.0) || beyond(0, -1.0) || beyond(1, 1.0) || beyond(1, -1.0);
}

}  // namespace

const TilemapDrawStats& LastTilemapDrawStats() { return gStats; }

void DrawTilemap(const VisibleRect& rect, CLayer* layer, CLayerTilemapElement* tilemap, float x, float y, float depth) {
    gStats = TilemapDrawStats{};
    if (!tilemap || !tilemap->data) return;
    const CBackgroundTW* tileset = GetTileset(tilemap->backgroundIndex);
    if (!tileset || !tileset->IsUsable()) return;
    TilesetUVInfo uv;
    if (!GetTilesetUVInfo(tileset, uv)) return;

    float px = x, py = y, z = depth;
    if (layer) {
        px = layer->xOffset + tilemap->x;
        py = layer->yOffset + tilemap->y;
        z = GetDrawDepth();
    }
    const uint32_t mask = tilemap->dataMask & static_cast<uint32_t>(GlobalTileMask());
    const int64_t frame = TilemapFrame(tilemap);
    const int32_t tw = tileset->tileWidth, th = tileset->tileHeight;
    // Only cells inside the array are read, also after the size was set past it.
    const int32_t width = tilemap->width;
    const int32_t height =
        width > 0 ? static_cast<int32_t>(std::min<int64_t>(tilemap->height, tilemap->capacity / width)) : 0;

    if (!uv.untrimmed) {
        // In a layer, cells the view cannot see are passed over; a turned tile may reach past its
        // cell, so two tiles' lengths more on every side are drawn.
        int64_t c0 = 0, c1 = width, r0 = 0, r1 = height;
        if (layer) {
            const int64_t reach = 2 * std::max<int64_t>(tw, th);
            const int64_t ix = TruncToInt(px), iy = TruncToInt(py);
            c0 = std::max<int64_t>(0, (static_cast<int64_t>(TruncToInt(rect.left)) - reach - ix) / tw);
            c1 = std::min<int64_t>(width, (static_cast<int64_t>(TruncToInt(rect.right)) + reach - ix + tw) / tw);
            r0 = std::max<int64_t>(0, (static_cast<int64_t>(TruncToInt(rect.top)) - reach - iy) / th);
            r1 = std::min<int64_t>(height, (static_cast<int64_t>(TruncToInt(rect.bottom)) + reach - iy + th) / th);
        }
        for (int64_t r = r0; r < r1; ++r)
            for (int64_t c = c0; c < c1; ++c) {
                const uint32_t word = tilemap->data[c + r * width] & mask;
                const uint32_t image = tileset->FrameEntry(word & kTileIndexMask, frame);
                if (image == 0) continue;
                DrawTrimmedTile(uv, tileset, image, word, px + static_cast<float>(c * tw),
                                py + static_cast<float>(r * th), 0xFFFFFFFFu, 1.0);
            }
        return;
    }

    const int64_t ix = TruncToInt(px), iy = TruncToInt(py);
    const int64_t c0 = std::max<int64_t>(0, (static_cast<int64_t>(TruncToInt(rect.left)) - ix) / tw);
    const int64_t c1 = std::min<int64_t>(width, (static_cast<int64_t>(TruncToInt(rect.right)) - ix + tw) / tw);
    const int64_t r0 = std::max<int64_t>(0, (static_cast<int64_t>(TruncToInt(rect.top)) - iy) / th);
    const int64_t r1 = std::min<int64_t>(height, (static_cast<int64_t>(TruncToInt(rect.bottom)) - iy + th) / th);
    if (r1 <= r0 || c1 <= c0) return;

    Texture* texture = GetTexture(uv.entry->texture);
    const int32_t gpuTexture = texture && GetTextureId(texture) != -1 ? GetTextureId(texture) : uv.entry->texture;
    int64_t cellsLeft = (r1 - r0) * (c1 - c0);
    uint32_t reserved = 0;
    TileVertex* out = nullptr;
    for (int64_t r = r0; r < r1; ++r) {
        for (int64_t c = c0; c < c1; ++c, --cellsLeft) {
            const uint32_t word = tilemap->data[c + r * width] & mask;
            const uint32_t image = tileset->FrameEntry(word & kTileIndexMask, frame);
            if (image == 0) continue;
            if (reserved == 0) {
                const auto n = static_cast<uint32_t>(std::min<int64_t>(kQuadsPerReservation, cellsLeft));
                out = static_cast<TileVertex*>(AllocVertices(kPrimTriangleList, gpuTexture, 6 * n));
                if (!out) return;
                if (gStats.reservationCount < 8) gStats.reservations[gStats.reservationCount] = static_cast<int32_t>(n);
                gStats.reservationCount += 1;
                reserved = n;
            }
            float u0, v0, u1, v1;
            TileUVs(uv, tileset, image, u0, v0, u1, v1);
            const float x0 = px + static_cast<float>(c * tw);
            const float y0 = py + static_cast<float>(r * th);
            WriteTileQuad(out, x0, y0, x0 + static_cast<float>(tw), y0 + static_cast<float>(th), z, u0, v0, u1, v1,
                          word, 0xFFFFFFFFu);
            out += 6;
            reserved -= 1;
        }
    }
    if (reserved > 0) {
        ReturnUnusedVertices(6 * reserved);
        gStats.returnedVertices = static_cast<int32_t>(6 * reserved);
    }
}

void DrawTile(const VisibleRect&, CBackgroundTW* tileset, uint32_t tileData, int32_t frame, float x, float y,
              float depth) {
    if (!tileset || !tileset->IsUsable()) return;
    TilesetUVInfo uv;
    if (!GetTilesetUVInfo(tileset, uv)) return;
    // The global mask applies here as it does to tilemaps, on both paths.
    const uint32_t word = tileData & static_cast<uint32_t>(GlobalTileMask());
    const uint32_t image = tileset->FrameEntry(word & kTileIndexMask, frame);
    if (image == 0) return;
    const uint32_t colour = GetDrawColour();
    if (!uv.untrimmed) {
        DrawTrimmedTile(uv, tileset, image, word, x, y, colour, GetDrawAlphaByte() / 255.0);
        return;
    }
    Texture* texture = GetTexture(uv.entry->texture);
    const int32_t gpuTexture = texture && GetTextureId(texture) != -1 ? GetTextureId(texture) : uv.entry->texture;
    auto* out = static_cast<TileVertex*>(AllocVertices(kPrimTriangleList, gpuTexture, 6));
    if (!out) return;
    float u0, v0, u1, v1;
    TileUVs(uv, tileset, image, u0, v0, u1, v1);
    WriteTileQuad(out, x, y, x + static_cast<float>(tileset->tileWidth), y + static_cast<float>(tileset->tileHeight),
                  depth, u0, v0, u1, v1, word, colour);
}

void DrawBackgroundElement(CRoomTW* room, const VisibleRect& rect, CLayer* layer, CLayerBackgroundElement* element) {
    if (!element || !element->background) return;
    const LayerBackground& b = *element->background;
    if (!b.visible) return;
    if (CSpriteTW* sprite = GetSprite(b.spriteIndex)) {
        float xscale = b.xscale, yscale = b.yscale;
        if (b.stretch && room) {
            const RoomSizeInfo* size = CRoomTW::GetSizeInfo(room);
            xscale = sprite->width != 0 ? static_cast<float>(size->width) / static_cast<float>(sprite->width) : 1.0f;
            yscale = sprite->height != 0 ? static_cast<float>(size->height) / static_cast<float>(sprite->height) : 1.0f;
        }
        const int32_t xOrigin = sprite->xOrigin, yOrigin = sprite->yOrigin;
        sprite->xOrigin = sprite->yOrigin = 0;
        sprite->DrawTiled(TruncToInt(b.imageIndex), layer ? layer->xOffset : 0.0f, layer ? layer->yOffset : 0.0f,
                          xscale, yscale, b.htiled != 0, b.vtiled != 0, rect.left, rect.top, rect.right - rect.left,
                          rect.bottom - rect.top, b.blend, b.alpha);
        sprite->xOrigin = xOrigin;
        sprite->yOrigin = yOrigin;
        return;
    }
    // No sprite: the whole target in the colour, whatever the view.
    const double alphaBytes = std::isnan(b.alpha) ? 0.0 : std::trunc(static_cast<double>(b.alpha) * 255.0);
    const auto alpha = static_cast<uint32_t>(std::clamp(alphaBytes, 0.0, 255.0));
    const uint32_t colour = alpha << 24 | (b.blend & 0xFFFFFF);
    float saved[3][16];
    GetMatrix(kMatrixWorld, saved[0]);
    GetMatrix(kMatrixView, saved[1]);
    GetMatrix(kMatrixProjection, saved[2]);
    const float savedDepth = GetDrawDepth();
    SetDrawDepth(1.0f);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    SetMatrix(kMatrixWorld, identity);
    SetMatrix(kMatrixView, identity);
    SetMatrix(kMatrixProjection, identity);
    DrawTexturedQuad(GetWhiteTextureId(), -1, -1, 1, 1, 0, 0, 1, 1, colour, colour, colour, colour);
    SetDrawDepth(std::trunc(savedDepth));
    SetMatrix(kMatrixWorld, saved[0]);
    SetMatrix(kMatrixView, saved[1]);
    SetMatrix(kMatrixProjection, saved[2]);
}

void DrawTileElement(CRoomTW*, const VisibleRect& rect, CLayer* layer, CLayerTileElement* element) {
    if (!element || !element->visible) return;
    const float ax = element->x, bx = element->x + element->xscale * static_cast<float>(element->regionWidth);
    const float ay = element->y, by = element->y + element->yscale * static_cast<float>(element->regionHeight);
    const float left = std::min(ax, bx), right = std::max(ax, bx);
    const float top = std::min(ay, by), bottom = std::max(ay, by);
    CSpriteTW* sprite = GetSprite(element->spriteIndex);
    if (!sprite) return;
    if (rect.right < left || rect.bottom < top || right < rect.left || bottom < rect.top) return;
    sprite->DrawPart(0, static_cast<float>(element->regionLeft), static_cast<float>(element->regionTop),
                     static_cast<float>(element->regionWidth), static_cast<float>(element->regionHeight),
                     element->x + (layer ? layer->xOffset : 0.0f), element->y + (layer ? layer->yOffset : 0.0f),
                     element->xscale, element->yscale, element->blend, element->alpha);
}

void DrawInstanceElement(CRoomTW*, const VisibleRect&, CLayer*, CLayerInstanceElement* element) {
    CInstance* instance = element ? element->instance : nullptr;
    if (!instance) return;
    constexpr uint32_t kHidden = kInstanceDeleted | kInstanceDeactivated | (1u << 16) | (1u << 20);
    if ((instance->flags & kHidden) != 0 || !instance->GetVisible()) return;
    SetDrawDepth(instance->depth);
    if (instance->HasEventMethod(kDrawEvent, 0)) {
        instance->PerformEvent(kDrawEvent, 0);
        return;
    }
    // The default drawing of a sprite the view cannot see is skipped.
    SpriteComponent* component = GetSpriteComponent(instance);
    CSpriteTW* sprite = component ? component->GetSprite() : nullptr;
    if (sprite && SpriteWhollyOffView(instance, component, sprite)) return;
    DrawInstanceSelf(instance);
}

void DrawInstanceSelf(CInstance* instance) {
    if (!instance) return;
    SetDrawDepth(instance->depth);
    SpriteComponent* component = GetSpriteComponent(instance);
    CSpriteTW* sprite = component ? component->GetSprite() : nullptr;
    if (!sprite) return;
    const int32_t frame = TruncToInt(component->imageIndex);
    // The quick path draws a bitmap frame's page rectangle only: vector and skeleton sprites
    // always go through their drawers.
    if (component->IsPlainDraw() && sprite->kind == kSpriteBitmap) {
        sprite->DrawSimple(instance->x, instance->y, frame);
        return;
    }
    // A skeleton follows the instance's image index in whole frames, and its animation events
    // reach this instance while it draws.
    CSkeletonInstance* saved = CurrentSkeletonInstance;
    if (sprite->kind == kSpriteSkeleton) CurrentSkeletonInstance = GetSkeletonInstance(instance);
    sprite->Draw(static_cast<float>(frame), instance->x, instance->y, instance->imageXScale, instance->imageYScale,
                 instance->imageAngle, component->imageBlend, component->imageAlpha);
    CurrentSkeletonInstance = saved;
}

void CInstance::DrawSelf() { DrawInstanceSelf(this); }

}  // namespace tw
