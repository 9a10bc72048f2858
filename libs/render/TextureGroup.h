// Texture groups: the game file's named sets of texture pages. A Default group travels inside the
// game file; a dynamic group's textures lie in files beside it and load while the game runs.
#pragma once

#include <cstdint>
#include <vector>

namespace tw {

// Group types: 0 is held in the game file; any other value is loaded from files, and type 1 loads
// by whole group on demand.
constexpr int32_t kTextureGroupDefault = 0;
constexpr int32_t kTextureGroupOnDemand = 1;

// Groups whose names begin with this prefix belong to the runtime: their textures always take the
// load path when looked up.
constexpr const char* kInternalGroupPrefix = "__VX__";

// The names of the resources of one kind ("sprite", "font", ...) that a group holds.
struct TextureGroupResources {
    const char* kind = nullptr;       // text in the loaded game file
    std::vector<const char*> names;   // texts in the loaded game file; an element may be null
};

struct TextureGroupInfo {
    TextureGroupInfo() = default;
    virtual ~TextureGroupInfo() = default;
    TextureGroupInfo(const TextureGroupInfo&) = delete;
    TextureGroupInfo& operator=(const TextureGroupInfo&) = delete;

    int32_t TextureCount() const { return static_cast<int32_t>(textureIds.size()); }

    const char* name = nullptr;       // texts in the loaded game file, null when absent
    const char* directory = nullptr;  // folder of the group's texture files; empty or null: the game's folder
    const char* extension = nullptr;  // file extension of the group's texture files
    int32_t type = kTextureGroupDefault;
    uint8_t loaded = 0;  // all textures resident; Default groups start loaded
    uint8_t ready = 0;   // kept by the texture-load manager
    uint8_t failed = 0;  // some texture's file could not be loaded
    std::vector<int32_t> textureIds;  // in page order
    std::vector<TextureGroupResources> resources;
};

// Appends to the process-wide group list, which owns the group from then on; a group's index is its
// position.
void AddTextureGroup(TextureGroupInfo* group);
int32_t TextureGroupCount();
// Null for a negative index or one past the end.
TextureGroupInfo* GetTextureGroup(int32_t index);
// The first group whose name equals the text exactly (case-sensitive); `index` receives its position.
TextureGroupInfo* FindTextureGroupByName(const char* name, int32_t* index = nullptr);
// Marks every texture of every group with the group's index, its position in the group and whether
// the group is internal. Run after a game file's groups and textures are loaded.
void AssignTexturesToGroups();
// Frees every group (tests).
void ClearTextureGroups();

}  // namespace tw
