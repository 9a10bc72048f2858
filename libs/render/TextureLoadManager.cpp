#include "render/TextureLoadManager.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/LoadSave.h"
#include "base/Log.h"
#include "base/MemoryManager.h"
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

// Pages read by the job threads decode on a thread that runs only on cores the game's threads leave
// idle: a raster thread waking on its core takes it back at once, so decoding never stretches a
// frame. Such a thread may wait long for a core on a busy machine, so it holds nothing another
// thread could wait for: pages pass through slots claimed by atomic exchanges, the job threads wake
// it through a futex word, and the frame takes what it has decoded (TakeDecoded) instead of it
// handing pages over under the manager's lock. When it has neither started nor finished a page for
// kLateDecodeNanoseconds while one was queued (no core was idle all that time), a second thread,
// below the game's priority, decodes the queued pages, so that they still load on a machine with no
// idle core. Made on first use and never freed (a decode may
// still run while the process ends).
class TlmDecoder {
public:
    static TlmDecoder& Get() {
        static auto* decoder = new TlmDecoder;
        return *decoder;
    }

    // Queues a read's bytes; false when no slot is free or no thread could be started (the caller
    // decodes them itself).
    bool Queue(uint8_t* bytes, uint32_t count, uint64_t requestId) {
        if (!StartThreads()) return false;
        for (Slot& slot : slots_) {
            int32_t expected = kSlotFree;
            if (!slot.state.compare_exchange_strong(expected, kSlotFilling, std::memory_order_acquire)) continue;
            slot.requestId = requestId;
            slot.bytes = bytes;
            slot.count = count;
            slot.order.store(nextOrder_.fetch_add(1, std::memory_order_relaxed), std::memory_order_relaxed);
            slot.queuedAt.store(NowNanoseconds(), std::memory_order_relaxed);
            slot.state.store(kSlotQueued, std::memory_order_release);
            wakes_.fetch_add(1, std::memory_order_release);
            wakes_.notify_one();
            std::lock_guard<std::mutex> hold(lateLock_);
            lateWake_.notify_one();
            return true;
        }
        return false;
    }

    // Hands every decoded page to its request, or frees it when no request waits for it any more.
    // On the main thread, under the manager's lock.
    template <typename HandOver>
    void TakeDecoded(HandOver handOver) {
        for (Slot& slot : slots_) {
            if (slot.state.load(std::memory_order_acquire) != kSlotDecoded) continue;
            handOver(slot.bytes, slot.count, slot.requestId, slot.decoded, slot.info);
            slot.bytes = nullptr;
            slot.decoded = nullptr;
            slot.state.store(kSlotFree, std::memory_order_release);
        }
    }

    int32_t DecodedWaiting() const {
        int32_t count = 0;
        for (const Slot& slot : slots_) count += slot.state.load(std::memory_order_acquire) == kSlotDecoded;
        return count;
    }

private:
    enum : int32_t { kSlotFree, kSlotFilling, kSlotQueued, kSlotDecoding, kSlotDecoded };
    // Reads are kept a few at a time (readsInFlight), so a handful of slots is plenty.
    static constexpr int kSlotCount = 16;
    static constexpr int64_t kLateDecodeNanoseconds = 30'000'000;

    struct Slot {
        std::atomic<int32_t> state{kSlotFree};
        // Looked at by threads that may not win the slot, while a job thread may be filling it again.
        std::atomic<uint64_t> order{0};  // pages decode in the order they were read
        std::atomic<int64_t> queuedAt{0};
        // Written by whoever moved the slot out of kSlotFree or kSlotQueued, read after the state.
        uint64_t requestId = 0;
        uint8_t* bytes = nullptr;
        uint32_t count = 0;
        TextureData* decoded = nullptr;  // null when the bytes did not decode
        TextureImageInfo info;
    };

    bool StartThreads() {
        std::lock_guard<std::mutex> hold(startLock_);
        if (!idle_.joinable && !idle_.Start(&TlmDecoder::IdleMain, this, "Texture Decoder", kThreadPriorityIdle))
            return false;
        // Without the late thread, pages still decode whenever a core is idle.
        if (!late_.joinable) late_.Start(&TlmDecoder::LateMain, this, "Late Decoder", kThreadPriorityBelowNormal);
        return true;
    }

    // Since when a queued page has waited for the idle thread: since it was queued, or since the
    // idle thread last moved on, whichever is later.
    int64_t WaitingSince(const Slot& slot) const {
        return std::max(slot.queuedAt.load(std::memory_order_relaxed), idleProgress_.load(std::memory_order_relaxed));
    }

