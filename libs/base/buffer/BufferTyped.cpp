// Typed access to a buffer: writes and reads at the aligned cursor, peeks and pokes at offsets,
// fills, and the byte-only fast buffer. Positions are computed in 64 bits: a cursor may stand
// anywhere up to INT32_MAX, and nothing may land past what a buffer can hold.
#include <algorithm>
#include <cstring>

#include "base/buffer/IBuffer.h"

namespace tw {

namespace {

bool IsKnownType(uint32_t dataType) { return dataType >= kBufferU8 && dataType <= kBufferText; }
bool IsTextType(uint32_t dataType) { return dataType == kBufferString || dataType == kBufferText; }

int32_t ClampCursor(int64_t p) { return static_cast<int32_t>(std::clamp<int64_t>(p, 0, INT32_MAX)); }

int64_t RoundUp(int64_t p, int64_t alignment) { return (p + alignment - 1) & -alignment; }

// The bytes a value stores: the payload's low bytes, or the text (with its zero byte for
// buffer_string). False for an unknown type or a text type without text.
bool ValueBytes(const BufferValue& value, const unsigned char** bytes, int64_t* count) {
    if (!IsKnownType(value.type)) return false;
    if (IsTextType(value.type)) {
        if (!value.text) return false;
        *bytes = reinterpret_cast<const unsigned char*>(value.text->c_str());
        *count = static_cast<int64_t>(value.text->size()) + (value.type == kBufferString ? 1 : 0);
        return true;
    }
    // The payload is stored little-endian from its low byte; so is the host.
    *bytes = reinterpret_cast<const unsigned char*>(&value.payload);
    *count = BufferDataTypeSize(value.type);
    return true;
}

BufferValue Numeric(uint32_t dataType, const unsigned char* bytes, int64_t n) {
    BufferValue v{dataType, 0, {}};
    if (n > 0) std::memcpy(&v.payload, bytes, static_cast<size_t>(n));
    return v;
}

// The text from `at` up to the first zero byte or `end`.
std::string TextAt(const unsigned char* data, int64_t at, int64_t end) {
    if (at >= end) return {};  // also a buffer without storage
    const auto* start = data + at;
    const void* zero = std::memchr(start, 0, static_cast<size_t>(end - at));
    const int64_t length = zero ? static_cast<const unsigned char*>(zero) - start : end - at;
    return std::string(reinterpret_cast<const char*>(start), static_cast<size_t>(length));
}

}  // namespace

// The cursor rounded up to the alignment as if a wrap buffer's bytes were one stream.
static int64_t AlignedPosition(const IBuffer& b) {
    return RoundUp(int64_t{b.wrapPhase} + b.cursor, b.alignment) - b.wrapPhase;
}

// Carries a wrap buffer's position round the end (size > 0), the phase by the size each trip.
static void WrapReduce(IBuffer& b, int64_t* ap) {
    if (*ap < b.size) return;
    const int64_t trips = *ap / b.size;
    b.wrapPhase = static_cast<int32_t>((b.wrapPhase + (trips % b.alignment) * (b.size % b.alignment)) % b.alignment);
    *ap -= trips * b.size;
}

int32_t IBuffer::Write(const BufferValue& value) {
    const bool wraps = type == kBufferWrap;
    int64_t ap = AlignedPosition(*this);
    if (wraps && size > 0) WrapReduce(*this, &ap);
    cursor = ClampCursor(ap);
    // A wrap buffer of no bytes has nowhere to go round: it refuses as a fixed one does.
    if (ap >= size && type != kBufferGrow && !(wraps && size > 0)) return kBufferWriteNoRoom;
    const unsigned char* bytes = nullptr;
    int64_t n = 0;
    if (!ValueBytes(value, &bytes, &n)) return kBufferWriteBadType;
    if (ap + n > size) {
        if (wraps) {
            int64_t at = ap;
            for (int64_t i = 0; i < n; ++i) {
                data[at++] = bytes[i];
                if (at == size) {
                    // The bytes up to the end were written: the used size reaches the end.
                    UpdateUsedSize(size);
                    wrapPhase = static_cast<int32_t>((size + wrapPhase) % alignment);
                    at = 0;
                }
            }
            cursor = static_cast<int32_t>(at);
            UpdateUsedSize(cursor);
            return kBufferWriteOk;
        }
        if (type != kBufferGrow || ap + n > kBufferMaxSize) return kBufferWriteNoRoom;
        int64_t grown = size == 0 ? 1 : size;
        while (grown < ap + n) grown *= 2;
        Resize(static_cast<int32_t>(std::min(grown, kBufferMaxSize)));
    }
    std::memcpy(data + ap, bytes, static_cast<size_t>(n));
    cursor = static_cast<int32_t>(ap + n);
    UpdateUsedSize(cursor);
    return kBufferWriteOk;
}

BufferValue IBuffer::Read(uint32_t dataType) {
    const bool wraps = type == kBufferWrap;
    int64_t ap = AlignedPosition(*this);
    if (wraps && size > 0) WrapReduce(*this, &ap);
    cursor = ClampCursor(ap);
    if (ap >= size) return BufferReadFailure(kBufferReadPastEnd);
    if (IsTextType(dataType)) {
        // Never across the wrap point; the cursor passes the zero byte, found or not.
        BufferValue v{dataType, 0, TextAt(data, ap, size)};
        cursor = ClampCursor(ap + static_cast<int64_t>(v.text->size()) + 1);
        return v;
    }
    const int64_t n = BufferDataTypeSize(dataType);
    if (ap + n <= size) {
        cursor = static_cast<int32_t>(ap + n);
        return Numeric(dataType, data + ap, n);
    }
    if (!wraps) return BufferReadFailure(kBufferReadPastEnd);
    unsigned char bytes[8];
    int64_t at = ap;
    for (int64_t i = 0; i < n; ++i) {
        bytes[i] = data[at++];
        if (at == size) {
            wrapPhase = static_cast<int32_t>((size + wrapPhase) % alignment);
            at = 0;
        }
    }
    cursor = static_cast<int32_t>(at);
    return Numeric(dataType, bytes, n);
}

BufferValue IBuffer::Peek(int32_t offset, uint32_t dataType) {
    if (offset < 0) return BufferReadFailure(kBufferReadNegativeOffset);
    const bool wraps = type == kBufferWrap;
    const int64_t n = BufferDataTypeSize(dataType);
    int64_t at = offset;
    if (wraps) {
        if (size <= 0) return BufferReadFailure(kBufferReadPastEnd);
        at %= size;
    } else if (at > int64_t{size} - n) {
        return BufferReadFailure(kBufferReadPastEnd);
    }
    if (IsTextType(dataType)) return {dataType, 0, TextAt(data, at, size)};
    if (!wraps || at + n <= size) return Numeric(dataType, data + at, n);
    unsigned char bytes[8];
    for (int64_t i = 0; i < n; ++i) bytes[i] = data[(at + i) % size];
    return Numeric(dataType, bytes, n);
}

void IBuffer::Poke(int32_t offset, const BufferValue& value) {
    const unsigned char* bytes = nullptr;
    int64_t n = 0;
    if (offset < 0 || !ValueBytes(value, &bytes, &n)) return;
    if (type == kBufferWrap) {
        if (size <= 0) return;
        int64_t at = offset % size;
        const int64_t start = at;
        for (int64_t i = 0; i < n; ++i) {
            data[at++] = bytes[i];
            if (at == size) at = 0;
        }
        UpdateUsedSize(start + n);
        return;
    }
    if (int64_t{offset} + n > size) return;
    std::memcpy(data + offset, bytes, static_cast<size_t>(n));
    UpdateUsedSize(int64_t{offset} + n);
}

int32_t IBuffer::WriteBytes(uint32_t dataType, const void* bytes, int32_t count) {
    if (dataType != kBufferU8) return kBufferWriteNotByte;
    const int64_t start = std::max(cursor, 0);
    const int64_t n = bytes != nullptr ? std::max(count, 0) : 0;
    if (start + n > size) {
        if (type != kBufferGrow || start + n > kBufferMaxSize) return kBufferWriteNoRoom;
        const int64_t doubled = size == 0 ? 1 : int64_t{size} * 2;
        Resize(static_cast<int32_t>(std::min(std::max(doubled, start + n), kBufferMaxSize)));
    }
    if (n > 0) std::memcpy(data + start, bytes, static_cast<size_t>(n));
    cursor = static_cast<int32_t>(start + n);
    UpdateUsedSize(cursor);
    return kBufferWriteOk;
}

namespace {

// Writes at stream positions of a buffer: on a wrap buffer positions past the size continue at
// byte 0; elsewhere they are within the size. Each piece raises the used size to its end.
struct StreamWriter {
    IBuffer& b;
    bool wraps;

