// The image chunks, reader side: TXTR (texture pages, decoded into the texture table under their
// ids; a record without image bytes becomes an empty texture that a dynamic group's file fills
// later), TPAG (page entries, read in place by whoever points at them), TGIN (texture groups,
// appended to the texture-group list) and EMBI (named page entries that engine modules look up).
#pragma once

#include <cstdint>

namespace tw {

struct LoadedWad;
class ResourceRefs;

// Image formats of a TXTR record.
constexpr int32_t kTextureFormatPng = 0;
constexpr int32_t kTextureFormatQoi = 1;
constexpr int32_t kTextureFormatQoz = 2;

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

// TXTR, TPAG, TGIN and EMBI, the options component "TW.Resources.embeddedImages" (accepted and
// ignored), and the post-load step that makes the white texture and marks every texture of every
// group with its group and position.
void RegisterTextureChunkHandlers();

}  // namespace tw
