// wadtool's skeleton sprites: the "skeleton" key of a sprite of spriteType 2, written as the
// record's skeleton section of version 2 (docs/skeleton-sections.md):
//
//   version (2), an unused word, JSON length, atlas length, page count,
//   the JSON text, scrambled; the atlas text, scrambled;
//   per page: width, height, byte size, the image file's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tw {
class WAD;
}

namespace wadtool {

// The scramble's seed byte. The engine's loader holds the same value (kSkeletonScrambleSeed);
// wadtool includes no engine header, so it is repeated here: docs/skeleton-sections.md.
constexpr uint8_t kSkeletonScrambleSeed = 0x5B;

// Scrambles in place: byte i gains k_i (mod 256), k_0 the seed, k_(i+1) = k_i * (k_i + 1) mod 256.
void ScrambleSkeletonText(uint8_t* text, size_t length);

struct SkeletonPage {
    std::string file;  // for messages
    int32_t width = 0, height = 0;
    std::vector<uint8_t> bytes;  // the image file as it is
};

struct SkeletonSection {
    std::vector<uint8_t> json;   // plain text
    std::vector<uint8_t> atlas;  // plain text
    std::vector<SkeletonPage> pages;
};

// The width and height of a PNG file from its header; false when the bytes are no PNG file.
bool PngSize(const std::vector<uint8_t>& bytes, int32_t& width, int32_t& height);

// Writes the section (the texts scrambled on the way out) at the writer's position.
void WriteSkeletonSection(tw::WAD& wad, const SkeletonSection& section);

}  // namespace wadtool
