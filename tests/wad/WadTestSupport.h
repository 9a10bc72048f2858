// Byte-level files for the chunk walk's own edge cases, which the writer never produces: padding
// before the first chunk, empty chunks, wrong size words, headers cut short, unprintable tags.
// Games with content are written with the project's writer (GameFileFixture.h).
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/MemoryManager.h"
#include "wad/WadReader.h"

namespace tw::test {

class WadBytes {
public:
    WadBytes() { bytes_ = {'F', 'O', 'R', 'M', 0, 0, 0, 0}; }

    size_t Size() const { return bytes_.size(); }
    std::vector<uint8_t>& Bytes() { return bytes_; }

    void U8(uint8_t v) { bytes_.push_back(v); }
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void Raw(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + size);
    }
    void PatchU32(size_t at, uint32_t v) { std::memcpy(&bytes_[at], &v, 4); }

    // Starts a chunk; returns the position of its size word.
    size_t BeginChunk(const char (&tag)[5]) {
        Raw(tag, 4);
        U32(0);
        return bytes_.size() - 4;
    }
    void EndChunk(size_t sizeAt) { PatchU32(sizeAt, static_cast<uint32_t>(bytes_.size() - sizeAt - 4)); }

    // A string reference to `text`, patched in when the pool is written by Finish.
    void Str(const std::string& text) {
        if (text.empty()) {
            I32(0);
            return;
        }
        fixups_.push_back({bytes_.size(), text});
        I32(0);
    }
    // A placeholder for an absolute offset, patched by Mark.
    size_t Ref() {
        I32(0);
        return bytes_.size() - 4;
    }
    void Mark(size_t ref) { PatchU32(ref, static_cast<uint32_t>(bytes_.size())); }

    // Writes STRG (the count, then each distinct text once, in byte order) and the header's size word.
    std::vector<uint8_t> Finish(bool withStrings = true) {
        if (withStrings) {
            std::map<std::string, uint32_t> entries;
            for (const auto& f : fixups_) entries[f.second] = 0;
            const size_t at = BeginChunk("STRG");
            U32(static_cast<uint32_t>(entries.size()));
            for (auto& [text, offset] : entries) {
                offset = static_cast<uint32_t>(bytes_.size());
                U32(static_cast<uint32_t>(text.size()));
                Raw(text.data(), text.size());
                U8(0);
            }
            EndChunk(at);
            for (const auto& f : fixups_) PatchU32(f.first, entries[f.second]);
        }
        PatchU32(4, static_cast<uint32_t>(bytes_.size() - 8));
        return bytes_;
    }

private:
    std::vector<uint8_t> bytes_;
    std::vector<std::pair<size_t, std::string>> fixups_;
};

// Loads the bytes as a game file, the way LoadWad loads a file it has read.
inline bool LoadBytes(const std::vector<uint8_t>& file) {
    auto* block = static_cast<uint8_t*>(TW_ALLOC(file.size() + 1, false));
    if (!file.empty()) std::memcpy(block, file.data(), file.size());
    block[file.size()] = 0;
    return LoadWadBuffer(block, static_cast<int32_t>(file.size()));
}

}  // namespace tw::test
