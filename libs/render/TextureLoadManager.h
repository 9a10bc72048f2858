// The texture-load manager: loads the textures that do not travel inside the game file (those of
// dynamic texture groups, and loose texture files) while the game runs, and holds the textures shown
// in the meantime. It keeps one queue of file requests and one of group requests and advances every
// queued request by one step per frame (Update): file reads run on job threads and the decoding of
// what they read on a decoder thread of lower priority; attaching the image to the texture record and the GPU upload run on the main
// thread (so do reads and decodes of files found in the save area).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "os/Lock.h"
#include "render/TextureFactory.h"

namespace tw {

struct Texture;
struct TextureData;

// States of a file request; each step runs one.
enum TextureFileState : int32_t {
    kFileNew = 0,
    kFileStart = 1,
    kFileReading = 2,
    kFileBytesReady = 5,
    kFilePrefetched = 7,
    kFileLoaded = 8,
    kFileCancelled = 9,
    kFileDone = 10,
    kFileMissing = 11,
    kFileFailed = 12,
};

// States of a group request.
enum TextureGroupState : int32_t {
    kGroupNew = 0,
    kGroupLoading = 1,
    kGroupLoaded = 2,
    kGroupCancelled = 3,
    kGroupDone = 4,
    kGroupMissing = 5,
    kGroupFailed = 6,
};

// A request for one texture's file; `prefetch` attaches the decoded image one step later and uploads
// it at once. The state, bytes, byte count and data are written by a job thread too.
struct TextureFileRequest {
    TextureFileRequest(int32_t textureId, bool prefetch);
    // Frees bytes and data the request still holds (a cancelled or superseded load).
    ~TextureFileRequest();
    TextureFileRequest(const TextureFileRequest&) = delete;
    TextureFileRequest& operator=(const TextureFileRequest&) = delete;

    int32_t id;
    int32_t textureId;
    bool prefetch;
    // The file is read on the main thread and the request runs to its end when it is queued.
    bool synchronous = false;
    bool cancelled = false;
    std::string fileName;
    std::atomic<uint8_t*> bytes{nullptr};  // memory-manager block of the whole file
    std::atomic<int32_t> byteCount{0};
    std::atomic<TextureData*> data{nullptr};
    // Bytes read by a job are decoded off the frame, so that the frame only attaches and uploads:
    // `decoded` is their data (null when the bytes did not decode) and `decodedInfo` its
    // description, both set with the bytes when `decodedOffThread`. Guarded by the manager's lock.
    std::atomic<TextureData*> decoded{nullptr};
    bool decodedOffThread = false;
    TextureImageInfo decodedInfo;
    std::atomic<int32_t> state{kFileNew};
    std::atomic<bool> descriptionLock{false};  // guards description
    TextureImageInfo description;
    Texture* texture = nullptr;  // looked up again at every step: records may be replaced
};

// A request for every texture of a group.
struct TextureGroupRequest {
    TextureGroupRequest(int32_t groupIndex, bool prefetch);
    int32_t id;
    int32_t groupIndex;
    bool prefetch;
    bool synchronous = false;
    bool cancelled = false;
    int32_t state = kGroupNew;
};

// Group status codes of GetGroupStatus.
constexpr int32_t kGroupStatusUnknown = -1;
constexpr int32_t kGroupStatusNotLoaded = 0;
constexpr int32_t kGroupStatusLoading = 1;
constexpr int32_t kGroupStatusLoaded = 2;
constexpr int32_t kGroupStatusReady = 3;

class TextureLoadManager {
public:
    // The process-wide manager, made on first use.
    static TextureLoadManager& Get();

    // Every look-up of a texture that is not resident requests its load.
    bool autoload = true;
    // Stored by texturegroup_set_mode; nothing reads it.
    bool debugEnabled = false;
    // Requests are kept and completed over later frames instead of run to their end at once.
    bool async = true;
    // Shown in place of a texture that is not loaded; -1 for none.
    int32_t placeholderTextureId = -1;
    // Shown when the placeholder id names no loaded texture.
    Texture* fallbackTexture = nullptr;
    // Above 0, every texture file loaded is logged.
    int32_t verbosity = 0;
    // Time a frame's update spends starting reads, decoding and uploading before the remaining
    // requests wait for the next frame: a quarter of the time the game's own frames take (the
    // median of the last few, the loader's steps left out), never more than this; at least one such
    // step runs in every frame.
    int32_t stepBudgetMicroseconds = 2000;
    // Reads a frame's update keeps going at once (each up to its decode): pages decode one after
    // another, so reading further ahead only wakes job threads that take cores from the frames.
    int32_t readsInFlight = 4;

