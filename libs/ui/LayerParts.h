// The parts a layer is composited in. Most of an overlay window is a few flat rectangles (its
// background, its title bar, the frames of its widgets) under a little text: composited whole,
// every pixel of the layer is read from its texture, while a part whose pixels are all the same
// is drawn as one colour (a quad reading one texel), and a part nothing was drawn on is left out.
// Only the parts with text, edges and pictures read the texture.
#pragma once

#include <cstdint>
#include <vector>

struct ImDrawData;
struct ImDrawList;

namespace tw {

struct LayerPart {
    uint32_t x, y, w, h;  // within the layer, in pixels
    bool flat;            // every pixel the same: drawn from the texel at (x, y)
};

// Splits a layer placed at (x, y) over the framebuffer, w x h pixels, that holds the list's first
// `elements` index elements drawn onto transparent pixels, into parts (rows of parts, top to
// bottom). Axis-aligned rectangles of one colour and one texture coordinate over `flatTexture`
// (the font atlas; a null texture is the atlas too) fill the pixels well inside them with one
// texel; anything else may draw any pixel its bounds touch, a pixel beyond them included.
void SplitLayer(const ImDrawData* data, const ImDrawList& list, uint32_t elements, const void* flatTexture,
                uint32_t x, uint32_t y, uint32_t w, uint32_t h, std::vector<LayerPart>& parts);

}  // namespace tw
