// Textured quads: a whole texture, a texture-page entry (a trimmed frame), a part of either, four
// free corners, and a texture tiled over a region. Angles are radians; a positive angle turns the
// quad counter-clockwise on screen.
#pragma once

#include <cstdint>

namespace tw {

struct Texture;
struct TexturePageEntry;

// Returns false only for a null texture; true does not tell whether the batch took the vertices.
// The corner colours run clockwise: top-left, top-right, bottom-right, bottom-left.
bool DrawTextureExt(Texture* texture, float xo, float yo, float x, float y, float xs, float ys, float angle,
                    uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, double alpha);
void DrawTextureColour(Texture* texture, float xo, float yo, float x, float y, float xs, float ys, float angle,
                       uint32_t colour, double alpha);
// Returns false for a null entry or a texture that does not exist. Unlike DrawTextureExt, c3 is
// the bottom-left colour and c4 the bottom-right, and alpha replaces the colours' own top byte.
bool DrawPageEntryExt(const TexturePageEntry* entry, float xo, float yo, float x, float y, float xs, float ys,
                      float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, double alpha);
void DrawPageEntryColour(const TexturePageEntry* entry, float xo, float yo, float x, float y, float xs, float ys,
                         float angle, uint32_t colour, double alpha);
// left, top, width and height are texture pixels before scaling. An unknown texture id draws
// nothing.
void DrawTexturePartGeneral(int32_t texture, float left, float top, float width, float height, float x, float y,
                            float xs, float ys, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                            double alpha);
void DrawTexturePart(int32_t texture, float left, float top, float width, float height, float x, float y, float xs,
                     float ys, float angle, uint32_t colour, double alpha);
// The part is measured in the untrimmed frame; transparent margins that were trimmed away are
// skipped by moving the anchor.
bool DrawTextureGeneral(const TexturePageEntry* entry, float left, float top, float width, float height, float x,
                        float y, float xs, float ys, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                        double alpha);
// across and down choose the directions that repeat; a direction left off gets a single tile at
// the anchor.
void DrawTextureTiled(int32_t texture, float xo, float yo, float x, float y, float xs, float ys, bool across,
                      bool down, float left, float top, float width, float height, uint32_t colour, double alpha);
// Corners go clockwise, starting from the one that shows the image's top-left.
bool DrawPageEntryPos(const TexturePageEntry* entry, float x1, float y1, float x2, float y2, float x3, float y3,
                      float x4, float y4, uint32_t colour, double alpha);

}  // namespace tw
