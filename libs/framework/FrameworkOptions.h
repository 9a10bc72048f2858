// The game's window and pacing options: the "TW.Framework" component of the options record,
// eleven 32-bit words, read when the game file loads and written by the game-file builder.
#pragma once

#include <cstdint>

namespace tw {

struct LoadedWad;
class VXObjectBase;
class WAD;

// The component's size in bytes.
constexpr int64_t kFrameworkOptionsSize = 44;

struct FrameworkOptions {
    // Word 0, bits 0 to 7 in this order.
    bool interpolatePixels = false;
    bool useNewAudio = false;
    bool showCursor = true;
    bool screenKey = false;
    bool fullScreen = false;
    bool borderless = false;
    bool sizeable = false;
    bool stayOnTop = false;
    int32_t drawColour = 0xFFFFFF;
    bool keepAspect = false;
    // The window's background colour; drawn with alpha 1.
    int32_t windowColour = 0;
    int32_t versionMajor = 0;
    int32_t versionMinor = 0;
    int32_t versionBuild = 0;
    int32_t versionRevision = 0;
    // Frames a second; 0 runs unpaced.
    uint32_t gameSpeed = 60;
};

FrameworkOptions& GetFrameworkOptions();

// Applies a record: the options above, the display name, the sleep margin and the game speed
// (0 runs unpaced). A record that does not fit in the file is refused.
bool ReadFrameworkOptions(const uint8_t* data, LoadedWad* wad, void* host, void* extra);

// Writes the record from a project description's keys ("interpolatePixels" ... "gameSpeed"); a
// missing or unconvertible key raises the converter's script error.
bool WriteFrameworkOptions(VXObjectBase* description, WAD* writer);

}  // namespace tw
