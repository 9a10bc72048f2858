#pragma once
// The game-file writer: FORM header, chunk framing with alignment, byte-order-aware scalars, a
// string pool that becomes the "STRG" chunk, back-patched offset tables and references to
// in-memory records. It knows nothing about resources; chunk writers drive it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

class WAD {
public:
    // Positions are written as 32-bit words that readers take as signed: a file stays below 2 GiB.
    static constexpr uint64_t kMaxFileSize = 0x7FFFFFFF;

    // Opens (creates or truncates) the output file and begins the outer FORM. A file that cannot be
    // opened leaves the writer failed: later writes are ignored and Failed() reports it.
    WAD(std::string outputPath, std::string name = {}, bool bigEndian = false);
    ~WAD();
    WAD(const WAD&) = delete;
    WAD& operator=(const WAD&) = delete;

    void BeginForm();
    // alignment -1 means 16, offset -1 means 0; only flag bit 0x10 (align to offset) has an effect.
    void BeginChunk(std::string_view tag, int flags = 1, int alignment = -1, int offset = -1);
    void EndForm();

    void WriteUInt32(uint32_t value);
    void WriteUInt16(uint32_t value);
    void WriteUInt64(uint64_t value);
    void WriteFloat(float value);
    void WriteTag(std::string_view tag);
    void WriteByte(uint8_t value);
    void WriteBytes(const void* data, size_t size);

    // A 32-bit placeholder patched with the text's "STRG" entry position; nullopt writes 0.
    void WriteStringRef(std::optional<std::string_view> text);
    // Writes the "STRG" chunk (texts in ascending byte order) and patches every string reference.
    void WriteStringTable();

    // A reference to the record of an in-memory object, resolved now or when it is marked.
    void WritePointerRef(const void* object);
    void MarkPointer(const void* object);

    // Writes count, then count zero placeholders; returns the placeholders' positions.
    std::vector<uint64_t> ReserveOffsetTable(uint32_t count);
    // Writes the current position into the placeholder at `placeholder`.
    void PatchOffset(uint64_t placeholder);
    // Writes `value` into the 32-bit word at `at` and returns to the current position.
    void PatchUInt32(uint64_t at, uint32_t value) { PatchWord(at, value); }
    // Writes zero bytes until the position is a multiple of `alignment` (a power of two).
    void PadTo(uint32_t alignment);

    // Flushes and closes the file; false when any step failed (not opened, a write failed, or the
    // file would reach 2 GiB). Closing twice is harmless.
    bool Close();

    // Writes the string table, ends every open FORM and closes the file.
    bool Finish();

    bool Failed() const { return failed; }
    // Why the writer failed, without the path ("cannot open for writing: ..."); empty when it has not.
    const std::string& ErrorText() const { return errorText; }
    uint64_t Position() const { return position; }
    const std::string& Name() const { return name; }
    const std::string& OutputPath() const { return outputPath; }
    bool BigEndian() const { return bigEndian; }
    // Lowers the size cap below kMaxFileSize (a tool's own limit, or a test's).
    void SetSizeLimit(uint64_t limit) { sizeLimit = limit < kMaxFileSize ? limit : kMaxFileSize; }

private:
    struct PointerRecord {
        std::vector<uint64_t> references;
        uint64_t recordPosition = 0;
    };
    struct FormRecord {
        uint64_t formSizePosition = 0;
        uint64_t chunkSizePosition = 0;  // 0 when no chunk is open
    };

    void Fail(std::string text);
    void Emit(const void* data, size_t size);
    void Seek(uint64_t to);
    void PatchSize(uint64_t placeholder);
    void PatchWord(uint64_t at, uint32_t value);

    std::string name;
    std::string outputPath;
    std::FILE* file = nullptr;
    bool bigEndian = false;
    bool failed = false;
    std::string errorText;
    uint64_t position = 0;  // where the next byte goes
    uint64_t end = 0;       // the file's length so far
    uint64_t sizeLimit = kMaxFileSize;
    std::map<std::string, std::vector<uint64_t>, std::less<>> stringPool;
    std::map<const void*, PointerRecord> pointers;
    std::deque<FormRecord> chunkStack;
};

// The list pattern of every named-resource chunk: a count, an offset table and the records in
// order, slot i patched with the position where record i starts.
void WriteRecordList(WAD& wad, size_t count, const std::function<void(size_t index)>& writeRecord);

}  // namespace tw
