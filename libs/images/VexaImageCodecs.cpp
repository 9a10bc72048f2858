// The QOI, "qoz2", GIF and JPEG paths of VexaImage, and the QOI and "qoz2" writers.
#include <cstdio>
#include <cstdlib>

#include "base/MemoryManager.h"
#include "files/Files.h"
#include "images/GIF_Main.h"
#include "images/JPEG_Main.h"
#include "images/QozImage.h"
#include "images/VexaImage.h"

namespace tw {

namespace {

bool SizeIsUsable(int64_t width, int64_t height) {
    return width > 0 && height > 0 && uint64_t(width) * uint64_t(height) <= VexaImage::kMaxPixels;
}

// Copies a decoder's buffer of width × height × 4 bytes into a new image. `freeBuffer` releases it.
template <typename Free>
VexaImage* CopyPixels(uint8_t* buffer, int64_t width, int64_t height, Free freeBuffer) {
    if (!buffer) return nullptr;
    VexaImage* image =
        SizeIsUsable(width, height) ? VexaImage::FromPixels(buffer, int32_t(width), int32_t(height)) : nullptr;
    freeBuffer(buffer);
    return image;
}

// Makes a decoder's buffer from the memory manager, width × height × 4 bytes, the pixels of a new
// image, without a copy: the image frees it.
VexaImage* AdoptPixels(uint8_t* buffer, int32_t width, int32_t height) {
    if (!buffer) return nullptr;
    if (!SizeIsUsable(width, height)) {
        TW_FREE(buffer);
        return nullptr;
    }
    auto* image = new VexaImage(0, 0);
    image->pixels = buffer;
    image->width = width;
    image->height = height;
    return image;
}

bool WriteWholeFile(const char* pathUtf8, const void* bytes, size_t length) {
    std::FILE* file = FOpenUtf8(pathUtf8 ? pathUtf8 : "", "wb");
    if (!file) return false;
    bool ok = length == 0 || std::fwrite(bytes, 1, length, file) == length;
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

}  // namespace

VexaImage* VexaImage::DecodeQOI(const void* bytes, size_t length) {
    QoiDescription description;
    uint8_t* pixels = QozImage::HasMagic(bytes, length) ? QozImage::Decode(bytes, length, description, 4)
                                                        : DecodeQoiPixels(bytes, length, description, 4);
    // The QOI decoders allocate with malloc, not the memory manager: their pixels are copied.
    return CopyPixels(pixels, description.width, description.height, QozImage::FreePixels);
}

VexaImage* VexaImage::DecodeGIF(const void* bytes, size_t length) {
    int32_t w = 0;
    int32_t h = 0;
    uint8_t* pixels = DecodeGifFromMemory(bytes, length, w, h, nullptr, false);
    return AdoptPixels(pixels, w, h);
}

VexaImage* VexaImage::DecodeJPEG(const void* bytes, size_t length) {
    int32_t w = 0;
    int32_t h = 0;
    uint8_t* pixels = DecodeJpegFromMemory(bytes, length, w, h);
    return AdoptPixels(pixels, w, h);
}

int32_t VexaImage::SaveQOI(const char* pathUtf8) const {
    size_t length = 0;
    uint8_t* qoi = EncodeQoiBytes(pixels, uint32_t(width > 0 ? width : 0), uint32_t(height > 0 ? height : 0), length);
    if (!qoi) return 0;
    bool ok = length <= 0x7FFFFFFF && WriteWholeFile(pathUtf8, qoi, length);
    std::free(qoi);
    return ok ? int32_t(length) : 0;
}

int32_t VexaImage::SaveQoz2(const char* pathUtf8) const {
    QoiDescription description;
    description.width = uint32_t(width > 0 ? width : 0);
    description.height = uint32_t(height > 0 ? height : 0);
    description.channels = 4;
    description.colourSpace = 0;
    size_t size = 0;
    uint8_t* blob = QozImage::Create(pixels, size, description);
    // A failed encoding still leaves the file, empty.
    WriteWholeFile(pathUtf8, blob, blob ? size : 0);
    std::free(blob);
    return 0;
}

}  // namespace tw
