#include "wad/WadReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "base/MemoryManager.h"
#include "wad/ResourceRefs.h"

namespace tw {

namespace {

struct ReaderState {
    std::map<uint32_t, ChunkHandler> handlers;
    std::vector<LoadedWad*> loaded;
    std::vector<WadPostLoadCallback> postLoad;
    bool failureReported = false;
};

// Never destroyed: the loaded files live until the process ends.
ReaderState& Reader() {
    static ReaderState* state = new ReaderState;
    return *state;
}

uint32_t ReadWord(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The whole file and one zero byte in a block from the memory manager, read straight into the
// block (a game file can be hundreds of megabytes); null when it cannot be opened or read, or is
// 2 GiB or more (offsets in the file are 32-bit signed).
uint8_t* ReadWholeFile(const char* path, int32_t* size) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info {};
    uint8_t* block = nullptr;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 && info.st_size < INT32_MAX) {
        const auto length = static_cast<size_t>(info.st_size);
        block = static_cast<uint8_t*>(TW_ALLOC(length + 1, false));
        size_t done = 0;
        while (done < length) {
            const ssize_t got = read(fd, block + done, length - done);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        if (done == length) {
            block[length] = 0;
            *size = static_cast<int32_t>(length);
        } else {
            TW_FREE(block);
            block = nullptr;
        }
    }
    close(fd);
    return block;
}

}  // namespace

std::string ChunkTagText(uint32_t tag) {
    std::string text(4, '?');
    for (int i = 0; i < 4; ++i) {
        const uint8_t c = static_cast<uint8_t>(tag >> (8 * i));
        if (c >= 0x20 && c < 0x7F) text[static_cast<size_t>(i)] = static_cast<char>(c);
    }
    return text;
}

void RegisterChunkHandler(uint32_t tag, ChunkHandler handler) {
    ReaderState& reader = Reader();
    if (reader.handlers.count(tag)) {
        std::printf("Handler already exists for chunk with ID: %s\n", ChunkTagText(tag).c_str());
        std::fflush(stdout);
        std::exit(1);
    }
    reader.handlers[tag] = handler;
}

void RegisterWadPostLoadCallback(WadPostLoadCallback callback) { Reader().postLoad.push_back(callback); }

void ReportWadFailure(const char* id) {
    ReaderState& reader = Reader();
    if (reader.failureReported) return;
    reader.failureReported = true;
    std::printf("Handler failed to parse chunk with ID: %s\n", id);
    std::fflush(stdout);
}

bool LoadWad(const char* path) {
    std::printf("Loading WAD: %s\n", path);
    std::fflush(stdout);
    int32_t size = 0;
    uint8_t* block = ReadWholeFile(path, &size);
    return LoadWadBuffer(block, block ? size : 0);
}

bool LoadWadBuffer(uint8_t* block, int32_t size) {
    ReaderState& reader = Reader();
    auto* wad = new LoadedWad;
    wad->size = block ? size : 0;
    wad->data = wad->start = block;
    wad->end = block ? block + wad->size : nullptr;
    wad->index = static_cast<uint8_t>(reader.loaded.size());
    reader.loaded.push_back(wad);

    ResourceRefs refs;
    reader.failureReported = false;
    const int64_t length = wad->size;
    if (block && length >= 8 && static_cast<int64_t>(ReadWord(block + 4)) == length - 8) {
        int64_t at = 8;
        while (at < length && block[at] == 0) ++at;
        uint32_t lastTag = 0;
        ChunkHandler lastHandler = nullptr;
        bool looked = false;
        while (at < length) {
            // A chunk header or payload past the end of the file is refused: reading it would
            // leave the buffer.
            if (length - at < 8) {
                ReportWadFailure(ChunkTagText(length - at >= 4 ? ReadWord(block + at) : 0).c_str());
                return false;
            }
            const uint32_t tag = ReadWord(block + at);
            const uint32_t chunkSize = ReadWord(block + at + 4);
            if (chunkSize != 0) {
                if (static_cast<int64_t>(chunkSize) > length - at - 8) {
                    ReportWadFailure(ChunkTagText(tag).c_str());
                    return false;
                }
                // Games hold long runs of one tag: the last lookup is kept.
                if (!looked || tag != lastTag) {
                    looked = true;
                    auto found = reader.handlers.find(tag);
                    lastTag = tag;
                    lastHandler = found == reader.handlers.end() ? nullptr : found->second;
                }
                if (!lastHandler) {
                    std::printf("Warning: no handler found for chunk with ID: %s\n", ChunkTagText(tag).c_str());
                    std::fflush(stdout);
                } else if (!lastHandler(&refs, reinterpret_cast<const int32_t*>(block + at + 8), chunkSize, wad)) {
                    ReportWadFailure(ChunkTagText(tag).c_str());
                    return false;
                }
            }
            at += 8 + static_cast<int64_t>(chunkSize);
        }
    }
    // A callback may register another; only those present now run.
    const size_t callbacks = reader.postLoad.size();
    for (size_t i = 0; i < callbacks; ++i) reader.postLoad[i](wad);
    return true;
}

bool IsInLoadedWadData(const void* pointer) {
    const auto* p = static_cast<const uint8_t*>(pointer);
    for (const LoadedWad* wad : Reader().loaded)
        if (wad->data && p >= wad->start && p <= wad->end) return true;
    return false;
}

int32_t LoadedWadCount() { return static_cast<int32_t>(Reader().loaded.size()); }

LoadedWad* GetLoadedWad(int32_t index) {
    const auto& loaded = Reader().loaded;
    return index >= 0 && static_cast<size_t>(index) < loaded.size() ? loaded[static_cast<size_t>(index)] : nullptr;
}

// ---- bounds-checked reads ----

bool WadRangeOk(const LoadedWad* wad, int64_t offset, int64_t length) {
    return wad && wad->data && offset >= 0 && length >= 0 && offset <= wad->size && length <= wad->size - offset;
}

bool WadReadU32(const LoadedWad* wad, int64_t offset, uint32_t* out) {
    if (!WadRangeOk(wad, offset, 4)) return false;
    *out = ReadWord(wad->data + offset);
    return true;
}

bool WadReadI32(const LoadedWad* wad, int64_t offset, int32_t* out) {
    uint32_t v;
    if (!WadReadU32(wad, offset, &v)) return false;
    std::memcpy(out, &v, sizeof v);
    return true;
}

bool WadReadU8(const LoadedWad* wad, int64_t offset, uint8_t* out) {
    if (!WadRangeOk(wad, offset, 1)) return false;
    *out = wad->data[offset];
    return true;
}

bool WadString(const LoadedWad* wad, int64_t reference, const char** out) {
    if (reference == 0) {
        *out = nullptr;
        return true;
    }
    uint32_t textLength;
    if (!WadReadU32(wad, reference, &textLength)) return false;
    // The text and its zero byte must both lie inside the file.
    if (!WadRangeOk(wad, reference + 4, static_cast<int64_t>(textLength) + 1)) return false;
    if (wad->data[reference + 4 + textLength] != 0) return false;
    *out = reinterpret_cast<const char*>(wad->data + reference + 4);
    return true;
}

bool WadStringAt(const LoadedWad* wad, int64_t offset, const char** out) {
    int32_t reference;
    return WadReadI32(wad, offset, &reference) && WadString(wad, reference, out);
}

int64_t WadOffsetOf(const LoadedWad* wad, const void* pointer) {
    return static_cast<const uint8_t*>(pointer) - wad->data;
}

bool WadRecordTable::Open(const LoadedWad* wad, const int32_t* payload, uint32_t size, uint32_t at) {
    const int64_t base = WadOffsetOf(wad, payload);
    if (static_cast<int64_t>(at) + 4 > size || !WadReadU32(wad, base + at, &count)) return false;
    tableOffset = base + at + 4;
    // The offsets must fit the payload as well as the file.
    return static_cast<int64_t>(count) * 4 <= static_cast<int64_t>(size) - at - 4 &&
           WadRangeOk(wad, tableOffset, static_cast<int64_t>(count) * 4);
}

int64_t WadRecordTable::Offset(const LoadedWad* wad, uint32_t i) const {
    int32_t offset = 0;
    WadReadI32(wad, tableOffset + static_cast<int64_t>(i) * 4, &offset);
    return offset;
}

}  // namespace tw
