/*
 * Rasterises sprite frames into packed one-bit masks. Generate builds a zeroed mask with BuildMask
 * and, unless masks are separate, adds the later frames to it through MergeMask. Both end in Fill,
 * which takes a region from ComputeBounds and tests each pixel in it against the shape. The
 * description fields must be set before Generate, because a non-empty result is kept and returned
 * again.
 */
#include "images/CollisionMaskGenerator.h"

#include <algorithm>
#include <cmath>

#include "images/VexaImage.h"

namespace tw {

namespace {

// Rounds up to whole bytes: width 9 gives (9 + 7) / 8 = 2.
int64_t RowBytes(int32_t width) { return (std::max<int64_t>(width, 0) + 7) / 8; }

// Checks nothing: the caller must keep x and y inside the image and its pixels non-null.
uint8_t AlphaAt(const VexaImage& image, int32_t x, int32_t y) {
    return image.pixels[(static_cast<int64_t>(y) * image.width + x) * 4 + 3];
}

}  // namespace

MaskBounds CollisionMaskGenerator::ComputeBounds(const VexaImage& image, int32_t mode, int32_t alphaTolerance) const {
    MaskBounds b;
    if (mode == 1) {
        b.right = width - 1;
        b.bottom = height - 1;
        return b;
    }
    if (mode == 0) {
        // Starts inverted so that the first hit pulls the edges in; with no hit on a 16 × 16
        // sprite, left stays 15 and right 0, and Fill's loops never run.
        b.top = height - 1;
        b.left = width - 1;
        for (int32_t y = 0; y < image.height && image.pixels; ++y)
            for (int32_t x = 0; x < image.width; ++x)
                if (AlphaAt(image, x, y) > alphaTolerance) {
                    b.left = std::min(b.left, x);
                    b.right = std::max(b.right, x);
                    b.top = std::min(b.top, y);
                    b.bottom = std::max(b.bottom, y);
                }
        return b;
    }
    // The inner max keeps the upper limit from falling below 0, which std::clamp does not allow.
    b.top = std::clamp(bboxTop, 0, std::max(height - 1, 0));
    b.bottom = std::clamp(bboxBottom, 0, std::max(height - 1, 0));
    b.left = std::clamp(bboxLeft, 0, std::max(width - 1, 0));
    b.right = std::clamp(bboxRight, 0, std::max(width - 1, 0));
    return b;
}

void CollisionMaskGenerator::Fill(std::vector<uint8_t>& mask, const VexaImage& image) const {
    MaskBounds b = ComputeBounds(image, bboxMode, tolerance);
    if (b.top < 0) b.top = 0;
    if (b.left < 0) b.left = 0;
    if (b.right >= width) b.right = width - 1;
    if (b.bottom >= height) b.bottom = height - 1;
    // AlphaAt reads by image coordinates, so a frame smaller than the sprite also limits the
    // region.
    if (b.right >= image.width) b.right = image.width - 1;
    if (b.bottom >= image.height) b.bottom = image.height - 1;
    if (static_cast<uint32_t>(kind) > 5) return;

    // Ellipses and diamonds take their centre and radii from the description's box.
    const int32_t cx = static_cast<int32_t>((int64_t{bboxLeft} + bboxRight) / 2);
    const int32_t cy = static_cast<int32_t>((int64_t{bboxTop} + bboxBottom) / 2);
    // The half pixel keeps edge pixels inside: a box from 0 to 10 has cx 5 and rx 5.5, so x = 10
    // gives 5 / 5.5, about 0.91.
    const float rx = static_cast<float>(int64_t{cx} - bboxLeft) + 0.5f;
    const float ry = static_cast<float>(int64_t{cy} - bboxTop) + 0.5f;
    const int64_t stride = RowBytes(width);
    for (int32_t y = b.top; y <= b.bottom; ++y) {
        for (int32_t x = b.left; x <= b.right; ++x) {
            bool solid = false;
            switch (kind) {
                case 1:
                case 5: solid = true; break;
                case 0:
                case 4: solid = image.pixels && AlphaAt(image, x, y) > tolerance; break;
                case 2:
                case 3: {
                    // A reversed box gives a negative radius and draws nothing.
                    if (!(rx > 0.0f && ry > 0.0f)) break;
                    const float qx = static_cast<float>(int64_t{x} - cx) / rx;
                    const float qy = static_cast<float>(int64_t{y} - cy) / ry;
                    // With qx = qy = 0.6 the ellipse sum is 0.72, solid, but the diamond sum is
                    // 1.2, not solid.
                    solid = kind == 2 ? double{qx} * qx + double{qy} * qy <= 1.0 : std::fabs(qx) + std::fabs(qy) <= 1.0f;
                    break;
                }
            }
            if (!solid) continue;
            const int64_t at = y * stride + x / 8;
            // For x = 10 this sets 0x20 in the row's second byte; OR keeps the bits of earlier
            // frames.
            if (at < static_cast<int64_t>(mask.size())) mask[static_cast<size_t>(at)] |= static_cast<uint8_t>(0x80u >> (x % 8));
        }
    }
}

std::vector<uint8_t> CollisionMaskGenerator::BuildMask(const VexaImage& image) const {
    std::vector<uint8_t> mask(static_cast<size_t>(RowBytes(width) * std::max(height, 0)), 0);
    Fill(mask, image);
    return mask;
}

void CollisionMaskGenerator::MergeMask(std::vector<uint8_t>& mask, const VexaImage& image) const { Fill(mask, image); }

std::vector<std::vector<uint8_t>> CollisionMaskGenerator::Generate() {
    // An empty result is not remembered, so frames added later still get masks.
    if (!masks.empty()) return masks;
    if (separateMasks) {
        for (const VexaImage* image : images) masks.push_back(BuildMask(*image));
    } else if (!images.empty()) {
        std::vector<uint8_t> mask = BuildMask(*images[0]);
        for (size_t i = 1; i < images.size(); ++i) MergeMask(mask, *images[i]);
        masks.push_back(std::move(mask));
    }
    return masks;
}

}  // namespace tw