    // Runs one step of every queued file request (attaches and uploads within the frame's budget),
    // then of every queued group request, and frees the requests that are done. Once per frame, on
    // the main thread.
    void Update();
    void ProcessFileRequests();
    void ProcessGroupRequests();

    // Steps a request once; a new request is queued by its first step and belongs to the manager
    // from then on. A synchronous new request is run to its end at once (its read on this thread).
    // File: true only when the request finished as loaded or cancelled with a texture record.
    // Group: false when it ended as missing or failed.
    bool StepFileRequest(TextureFileRequest* request);
    bool StepGroupRequest(TextureGroupRequest* request);

    // Requests every texture of a dynamic group (see texturegroup_load). False for an unknown index
    // or when an equal request is queued; true for a Default group or one already loaded.
    bool LoadGroup(int32_t groupIndex, bool prefetch, bool async);
    // Cancels the group's requests, unloads its textures (they load again when next used) and
    // refreshes its status; false for a missing or Default group.
    bool UnloadGroup(int32_t groupIndex);
    // -1 without group info, 3 ready, 2 loaded, 1 a group request is queued, else 0.
    int32_t GetGroupStatus(int32_t groupIndex);

    // Id of the first queued request for the texture (with prefetchOnly, only prefetch requests),
    // or -1.
    int32_t FindFileRequestForTexture(int32_t textureId, bool prefetchOnly);
    int32_t FindGroupRequestForGroup(int32_t groupIndex, bool prefetchOnly);
    // The queued request of a request id, or null.
    TextureFileRequest* FindFileRequest(int32_t requestId);
    TextureGroupRequest* FindGroupRequest(int32_t requestId);

    // Cancelling only marks requests; they end in a later frame and attach nothing.
    void CancelFileRequest(TextureFileRequest* request, bool withGroup);
    void CancelGroupRequest(TextureGroupRequest* request, bool withFiles);
    void CancelTextureRequests(int32_t textureId, bool withGroup);
    void CancelGroupRequests(int32_t groupIndex, bool withFiles);

    // The file name a texture loads from: "<dir>/<group>_<index>.<ext>", "<group>_<index>.<ext>"
    // without a directory, "texture_<n>.vxtex" outside any group.
    static std::string TextureFileName(const Texture& texture);

    // Starts the threads that read and decode pages (the job system's worker and the decoder)
    // before the first page is asked for: a game with dynamic groups does it as its textures are
    // set up, so that no frame pays for starting a thread.
    static void StartThreadsAhead();

    int32_t PendingFileRequests();
    int32_t PendingGroupRequests();
    // Frees the queued requests and restores the fields of a new manager (tests, shutdown).
    void Reset();

private:
    friend void OnTextureFileRead(uint8_t* bytes, uint32_t count, uint64_t requestId);
    TextureLoadManager();
    void StepFileOnce(TextureFileRequest* request, bool* result);
    void StepGroupOnce(TextureGroupRequest* request, bool* result);
    void RunFileToEnd(TextureFileRequest* request);
    void RunGroupToEnd(TextureGroupRequest* request);
    void StartRead(TextureFileRequest* request, Texture* texture);
    void Attach(TextureFileRequest* request, Texture* texture);
    TextureFileRequest* RequestAwaitingRead(uint64_t requestId);
    // Decodes a read's bytes (when its request still waits for them) and hands bytes and image to
    // the request, or marks it failed for no bytes; frees what no queued request waits for.
    static void DecodeAndHandOver(uint8_t* bytes, uint32_t count, uint64_t requestId);

    // The frame's share for costly steps, in nanoseconds.
    int64_t StepBudgetNanoseconds() const;

    CritSection lock_;
    // Frame times without the loader's costly steps, the last kFrameHistory of them.
    static constexpr int kFrameHistory = 15;
    int64_t frameTimes_[kFrameHistory] = {};
    int32_t frameCount_ = 0;
    int32_t frameNext_ = 0;
    int64_t lastUpdate_ = 0;      // steady-clock nanoseconds at the last Update, 0 before the first
    int64_t lastStepsTime_ = 0;   // nanoseconds the last pass spent in costly steps
    std::vector<TextureFileRequest*> fileRequests_;  // oldest first
    std::vector<TextureGroupRequest*> groupRequests_;
};

// Sets the group's loaded, ready and failed bytes from its textures' records. Nothing for an
// unknown index; a group without textures ends loaded and ready.
void RefreshTextureGroupStatus(int32_t groupIndex);

// Completion of a job-thread read of a request's file: the bytes are decoded on the loader's
// decoder thread, which runs below the game's threads in priority and outside the manager's lock
// (the frame's pass does not wait for it), then handed to the request with their image; a read
// without bytes marks the request failed. Bytes for a request no longer queued are freed.
void OnTextureFileRead(uint8_t* bytes, uint32_t count, uint64_t requestId);

}  // namespace tw
