// An RGBA8 image in main memory: width × height pixels, rows top to bottom, each pixel red, green,
// blue, alpha (as a little-endian word: red in bits 0-7, alpha in 24-31). Every encoded image the
// runtime reads becomes one of these before it is uploaded, packed or written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace tw {

// What the first four bytes of an encoded image say it is.
enum class ImageFormat : int32_t {
    Unrecognised = 0,
    Raw = 1,  // " WAR": width, height (u32 LE), then the RGBA8 pixels
    PNG = 2,
    QOI = 3,  // "qoif", or a "qoz2" blob (QOI compressed with bzip2)
    GIF = 4,
    JPEG = 5,
};

ImageFormat DetectImageFormat(const void* bytes, size_t length);

class VexaImage;

// The holder an asynchronous decode fills: the callback takes the image out of it (null when
// nothing could be decoded). An image left in the holder is freed by no one.
using AsyncImageCallback = void (*)(VexaImage** holder, uint64_t userValue);

// One asynchronous decode. The bytes belong to the caller and stay valid and unchanged until the
// callback has returned.
struct AsyncVexaImagePayload {
    const uint8_t* bytes = nullptr;
    uint64_t length = 0;
    AsyncImageCallback callback = nullptr;
    uint64_t userValue = 0;
};

// Decodes the payload's bytes and calls its callback on the same thread.
void RunAsyncImageDecode(AsyncVexaImagePayload& payload);

class VexaImage {
public:
    // Images larger than this many pixels are refused by every decoder and factory (1 GiB of pixels).
    static constexpr uint64_t kMaxPixels = uint64_t(1) << 28;

    // width × height zero bytes (transparent black). A negative size, or more than kMaxPixels
    // pixels, gives an empty image (0 × 0, no pixels).
    VexaImage(int32_t width, int32_t height);
    ~VexaImage();
    VexaImage(const VexaImage&) = delete;
    VexaImage& operator=(const VexaImage&) = delete;

    // A new image holding a copy of width × height × 4 bytes (zeros when pixels is null); null when
    // the size is empty, negative or over kMaxPixels.
    static VexaImage* FromPixels(const void* pixels, int32_t width, int32_t height);
    // The same as FromPixels, for callers that count in unsigned numbers.
    static VexaImage* Create(uint32_t width, uint32_t height, const void* pixels);
    static void Destroy(VexaImage* image);

    // The same object when the size is unchanged; otherwise a new image (owned by the caller) filled
    // by nearest or smooth (bicubic, outside samples read 0) sampling. Null for an empty or
    // oversized target.
    VexaImage* Resize(int32_t newWidth, int32_t newHeight, bool smooth);

    // Copies a rectangle of the source into this image, clipped to both images.
    void Blit(const VexaImage& source, int32_t destX, int32_t destY, int32_t sourceX, int32_t sourceY, int32_t width,
              int32_t height);

    // The bounding box of the pixels whose alpha is not 0. Without any, the box stays inverted
    // (min x = width − 1, min y = height − 1, max 0, 0); an empty image gives (0, 0, 0, 0).
    void GetOpaqueBounds(int32_t& minX, int32_t& minY, int32_t& maxX, int32_t& maxY) const;

    // ---- decoding: every decoder returns a new image, or null when the data cannot be read ----

    // Detects the format and calls the matching decoder; null for an unrecognised format.
    static VexaImage* Decode(const void* bytes, size_t length);
    // " WAR" data: the header's size must match the bytes that follow.
    static VexaImage* DecodeRaw(const void* bytes, size_t length);
    // PNG data in memory; a tRNS chunk is not applied to the alpha channel. `between`, when given,
    // is called with `user` each time the decoder has taken a few KiB of the data in: a decoder
    // working beside the game's threads gives its core away there.
    static VexaImage* DecodePNG(const void* bytes, size_t length, void (*between)(void* user) = nullptr,
                                void* user = nullptr);
    // Plain QOI, or a "qoz2" blob.
    static VexaImage* DecodeQOI(const void* bytes, size_t length);
    static VexaImage* DecodeGIF(const void* bytes, size_t length);
    static VexaImage* DecodeJPEG(const void* bytes, size_t length);
    // A PNG file; a tRNS chunk turns its matching colours transparent.
    static VexaImage* LoadPNG(const char* pathUtf8);

    // Queues a job that decodes the bytes with Decode and hands the result to the callback on the
    // job's thread. False (and the callback never called) for a null callback, fewer than 4 bytes,
    // no job system, or a refused push. A negative group means none.
    static bool DecodeAsync(const void* bytes, uint64_t length, AsyncImageCallback callback, uint64_t userValue,
                            int32_t jobGroup);

    // ---- writing ----

    // A QOI file (4 channels, colour space 0): the bytes written, 0 on failure.
    int32_t SaveQOI(const char* pathUtf8) const;
    // A "qoz2" file; always 0 (a failed encoding leaves the file created and empty).
    int32_t SaveQoz2(const char* pathUtf8) const;
    // SaveImagePNG with this image's pixels.
    void SavePNG(const char* pathUtf8) const;

    int32_t width = 0;
    int32_t height = 0;
    uint8_t* pixels = nullptr;  // width × height × 4 bytes from the memory manager; null when empty
};

// Writes width × height RGBA8 pixels as a PNG file. Failures are reported on standard error only.
void SaveImagePNG(const char* pathUtf8, const void* pixels, int32_t width, int32_t height);
// The same into a file opened for writing, which it closes; the path names it in messages. A null
// file is reported as a path that could not be opened.
void SaveImagePNG(std::FILE* file, const char* pathUtf8, const void* pixels, int32_t width, int32_t height);

}  // namespace tw
