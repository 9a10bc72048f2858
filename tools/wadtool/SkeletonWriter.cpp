/*
 * Writes the skeleton section of a sprite: counts and lengths, the two scrambled texts, then the
 * page images as they are. WriteSkeletonSection takes the values as given, so page sizes must be
 * set beforehand, for which PngSize reads a PNG header without decoding it.
 */
#include "SkeletonWriter.h"

#include "wad/Wad.h"

namespace wadtool {

namespace {
constexpr int32_t kSkeletonSectionVersion = 2;  // a counted list of page images
}

void ScrambleSkeletonText(uint8_t* text, size_t length) {
    uint8_t key = kSkeletonScrambleSeed;
    for (size_t i = 0; i < length; ++i) {
        text[i] = static_cast<uint8_t>(text[i] + key);
        // The key depends on position, not on the text: 0x5B, then 91 * 92 mod 256 = 0xB4, then
        // 0x44.
        key = static_cast<uint8_t>(key * (key + 1));
    }
}

bool PngSize(const std::vector<uint8_t>& bytes, int32_t& width, int32_t& height) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The signature, then the IHDR chunk: length, "IHDR", width and height big-endian.
    if (bytes.size() < 24) return false;
    for (int i = 0; i < 8; ++i)
        if (bytes[i] != kSignature[i]) return false;
    if (bytes[12] != 'I' || bytes[13] != 'H' || bytes[14] != 'D' || bytes[15] != 'R') return false;
    auto word = [&](size_t at) {
        return (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) | (uint32_t{bytes[at + 2]} << 8) |
               uint32_t{bytes[at + 3]};
    };
    const uint32_t w = word(16), h = word(20);
    // Zero is refused, and so is a value that would turn negative in int32_t. The outputs stay
    // untouched on failure.
    if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return false;
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    return true;
}

void WriteSkeletonSection(tw::WAD& wad, const SkeletonSection& section) {
    wad.WriteUInt32(kSkeletonSectionVersion);
    wad.WriteUInt32(0);  // unused
    wad.WriteUInt32(static_cast<uint32_t>(section.json.size()));
    wad.WriteUInt32(static_cast<uint32_t>(section.atlas.size()));
    wad.WriteUInt32(static_cast<uint32_t>(section.pages.size()));
    for (const std::vector<uint8_t>* text : {&section.json, &section.atlas}) {
        // Scrambling works in place, so a copy keeps the caller's text plain. The length is
        // unchanged, as the words above require.
        std::vector<uint8_t> scrambled = *text;
        ScrambleSkeletonText(scrambled.data(), scrambled.size());
        wad.WriteBytes(scrambled.data(), scrambled.size());
    }
    for (const SkeletonPage& page : section.pages) {
        wad.WriteUInt32(static_cast<uint32_t>(page.width));
        wad.WriteUInt32(static_cast<uint32_t>(page.height));
        wad.WriteUInt32(static_cast<uint32_t>(page.bytes.size()));
        wad.WriteBytes(page.bytes.data(), page.bytes.size());
    }
}

}  // namespace wadtool
