// The record of the built-in default font and the PNG image of its 256 x 128 page, generated once
// from DejaVu Sans Mono by tools/fontgen (BuiltinFontData.cpp is its output).
#pragma once

#include <cstdint>

namespace tw {

struct BuiltinGlyph {
    uint16_t codePoint, x, y, w, h;
    int16_t shift, offset, kerningCount;
};

struct BuiltinFontRecord {
    const char* name;
    const char* family;
    int32_t size;
    int32_t bold, italic;
    uint32_t packed;  // first | charset << 16 | (anti-alias level + 1) << 24
    int32_t last;
    float scaleX, scaleY;
    int32_t glyphCount;
    const BuiltinGlyph* glyphs;
    int32_t pngLength;
    const uint8_t* png;
};

const BuiltinFontRecord& GetBuiltinFontRecord();

}  // namespace tw
