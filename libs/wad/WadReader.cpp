#include "wad/WadReader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "base/LoadSave.h"
#include "wad/ResourceRefs.h"

namespace tw {

namespace {

struct ReaderState {
    std::map<uint32_t, ChunkHandler> handlers;
    std::vector<LoadedWad*> loaded;
    std::vector<WadPostLoadCallback> postLoad;
    bool failureReported = false;
};

uint32_t ReadWord(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The string pool that the writer puts after the chunks that refer to it: a u32 count, then the
// entries back to back, each a u32 length, the bytes and a zero byte. References are followed
// where they stand (WadString), so nothing is taken from here; the chunk only has to hold
// together. Bytes after the last entry may only be zeros: the alignment of a chunk written after
// the pool counts in the pool's size.
bool StringChunkHandler(ResourceRefs*, const int32_t* payload, uint32_t size, LoadedWad*) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(payload);
    if (size < 4) return false;
    const uint32_t count = ReadWord(bytes);
    uint64_t at = 4;
    for (uint32_t i = 0; i < count; ++i) {
        if (size - at < 4) return false;
        const uint64_t length = ReadWord(bytes + at);
        if (length >= size - at - 4 || bytes[at + 4 + length] != 0) return false;
        at += 4 + length + 1;
    }
    for (; at < size; ++at)
        if (bytes[at] != 0) return false;
    return true;
}

// Never destroyed: the loaded files live until the process ends. The string pool is the
// container's own chunk, so its reader is there from the start.
ReaderState& Reader() {
    static ReaderState* state = [] {
        auto* made = new ReaderState;
        made->handlers[ChunkTag("STRG")] = StringChunkHandler;
        return made;
    }();
    return *state;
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
    // A file that cannot be read loads as no file, without a word (the file layer's reason is not
    // shown): the post-load callbacks still run.
    int32_t size = 0;
    uint8_t* block = LoadSave_ReadWholeFile(path, &size);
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
