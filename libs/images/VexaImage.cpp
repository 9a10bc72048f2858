/*
 * Builds, copies, scales and measures RGBA8 pixel buffers, and picks the decoder for encoded
 * bytes. The factories, Resize and the raw decoder pass their size through PixelBytes before they
 * allocate, so an empty or oversized request ends in null rather than a partial image. Storage
 * comes from the constructor, which clears it, and is released by the destructor. Pixel (x, y)
 * starts at byte (y × width + x) × 4 throughout, with no padding between rows.
 */
#include "images/VexaImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/MemoryManager.h"

namespace tw {

namespace {

// The byte count of a width × height image, or 0 when the size is empty, negative or too large.
size_t PixelBytes(int64_t width, int64_t height) {
    // The sides arrive as 64-bit numbers, so a product of two 31-bit sizes cannot wrap before it
    // is compared with kMaxPixels.
    if (width <= 0 || height <= 0) return 0;
    uint64_t count = uint64_t(width) * uint64_t(height);
    if (count > VexaImage::kMaxPixels) return 0;
    return size_t(count * 4);
}

uint32_t ReadU32LE(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The cubic through p0..p3 (at offsets −1, 0, +1, +2) evaluated at t.
double Cubic(double p0, double p1, double p2, double p3, double t) {
    // The differences are taken from p1, so t = 0 gives p1 and t = 1 gives p2. The curve may
    // overshoot its inputs: 0, 100, 100, 0 at t = 0.5 gives 112.5.
    double d0 = p0 - p1;
    double d2 = p2 - p1;
    double d3 = p3 - p1;
    double a1 = -d0 / 3.0 + d2 - d3 / 6.0;
    double a2 = d0 / 2.0 + d2 / 2.0;
    double a3 = -d0 / 6.0 - d2 / 2.0 + d3 / 6.0;
    return p1 + a1 * t + a2 * t * t + a3 * t * t * t;
}

}  // namespace

VexaImage::VexaImage(int32_t w, int32_t h) {
    size_t bytes = PixelBytes(w, h);
    // A refused size leaves the member defaults, 0 × 0 with null pixels, which the other methods
    // test for.
    if (bytes == 0) return;
    pixels = static_cast<uint8_t*>(TW_ALLOC(bytes, true));
    width = w;
    height = h;
}

// The buffer must come from the memory manager, because it is released with TW_FREE; pixels
// allocated with malloc have to be copied in instead.
VexaImage::~VexaImage() { TW_FREE(pixels); }

VexaImage* VexaImage::FromPixels(const void* source, int32_t w, int32_t h) {
    size_t bytes = PixelBytes(w, h);
    if (bytes == 0) return nullptr;
    auto* image = new VexaImage(w, h);
    // The source must hold the full byte count. Without one, the zeros from the constructor
    // remain.
    if (source) std::memcpy(image->pixels, source, bytes);
    return image;
}

VexaImage* VexaImage::Create(uint32_t w, uint32_t h, const void* source) {
    if (w > 0x7FFFFFFFu || h > 0x7FFFFFFFu) return nullptr;
    return FromPixels(source, int32_t(w), int32_t(h));
}

void VexaImage::Destroy(VexaImage* image) { delete image; }

VexaImage* VexaImage::Resize(int32_t newWidth, int32_t newHeight, bool smooth) {
    // The result can be this very object, so a caller must compare pointers before destroying both
    // the source and the result.
    if (newWidth == width && newHeight == height) return this;
    if (PixelBytes(newWidth, newHeight) == 0) return nullptr;
    auto* out = new VexaImage(newWidth, newHeight);
    if (!pixels) return out;  // nothing to sample: transparent black
    const int64_t w = width;
    const int64_t h = height;
    if (!smooth) {
        for (int64_t y = 0; y < newHeight; ++y) {
            // Integer division rounds down, so the index stays below the source size. Enlarging 2
            // rows to 4 reads rows 0, 0, 1, 1.
            int64_t sy = y * h / newHeight;
            for (int64_t x = 0; x < newWidth; ++x) {
                int64_t sx = x * w / newWidth;
                std::memcpy(out->pixels + (y * newWidth + x) * 4, pixels + (sy * w + sx) * 4, 4);
            }
        }
        return out;
    }
    // Source pixels per target pixel. Going from 4 to 8 columns gives 0.5, so target x = 3 samples
    // at 1.5: base column 1, fraction 0.5.
    const float ratioX = float(w) / float(newWidth);
    const float ratioY = float(h) / float(newHeight);
    auto sample = [&](int64_t sx, int64_t sy, int channel) -> double {
        // Zeros beyond the border mean that samples near an edge can blend towards transparent
        // black.
        if (sx < 0 || sy < 0 || sx >= w || sy >= h) return 0.0;
        return pixels[(sy * w + sx) * 4 + channel];
    };
    for (int64_t y = 0; y < newHeight; ++y) {
        float sy = float(y) * ratioY;
        int64_t iy = int64_t(sy);
        double ty = double(sy - float(iy));
        for (int64_t x = 0; x < newWidth; ++x) {
            float sx = float(x) * ratioX;
            int64_t ix = int64_t(sx);
            double tx = double(sx - float(ix));
            uint8_t* dst = out->pixels + (y * newWidth + x) * 4;
            // Each channel is filtered separately: four rows are interpolated across at tx, then
            // those four results down at ty, which takes 16 samples.
            for (int channel = 0; channel < 4; ++channel) {
                double rows[4];
                for (int r = 0; r < 4; ++r) {
                    int64_t row = iy - 1 + r;
                    rows[r] = Cubic(sample(ix - 1, row, channel), sample(ix, row, channel),
                                    sample(ix + 1, row, channel), sample(ix + 2, row, channel), tx);
                }
                double value = Cubic(rows[0], rows[1], rows[2], rows[3], ty);
                // The cubic can leave the byte range, and converting such a double to uint8_t
                // would be undefined. The conversion then drops the fraction.
                value = std::clamp(value, 0.0, 255.0);
                dst[channel] = uint8_t(value);
            }
        }
    }
    return out;
}

void VexaImage::Blit(const VexaImage& source, int32_t destX, int32_t destY, int32_t sourceX, int32_t sourceY, int32_t w,
                     int32_t h) {
    if (!pixels || !source.pixels) return;
    // A negative offset copies nothing at all; the rectangle is not shifted to fit.
    if (destX < 0 || destY < 0 || sourceX < 0 || sourceY < 0) return;
    // The width is cut first to what the source has left, then to the room in the target. For w =
    // 50, a source 64 wide read from 40 leaves 24, and a target 100 wide written at 90 leaves 10.
    int64_t cw = std::min<int64_t>(w, int64_t(source.width) - sourceX);
    cw = std::max<int64_t>(cw, 0);
    cw = std::min<int64_t>(cw, int64_t(width) - destX);
    int64_t ch = std::min<int64_t>(h, int64_t(source.height) - sourceY);
    ch = std::max<int64_t>(ch, 0);
    ch = std::min<int64_t>(ch, int64_t(height) - destY);
    if (cw < 1 || ch < 1) return;
    for (int64_t row = 0; row < ch; ++row) {
        std::memmove(pixels + ((destY + row) * int64_t(width) + destX) * 4,
                     source.pixels + ((sourceY + row) * int64_t(source.width) + sourceX) * 4, size_t(cw) * 4);
    }
}

void VexaImage::GetOpaqueBounds(int32_t& minX, int32_t& minY, int32_t& maxX, int32_t& maxY) const {
    if (width <= 0 || height <= 0 || !pixels) {
        minX = minY = maxX = maxY = 0;
        return;
    }
    // The box starts inverted so that the first visible pixel sets all four edges. The edges are
    // inclusive: a single pixel at (3, 5) gives (3, 5, 3, 5).
    minX = width - 1;
    minY = height - 1;
    maxX = 0;
    maxY = 0;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = pixels + int64_t(y) * width * 4;
        for (int32_t x = 0; x < width; ++x) {
            if (row[x * 4 + 3] == 0) continue;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    }
}

ImageFormat DetectImageFormat(const void* data, size_t length) {
    // The four-byte minimum keeps every comparison below inside the data.
    if (!data || length < 4) return ImageFormat::Unrecognised;
    const auto* b = static_cast<const uint8_t*>(data);
    if (std::memcmp(b, " WAR", 4) == 0) return ImageFormat::Raw;
    if (std::memcmp(b, "GIF8", 4) == 0) return ImageFormat::GIF;
    // Both signatures share one format because DecodeQOI looks at the magic again to choose its
    // decoder.
    if (std::memcmp(b, "qoif", 4) == 0 || std::memcmp(b, "qoz2", 4) == 0) return ImageFormat::QOI;
    if (std::memcmp(b, "\x89PNG", 4) == 0) return ImageFormat::PNG;
    if (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return ImageFormat::JPEG;
    return ImageFormat::Unrecognised;
}

VexaImage* VexaImage::Decode(const void* bytes, size_t length) {
    switch (DetectImageFormat(bytes, length)) {
        case ImageFormat::Raw: return DecodeRaw(bytes, length);
        case ImageFormat::PNG: return DecodePNG(bytes, length);
        case ImageFormat::QOI: return DecodeQOI(bytes, length);
        case ImageFormat::GIF: return DecodeGIF(bytes, length);
        case ImageFormat::JPEG: return DecodeJPEG(bytes, length);
        case ImageFormat::Unrecognised: break;
    }
    return nullptr;
}

VexaImage* VexaImage::DecodeRaw(const void* bytes, size_t length) {
    // The header takes 12 bytes: the signature, the width and the height. A 2 × 2 image therefore
    // needs at least 28 bytes, and extra bytes at the end are ignored.
    if (!bytes || length < 12) return nullptr;
    const auto* b = static_cast<const uint8_t*>(bytes);
    uint32_t w = ReadU32LE(b + 4);
    uint32_t h = ReadU32LE(b + 8);
    if (w > 0x7FFFFFFFu || h > 0x7FFFFFFFu) return nullptr;
    size_t need = PixelBytes(w, h);
    // The header is checked against the data: a size the bytes do not hold is refused.
    if (need == 0 || uint64_t(length) - 12 < need) return nullptr;
    return FromPixels(b + 12, int32_t(w), int32_t(h));
}

}  // namespace tw
