// wadtool's sprites: bitmap sprites described in the project ("sprites") and written as the SPRT
// chunk. Frames have no texture pages yet (every frame entry is 0); collision masks are given as
// text rows, '#' (or 'x') a solid pixel and '.' an empty one.
#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tw {
class WAD;
}

namespace wadtool {

struct SpriteDescription {
    std::string name;
    bool named = true;  // listed in the resource names
    int32_t width = 1, height = 1;
    int32_t bboxLeft = 0, bboxTop = 0, bboxRight = 0, bboxBottom = 0;
    int32_t bboxMode = 0, colCheck = 0;
    bool transparent = false;
    int32_t smooth = 0, preload = 0;
    int32_t xOrig = 0, yOrig = 0;
    int32_t spriteType = 0;
    float playbackSpeed = 15;
    int32_t playbackSpeedType = 0;
    int32_t frames = 1;
    std::vector<std::vector<uint8_t>> masks;  // packed, (width + 7) / 8 bytes per row
};

// Reports a fault in the description as "<where>: <message>" and does not return.
using FaultReporter = std::function<void(const std::string& message)>;

// Reads the "sprites" array: each element an object with "name" and the keys of SpriteDescription
// ("width", "height", "bBoxLeft", "bBoxTop", "bBoxRight", "bBoxBottom", "bBoxMode", "colCheck",
// "transparent", "smooth", "preload", "xOrig", "yOrig", "spriteType", "playbackSpeed",
// "playbackSpeedType", "frames" (a count), "masks" (arrays of rows), "named").
std::vector<SpriteDescription> ReadSprites(const rapidjson::Value& list, const FaultReporter& fault);

// The SPRT chunk, one record per sprite in description order.
void WriteSprites(tw::WAD& wad, const std::vector<SpriteDescription>& sprites);

}  // namespace wadtool
