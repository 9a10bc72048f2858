// The texture table: one record per 32-bit texture id (texture pages, surfaces, run-time
// textures, the white pixel). The same id keys the texture's GPU objects and, for surfaces, its
// render target.
#pragma once

#include <cstdint>

#include "base/Hash.h"

namespace tw {

class VexaImage;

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
    // The source bytes are a block of the memory manager that goes with the data (a loaded file);
    // otherwise they belong to someone else (the game file).
    bool ownsSource = false;
    uint32_t flags = 0;  // kTextureDataReady
};

// The data's GPU texture has been made from its image: the texture is ready to draw.
constexpr uint32_t kTextureDataReady = 0x80;

// Frees the data, its image and the source bytes it owns.
void DestroyTextureData(TextureData* data);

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
// A factory record of the size (texel sizes 1/width and 1/height, active) with the data, registered
// under the id. A record it replaces stays readable (its holders may still use it) until the table
// is cleared.
Texture* RegisterNewTexture(int32_t id, int32_t width, int32_t height, TextureData* data);
// A new id from the process-wide counter: 0xFFFF, 0x10000, ... (from 0xFFFF again after
// ClearTextureTable).
int32_t NextDynamicTextureId();

// Raw pixels when byteCount equals width × height × the format's bytes per pixel: the image is
// width × height RGBA8 pixels read from the bytes (never past byteCount) and the data keeps the
// format. Other byte counts are PNG bytes: the record takes the decoded image's size, format 6, and
// keeps the bytes as its source. Returns the id, or -1 (nothing registered) when nothing could be
// made. The other factories are in TextureFactory.h.
int32_t CreateTextureFromData(int32_t id, int32_t width, int32_t height, const void* bytes, int64_t byteCount,
                              uint32_t format);
// A 1 × 1 opaque white RGBA8 texture under a new dynamic id; it becomes the texture drawn for ids
// that name nothing.
int32_t CreateWhiteTexture();
int32_t GetWhiteTextureId();  // -1 until made
// A record of the size with data of the format and id but no image; a negative id takes a new
// dynamic id. Returns the id.
int32_t CreateSurfaceTexture(int32_t width, int32_t height, bool noImage, uint32_t format, int32_t id);
// Uploads the record's image to the GPU under its data's id and marks the data ready; with
// dropImage the CPU image goes.
void UploadTextureImage(int32_t id, bool dropImage);
// The white pixel and the texture-load manager's fallback texture, each uploaded and its image
// dropped.
void UploadBuiltinTextures();

// Whether the texture may be drawn with its own data, requesting its load on the way when asked to
// or when the load manager loads on demand. acceptAny makes the answer true for any active record;
// preferGroup loads a whole on-demand group instead of the one file. `out` receives the record,
// or null when the answer is false.
bool EnsureTextureResident(int32_t id, bool acceptAny, bool requestLoad, bool synchronous, bool preferGroup,
                           Texture** out);
// The record to draw an id with: its own data when resident, otherwise the record borrowing the
// load manager's placeholder (or fallback) texture until its own data is installed. Null for an id
// the table lacks, or when there is nothing to borrow. Most callers pass (id, false, false, false,
// true).
Texture* GetTexture(int32_t id, bool acceptAny = false, bool requestLoad = false, bool synchronous = false,
                    bool preferGroup = true);
// Frees the texture's GPU texture and its own data but keeps the record, inactive, so the id stays
// valid. Borrowed placeholder data is left alone.
void UnloadTexture(int32_t id);
void FreeTextureGpu(int32_t id);
// A zero-filled block of w × h pixels of the data's format (memory manager; the caller frees it)
// holding the part of the rectangle inside the texture, read back from the GPU with its rows packed
// at the width read. Negative x and y read from 0. Null for an empty request or a rectangle
// entirely outside the texture.
uint8_t* ReadTextureRegion(const TextureData* data, int32_t x, int32_t y, int32_t w, int32_t h);

// Frees every record, its data and image, and starts run-time ids from 0xFFFF again (process
// exit, tests). GPU textures are not touched.
void ClearTextureTable();

}  // namespace tw
