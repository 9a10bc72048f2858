#include "render/TextureChunks.h"

#include <cstring>
#include <vector>

#include "render/TextureFactory.h"
#include "render/TextureGroup.h"
#include "render/TextureTable.h"
#include "wad/ComponentRegistry.h"
#include "wad/WadReader.h"

namespace tw {

namespace {

// A texture-page entry holds its texture id in bytes 20 to 23.
constexpr int64_t kPageEntryMinimumSize = 24;

std::vector<EmbeddedImage>& Embedded() {
    static std::vector<EmbeddedImage> images;
    return images;
}

bool AcceptEmbeddedImagesComponent(const uint8_t*, LoadedWad*, void*, void*) { return true; }

bool ReadGroup(LoadedWad* wad, int64_t record, TextureGroupInfo& group) {
    int32_t textureList, assetLists;
    uint32_t textureCount, listCount;
    if (!WadStringAt(wad, record, &group.name) || !WadStringAt(wad, record + 4, &group.directory) ||
        !WadStringAt(wad, record + 8, &group.extension) || !WadReadI32(wad, record + 12, &group.type) ||
        !WadReadI32(wad, record + 16, &textureList) || !WadReadI32(wad, record + 20, &assetLists) ||
        !WadReadU32(wad, textureList, &textureCount) ||
        !WadRangeOk(wad, int64_t{textureList} + 4, int64_t{textureCount} * 4) ||
        !WadReadU32(wad, assetLists, &listCount) || !WadRangeOk(wad, int64_t{assetLists} + 4, int64_t{listCount} * 4))
        return false;
    // Default groups travel in the game file: loaded from the start.
    group.loaded = group.type == kTextureGroupDefault ? 1 : 0;
    group.textureIds.resize(textureCount);
    for (uint32_t i = 0; i < textureCount; ++i) WadReadI32(wad, textureList + 4 + 4 * int64_t{i}, &group.textureIds[i]);
    group.resources.resize(listCount);
    for (uint32_t l = 0; l < listCount; ++l) {
        int32_t list;
        uint32_t nameCount;
        TextureGroupResources& out = group.resources[l];
        if (!WadReadI32(wad, assetLists + 4 + 4 * int64_t{l}, &list) || list <= 0 ||
            !WadStringAt(wad, list, &out.kind) || !WadReadU32(wad, int64_t{list} + 4, &nameCount) ||
            !WadRangeOk(wad, int64_t{list} + 8, int64_t{nameCount} * 4))
            return false;
        out.names.resize(nameCount);
        for (uint32_t n = 0; n < nameCount; ++n)
            if (!WadStringAt(wad, int64_t{list} + 8 + 4 * int64_t{n}, &out.names[n])) return false;
    }
    return true;
}

}  // namespace

const EmbeddedImage* FindEmbeddedImage(const char* name, bool substring) {
    if (!name) return nullptr;
    for (const EmbeddedImage& image : Embedded()) {
        if (!image.name) continue;
        if (substring ? std::strstr(image.name, name) != nullptr : std::strcmp(image.name, name) == 0) return &image;
    }
    return nullptr;
}

bool TextureChunkHandler(ResourceRefs*, const int32_t* payload, uint32_t size, LoadedWad* wad) {
    WadRecordTable records;
    if (!records.Open(wad, payload, size)) return false;
    const int64_t chunkStart = WadOffsetOf(wad, payload);
    const int64_t chunkEnd = chunkStart + size;
    for (uint32_t i = 0; i < records.count; ++i) {
        // Every slot must hold a record.
        const int64_t record = records.Offset(wad, i);
        uint32_t id;
        int32_t format, image;
        if (record <= 0 || !WadReadU32(wad, record, &id) || !WadReadI32(wad, record + 12, &format) ||
            !WadReadI32(wad, record + 16, &image))
            return false;
        const auto textureId = static_cast<int32_t>(id);
        if (image == 0) {
            // Not in the file: a texture-group file fills it later.
            CreateEmptyTexture(textureId);
            continue;
        }
        // The image must start inside the chunk; the decoders stop where its own structure ends,
        // within the chunk.
        if (image < chunkStart || image >= chunkEnd) return false;
        const uint8_t* bytes = wad->data + image;
        const auto length = static_cast<size_t>(chunkEnd - image);
        // A page that does not decode leaves the game without its pictures: the file is refused.
        // Compiled pages take hashed ids, so half of them are negative: only a result other than
        // the id, or nothing registered under it, is a failure.
        int32_t made = textureId;
        if (format == kTextureFormatPng) made = CreateTextureFromImageFile(textureId, bytes, length);
        else if (format == kTextureFormatQoi || format == kTextureFormatQoz) made = CreateTextureFromQoi(textureId, bytes, length);
        else continue;
        if (made != textureId || !FindTexture(textureId)) return false;
    }
    return true;
}

bool TexturePageChunkHandler(ResourceRefs*, const int32_t*, uint32_t, LoadedWad*) { return true; }

bool TextureGroupChunkHandler(ResourceRefs*, const int32_t* payload, uint32_t size, LoadedWad* wad) {
    int32_t version;
    if (size < 4 || !WadReadI32(wad, WadOffsetOf(wad, payload), &version)) return false;
    if (version > 1) return false;
    WadRecordTable records;
    if (!records.Open(wad, payload, size, 4)) return false;
    for (uint32_t i = 0; i < records.count; ++i) {
        const int64_t record = records.Offset(wad, i);
        if (record == 0) continue;
        auto* group = new TextureGroupInfo;
        if (!ReadGroup(wad, record, *group)) {
            delete group;
            return false;
        }
        AddTextureGroup(group);
    }
    return true;
}

bool EmbeddedImageChunkHandler(ResourceRefs*, const int32_t* payload, uint32_t size, LoadedWad* wad) {
    WadRecordTable records;
    if (!records.Open(wad, payload, size)) return false;
    std::vector<EmbeddedImage> images(records.count);
    for (uint32_t i = 0; i < records.count; ++i) {
        const int64_t record = records.Offset(wad, i);
        int32_t entry;
        if (record <= 0 || !WadStringAt(wad, record, &images[i].name) || !WadReadI32(wad, record + 4, &entry) ||
            entry <= 0 || !WadRangeOk(wad, entry, kPageEntryMinimumSize))
            return false;
        images[i].pageEntry = wad->data + entry;
    }
    Embedded() = std::move(images);
    return true;
}

namespace {
void AfterTexturesLoaded(LoadedWad*) {
    CreateWhiteTexture();
    AssignTexturesToGroups();
}
}  // namespace

void RegisterTextureChunkHandlers() {
    // The registries are the process's: a module init that runs again, for a VM restarted in the
    // same process, finds its handlers in place.
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterChunkHandler(ChunkTag("TXTR"), TextureChunkHandler);
    RegisterChunkHandler(ChunkTag("TPAG"), TexturePageChunkHandler);
    RegisterChunkHandler(ChunkTag("TGIN"), TextureGroupChunkHandler);
    RegisterChunkHandler(ChunkTag("EMBI"), EmbeddedImageChunkHandler);
    RegisterComponentHandler("TW.Resources.embeddedImages", AcceptEmbeddedImagesComponent);
    RegisterWadPostLoadCallback(AfterTexturesLoaded);
}

}  // namespace tw