    // `bytes` null writes zeros.
    void Put(int64_t at, const unsigned char* bytes, int64_t n) {
        while (n > 0) {
            const int64_t p = wraps ? at % b.size : at;
            const int64_t piece = std::min<int64_t>(n, b.size - p);
            if (bytes != nullptr) {
                std::memcpy(b.data + p, bytes, static_cast<size_t>(piece));
                bytes += piece;
            } else {
                std::memset(b.data + p, 0, static_cast<size_t>(piece));
            }
            b.UpdateUsedSize(p + piece);
            at += piece;
            n -= piece;
        }
    }

    // Stream positions [from, to) of a pattern of `period` bytes that starts at `origin`. Only the
    // last `size` positions of a wrap buffer survive, so earlier ones are not written at all.
    void PutPeriodic(int64_t from, int64_t to, int64_t origin, const unsigned char* pattern, int64_t period) {
        if (wraps && to - from > b.size) from = to - b.size;
        while (from < to) {
            const int64_t p = wraps ? from % b.size : from;
            const int64_t piece = std::min<int64_t>(to - from, b.size - p);
            unsigned char* out = b.data + p;
            if (period == 1) {
                std::memset(out, pattern[0], static_cast<size_t>(piece));
            } else {
                const int64_t phase = (from - origin) % period;
                const int64_t first = std::min(piece, period);
                for (int64_t i = 0; i < first; ++i) out[i] = pattern[(phase + i) % period];
                Replicate(out, period, piece);
            }
            b.UpdateUsedSize(p + piece);
            from += piece;
        }
    }

