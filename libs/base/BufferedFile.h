#pragma once

#include <cstdint>

namespace tw {

class Buffer_Standard;

// A script's open file: the whole file is read into a growable buffer, all reads, writes and
// seeks happen there, and a file opened for writing is written to the save area in one piece
// when it is closed. Main thread only.
struct BufferedFile {
    Buffer_Standard* buffer = nullptr;  // its cursor is the file position
    bool text = false;                  // the mode held "t"
    char* path = nullptr;               // the name as given; only when opened for writing
    bool write = false;

    // Writes back when opened for writing, then frees the file. False when the write-back failed
    // (the save area refused the path, or the file could not be written whole).
    static bool Close(BufferedFile* file);

    int32_t Tell() const;
    // Origin 0 start, 1 current, 2 end; any other origin changes nothing. Returns the position.
    int32_t Seek(int32_t offset, int32_t origin);
    bool Eof() const;
    // At the end, or on a carriage return or line feed; does not move.
    bool Eoln() const;
    // The byte at the position, advancing; 0xFF at the end (still advancing).
    int32_t GetC();
    // Skips white space and reads the longest decimal number there; 0 and no movement when none.
    double ReadReal();
    // Writes the text with each line feed not preceded by a carriage return written as CR LF.
    int32_t WriteString(const char* text);
};

// Mode letters "t", "r", "w", "a" and "+" anywhere in the mode string. "r" and "a" read the
// existing file (the bundle first, then the save area); a read-only open of a missing file gives
// null. "w" starts empty and replaces the file at close.
BufferedFile* BufferedFile_Open(const char* name, const char* mode);
// A file over a copy of the bytes, at position 0, with no path: it is never written back.
BufferedFile* BufferedFile_FromBytes(const void* bytes, int32_t size);
int32_t BufferedFile_Read(void* destination, int32_t elementSize, int32_t count, BufferedFile* file);
int32_t BufferedFile_Write(const void* source, int32_t elementSize, int32_t count, BufferedFile* file);

}  // namespace tw
