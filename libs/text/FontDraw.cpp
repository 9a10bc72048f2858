// One line of text into the current batch: a quad per glyph from the font's page or glyph cache,
// or a sprite frame per glyph for fonts made from sprites.
#include <cmath>
#include <cstring>

#include "render/Batch.h"
#include "render/DrawColour.h"
#include "render/RenderState.h"
#include "images/TexturePageEntry.h"
#include "render/TextureTable.h"
#include "text/CFontTW.h"
#include "sprites/CSpriteTW.h"

namespace tw {

namespace {

// Glyphs of a file font that found no cache slot this frame.
bool HasNoSlot(const FontGlyph& g) { return g.x == 0xFFFF && g.y == 0xFFFF; }

uint32_t BlendAmount(float t) {
    if (!(t > 0)) return 0;  // also NaN, from a zero-width line
    const float v = t * 255.0f;
    return v >= 255.0f ? 255u : static_cast<uint32_t>(v);
}

// Blends the three low bytes of two colours. The top byte of both is dropped and is zero in the
// result, which lets the callers OR the alpha in afterwards.
uint32_t Merge(uint32_t a, uint32_t b, uint32_t amount) {
    const uint8_t ca[3] = {uint8_t(a), uint8_t(a >> 8), uint8_t(a >> 16)};
    const uint8_t cb[3] = {uint8_t(b), uint8_t(b >> 8), uint8_t(b >> 16)};
    uint8_t out[3];
    MergeColour(out, ca, cb, static_cast<int32_t>(amount));
    return uint32_t(out[0]) | uint32_t(out[1]) << 8 | uint32_t(out[2]) << 16;
}

// The corners run clockwise from the top left, the same order as c1 to c4. DrawTexturedQuad takes
// them in another order.
struct Corners {
    uint32_t tl, tr, br, bl;
};

// The gradient at a glyph spanning [t0, t1] of the line.
Corners GradientAt(uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float sum, float advance, float width) {
    const uint32_t a0 = BlendAmount(sum / width);
    const uint32_t a1 = BlendAmount((sum + advance) / width);
    // The bottom edge blends from c4 to c3, because c4 belongs to the bottom left corner.
    return Corners{Merge(c1, c2, a0), Merge(c1, c2, a1), Merge(c4, c3, a1), Merge(c4, c3, a0)};
}

struct GlyphTexture {
    Texture* texture = nullptr;
    int32_t gpuId = -1;
    float ex = 0, ey = 0;  // the page rectangle's origin
    float texelW = 1, texelH = 1;
    float uvInset = 0;     // the margin widens the texture coordinates only on a page
};

// Finds where the glyphs' pixels are: on a texture page if the font has an entry, otherwise in a
// texture of its own. False means there is nothing to draw from, and the callers then draw
// nothing.
bool LookUpTexture(CFontTW* font, GlyphTexture& out) {
    const TexturePageEntry* entry = font->GetTexturePageEntry();
    const int32_t id = entry ? entry->texture : font->GetTextureId();
    if (!entry && id < 0) return false;
    out.texture = GetTexture(id);
    if (!out.texture) return false;
    out.gpuId = GetTextureId(out.texture);
    out.texelW = out.texture->texelWidth;
    out.texelH = out.texture->texelHeight;
    // Without an entry the origin and the inset keep their zeros, so GlyphUVs can use one formula
    // for both cases.
    if (entry) {
        out.ex = entry->x;
        out.ey = entry->y;
        out.uvInset = font->glyphMargin;
    }
    return true;
}

// Takes one texel more than the glyph on each side, plus the inset. With the page origin at 100,
// g.x 10, width 8 and no inset, u runs from texel 109 to 119, which is w + 2 texels. The quads are
// widened to match, so changing one side alone would stretch the glyphs.
void GlyphUVs(const GlyphTexture& t, const FontGlyph& g, float& u0, float& v0, float& u1, float& v1) {
    const float p = t.uvInset;
    u0 = (t.ex + float(g.x) - 1 - p) * t.texelW;
    v0 = (t.ey + float(g.y) - 1 - p) * t.texelH;
    u1 = (t.ex + float(g.x) + float(int16_t(g.w)) + 1 + p) * t.texelW;
    v1 = (t.ey + float(g.y) + float(int16_t(g.h)) + 1 + p) * t.texelH;
}

// Six vertices as two triangles: TL TR BR, BR BL TL.
bool WriteQuad(int32_t gpuId, const float (&x)[4], const float (&y)[4], float z, float u0, float v0, float u1,
               float v1, const uint32_t (&c)[4]) {
    auto* v = static_cast<float*>(AllocVertices(kPrimTriangleList, gpuId, 6));
    if (!v) return false;
    // A vertex takes six floats' worth of space, hence the steps of 6. Corners 0 and 2 lie on the
    // shared diagonal and are stored twice.
    StoreDefaultVertex(v, x[0], y[0], z, u0, v0, c[0]);
    StoreDefaultVertex(v + 6, x[1], y[1], z, u1, v0, c[1]);
    StoreDefaultVertex(v + 12, x[2], y[2], z, u1, v1, c[2]);
    StoreDefaultVertex(v + 18, x[2], y[2], z, u1, v1, c[2]);
    StoreDefaultVertex(v + 24, x[3], y[3], z, u0, v1, c[3]);
    StoreDefaultVertex(v + 30, x[0], y[0], z, u0, v0, c[0]);
    return true;
}

}  // namespace

// Walks the zero-terminated text with a pen that moves by each glyph's scaled shift, in one loop
// for level text and one for rotated text. Code points without a glyph are skipped and do not move
// the pen. The colours belong to the corners of the whole line, clockwise from the top left.
void CFontTW::DrawStringGeneral(float x, float y, const uint32_t* text, float xs, float ys, float angle, uint32_t c1,
                                uint32_t c2, uint32_t c3, uint32_t c4, float alpha) {
    if (!text || !text[0]) return;
    // One colour needs no gradient, nor the line's width.
    const bool uniform = c1 == c2 && c1 == c3 && c1 == c4;
    const float width = uniform ? 1.0f : static_cast<float>(TextWidth(text, 0));
    // The alpha is ORed into the colours later. Merge clears the top byte of gradient colours, but
    // a uniform colour is used as given, so its top byte must be zero.
    const uint32_t alphaByte = AlphaFractionToByte(alpha) << 24;
    const float P = glyphMargin;
    float sum = 0;
    const FontGlyph* previous = nullptr;
    CSpriteTW* sprite = IsSpriteFont() ? GetSprite(spriteIndex) : nullptr;
    // The loops take a null sprite to mean a file font, so a sprite font whose sprite is gone has
    // to leave here.
    if (IsSpriteFont() && !sprite) return;
    GlyphTexture tex;
    if (!sprite && !LookUpTexture(this, tex)) return;

    // Nearly level text skips the trigonometry and gets axis-aligned quads.
    if (std::fabs(angle) < 0.001f) {
        float penX = x;
        const float penY = y - static_cast<float>(ascenderOffset) * ys;
        for (const uint32_t* c = text; *c; ++c) {
            FontGlyph* g = FindGlyph(*c);
            if (!g) continue;
            // The gradient position adds up shifts scaled by the font's own scaleX, while the pen
            // uses xs, so stretching the text does not shift its colours.
            const float advance = static_cast<float>(g->shift) * scaleX;
            const Corners k = uniform ? Corners{c1, c1, c1, c1} : GradientAt(c1, c2, c3, c4, sum, advance, width);
            if (sprite) {
                // For a sprite font, w holds the frame number, not a width. A space draws no frame
                // but still moves the pen below.
                if (g->codePoint != 32)
                    sprite->DrawBitmapFrame(float(g->w), penX + float(g->offset) * xs, penY, xs, ys, angle, k.tl,
                                            k.tr, k.br, k.bl, alpha);
            } else {
                // The pairs are stored with the right-hand glyph and searched by the code point
                // before it. The pen moves before the quad is placed, so the kerning also carries
                // over to the rest of the line.
                if (previous && g->kerningCount > 0)
                    if (const FontKerningPair* pair = FindKerning(previous->codePoint, g))
                        penX += static_cast<float>(pair->amount) * xs;
                // The no-slot mark counts only for fonts that have cache slots. A glyph without a
                // slot is left out, yet the pen still advances, so the rest of the line stays in
                // place.
                if (!HasNoSlot(*g) || cache.slotCount == 0) {
                    // The quad reaches one scaled pixel beyond the glyph on each side, like the
                    // texels in GlyphUVs. With the pen at 50, offset 2, width 8, scale 1 and no
                    // margin, it runs from 51 to 61.
                    const float left = penX + float(g->offset - 1) * xs - P;
                    const float top = penY - ys - P;
                    const float right = penX + float(g->offset + int16_t(g->w) + 1) * xs + P;
                    const float bottom = penY - ys + float(int16_t(g->h) + 2) * ys + P;
                    float u0, v0, u1, v1;
                    GlyphUVs(tex, *g, u0, v0, u1, v1);
                    // The bottom left colour comes before the bottom right one here, unlike in
                    // Corners and WriteQuad.
                    DrawTexturedQuad(tex.gpuId, left, top, right, bottom, u0, v0, u1, v1, k.tl | alphaByte,
                                     k.tr | alphaByte, k.bl | alphaByte, k.br | alphaByte);
                }
            }
            penX += static_cast<float>(g->shift) * xs;
            sum += advance;
            previous = g;
        }
        return;
    }

    const float a = angle * 0.01745329f;
    const float s = std::sin(a), co = std::cos(a);
    // The ascender offset is taken off at right angles to the baseline. At 90 degrees it moves the
    // pen only in x.
    float penX = x - static_cast<float>(ascenderOffset) * ys * s;
    float penY = y - static_cast<float>(ascenderOffset) * ys * co;
    // This is the step along the line for one unit of shift. The y part is negated because y grows
    // downwards, so at 90 degrees and scale 1 it is (0, -1) and the text runs up the screen.
    const float ax = xs * co, ay = -xs * s;
    for (const uint32_t* c = text; *c; ++c) {
        FontGlyph* g = FindGlyph(*c);
        if (!g) continue;
        const float advance = static_cast<float>(g->shift) * scaleX;
        const Corners k = uniform ? Corners{c1, c1, c1, c1} : GradientAt(c1, c2, c3, c4, sum, advance, width);
        if (sprite) {
            if (g->codePoint != 32)
                sprite->DrawBitmapFrame(float(g->w), penX + float(g->offset) * ax, penY + float(g->offset) * ay, xs,
                                        ys, angle, k.tl, k.tr, k.br, k.bl, alpha);
        } else {
            if (previous && g->kerningCount > 0)
                if (const FontKerningPair* pair = FindKerning(previous->codePoint, g)) {
                    penX += static_cast<float>(pair->amount) * ax;
                    penY += static_cast<float>(pair->amount) * ay;
                }
            if (!HasNoSlot(*g) || cache.slotCount == 0) {
                const float ox = penX + float(g->offset) * xs * co - 1;
                const float oy = penY - float(g->offset) * xs * s + 1;
                // These are the quad's two sides as vectors, each two pixels longer than the glyph
                // before scaling. For an 8 by 10 glyph at 90 degrees and scale 1, along is (0,
                // -10) and down is (12, 0).
                const float alongX = float(int16_t(g->w) + 2) * xs * co, alongY = -float(int16_t(g->w) + 2) * xs * s;
                const float downX = float(int16_t(g->h) + 2) * ys * s, downY = float(int16_t(g->h) + 2) * ys * co;
                const float qx[4] = {ox - P, ox + alongX - P, ox + alongX + downX + P, ox + downX + P};
                const float qy[4] = {oy - P, oy + alongY - P, oy + alongY + downY + P, oy + downY + P};
                float u0, v0, u1, v1;
                GlyphUVs(tex, *g, u0, v0, u1, v1);
                // WriteQuad wants the colours clockwise, in step with the corner arrays, so the
                // bottom right one comes third.
                const uint32_t colours[4] = {k.tl | alphaByte, k.tr | alphaByte, k.br | alphaByte, k.bl | alphaByte};
                WriteQuad(tex.gpuId, qx, qy, 0, u0, v0, u1, v1, colours);
            }
        }
        penX += static_cast<float>(g->shift) * ax;
        penY += static_cast<float>(g->shift) * ay;
        sum += advance;
        previous = g;
    }
}

// Four equal colours take the uniform path of DrawStringGeneral, which saves measuring the line.
void CFontTW::DrawString(float x, float y, const uint32_t* text, uint32_t colour, float alpha) {
    DrawStringGeneral(x, y, text, 1, 1, 0, colour, colour, colour, colour, alpha);
}

void CFontTW::DrawStringTransformed(float x, float y, const uint32_t* text, float xs, float ys, float angle,
                                    uint32_t colour, float alpha) {
    DrawStringGeneral(x, y, text, xs, ys, angle, colour, colour, colour, colour, alpha);
}

void CFontTW::DrawStringColour(float x, float y, const uint32_t* text, uint32_t c1, uint32_t c2, uint32_t c3,
                               uint32_t c4, float alpha) {
    DrawStringGeneral(x, y, text, 1, 1, 0, c1, c2, c3, c4, alpha);
}

// Draws one line laid out by LayoutTextBox. Spacing is added after each glyph; in the textured
// branch a space also adds gap, which is how a justified line is stretched to the box width.
void CFontTW::DrawStringSpaced(float x, float y, const uint32_t* text, uint32_t colour, float alpha, float spacing,
                               float gap) {
    if (!text || !text[0]) return;
    const float sx = scaleX, sy = scaleY;
    // Moves the line down by the line height left over above the ascender: with a line height of
    // 20, an ascender of 16, no offset and scale 1, that is 4 pixels.
    float ty = y + static_cast<float>(lineHeight - ascenderOffset - ascender) * sy;
    if (IsSpriteFont()) {
        CSpriteTW* sprite = GetSprite(spriteIndex);
        if (!sprite) return;
        for (const uint32_t* c = text; *c; ++c) {
            const FontGlyph* g = FindGlyph(*c);
            if (!g) continue;
            if (g->codePoint != 32) sprite->Draw(float(g->w), x + float(g->offset) * sx, ty, sx, sy, 0, colour, alpha);
            x += float(g->shift) * sx + spacing;
        }
        return;
    }
    GlyphTexture tex;
    if (!LookUpTexture(this, tex)) return;
    uint32_t c[4];
    const uint32_t word = (colour & 0xFFFFFFu) | AlphaFractionToByte(alpha) << 24;
    c[0] = c[1] = c[2] = c[3] = word;
    // The corner marks go into the colour words, which is why each corner has its own word even
    // though the text has one colour. They are set once and shared by all the quads of the line.
    if (GetCornerIdFlag()) MarkCornerIds(c[0], c[1], c[2], c[3]);
    const float P = glyphMargin;
    const float z = GetDrawDepth();
    // Makes room for the extra row of texels above the glyph. Sprite fonts have returned by now
    // and are not shifted.
    ty -= 1;
    const FontGlyph* previous = nullptr;
    for (const uint32_t* cp = text; *cp; ++cp) {
        FontGlyph* g = FindGlyph(*cp);
        if (!g) {
            x += spacing + (*cp == 32 ? gap : 0);
            // Forgetting the previous glyph stops kerning across the gap. The missing character
            // still takes up its spacing, whereas DrawStringGeneral passes over it entirely.
            previous = nullptr;
            continue;
        }
        if (previous && g->kerningCount > 0)
            if (const FontKerningPair* pair = FindKerning(previous->codePoint, g)) x += float(pair->amount) * sx;
        if (!HasNoSlot(*g) || cache.slotCount == 0) {
            const float left = x + float(g->offset) * sx - 1 - P;
            const float right = x + float(g->offset) * sx - 1 + float(int16_t(g->w) + 2) * sx + P;
            const float top = ty - P;
            const float bottom = ty + float(int16_t(g->h) + 2) * sy + P;
            const float qx[4] = {left, right, right, left};
            const float qy[4] = {top, top, bottom, bottom};
            float u0, v0, u1, v1;
            GlyphUVs(tex, *g, u0, v0, u1, v1);
            // When the batch has no room for a quad, the rest of the line is given up.
            if (!WriteQuad(tex.gpuId, qx, qy, z, u0, v0, u1, v1, c)) return;
        }
        x += float(g->shift) * sx;
        x += spacing;
        // With a shift of 5, a spacing of 1 and a gap of 3, a space moves the pen by 9.
        if (*cp == 32) x += gap;
        previous = g;
    }
}

}  // namespace tw
