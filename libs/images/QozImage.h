// "qoz2" blobs: a QOI image compressed as one bzip2 stream behind a 12-byte header (magic "qoz2",
// the low 16 bits of width and height, the QOI byte count before compression; little-endian).
// The texture-page compiler writes them and the image loader reads them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tw {

// The size and layout of a QOI image.
struct QoiDescription {
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t channels = 4;     // 3 or 4
    uint8_t colourSpace = 0;  // 0 sRGB with linear alpha, 1 all linear
};

struct QozImage {
    static constexpr uint32_t kMagic = 0x327A6F71;  // "qoz2" as a little-endian word
    static constexpr size_t kHeaderSize = 12;

    // The first four bytes are "qoz2" (false for fewer than 4 bytes).
    static bool HasMagic(const void* blob, size_t length);

    // Encodes the pixels as QOI and wraps them; the blob comes from malloc (the caller frees it).
    // Null when the encoding fails.
    static uint8_t* Create(const void* pixels, size_t& outSize, const QoiDescription& description);

    // Unwraps and decodes into `channels` bytes a pixel (0 keeps the image's own count); fills the
    // description. Null for a blob that cannot be read, or whose image exceeds 2^28 pixels.
    static uint8_t* Decode(const void* blob, size_t length, QoiDescription& description, int channels);

    // Frees a pixel buffer from Decode or from DecodeQoiPixels.
    static void FreePixels(void* pixels);
};

// Plain QOI data to pixels (malloc'd, freed with QozImage::FreePixels), refusing images over 2^28
// pixels and sizes the data cannot possibly hold. Null on failure.
uint8_t* DecodeQoiPixels(const void* data, size_t length, QoiDescription& description, int channels);

// Width × height RGBA8 pixels as a QOI stream (4 channels, colour space 0), malloc'd; null when the
// encoding fails.
uint8_t* EncodeQoiBytes(const void* pixels, uint32_t width, uint32_t height, size_t& outLength);

}  // namespace tw
