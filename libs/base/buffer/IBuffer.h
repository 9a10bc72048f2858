#pragma once

#include <cstdint>

namespace tw {

// What happens at the end of a buffer's data.
enum TWBufferType : uint32_t {
    kBufferFixed = 0,    // typed writes and reads that do not fit fail
    kBufferGrow = 1,     // writes enlarge the buffer
    kBufferWrap = 2,     // positions continue at byte 0
    kBufferFast = 3,     // single unsigned bytes only
    kBufferVBuffer = 4,  // behaves as fixed
};

enum TWBufferSeek : int32_t {
    kBufferSeekStart = 0,
    kBufferSeekRelative = 1,
    kBufferSeekEnd = 2,
};

// The requested alignment's low nine bits rounded up to a power of two (0 and 1 give 1).
int32_t BufferAlignment(int32_t requested);

// A block of bytes with a cursor and a used size (the furthest point written).
class IBuffer {
public:
    // Empty grow buffer without storage.
    IBuffer();
    // Zero-filled storage of `size` bytes whose data is aligned.
    IBuffer(int32_t size, uint32_t type, int32_t alignment);
    // Takes `bytes` as its data as they are; freed with the buffer when `owns` is set.
    IBuffer(void* bytes, int32_t size, uint32_t type, int32_t alignment, bool owns);
    virtual ~IBuffer();

    IBuffer(const IBuffer&) = delete;
    IBuffer& operator=(const IBuffer&) = delete;

    // Kind 0 start, 1 relative, 2 end; any other kind changes nothing. Returns the cursor.
    virtual int32_t Seek(int32_t kind, int32_t offset);
    // Writes the used range selected by offset and size as a whole file into the save area.
    virtual bool Save(const char* path, int32_t offset, int32_t size);
    // Keeps min(old size, newSize) bytes and zeroes the rest. Returns the size.
    virtual int32_t Resize(int32_t newSize);

    // Moves elementSize x count bytes at the cursor, without alignment; returns the bytes moved.
    int32_t WriteBlock(const void* source, int32_t elementSize, int32_t count);
    int32_t ReadBlock(void* destination, int32_t elementSize, int32_t count);

    void* storage = nullptr;
    uint32_t blockSize = 0;  // size + alignment
    unsigned char* data = nullptr;
    int32_t size = 0;
    int32_t alignment = 1;
    uint32_t type = kBufferGrow;
    int32_t cursor = 0;
    int32_t usedSize = 0;
    int32_t wrapPhase = 0;
    bool ownsStorage = true;
    int32_t refCount = 0;

protected:
    void UpdateUsedSize(int64_t end);
};

// The ordinary buffer: fixed, grow or wrap by its type.
class Buffer_Standard : public IBuffer {
public:
    using IBuffer::IBuffer;
};

}  // namespace tw
