/*
 * Keeps a block of bytes in memory and moves binary values, texts, hex digits and zlib data
 * through it with one cursor. Writes pass through Reserve, which grows the block or first replaces
 * borrowed bytes with a copy, while reads stop at the capacity. Growth may leave the capacity
 * beyond the last byte written, so it measures storage and not content. Decompress joins both
 * sides: it borrows or copies the source's bytes as input and gathers the inflated bytes in a new
 * stream.
 */
#include "base/Support_Stream.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "base/MemoryManager.h"

namespace tw {

namespace {

constexpr int64_t kInflateChunk = 16384;

int HexDigit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// zlib's working memory comes from the memory manager, so ZFree has to release it there too.
voidpf ZAlloc(voidpf, uInt items, uInt size) {
    return TW_ALLOC_ARRAY(items, size, 1, true);
}

void ZFree(voidpf, voidpf address) { TW_FREE(address); }

}  // namespace

void SupportStream::Init(int32_t initialCapacity) {
    external = false;
    position = 0;
    capacity = initialCapacity > 0 ? initialCapacity : 0;
    bytes = capacity > 0 ? static_cast<unsigned char*>(TW_ALLOC(static_cast<size_t>(capacity), true)) : nullptr;
}

void SupportStream::Free() {
    // Borrowed bytes are only let go. The zero capacity makes later reads return nothing, but the
    // position and the external flag keep their values, so Init is needed for a fresh start.
    if (!external) TW_FREE(bytes);
    bytes = nullptr;
    capacity = 0;
}

// The capacity is held in 64 bits because doubling can take it past the int32 range; the reported
// value stops at INT32_MAX.
int32_t SupportStream::GetCapacity() const { return capacity > INT32_MAX ? INT32_MAX : static_cast<int32_t>(capacity); }

// The position is not clamped. With a capacity of 10, origin 2 and offset -12 give -2, where reads
// return nothing and writes are refused until the cursor is moved back.
int64_t SupportStream::Seek(int32_t offset, int16_t origin) {
    switch (origin) {
        case 0: position = offset; break;
        case 1: position += offset; break;
        case 2: position = capacity + offset; break;
        default: break;
    }
    return position;
}

// Makes room for n bytes at the position: max(2 x capacity, position + n). External bytes
// are copied into a block of our own first.
bool SupportStream::Reserve(int64_t n) {
    if (position < 0) return false;
    if (capacity - position >= n) return true;
    // Doubling keeps a run of small writes from reallocating each time. Capacity 16, position 14
    // and n 4 give max(32, 18) = 32; an empty stream gets exactly n.
    const int64_t wanted = std::max(2 * capacity, position + n);
    if (external) {
        auto* fresh = static_cast<unsigned char*>(TW_ALLOC(static_cast<size_t>(wanted), true));
        if (!fresh) return false;
        if (capacity > 0) std::memcpy(fresh, bytes, static_cast<size_t>(capacity));
        // The borrowed block is dropped without being freed, since its owner still holds it; from
        // here on Free releases the new one.
        bytes = fresh;
        external = false;
    } else {
        auto* grown = static_cast<unsigned char*>(TW_REALLOC(bytes, static_cast<size_t>(capacity), static_cast<size_t>(wanted)));
        // The fields change only after the allocation succeeded, so a failed growth leaves the
        // stream describing its old block.
        if (!grown) return false;
        bytes = grown;
    }
    capacity = wanted;
    return true;
}

int32_t SupportStream::WriteBytes(const void* source, int32_t n) {
    if (source == nullptr || n <= 0) return 0;
    if (!Reserve(n)) return 0;
    std::memcpy(bytes + position, source, static_cast<size_t>(n));
    position += n;
    return n;
}

int32_t SupportStream::ReadBytes(void* destination, int32_t n) {
    if (destination == nullptr || n <= 0 || position < 0 || position >= capacity) return 0;
    const int64_t count = std::min<int64_t>(n, capacity - position);
    std::memcpy(destination, bytes + position, static_cast<size_t>(count));
    position += count;
    return static_cast<int32_t>(count);
}

void SupportStream::WriteLittleEndian(uint64_t value, int size) {
    if (!Reserve(size)) return;
    // The lowest byte goes first whatever the machine's byte order: 0x01020304 is stored as 04 03
    // 02 01.
    for (int i = 0; i < size; ++i) bytes[position + i] = static_cast<unsigned char>(value >> (8 * i));
    position += size;
}

uint64_t SupportStream::ReadLittleEndian(int size) {
    if (position < 0 || position >= capacity) return 0;
    const int64_t count = std::min<int64_t>(size, capacity - position);
    uint64_t value = 0;
    // Missing high bytes stay zero: if only 34 12 is left of a four-byte value, the result is
    // 0x1234.
    for (int64_t i = 0; i < count; ++i) value |= uint64_t{bytes[position + i]} << (8 * i);
    position += count;
    return value;
}

void SupportStream::WriteInt32(int32_t value) { WriteLittleEndian(static_cast<uint32_t>(value), 4); }
void SupportStream::WriteInt64(int64_t value) { WriteLittleEndian(static_cast<uint64_t>(value), 8); }

void SupportStream::WriteDouble(double value) {
    uint64_t bits;
    // The bit pattern is copied, not converted, so each double, NaN included, keeps its exact bits
    // in the stream.
    std::memcpy(&bits, &value, sizeof bits);
    WriteLittleEndian(bits, 8);
}

int32_t SupportStream::ReadInt32() { return static_cast<int32_t>(static_cast<uint32_t>(ReadLittleEndian(4))); }
int64_t SupportStream::ReadInt64() { return static_cast<int64_t>(ReadLittleEndian(8)); }

double SupportStream::ReadDouble() {
    const uint64_t bits = ReadLittleEndian(8);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void SupportStream::WriteString(const char* text) {
    // Null and the empty text both store length 0, and ReadString answers null for either.
    const size_t length = text ? std::strlen(text) : 0;
    // A stream's extent is an i32; longer texts cannot be written whole.
    if (length > static_cast<size_t>(INT32_MAX) - 4) return;
    WriteInt32(static_cast<int32_t>(length));
    if (length > 0) WriteBytes(text, static_cast<int32_t>(length));
}

char* SupportStream::ReadString() {
    if (position < 0 || position >= capacity) {
        auto* empty = static_cast<char*>(TW_ALLOC(1, true));
        return empty;
    }
    const auto length = static_cast<uint32_t>(ReadLittleEndian(4));
    if (length == 0) return nullptr;
    // The length comes from the data: never allocate more than the bytes that can follow.
    const int64_t left = position < capacity ? capacity - position : 0;
    const int64_t count = std::min<int64_t>(length, left);
    // The extra byte of the zero-filled block ends the text. With a stored length of 10 and 3
    // bytes left, 4 bytes are allocated, 3 are copied and the position stops at the capacity.
    auto* text = static_cast<char*>(TW_ALLOC(static_cast<size_t>(count) + 1, true));
    if (count > 0) std::memcpy(text, bytes + position, static_cast<size_t>(count));
    position += count;
    return text;
}

char* SupportStream::ToHexString() const {
    if (position <= 0) return nullptr;
    // Only bytes that exist: a position sought past the end stops at the capacity.
    const int64_t count = std::min(position, capacity);
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // Two digits for each byte and the terminator: the bytes 0A FF become "0AFF" in a block of 5.
    auto* text = static_cast<char*>(TW_ALLOC(static_cast<size_t>(2 * count + 1), false));
    for (int64_t i = 0; i < count; ++i) {
        text[2 * i] = kDigits[bytes[i] >> 4];
        text[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    text[2 * count] = '\0';
    return text;
}

void SupportStream::FromHexString(const char* text) {
    if (text == nullptr || text[0] == '\0') return;
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    // Counts whole pairs before the block is touched: "4A6fz" gives 2. A terminator in the second
    // place is no hex digit, so the scan never passes the end of the text.
    size_t pairs = 0;
    while (in[2 * pairs] != '\0' && HexDigit(in[2 * pairs]) >= 0 && HexDigit(in[2 * pairs + 1]) >= 0) ++pairs;
    // Borrowed bytes must not reach the reallocation below, so the stream first becomes an empty
    // one of its own.
    if (external) {
        bytes = nullptr;
        capacity = 0;
        external = false;
    }
    bytes = static_cast<unsigned char*>(TW_REALLOC(bytes, static_cast<size_t>(capacity), pairs));
    capacity = static_cast<int64_t>(pairs);
    position = 0;
    for (size_t i = 0; i < pairs; ++i)
        bytes[i] = static_cast<unsigned char>((HexDigit(in[2 * i]) << 4) | HexDigit(in[2 * i + 1]));
}

SupportStream* SupportStream::Decompress(SupportStream& source) {
    // The compressed input: a view of the source's bytes, or a copy of its whole content.
    SupportStream input;
    // Tested before the length is read, because that read moves the position. A source already at
    // its end counts as length 0 and takes the whole-content path.
    const bool atEnd = source.position < 0 || source.position >= source.capacity;
    const uint32_t length = atEnd ? 0 : static_cast<uint32_t>(source.ReadLittleEndian(4));
    if (length != 0) {
        const int64_t left = source.capacity - source.position;
        // Marked as borrowed so that input.Free() below leaves the source's block alone.
        input.external = true;
        input.capacity = std::min<int64_t>(length, left);
        input.bytes = source.bytes + source.position;
        source.position += input.capacity;
    } else {
        input.Init(0);
        if (source.capacity > 0) {
            // The copy starts at the first byte, wherever the source's cursor stood.
            input.bytes = static_cast<unsigned char*>(TW_ALLOC(static_cast<size_t>(source.capacity), false));
            std::memcpy(input.bytes, source.bytes, static_cast<size_t>(source.capacity));
            input.capacity = source.capacity;
        }
        source.position = source.capacity;
    }

    auto* output = new (TW_ALLOC(sizeof(SupportStream), true)) SupportStream;
    output->Init(0);

    z_stream z{};
    z.zalloc = ZAlloc;
    z.zfree = ZFree;
    int result = inflateInit(&z);
    bool ended = false;
    unsigned char window[kInflateChunk];
    int64_t fed = 0;
    while (result == Z_OK && !ended) {
        if (z.avail_in == 0) {
            if (fed >= input.capacity) {
                result = Z_DATA_ERROR;  // the input ended before the stream did
                break;
            }
            // Input is fed in pieces of at most 16384 bytes: 40000 bytes go in as 16384, 16384 and
            // 7232.
            const int64_t chunk = std::min(kInflateChunk, input.capacity - fed);
            z.next_in = input.bytes + fed;
            z.avail_in = static_cast<uInt>(chunk);
            fed += chunk;
        }
        // A full window may mean that more output is waiting, so inflate runs again before new
        // input is fed.
        do {
            z.next_out = window;
            z.avail_out = static_cast<uInt>(kInflateChunk);
            const int step = inflate(&z, Z_NO_FLUSH);
            const auto produced = static_cast<int32_t>(kInflateChunk - z.avail_out);
            if (step == Z_NEED_DICT || step == Z_DATA_ERROR || step == Z_STREAM_ERROR) {
                result = Z_DATA_ERROR;
                break;
            }
            if (step == Z_MEM_ERROR) {
                result = Z_MEM_ERROR;
                break;
            }
            // A short write means the output could not grow; the code only has to differ from Z_OK
            // to end the outer loop.
            if (produced > 0 && output->WriteBytes(window, produced) != produced) {
                result = -1;
                break;
            }
            if (step == Z_STREAM_END) {
                ended = true;
                break;
            }
            // Z_BUF_ERROR only says no progress was possible: more input is needed.
        } while (z.avail_out == 0);
    }
    inflateEnd(&z);
    input.Free();
    // Only reaching the end of the zlib stream counts as success, so partly inflated output is
    // discarded.
    if (!ended) {
        Delete(output);
        return nullptr;
    }
    // The writes left the cursor after the last inflated byte; the caller reads from the start.
    output->position = 0;
    return output;
}

void SupportStream::Delete(SupportStream* stream) {
    if (stream == nullptr) return;
    // The object was built by placement new in a memory-manager block, so its bytes, its
    // destructor and its own block are dealt with separately, in this order.
    stream->Free();
    stream->~SupportStream();
    TW_FREE(stream);
}

}  // namespace tw
