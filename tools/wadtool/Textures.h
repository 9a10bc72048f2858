// wadtool's texture pages (TXTR) and texture groups (TGIN): read from the description's "textures"
// and "textureGroups" lists, written after the rooms.
#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tw {
class WAD;
}

namespace wadtool {

// A fault in the textures part of a description; `file` names an image file, or is empty for the
// description itself.
struct TextureDescriptionError {
    std::string file;
    std::string message;
};

struct TexturePage {
    uint32_t id = 0;
    int32_t format = 0;          // 0 PNG, 1 QOI, 2 QOI or qoz2; others are ignored by the game
    std::vector<uint8_t> image;  // the file's bytes as they are
    bool inFile = false;         // false: image offset 0, the texture loads from a group's file
};

struct TextureGroupResourceList {
    std::string kind;
    std::vector<std::string> names;
};

struct TextureGroup {
    std::optional<std::string> name, directory, extension;  // absent: string 0
    int32_t loadType = 0;
    std::vector<uint32_t> textures;
    std::vector<TextureGroupResourceList> resources;
};

struct TextureSet {
    std::vector<TexturePage> pages;
    std::vector<TextureGroup> groups;
};

// Either value may be null (the key is absent). Image files are relative to `base`.
TextureSet ReadTextures(const rapidjson::Value* textures, const rapidjson::Value* groups,
                        const std::filesystem::path& base);
// TXTR when there are pages, TGIN when there are groups.
void WriteTextures(tw::WAD& wad, const TextureSet& set);

}  // namespace wadtool
