// The script's text and binary file handles: two tables of 31 handles (1 to 31) over in-memory
// files. A handle loads its whole file when opened; one opened for writing saves it to the save
// area when closed. Main thread only.
#pragma once

#include <cstdint>
#include <string>

namespace tw {

struct BufferedFile;

constexpr int32_t kFileHandleSlots = 32;  // slot 0 is never handed out

// The script errors of the handle operations; kNone when the operation went ahead.
enum class FileHandleError : uint8_t {
    kNone,
    kTooManyFiles,
    kRewriteUnopened,
    kCloseUnopened,
    kNotOpened,
    kReadByte,
    kCloseTextUnopened,
    kNotForReading,
    kNotForWriting,
};
const char* FileHandleErrorText(FileHandleError error);

enum class TextFileState : int32_t { kFree = 0, kReading = 1, kWriting = 2 };

struct TextFileSlot {
    char* path = nullptr;  // owned copy, or null
    BufferedFile* file = nullptr;
    TextFileState state = TextFileState::kFree;
};

struct BinaryFileSlot {
    char* path = nullptr;  // owned copy, or null
    int32_t mode = 0;      // as the script gave it: 0 read, 1 write, anything else both
    BufferedFile* file = nullptr;
    bool inUse = false;
};

TextFileSlot* TextFileTable();      // kFileHandleSlots slots
BinaryFileSlot* BinaryFileTable();  // kFileHandleSlots slots

// Opens give the handle, or -1 for a file that could not be opened (logged).
FileHandleError TextFile_OpenFromString(const char* text, int32_t& handle);
FileHandleError TextFile_OpenRead(const char* name, int32_t& handle);
FileHandleError TextFile_OpenWrite(const char* name, int32_t& handle);
FileHandleError TextFile_OpenAppend(const char* name, int32_t& handle);
FileHandleError TextFile_Close(int32_t handle);
FileHandleError TextFile_ReadString(int32_t handle, std::string& text);
FileHandleError TextFile_ReadLine(int32_t handle, std::string& text);
FileHandleError TextFile_ReadReal(int32_t handle, double& value);
FileHandleError TextFile_Eof(int32_t handle, bool& atEnd);
FileHandleError TextFile_Eoln(int32_t handle, bool& atLineEnd);
FileHandleError TextFile_WriteString(int32_t handle, const char* text);
FileHandleError TextFile_WriteReal(int32_t handle, double value);
FileHandleError TextFile_WriteLine(int32_t handle);

FileHandleError BinaryFile_Open(const char* name, int32_t mode, int32_t& handle);
FileHandleError BinaryFile_Rewrite(int32_t handle);
FileHandleError BinaryFile_Close(int32_t handle);
FileHandleError BinaryFile_Seek(int32_t handle, int32_t offset);
FileHandleError BinaryFile_Position(int32_t handle, int32_t& position);
FileHandleError BinaryFile_Size(int32_t handle, int32_t& size);
FileHandleError BinaryFile_ReadByte(int32_t handle, int32_t& value);
FileHandleError BinaryFile_WriteByte(int32_t handle, int32_t value);

}  // namespace tw
