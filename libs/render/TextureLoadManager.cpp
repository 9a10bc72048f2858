#include "render/TextureLoadManager.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "base/LoadSave.h"
#include "base/Log.h"
#include "base/MemoryManager.h"
#include "jobs/JobSystem.h"
#include "os/Thread.h"
#include "render/Passes.h"
#include "render/TextureGroup.h"
#include "render/TextureTable.h"

namespace tw {

namespace {

int32_t gFileRequestCounter = 0;
int32_t gGroupRequestCounter = 0;

// A request finishes within a few steps once its read is done; a synchronous run stops after this
// many and leaves the rest to the frame update (a prefetch group whose textures never become ready).
constexpr int kSynchronousStepLimit = 16;
// A page's decode runs beside the frames' threads and takes several milliseconds: it gives its core
// away this often, so that a frame's thread queued on that core waits a fraction of a frame, not a
// whole scheduler tick (a yield costs about a microsecond).
constexpr int64_t kDecodeSliceMicroseconds = 250;
// Names are formatted into a buffer of this size; longer ones are cut.
constexpr size_t kFileNameLimit = 259;

// Request ids count up from 0 and start again at 0 past the largest int32, so they are never
// negative (-1 answers "none").
int32_t NextRequestId(int32_t& counter) {
    const int32_t id = counter;
    counter = counter == INT32_MAX ? 0 : counter + 1;
    return id;
}

int64_t NowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool HoldsOwnData(const Texture* t) { return t && t->data && !t->placeholder; }

// The description is copied between the step that decodes and the step that attaches; a spin flag
// is all it needs.
class DescriptionGuard {
public:
    explicit DescriptionGuard(std::atomic<bool>& flag) : flag_(flag) {
        int spins = 1;
        while (flag_.exchange(true, std::memory_order_acquire)) {
            for (int i = 0; i < spins; ++i) std::this_thread::yield();
            if (spins < 64) spins *= 2;
        }
    }
    ~DescriptionGuard() { flag_.store(false, std::memory_order_release); }

private:
    std::atomic<bool>& flag_;
};

// The bytes go, and the image decoded from them with them.
void DropRequestBytes(TextureFileRequest* request) {
    DestroyTextureData(request->decoded.exchange(nullptr));
    uint8_t* bytes = request->bytes.exchange(nullptr);
    request->byteCount.exchange(0);
    TW_FREE(bytes);
}

void MarkLoadFailed(Texture* texture) {
    if (texture) texture->loadState = -1;
}

// Pages decode on a thread of their own, below the game's threads in priority: the frames keep the
// cores they need and decoding takes the time they leave. Made on first use and never freed (a
// decode may still run while the process ends).
class TlmDecodeThread {
public:
    static TlmDecodeThread& Get() {
        static auto* decoder = new TlmDecodeThread;
        return *decoder;
    }
    // Queues the job; false when no thread could be started (the caller runs it itself).
    bool Push(std::function<void()> job) {
        std::lock_guard<std::mutex> hold(lock_);
        if (!StartLocked()) return false;
        jobs_.push_back(std::move(job));
        wake_.notify_one();
        return true;
    }

