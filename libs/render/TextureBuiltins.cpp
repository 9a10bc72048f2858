// Texture and texture-group built-ins: texture sizes and UVs, binding a texture to a sampler stage,
// and steering the texture-load manager (group loads and unloads, prefetch, flush, readiness and
// status, the autoload mode and placeholder, the load log).
#include <vector>

#include "base/Log.h"
#include "images/TexturePageEntry.h"
#include "render/GraphicsModule.h"
#include "render/PageEntryRegistry.h"
#include "render/Passes.h"
#include "render/RenderState.h"
#include "render/TextureGroup.h"
#include "render/TextureLoadManager.h"
#include "render/TextureTable.h"
#include "sprites/CSpriteTW.h"
#include "twvm/Array.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

bool IsLoaded(const Texture* t) { return t && t->data && !t->placeholder; }
bool IsReady(const Texture* t) { return IsLoaded(t) && (t->data->flags & kTextureDataReady) != 0; }

// A ptr value names the texture of the page entry it points at; anything else is the id itself.
int32_t NamedTextureId(const twval& value) {
    if (ValueIsPtr(value)) {
        const TexturePageEntry* entry = ValueToPageEntry(value);
        return entry ? entry->texture : -1;
    }
    return ArgToInt32(value);
}

// The id when the texture counts as resident as drawing sees it (which may queue its load), else -1.
int32_t TextureIdFromValue(const twval& value) {
    const int32_t id = NamedTextureId(value);
    return EnsureTextureResident(id, false, false, false, true, nullptr) ? id : -1;
}

const Texture* QueriedTexture(const twval& value) {
    const int32_t id = TextureIdFromValue(value);
    return id == -1 ? nullptr : GetTexture(id);
}

// A texture-or-group argument: a string names a group (null when there is none).
const TextureGroupInfo* GroupArgument(const twval& value, int32_t* index) {
    return FindTextureGroupByName(ArgToString(value)->Text(), index);
}

double Impl_texture_get_width(twval texture) {
    const Texture* t = QueriedTexture(texture);
    return t ? t->width : 1;
}

double Impl_texture_get_height(twval texture) {
    const Texture* t = QueriedTexture(texture);
    return t ? t->height : 1;
}

double Impl_texture_get_texel_width(twval texture) {
    const Texture* t = QueriedTexture(texture);
    return t ? t->texelWidth : 1;
}

double Impl_texture_get_texel_height(twval texture) {
    const Texture* t = QueriedTexture(texture);
    return t ? t->texelHeight : 1;
}

VXObjectBase* Impl_texture_get_uvs(twval texture) {
    std::vector<double> uvs{0, 0, 1, 1, 0, 0, 1, 1};
    const TexturePageEntry* entry = ValueIsPtr(texture) ? ValueToPageEntry(texture) : nullptr;
    // An entry whose texture has no record of its own yet keeps the whole-texture answer.
    const Texture* t = entry ? QueriedTexture(texture) : nullptr;
    if (t && t->width2 > 0 && t->height2 > 0) {
        const float rw = 1.0f / static_cast<float>(t->width2);
        const float rh = 1.0f / static_cast<float>(t->height2);
        uvs[0] = static_cast<float>(entry->x) * rw;
        uvs[1] = static_cast<float>(entry->y) * rh;
        uvs[2] = static_cast<float>(entry->x + entry->crop_width) * rw;
        uvs[3] = static_cast<float>(entry->y + entry->crop_height) * rh;
        uvs[4] = entry->x_offset;
        uvs[5] = entry->y_offset;
        uvs[6] = static_cast<double>(entry->w) / entry->original_width;
        uvs[7] = static_cast<double>(entry->h) / entry->original_height;
    }
    return NewArrayFromDoubles(uvs, kArrayFillUndefined)->GetWrapper();
}

void Impl_texture_set_stage(int32_t stage, twval texture) {
    // Stages outside 0 to 7 are ignored by the render state.
    SetStageTexture(stage, TextureIdFromValue(texture));
}

VXObjectBase* Impl_texturegroup_get_textures(const char* name) {
    std::vector<twval> ids;
    if (const TextureGroupInfo* group = FindTextureGroupByName(name))
        for (const int32_t id : group->textureIds) ids.push_back(BoxInt32(id));
    return NewArrayFromValues(ids, kArrayFillUndefined)->GetWrapper();
}

bool Impl_texture_is_ready(twval textureOrGroup) {
    if (!ValueIsString(textureOrGroup)) return IsReady(GetTexture(ArgToInt32(textureOrGroup)));
    const TextureGroupInfo* group = GroupArgument(textureOrGroup, nullptr);
    if (!group) {
        log::Write(log::kDetail, "texture_is_ready(): Texture group {} not found\n", ArgToString(textureOrGroup)->Text());
        return false;
    }
    bool ready = true;
    // Each texture is looked up, also after one is found not ready: each look-up may queue its load.
    for (const int32_t id : std::vector<int32_t>(group->textureIds)) ready = IsReady(GetTexture(id)) && ready;
    return ready;
}

// Queues the texture's own file whatever the autoload mode; a resident texture is uploaded now.
const Texture* PrefetchTexture(int32_t id) {
    const Texture* t = GetTexture(id, true, true, false, false);
    if (IsLoaded(t)) UploadTextureImage(id, true);
    return t;
}

void Impl_texture_prefetch(twval textureOrGroup) {
    if (!ValueIsString(textureOrGroup)) {
        const Texture* t = PrefetchTexture(ArgToInt32(textureOrGroup));
        if (t) RefreshTextureGroupStatus(t->groupIndex);
        return;
    }
    int32_t index = -1;
    const TextureGroupInfo* group = GroupArgument(textureOrGroup, &index);
    if (!group) {
        log::Write(log::kDetail, "texture_prefetch(): Texture group {} not found\n", ArgToString(textureOrGroup)->Text());
        return;
    }
    for (const int32_t id : std::vector<int32_t>(group->textureIds)) PrefetchTexture(id);
    RefreshTextureGroupStatus(index);
}

