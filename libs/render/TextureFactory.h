// The texture factory: textures made from encoded images (game-file pages, loaded files), from the
// GPU, and empty records that the texture-load manager fills later. Each registers a new record
// under its id, replacing any record there.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tw {

class VexaImage;
struct TextureData;

// What a decode found out about an image.
struct TextureImageInfo {
    int32_t width = 0;
    int32_t height = 0;
    uint32_t format = 0;
    int32_t bitsPerPixel = 0;
};

// Decodes GIF, QOI ("qoif" or "qoz2"), PNG or JPEG bytes, chosen by their first bytes, into new
// RGBA8 data (texture id -1) whose source is the bytes (not owned). Null for null or unrecognised
// bytes, or bytes the decoder cannot read. `between` is called with `user` as a PNG decode moves
// through the bytes (VexaImage::DecodePNG); the other formats decode without such calls.
TextureData* DecodeTextureData(const uint8_t* bytes, size_t byteCount, TextureImageInfo* info = nullptr,
                               void (*between)(void* user) = nullptr, void* user = nullptr);
// Data of format 6 for an image already decoded; the data takes the image.
TextureData* WrapImageAsTextureData(VexaImage* image, TextureImageInfo* info = nullptr);

// PNG bytes; the record keeps the bytes as its source. -1 and nothing registered when they do not
// decode.
int32_t CreateTextureFromImageFile(int32_t id, const uint8_t* bytes, size_t byteCount);
// QOI or "qoz2" bytes, as CreateTextureFromImageFile.
int32_t CreateTextureFromQoi(int32_t id, const uint8_t* bytes, size_t byteCount);
// Reads the file (the save area first, then the game's folder) and decodes it by its first bytes;
// the record owns the file's bytes. -1 and nothing registered when the file cannot be read or is no
// image this runtime reads.
int32_t CreateTextureFromFile(int32_t id, const char* fileName);
// Encoded bytes of any format DecodeTextureData reads (not copied: they must outlive the record).
int32_t CreateTextureFromEncodedData(int32_t id, const uint8_t* bytes, size_t byteCount);
// A copy of the source texture's GPU pixels as a record of the format. -1 when the source has no
// record or an empty size.
int32_t CreateTextureFromGpu(int32_t newId, int32_t sourceId, uint32_t format);
// A 1 × 1 record without data that the texture-load manager fills on demand.
int32_t CreateEmptyTexture(int32_t id);

}  // namespace tw