    // The oldest queued slot, claimed for decoding; null when there is none. With `late`, only a
    // slot that has waited kLateDecodeNanoseconds for the idle thread.
    Slot* Claim(bool late) {
        for (;;) {
            Slot* oldest = nullptr;
            uint64_t oldestOrder = 0;
            const int64_t now = NowNanoseconds();
            for (Slot& slot : slots_) {
                if (slot.state.load(std::memory_order_acquire) != kSlotQueued) continue;
                const uint64_t order = slot.order.load(std::memory_order_relaxed);
                if (late && now - WaitingSince(slot) < kLateDecodeNanoseconds) continue;
                if (!oldest || order < oldestOrder) {
                    oldest = &slot;
                    oldestOrder = order;
                }
            }
            if (!oldest) return nullptr;
            int32_t expected = kSlotQueued;
            if (oldest->state.compare_exchange_strong(expected, kSlotDecoding, std::memory_order_acquire))
                return oldest;
        }
    }

    // Nanoseconds until the oldest queued page is late: 0 when one is, -1 when none is queued.
    int64_t UntilLate() const {
        int64_t until = -1;
        const int64_t now = NowNanoseconds();
        for (const Slot& slot : slots_) {
            if (slot.state.load(std::memory_order_acquire) != kSlotQueued) continue;
            const int64_t left = std::max<int64_t>(0, WaitingSince(slot) + kLateDecodeNanoseconds - now);
            if (until < 0 || left < until) until = left;
        }
        return until;
    }

    static void Decode(Slot* slot) {
        slot->decoded = DecodeTextureData(slot->bytes, slot->count, &slot->info);
        slot->state.store(kSlotDecoded, std::memory_order_release);
    }

    static int64_t IdleMain(void* self) {
        auto& decoder = *static_cast<TlmDecoder*>(self);
        for (;;) {
            // Read before looking: a page queued after the look changes it and the wait returns.
            const uint32_t seen = decoder.wakes_.load(std::memory_order_acquire);
            if (Slot* slot = decoder.Claim(false)) {
                decoder.idleProgress_.store(NowNanoseconds(), std::memory_order_relaxed);
                Decode(slot);
                decoder.idleProgress_.store(NowNanoseconds(), std::memory_order_relaxed);
                continue;
            }
            decoder.wakes_.wait(seen, std::memory_order_acquire);
        }
    }

    static int64_t LateMain(void* self) {
        auto& decoder = *static_cast<TlmDecoder*>(self);
        std::unique_lock<std::mutex> hold(decoder.lateLock_);
        for (;;) {
            if (Slot* slot = decoder.Claim(true)) {
                hold.unlock();
                Decode(slot);
                hold.lock();
                continue;
            }
            const int64_t until = decoder.UntilLate();
            if (until < 0)
                decoder.lateWake_.wait(hold);
            else
                decoder.lateWake_.wait_for(hold, std::chrono::nanoseconds(std::max<int64_t>(until, 1'000'000)));
        }
    }

    Slot slots_[kSlotCount];
    std::atomic<uint64_t> nextOrder_{0};
    std::atomic<uint32_t> wakes_{0};
    std::atomic<int64_t> idleProgress_{0};  // when the idle thread last started or finished a page
    // Taken by the job threads and the late thread only, never by the idle one.
    std::mutex startLock_, lateLock_;
    std::condition_variable lateWake_;
    OSThread idle_, late_;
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
    TakeDecodedPages();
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
    // The read's job is done; the decoding waits for the decoder threads and the frame takes the
    // image from them. Bytes no request waits for any more are freed at once, undecoded.
    if (bytes && count > 0 && count <= uint32_t{INT32_MAX} && TextureLoadManager::Get().AwaitsRead(requestId) &&
        TlmDecoder::Get().Queue(bytes, count, requestId))
        return;
    TextureLoadManager::DecodeAndHandOver(bytes, count, requestId);
}

bool TextureLoadManager::AwaitsRead(uint64_t requestId) {
    CritSectionGuard guard(lock_);
    const TextureFileRequest* request = RequestAwaitingRead(requestId);
    return request && !request->cancelled;
}

void TextureLoadManager::TakeDecodedPages() {
    TlmDecoder::Get().TakeDecoded(
        [this](uint8_t* bytes, uint32_t count, uint64_t requestId, TextureData* decoded, const TextureImageInfo& info) {
            TextureFileRequest* request = RequestAwaitingRead(requestId);
            if (!request) {
                DestroyTextureData(decoded);
                TW_FREE(bytes);
                return;
            }
            request->decoded.exchange(decoded);
            request->decodedInfo = info;
            request->decodedOffThread = true;
            request->bytes.exchange(bytes);
            request->byteCount.exchange(static_cast<int32_t>(count));
            request->state.exchange(kFileBytesReady);
        });
}

int32_t TextureLoadManager::DecodedPagesWaiting() { return TlmDecoder::Get().DecodedWaiting(); }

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
    TextureData* decoded = wanted ? DecodeTextureData(bytes, count, &info) : nullptr;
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
    TakeDecodedPages();  // with no request left, this frees them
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
