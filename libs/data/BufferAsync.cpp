/*
 * Queues buffer saves and loads as background jobs that end in a save/load event. A request goes
 * into a pending list; outside a group it becomes a job at once, while inside one it waits until
 * the group ends and the whole list becomes a single job. The job does its file work when polled
 * and then reports through an event map. Saves carry their own copy of the bytes, whereas loads
 * hold a reference on the target buffer from the request until the job's final event, its
 * destruction or a reset.
 */
#include "data/BufferAsync.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/LoadSave.h"
#include "base/Log.h"
#include "base/MemoryManager.h"
#include "base/buffer/IBuffer.h"
#include "core/AsyncEvents.h"
#include "data/BufferTable.h"
#include "data/DsMap.h"
#include "files/Files.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"

namespace tw {

namespace {

struct AsyncSaveLoadRequest {
    int32_t bufferIndex = -1;          // loads
    std::string fileName;
    std::vector<unsigned char> bytes;  // saves: the bytes as they were when the request was made
    int32_t size = 0;                  // loads: the file bytes to copy, all when negative
    int32_t offset = 0;                // where the bytes came from (saves) or go to (loads)
};
using RequestList = std::vector<AsyncSaveLoadRequest>;

RequestList gPendingSaves;
RequestList gPendingLoads;
std::string gGroupName;  // empty while no group is open

// Undoes the increment made by BufferLoadAsync. The slot may have been emptied since, so a missing
// buffer is only logged, and the count stops at 0.
void ReleaseLoadReference(int32_t index) {
    if (index < 0 || index >= BufferSlotCount()) {
        log::Write(log::kDetail, "Attempting to dec buffer ref count on buffer with invalid index {}\n", index);
        return;
    }
    IBuffer* buffer = GetBuffer(index);
    if (!buffer) {
        log::Write(log::kDetail, "Attempting to dec buffer ref count on buffer that doesn't exist index: {}\n", index);
        return;
    }
    buffer->refCount = std::max(buffer->refCount - 1, 0);
}

void ReleaseLoadReferences(const RequestList& loads) {
    for (const AsyncSaveLoadRequest& request : loads) ReleaseLoadReference(request.bufferIndex);
}

// The file's bytes (freed by the caller with TW_FREE): the first of the save area and the game's
// own files that has it.
uint8_t* ReadFromEither(const std::string& name, int32_t* size) {
    if (LoadSave_SaveFileExists(name.c_str())) return LoadSave_ReadSaveFile(name.c_str(), size);
    return LoadSave_ReadBundleFile(name.c_str(), size);
}

// Owns the requests of one job. For loads it also owns one buffer reference per request, which
// released_ makes sure is given back once, by GetFinalEvent or by the destructor. Copying is
// disabled because a second object would release the same references again.
class AsyncSaveLoadHandler : public AsyncHandler {
public:
    AsyncSaveLoadHandler(RequestList requests, std::string group, bool save)
        : requests_(std::move(requests)), group_(std::move(group)), save_(save) {}
    ~AsyncSaveLoadHandler() override {
        // A queue dropped before the job completed still lets go of the buffers.
        if (!save_ && !released_) ReleaseLoadReferences(requests_);
    }
    AsyncSaveLoadHandler(const AsyncSaveLoadHandler&) = delete;
    AsyncSaveLoadHandler& operator=(const AsyncSaveLoadHandler&) = delete;

    // All the files are handled within the first call, which already returns the final state;
    // state_ keeps a later poll from repeating the work.
    int32_t Poll(uint32_t) override {
        if (state_ != kDone) {
            if (save_) {
                SaveAll();
            } else {
                LoadAll();
            }
            state_ = kDone;
        }
        return kAsyncFinal;
    }

    // The references go before the event is built, so a script handling the event finds the
    // buffers no longer counted as in use by this job.
    void GetFinalEvent(AsyncEventData& out, uint32_t id) override {
        if (!save_ && !released_) {
            released_ = true;
            ReleaseLoadReferences(requests_);
        }
        CDS_Map* map = CDS_Map::CreateSized(3);
        map->AddReal("id", static_cast<double>(id));
        map->AddReal("status", status_);
        map->AddReal("error", error_);
        out.eventNumber = kEventAsyncSaveLoad;
        out.map = BoxLeaf(map);
        out.hasEvent = true;
    }

private:
    static constexpr int32_t kDone = 2;

