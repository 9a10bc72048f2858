/*
 * Writes a game file front to back, going back to fill in sizes and offsets once they are known.
 * Output goes through Emit, which advances the position and enforces the size limit. After the
 * first failure writes do nothing, so callers may write on and check the result of Close or
 * Finish. References to strings and objects are kept as lists of placeholder positions until their
 * target is written, so the last string reference must come before Finish.
 */
#include "wad/Wad.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace tw {

WAD::WAD(std::string outputPath_, std::string name_, bool bigEndian_)
    : name(std::move(name_)), outputPath(std::move(outputPath_)), bigEndian(bigEndian_) {
    file = std::fopen(outputPath.c_str(), "wb");
    if (!file) {
        Fail(std::string("cannot open for writing: ") + std::strerror(errno));
    }
    BeginForm();
}

// Only closes the file: without Finish, the sizes and string references still open keep their zero
// placeholders.
WAD::~WAD() {
    if (file) std::fclose(file);
}

void WAD::Fail(std::string text) {
    if (failed) return;  // the first cause is the one worth reporting
    failed = true;
    errorText = std::move(text);
}

void WAD::Emit(const void* data, size_t size) {
    if (failed || !file || size == 0) return;
    // Written as a subtraction so that the sum cannot overflow; the first test keeps it from
    // wrapping when the limit was lowered below the position. With a limit of 100 at position 98,
    // 2 bytes fit and 3 fail.
    if (position > sizeLimit || size > sizeLimit - position) {
        Fail("the file would reach " + std::to_string(sizeLimit + 1) + " bytes, past what its offsets can address");
        return;
    }
    if (std::fwrite(data, 1, size, file) != size) {
        Fail(std::string("cannot write: ") + std::strerror(errno));
        return;
    }
    position += size;
    if (position > end) end = position;
}

void WAD::Seek(uint64_t to) {
    if (failed || !file) return;
    // The size limit keeps positions within a 32-bit long.
    if (std::fseek(file, static_cast<long>(to), SEEK_SET) != 0) {
        Fail(std::string("cannot seek: ") + std::strerror(errno));
        return;
    }
    position = to;
}

void WAD::PatchWord(uint64_t at, uint32_t value) {
    if (failed) return;
    uint64_t back = position;
    Seek(at);
    WriteUInt32(value);
    Seek(back);
}

// A size word holds the bytes from just after it to the current position.
void WAD::PatchSize(uint64_t placeholder) { PatchWord(placeholder, static_cast<uint32_t>(position - placeholder - 4)); }

// A tag comes before every size word, so none stands at position 0 and 0 can mean that no chunk is
// open.
void WAD::BeginForm() {
    WriteTag("FORM");
    uint64_t sizePosition = position;
    WriteUInt32(0);
    chunkStack.push_back({sizePosition, 0});
}

// Padding comes before the previous chunk's size is patched, so it counts in that size. With the
// size word at 20 and 10 payload bytes ending at 34, zeros run to 48 and the size becomes 48 - 20
// - 4 = 24.
void WAD::BeginChunk(std::string_view tag, int flags, int alignment, int offset) {
    // The mask needs a power of two. The padding loops also test the failure flag, because the
    // position stops moving after a failure and they would never end.
    uint64_t mask = alignment == -1 ? 15 : alignment > 0 ? static_cast<uint64_t>(alignment) - 1 : 0;
    while (!failed && (position & mask) != 0) WriteByte(0);
    // With alignment 16 and offset 8, position 32 moves on to 40.
    if (flags & 0x10) {
        // An offset past the mask could never be reached: only its low bits count.
        uint64_t want = offset == -1 ? 0 : static_cast<uint64_t>(static_cast<uint32_t>(offset)) & mask;
        while (!failed && (position & mask) != want) WriteByte(0);
    }
    if (chunkStack.empty()) BeginForm();
    FormRecord& top = chunkStack.back();
    if (top.chunkSizePosition != 0) PatchSize(top.chunkSizePosition);
    WriteTag(tag);
    top.chunkSizePosition = position;
    WriteUInt32(0);
}

// The outer FORM's size word is at 4, so its value is the file length less 8. LoadWadBuffer reads
// no chunks when that does not match, so nothing may follow.
void WAD::EndForm() {
    if (chunkStack.empty()) return;
    FormRecord top = chunkStack.back();
    if (top.chunkSizePosition != 0) PatchSize(top.chunkSizePosition);
    PatchSize(top.formSizePosition);
    chunkStack.pop_back();
}

void WAD::WriteUInt32(uint32_t value) {
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i) {
        int shift = bigEndian ? 8 * (3 - i) : 8 * i;
        bytes[i] = static_cast<uint8_t>(value >> shift);
    }
    Emit(bytes, 4);
}

