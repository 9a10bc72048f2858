// The image chunks, reader side: TXTR (texture images, kept by id as spans of the loaded file
// until the images are decoded), TPAG (page entries, read in place by whoever points at them),
// TGIN (texture groups) and EMBI (named page entries that engine modules look up).
#pragma once

#include <cstdint>
#include <vector>

namespace tw {

struct LoadedWad;
class ResourceRefs;

constexpr int32_t kTextureFormatPng = 0;
constexpr int32_t kTextureFormatQoi = 1;
constexpr int32_t kTextureFormatQoz = 2;

// One TXTR record. A placeholder (image offset 0) is a 1 x 1 texture without an image that the
// texture-group loading fills later. `bytes` runs from the image to the end of the chunk.
struct TextureImageBytes {
    uint32_t id = 0;
    int32_t format = 0;
    bool placeholder = false;
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
};
// Null when no texture has that id. A later record of the same id replaces the earlier one.
const TextureImageBytes* FindTextureImage(uint32_t id);
int32_t TextureImageCount();

struct TextureGroupAssetList {
    const char* kind = nullptr;
    std::vector<const char*> names;
};

struct TextureGroupInfo {
    virtual ~TextureGroupInfo() = default;
    const char* name = nullptr;  // texts in the loaded file; null for string 0
    const char* directory = nullptr;
    const char* compressFormat = nullptr;
    int32_t loadType = 0;
    bool loadTypeIsZero = false;
    std::vector<int32_t> textureIds;
    std::vector<TextureGroupAssetList> assetLists;
};
const std::vector<TextureGroupInfo*>& TextureGroups();

struct EmbeddedImage {
    const char* name = nullptr;
    const uint8_t* pageEntry = nullptr;  // a texture-page entry inside the loaded file
};
// With `substring`, the first entry whose name contains the text; otherwise the first whose
// name equals it. Null for a null name or no match.
const EmbeddedImage* FindEmbeddedImage(const char* name, bool substring);

bool TextureChunkHandler(ResourceRefs* refs, const int32_t* payload, uint32_t size, LoadedWad* wad);
bool TexturePageChunkHandler(ResourceRefs* refs, const int32_t* payload, uint32_t size, LoadedWad* wad);
bool TextureGroupChunkHandler(ResourceRefs* refs, const int32_t* payload, uint32_t size, LoadedWad* wad);
bool EmbeddedImageChunkHandler(ResourceRefs* refs, const int32_t* payload, uint32_t size, LoadedWad* wad);

// TXTR, TPAG, TGIN and EMBI, and the options component "TW.Resources.embeddedImages" (accepted
// and ignored).
void RegisterTextureChunkHandlers();

}  // namespace tw