    // A failed file sets status_ to 0 for the whole job, but the remaining files are still
    // written.
    void SaveAll() {
        for (const AsyncSaveLoadRequest& request : requests_) {
            const std::string path = group_ + "/" + request.fileName;
            if (!LoadSave_WriteSaveFile(path.c_str(), request.bytes.data(), request.bytes.size())) status_ = 0;
        }
    }

    // With group "default" and file "a.bin", the places tried are "default/a.bin" in the save
    // area, then in the bundle, then plain "a.bin" in the save area, then in the bundle. A file
    // found nowhere sets the job's status to 0 and the loop goes on to the next.
    void LoadAll() {
        for (const AsyncSaveLoadRequest& request : requests_) {
            const std::string path = group_ + "/" + request.fileName;
            int32_t length = 0;
            uint8_t* bytes = nullptr;
            if (LoadSave_SaveFileExists(path.c_str())) {
                bytes = LoadSave_ReadSaveFile(path.c_str(), &length);
            } else {
                bytes = LoadSave_ReadBundleFile(path.c_str(), &length);
                if (!bytes) bytes = ReadFromEither(request.fileName, &length);
            }
            if (!bytes) {
                status_ = 0;
                continue;
            }
            // A buffer deleted by other means meanwhile gets nothing.
            if (IBuffer* buffer = GetBuffer(request.bufferIndex))
                CopyIntoBuffer(buffer, bytes, length, 0, request.size, request.offset, true, false, false);
            TW_FREE(bytes);
        }
    }

