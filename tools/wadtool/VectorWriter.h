// wadtool's vector sprites: the "vector" key of a sprite of spriteType 1 names a JSON description
// that becomes the record's vector block (format 4 to 8): items (shapes made of triangulated
// meshes, bitmaps), the timeline's frames of display objects, and collision masks. The description
// is documented in wadtool's help text (wadtool --help, "Vector sprites").
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace wadtool {

struct VectorBlock {
    int32_t version = 0;
    std::vector<uint8_t> bytes;  // little-endian words, as the record holds them
};

// Reports a fault as "<file>: <message>" and does not return.
using VectorFaultReporter = std::function<void(const std::string& file, const std::string& message)>;

// Reads the description file and builds its block; files it names are relative to its folder.
VectorBlock BuildVectorBlock(const std::filesystem::path& file, const VectorFaultReporter& fault);

}  // namespace wadtool
