// The texture table: one record per 32-bit texture id (texture pages, surfaces, run-time
// textures, the white pixel). The same id keys the texture's GPU objects and, for surfaces, its
// render target.
#pragma once

#include <cstdint>

#include "base/Hash.h"

namespace tw {

struct VexaImage;

// Texture format ids; the bytes per pixel are those of TextureFormatBytesPerPixel.
constexpr uint32_t kTextureFormatRGBA8 = 6;
constexpr uint32_t kTextureFormatDepth = 7;
constexpr uint32_t kTextureFormatDepthStencil = 8;
constexpr uint32_t kTextureFormatR16Float = 9;
constexpr uint32_t kTextureFormatR32Float = 10;
constexpr uint32_t kTextureFormatRGBA4 = 11;
constexpr uint32_t kTextureFormatR8 = 12;
constexpr uint32_t kTextureFormatRG8 = 13;
constexpr uint32_t kTextureFormatRGBA16Float = 14;
constexpr uint32_t kTextureFormatRGBA32Float = 15;

// Bytes per pixel of a format id; formats outside 6..15 count as 1.
uint32_t TextureFormatBytesPerPixel(uint32_t format);

struct TextureData {
    uint32_t format = kTextureFormatRGBA8;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t levelCount = 1;
    int32_t textureId = -1;
    VexaImage* image = nullptr;          // CPU copy of the pixels, may be null
    const uint8_t* sourceBytes = nullptr;  // encoded bytes it was decoded from, null for raw pixels
    int32_t sourceSize = -1;
};

struct Texture {
    TextureData* data = nullptr;
    int16_t width = 0;
    int16_t height = 0;
    float texelWidth = 1.0f;
    float texelHeight = 1.0f;
    int16_t width2 = 0;
    int16_t height2 = 0;
    int32_t fileNumber = 0;
    int32_t indexInGroup = 0;
    int32_t groupIndex = 0;
    int32_t loadState = 0;
    uint8_t active = 1;
    uint8_t placeholder = 0;
    uint8_t internalGroup = 0;
};

using TextureTable = HashTable<IntegerKey, Texture*, 128>;

// The first id handed out to textures made at run time.
constexpr int32_t kFirstDynamicTextureId = 0xFFFF;

TextureTable& GetTextureTable();
Texture* FindTexture(int32_t id);
bool TextureExists(int32_t id);
// The record's data's id; -1 without data.
int32_t GetTextureId(const Texture* texture);
// Enters the record under the id, replacing the pointer of an id already present. Records are
// allocated with new; the table frees them in ClearTextureTable.
void RegisterTexture(int32_t id, Texture* texture);
// A new id from the process-wide counter: 0xFFFF, 0x10000, ...
int32_t NextDynamicTextureId();

// Raw pixels when byteCount equals width × height × the format's bytes per pixel: the image is
// width × height RGBA8 pixels read from the bytes (never past byteCount) and the data keeps the
// format. Other byte counts are encoded images, which this build does not decode: -1, nothing
// registered. Returns the id.
int32_t CreateTextureFromData(int32_t id, int32_t width, int32_t height, const void* bytes, int64_t byteCount,
                              uint32_t format);
// A 1 × 1 opaque white RGBA8 texture under a new dynamic id; it becomes the texture drawn for ids
// that name nothing.
int32_t CreateWhiteTexture();
int32_t GetWhiteTextureId();  // -1 until made
// A record of the size with data of the format and id but no image; a negative id takes a new
// dynamic id. Returns the id.
int32_t CreateSurfaceTexture(int32_t width, int32_t height, bool noImage, uint32_t format, int32_t id);
// Uploads the record's image to the GPU under its data's id; with dropImage the CPU image goes.
void UploadTextureImage(int32_t id, bool dropImage);

// Frees every record, its data and image (process exit, tests). GPU textures are not touched.
void ClearTextureTable();

}  // namespace tw
