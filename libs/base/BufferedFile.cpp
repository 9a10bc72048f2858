/*
 * Serves file reads and writes from a Buffer_Standard held in memory. BufferedFile_Open fills the
 * buffer from the bundle or the save area, the methods move its one cursor, and Close is the step
 * that saves changes. A file and its buffer are built by placement new in VXStd memory, so they
 * must end through Close and not through delete. The methods other than Close use the buffer
 * without a null check and count on one of the two opening functions having made the file.
 */
#include "base/BufferedFile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "base/LoadSave.h"
#include "base/MemoryManager.h"
#include "base/VXStd.h"
#include "base/buffer/IBuffer.h"

namespace tw {

namespace {

Buffer_Standard* NewBuffer(int32_t size) {
    return new (VXStd_Alloc(sizeof(Buffer_Standard), false)) Buffer_Standard(size, kBufferGrow, 1);
}

void DeleteBuffer(Buffer_Standard* buffer) {
    // The block came from VXStd_Alloc, so the destructor is run by hand before the memory goes
    // back to the same allocator.
    if (buffer == nullptr) return;
    buffer->~Buffer_Standard();
    VXStd_Free(buffer);
}

bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Characters that can stand in a number the string-to-double conversion reads: decimal and
// hexadecimal forms, exponents, "inf", "nan(...)".
bool MayBeInNumber(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' || c == '-' ||
           c == '.' || c == '(' || c == ')' || c == '_';
}

}  // namespace

BufferedFile* BufferedFile_Open(const char* name, const char* mode) {
    if (name == nullptr || mode == nullptr) return nullptr;
    const bool textMode = std::strchr(mode, 't') != nullptr;
    const bool read = std::strchr(mode, 'r') != nullptr;
    const bool append = std::strchr(mode, 'a') != nullptr;
    // "+" counts as writing, so "r+" on a missing file gives an empty file instead of null.
    const bool forWriting = append || std::strchr(mode, 'w') != nullptr || std::strchr(mode, '+') != nullptr;

    uint8_t* bytes = nullptr;
    int32_t size = 0;
    if (read || append) {
        bytes = LoadSave_ReadBundleFile(name, &size);
        if (bytes == nullptr) bytes = LoadSave_ReadSaveFile(name, &size);
    }
    Buffer_Standard* buffer = nullptr;
    if (bytes != nullptr) {
        buffer = NewBuffer(size);
        if (size > 0) std::memcpy(buffer->data, bytes, static_cast<size_t>(size));
        // The UTF-8 byte order mark is skipped by moving the cursor; the three bytes stay in the
        // buffer and count in the size that is written back.
        if (textMode && size > 2 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) buffer->cursor = 3;
        TW_FREE(bytes);
        // Comes after the byte order mark step, so appending starts at the end in text mode too.
        if (append) buffer->cursor = size;
    } else {
        if (!forWriting) return nullptr;
        size = 0;
        buffer = NewBuffer(0);
    }

    auto* file = new (VXStd_Alloc(sizeof(BufferedFile), true)) BufferedFile;
    file->buffer = buffer;
    file->text = true;
    if (forWriting) {
        // The content was copied straight into the data, so the used size is set by hand. Close
        // saves exactly that many bytes.
        buffer->usedSize = size;
        file->path = VXStd_StrDup(name);
        file->write = true;
    }
    return file;
}

BufferedFile* BufferedFile_FromBytes(const void* bytes, int32_t size) {
    // Null bytes or a negative size give an empty file.
    size = bytes ? std::max(size, 0) : 0;
    Buffer_Standard* buffer = NewBuffer(size);
    if (size > 0) std::memcpy(buffer->data, bytes, static_cast<size_t>(size));
    auto* file = new (VXStd_Alloc(sizeof(BufferedFile), true)) BufferedFile;
    file->buffer = buffer;
    file->text = true;
    return file;
}

bool BufferedFile::Close(BufferedFile* file) {
    if (file == nullptr) return true;
    bool saved = true;
    // Saving comes first because it needs the path and the buffer, which are freed next. A file
    // without a path has nothing to save and reports true.
    if (file->write && file->path != nullptr && file->buffer != nullptr)
        saved = file->buffer->Save(file->path, 0, file->buffer->usedSize);
    VXStd_Free(file->path);
    DeleteBuffer(file->buffer);
    file->~BufferedFile();
    VXStd_Free(file);
    return saved;
}

int32_t BufferedFile::Tell() const { return buffer->cursor; }

int32_t BufferedFile::Seek(int32_t offset, int32_t origin) {
    if (origin >= 0 && origin <= 2) buffer->Seek(origin, offset);
    return buffer->cursor;
}

bool BufferedFile::Eof() const { return buffer->cursor >= buffer->size; }

bool BufferedFile::Eoln() const {
    if (Eof()) return true;
    const unsigned char c = buffer->data[buffer->cursor];
    return c == '\r' || c == '\n';
}

int32_t BufferedFile::GetC() {
    // A real 0xFF byte looks the same as the end, so a caller must ask Eof before the call to tell
    // them apart.
    int32_t c = 0xFF;
    if (!Eof()) c = buffer->data[buffer->cursor];
    // The position stops at INT32_MAX, since one more step would overflow a signed integer.
    if (buffer->cursor < INT32_MAX) ++buffer->cursor;
    return c;
}

double BufferedFile::ReadReal() {
    // Works on a local position, so a failed read does not even consume the white space. For "
    // 12.5abc" at position 0, the candidate is "12.5abc" from position 1, the conversion stops
    // after 4 characters and the cursor ends at 5.
    int32_t at = buffer->cursor;
    const int32_t size = buffer->size;
    const unsigned char* data = buffer->data;
    while (at < size && IsSpace(data[at])) ++at;
    // The conversion needs a terminated text: copy the characters a number can hold.
    int32_t end = at;
    while (end < size && MayBeInNumber(data[end])) ++end;
    if (end == at) return 0.0;
    const std::string candidate(reinterpret_cast<const char*>(data + at), static_cast<size_t>(end - at));
    char* stop = nullptr;
    const double value = std::strtod(candidate.c_str(), &stop);
    if (stop == candidate.c_str()) return 0.0;
    buffer->cursor = at + static_cast<int32_t>(stop - candidate.c_str());
    return value;
}

int32_t BufferedFile::WriteString(const char* text) {
    if (text == nullptr) return 0;
    const size_t length = std::strlen(text);
    // Counts the carriage returns to add, so the copy is allocated once at its exact size:
    // "a\nb\r\n" has 5 characters and one bare line feed, which makes 6 bytes.
    size_t bare = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) ++bare;
    }
    // WriteBlock takes a 32-bit count, so a text too long for it is refused whole.
    if (length + bare > static_cast<size_t>(INT32_MAX)) return 0;
    if (bare == 0) return buffer->WriteBlock(text, 1, static_cast<int32_t>(length));
    auto* copy = static_cast<char*>(VXStd_Alloc(length + bare, false));
    size_t out = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) copy[out++] = '\r';
        copy[out++] = text[i];
    }
    const int32_t written = buffer->WriteBlock(copy, 1, static_cast<int32_t>(out));
    VXStd_Free(copy);
    return written;
}

int32_t BufferedFile_Read(void* destination, int32_t elementSize, int32_t count, BufferedFile* file) {
    if (file == nullptr) return 0;
    return file->buffer->ReadBlock(destination, elementSize, count);
}

int32_t BufferedFile_Write(const void* source, int32_t elementSize, int32_t count, BufferedFile* file) {
    if (file == nullptr) return 0;
    return file->buffer->WriteBlock(source, elementSize, count);
}

}  // namespace tw