    bool Start() {
        std::lock_guard<std::mutex> hold(lock_);
        return StartLocked();
    }

private:
    bool StartLocked() {
        return thread_.joinable ||
               thread_.Start(&TlmDecodeThread::Main, this, "Texture Decoder", kThreadPriorityBelowNormal);
    }
    static int64_t Main(void* self) {
        static_cast<TlmDecodeThread*>(self)->Run();
        return 0;
    }
    void Run() {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            wake_.wait(hold, [this] { return !jobs_.empty(); });
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            hold.unlock();
            job();
            hold.lock();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    OSThread thread_;
};

}  // namespace

TextureFileRequest::TextureFileRequest(int32_t textureId, bool prefetch)
    : id(NextRequestId(gFileRequestCounter)), textureId(textureId), prefetch(prefetch) {}

TextureFileRequest::~TextureFileRequest() {
    DestroyTextureData(decoded.exchange(nullptr));
    TW_FREE(bytes.exchange(nullptr));
    DestroyTextureData(data.exchange(nullptr));
}

TextureGroupRequest::TextureGroupRequest(int32_t groupIndex, bool prefetch)
    : id(NextRequestId(gGroupRequestCounter)), groupIndex(groupIndex), prefetch(prefetch) {}

TextureLoadManager::TextureLoadManager() { lock_.Create("TextureLoadMutex"); }

TextureLoadManager& TextureLoadManager::Get() {
    // Never freed: job threads may still reach it while the process ends.
    static auto* manager = new TextureLoadManager();
    return *manager;
}

// ---- look-ups ----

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
    std::string name;
    if (!group) {
        name = fmt::format("texture_{}.vxtex", texture.fileNumber);
    } else {
        const char* groupName = group->name ? group->name : "";
        const char* extension = group->extension ? group->extension : "";
        if (group->directory && group->directory[0])
            name = fmt::format("{}/{}_{}.{}", group->directory, groupName, texture.indexInGroup, extension);
        else
            name = fmt::format("{}_{}.{}", groupName, texture.indexInGroup, extension);
    }
    if (name.size() > kFileNameLimit) name.resize(kFileNameLimit);
    return name;
}

// ---- the frame update ----

void TextureLoadManager::Update() {
    // The time since the last update, less what that update's costly steps took, is what a frame
    // of the game costs: the share for loading is taken from it.
    const int64_t now = NowNanoseconds();
    if (lastUpdate_ != 0) {
        frameTimes_[frameNext_] = std::max<int64_t>(0, now - lastUpdate_ - lastStepsTime_);
        frameNext_ = (frameNext_ + 1) % kFrameHistory;
        frameCount_ = std::min(frameCount_ + 1, kFrameHistory);
    }
    lastUpdate_ = now;
    ProcessFileRequests();
    ProcessGroupRequests();
}

int64_t TextureLoadManager::StepBudgetNanoseconds() const {
    const int64_t limit = int64_t{stepBudgetMicroseconds} * 1000;
    const int32_t count = frameCount_;
    if (count == 0) return limit;
    int64_t times[kFrameHistory];
    std::copy(frameTimes_, frameTimes_ + count, times);
    std::nth_element(times, times + count / 2, times + count);
    return std::min(limit, times[count / 2] / 4);
}

void TextureLoadManager::ProcessFileRequests() {
    CritSectionGuard guard(lock_);
    const int64_t budget = StepBudgetNanoseconds();
    int64_t spent = 0;
    bool budgetSpent = false;
    int32_t reading = 0;
    for (const TextureFileRequest* r : fileRequests_) reading += r->state.load() == kFileReading;
    // By index: a step may queue further requests behind the walk.
    for (size_t i = 0; i < fileRequests_.size();) {
        TextureFileRequest* request = fileRequests_[i];
        // A read starts once fewer than the limit are under way (a cancelled request only ends).
        if (request->state.load() == kFileStart && !request->cancelled && reading >= std::max(1, readsInFlight)) {
            ++i;
            continue;
        }
        // Starting a read (resolving and opening files), decoding on this thread and uploading are
        // the costly steps: once a frame's share of time has gone to them, the rest wait for the next
        // frame, so that a large group does not stall one frame. Bytes decoded by the decoder thread
        // are only taken over here, unless attaching them uploads at once.
        const int32_t state = request->state.load();
        const bool costly = state == kFileStart || state == kFilePrefetched ||
                            (state == kFileBytesReady && (!request->decodedOffThread || !request->prefetch));
        if (costly && budgetSpent) {
            ++i;
            continue;
        }
        bool result = false;
        const int64_t stepStart = costly ? NowNanoseconds() : 0;
        StepFileOnce(request, &result);
        if (state == kFileStart && request->state.load() == kFileReading) ++reading;
        if (costly) {
            spent += NowNanoseconds() - stepStart;
            budgetSpent = spent >= budget;
        }
        if (request->state.load() == kFileDone) {
            fileRequests_.erase(fileRequests_.begin() + static_cast<std::ptrdiff_t>(i));
            delete request;
        } else {
            ++i;
        }
    }
    lastStepsTime_ = spent;
}

void TextureLoadManager::ProcessGroupRequests() {
    CritSectionGuard guard(lock_);
    for (size_t i = 0; i < groupRequests_.size();) {
        TextureGroupRequest* request = groupRequests_[i];
        bool result = false;
        StepGroupOnce(request, &result);
        if (request->state == kGroupDone) {
            groupRequests_.erase(groupRequests_.begin() + static_cast<std::ptrdiff_t>(i));
            delete request;
        } else {
            ++i;
        }
    }
}

// ---- file requests ----

bool TextureLoadManager::StepFileRequest(TextureFileRequest* request) {
    if (!request) return false;
    CritSectionGuard guard(lock_);
    const bool fresh = request->state.load() == kFileNew;
    bool result = false;
    StepFileOnce(request, &result);
    if (fresh && request->synchronous) {
        RunFileToEnd(request);
        return false;  // the request is gone; residency is the caller's answer
    }
    return result;
}

void TextureLoadManager::RunFileToEnd(TextureFileRequest* request) {
    bool result = false;
    for (int i = 0; i < kSynchronousStepLimit && request->state.load() != kFileDone; ++i) StepFileOnce(request, &result);
    if (request->state.load() != kFileDone) return;  // left to the frame update
    for (size_t i = 0; i < fileRequests_.size(); ++i) {
        if (fileRequests_[i] != request) continue;
        fileRequests_.erase(fileRequests_.begin() + static_cast<std::ptrdiff_t>(i));
        delete request;
        return;
    }
}

void TextureLoadManager::StartThreadsAhead() {
    if (JobManager* jobs = GetJobManager())
        for (JobQueue* worker : jobs->Workers()) worker->StartThreadIfServing();
    TlmDecodeThread::Get().Start();
}

void TextureLoadManager::StartRead(TextureFileRequest* request, Texture* texture) {
    request->fileName = TextureFileName(*texture);
    const char* name = request->fileName.c_str();
    const bool fromSave = LoadSave_SaveFileExists(name);
    if (fromSave || request->synchronous) {
        int32_t size = 0;
        uint8_t* bytes = fromSave ? LoadSave_ReadSaveFile(name, &size) : LoadSave_ReadBundleFile(name, &size);
        if (!bytes) {
            MarkLoadFailed(texture);
            request->state.exchange(kFileFailed);
            return;
        }
        request->bytes.exchange(bytes);
        request->byteCount.exchange(size);
        request->state.exchange(kFileBytesReady);
        return;
    }
    // The state moves on before the job can finish: its completion waits for the lock we hold.
    request->state.exchange(kFileReading);
    if (!LoadSave_ReadBundleFileAsync(name, OnTextureFileRead, static_cast<uint64_t>(request->id))) {
        MarkLoadFailed(texture);
        request->state.exchange(kFileFailed);
    }
}

void TextureLoadManager::Attach(TextureFileRequest* request, Texture* texture) {
    TextureData* data = request->data.exchange(nullptr);
    if (!data) return;
    int32_t width, height;
    {
        DescriptionGuard guard(request->descriptionLock);
        width = request->description.width;
        height = request->description.height;
    }
    texture->width = texture->width2 = static_cast<int16_t>(width & 0xFFFF);
    texture->height = texture->height2 = static_cast<int16_t>(height & 0xFFFF);
    texture->texelWidth = 1.0f / static_cast<float>(width);
    texture->texelHeight = 1.0f / static_cast<float>(height);
    texture->data = data;
    texture->placeholder = 0;
    // A texture of an unloaded group is loaded again: it is in use once more.
    texture->active = 1;
    // Attached data is drawn at once, so its GPU texture is made now too.
    UploadTextureImage(request->textureId, true);
}

void TextureLoadManager::StepFileOnce(TextureFileRequest* request, bool* result) {
    *result = false;
    Texture* texture = FindTexture(request->textureId);
    request->texture = texture;
    switch (request->state.load()) {
        case kFileNew:
            request->state.exchange(texture ? kFileStart : kFileMissing);
            fileRequests_.push_back(request);
            return;
        case kFileStart:
            if (request->cancelled) {
                request->state.exchange(kFileCancelled);
            } else if (!texture) {
                request->state.exchange(kFileMissing);
            } else if (HoldsOwnData(texture)) {
                request->state.exchange(request->prefetch ? kFilePrefetched : kFileLoaded);
            } else {
                StartRead(request, texture);
            }
            return;
        case kFileReading:
            return;
        case kFileBytesReady: {
            if (request->cancelled) {
                DropRequestBytes(request);
                request->state.exchange(kFileCancelled);
                return;
            }
            if (!texture) {
                request->state.exchange(kFileMissing);
                return;
            }
            if (HoldsOwnData(texture)) {
                DropRequestBytes(request);
                request->state.exchange(request->prefetch ? kFilePrefetched : kFileLoaded);
                return;
            }
            const int32_t count = request->byteCount.load();
            if (!request->bytes.load() || count <= 0) {
                DropRequestBytes(request);
                MarkLoadFailed(texture);
                request->state.exchange(kFileFailed);
                return;
            }
            if (verbosity > 0)
                log::Write(log::kDetail, "Loaded texture - {} - {}({:#08x})\n", request->fileName, count, count);
            TextureImageInfo info;
            TextureData* data = nullptr;
            if (request->decodedOffThread) {
                data = request->decoded.exchange(nullptr);
                info = request->decodedInfo;
            } else {
                data = DecodeTextureData(request->bytes.load(), static_cast<size_t>(count), &info);
            }
            if (!data) {
                // Bytes in no image format this runtime reads count as a file that cannot be read.
                DropRequestBytes(request);
                MarkLoadFailed(texture);
                request->state.exchange(kFileFailed);
                return;
            }
            // The data takes the bytes over.
            request->bytes.exchange(nullptr);
            request->byteCount.exchange(0);
            data->ownsSource = true;
            data->sourceSize = count;
            data->textureId = request->textureId;
            {
                DescriptionGuard guard(request->descriptionLock);
                request->description = info;
            }
            request->data.exchange(data);
            if (request->prefetch) {
                request->state.exchange(kFilePrefetched);
            } else {
                Attach(request, texture);
                request->state.exchange(kFileLoaded);
            }
            return;
        }
        case kFilePrefetched:
            if (request->cancelled) {
                request->state.exchange(kFileCancelled);
                return;
            }
            // Data for a texture that became resident meanwhile stays with the request and goes with it.
            if (texture && !HoldsOwnData(texture)) Attach(request, texture);
            request->state.exchange(kFileLoaded);
            return;
        case kFileLoaded:
        case kFileCancelled:
            request->state.exchange(kFileDone);
            if (texture) {
                RefreshTextureGroupStatus(texture->groupIndex);
                *result = true;
            }
            return;
        case kFileMissing:
        case kFileFailed:
            if (texture) {
                if (request->state.load() == kFileFailed) MarkLoadFailed(texture);
                RefreshTextureGroupStatus(texture->groupIndex);
            }
            request->state.exchange(kFileDone);
            return;
        default:
            return;
    }
}

// The queued request of the id while it waits for its read, else null. Under the manager's lock.
TextureFileRequest* TextureLoadManager::RequestAwaitingRead(uint64_t requestId) {
    for (TextureFileRequest* r : fileRequests_)
        if (static_cast<uint64_t>(r->id) == requestId) return r->state.load() == kFileReading ? r : nullptr;
    return nullptr;
}

void OnTextureFileRead(uint8_t* bytes, uint32_t count, uint64_t requestId) {
    // The read's job is done; the decoding waits for the decoder thread.
    if (bytes && count > 0 &&
        TlmDecodeThread::Get().Push([=] { TextureLoadManager::DecodeAndHandOver(bytes, count, requestId); }))
        return;
    TextureLoadManager::DecodeAndHandOver(bytes, count, requestId);
}

void TextureLoadManager::DecodeAndHandOver(uint8_t* bytes, uint32_t count, uint64_t requestId) {
    TextureLoadManager& manager = TextureLoadManager::Get();
    const bool usable = bytes && count > 0 && count <= uint32_t{INT32_MAX};
    bool wanted = false;
    if (usable) {
        CritSectionGuard guard(manager.lock_);
        const TextureFileRequest* request = manager.RequestAwaitingRead(requestId);
        wanted = request && !request->cancelled;
    }
    // Decoded here, outside the lock: the frame's pass goes on meanwhile, and what it sees of the
    // request stays as it was until the bytes are handed over below.
    TextureImageInfo info;
    CorePacer pacer(kDecodeSliceMicroseconds);
    TextureData* decoded = wanted ? DecodeTextureData(bytes, count, &info, &CorePacer::PollThunk, &pacer) : nullptr;
    CritSectionGuard guard(manager.lock_);
    // Only a read the request is still waiting for is taken; the record is marked by the main thread.
    TextureFileRequest* request = manager.RequestAwaitingRead(requestId);
    if (!request) {
        DestroyTextureData(decoded);
        TW_FREE(bytes);
        return;
    }
    if (usable) {
        request->decoded.exchange(decoded);
        request->decodedInfo = info;
        request->decodedOffThread = wanted;
        request->bytes.exchange(bytes);
        request->byteCount.exchange(static_cast<int32_t>(count));
        request->state.exchange(kFileBytesReady);
    } else {
        TW_FREE(bytes);
        request->state.exchange(kFileFailed);
    }
}

// ---- group requests ----

bool TextureLoadManager::StepGroupRequest(TextureGroupRequest* request) {
    if (!request) return false;
    CritSectionGuard guard(lock_);
    const bool fresh = request->state == kGroupNew;
    bool result = false;
    StepGroupOnce(request, &result);
    if (fresh && request->synchronous) RunGroupToEnd(request);
    return result;
}

void TextureLoadManager::RunGroupToEnd(TextureGroupRequest* request) {
    bool result = false;
    for (int i = 0; i < kSynchronousStepLimit && request->state != kGroupDone; ++i) StepGroupOnce(request, &result);
    if (request->state != kGroupDone) return;
    for (size_t i = 0; i < groupRequests_.size(); ++i) {
        if (groupRequests_[i] != request) continue;
        groupRequests_.erase(groupRequests_.begin() + static_cast<std::ptrdiff_t>(i));
        delete request;
        return;
    }
}

void TextureLoadManager::StepGroupOnce(TextureGroupRequest* request, bool* result) {
    *result = true;
    TextureGroupInfo* group = GetTextureGroup(request->groupIndex);
    switch (request->state) {
        case kGroupNew:
            groupRequests_.push_back(request);
            if (!group) {
                request->state = kGroupMissing;
                return;
            }
            // A copy: a texture's step may not change the list, but the group is the game's.
            for (const int32_t id : std::vector<int32_t>(group->textureIds)) {
                if (!TextureExists(id)) continue;
                auto* file = new TextureFileRequest(id, request->prefetch);
                file->synchronous = request->synchronous;
                StepFileRequest(file);
            }
            request->state = kGroupLoading;
            return;
        case kGroupLoading:
            if (request->cancelled) request->state = kGroupCancelled;
            else if (!group) request->state = kGroupMissing;
            else if (group->failed) request->state = kGroupFailed;
            else if (!group->loaded) return;
            else if (request->prefetch && !group->ready) return;
            else request->state = kGroupLoaded;
            return;
        case kGroupLoaded:
        case kGroupCancelled:
            request->state = kGroupDone;
            return;
        case kGroupMissing:
        case kGroupFailed:
            request->state = kGroupDone;
            *result = false;
            return;
        default:
            return;
    }
}

bool TextureLoadManager::LoadGroup(int32_t groupIndex, bool prefetch, bool asynchronous) {
    const TextureGroupInfo* group = GetTextureGroup(groupIndex);
    if (!group) {
        log::Write(log::kDetail, "TextureLoadManager::LoadGroup(): Texture group with index {} not found\n", groupIndex);
        return false;
    }
    if (group->type == kTextureGroupDefault) {
        log::Write(log::kDetail,
                   "TextureLoadManager::LoadGroup(): Only dynamic groups can be loaded with texturegroup_load() - "
                   "\"{}\" is of type Default\n",
                   group->name ? group->name : "");
        return true;
    }
    if (group->loaded && (!prefetch || group->ready)) return true;
    if (FindGroupRequestForGroup(groupIndex, prefetch) >= 0) return false;
    auto* request = new TextureGroupRequest(groupIndex, prefetch);
    request->synchronous = !asynchronous;
    return StepGroupRequest(request);
}

bool TextureLoadManager::UnloadGroup(int32_t groupIndex) {
    const TextureGroupInfo* group = GetTextureGroup(groupIndex);
    if (!group) {
        log::Write(log::kDetail, "TextureLoadManager::UnloadGroup(): No texture group with index {}\n", groupIndex);
        return false;
    }
    if (group->type == kTextureGroupDefault) {
        log::Write(log::kDetail, "TextureLoadManager::UnloadGroup(): Texture group {} is in WAD and can't be unloaded\n",
                   group->name ? group->name : "");
        return false;
    }
    CancelGroupRequests(groupIndex, true);
    // No queued quad may still refer to the textures about to go.
    FlushBatch(false);
    for (const int32_t id : group->textureIds) {
        Texture* texture = FindTexture(id);
        if (!texture || !texture->data) continue;
        UnloadTexture(id);
        // Back to the state the game file left it in: not loaded, loading again when next used.
        texture->active = 1;
    }
    RefreshTextureGroupStatus(groupIndex);
    return true;
}

int32_t TextureLoadManager::GetGroupStatus(int32_t groupIndex) {
    const TextureGroupInfo* group = GetTextureGroup(groupIndex);
    if (!group) return kGroupStatusUnknown;
    if (group->ready) return kGroupStatusReady;
    if (group->loaded) return kGroupStatusLoaded;
    return FindGroupRequestForGroup(groupIndex, false) >= 0 ? kGroupStatusLoading : kGroupStatusNotLoaded;
}

// ---- cancelling ----

void TextureLoadManager::CancelFileRequest(TextureFileRequest* request, bool withGroup) {
    if (!request) return;
    CritSectionGuard guard(lock_);
    request->cancelled = true;
    const Texture* texture = request->texture ? request->texture : FindTexture(request->textureId);
    if (!withGroup || !texture) return;
    for (TextureGroupRequest* r : groupRequests_)
        if (r->groupIndex == texture->groupIndex) r->cancelled = true;
}

void TextureLoadManager::CancelGroupRequest(TextureGroupRequest* request, bool withFiles) {
    if (!request) return;
    CritSectionGuard guard(lock_);
    request->cancelled = true;
    const TextureGroupInfo* group = GetTextureGroup(request->groupIndex);
    if (!withFiles || !group) return;
    for (const int32_t id : group->textureIds)
        for (TextureFileRequest* r : fileRequests_)
            if (r->textureId == id) r->cancelled = true;
}

void TextureLoadManager::CancelTextureRequests(int32_t textureId, bool withGroup) {
    CritSectionGuard guard(lock_);
    for (TextureFileRequest* r : fileRequests_)
        if (r->textureId == textureId) CancelFileRequest(r, withGroup);
}

void TextureLoadManager::CancelGroupRequests(int32_t groupIndex, bool withFiles) {
    CritSectionGuard guard(lock_);
    for (TextureGroupRequest* r : groupRequests_)
        if (r->groupIndex == groupIndex) CancelGroupRequest(r, withFiles);
}

// ---- group status ----

void RefreshTextureGroupStatus(int32_t groupIndex) {
    TextureGroupInfo* group = GetTextureGroup(groupIndex);
    if (!group) return;
    group->loaded = 1;
    group->ready = 1;
    group->failed = 0;
    // The records as they stand: a status refresh queues no loads of its own.
    for (const int32_t id : group->textureIds) {
        const Texture* texture = FindTexture(id);
        if (!texture) {
            group->loaded = group->ready = 0;
            return;
        }
        if (texture->loadState != 0) group->failed = 1;
        if (!HoldsOwnData(texture)) {
            group->loaded = group->ready = 0;
            return;
        }
        if (!(texture->data->flags & kTextureDataReady)) group->ready = 0;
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
    // A read still running finds its request gone and frees its bytes.
    for (TextureFileRequest* r : fileRequests_) delete r;
    for (TextureGroupRequest* r : groupRequests_) delete r;
    fileRequests_.clear();
    groupRequests_.clear();
    autoload = true;
    debugEnabled = false;
    async = true;
    placeholderTextureId = -1;
    fallbackTexture = nullptr;
    verbosity = 0;
    stepBudgetMicroseconds = 2000;
    readsInFlight = 4;
    frameCount_ = frameNext_ = 0;
    lastUpdate_ = 0;
    lastStepsTime_ = 0;
}

}  // namespace tw
