/*
 * Turns encoded images, raw pixels, whole files and GPU read-backs into texture records. The
 * encoded paths first decode to an RGBA8 image, wrap it in a TextureData, note where the source
 * bytes lie, and only then register. Failures return -1 before RegisterNewTexture runs, so
 * whatever the table held under that id stays as it was. Ownership moves along the same path: the
 * image passes to the data, and the data passes to the record.
 */
#include "render/TextureFactory.h"

#include <cstring>

#include "base/LoadSave.h"
#include "base/MemoryManager.h"
#include "render/Passes.h"
#include "render/TextureTable.h"
#include "images/VexaImage.h"

namespace tw {

namespace {

// The record of a decoded image: its size, format 6, the bytes as its source.
int32_t RegisterImageTexture(int32_t id, VexaImage* image, const uint8_t* bytes, size_t byteCount) {
    // Takes the decoder's result unchecked by its callers, so a failed decode ends here with
    // nothing registered.
    if (!image) return -1;
    TextureData* data = WrapImageAsTextureData(image);
    data->textureId = id;
    // Only the pointer is kept, so the caller's bytes have to stay in place as long as the record
    // may use them.
    data->sourceBytes = bytes;
    // The size field is a signed 32-bit number; a longer buffer is recorded as INT32_MAX instead
    // of wrapping to a negative size.
    data->sourceSize = byteCount > size_t(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(byteCount);
    RegisterNewTexture(id, image->width, image->height, data);
    return id;
}

}  // namespace

// Null passes straight through and leaves info untouched, which lets DecodeTextureData hand over a
// failed decode without a test of its own. No id is set here: a caller that registers the data
// fills in textureId first.
TextureData* WrapImageAsTextureData(VexaImage* image, TextureImageInfo* info) {
    if (!image) return nullptr;
    auto* data = new TextureData();
    data->format = kTextureFormatRGBA8;
    data->width = static_cast<uint32_t>(image->width);
    data->height = static_cast<uint32_t>(image->height);
    data->image = image;
    if (info) {
        info->width = image->width;
        info->height = image->height;
        info->format = kTextureFormatRGBA8;
        info->bitsPerPixel = 32;
    }
    return data;
}

TextureData* DecodeTextureData(const uint8_t* bytes, size_t byteCount, TextureImageInfo* info,
                               void (*between)(void* user), void* user) {
    // The signature tests below read up to four bytes, so shorter input is turned away before
    // them.
    if (!bytes || byteCount < 4) return nullptr;
    VexaImage* image = nullptr;
    if (std::memcmp(bytes, "GIF8", 4) == 0)
        image = VexaImage::DecodeGIF(bytes, byteCount);
    else if (std::memcmp(bytes, "qoif", 4) == 0 || std::memcmp(bytes, "qoz2", 4) == 0)
        image = VexaImage::DecodeQOI(bytes, byteCount);
    else if (std::memcmp(bytes, "\x89PNG", 4) == 0)
        image = VexaImage::DecodePNG(bytes, byteCount, between, user);
    else if (std::memcmp(bytes, "\xFF\xD8\xFF", 3) == 0)
        image = VexaImage::DecodeJPEG(bytes, byteCount);
    // An empty image is no texture.
    if (image && (image->width <= 0 || image->height <= 0 || !image->pixels)) {
        VexaImage::Destroy(image);
        image = nullptr;
    }
    TextureData* data = WrapImageAsTextureData(image, info);
    if (data) {
        // The source is noted but not owned. CreateTextureFromFile sets ownsSource afterwards,
        // because there the buffer belongs to the record.
        data->sourceBytes = bytes;
        data->sourceSize = byteCount > size_t(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(byteCount);
    }
    return data;
}

int32_t CreateTextureFromData(int32_t id, int32_t width, int32_t height, const void* bytes, int64_t byteCount,
                              uint32_t format) {
    if (!bytes || byteCount <= 0) return -1;
    // A size of zero or less gives raw 0, which selects the encoded path; the test also keeps a
    // negative side from being cast to a huge unsigned number.
    const uint64_t raw = width > 0 && height > 0
                             ? uint64_t(width) * uint64_t(height) * TextureFormatBytesPerPixel(format)
                             : 0;
    // The byte count alone decides. For 64 × 64 at 4 bytes per pixel, exactly 16384 bytes are
    // taken as pixels, and any other count goes to the PNG decoder, whose own width, height and
    // RGBA8 format then replace the arguments.
    if (raw == 0 || uint64_t(byteCount) != raw) {
        // Not raw pixels: encoded PNG bytes.
        VexaImage* image = VexaImage::DecodePNG(bytes, static_cast<size_t>(byteCount));
        if (image && (image->width <= 0 || image->height <= 0)) {
            VexaImage::Destroy(image);
            image = nullptr;
        }
        return RegisterImageTexture(id, image, static_cast<const uint8_t*>(bytes), static_cast<size_t>(byteCount));
    }
    // Caps each side at 32767, where width × height × 4 is 4294705156 and still fits in 32
    // unsigned bits.
    if (width > 0x7FFF || height > 0x7FFF) return -1;
    // The image is RGBA8 whatever the format: read only what the caller gave, zero the rest.
    VexaImage* image = VexaImage::Create(uint32_t(width), uint32_t(height), nullptr);
    if (!image) return -1;
    const uint64_t imageBytes = uint64_t(width) * uint64_t(height) * 4;
    // The smaller size bounds the copy at both ends: 8 × 8 at 1 byte per pixel copies 64 bytes
    // into a 256-byte image, while 8 bytes per pixel would offer 512 and copy 256. The pixels are
    // copied, so no source is recorded.
    std::memcpy(image->pixels, bytes, size_t(raw < imageBytes ? raw : imageBytes));
    auto* data = new TextureData();
    data->format = format;
    data->width = uint32_t(width);
    data->height = uint32_t(height);
    data->textureId = id;
    data->image = image;
    RegisterNewTexture(id, width, height, data);
    return id;
}

int32_t CreateTextureFromImageFile(int32_t id, const uint8_t* bytes, size_t byteCount) {
    if (!bytes) return -1;
    return RegisterImageTexture(id, VexaImage::DecodePNG(bytes, byteCount), bytes, byteCount);
}

int32_t CreateTextureFromQoi(int32_t id, const uint8_t* bytes, size_t byteCount) {
    if (!bytes) return -1;
    VexaImage* image = VexaImage::DecodeQOI(bytes, byteCount);
    if (image && (image->width <= 0 || image->height <= 0)) {
        VexaImage::Destroy(image);
        image = nullptr;
    }
    return RegisterImageTexture(id, image, bytes, byteCount);
}

int32_t CreateTextureFromEncodedData(int32_t id, const uint8_t* bytes, size_t byteCount) {
    TextureData* data = DecodeTextureData(bytes, byteCount);
    if (!data) return -1;
    data->textureId = id;
    RegisterNewTexture(id, static_cast<int32_t>(data->width), static_cast<int32_t>(data->height), data);
    return id;
}

int32_t CreateTextureFromFile(int32_t id, const char* fileName) {
    if (!fileName) return -1;
    int32_t size = 0;
    uint8_t* bytes = LoadSave_SaveFileExists(fileName) ? LoadSave_ReadSaveFile(fileName, &size)
                                                       : LoadSave_ReadBundleFile(fileName, &size);
    TextureData* data = bytes && size > 0 ? DecodeTextureData(bytes, static_cast<size_t>(size)) : nullptr;
    if (!data) {
        // No data was made to take over the buffer, so it is released here; past this point the
        // record owns it.
        TW_FREE(bytes);
        return -1;
    }
    data->ownsSource = true;
    data->textureId = id;
    RegisterNewTexture(id, static_cast<int32_t>(data->width), static_cast<int32_t>(data->height), data);
    return id;
}

int32_t CreateTextureFromGpu(int32_t newId, int32_t sourceId, uint32_t format) {
    const Texture* source = FindTexture(sourceId);
    // A record made by CreateEmptyTexture has no data, so it cannot serve as a source.
    if (!source || !source->data) return -1;
    const TextureData* sourceData = source->data;
    const int32_t width = source->width, height = source->height;
    if (width <= 0 || height <= 0) return -1;
    const uint64_t blockBytes = uint64_t(width) * uint64_t(height) * TextureFormatBytesPerPixel(sourceData->format);
    auto* block = static_cast<uint8_t*>(TW_ALLOC(static_cast<size_t>(blockBytes), true));
    ReadTexturePixels(sourceData->textureId, block, 0, 0, width, height);
    // The image is RGBA8: a narrower source fills only its own bytes of it.
    VexaImage* image = VexaImage::Create(uint32_t(width), uint32_t(height), nullptr);
    if (!image) {
        TW_FREE(block);
        return -1;
    }
    const uint64_t imageBytes = uint64_t(width) * uint64_t(height) * 4;
    // At 2 bytes per pixel, a 10 × 10 source fills 200 of the image's 400 bytes.
    std::memcpy(image->pixels, block, static_cast<size_t>(blockBytes < imageBytes ? blockBytes : imageBytes));
    TW_FREE(block);
    auto* data = new TextureData();
    data->format = format;
    data->width = uint32_t(width);
    data->height = uint32_t(height);
    data->textureId = newId;
    data->image = image;
    // The source is no longer read by now, so replacing its record when newId equals sourceId does
    // not disturb the copy.
    RegisterNewTexture(newId, width, height, data);
    return newId;
}

int32_t CreateEmptyTexture(int32_t id) {
    // Null data marks the record as not loaded, yet FindTexture can still return it, so
    // AssignTexturesToGroups can give it a group.
    RegisterNewTexture(id, 1, 1, nullptr);
    return id;
}

}  // namespace tw
