/*
 * Keeps the ordered list of texture groups and links textures back to it. A group's position in
 * the list is its index, which AssignTexturesToGroups writes into the textures, so groups are only
 * appended and the linking runs once groups and textures are both loaded.
 */
#include "render/TextureGroup.h"

#include <cstring>

#include "render/TextureLoadManager.h"
#include "render/TextureTable.h"

namespace tw {

namespace {
// Groups live for the process, like the game files their texts point into.
std::vector<TextureGroupInfo*>& Groups() {
    static auto* groups = new std::vector<TextureGroupInfo*>;
    return *groups;
}
}  // namespace

// The list takes ownership, and ClearTextureGroups deletes the group. Refusing null here lets the
// loops below use entries unchecked.
void AddTextureGroup(TextureGroupInfo* group) {
    if (group) Groups().push_back(group);
}

int32_t TextureGroupCount() { return static_cast<int32_t>(Groups().size()); }

TextureGroupInfo* GetTextureGroup(int32_t index) {
    if (index < 0 || index >= TextureGroupCount()) return nullptr;
    return Groups()[static_cast<size_t>(index)];
}

// The first match wins when names repeat. The index is written only on a match, so callers preset
// it.
TextureGroupInfo* FindTextureGroupByName(const char* name, int32_t* index) {
    if (!name) return nullptr;
    for (int32_t i = 0; i < TextureGroupCount(); ++i) {
        TextureGroupInfo* group = Groups()[static_cast<size_t>(i)];
        if (group->name && std::strcmp(group->name, name) == 0) {
            if (index) *index = i;
            return group;
        }
    }
    return nullptr;
}

void AssignTexturesToGroups() {
    const size_t prefixLength = std::strlen(kInternalGroupPrefix);
    bool streamed = false;
    for (int32_t i = 0; i < TextureGroupCount(); ++i) {
        const TextureGroupInfo* group = Groups()[static_cast<size_t>(i)];
        streamed = streamed || group->type != kTextureGroupDefault;
        const bool internal = group->name && std::strncmp(group->name, kInternalGroupPrefix, prefixLength) == 0;
        for (int32_t j = 0; j < group->TextureCount(); ++j) {
            Texture* texture = FindTexture(group->textureIds[static_cast<size_t>(j)]);
            if (!texture) continue;
            // A texture listed by two groups ends up with the later group's index and position.
            texture->groupIndex = i;
            texture->indexInGroup = j;
            texture->internalGroup = internal ? 1 : 0;
        }
    }
    if (streamed) TextureLoadManager::StartThreadsAhead();
}

// Pointers obtained from the lookups above dangle after this.
void ClearTextureGroups() {
    for (TextureGroupInfo* group : Groups()) delete group;
    Groups().clear();
}

}  // namespace tw
