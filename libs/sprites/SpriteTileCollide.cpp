// The pixel test of a sprite against one tile of a tilemap.
#include <algorithm>
#include <cmath>

#include "sprites/CSpriteTW.h"

namespace tw {

namespace {

// Masks hold one bit per pixel, the leftmost pixel in the high bit, with each row padded to whole
// bytes. For width 10 the stride is 2, so pixel (9, 3) is in byte 3 * 2 + 1 = 7, shifted down by
// 6. There is no bounds check here; callers test x and y first.
bool PackedBit(const uint8_t* mask, int32_t width, int32_t x, int32_t y) {
    const int64_t stride = (int64_t{width} + 7) / 8;
    return (mask[int64_t{y} * stride + x / 8] >> (7 - x % 8)) & 1;
}

// Floor, clamped to the int32 range (NaN gives 0).
int32_t FloorInt(double v) {
    if (std::isnan(v)) return 0;
    // The clamp comes before the cast because converting a double outside the int32 range is
    // undefined.
    return static_cast<int32_t>(std::clamp(std::floor(v), -2147483648.0, 2147483647.0));
}

}  // namespace

// Walks the room pixels shared by the box and the tile, and returns at the first whose centre hits
// both the sprite and the tile's image. The source corners are x, y pairs in tileset pixels, in
// the order top left, top right, bottom right, bottom left of the placed tile, so a flipped or
// turned tile is expressed by their order alone.
bool CSpriteTW::CollideTile(int32_t frame, const int32_t box[4], float x, float y, float xscale, float yscale,
                            float angle, const float tileRect[4], const float sourceCorners[8],
                            const uint8_t* tilesetMask, int32_t tilesetWidth, int32_t tilesetHeight) {
    if (frameCount <= 0 || xscale == 0 || yscale == 0) return false;
    const double tileLeft = tileRect[0], tileTop = tileRect[1], tileRight = tileRect[2], tileBottom = tileRect[3];
    const double tileW = tileRight - tileLeft, tileH = tileBottom - tileTop;
    // Written as negated comparisons so that a NaN size is rejected too.
    if (!(tileW > 0) || !(tileH > 0)) return false;
    // First and last pixels are inclusive: an overlap from 12.3 to 20.0 visits 12 to 19, and one
    // ending at 20.3 visits 20 as well. Without an overlap the last falls below the first and the
    // loops do not run.
    const int32_t x0 = FloorInt(std::max<double>(box[0], tileLeft));
    const int32_t x1 = FloorInt(std::ceil(std::min<double>(box[2], tileRight))) - 1;
    const int32_t y0 = FloorInt(std::max<double>(box[1], tileTop));
    const int32_t y1 = FloorInt(std::ceil(std::min<double>(box[3], tileBottom))) - 1;

    // The instance's side: its frame's box (within the frame for a precise sprite) and mask.
    double boxLeft = bboxLeft, boxTop = bboxTop, boxRight = bboxRight + 1.0, boxBottom = bboxBottom + 1.0;
    // The right and bottom bounds are inclusive pixels, hence the added 1: a right bound of 31
    // covers positions up to, but not including, 32.
    if (precise) {
        boxLeft = std::max(boxLeft, 0.0);
        boxTop = std::max(boxTop, 0.0);
        boxRight = std::min(boxRight, static_cast<double>(width));
        boxBottom = std::min(boxBottom, static_cast<double>(height));
    }
    const uint8_t* mask = GetPackedFrameMask(frame);
    const bool turned = std::fabs(angle) > 0.00001f;
    // The sign is negated because y grows downwards, so positive angles turn anticlockwise on
    // screen.
    const double theta = turned ? angle * -0.017453292 : 0.0;
    const double cs = std::cos(theta), sn = std::sin(theta);

    // The tile's side: a sample's place across the tile (0..1 from pixel centre to pixel centre)
    // blends the four source corners.
    const double srcMinX = std::min({sourceCorners[0], sourceCorners[2], sourceCorners[4], sourceCorners[6]});
    const double srcMaxX = std::max({sourceCorners[0], sourceCorners[2], sourceCorners[4], sourceCorners[6]});
    const double srcMinY = std::min({sourceCorners[1], sourceCorners[3], sourceCorners[5], sourceCorners[7]});
    const double srcMaxY = std::max({sourceCorners[1], sourceCorners[3], sourceCorners[5], sourceCorners[7]});
    const double pixelsX = std::round(tileW), pixelsY = std::round(tileH);

    for (int32_t py = y0; py <= y1; ++py) {
        for (int32_t px = x0; px <= x1; ++px) {
            const double sx = px + 0.5, sy = py + 0.5;
            const double dx = sx - x, dy = sy - y;
            // Inverse of the drawing transform: undo the turn, then the scale, then add the
            // origin. With no turn, x 100, xscale 2 and xOrigin 8, pixel 110 gives dx 10.5 and u
            // 13.25.
            const double u = xOrigin + (cs * dx + sn * dy) / xscale;
            const double v = yOrigin + (cs * dy - sn * dx) / yscale;
            if (!(u >= boxLeft && u < boxRight && v >= boxTop && v < boxBottom)) continue;
            if (mask) {
                const auto mu = static_cast<int32_t>(u), mv = static_cast<int32_t>(v);
                // The box of a sprite that is not precise may reach beyond the frame, so the
                // position is checked before the mask is read.
                if (mu < 0 || mv < 0 || mu >= width || mv >= height || !PackedBit(mask, width, mu, mv)) continue;
            }
            // Pixel centres of the tile run from 0 to pixels - 1 across it.
            const double fx = pixelsX > 1 ? ((sx - tileLeft) * pixelsX / tileW - 0.5) / (pixelsX - 1) : 0.0;
            // For a tile 16 high at top 32, row 32 gives 0, row 39 gives 7 / 15 and row 47 gives
            // 1. A tile one pixel high would divide by zero, so it uses 0.
            const double fy = pixelsY > 1 ? ((sy - tileTop) * pixelsY / tileH - 0.5) / (pixelsY - 1) : 0.0;
            const double a = std::clamp(fx, 0.0, 1.0), b = std::clamp(fy, 0.0, 1.0);
            // The weights add up to 1, so the blend stays between the corners.
            const double w0 = (1 - a) * (1 - b), w1 = a * (1 - b), w2 = a * b, w3 = (1 - a) * b;
            const double tx =
                w0 * sourceCorners[0] + w1 * sourceCorners[2] + w2 * sourceCorners[4] + w3 * sourceCorners[6];
            const double ty =
                w0 * sourceCorners[1] + w1 * sourceCorners[3] + w2 * sourceCorners[5] + w3 * sourceCorners[7];
            const double rx = std::nearbyint(tx), ry = std::nearbyint(ty);
            // Rounding can step past a fractional corner: with a greatest x of 15.5 the sample
            // rounds to 16, outside the tile's own image, and is dropped.
            if (rx < srcMinX || rx > srcMaxX || ry < srcMinY || ry > srcMaxY) continue;
            // Without a tileset mask the whole tile counts as solid.
            if (tilesetMask) {
                if (rx < 0 || ry < 0 || rx >= tilesetWidth || ry >= tilesetHeight) continue;
                if (!PackedBit(tilesetMask, tilesetWidth, static_cast<int32_t>(rx), static_cast<int32_t>(ry))) continue;
            }
            return true;
        }
    }
    return false;
}

}  // namespace tw
