/*
 * Turns textures and texture-page entries into four-corner quads for the batch. The four functions
 * that take both an angle and four colours follow one path: check the texture, work out corner
 * offsets from the anchor, let Corners turn them through a Rotation, scale pixel positions to
 * texture coordinates, and end in EmitQuadVertices. Those with an angle and one colour forward to
 * them. DrawTextureTiled never rotates and fills memory from AllocVertices itself, one fan per
 * tile. Nothing is remembered between calls, though DrawTextureExt may write a size into a texture
 * that has none.
 */
#include "render/Quads.h"

#include <cmath>
#include <cstring>

#include "render/Batch.h"
#include "render/DrawColour.h"
#include "render/RenderState.h"
#include "images/TexturePageEntry.h"
#include "render/TextureTable.h"

namespace tw {

namespace {

// Tiled drawing stops after this many tiles, however small the tile and large the region.
constexpr double kMaxTiledColumns = 65536.0;
constexpr double kMaxTiledQuads = 262144.0;

// The turn shared by the four corners of a quad, so sine and cosine are computed once. The
// threshold is in radians, and the negated comparison makes a NaN angle count as rotated.
struct Rotation {
    bool rotated;
    float c, s;
    Rotation(float angle, float threshold)
        : rotated(!(std::fabs(angle) < threshold)), c(std::cos(angle)), s(std::sin(angle)) {}
    // The corner at offset (ox, oy) from the anchor.
    QuadPoint At(float x, float y, float ox, float oy) const {
        // Below the threshold the offsets are added untouched, which keeps sine and cosine
        // rounding out of upright quads.
        if (!rotated) return {x + ox, y + oy};
        // Screen y grows downward. At a quarter turn c is about 0 and s is 1, so the offset (10,
        // 0) lands at (x, y - 10), straight above the anchor.
        return {x + ox * c + oy * s, y - ox * s + oy * c};
    }
};

// Callers that looked the texture up by id pass that id as the fallback; DrawTextureExt has no id
// to offer and passes -1.
int32_t GpuId(const Texture* t, int32_t fallback) {
    int32_t id = GetTextureId(t);
    return id == -1 ? fallback : id;
}

// Replaces the top byte of each colour rather than scaling it: 0xFF2040A0 with an alpha byte of
// 0x80 becomes 0x802040A0. MarkCornerIds runs last and so sees the final alpha.
void WithAlpha(uint32_t& c1, uint32_t& c2, uint32_t& c3, uint32_t& c4, double alpha) {
    uint32_t a = AlphaFractionToByte(alpha) << 24;
    c1 = (c1 & 0xFFFFFFu) | a;
    c2 = (c2 & 0xFFFFFFu) | a;
    c3 = (c3 & 0xFFFFFFu) | a;
    c4 = (c4 & 0xFFFFFFu) | a;
    if (GetCornerIdFlag()) MarkCornerIds(c1, c2, c3, c4);
}

// Quad corners from the anchor and the top-left and bottom-right offsets.
void Corners(const Rotation& r, float x, float y, float l, float t, float rr, float b, QuadPoint out[4]) {
    // The points run clockwise from the top-left, the order EmitQuadVertices takes them in. Its
    // colours go row by row instead: top-left, top-right, bottom-left, bottom-right.
    out[0] = r.At(x, y, l, t);
    out[1] = r.At(x, y, rr, t);
    out[2] = r.At(x, y, rr, b);
    out[3] = r.At(x, y, l, b);
}

}  // namespace

bool DrawTextureExt(Texture* t, float xo, float yo, float x, float y, float xs, float ys, float angle, uint32_t c1,
                    uint32_t c2, uint32_t c3, uint32_t c4, double alpha) {
    if (!t) return false;
    // The substitute size is written to the texture and stays there for later draws. Size and
    // texel size must change together: 8 * 0.125 gives a coordinate of exactly 1.
    if (t->width == 0 || t->height == 0) {
        t->width = t->height = 8;
        t->texelWidth = t->texelHeight = 0.125f;
    }
    float w = t->width, h = t->height;
    QuadPoint p[4];
    // The origin is in texture pixels and is scaled with them: a width of 32, xo of 16 and xs of 2
    // give horizontal offsets from -32 to 32.
    Corners(Rotation(angle, 0.001f), x, y, -xo * xs, -yo * ys, (w - xo) * xs, (h - yo) * ys, p);
    // c1 to c4 run clockwise, so c3 is the bottom-right corner and takes element 3, while c4 is
    // the bottom-left and takes element 2.
    uint32_t tl = GetQuadColours(c1, alpha)[0];
    uint32_t tr = GetQuadColours(c2, alpha)[1];
    uint32_t br = GetQuadColours(c3, alpha)[3];
    uint32_t bl = GetQuadColours(c4, alpha)[2];
    EmitQuadVertices(GpuId(t, -1), p[0], p[1], p[2], p[3], 0.0f, 0.0f, w * t->texelWidth, h * t->texelHeight, tl, tr,
                     bl, br);
    return true;
}

void DrawTextureColour(Texture* t, float xo, float yo, float x, float y, float xs, float ys, float angle,
                       uint32_t colour, double alpha) {
    const uint32_t* q = GetQuadColours(colour, alpha);
    uint32_t c[4] = {q[0], q[1], q[2], q[3]};
    DrawTextureExt(t, xo, yo, x, y, xs, ys, angle, c[0], c[1], c[2], c[3], alpha);
}

bool DrawPageEntryExt(const TexturePageEntry* e, float xo, float yo, float x, float y, float xs, float ys,
                      float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, double alpha) {
    // This check also covers the unchecked use of FindTexture's result below.
    if (!e || !TextureExists(e->texture)) return false;
    Texture* t = FindTexture(e->texture);
    // A crop size of zero is drawn as one pixel, so the quad keeps an area.
    float cropW = e->crop_width == 0 ? 1.0f : float(e->crop_width);
    float cropH = e->crop_height == 0 ? 1.0f : float(e->crop_height);
    float tx = e->x_offset, ty = e->y_offset;
    QuadPoint p[4];
    // The trim offset moves the frame inside its untrimmed bounds before scaling. With tx 4, xo
    // 16, xs 2 and a crop width of 20, the quad spans -24 to 16 around x.
    Corners(Rotation(angle, 0.001f), x, y, (tx - xo) * xs, (ty - yo) * ys, (tx - xo + cropW) * xs,
            (ty - yo + cropH) * ys, p);
    // Coordinates run between the centres of the outermost texels, so linear filtering does not
    // pull in neighbouring images on the page. For x 10 and w 32 that is 10.5 to 41.5, before the
    // texel scale.
    float u0 = (e->x + 0.5f) * t->texelWidth, v0 = (e->y + 0.5f) * t->texelHeight;
    float u1 = (e->x + e->w - 0.5f) * t->texelWidth, v1 = (e->y + e->h - 0.5f) * t->texelHeight;
    WithAlpha(c1, c2, c3, c4, alpha);
    EmitQuadVertices(GpuId(t, e->texture), p[0], p[1], p[2], p[3], u0, v0, u1, v1, c1, c2, c3, c4);
    return true;
}

void DrawPageEntryColour(const TexturePageEntry* e, float xo, float yo, float x, float y, float xs, float ys,
                         float angle, uint32_t colour, double alpha) {
    const uint32_t* q = GetQuadColours(colour, alpha);
    DrawPageEntryExt(e, xo, yo, x, y, xs, ys, angle, q[0], q[1], q[2], q[3], alpha);
}

void DrawTexturePartGeneral(int32_t id, float left, float top, float width, float height, float x, float y, float xs,
                            float ys, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, double alpha) {
    if (!TextureExists(id)) return;
    Texture* t = FindTexture(id);
    QuadPoint p[4];
    // There is no origin: the part's top-left corner sits on (x, y) and is also the point it turns
    // about.
    Corners(Rotation(angle, 0.0001f), x, y, 0.0f, 0.0f, width * xs, height * ys, p);
    float u0 = (left + 0.5f) * t->texelWidth, v0 = (top + 0.5f) * t->texelHeight;
    float u1 = (left + width - 0.5f) * t->texelWidth, v1 = (top + height - 0.5f) * t->texelHeight;
    WithAlpha(c1, c2, c3, c4, alpha);
    EmitQuadVertices(GpuId(t, id), p[0], p[1], p[2], p[3], u0, v0, u1, v1, c1, c2, c3, c4);
}

void DrawTexturePart(int32_t id, float left, float top, float width, float height, float x, float y, float xs,
                     float ys, float angle, uint32_t colour, double alpha) {
    DrawTexturePartGeneral(id, left, top, width, height, x, y, xs, ys, angle, colour, colour, colour, colour, alpha);
}

bool DrawTextureGeneral(const TexturePageEntry* e, float left, float top, float width, float height, float x,
                        float y, float xs, float ys, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                        double alpha) {
    if (!e || !TextureExists(e->texture)) return false;
    Texture* t = FindTexture(e->texture);
    WithAlpha(c1, c2, c3, c4, alpha);
    // Needed as plain values because the anchor itself may have to move along the turned axes
    // below.
    float ca = std::cos(angle), sa = std::sin(angle);
    float tx = e->x_offset, ty = e->y_offset;
    // The part is given in untrimmed frame pixels. Where it starts in the trimmed margin, the
    // margin is taken off the width and the anchor moves past it: left 0, tx 4, width 20 and xs 2
    // give width 16 and, unrotated, x + 8.
    if (tx > left) {
        float d = tx - left;
        width -= d;
        left = 0;
        x += d * xs * ca;
        y -= d * xs * sa;
    } else {
        // The part starts inside the stored pixels, so only its start is made relative to them:
        // left 10 with tx 4 becomes 6.
        left -= tx;
    }
    if (ty > top) {
        float d = ty - top;
        height -= d;
        top = 0;
        // Moves down the quad's own vertical axis, with the same signs that Rotation::At gives a
        // vertical offset.
        x += d * ys * sa;
        y += d * ys * ca;
    } else {
        top -= ty;
    }
    float w = std::fmin(float(e->crop_width), width), h = std::fmin(float(e->crop_height), height);
    QuadPoint p[4];
    Corners(Rotation(angle, 0.0001f), x, y, 0.0f, 0.0f, w * xs, h * ys, p);
    float u0 = (e->x + left + 0.5f) * t->texelWidth, v0 = (e->y + top + 0.5f) * t->texelHeight;
    float u1 = (e->x + left + w - 0.5f) * t->texelWidth, v1 = (e->y + top + h - 0.5f) * t->texelHeight;
    EmitQuadVertices(GpuId(t, e->texture), p[0], p[1], p[2], p[3], u0, v0, u1, v1, c1, c2, c3, c4);
    return true;
}

void DrawTextureTiled(int32_t id, float xo, float yo, float x, float y, float xs, float ys, bool across, bool down,
                      float left, float top, float width, float height, uint32_t colour, double alpha) {
    if (!TextureExists(id)) return;
    Texture* t = FindTexture(id);
    // Tiles step by whole pixels but are drawn at their full scaled size: a width of 10 at scale
    // 1.25 steps by 12 and is drawn 12.5 wide, so neighbours overlap by half a pixel.
    double tileW = std::trunc(double(t->width) * xs), tileH = std::trunc(double(t->height) * ys);
    // Rejects scales that leave less than one pixel, negative scales and NaN, and keeps the
    // divisions below away from zero.
    if (!(tileW > 0.0) || !(tileH > 0.0)) return;
    double ax = std::nearbyint(double(x)), ay = std::nearbyint(double(y));
    // Nothing sensible can be tiled from or over non-finite positions.
    if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(double(left)) || !std::isfinite(double(top)) ||
        !std::isfinite(double(width)) || !std::isfinite(double(height)))
        return;
    double regionRight = double(left) + width, regionBottom = double(top) + height;
    // Steps back to the grid line at or before the region's edge. With ax 10, left 0 and tileW 32,
    // floor(-10 / 32) is -1 and c0 becomes -22.
    double c0 = across ? ax + std::floor((double(left) - ax) / tileW) * tileW : ax;
    double r0 = down ? ay + std::floor((double(top) - ay) / tileH) * tileH : ay;
    if (regionRight <= c0 || regionBottom <= r0) return;
    // Rounded up so that the last, partly needed tile is included: from -22 to a right edge of 100
    // is 122 / 32, hence 4 columns.
    double columns = across ? std::ceil((regionRight - c0) / tileW) : 1.0;
    double rows = down ? std::ceil((regionBottom - r0) / tileH) : 1.0;
    if (!(columns >= 1.0) || !(rows >= 1.0)) return;
    if (columns > kMaxTiledColumns) columns = kMaxTiledColumns;
    // Columns are capped first, so the row limit cannot fall below 262144 / 65536 = 4.
    if (columns * rows > kMaxTiledQuads) rows = std::floor(kMaxTiledQuads / columns);
    const uint32_t* q = GetQuadColours(colour, alpha);
    uint32_t cTL = q[0], cTR = q[1], cBR = q[3], cBL = q[2];
    float tw = float(t->width), th = float(t->height);
    float uMax = tw * t->texelWidth, vMax = th * t->texelHeight;
    float z = GetDrawDepth();
    int32_t gpu = GpuId(t, id);
    int64_t nc = int64_t(columns), nr = int64_t(rows);
    // Copied byte for byte into batch memory, so field order and size must match the vertex layout
    // the batch expects.
    struct V {
        float x, y, z, u, v;
        uint32_t c;
    };
    for (int64_t i = 0; i < nc; ++i) {
        // Multiplying by the index in double avoids the drift that repeated float addition would
        // build up over many tiles.
        float c = float(c0 + double(i) * tileW);
        for (int64_t j = 0; j < nr; ++j) {
            float r = float(r0 + double(j) * tileH);
            // A null result ends the whole tiling; tiles already written stay in the batch.
            void* out = AllocVertices(kPrimTriangleFan, gpu, 4);
            if (!out) return;
            V v[4] = {{c - xo * xs, r - yo * ys, z, 0, 0, cTL},
                      {c + (tw - xo) * xs, r - yo * ys, z, uMax, 0, cTR},
                      {c + (tw - xo) * xs, r + (th - yo) * ys, z, uMax, vMax, cBR},
                      {c - xo * xs, r + (th - yo) * ys, z, 0, vMax, cBL}};
            std::memcpy(out, v, sizeof v);
        }
    }
}

bool DrawPageEntryPos(const TexturePageEntry* e, float x1, float y1, float x2, float y2, float x3, float y3,
                      float x4, float y4, uint32_t colour, double alpha) {
    // The corners are used as given, clockwise from the image's top-left, with no offset, crop or
    // scale from the entry. The alpha enters through GetQuadColours alone.
    if (!e) return false;
    Texture* t = FindTexture(e->texture);
    if (!t) return false;
    const uint32_t* q = GetQuadColours(colour, alpha);
    float u0 = (e->x + 0.5f) * t->texelWidth, v0 = (e->y + 0.5f) * t->texelHeight;
    float u1 = (e->x + e->w - 0.5f) * t->texelWidth, v1 = (e->y + e->h - 0.5f) * t->texelHeight;
    EmitQuadVertices(GpuId(t, e->texture), {x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}, u0, v0, u1, v1, q[0], q[1], q[2],
                     q[3]);
    return true;
}

}  // namespace tw