    // Repeats the first `period` bytes of [begin, begin + total) over the rest of it. Copies come
    // from a block that stays in the cache, so long fills run at the speed of stores.
    static void Replicate(unsigned char* begin, int64_t period, int64_t total) {
        constexpr int64_t kBlock = 16384;
        const int64_t block = std::min(total, std::max(period, kBlock / period * period));
        int64_t filled = std::min(period, total);
        while (filled < block) {
            const int64_t piece = std::min(filled, block - filled);
            std::memcpy(begin + filled, begin, static_cast<size_t>(piece));
            filled += piece;
        }
        while (filled < total) {
            const int64_t piece = std::min(block, total - filled);
            std::memcpy(begin + filled, begin, static_cast<size_t>(piece));
            filled += piece;
        }
    }
};

// Patterns up to this many bytes are repeated by copying; longer strides go element by element.
constexpr int64_t kMaxPattern = 4096;

}  // namespace

void IBuffer::Fill(int32_t offset, int32_t length, const BufferValue& value, int32_t stride, bool zeroGaps) {
    const unsigned char* bytes = nullptr;
    int64_t e = 0;
    // An element of no bytes (an empty buffer_text) has nothing to repeat.
    if (size <= 0 || !ValueBytes(value, &bytes, &e) || e == 0) return;
    const bool wraps = type == kBufferWrap;
    int64_t range = length < 0 ? size : length;
    int64_t start = offset;
    if (wraps) {
        start = ((start % size) + size) % size;
    } else {
        if (start < 0 || start >= size) return;
        range = std::min<int64_t>(range, size - start);
    }
    const int64_t end = start + range;
    // g value bytes per element; elements start `period` bytes apart (a stride, or the element
    // rounded up to the alignment, elements then standing on multiples of the alignment).
    const int64_t g = stride <= 0 || stride >= e ? e : stride;
    const int64_t period = stride > 0 ? stride : RoundUp(g, alignment);
    const int64_t first = stride > 0 ? start : RoundUp(start, alignment);
    StreamWriter out{*this, wraps};

    // The opening gap, up to the first element.
    if (zeroGaps && first > start) out.Put(start, nullptr, std::min(first, end) - start);
    if (first + g > end) return;
    const int64_t last = first + (end - g - first) / period * period;
    if ((zeroGaps || g == period) && period <= kMaxPattern) {
        // Every byte from the first element to the last one follows the pattern.
        unsigned char pattern[kMaxPattern];
        std::memcpy(pattern, bytes, static_cast<size_t>(g));
        std::memset(pattern + g, 0, static_cast<size_t>(period - g));
        out.PutPeriodic(first, last, first, pattern, period);
    } else {
        for (int64_t element = first; element < last; element += period) {
            out.Put(element, bytes, g);
            if (zeroGaps) out.Put(element + g, nullptr, period - g);
        }
    }
    out.Put(last, bytes, g);
    // The closing gap never reaches past the range.
    const int64_t gapEnd = std::min(last + period, end);
    if (zeroGaps && gapEnd > last + g) out.Put(last + g, nullptr, gapEnd - last - g);
}

int32_t Buffer_Fast::Write(const BufferValue& value) {
    if (value.type != kBufferU8) return kBufferWriteNotByte;
    if (cursor >= size) return kBufferWriteNoRoom;
    data[cursor] = static_cast<unsigned char>(value.payload);
    if (cursor >= usedSize) usedSize = cursor + 1;
    ++cursor;
    return kBufferWriteOk;
}

BufferValue Buffer_Fast::Read(uint32_t dataType) {
    if (dataType != kBufferU8) return BufferReadFailure(kBufferReadNotByte);
    if (cursor < 0 || cursor >= size) return BufferReadFailure(kBufferReadPastFastEnd);
    return {kBufferU8, data[cursor++], {}};
}

BufferValue Buffer_Fast::Peek(int32_t offset, uint32_t dataType) {
    if (dataType == kBufferU8 && offset >= 0 && offset < size) return {kBufferU8, data[offset], {}};
    return {kBufferF64, 0, {}};
}

void Buffer_Fast::Poke(int32_t offset, const BufferValue& value) {
    if (value.type != kBufferU8 || offset < 0 || offset >= size) return;
    data[offset] = static_cast<unsigned char>(value.payload);
    if (usedSize < offset + 1) usedSize = offset + 1;
}

}  // namespace tw
