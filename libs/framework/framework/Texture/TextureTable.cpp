/*
 * Owns the process-wide map from texture id to record. Textures made from raw pixels and surface
 * textures both pass through NewRecord, which registers them under their id. UploadTextureImage
 * later hands a record's CPU image to the GPU and can drop it. Pointers from FindTexture stay
 * valid when NewRecord replaces an id, because the old record is parked in gRetired, but
 * ClearTextureTable ends them all.
 */
#include "framework/Texture/TextureTable.h"

#include <cstring>
#include <vector>

#include "base/MemoryManager.h"
#include "framework/Render/GpuTextures.h"
#include "framework/Texture/VexaImage.h"

namespace tw {

namespace {
TextureTable gTextures;
int32_t gDynamicCounter = 0;
int32_t gWhiteTextureId = -1;
std::vector<Texture*> gRetired;  // records replaced by newer ones under their id

void FreeRecord(Texture* t) {
    if (!t) return;
    // A placeholder's data is left alone; only the record itself is deleted.
    if (t->data && !t->placeholder) {
        VexaImage::Destroy(t->data->image);
        delete t->data;
    }
    delete t;
}
// A factory record of the size, registered under the id (replacing any record there).
Texture* NewRecord(int32_t id, int32_t width, int32_t height, TextureData* data) {
    auto* t = new Texture();
    t->data = data;
    // Sizes are kept as int16, so callers must stay within 32767; CreateTextureFromData checks
    // this.
    t->width = static_cast<int16_t>(width);
    t->height = static_cast<int16_t>(height);
    t->width2 = t->width;
    t->height2 = t->height;
    // The size of one texel in texture coordinates: 256 wide gives 0.00390625. An empty side gives
    // 1 and avoids dividing by zero.
    t->texelWidth = width > 0 ? 1.0f / static_cast<float>(width) : 1.0f;
    t->texelHeight = height > 0 ? 1.0f / static_cast<float>(height) : 1.0f;
    // A record replaced here may still be held by its users: it lives on until the table is cleared.
    Texture** old = gTextures.Find(static_cast<uint32_t>(id));
    if (old && *old != t) gRetired.push_back(*old);
    RegisterTexture(id, t);
    return t;
}

}  // namespace

uint32_t TextureFormatBytesPerPixel(uint32_t format) {
    switch (format) {
        case 6: case 7: case 8: case 10: return 4;
        case 9: case 11: case 13: return 2;
        case 12: return 1;
        case 14: return 8;
        case 15: return 16;
        default: return 1;
    }
}

TextureTable& GetTextureTable() { return gTextures; }

Texture* FindTexture(int32_t id) {
    Texture** p = gTextures.Find(static_cast<uint32_t>(id));
    return p ? *p : nullptr;
}

bool TextureExists(int32_t id) { return FindTexture(id) != nullptr; }

int32_t GetTextureId(const Texture* texture) {
    return texture && texture->data ? texture->data->textureId : -1;
}

void RegisterTexture(int32_t id, Texture* texture) {
    gTextures.Insert(static_cast<uint32_t>(id), texture);
}

// Counts up from 0xFFFF, so the first ids are 65535 and 65536. ClearTextureTable does not reset
// the counter, so ids are not reused afterwards.
int32_t NextDynamicTextureId() { return kFirstDynamicTextureId + gDynamicCounter++; }

int32_t CreateTextureFromData(int32_t id, int32_t width, int32_t height, const void* bytes, int64_t byteCount,
                              uint32_t format) {
    if (width <= 0 || height <= 0 || width > 0x7FFF || height > 0x7FFF || !bytes) return -1;
    // Widened to 64 bits before multiplying, so large sizes cannot overflow.
    uint64_t raw = uint64_t(width) * uint64_t(height) * TextureFormatBytesPerPixel(format);
    if (byteCount < 0 || uint64_t(byteCount) != raw) return -1;
    // The image is RGBA8 whatever the format: read only what the caller gave, zero the rest.
    VexaImage* image = VexaImage::Create(uint32_t(width), uint32_t(height), nullptr);
    if (!image) return -1;
    uint64_t imageBytes = uint64_t(width) * uint64_t(height) * 4;
    // Copies the smaller of the two sizes. A 4 × 4 R8 texture fills 16 of the image's 64 bytes;
    // the same size in RGBA16Float has 128 bytes, of which 64 are taken.
    std::memcpy(image->pixels, bytes, size_t(raw < imageBytes ? raw : imageBytes));
    auto* data = new TextureData();
    data->format = format;
    data->width = uint32_t(width);
    data->height = uint32_t(height);
    data->textureId = id;
    data->image = image;
    NewRecord(id, width, height, data);
    return id;
}

int32_t CreateWhiteTexture() {
    int32_t id = NextDynamicTextureId();
    const uint32_t white = 0xFFFFFFFFu;
    CreateTextureFromData(id, 1, 1, &white, 4, kTextureFormatRGBA8);
    gWhiteTextureId = id;
    return id;
}

int32_t GetWhiteTextureId() { return gWhiteTextureId; }

// The image stays null, so UploadTextureImage returns early for such a record.
int32_t CreateSurfaceTexture(int32_t width, int32_t height, bool, uint32_t format, int32_t id) {
    if (id < 0) id = NextDynamicTextureId();
    auto* data = new TextureData();
    data->format = format;
    data->width = width > 0 ? uint32_t(width) : 0;
    data->height = height > 0 ? uint32_t(height) : 0;
    data->textureId = id;
    NewRecord(id, width, height, data);
    return id;
}

void UploadTextureImage(int32_t id, bool dropImage) {
    Texture* t = FindTexture(id);
    if (!t || !t->data || !t->data->image) return;
    TextureData* d = t->data;
    ReleaseGpuTextureEntry(CreateTextureObjects(d->textureId, d->image->pixels, d->image->width, d->image->height));
    if (dropImage) {
        VexaImage::Destroy(d->image);
        // Cleared so that FreeRecord does not free the image again and a later upload finds
        // nothing to do.
        d->image = nullptr;
    }
}

// A slot hash of 0 marks an empty slot. The slots go only after the walk that reads them, then the
// retired records follow.
void ClearTextureTable() {
    for (int32_t i = 0; i < gTextures.Capacity(); ++i)
        if (gTextures.SlotAt(i).hash != 0) FreeRecord(gTextures.ValueAt(i));
    gTextures.FreeSlots();
    for (Texture* t : gRetired) FreeRecord(t);
    gRetired.clear();
    gWhiteTextureId = -1;
}

}  // namespace tw