// Frees a resident texture's GPU texture. Only a texture that loads again from its file (one of a
// dynamic group) lets it go, together with its data, so that its next use loads it again; a texture
// of the game file could never be drawn again without its GPU texture, so it stays.
void FlushTexture(int32_t id) {
    const Texture* t = FindTexture(id);
    if (!IsLoaded(t)) return;
    const TextureGroupInfo* group = GetTextureGroup(t->groupIndex);
    if (!group || group->type == kTextureGroupDefault) return;
    const int32_t groupIndex = t->groupIndex;
    UnloadTexture(id);
    FindTexture(id)->active = 1;
    RefreshTextureGroupStatus(groupIndex);
}

void Impl_texture_flush(twval textureOrGroup) {
    if (!ValueIsString(textureOrGroup)) {
        const int32_t id = ArgToInt32(textureOrGroup);
        TextureLoadManager::Get().CancelTextureRequests(id, true);
        const Texture* t = GetTexture(id);
        if (IsLoaded(t)) {
            FlushBatch(false);  // no queued quad may use the texture
            FlushTexture(id);
        }
        return;
    }
    if (!GroupArgument(textureOrGroup, nullptr)) {
        log::Write(log::kDetail, "texture_flush(): Texture group {} not found\n", ArgToString(textureOrGroup)->Text());
        return;
    }
    // A group name flushes every resident texture of the table, whatever its group.
    FlushBatch(false);
    TextureTable& table = GetTextureTable();
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < table.Capacity(); ++i)
        if (table.SlotAt(i).hash != 0 && IsLoaded(table.ValueAt(i))) ids.push_back(GetTextureId(table.ValueAt(i)));
    for (const int32_t id : ids) FlushTexture(id);
}

bool Impl_texturegroup_load(const char* name, Optional<bool> prefetch) {
    int32_t index = -1;
    if (!FindTextureGroupByName(name, &index)) {
        log::Write(log::kDetail, "texturegroup_load(): Texture group {} not found\n", name);
        return false;
    }
    TextureLoadManager& manager = TextureLoadManager::Get();
    return manager.LoadGroup(index, prefetch.Or(true), manager.async);
}

bool Impl_texturegroup_unload(const char* name) {
    int32_t index = -1;
    if (!FindTextureGroupByName(name, &index)) {
        log::Write(log::kDetail, "texturegroup_unload(): No texture group named {}\n", name);
        return false;
    }
    return TextureLoadManager::Get().UnloadGroup(index);
}

int32_t Impl_texturegroup_get_status(const char* name) {
    int32_t index = -1;
    if (!FindTextureGroupByName(name, &index)) {
        log::Write(log::kDetail, "texturegroup_get_status(): No texture group named {}\n", name);
        return kGroupStatusUnknown;
    }
    const int32_t status = TextureLoadManager::Get().GetGroupStatus(index);
    if (status == kGroupStatusUnknown)
        log::Write(log::kDetail, "texturegroup_get_status(): Status of texture group {} cannot be determined\n", name);
    return status;
}

void Impl_texturegroup_set_mode(Optional<bool> autoload, Optional<bool> debugEnabled, Optional<twval> sprite) {
    TextureLoadManager& manager = TextureLoadManager::Get();
    if (autoload.present) manager.autoload = autoload.value;
    if (debugEnabled.present) manager.debugEnabled = debugEnabled.value;
    if (!sprite.present) return;
    const CSpriteTW* found = GetSprite(ToAssetIndex<CSpriteTW>(sprite.value));
    if (!found) RaiseError("asset not found");
    manager.placeholderTextureId = found->GetFrameTexture(0);
}

void Impl_texture_debug_messages(int32_t verbosity) { TextureLoadManager::Get().verbosity = verbosity; }

}  // namespace

void DefineTextureBuiltins() {
    DefineBuiltin<Impl_texture_get_width, "texture_get_width", "textureId">();
    DefineBuiltin<Impl_texture_get_height, "texture_get_height", "textureId">();
    DefineBuiltin<Impl_texture_get_texel_width, "texture_get_texel_width", "textureId">();
    DefineBuiltin<Impl_texture_get_texel_height, "texture_get_texel_height", "textureId">();
    DefineBuiltin<Impl_texture_get_uvs, "texture_get_uvs", "textureId">();
    DefineBuiltin<Impl_texture_set_stage, "texture_set_stage", "stage", "textureId">();
    DefineBuiltin<Impl_texturegroup_get_textures, "texturegroup_get_textures", "tgName">();
    DefineBuiltin<Impl_texture_is_ready, "texture_is_ready", "textureOrTGName">();
    DefineBuiltin<Impl_texture_prefetch, "texture_prefetch", "textureOrTGName">();
    DefineBuiltin<Impl_texture_flush, "texture_flush", "textureOrTGName">();
    DefineBuiltin<Impl_texturegroup_load, "texturegroup_load", "tgName", "prefetch">({.length = 1});
    DefineBuiltin<Impl_texturegroup_unload, "texturegroup_unload", "tgName">();
    DefineBuiltin<Impl_texturegroup_get_status, "texturegroup_get_status", "tgName">();
    DefineBuiltin<Impl_texturegroup_set_mode, "texturegroup_set_mode", "autoload", "debugEnabled", "spriteVal">(
        {.length = 0});
    DefineBuiltin<Impl_texture_debug_messages, "texture_debug_messages", "verbosity">();
}

}  // namespace tw
