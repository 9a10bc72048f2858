// wadtool's sprites: the description's "sprites", written as the SPRT chunk.
//
// A bitmap sprite's "frames" is either a count (frames without a texture page) or a list of
// {"imagePath"} image files, which go onto texture pages (see Pages.h) and from which the
// collision masks are computed unless "masks" gives them as text rows ('#' or 'x' solid, '.'
// empty). Vector and skeleton sprites copy their "cachedVXSData" file into the record, or a
// skeleton sprite builds its section from "skeleton": {"json", "atlas", "pages"} (SkeletonWriter.h).
#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SkeletonWriter.h"

namespace tw {
class VexaImage;
class WAD;
}  // namespace tw

namespace wadtool {

// The nine-slice block: insets, the enabled flag and the modes of the left, top, right, bottom
// and centre slots.
struct NineSliceDescription {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool enabled = false;
    int32_t tileModes[5] = {0, 0, 0, 0, 0};
};

// A texture group named by its position in the description's "textureGroups" or by its name.
struct GroupReference {
    int32_t index = -1;
    std::string name;
};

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
    // Image frames ("frames" as a list): the decoded images, shared between frames of one file.
    std::vector<std::shared_ptr<tw::VexaImage>> frameImages;
    bool for3D = false;  // each frame on a page of its own
    std::vector<GroupReference> textureGroups;
    std::vector<std::vector<uint8_t>> masks;  // packed, (width + 7) / 8 bytes per row
    std::optional<NineSliceDescription> nineSlice;
    int32_t swfFileVersion = 0;
    std::vector<uint8_t> data;  // the "cachedVXSData" file of a vector or skeleton sprite
    std::optional<SkeletonSection> skeleton;  // built from "skeleton" instead
    // Filled when pages are compiled: frame i's texture-page entry (a key of the writer's
    // references), or null for a frame without a page.
    std::vector<const void*> pageEntries;
};

// Reports a fault in the description as "<where>: <message>" and does not return.
using FaultReporter = std::function<void(const std::string& message)>;
// Reports a fault of a file the description names as "<file>: <message>" and does not return.
using FileFaultReporter = std::function<void(const std::string& file, const std::string& message)>;

// Reads the "sprites" array; files are relative to `base`. Masks of image frames are computed
// here unless the description gives them.
std::vector<SpriteDescription> ReadSprites(const rapidjson::Value& list, const std::filesystem::path& base,
                                           const FaultReporter& fault, const FileFaultReporter& fileFault);

// The SPRT chunk, one record per sprite in description order.
void WriteSprites(tw::WAD& wad, const std::vector<SpriteDescription>& sprites);

}  // namespace wadtool
