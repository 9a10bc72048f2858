// wadtool's fonts: the description's "fonts", written as the FONT chunk.
//
// A font's glyph images come either from a PNG page ("bitmapFileName") with a glyph table
// ("glyphs": char, x, y, w, h, shift, offset and kerning pairs {other, amount}), or from a
// TrueType file ("ttfFileName") rendered here through FreeType at "size" points (96 dpi): the
// characters first to last that the face has are packed onto a page, with their kerning pairs
// inside the range. Either page goes onto the texture pages untrimmed.
#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "SpriteWriter.h"

namespace tw {
class VexaImage;
class WAD;
}  // namespace tw

namespace wadtool {

struct KerningDescription {
    int32_t other = 0;
    int32_t amount = 0;
};

struct GlyphDescription {
    int32_t character = 0;
    double x = 0, y = 0, w = 0, h = 0, shift = 0, offset = 0;
    std::vector<KerningDescription> kerning;
};

struct FontDescription {
    std::string name;
    std::string fontName;
    double size = 12;
    bool bold = false, italic = false;
    int32_t first = 32, last = 127;
    int32_t charSet = 0, antiAlias = 1;
    int32_t ascenderOffset = 0;
    std::vector<GroupReference> textureGroups;
    std::shared_ptr<tw::VexaImage> page;
    std::vector<GlyphDescription> glyphs;
    // Filled when pages are compiled: the page's texture-page entry (a key of the writer's
    // references) and its untrimmed-to-packed scales.
    const void* pageEntry = nullptr;
    float scaleX = 1.0f, scaleY = 1.0f;
};

// Reads the "fonts" array; files are relative to `base`.
std::vector<FontDescription> ReadFonts(const rapidjson::Value& list, const std::filesystem::path& base,
                                       const FaultReporter& fault, const FileFaultReporter& fileFault);

// The FONT chunk, one record per font in description order.
void WriteFonts(tw::WAD& wad, const std::vector<FontDescription>& fonts);

}  // namespace wadtool
