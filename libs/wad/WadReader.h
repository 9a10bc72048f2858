// The game-file reader. A WAD is "FORM", a u32 size of the rest of the file, any number of zero
// bytes, then tagged chunks back to back: u32 tag (four characters in file order), u32 payload
// size, the payload. The reader hands every chunk to the handler registered for its tag, then
// runs the post-load callbacks. Of the chunks' contents it knows only the string pool "STRG",
// which the writer adds to every file: it checks that the pool holds together and takes nothing
// from it (string references point into it).
//
// The file stays in memory for the life of the program (names, strings and texture-page entries
// point into it). Every offset a handler follows is checked against the file in 64-bit
// arithmetic with the helpers below, so a damaged file is refused instead of read out of bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tw {

class ResourceRefs;

struct LoadedWad {
    uint8_t index = 0;  // position in the loaded-WAD list
    int32_t size = 0;   // file length in bytes
    uint8_t* data = nullptr;
    uint8_t* start = nullptr;
    uint8_t* end = nullptr;  // data + size; the byte there is a zero that is not part of the file
};

// (this load's resource names, the payload, its size, the file). True for success.
using ChunkHandler = bool (*)(ResourceRefs* refs, const int32_t* payload, uint32_t size, LoadedWad* wad);
using WadPostLoadCallback = void (*)(LoadedWad* wad);

// A second handler for one tag prints "Handler already exists for chunk with ID: XXXX" and
// ends the process with exit code 1 (module inits run before any game loads).
void RegisterChunkHandler(uint32_t tag, ChunkHandler handler);
void RegisterWadPostLoadCallback(WadPostLoadCallback callback);

// Tags as the u32 read from the file: the first character is the lowest byte.
constexpr uint32_t ChunkTag(const char (&text)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
}
// The four characters in file order; bytes that are not printable ASCII show as '?'.
std::string ChunkTagText(uint32_t tag);

// Loads one WAD: prints "Loading WAD: <path>", reads the file and walks its chunks. A file that
// cannot be opened, or whose size word is wrong, reads no chunk. The post-load callbacks run
// unless a chunk was refused. False when a handler failed: the reason has been printed and the
// caller ends the process with exit code 1. Script errors raised by handlers pass through.
bool LoadWad(const char* path);
// The same over a block from the memory manager of size + 1 bytes whose last byte is 0; the
// block becomes the loaded file and is never freed. A null block stands for an unreadable file.
bool LoadWadBuffer(uint8_t* block, int32_t size);

// True when the pointer lies inside a loaded file, its end pointer included.
bool IsInLoadedWadData(const void* pointer);
int32_t LoadedWadCount();
LoadedWad* GetLoadedWad(int32_t index);

// Prints "Handler failed to parse chunk with ID: <id>" once for the running load; chunk readers
// that refuse a nested record (a component) name it themselves, and the walk then stays quiet.
void ReportWadFailure(const char* id);

// ---- bounds-checked reads: offsets are absolute and checked as 64-bit values ----

// True when [offset, offset + length) lies inside the file.
bool WadRangeOk(const LoadedWad* wad, int64_t offset, int64_t length);
bool WadReadU32(const LoadedWad* wad, int64_t offset, uint32_t* out);
bool WadReadI32(const LoadedWad* wad, int64_t offset, int32_t* out);
bool WadReadU8(const LoadedWad* wad, int64_t offset, uint8_t* out);
// A string reference: 0 gives null; otherwise the entry (u32 length, the bytes, a zero byte) must
// lie inside the file and end in its zero byte.
bool WadString(const LoadedWad* wad, int64_t reference, const char** out);
// As WadString, read through the i32 reference stored at `offset`.
bool WadStringAt(const LoadedWad* wad, int64_t offset, const char** out);
// Absolute offset of a payload pointer handed to a handler.
int64_t WadOffsetOf(const LoadedWad* wad, const void* pointer);

// The common payload: i32 count, then count absolute record offsets. Checks that the table fits
// the payload; Offset(i) is 0 for an empty slot.
struct WadRecordTable {
    int64_t tableOffset = 0;  // absolute offset of the first record offset
    uint32_t count = 0;

    // Reads the count at payload byte `at` (0, or 4 after a version word).
    bool Open(const LoadedWad* wad, const int32_t* payload, uint32_t size, uint32_t at = 0);
    int64_t Offset(const LoadedWad* wad, uint32_t i) const;
};

}  // namespace tw
