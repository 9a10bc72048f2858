// Collision masks of bitmap sprites, computed from their frame images when a game file is built:
// one packed mask per frame, or one mask that is the union of every frame's shape. A mask is
// height rows of (width + 7) / 8 bytes in the sprite's size; the leftmost pixel of a byte is its
// most significant bit and a set bit is solid.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tw {

class VexaImage;

// Mask shapes.
constexpr int32_t kMaskPrecise = 0;
constexpr int32_t kMaskRectangle = 1;
constexpr int32_t kMaskEllipse = 2;
constexpr int32_t kMaskDiamond = 3;

struct MaskBounds {
    int32_t top = 0, left = 0, right = 0, bottom = 0;
};

class CollisionMaskGenerator {
public:
    // The masks, computed once: one per frame image with separate masks, else one (none without
    // frames).
    std::vector<std::vector<uint8_t>> Generate();
    // A new mask holding one image's shape.
    std::vector<uint8_t> BuildMask(const VexaImage& image) const;
    // Sets in the mask the solid pixels of one more image (never clearing one).
    void MergeMask(std::vector<uint8_t>& mask, const VexaImage& image) const;
    // The region of the image a mask fills: the pixels whose alpha exceeds the tolerance
    // (automatic), the whole sprite (full image) or the description's box (manual), in the
    // sprite's size. An image without such pixels leaves the automatic region inverted.
    MaskBounds ComputeBounds(const VexaImage& image, int32_t mode, int32_t alphaTolerance) const;

    std::vector<std::vector<uint8_t>> masks;
    int32_t bboxLeft = 0, bboxRight = 0, bboxTop = 0, bboxBottom = 0;
    std::vector<const VexaImage*> images;  // the frames, in order; not owned
    std::string sourceFileName;            // kept for messages only
    bool separateMasks = false;
    int32_t width = 0, height = 0;
    int32_t bboxMode = 0;
    int32_t colCheck = 0;
    int32_t kind = kMaskPrecise;  // 4 reads as precise, 5 as rectangle; others give empty masks
    int32_t tolerance = 0;
    bool transparent = false;

private:
    void Fill(std::vector<uint8_t>& mask, const VexaImage& image) const;
};

}  // namespace tw