void WAD::WriteUInt16(uint32_t value) {
    uint8_t low = static_cast<uint8_t>(value), high = static_cast<uint8_t>(value >> 8);
    uint8_t bytes[2] = {bigEndian ? high : low, bigEndian ? low : high};
    Emit(bytes, 2);
}

// The halves swap along with their bytes, so all eight stand in one byte order.
void WAD::WriteUInt64(uint64_t value) {
    uint32_t low = static_cast<uint32_t>(value), high = static_cast<uint32_t>(value >> 32);
    WriteUInt32(bigEndian ? high : low);
    WriteUInt32(bigEndian ? low : high);
}

void WAD::WriteFloat(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    WriteUInt32(bits);
}

// The first character goes in the lowest byte, so a big-endian file holds the tag reversed: "STRG"
// is stored as "GRTS". Short tags are filled with spaces, longer ones cut to four characters.
void WAD::WriteTag(std::string_view tag) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        uint8_t c = i < static_cast<int>(tag.size()) ? static_cast<uint8_t>(tag[i]) : uint8_t{' '};
        value |= static_cast<uint32_t>(c) << (8 * i);
    }
    WriteUInt32(value);
}

void WAD::WriteByte(uint8_t value) { Emit(&value, 1); }

void WAD::WriteBytes(const void* data, size_t size) { Emit(data, size); }

void WAD::WriteStringRef(std::optional<std::string_view> text) {
    if (text) {
        // The map's transparent comparison finds the text without a copy; only a new text is
        // copied.
        auto it = stringPool.find(*text);
        if (it == stringPool.end()) it = stringPool.emplace(std::string(*text), std::vector<uint64_t>{}).first;
        it->second.push_back(position);
    }
    WriteUInt32(0);
}

void WAD::WriteStringTable() {
    BeginChunk("STRG", 0, 16);
    WriteUInt32(static_cast<uint32_t>(stringPool.size()));
    for (const auto& [text, references] : stringPool) {
        uint64_t entry = position;
        // References point at the length word, where WadString starts reading. Patching returns to
        // the entry's start, so the entry still lands there.
        for (uint64_t at : references) PatchWord(at, static_cast<uint32_t>(entry));
        WriteUInt32(static_cast<uint32_t>(text.size()));
        WriteBytes(text.data(), text.size());
        WriteByte(0);
    }
}

// Objects are known by address alone, so an address must not be reused for another object during
// the write. An object that is never marked leaves its references 0.
void WAD::WritePointerRef(const void* object) {
    PointerRecord& record = pointers[object];
    if (record.recordPosition != 0) {
        WriteUInt32(static_cast<uint32_t>(record.recordPosition));
        return;
    }
    record.references.push_back(position);
    WriteUInt32(0);
}

// Call it right before the record's first byte, since the current position becomes the record's
// address.
void WAD::MarkPointer(const void* object) {
    PointerRecord& record = pointers[object];
    record.recordPosition = position;
    for (uint64_t at : record.references) PatchWord(at, static_cast<uint32_t>(position));
}

std::vector<uint64_t> WAD::ReserveOffsetTable(uint32_t count) {
    WriteUInt32(count);
    std::vector<uint64_t> slots;
    slots.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        slots.push_back(position);
        WriteUInt32(0);
    }
    return slots;
}

void WAD::PatchOffset(uint64_t placeholder) { PatchWord(placeholder, static_cast<uint32_t>(position)); }

void WAD::PadTo(uint32_t alignment) {
    if (alignment == 0) return;
    while (!failed && position % alignment != 0) WriteByte(0);
}

// Buffered bytes may fail to reach the disk only at the flush or close, so both are checked.
bool WAD::Close() {
    if (file) {
        if (std::fflush(file) != 0) Fail(std::string("cannot write: ") + std::strerror(errno));
        if (std::fclose(file) != 0) Fail(std::string("cannot close: ") + std::strerror(errno));
        file = nullptr;
    }
    return !failed;
}

// The string table must come first, as it needs the FORM still open to hold its chunk.
bool WAD::Finish() {
    WriteStringTable();
    while (!chunkStack.empty()) EndForm();
    return Close();
}

void WriteRecordList(WAD& wad, size_t count, const std::function<void(size_t index)>& writeRecord) {
    std::vector<uint64_t> slots = wad.ReserveOffsetTable(static_cast<uint32_t>(count));
    for (size_t i = 0; i < count; ++i) {
        // Patched before the callback runs, so padding the callback writes first lies after the
        // recorded offset.
        if (i < slots.size()) wad.PatchOffset(slots[i]);
        writeRecord(i);
    }
}

}  // namespace tw