    RequestList requests_;
    std::string group_;
    bool save_;
    bool released_ = false;
    int32_t status_ = 1;
    int32_t error_ = 0;
    int32_t state_ = 0;
};

// Turns the pending requests into one queued job and returns the queue's id for it. For loads it
// first refuses a set of files of which some, but not all, are in the bundle.
int32_t StartAsyncSaveLoad(bool save, const std::string& group) {
    // Moving from a vector leaves its contents unspecified, so the clear below is what guarantees
    // an empty list. It happens before the check that can raise, so refused requests do not turn
    // up in the next job.
    RequestList requests = std::move(save ? gPendingSaves : gPendingLoads);
    gPendingSaves.clear();
    gPendingLoads.clear();
    if (!save) {
        const size_t numFiles = requests.size();
        size_t numBundleFiles = 0;
        // A single file cannot be a mixture, so the bundle is searched only from two files on. The
        // names are checked without the group folder.
        if (numFiles >= 2) {
            for (const AsyncSaveLoadRequest& request : requests) {
                log::Write(log::kDetail, "LOAD: checking file {}\n", request.fileName);
                if (LoadSave_BundleFileExists(request.fileName.c_str())) ++numBundleFiles;
            }
        }
        log::Write(log::kDetail, "LOAD: numFiles {}, numBundleFiles {}\n", numFiles, numBundleFiles);
        if (numBundleFiles > 0 && numBundleFiles != numFiles) {
            // The refused requests are dropped: their buffers may be deleted again.
            ReleaseLoadReferences(requests);
            RaiseError("Do not mix buffer loads from bundle and savedata in one group.");
        }
    }
    // From here the handler owns the load references; until this point a failure has to release
    // them by hand, as the refusal above does.
    return static_cast<int32_t>(
        AsyncEventQueue_Add(std::make_unique<AsyncSaveLoadHandler>(std::move(requests), group, save)));
}

const std::string& JobGroup() {
    static const std::string kDefault = "default";
    return gGroupName.empty() ? kDefault : gGroupName;
}

}  // namespace

// The bytes are copied now, so the script may change or delete the buffer straight after the call,
// and no reference is taken.
int32_t BufferSaveAsync(int32_t index, const char* fileName, int32_t offset, int32_t size) {
    if (!gPendingLoads.empty()) RaiseError("mixing async save and loads in the same group");
    const IBuffer* buffer = GetBuffer(index);
    if (!buffer) RaiseErrorF("Illegal Buffer Index %d", index);
    // The range is kept inside the buffer: a negative size runs to its end.
    const int64_t start = std::clamp<int64_t>(offset, 0, buffer->size);
    // With a buffer of 100 bytes, offset 90 and size 20 leave 10 bytes to save; offset -5 starts
    // at 0, and an offset past the end saves an empty file.
    const int64_t rest = buffer->size - start;
    const int64_t count = size < 0 ? rest : std::min<int64_t>(size, rest);
    AsyncSaveLoadRequest request;
    request.fileName = fileName ? fileName : "";
    request.bytes.assign(buffer->data + start, buffer->data + start + count);
    request.size = static_cast<int32_t>(count);
    request.offset = static_cast<int32_t>(start);
    gPendingSaves.push_back(std::move(request));
    // Inside a group there is no job yet, so the caller gets -1 and the id comes from
    // BufferGroupEnd.
    if (!gGroupName.empty()) return -1;
    return StartAsyncSaveLoad(true, JobGroup());
}

int32_t BufferLoadAsync(int32_t index, const char* fileName, int32_t offset, int32_t size) {
    if (!gPendingSaves.empty()) RaiseError("mixing async save and loads in the same group");
    IBuffer* buffer = GetBuffer(index);
    if (!buffer) RaiseErrorF("Illegal Buffer Index %d", index);
    // Taken only after both checks have passed, so a refused call leaves no reference behind. The
    // job finds the buffer again by index, not by pointer, because it may be gone by then.
    buffer->refCount += 1;
    AsyncSaveLoadRequest request;
    request.bufferIndex = index;
    request.fileName = fileName ? fileName : "";
    request.size = size;
    request.offset = offset;
    gPendingLoads.push_back(std::move(request));
    if (!gGroupName.empty()) return -1;
    return StartAsyncSaveLoad(false, JobGroup());
}

void BufferGroupBegin(const char* name) {
    if (!gGroupName.empty()) RaiseError("only one buffer group at a time");
    const std::string text = name ? name : "";
    // The name becomes the folder part of each path in the group, where a slash would add further
    // levels.
    if (text.find_first_of(" \t\r\n\\/") != std::string::npos)
        RaiseError("Group name should not contain whitespace or slash characters.");
    gGroupName = text;
}

int32_t BufferGroupEnd() {
    if (gGroupName.empty()) RaiseError("no matching buffer_group_begin");
    int32_t id = 0;
    // At most one of the two lists has entries, since each request function refuses to run while
    // the other list is in use.
    if (!gPendingLoads.empty()) {
        id = StartAsyncSaveLoad(false, gGroupName);
    } else if (!gPendingSaves.empty()) {
        id = StartAsyncSaveLoad(true, gGroupName);
    } else {
        RaiseError("no content in group to save");
    }
    // The name is cleared only after the job was started, because it is passed to
    // StartAsyncSaveLoad by reference and copied there into the handler.
    gGroupName.clear();
    return id;
}

// Returns 1 for a known option and 0 for an unknown one. Apart from temprloc, the value is
// converted and the result dropped, so the call has no effect beyond an error the conversion may
// raise.
int32_t BufferGroupOption(const char* option, const twval& value) {
    const std::string name = option ? option : "";
    if (name == "subtitle" || name == "slottitle") {
        ArgToString(value);
    } else if (name == "showdialog") {
        ArgToBool(value);
    } else if (name == "savepadindex" || name == "saveslotsize" || name == "vita_outofspace_msg" ||
               name == "accountindex") {
        ArgToInt32(value);
    } else if (name == "temprloc") {
        // Another folder for saves, taken only when it lies inside the save area: a script may
        // not open the file sandbox to the rest of the machine.
        std::string text = ArgToString(value)->Copy();
        std::replace(text.begin(), text.end(), '\\', '/');
        // The test is made on the full path rather than on the text given. A folder outside the
        // save area is passed over without an error, and the result is still 1.
        const std::string full = GetFullPathUtf8(text.c_str());
        if (!full.empty() && PathIsInside(full, LoadSave_GetSavePrefix())) AllowList_Add(SaveAllowList, full, true);
    } else {
        log::Write(log::kDetail, "unknown option {} passed to F_BUFFER_Async_Group_Option\n", name);
        return 0;
    }
    return 1;
}

// Pending loads have no handler yet to release their references, so that is done here, before the
// list is cleared. Jobs already queued are not touched and release their own.
void ResetBufferAsyncState() {
    ReleaseLoadReferences(gPendingLoads);
    gPendingLoads.clear();
    gPendingSaves.clear();
    gGroupName.clear();
}

}  // namespace tw
