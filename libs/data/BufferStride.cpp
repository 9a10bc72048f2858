// The strided copy between two buffers. The rule is byte by byte (a position past the end of a
// buffer that does not wrap ends the whole copy), but the work is done in runs: each block is
// copied in pieces that end where either side reaches its end, a block longer than a wrapping
// destination copies only its last destination-size bytes (the earlier ones are overwritten
// within the block), and when both sides repeat their block positions, only the last full round
// of blocks is copied, since every earlier block is copied again, identically, later.
#include <algorithm>
#include <cstring>
#include <numeric>

#include "data/BufferTable.h"

namespace tw {

namespace {

int64_t Modulo(int64_t value, int64_t size) {
    const int64_t r = value % size;
    return r < 0 ? r + size : r;
}

struct Side {
    unsigned char* data;
    int64_t size;
    bool wraps;
    int64_t stride;

    // Blocks after which this side's block positions repeat; 0 when they never do.
    int64_t Period() const {
        if (!wraps) return stride == 0 ? 1 : 0;
        const int64_t step = Modulo(stride, size);
        return size / std::gcd(step, size);
    }
    // Bytes from a block start before this side runs out, or -1 when the start is already out.
    int64_t Room(int64_t start) const {
        if (wraps) return INT64_MAX;
        return start < 0 || start >= size ? -1 : size - start;
    }
};

// One block of n bytes from the two starts; false when a side ran out, which ends the copy.
bool CopyBlock(const Side& src, const Side& dst, int64_t srcStart, int64_t dstStart, int64_t n, IBuffer& destination) {
    const int64_t srcRoom = src.Room(srcStart);
    const int64_t dstRoom = dst.Room(dstStart);
    if (srcRoom < 0 || dstRoom < 0) return false;
    const int64_t limit = std::min({n, srcRoom, dstRoom});
    const int64_t skip = dst.wraps && limit > dst.size ? limit - dst.size : 0;
    int64_t s = src.wraps ? Modulo(srcStart + skip, src.size) : srcStart + skip;
    int64_t d = dst.wraps ? Modulo(dstStart + skip, dst.size) : dstStart + skip;
    int64_t highest = 0;
    for (int64_t left = limit - skip; left > 0;) {
        const int64_t piece = std::min({left, src.size - s, dst.size - d});
        std::memmove(dst.data + d, src.data + s, static_cast<size_t>(piece));
        left -= piece;
        s += piece;
        d += piece;
        highest = std::max(highest, d);
        if (s == src.size && src.wraps) s = 0;
        if (d == dst.size && dst.wraps) d = 0;
    }
    destination.usedSize = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(destination.usedSize, highest),
                                                                   destination.size));
    return limit == n;
}

}  // namespace

void CopyBufferStride(IBuffer& source, int32_t srcOffset, int32_t blockSize, int32_t srcStride, int32_t count,
                      IBuffer& destination, int32_t dstOffset, int32_t dstStride) {
    if (blockSize <= 0 || count <= 0) return;
    // Negative offsets count back from the end; a buffer of no bytes has no such place.
    int64_t srcStart = srcOffset;
    int64_t dstStart = dstOffset;
    if (srcStart < 0) {
        if (source.size <= 0) return;
        srcStart = Modulo(srcStart, source.size);
    }
    if (dstStart < 0) {
        if (destination.size <= 0) return;
        dstStart = Modulo(dstStart, destination.size);
    }
    if (destination.type == kBufferGrow) {
        const int64_t strideSpan = int64_t{dstStride} * (count - 1);
        const int64_t needed = dstStart + blockSize + (strideSpan < 1 ? 0 : strideSpan);
        if (needed > kBufferMaxSize) return;
        if (needed > destination.size) destination.Resize(static_cast<int32_t>(needed));
    }
    if (source.size <= 0 || destination.size <= 0) return;

    const Side src{source.data, source.size, source.type == kBufferWrap, srcStride};
    const Side dst{destination.data, destination.size, destination.type == kBufferWrap, dstStride};
    int64_t first = 0;
    const int64_t srcPeriod = src.Period();
    const int64_t dstPeriod = dst.Period();
    if (srcPeriod > 0 && dstPeriod > 0) {
        // A side that does not wrap repeats only with stride 0; a block it cuts short ends the copy
        // at the first block, which the plain walk below does at once.
        const int64_t period = std::lcm(srcPeriod, dstPeriod);
        const bool fullBlocks = src.Room(srcStart) >= blockSize && dst.Room(dstStart) >= blockSize;
        if (fullBlocks && count > period) first = count - period;
    }
    for (int64_t i = first; i < count; ++i) {
        if (!CopyBlock(src, dst, srcStart + i * srcStride, dstStart + i * dstStride, blockSize, destination)) return;
    }
}

}  // namespace tw
