/*
 * Keeps the open text and binary files of a script in two fixed tables and does the reading,
 * writing and closing on them. A handle is an index into its table, so the same number can stand
 * for a text file and a binary file at once. Opening takes the lowest free slot, and the slot
 * counts as taken only after its state or inUse flag is set. Later calls look the slot up, check
 * that it allows the operation and answer with an error code, while results go out through
 * reference parameters. A file that fails to open is logged and gives handle -1 with kNone.
 */
#include "fileio/FileHandles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/BufferedFile.h"
#include "base/LoadSave.h"
#include "base/Log.h"
#include "base/MemoryManager.h"
#include "base/SaveAreaFiles.h"
#include "base/VXStd.h"
#include "base/buffer/IBuffer.h"
#include "fileio/FileModule.h"
#include "fileio/FileOperations.h"

namespace tw {

namespace {

// Entry 0 of both tables is never handed out, because TakeSlot uses 0 to say that no slot is free.
TextFileSlot gTextFiles[kFileHandleSlots];
BinaryFileSlot gBinaryFiles[kFileHandleSlots];

bool InRange(int32_t handle) { return handle >= 1 && handle < kFileHandleSlots; }

// The lowest free handle, or 0 when all 31 are taken. A path left in the slot is freed.
template <class Slot, class IsFree>
int32_t TakeSlot(Slot* table, IsFree isFree) {
    // The slot is not marked as taken here. The caller does that after a successful open, so a
    // failed open leaves the slot free with nothing to undo.
    for (int32_t i = 1; i < kFileHandleSlots; ++i) {
        if (!isFree(table[i])) continue;
        VXStd_Free(table[i].path);
        table[i].path = nullptr;
        return i;
    }
    return 0;
}

int32_t TakeTextSlot() {
    return TakeSlot(gTextFiles, [](const TextFileSlot& s) { return s.state == TextFileState::kFree; });
}

int32_t TakeBinarySlot() {
    return TakeSlot(gBinaryFiles, [](const BinaryFileSlot& s) { return !s.inUse; });
}

void LogOpenFailure(const char* what) { log::Write(log::kError, "Failed to open file: {}\n", what); }

// Opens the path into the text slot with the state, or logs and gives -1. A refused name (no
// path) is logged by its own name.
int32_t OpenTextSlot(int32_t handle, const char* name, const std::string& path, const char* mode,
                     TextFileState state) {
    TextFileSlot& slot = gTextFiles[handle];
    // An empty path never reaches BufferedFile_Open; it takes the same way out as a failed open.
    BufferedFile* file = path.empty() ? nullptr : BufferedFile_Open(path.c_str(), mode);
    if (!file) {
        LogOpenFailure(path.empty() ? name : path.c_str());
        return -1;
    }
    // The slot is filled in only now that the file is open. Setting the state earlier would leave
    // a slot that looks open but has no file.
    slot.path = VXStd_StrDup(path.c_str());
    slot.file = file;
    slot.state = state;
    return handle;
}

// Null covers a handle out of range, a free slot and a file opened for writing alike, so the
// reading functions need just one test and report one error for all three.
BufferedFile* Reading(int32_t handle) {
    if (!InRange(handle) || gTextFiles[handle].state != TextFileState::kReading) return nullptr;
    return gTextFiles[handle].file;
}

BufferedFile* Writing(int32_t handle) {
    if (!InRange(handle) || gTextFiles[handle].state != TextFileState::kWriting) return nullptr;
    return gTextFiles[handle].file;
}

BinaryFileSlot* OpenBinary(int32_t handle) {
    if (!InRange(handle) || !gBinaryFiles[handle].inUse) return nullptr;
    return &gBinaryFiles[handle];
}

// Closes the file, saving it when it was opened for writing; a save that failed is logged, as the
// script's data would otherwise be lost without a word.
void CloseAndSave(BufferedFile* file, const char* path) {
    // The path is null for a file made by TextFile_OpenFromString, hence the empty text in its
    // place.
    if (!BufferedFile::Close(file)) log::Write(log::kError, "Failed to save file: {}\n", path ? path : "");
}

// Frees a file without writing it back.
void Discard(BufferedFile* file) {
    // Slots with no open file hold null here, and ResetFileHandles passes every slot without
    // looking at its state.
    if (!file) return;
    // Must come before Close, which would otherwise save a file opened for writing.
    file->write = false;
    BufferedFile::Close(file);
}

}  // namespace

const char* FileHandleErrorText(FileHandleError error) {
    switch (error) {
        case FileHandleError::kNone: return "";
        case FileHandleError::kTooManyFiles: return "Cannot open another file (maximum exceeded).";
        case FileHandleError::kRewriteUnopened: return "Trying to rewrite unopened file.";
        case FileHandleError::kCloseUnopened: return "Trying to close unopened file.";
        case FileHandleError::kNotOpened: return "File is not opened.";
        case FileHandleError::kReadByte: return "Error reading byte.";
        case FileHandleError::kCloseTextUnopened: return "Trying to close text file that has not been opened.";
        case FileHandleError::kNotForReading: return "File is not opened for reading.";
        case FileHandleError::kNotForWriting: return "File not opened for writing.";
    }
    // Reached only by a value outside the enumerators, since the switch returns for each of them.
    return "";
}

TextFileSlot* TextFileTable() { return gTextFiles; }
BinaryFileSlot* BinaryFileTable() { return gBinaryFiles; }

void ResetFileHandles() {
    // Start-up state: nothing open. Files still open are dropped unsaved, as at the end of a run.
    for (TextFileSlot& slot : gTextFiles) {
        Discard(slot.file);
        VXStd_Free(slot.path);
        // Assigning a fresh slot also clears the file and path pointers, which are dangling after
        // the two calls above.
        slot = TextFileSlot();
    }
    for (BinaryFileSlot& slot : gBinaryFiles) {
        Discard(slot.file);
        VXStd_Free(slot.path);
        slot = BinaryFileSlot();
    }
}

// ---- text handles ----

FileHandleError TextFile_OpenFromString(const char* text, int32_t& handle) {
    // On a full table the handle is left at 0, and the caller has to go by the error code.
    handle = TakeTextSlot();
    if (handle == 0) return FileHandleError::kTooManyFiles;
    // A null text counts as empty.
    const size_t length = text ? std::strlen(text) : 0;
    TextFileSlot& slot = gTextFiles[handle];
    // The length is capped at INT32_MAX before the cast, as a larger size_t would not fit an
    // int32_t. The slot's path stays null, since no file on disk stands behind the text.
    slot.file = BufferedFile_FromBytes(text, static_cast<int32_t>(std::min<size_t>(length, INT32_MAX)));
    slot.state = TextFileState::kReading;
    return FileHandleError::kNone;
}

FileHandleError TextFile_OpenRead(const char* name, int32_t& handle) {
    handle = TakeTextSlot();
    if (handle == 0) return FileHandleError::kTooManyFiles;
    std::string path;
    // The save area is asked first, so a saved file hides a bundled one of the same name.
    if (LoadSave_SaveFileExists(name)) {
        path = ResolvedSavePath(name);
    } else if (LoadSave_BundleFileExists(name)) {
        path = ResolvedBundlePath(name);
    } else {
        LogOpenFailure(name);
        // Replaces the slot number already stored in handle; the slot itself is still free and
        // goes to the next open.
        handle = -1;
        return FileHandleError::kNone;
    }
    handle = OpenTextSlot(handle, name, path, "rt", TextFileState::kReading);
    return FileHandleError::kNone;
}

FileHandleError TextFile_OpenWrite(const char* name, int32_t& handle) {
    handle = TakeTextSlot();
    if (handle == 0) return FileHandleError::kTooManyFiles;
    const std::string path = ResolvedSavePath(name);
    // Missing folders are created before the open, which needs them. A refused name has an empty
    // path: it skips this step and is logged by OpenTextSlot.
    if (!path.empty()) LoadSave_CreateFoldersForPath(path.c_str(), false);
    handle = OpenTextSlot(handle, name, path, "w", TextFileState::kWriting);
    return FileHandleError::kNone;
}

FileHandleError TextFile_OpenAppend(const char* name, int32_t& handle) {
    handle = TakeTextSlot();
    if (handle == 0) return FileHandleError::kTooManyFiles;
    const std::string path = ResolvedSavePath(name);
    if (!path.empty() && !LoadSave_SaveFileExists(name) && LoadSave_BundleFileExists(name)) {
        // Appending to a shipped file starts from a copy of it in the save area.
        int32_t size = 0;
        // When the bundled file cannot be read the copy is left out and the open below still goes
        // ahead. The bytes belong to this function, which frees them after writing.
        if (uint8_t* bytes = LoadSave_ReadBundleFile(name, &size)) {
            LoadSave_WriteSaveFile(path.c_str(), bytes, static_cast<size_t>(size));
            TW_FREE(bytes);
        }
    }
    if (!path.empty()) LoadSave_CreateFoldersForPath(path.c_str(), false);
    // The state is kWriting despite the "a+", so the reading functions refuse this handle.
    handle = OpenTextSlot(handle, name, path, "a+", TextFileState::kWriting);
    return FileHandleError::kNone;
}

FileHandleError TextFile_Close(int32_t handle) {
    // Only a number outside the table is an error. Closing handle 3 twice gives kNone both times,
    // unlike BinaryFile_Close, which reports the second call.
    if (!InRange(handle)) return FileHandleError::kCloseTextUnopened;
    TextFileSlot& slot = gTextFiles[handle];
    if (slot.state != TextFileState::kFree) {
        CloseAndSave(slot.file, slot.path);
        slot.file = nullptr;
        VXStd_Free(slot.path);
        // TakeSlot frees whatever path it finds in a free slot, so a pointer left here would be
        // freed twice.
        slot.path = nullptr;
    }
    slot.state = TextFileState::kFree;
    return FileHandleError::kNone;
}

FileHandleError TextFile_ReadString(int32_t handle, std::string& text) {
    BufferedFile* file = Reading(handle);
    if (!file) return FileHandleError::kNotForReading;
    IBuffer& buffer = *file->buffer;
    text.clear();
    // The line end that stops the text stays unread.
    while (buffer.cursor >= 0 && buffer.cursor < buffer.size) {
        const unsigned char c = buffer.data[buffer.cursor];
        // With "ab", a line feed and "cd", the first call gives "ab" and each further call gives
        // empty text, because the cursor stays on the line feed. TextFile_ReadLine is what moves
        // past it.
        if (c == '\r' || c == '\n') break;
        ++buffer.cursor;
        // A byte of 0xFF is consumed but left out of the text.
        if (c != 0xFF) text += static_cast<char>(c);
    }
    return FileHandleError::kNone;
}

FileHandleError TextFile_ReadLine(int32_t handle, std::string& text) {
    BufferedFile* file = Reading(handle);
    if (!file) return FileHandleError::kNotForReading;
    IBuffer& buffer = *file->buffer;
    text.clear();
    while (buffer.cursor >= 0 && buffer.cursor < buffer.size) {
        const char c = static_cast<char>(buffer.data[buffer.cursor++]);
        // The line feed is kept as the last character, and a carriage return before it stays too.
        // A last line without a line feed ends at the end of the buffer, and a call made there
        // gives empty text with kNone.
        text += c;
        if (c == '\n') break;
    }
    return FileHandleError::kNone;
}

FileHandleError TextFile_ReadReal(int32_t handle, double& value) {
    BufferedFile* file = Reading(handle);
    if (!file) return FileHandleError::kNotForReading;
    IBuffer& buffer = *file->buffer;
    // The blanks go even when no number follows them.
    while (buffer.cursor >= 0 && buffer.cursor < buffer.size) {
        const unsigned char c = buffer.data[buffer.cursor];
        // The range from tab to carriage return (9 to 13) includes the line feed, so a number on a
        // following line is found as well.
        if (c != ' ' && (c < '\t' || c > '\r')) break;
        ++buffer.cursor;
    }
    value = file->ReadReal();
    return FileHandleError::kNone;
}

FileHandleError TextFile_Eof(int32_t handle, bool& atEnd) {
    BufferedFile* file = Reading(handle);
    if (!file) return FileHandleError::kNotForReading;
    atEnd = file->Eof();
    return FileHandleError::kNone;
}

FileHandleError TextFile_Eoln(int32_t handle, bool& atLineEnd) {
    BufferedFile* file = Reading(handle);
    if (!file) return FileHandleError::kNotForReading;
    atLineEnd = file->Eoln();
    return FileHandleError::kNone;
}

FileHandleError TextFile_WriteString(int32_t handle, const char* text) {
    BufferedFile* file = Writing(handle);
    if (!file) return FileHandleError::kNotForWriting;
    // Null or empty text writes nothing, but the handle has been checked by then, so a wrong one
    // is still reported.
    if (text && *text) file->WriteString(text);
    return FileHandleError::kNone;
}

FileHandleError TextFile_WriteReal(int32_t handle, double value) {
    BufferedFile* file = Writing(handle);
    if (!file) return FileHandleError::kNotForWriting;
    char text[1024];
    // %g keeps six significant digits: 0.5 becomes "0.5 " and 1234567 becomes "1.23457e+06 ". The
    // trailing blank keeps numbers written one after another apart.
    std::snprintf(text, sizeof text, "%g ", value);
    file->WriteString(text);
    return FileHandleError::kNone;
}

FileHandleError TextFile_WriteLine(int32_t handle) { return TextFile_WriteString(handle, "\n"); }

// ---- binary handles ----

FileHandleError BinaryFile_Open(const char* name, int32_t mode, int32_t& handle) {
    handle = TakeBinarySlot();
    if (handle == 0) return FileHandleError::kTooManyFiles;
    // A file in neither place gets its save path, so that a writing mode can create it there.
    std::string path;
    if (LoadSave_SaveFileExists(name)) path = ResolvedSavePath(name);
    else if (LoadSave_BundleFileExists(name)) path = ResolvedBundlePath(name);
    else path = ResolvedSavePath(name);
    BufferedFile* file = nullptr;
    if (!path.empty()) {
        // Mode 0 only reads, so it must not leave new folders behind.
        if (mode != 0) LoadSave_CreateFoldersForPath(path.c_str(), false);
        // Any mode other than 0 and 1 opens as "rw", yet the slot keeps the number given, and
        // reading and writing bytes are both allowed only for exactly 2.
        file = BufferedFile_Open(path.c_str(), mode == 0 ? "rb" : mode == 1 ? "wb" : "rw");
    }
    if (!file) {
        log::Write(log::kError, "Error opening binary file {}\n", name);
        handle = -1;
        return FileHandleError::kNone;
    }
    BinaryFileSlot& slot = gBinaryFiles[handle];
    // BinaryFile_Rewrite needs this path to open the file again.
    slot.path = VXStd_StrDup(path.c_str());
    slot.mode = mode;
    slot.file = file;
    slot.inUse = true;
    return FileHandleError::kNone;
}

FileHandleError BinaryFile_Rewrite(int32_t handle) {
    BinaryFileSlot* slot = OpenBinary(handle);
    if (!slot) return FileHandleError::kRewriteUnopened;
    // Closes before the same path is opened anew, so pending data is saved first and two open
    // files never share the path through this slot.
    CloseAndSave(slot->file, slot->path);
    slot->file = BufferedFile_Open(slot->path, "wb+");
    slot->file->Seek(0, 0);
    // From here on bytes can be written even if the file was opened with mode 0, and
    // BinaryFile_ReadByte reports an error.
    slot->mode = 1;
    return FileHandleError::kNone;
}

FileHandleError BinaryFile_Close(int32_t handle) {
    BinaryFileSlot* slot = OpenBinary(handle);
    if (!slot) return FileHandleError::kCloseUnopened;
    CloseAndSave(slot->file, slot->path);
    // The path has to be freed before the slot is reset, which drops the pointer.
    VXStd_Free(slot->path);
    *slot = BinaryFileSlot();
    return FileHandleError::kNone;
}

FileHandleError BinaryFile_Seek(int32_t handle, int32_t offset) {
    BinaryFileSlot* slot = OpenBinary(handle);
    if (!slot) return FileHandleError::kNotOpened;
    // A negative offset goes to the start of the file.
    slot->file->Seek(offset < 0 ? 0 : offset, 0);
    return FileHandleError::kNone;
}

FileHandleError BinaryFile_Position(int32_t handle, int32_t& position) {
    BinaryFileSlot* slot = OpenBinary(handle);
    if (!slot) return FileHandleError::kNotOpened;
    position = slot->file->Tell();
    return FileHandleError::kNone;
}

FileHandleError BinaryFile_Size(int32_t handle, int32_t& size) {
    BinaryFileSlot* slot = OpenBinary(handle);
    if (!slot) return FileHandleError::kNotOpened;
    // The size is what Seek returns for the end of the file, so the position is kept and put back;
    // without that, asking for the size would move the next read or write to the end.
    const int32_t position = slot->file->Tell();
    size = slot->file->Seek(0, 2);
    slot->file->Seek(position, 0);
    return FileHandleError::kNone;
}

FileHandleError BinaryFile_ReadByte(int32_t handle, int32_t& value) {
    BinaryFileSlot* slot = OpenBinary(handle);
    if (!slot) return FileHandleError::kNotOpened;
    BufferedFile* file = slot->file;
    // A file opened only for writing, a negative position and the end of the file share one error,
    // and value is left untouched.
    if ((slot->mode != 0 && slot->mode != 2) || file->Tell() < 0 || file->Eof()) return FileHandleError::kReadByte;
    value = file->GetC();
    return FileHandleError::kNone;
}

FileHandleError BinaryFile_WriteByte(int32_t handle, int32_t value) {
    BinaryFileSlot* slot = OpenBinary(handle);
    if (!slot) return FileHandleError::kNotOpened;
    // In other modes the byte is dropped and the call still reports kNone.
    if (slot->mode == 1 || slot->mode == 2) {
        // Keeps the low eight bits: 300 is written as 44 and -1 as 255.
        const auto byte = static_cast<uint8_t>(value & 0xFF);
        BufferedFile_Write(&byte, 1, 1, slot->file);
    }
    return FileHandleError::kNone;
}

}  // namespace tw
