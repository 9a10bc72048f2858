// Sprites made while the game runs: frames cut from image files, pixels and copies of other
// sprites, each on textures the sprite owns; the sprite table's additions and removals.
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "render/PageEntryRegistry.h"
#include "render/TextureFactory.h"
#include "render/TextureTable.h"
#include "images/VexaImage.h"
#include "sprites/CSpriteTW.h"
#include "sprites/NineSlice.h"
#include "twvm/Errors.h"
#include "twvm/Heap.h"
#include "twvm/Object.h"
#include "core/CoreChunks.h"

namespace tw {

namespace {

bool IsWebAddress(const char* name) {
    return std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0;
}

// Takes a texture just made under `id` (or -1 when making it failed): the sprite owns it from now
// on, and its pixels go to the GPU without a CPU copy kept.
bool AdoptTexture(std::vector<int32_t>& owned, int32_t id) {
    if (id < 0) return false;
    owned.push_back(id);
    UploadTextureImage(id, true);
    return true;
}

// A copy of the image at that size (nearest sampling when it differs), or null.
VexaImage* CopyImageAt(VexaImage* image, int32_t width, int32_t height) {
    if (!image || !image->pixels) return nullptr;
    if (image->width == width && image->height == height)
        return VexaImage::FromPixels(image->pixels, width, height);
    return image->Resize(width, height, false);
}

}  // namespace

TexturePageEntry* CSpriteTW::NewEntry() {
    auto* entry = new TexturePageEntry{};
    ownedEntries.push_back(entry);
    return entry;
}

void CSpriteTW::TraceChildren() {
    if (nineSlice) GCMarkObject(nineSlice);
}

void CSpriteTW::SetNineSlice(CNineSliceData* data) {
    nineSlice = data;
    if (data) GCWriteBarrier(this, data);
}

void CSpriteTW::ReleaseRuntimeFrames() {
    if (!ownedEntries.empty() || !ownTextures.empty()) {
        frames.clear();
        for (TexturePageEntry* entry : ownedEntries) {
            ForgetPageEntry(entry);
            delete entry;
        }
        ownedEntries.clear();
    }
    for (int32_t texture : ownTextures) {
        FreeTextureGpu(texture);
        UnloadTexture(texture);
    }
    ownTextures.clear();
    nineSlice = nullptr;
}

void CSpriteTW::SetFramesFromTexture(int32_t texture, int32_t count, int32_t xOrig, int32_t yOrig) {
    const Texture* t = FindTexture(texture);
    const int32_t textureWidth = t ? t->width : 0;
    const int32_t textureHeight = t ? t->height : 0;
    // Every frame is at least a pixel wide: a count past the width would only make empty frames
    // (and a count near 2^31 would exhaust memory).
    const int32_t n = std::min(count >= 2 ? count : 1, std::max(textureWidth, 1));
    const int32_t frameWidth = textureWidth / n;
    width = frameWidth;
    height = textureHeight;
    xOrigin = xOrig;
    yOrigin = yOrig;
    frameCount = n;
    frames.reserve(frames.size() + static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        TexturePageEntry* entry = NewEntry();
        // Page coordinates are 16-bit: a texture is at most 32767 pixels wide.
        entry->x = static_cast<int16_t>(i * frameWidth);
        entry->y = 0;
        entry->w = entry->crop_width = entry->original_width = static_cast<int16_t>(frameWidth);
        entry->h = entry->crop_height = entry->original_height = static_cast<int16_t>(textureHeight);
        entry->texture = texture;
        frames.push_back(entry);
    }
}

bool CSpriteTW::AddFromFile(const char* fileName, int32_t count, int32_t xOrig, int32_t yOrig) {
    if (!fileName || IsWebAddress(fileName)) return false;
    const int32_t id = CreateTextureFromFile(NextDynamicTextureId(), fileName);
    if (!AdoptTexture(ownTextures, id)) return false;
    SetFramesFromTexture(id, count, xOrig, yOrig);
    return true;
}

bool CSpriteTW::AddFromEncodedData(uint8_t* bytes, int32_t byteCount, int32_t count, int32_t xOrig, int32_t yOrig) {
    const int32_t id =
        bytes && byteCount > 0 ? CreateTextureFromEncodedData(NextDynamicTextureId(), bytes, size_t(byteCount)) : -1;
    if (id < 0) {
        TW_FREE(bytes);
        return false;
    }
    // The record keeps the bytes as its source: they go with it.
    if (Texture* t = FindTexture(id); t && t->data) t->data->ownsSource = true;
    AdoptTexture(ownTextures, id);
    SetFramesFromTexture(id, count, xOrig, yOrig);
    return true;
}

bool CSpriteTW::CreateFromPixels(const uint8_t* pixels, int32_t w, int32_t h, int32_t count, int32_t xOrig,
                                 int32_t yOrig) {
    if (!pixels || w <= 0 || h <= 0) return false;
    const int64_t bytes = int64_t{w} * h * 4;
    const int32_t id = CreateTextureFromData(NextDynamicTextureId(), w, h, pixels, bytes, kTextureFormatRGBA8);
    if (!AdoptTexture(ownTextures, id)) return false;
    SetFramesFromTexture(id, count, xOrig, yOrig);
    return true;
}

void CSpriteTW::AddFramePixels(const uint8_t* pixels, int32_t w, int32_t h) {
    if (kind != kSpriteBitmap || !pixels || w <= 0 || h <= 0) return;
    const int32_t id =
        CreateTextureFromData(NextDynamicTextureId(), w, h, pixels, int64_t{w} * h * 4, kTextureFormatRGBA8);
    if (id < 0) return;
    if (frames.empty()) {
        width = w;
        height = h;
    }
    frameCount += 1;
    AdoptTexture(ownTextures, id);
    TexturePageEntry* entry = NewEntry();
    entry->w = entry->crop_width = entry->original_width = static_cast<int16_t>(w);
    entry->h = entry->crop_height = entry->original_height = static_cast<int16_t>(h);
    entry->texture = id;
    frames.push_back(entry);
    ComputeBoundingBox();
    RebuildMasks();
}

void CSpriteTW::Assign(const CSpriteTW* source) {
    // Assigning a sprite to itself would free what it is about to copy.
    if (!source || source == this || source->kind != kSpriteBitmap) return;

    ReleaseRuntimeFrames();
    frames.clear();
    ClearFrameImages();

    width = source->width;
    height = source->height;
    bboxLeft = source->bboxLeft;
    bboxTop = source->bboxTop;
    bboxRight = source->bboxRight;
    bboxBottom = source->bboxBottom;
    transparent = source->transparent;
    smooth = source->smooth;
    preload = source->preload;
    bboxMode = source->bboxMode;
    precise = source->precise;
    rotatedBox = source->rotatedBox;
    xOrigin = source->xOrigin;
    yOrigin = source->yOrigin;
    playbackSpeed = source->playbackSpeed;
    playbackSpeedType = source->playbackSpeedType;
    sequenceOffset = source->sequenceOffset;
    nineSliceOffset = source->nineSliceOffset;
    frameCount = source->frameCount;
    packedMasks = source->packedMasks;
    maskCount = source->maskCount;
    separateMasks = source->separateMasks;
    RebuildMasks();
    kind = kSpriteBitmap;
    vectorVersion = 0;
    vectorData = nullptr;
    vectorDataSize = 0;
    FreeSpriteVectorData(this);  // a vector sprite assigned a bitmap keeps none of its shapes
    skeletonVersion = 0;
    skeletonBlock = nullptr;
    skeletonBlockSize = 0;

    for (VexaImage* image : source->frameImages)
        if (VexaImage* copy = CopyImageAt(image, width, height)) frameImages.push_back(copy);

    if (source->OwnsTextures()) {
        CopyTexturesAndEntries(source);
    } else {
        frames = source->frames;
    }

    if (source->nineSliceOffset != 0 && source->nineSlice) SetNineSlice(source->nineSlice->Copy());
}

void CSpriteTW::CopyTexturesAndEntries(const CSpriteTW* source) {
    // The source may be this sprite: read its lists before anything is appended to them.
    const std::vector<int32_t> textures = source->ownTextures;
    const std::vector<const TexturePageEntry*> entries = source->frames;
    const size_t count = std::min(entries.size(), static_cast<size_t>(std::max(source->frameCount, 0)));

    std::unordered_map<int32_t, int32_t> copies;
    for (int32_t texture : textures) {
        const int32_t copy = CreateTextureFromGpu(NextDynamicTextureId(), texture, kTextureFormatRGBA8);
        if (AdoptTexture(ownTextures, copy)) copies[texture] = copy;
    }
    for (size_t i = 0; i < count; ++i) {
        TexturePageEntry* entry = NewEntry();
        if (const TexturePageEntry* from = entries[i]) {
            *entry = *from;
            const auto found = copies.find(from->texture);
            entry->texture = found != copies.end() ? found->second : 0;
        }
        frames.push_back(entry);
    }
}

void CSpriteTW::Merge(const CSpriteTW* source) {
    if (!source || kind != kSpriteBitmap) return;
    if (frameCount <= 0) {
        width = source->width;
        height = source->height;
    }
    if (!OwnsTextures()) RaiseError("sprite_merge() requires the destination sprite to have been duplicated");
    if (!source->OwnsTextures()) RaiseError("sprite_merge() requires the source sprite to have been duplicated");

    // Merging a sprite into itself appends its frames once: the lists are read before they grow.
    const size_t imageCount = source->frameImages.size();
    for (size_t i = 0; i < imageCount; ++i)
        if (VexaImage* copy = CopyImageAt(source->frameImages[i], width, height)) frameImages.push_back(copy);
    const size_t before = frames.size();
    CopyTexturesAndEntries(source);
    frameCount += static_cast<int32_t>(frames.size() - before);
    ComputeBoundingBox();
    RebuildMasks();
}

// ---- the sprite table ----

CSpriteTW* CreateSprite() {
    ResourceTable& table = SpriteTable();
    auto* sprite = new CSpriteTW;
    sprite->tableIndex = static_cast<int32_t>(table.items.size());
    GCAddRoot(sprite);
    table.items.push_back(sprite);
    table.count += 1;
    return sprite;
}

void DeleteSprite(CSpriteTW* sprite) {
    if (!sprite || GetSprite(sprite->tableIndex) != sprite) return;
    ResourceTable& table = SpriteTable();
    table.items[static_cast<size_t>(sprite->tableIndex)] = nullptr;
    table.count -= 1;
    sprite->tableIndex = -1;
    if (sprite->wrapper) sprite->wrapper->ClearNativeData();
    GCReleaseRoot(sprite);
}

CSpriteTW* DuplicateSprite(const CSpriteTW* source) {
    CSpriteTW* copy = CreateSprite();
    copy->Assign(source);
    return copy;
}

}  // namespace tw
