#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

// The kinds of value a buffer stores; multi-byte values are little-endian.
enum TWBufferDataType : uint32_t {
    kBufferU8 = 1,
    kBufferS8 = 2,
    kBufferU16 = 3,
    kBufferS16 = 4,
    kBufferU32 = 5,
    kBufferS32 = 6,
    kBufferF16 = 7,
    kBufferF32 = 8,
    kBufferF64 = 9,
    kBufferBool = 10,
    kBufferString = 11,  // the text and a zero byte
    kBufferU64 = 12,
    kBufferText = 13,    // the text without a zero byte
    kBufferReadFailed = 14,  // a read's failure; the payload holds the bits of a negative double
};

// Write results.
constexpr int32_t kBufferWriteOk = 0;
constexpr int32_t kBufferWriteBadType = -1;   // unknown data type, or a string value without text
constexpr int32_t kBufferWriteNoRoom = -2;    // past the end (or past what a buffer can hold)
constexpr int32_t kBufferWriteNotByte = -4;   // a fast buffer's write of anything but buffer_u8

// Read failure codes (the payload of a kBufferReadFailed value, as a double).
constexpr double kBufferReadNegativeOffset = -1.0;
constexpr double kBufferReadPastFastEnd = -2.0;
constexpr double kBufferReadPastEnd = -3.0;
constexpr double kBufferReadNotByte = -4.0;

// The largest size a buffer can have; positions are computed in 64 bits and checked against it.
constexpr int64_t kBufferMaxSize = INT32_MAX;

// A typed value on its way into or out of a buffer.
struct BufferValue {
    uint32_t type = 0;
    uint64_t payload = 0;             // numeric types: the stored bytes, little-endian from the low byte
    std::optional<std::string> text;  // string and text types; a write of no text fails

    bool Failed() const { return type == kBufferReadFailed; }
    // The failure code (-1.0 to -4.0) of a failed read.
    double FailureCode() const;
};

// Bytes a numeric data type stores: 1, 2, 4 or 8; 0 for string, text and unknown types.
int32_t BufferDataTypeSize(uint32_t dataType);

// Builders of typed values from what script values convert to. A number goes through the 32-bit
// integer conversion for the integer types (truncated; out of range gives INT32_MIN, infinities and
// NaN 0), through float for buffer_f16 and buffer_f32, as itself for buffer_f64, to 1 above 0.5 (else 0)
// for buffer_bool, and to a 64-bit integer for buffer_u64. A 64-bit integer keeps its low bytes for the
// integer types. An unknown data type gives a payload of 0.
BufferValue BufferValueOfNumber(uint32_t dataType, double number);
BufferValue BufferValueOfInt64(uint32_t dataType, int64_t number);
BufferValue BufferValueOfText(uint32_t dataType, std::string text);
BufferValue BufferReadFailure(double code);

// What a read value stands for: integers (sign-extended for the signed types, buffer_u64 as
// int64) and reals (buffer_f16 through HalfToFloat, buffer_f32, buffer_f64).
int64_t BufferValueInteger(const BufferValue& value);
double BufferValueReal(const BufferValue& value);

// IEEE 754 binary16 from the bits of a single float (halves round away from zero) and back.
uint16_t FloatToHalf(uint32_t floatBits);
float HalfToFloat(uint16_t half);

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

    // A typed value at the aligned cursor. Returns a kBufferWrite* code.
    virtual int32_t Write(const BufferValue& value);
    // `count` bytes at the cursor, without alignment; only buffer_u8 is accepted.
    virtual int32_t WriteBytes(uint32_t dataType, const void* bytes, int32_t count);
    // A typed value at the aligned cursor, or a kBufferReadFailed value.
    virtual BufferValue Read(uint32_t dataType);
    // Kind 0 start, 1 relative, 2 end; any other kind changes nothing. Returns the cursor.
    virtual int32_t Seek(int32_t kind, int32_t offset);
    // At an offset, without moving the cursor or aligning.
    virtual BufferValue Peek(int32_t offset, uint32_t dataType);
    virtual void Poke(int32_t offset, const BufferValue& value);
    // Writes the used range selected by offset and size as a whole file into the save area.
    virtual bool Save(const char* path, int32_t offset, int32_t size);
    // Copies a range of a file from the save area (else the game's own files) into the buffer.
    virtual bool Load(const char* path, int32_t sourceOffset, int32_t sourceSize, int32_t destinationOffset);
    // Base64 of the used range.
    virtual std::string EncodeBase64(int32_t offset, int32_t size);
    // Decodes `text` and copies up to `size` of its bytes (all when negative) to the offset.
    virtual bool DecodeBase64(const char* text, int32_t destinationOffset, int32_t size);
    // Digests of a range (on a wrap buffer the range may run round the end, as often as it likes).
    virtual std::string MD5(int32_t offset, int32_t size);
    virtual std::string SHA1(int32_t offset, int32_t size);
    virtual uint32_t CRC32(int32_t offset, int32_t size);
    // Keeps min(old size, newSize) bytes and zeroes the rest. Returns the size.
    virtual int32_t Resize(int32_t newSize);
    // Copies a range of this buffer into `destination` at its offset.
    virtual void CopyTo(int32_t offset, int32_t size, IBuffer* destination, int32_t destinationOffset);
    // Repeats a typed value over a range; stride <= 0 places elements at the alignment.
    virtual void Fill(int32_t offset, int32_t size, const BufferValue& value, int32_t stride, bool zeroGaps);
    // A zlib stream of the used range, in a block from the memory manager that the caller frees
    // (TW_FREE); null on failure.
    virtual unsigned char* Compress(int32_t offset, int32_t size, int32_t* outLength);
    // Inflates the zlib stream held in bytes 0 to the used size; null (and a log line) on failure.
    virtual unsigned char* Decompress(int32_t* outLength);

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

    // Raises the used size to `end`, at most to the size.
    void UpdateUsedSize(int64_t end);
};

// The ordinary buffer: fixed, grow or wrap by its type.
class Buffer_Standard : public IBuffer {
public:
    using IBuffer::IBuffer;
};

// Single unsigned bytes only, with no alignment, growth or wrap.
class Buffer_Fast : public IBuffer {
public:
    using IBuffer::IBuffer;

    int32_t Write(const BufferValue& value) override;
    BufferValue Read(uint32_t dataType) override;
    // Past the end, or another data type, reads as a buffer_f64 0.
    BufferValue Peek(int32_t offset, uint32_t dataType) override;
    void Poke(int32_t offset, const BufferValue& value) override;
};

// Copies `count` bytes (all when negative) of `source` (of `sourceLength` bytes) from
// `sourceOffset` into `destination` at `destinationOffset`, growing a grow destination to fit
// when `mayGrow` is set; either side may continue at its start when it wraps. Returns the
// destination position after the copy, or -1 when nothing could be copied. The destination's
// cursor does not move.
int32_t CopyIntoBuffer(IBuffer* destination, const void* source, int32_t sourceLength, int32_t sourceOffset,
                       int32_t count, int32_t destinationOffset, bool mayGrow, bool destinationWraps,
                       bool sourceWraps);
// The same into a plain block of memory.
int32_t CopyIntoMemory(void* destination, int32_t destinationLength, const void* source, int32_t sourceLength,
                       int32_t sourceOffset, int32_t count, int32_t destinationOffset, bool destinationWraps,
                       bool sourceWraps);

}  // namespace tw
