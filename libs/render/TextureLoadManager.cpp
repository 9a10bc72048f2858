#include "render/TextureLoadManager.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "base/LoadSave.h"
#include "base/Log.h"
#include "base/MemoryManager.h"
#include "render/Passes.h"
#include "render/TextureFactory.h"
#include "render/TextureGroup.h"
#include "render/TextureTable.h"
#include "images/VexaImage.h"

namespace tw {

namespace {

int32_t gFileRequestCounter = 0;
int32_t gGroupRequestCounter = 0;

// Request ids count up from 0 and start again at 0 past the largest int32, so they are never
// negative (-1 answers "none").
int32_t NextRequestId(int32_t& counter) {
    const int32_t id = counter;
    counter = counter == INT32_MAX ? 0 : counter + 1;
    return id;
}

// Save area first, then the game's folder; the block is the memory manager's.
uint8_t* ReadTextureFile(const std::string& name, int32_t* size) {
    if (LoadSave_SaveFileExists(name.c_str())) return LoadSave_ReadSaveFile(name.c_str(), size);
    return LoadSave_ReadBundleFile(name.c_str(), size);
}

}  // namespace

TextureFileRequest::TextureFileRequest(int32_t textureId, bool prefetch)
    : id(NextRequestId(gFileRequestCounter)), textureId(textureId), prefetch(prefetch) {}

TextureGroupRequest::TextureGroupRequest(int32_t groupIndex, bool prefetch)
    : id(NextRequestId(gGroupRequestCounter)), groupIndex(groupIndex), prefetch(prefetch) {}

TextureLoadManager::TextureLoadManager() { lock_.Create("TextureLoadMutex"); }

TextureLoadManager& TextureLoadManager::Get() {
    // Never freed: job threads may still reach it while the process ends.
    static auto* manager = new TextureLoadManager();
    return *manager;
}

int32_t TextureLoadManager::FindFileRequestForTexture(int32_t textureId, bool prefetchOnly) {
    CritSectionGuard guard(lock_);
    for (const TextureFileRequest* r : fileRequests_)
        if (r->textureId == textureId && (!prefetchOnly || r->prefetch)) return r->id;
    return -1;
}

int32_t TextureLoadManager::FindGroupRequestForGroup(int32_t groupIndex, bool prefetchOnly) {
    CritSectionGuard guard(lock_);
    for (const TextureGroupRequest* r : groupRequests_)
        if (r->groupIndex == groupIndex && (!prefetchOnly || r->prefetch)) return r->id;
    return -1;
}

TextureFileRequest* TextureLoadManager::FindFileRequest(int32_t requestId) {
    CritSectionGuard guard(lock_);
    for (TextureFileRequest* r : fileRequests_)
        if (r->id == requestId) return r;
    return nullptr;
}

TextureGroupRequest* TextureLoadManager::FindGroupRequest(int32_t requestId) {
    CritSectionGuard guard(lock_);
    for (TextureGroupRequest* r : groupRequests_)
        if (r->id == requestId) return r;
    return nullptr;
}

std::string TextureLoadManager::TextureFileName(const Texture& texture) {
    const TextureGroupInfo* group = GetTextureGroup(texture.groupIndex);
    if (!group) return fmt::format("texture_{}.vxtex", texture.fileNumber);
    const char* name = group->name ? group->name : "";
    const char* extension = group->extension ? group->extension : "";
    if (group->directory && group->directory[0])
        return fmt::format("{}/{}_{}.{}", group->directory, name, texture.indexInGroup, extension);
    return fmt::format("{}_{}.{}", name, texture.indexInGroup, extension);
}

bool TextureLoadManager::QueueGroupLoad(TextureGroupRequest* request, bool asynchronous) {
    if (!request) return false;
    const TextureGroupInfo* group = GetTextureGroup(request->groupIndex);
    if (asynchronous) {
        CritSectionGuard guard(lock_);
        groupRequests_.push_back(request);
        return group != nullptr;
    }
    if (!group) return false;
    for (int32_t id : group->textureIds) {
        if (!TextureExists(id)) continue;
        TextureFileRequest file(id, request->prefetch);
        LoadTextureFile(&file, false);
    }
    RefreshGroupStatus(request->groupIndex);
    return true;
}

bool TextureLoadManager::LoadTextureFile(TextureFileRequest* request, bool asynchronous) {
    if (!request) return false;
    if (asynchronous) {
        CritSectionGuard guard(lock_);
        fileRequests_.push_back(request);
        return false;
    }
    Texture* texture = FindTexture(request->textureId);
    if (!texture) return false;
    if (texture->data && !texture->placeholder) return true;
    const std::string name = TextureFileName(*texture);
    int32_t size = 0;
    uint8_t* bytes = ReadTextureFile(name, &size);
    TextureImageInfo info;
    TextureData* data = bytes && size > 0 ? DecodeTextureData(bytes, static_cast<size_t>(size), &info) : nullptr;
    if (!data) {
        TW_FREE(bytes);
        texture->loadState = -1;
        RefreshGroupStatus(texture->groupIndex);
        return false;
    }
    if (verbosity > 0) log::Write(log::kDetail, "Loaded texture - {} - {}({:#08x})\n", name, size, size);
    data->ownsSource = true;
    data->textureId = request->textureId;
    texture->data = data;
    texture->placeholder = 0;
    texture->active = 1;
    texture->width = texture->width2 = static_cast<int16_t>(info.width);
    texture->height = texture->height2 = static_cast<int16_t>(info.height);
    texture->texelWidth = 1.0f / static_cast<float>(info.width);
    texture->texelHeight = 1.0f / static_cast<float>(info.height);
    CreateTexture(data->textureId, data->image->pixels, data->image->width, data->image->height);
    RefreshGroupStatus(texture->groupIndex);
    return true;
}

bool TextureLoadManager::UnloadGroup(int32_t groupIndex) {
    const TextureGroupInfo* group = GetTextureGroup(groupIndex);
    if (!group || group->type == kTextureGroupDefault) return false;
    {
        CritSectionGuard guard(lock_);
        for (TextureGroupRequest* r : groupRequests_)
            if (r->groupIndex == groupIndex) r->cancelled = true;
    }
    FlushBatch(false);
    for (int32_t id : group->textureIds) UnloadTexture(id);
    RefreshGroupStatus(groupIndex);
    return true;
}

void TextureLoadManager::RefreshGroupStatus(int32_t groupIndex) {
    TextureGroupInfo* group = GetTextureGroup(groupIndex);
    if (!group) return;
    group->loaded = 1;
    group->failed = 0;
    for (int32_t id : group->textureIds) {
        const Texture* texture = FindTexture(id);
        if (!texture) {
            group->loaded = 0;
            break;
        }
        if (texture->loadState != 0) group->failed = 1;
        if (!texture->data || texture->placeholder) {
            group->loaded = 0;
            break;
        }
    }
}

int32_t TextureLoadManager::PendingFileRequests() {
    CritSectionGuard guard(lock_);
    return static_cast<int32_t>(fileRequests_.size());
}

int32_t TextureLoadManager::PendingGroupRequests() {
    CritSectionGuard guard(lock_);
    return static_cast<int32_t>(groupRequests_.size());
}

void TextureLoadManager::Reset() {
    CritSectionGuard guard(lock_);
    for (TextureFileRequest* r : fileRequests_) delete r;
    for (TextureGroupRequest* r : groupRequests_) delete r;
    fileRequests_.clear();
    groupRequests_.clear();
    autoload = true;
    async = true;
    placeholderTextureId = -1;
    fallbackTexture = nullptr;
    verbosity = 0;
}

}  // namespace tw
