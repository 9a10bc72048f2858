#pragma once

#include <cstdint>

namespace tw {

// A growable byte stream with one cursor: writes append at the position, reads take from it,
// and the capacity is the end for reads. Typed values are little-endian. Main thread only.
struct SupportStream {
    bool external = false;  // the bytes belong to someone else: never freed or reallocated here
    int64_t capacity = 0;
    int64_t position = 0;
    unsigned char* bytes = nullptr;

    // A zero-filled block of `capacity` bytes (none for 0 or less), position 0.
    void Init(int32_t capacity);
    void Free();
    int32_t GetCapacity() const;

    // Origin 0 start, 1 current, 2 end; any other origin changes nothing. Returns the position.
    int64_t Seek(int32_t offset, int16_t origin);

    // Returns n, or 0 for a null source or n <= 0.
    int32_t WriteBytes(const void* source, int32_t n);
    // Copies what is left up to n bytes; returns the count.
    int32_t ReadBytes(void* destination, int32_t n);

    void WriteInt32(int32_t value);
    void WriteInt64(int64_t value);
    void WriteDouble(double value);
    // At or past the capacity: 0 and the position stays. A value that runs past the capacity
    // takes the bytes left, with zero high bytes, and the position moves to the capacity.
    int32_t ReadInt32();
    int64_t ReadInt64();
    double ReadDouble();

    // A u32 length (0 for null) followed by the bytes.
    void WriteString(const char* text);
    // A new zero-terminated memory-manager text the caller frees: null for length 0, the empty
    // text when not even one byte of the length was left; otherwise as many of the text's
    // bytes as are left.
    char* ReadString();

    // Uppercase hex of the bytes before the position, as a new memory-manager text; null when
    // the position is 0 or less.
    char* ToHexString() const;
    // Replaces the bytes with those of the leading run of complete hex pairs of `text`.
    void FromHexString(const char* text);

    // Inflates the zlib block that follows a u32 length at the source's position (length 0: the
    // source's whole content) into a new stream at position 0, or null on any error. The source's
    // position moves past the block. Release the result with Delete.
    static SupportStream* Decompress(SupportStream& source);
    static void Delete(SupportStream* stream);

private:
    bool Reserve(int64_t n);
    void WriteLittleEndian(uint64_t value, int size);
    uint64_t ReadLittleEndian(int size);
};

}  // namespace tw
