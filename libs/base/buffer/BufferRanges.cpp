// The operations of a buffer that work on byte ranges: copies, files, base64, digests, compression.
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "base/Base64.h"
#include "base/Crc32.h"
#include "base/DigestText.h"
#include "base/LoadSave.h"
#include "base/Log.h"
#include "base/MemoryManager.h"
#include "base/buffer/IBuffer.h"

namespace tw {

namespace {

// Copies `n` bytes of a source that repeats every `length` bytes, starting at `at` within it, to
// contiguous memory: at most two pieces of the source, then doubling copies of what was written.
void CopyCyclic(unsigned char* out, const unsigned char* source, int64_t length, int64_t at, int64_t n) {
    int64_t done = 0;
    while (done < n && done < length) {
        const int64_t piece = std::min(n - done, length - at);
        std::memcpy(out + done, source + at, static_cast<size_t>(piece));
        done += piece;
        at = 0;
    }
    // out[i] == out[i - k * length]: repeat the longest whole number of cycles written so far.
    while (done < n) {
        const int64_t cycles = done / length * length;
        const int64_t piece = std::min(cycles, n - done);
        std::memcpy(out + done, out + done - cycles, static_cast<size_t>(piece));
        done += piece;
    }
}

// The copy that CopyIntoBuffer and CopyIntoMemory share, once the destination is settled:
// `count` bytes from source offset `so` to destination offset `d` of a block of `dsize` bytes.
// `piece` is told the destination end of each contiguous piece. Returns the position after.
template <typename OnPiece>
int64_t CopyRange(unsigned char* dst, int64_t dsize, int64_t d, bool dWraps, const unsigned char* src, int64_t slen,
                  int64_t so, bool sWraps, int64_t count, OnPiece piece) {
    if (dWraps && count > dsize) {
        // Only the last dsize bytes stay in a wrapping destination: skip what they overwrite.
        const int64_t skip = count - dsize;
        d = (d + skip) % dsize;
        so = sWraps ? (so + skip) % slen : so + skip;
        count = dsize;
    }
    while (count > 0) {
        const int64_t n = dWraps ? std::min(count, dsize - d) : count;
        if (sWraps) {
            CopyCyclic(dst + d, src, slen, so, n);
            so = (so + n) % slen;
        } else {
            std::memcpy(dst + d, src + so, static_cast<size_t>(n));
            so += n;
        }
        d += n;
        count -= n;
        piece(d);
        if (dWraps && d == dsize) d = 0;
    }
    return d;
}

// The source side of a copy: offset and count of `length` bytes (count negative: all).
bool SettleSource(int64_t length, int64_t* offset, int64_t* count, bool wraps) {
    if (length < 1) return false;
    if (*count < 0) *count = length;
    if (wraps) {
        *offset = ((*offset % length) + length) % length;
    } else {
        *offset = std::clamp<int64_t>(*offset, 0, length - 1);
        *count = std::min(*count, length - *offset);
    }
    return true;
}

// The used range of a buffer: [*offset, *offset + *length).
void UsedRange(const IBuffer& b, int32_t offset, int32_t size, int64_t* start, int64_t* length) {
    *start = 0;
    *length = 0;
    if (b.usedSize <= 0) return;
    *start = std::min(std::max(offset, 0), b.usedSize - 1);
    *length = size < 0 ? b.usedSize : size;
    if (*start + *length > b.usedSize) *length = b.usedSize - *start;
}

// Calls feed(bytes, n) over a range of the whole buffer: cut at the end, or on a wrap buffer
// running round it as often as the length asks. A small wrap buffer fed round many times is
// staged through a block of whole cycles, so the digest sees long pieces.
template <typename Feed>
void ForEachPiece(const IBuffer& b, int32_t offset, int32_t size, Feed feed) {
    const int64_t s = b.size;
    if (s <= 0) return;
    int64_t length = size < 0 ? s : size;
    int64_t at = offset;
    if (b.type == kBufferWrap) {
        at = ((at % s) + s) % s;
    } else {
        at = std::clamp<int64_t>(at, 0, s - 1);
        length = std::min(length, s - at);
    }
    constexpr int64_t kStage = 65536;
    if (b.type == kBufferWrap && s < kStage && length > 2 * s) {
        const int64_t block = kStage / s * s;
        auto* stage = static_cast<unsigned char*>(TW_ALLOC(static_cast<size_t>(block), false));
        CopyCyclic(stage, b.data, s, at, block);
        // Every block starts at the same place in the cycle.
        for (; length >= block; length -= block) feed(stage, block);
        if (length > 0) feed(stage, length);
        TW_FREE(stage);
        return;
    }
    while (length > 0) {
        const int64_t piece = std::min(length, s - at);
        feed(b.data + at, piece);
        length -= piece;
        at = 0;
    }
}

}  // namespace

int32_t CopyIntoBuffer(IBuffer* destination, const void* source, int32_t sourceLength, int32_t sourceOffset,
                       int32_t count, int32_t destinationOffset, bool mayGrow, bool destinationWraps,
                       bool sourceWraps) {
    if (destination == nullptr || source == nullptr) return -1;
    int64_t so = sourceOffset;
    int64_t n = count;
    if (!SettleSource(sourceLength, &so, &n, sourceWraps)) return -1;
    int64_t d = std::max(destinationOffset, 0);
    if (mayGrow && destination->type == kBufferGrow) {
        if (d + n > kBufferMaxSize) return -1;
        if (d + n > destination->size) destination->Resize(static_cast<int32_t>(d + n));
        destinationWraps = false;
    } else {
        if (destination->size <= 0) return -1;
        if (destinationWraps) {
            d %= destination->size;
        } else {
            if (d >= destination->size) return -1;
            n = std::min<int64_t>(n, destination->size - d);
        }
    }
    return static_cast<int32_t>(CopyRange(destination->data, destination->size, d, destinationWraps,
                                          static_cast<const unsigned char*>(source), sourceLength, so, sourceWraps, n,
                                          [destination](int64_t end) { destination->UpdateUsedSize(end); }));
}

int32_t CopyIntoMemory(void* destination, int32_t destinationLength, const void* source, int32_t sourceLength,
                       int32_t sourceOffset, int32_t count, int32_t destinationOffset, bool destinationWraps,
                       bool sourceWraps) {
    if (destination == nullptr || source == nullptr || destinationLength <= 0) return -1;
    int64_t so = sourceOffset;
    int64_t n = count;
    if (!SettleSource(sourceLength, &so, &n, sourceWraps)) return -1;
    int64_t d = std::max(destinationOffset, 0);
    if (destinationWraps) {
        d %= destinationLength;
    } else {
        if (d >= destinationLength) return -1;
        n = std::min<int64_t>(n, destinationLength - d);
    }
    return static_cast<int32_t>(CopyRange(static_cast<unsigned char*>(destination), destinationLength, d,
                                          destinationWraps, static_cast<const unsigned char*>(source), sourceLength,
                                          so, sourceWraps, n, [](int64_t) {}));
}

void IBuffer::CopyTo(int32_t offset, int32_t length, IBuffer* destination, int32_t destinationOffset) {
    if (destination == nullptr) return;
    const bool mayGrow = destination->type == kBufferGrow || destination->size == 0;
    CopyIntoBuffer(destination, data, size, offset, length, destinationOffset, mayGrow,
                   destination->type == kBufferWrap, type == kBufferWrap);
}

bool IBuffer::Load(const char* path, int32_t sourceOffset, int32_t sourceSize, int32_t destinationOffset) {
    if (path == nullptr || std::strncmp(path, "http://", 7) == 0 || std::strncmp(path, "https://", 8) == 0) {
        return false;
    }
    int32_t length = 0;
    uint8_t* bytes = nullptr;
    if (LoadSave_SaveFileExists(path)) {
        bytes = LoadSave_ReadSaveFile(path, &length);
    } else if (LoadSave_BundleFileExists(path)) {
        bytes = LoadSave_ReadBundleFile(path, &length);
    }
    if (bytes == nullptr) return false;
    CopyIntoBuffer(this, bytes, length, sourceOffset, sourceSize, destinationOffset,
                   type == kBufferGrow || size == 0, type == kBufferWrap, false);
    TW_FREE(bytes);
    return true;
}

std::string IBuffer::EncodeBase64(int32_t offset, int32_t length) {
    int64_t start = 0;
    int64_t n = 0;
    UsedRange(*this, offset, length, &start, &n);
    std::string text(static_cast<size_t>(4 * ((n + 2) / 3) + 1), '\0');
    Base64Encode(data + start, static_cast<int32_t>(n), text.data());
    text.pop_back();
    return text;
}

bool IBuffer::DecodeBase64(const char* text, int32_t destinationOffset, int32_t length) {
    if (text == nullptr) return false;
    const int32_t capacity = Base64DecodedLength(text);
    if (capacity <= 0) return false;
    auto* bytes = static_cast<unsigned char*>(TW_ALLOC(static_cast<size_t>(capacity), false));
    const auto decoded = static_cast<int32_t>(Base64Decode(text, static_cast<size_t>(capacity), bytes, false));
    if (decoded > 0) {
        CopyIntoBuffer(this, bytes, decoded, 0, length, destinationOffset, type == kBufferGrow || size == 0,
                       type == kBufferWrap, false);
    }
    TW_FREE(bytes);
    return decoded > 0;
}

std::string IBuffer::MD5(int32_t offset, int32_t length) {
    if (size <= 0) return {};
    DigestText digest(DigestKind::kMd5);
    ForEachPiece(*this, offset, length,
                 [&](const unsigned char* p, int64_t n) { digest.Update(p, static_cast<size_t>(n)); });
    return digest.Finish();
}

std::string IBuffer::SHA1(int32_t offset, int32_t length) {
    DigestText digest(DigestKind::kSha1);
    ForEachPiece(*this, offset, length,
                 [&](const unsigned char* p, int64_t n) { digest.Update(p, static_cast<size_t>(n)); });
    return digest.Finish();
}

uint32_t IBuffer::CRC32(int32_t offset, int32_t length) {
    uint32_t crc = 0xFFFFFFFFu;
    ForEachPiece(*this, offset, length, [&](const unsigned char* p, int64_t n) {
        crc = Crc32Continue(crc, p, static_cast<size_t>(n));
    });
    return crc;
}

unsigned char* IBuffer::Compress(int32_t offset, int32_t length, int32_t* outLength) {
    *outLength = 0;
    int64_t start = 0;
    int64_t n = 0;
    UsedRange(*this, offset, length, &start, &n);
    if (n <= 0) return nullptr;
    // zlib's own bound: the output never outgrows it, whatever the bytes.
    uLongf capacity = compressBound(static_cast<uLong>(n));
    if (capacity > static_cast<uLongf>(kBufferMaxSize)) return nullptr;
    auto* out = static_cast<unsigned char*>(TW_ALLOC(capacity, false));
    if (compress(out, &capacity, data + start, static_cast<uLong>(n)) != Z_OK) {
        TW_FREE(out);
        return nullptr;
    }
    *outLength = static_cast<int32_t>(capacity);
    return out;
}

unsigned char* IBuffer::Decompress(int32_t* outLength) {
    *outLength = 0;
    if (data == nullptr || usedSize <= 0) return nullptr;
    z_stream stream{};
    stream.next_in = data;
    stream.avail_in = static_cast<uInt>(usedSize);
    const int init = inflateInit(&stream);
    if (init != Z_OK) {
        log::Write(log::kError, "inflateInit failed with: {}\n", init);
        return nullptr;
    }
    // The block starts at twice the input and doubles each time inflate fills it, up to what a
    // buffer can hold. (Growing by a fixed step would copy the output over and over: quadratic in
    // its size for a stream that inflates far.)
    int64_t capacity = std::min<int64_t>(std::max<int64_t>(8192, int64_t{usedSize} * 2), kBufferMaxSize);
    auto* out = static_cast<unsigned char*>(TW_ALLOC(static_cast<size_t>(capacity), false));
    int result = Z_OK;
    while (true) {
        stream.next_out = out + stream.total_out;
        stream.avail_out = static_cast<uInt>(capacity - static_cast<int64_t>(stream.total_out));
        result = inflate(&stream, Z_NO_FLUSH);
        if (result == Z_STREAM_END || (result != Z_OK)) break;
        if (stream.avail_out == 0) {
            if (capacity >= kBufferMaxSize) {
                result = Z_BUF_ERROR;
                stream.msg = const_cast<char*>("output larger than a buffer can hold");
                break;
            }
            const int64_t grown = std::min(capacity * 2, kBufferMaxSize);
            out = static_cast<unsigned char*>(TW_REALLOC_UNSET(out, static_cast<size_t>(grown)));  // inflate writes it
            capacity = grown;
        }
    }
    if (result != Z_STREAM_END) {
        log::Write(log::kError, "inflate failed with: {}, {}\n", result, stream.msg != nullptr ? stream.msg : "");
        inflateEnd(&stream);
        TW_FREE(out);
        return nullptr;
    }
    *outLength = static_cast<int32_t>(stream.total_out);
    inflateEnd(&stream);
    return out;
}

}  // namespace tw
