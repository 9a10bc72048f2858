// The texture-load manager: loads the textures that do not travel inside the game file (those of
// dynamic texture groups, and loose texture files) when a look-up asks for them, and holds the
// textures shown in the meantime. Requests handed over synchronously are run to their end at once;
// asynchronous ones are kept pending for the frame update to complete.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "os/Lock.h"

namespace tw {

struct Texture;

// A request for one texture's file; `prefetch` uploads the texture as soon as it is attached.
struct TextureFileRequest {
    TextureFileRequest(int32_t textureId, bool prefetch);
    int32_t id;
    int32_t textureId;
    bool prefetch;
    bool cancelled = false;
};

// A request for every texture of a group.
struct TextureGroupRequest {
    TextureGroupRequest(int32_t groupIndex, bool prefetch);
    int32_t id;
    int32_t groupIndex;
    bool prefetch;
    bool cancelled = false;
};

class TextureLoadManager {
public:
    // The process-wide manager, made on first use.
    static TextureLoadManager& Get();

    // Every look-up of a texture that is not resident requests its load.
    bool autoload = true;
    // Requests are kept and completed over later frames instead of run to their end at once.
    bool async = true;
    // Shown in place of a texture that is not loaded; -1 for none.
    int32_t placeholderTextureId = -1;
    // Shown when the placeholder id names no loaded texture.
    Texture* fallbackTexture = nullptr;
    // Above 0, every texture file loaded is logged.
    int32_t verbosity = 0;

    // Id of the first pending request for the texture (with prefetchOnly, only prefetch requests),
    // or -1.
    int32_t FindFileRequestForTexture(int32_t textureId, bool prefetchOnly);
    int32_t FindGroupRequestForGroup(int32_t groupIndex, bool prefetchOnly);
    // The pending request of a request id, or null.
    TextureFileRequest* FindFileRequest(int32_t requestId);
    TextureGroupRequest* FindGroupRequest(int32_t requestId);

    // Asynchronously the manager keeps the request (and owns it) until the frame update completes
    // it; otherwise every texture of the group that the table holds is loaded from its file at once
    // and the caller still owns the request. False when the index names no group.
    bool QueueGroupLoad(TextureGroupRequest* request, bool async);
    // The same for one texture: its file is read (the save area first, then the game's folder),
    // decoded and attached to the record, whose GPU texture is made. A file that cannot be read or
    // decoded sets the record's load state to -1. True when the texture is resident afterwards.
    bool LoadTextureFile(TextureFileRequest* request, bool async);
    // Unloads every texture of a dynamic group; false for a missing or Default group.
    bool UnloadGroup(int32_t groupIndex);

    // The file name a texture loads from: "<dir>/<group>_<index>.<ext>", "<group>_<index>.<ext>"
    // without a directory, "texture_<n>.vxtex" outside any group.
    static std::string TextureFileName(const Texture& texture);

    int32_t PendingFileRequests();
    int32_t PendingGroupRequests();
    // Frees the pending requests and restores the fields of a new manager (tests).
    void Reset();

private:
    TextureLoadManager();
    void RefreshGroupStatus(int32_t groupIndex);

    CritSection lock_;
    std::vector<TextureFileRequest*> fileRequests_;
    std::vector<TextureGroupRequest*> groupRequests_;
};

}  // namespace tw
