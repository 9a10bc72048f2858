// Random sequences of buffer operations on every buffer type, with negative, huge and INT32-limit
// arguments, against a plain model of the bytes that follows the rules step by step. Under
// AddressSanitizer this also shows that no operation touches memory outside a buffer.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/Base64.h"
#include "base/Crc32.h"
#include "base/buffer/IBuffer.h"

namespace tw {
namespace {

// Depends on the data type constants running without a gap from kBufferU8 to kBufferText. Write
// turns down a type outside that range with -1, while Poke and Fill ignore it silently.
bool Known(uint32_t t) { return t >= kBufferU8 && t <= kBufferText; }
bool IsText(uint32_t t) { return t == kBufferString || t == kBufferText; }

// The bytes a value stores.
std::vector<uint8_t> Bytes(const BufferValue& v) {
    if (IsText(v.type)) {
        std::vector<uint8_t> out(v.text->begin(), v.text->end());
        // Only kBufferString stores a closing zero: "xyz" takes 4 bytes as a string and 3 as text,
        // so an empty text stores nothing at all.
        if (v.type == kBufferString) out.push_back(0);
        return out;
    }
    std::vector<uint8_t> out;
    // The lowest byte goes first, so a payload of 0x11170 in a four-byte type is stored as 70 11
    // 01 00.
    for (int i = 0; i < BufferDataTypeSize(v.type); ++i) out.push_back(static_cast<uint8_t>(v.payload >> (8 * i)));
    return out;
}

// One shape for results from both sides, the model's and the real buffer's, so that a single
// comparison covers failures, numbers and text. Numbers are held as stored bytes, which lets a NaN
// equal an identical NaN.
struct Read {
    bool failed = false;
    double code = 0;
    uint32_t type = 0;
    std::vector<uint8_t> bytes;  // numeric bytes or the text
};

// Type and bytes stay empty, so two failures are equal exactly when their codes are.
Read Failure(double code) { return {true, code, 0, {}}; }

// Reading data type 14 yields a value of that type with a payload of 0: a failure of code 0.
Read Normal(Read r) { return !r.failed && r.type == kBufferReadFailed ? Failure(0) : r; }

// Flattens a real buffer's result for comparison. Text is taken without a closing zero, just as
// ReadValue and Peek in the model stop before it.
Read FromValue(const BufferValue& v) {
    if (v.Failed()) return Failure(v.FailureCode());
    Read r{false, 0, v.type, {}};
    if (IsText(v.type)) {
        r.bytes.assign(v.text->begin(), v.text->end());
    } else {
        for (int i = 0; i < BufferDataTypeSize(v.type); ++i) r.bytes.push_back(static_cast<uint8_t>(v.payload >> (8 * i)));
    }
    return r;
}

bool operator==(const Read& a, const Read& b) {
    return a.failed == b.failed && a.code == b.code && a.type == b.type && a.bytes == b.bytes;
}

std::string Show(const Read& r) {
    if (r.failed) return fmt::format("fail {}", r.code);
    return fmt::format("type {} [{:02x}]", r.type, fmt::join(r.bytes, " "));
}

// The rules, one byte at a time where they say so.
struct Model {
    uint32_t type;
    int64_t alignment;
    std::vector<uint8_t> d;
    // The cursor is a byte position and may lie past the end. used is the high-water mark of
    // written bytes. phase is the distance covered by completed turns of a wrap buffer, modulo the
    // alignment, so that alignment follows the endless stream and does not restart at byte 0 on
    // each turn.
    int64_t cursor = 0, used = 0, phase = 0;

    int64_t Size() const { return static_cast<int64_t>(d.size()); }
    // An empty wrap buffer counts as not wrapping. That keeps Reduce from dividing by zero and
    // lets reads and writes fail for lack of room.
    bool Wraps() const { return type == kBufferWrap && Size() > 0; }
    // Raises the mark but never past the size. Because of the outer min, a call after a shrink
    // also pulls an old mark down to the new size.
    void Used(int64_t end) { used = std::min(std::max(used, end), Size()); }
    // Rounds the stream position up to the alignment and converts it back to a byte position. With
    // size 6, alignment 4 and one turn done, phase is 2; cursor 1 is then stream position 7,
    // rounds to 8 and gives byte 8 - 8 + 6 = 6 less the 4 already dropped from phase, that is (2 +
    // 1 + 3) / 4 * 4 - 2 = 2. The result can lie beyond the end.
    int64_t Aligned() const { return (phase + cursor + alignment - 1) / alignment * alignment - phase; }
    // Takes whole turns off a position at or past the end and adds them to the phase. Size must
    // not be 0, which callers ensure by asking Wraps first.
    void Reduce(int64_t& ap) {
        if (ap < Size()) return;
        const int64_t trips = ap / Size();
        phase = (phase + trips * Size()) % alignment;
        ap -= trips * Size();
    }
    // Positions are computed in 64 bits but the cursor stops at INT32_MAX: a cursor of INT32_MAX
    // with alignment 8 rounds up to 2147483648 and is cut back by one.
    static int64_t Cap(int64_t p) { return std::min<int64_t>(p, INT32_MAX); }

    void Resize(int64_t n) {
        d.resize(static_cast<size_t>(n), 0);
        // A cursor exactly at the new end also returns to 0, and the phase goes with it since the
        // turns counted so far no longer apply.
        if (cursor >= n) cursor = phase = 0;
        // Called mainly for its upper limit: shrinking from 17 used bytes to 9 leaves used at 9.
        Used(cursor);
    }

    // Returns 0 on success, -1 for a value that cannot be stored, -2 for lack of room and -4 for a
    // type the fast buffer does not take. The fast buffer neither aligns nor grows.
    int32_t Write(const BufferValue& v) {
        if (type == kBufferFast) {
            if (v.type != kBufferU8) return -4;
            if (cursor >= Size()) return -2;
            d[cursor] = static_cast<uint8_t>(v.payload);
            if (cursor >= used) used = cursor + 1;
            ++cursor;
            return 0;
        }
        int64_t ap = Aligned();
        if (Wraps()) Reduce(ap);
        // The cursor moves before any check, so a failed write still leaves it aligned. With size
        // 6, alignment 4 and cursor 5, a fixed buffer returns -2 with the cursor at 8.
        cursor = Cap(ap);
        // Room is checked before the value, so a bad value at the end of a fixed buffer gives -2
        // and not -1. Grow and wrap buffers go on to the value check.
        if (ap >= Size() && type != kBufferGrow && !Wraps()) return -2;
        if (!Known(v.type) || (IsText(v.type) && !v.text)) return -1;
        const std::vector<uint8_t> bytes = Bytes(v);
        const int64_t n = static_cast<int64_t>(bytes.size());
        if (ap + n > Size()) {
            if (Wraps()) {
                // Runs on from byte 0 after the last one. Four bytes at position 4 of a 6-byte
                // buffer land in 4, 5, 0 and 1; used becomes 6, the cursor 2, and with alignment 4
                // the phase goes from 0 to 2.
                for (uint8_t byte : bytes) {
                    d[ap++] = byte;
                    if (ap == Size()) {
                        Used(Size());
                        phase = (Size() + phase) % alignment;
                        ap = 0;
                    }
                }
                cursor = ap;
                Used(cursor);
                return 0;
            }
            if (type != kBufferGrow || ap + n > INT32_MAX) return -2;
            // Doubles from the current size until the value fits: size 6 needing 9 becomes 12, and
            // an empty buffer needing 4 goes 1, 2, 4. The start at 1 matters, since doubling 0
            // would never end.
            int64_t grown = std::max<int64_t>(Size(), 1);
            while (grown < ap + n) grown *= 2;
            Resize(std::min<int64_t>(grown, INT32_MAX));
        }
        std::copy(bytes.begin(), bytes.end(), d.begin() + ap);
        // Computed from ap because Resize may just have sent the cursor back to 0, which happens
        // when an empty text lands exactly at the grown end. A wrap buffer filled to its last byte
        // keeps the cursor at Size here; the next operation's Reduce makes the turn.
        cursor = ap + n;
        Used(cursor);
        return 0;
    }

    // Like Write, moves the cursor to the aligned position first and leaves it there on failure.
    // Running out of bytes is -3 here but -2 for the fast buffer. Reading does not change used.
    Read ReadValue(uint32_t t) {
        if (type == kBufferFast) {
            if (t != kBufferU8) return Failure(-4);
            if (cursor >= Size()) return Failure(-2);
            return {false, 0, t, {d[cursor++]}};
        }
        int64_t ap = Aligned();
        if (Wraps()) Reduce(ap);
        cursor = Cap(ap);
        if (ap >= Size()) return Failure(-3);
        Read r{false, 0, t, {}};
        if (IsText(t)) {
            int64_t at = ap;
            while (at < Size() && d[at] != 0) r.bytes.push_back(d[at++]);
            // Steps over the closing zero whether or not there was one: "xyz" filling a 3-byte
            // buffer leaves the cursor at 4. Text stops at the end of the data even in a wrap
            // buffer.
            cursor = Cap(ap + static_cast<int64_t>(r.bytes.size()) + 1);
            return r;
        }
        const int64_t n = BufferDataTypeSize(t);
        if (ap + n <= Size()) {
            r.bytes.assign(d.begin() + ap, d.begin() + ap + n);
            cursor = ap + n;
            return r;
        }
        if (!Wraps()) return Failure(-3);
        // A number that crosses the end of a wrap buffer continues at byte 0, and each crossing
        // advances the phase as in Write.
        for (int64_t i = 0; i < n; ++i) {
            r.bytes.push_back(d[ap++]);
            if (ap == Size()) {
                phase = (Size() + phase) % alignment;
                ap = 0;
            }
        }
        cursor = ap;
        return r;
    }

    // Reads at an absolute offset without aligning it or moving the cursor.
    Read Peek(int64_t offset, uint32_t t) {
        if (type == kBufferFast) {
            if (t == kBufferU8 && offset >= 0 && offset < Size()) return {false, 0, t, {d[offset]}};
            // The fast buffer reports no failure for a wrong type or offset; it answers with a
            // zero of type kBufferF64.
            return {false, 0, kBufferF64, std::vector<uint8_t>(8, 0)};
        }
        if (offset < 0) return Failure(-1);
        const int64_t n = BufferDataTypeSize(t);
        if (type == kBufferWrap) {
            if (Size() == 0) return Failure(-3);
            // Any offset from 0 up is valid in a wrap buffer that has bytes; in the others the
            // whole value must fit, so a four-byte read of 6 bytes works at offset 2 and fails at
            // 3.
            offset %= Size();
        } else if (offset > Size() - n) {
            return Failure(-3);
        }
        Read r{false, 0, t, {}};
        if (IsText(t)) {
            for (int64_t at = offset; at < Size() && d[at] != 0; ++at) r.bytes.push_back(d[at]);
            return r;
        }
        for (int64_t i = 0; i < n; ++i) r.bytes.push_back(d[(offset + i) % Size()]);
        return r;
    }

    // Writes at an absolute offset and drops anything invalid without a result. The cursor stays
    // put, and even a grow buffer does not grow.
    void Poke(int64_t offset, const BufferValue& v) {
        if (type == kBufferFast) {
            if (v.type != kBufferU8 || offset < 0 || offset >= Size()) return;
            d[offset] = static_cast<uint8_t>(v.payload);
            if (used < offset + 1) used = offset + 1;
            return;
        }
        if (offset < 0 || !Known(v.type) || (IsText(v.type) && !v.text)) return;
        const std::vector<uint8_t> bytes = Bytes(v);
        const int64_t n = static_cast<int64_t>(bytes.size());
        if (type == kBufferWrap) {
            if (Size() == 0) return;
            offset %= Size();
            for (int64_t i = 0; i < n; ++i) d[(offset + i) % Size()] = bytes[i];
        } else {
            if (offset + n > Size()) return;
            std::copy(bytes.begin(), bytes.end(), d.begin() + offset);
        }
        // A value that crossed the end of a wrap buffer gives an end beyond Size, which Used cuts
        // to the full size: four bytes at offset 5 of 6 mark all 6 as used.
        Used(offset + n);
    }

    // Copies raw bytes at the unaligned cursor. Only a grow buffer can pass its end; a wrap buffer
    // gets -2 like the fixed ones.
    int32_t WriteBytes(const std::vector<uint8_t>& bytes) {
        const int64_t n = static_cast<int64_t>(bytes.size());
        const int64_t start = cursor;  // a resize to exactly the cursor (nothing to write) keeps it
        if (start + n > Size()) {
            if (type != kBufferGrow || start + n > INT32_MAX) return -2;
            // Doubles once and otherwise takes the exact size needed, unlike Write: 11 bytes at
            // the end of a full 3-byte buffer give 14, where repeated doubling would give 24.
            Resize(std::max<int64_t>(Size() == 0 ? 1 : 2 * Size(), start + n));
        }
        std::copy(bytes.begin(), bytes.end(), d.begin() + start);
        cursor = start + n;
        Used(cursor);
        return 0;
    }

    // Returns the new cursor. A kind that matches none of the three branches leaves cursor and
    // phase alone.
    int64_t Seek(int32_t kind, int64_t offset) {
        if (kind == kBufferSeekStart) {
            // Only negative offsets are corrected; a position beyond the end is kept, and the next
            // read or write deals with it.
            cursor = std::max<int64_t>(offset, 0);
            phase = 0;
        } else if (kind == kBufferSeekEnd) {
            // The offset counts backwards from the end: 2 in a 6-byte buffer gives 4, a negative
            // one gives the end, and one larger than the size gives 0.
            cursor = Size() - std::min(std::max<int64_t>(offset, 0), Size());
            phase = 0;
        } else if (kind == kBufferSeekRelative) {
            int64_t p = cursor + offset;
            if (Wraps()) {
                if (p < 0) {
                    // Rounds up to the number of turns that makes p non-negative. With size 6,
                    // alignment 4, cursor 1 and offset -5, p is -4, one turn brings it to 2, and
                    // the phase goes from 0 to 2; the second addition of alignment is needed
                    // because % keeps the negative sign.
                    const int64_t trips = (-p + Size() - 1) / Size();
                    phase = ((phase - trips * Size()) % alignment + alignment) % alignment;
                    p += trips * Size();
                }
                Reduce(p);
            } else {
                p = std::max<int64_t>(p, 0);
            }
            cursor = Cap(p);
        }
        return cursor;
    }

    // Stream position q of a wrap buffer is byte q mod size.
    int64_t At(int64_t q) const { return type == kBufferWrap ? q % Size() : q; }

    // Repeats a value over a range without touching the cursor or phase. A positive stride sets
    // the distance between elements; otherwise each starts at the next aligned position. A
    // negative length means the whole size.
    void Fill(int64_t offset, int64_t length, const BufferValue& v, int64_t stride, bool zeroGaps) {
        if (Size() == 0 || !Known(v.type) || (IsText(v.type) && !v.text)) return;
        const std::vector<uint8_t> bytes = Bytes(v);
        const int64_t e = static_cast<int64_t>(bytes.size());
        if (e == 0) return;
        int64_t range = length < 0 ? Size() : length;
        if (type == kBufferWrap) {
            offset = ((offset % Size()) + Size()) % Size();
        } else {
            if (offset < 0 || offset >= Size()) return;
            range = std::min(range, Size() - offset);
        }
        const int64_t end = offset + range;
        // The bytes of each element that are written. A stride of 2 keeps only the first two bytes
        // of a four-byte value, while a stride of 5 writes all four and leaves a gap of one.
        const int64_t g = stride <= 0 || stride >= e ? e : stride;
        auto next = [&](int64_t s) {
            return stride > 0 ? s + stride : (s + g + alignment - 1) / alignment * alignment;
        };
        // A positive stride starts right at the offset. Otherwise the start is rounded up: a
        // three-byte text from offset 1 with alignment 4 goes to 4, then to 8, and bytes 1 to 3
        // and 7 are gaps.
        int64_t element = stride > 0 ? offset : (offset + alignment - 1) / alignment * alignment;
        int64_t at = offset;
        while (at < end) {
            // Gaps count as used only when they are zeroed; otherwise both their bytes and the
            // mark stay as they were.
            for (; at < std::min(element, end); ++at) {
                if (zeroGaps) d[At(at)] = 0;
                if (zeroGaps) Used(At(at) + 1);
            }
            // An element that does not fit whole is left out. Four-byte values over 10 bytes with
            // alignment 1 go to 0 and 4, and bytes 8 and 9 keep their contents.
            if (element + g > end) break;
            for (int64_t i = 0; i < g; ++i) {
                d[At(element + i)] = bytes[i];
                Used(At(element + i) + 1);
            }
            at = element + g;
            element = next(element);
        }
    }

    // The bytes of a whole range (digests).
    std::vector<uint8_t> WholeRange(int64_t offset, int64_t length) const {
        std::vector<uint8_t> out;
        const int64_t s = Size();
        if (s == 0) return out;
        if (length < 0) length = s;
        if (type == kBufferWrap) {
            offset = ((offset % s) + s) % s;
        } else {
            // An offset outside the data is moved to the nearest byte, where Fill would give up.
            offset = std::clamp<int64_t>(offset, 0, s - 1);
            length = std::min(length, s - offset);
        }
        // A wrap range may be longer than the buffer and then repeats bytes: size 3, offset 1 and
        // length 5 give bytes 1, 2, 0, 1, 2.
        for (int64_t i = 0; i < length; ++i) out.push_back(d[(offset + i) % s]);
        return out;
    }

    // The range that EncodeBase64 covers: it ends at used, not at the size, and does not go round
    // even for a wrap buffer. With 5 bytes used, offset 9 and length -1 give just the last byte.
    std::vector<uint8_t> UsedRange(int64_t offset, int64_t length) const {
        if (used == 0) return {};
        offset = std::min(std::max<int64_t>(offset, 0), used - 1);
        if (length < 0) length = used;
        if (offset + length > used) length = used - offset;
        return std::vector<uint8_t>(d.begin() + offset, d.begin() + offset + length);
    }
};

// CopyTo into a model destination, byte by byte.
void ModelCopy(const Model& from, int64_t offset, int64_t count, Model& to, int64_t destinationOffset) {
    // An empty source changes nothing, not even a grow destination. Neither side's cursor or phase
    // moves in any copy.
    const int64_t length = from.Size();
    if (length < 1) return;
    const bool sourceWraps = from.type == kBufferWrap;
    const bool mayGrow = to.type == kBufferGrow || to.Size() == 0;
    bool destinationWraps = to.type == kBufferWrap;
    if (count < 0) count = length;
    if (sourceWraps) {
        offset = ((offset % length) + length) % length;
    } else {
        offset = std::clamp<int64_t>(offset, 0, length - 1);
        // Only a source that does not wrap limits the count; a wrap source repeats its bytes as
        // often as asked.
        count = std::min(count, length - offset);
    }
    int64_t d = std::max<int64_t>(destinationOffset, 0);
    if (mayGrow && to.type == kBufferGrow) {
        if (d + count > INT32_MAX) return;
        // Grows to exactly the end of the copy, without doubling, and the bytes before the
        // destination offset become 0. The vector is resized directly because Resize could move
        // the cursor.
        if (d + count > to.Size()) to.d.resize(static_cast<size_t>(d + count), 0);
        destinationWraps = false;
    } else {
        if (to.Size() == 0) return;
        if (destinationWraps) {
            d %= to.Size();
        } else {
            if (d >= to.Size()) return;
            count = std::min(count, to.Size() - d);
        }
    }
    for (int64_t i = 0; i < count; ++i) {
        to.d[d] = from.d[offset];
        ++d;
        // The mark is set before d returns to 0, so reaching the last byte counts the whole buffer
        // as used. Four bytes at offset 5 of a 7-byte wrap destination fill 5, 6, 0 and 1 and
        // leave used at 7.
        to.Used(d);
        if (destinationWraps && d == to.Size()) d = 0;
        offset = sourceWraps ? (offset + 1) % length : offset + 1;
    }
}

// The fast type has a class of its own and the other types share one. The caller owns the result
// and deletes it.
IBuffer* Make(uint32_t type, int32_t size, int32_t alignment) {
    if (type == kBufferFast) return new Buffer_Fast(size, type, alignment);
    return new Buffer_Standard(size, type, alignment);
}

// Compares the full state, so a stray change shows at the step that made it. A failed ASSERT
// leaves only this function, and the caller must ask HasFatalFailure. The empty case skips memcmp,
// as an empty vector may hand out a null pointer.
void ExpectSame(const IBuffer& b, const Model& m, const std::string& step) {
    ASSERT_EQ(b.size, m.Size()) << step;
    ASSERT_EQ(b.cursor, m.cursor) << step;
    ASSERT_EQ(b.usedSize, m.used) << step;
    ASSERT_EQ(b.wrapPhase, m.phase) << step;
    ASSERT_TRUE(m.d.empty() || std::memcmp(b.data, m.d.data(), m.d.size()) == 0) << step;
}

TEST(BufferModel, RandomOperationsOnEveryType) {
    // The fixed seed repeats the same operations on each run, so the round and step in a failure
    // message can be reached again.
    std::mt19937 random(14130);
    // Evaluates all its arguments before choosing, so a random() among them advances the generator
    // even when its value is not picked.
    auto pick = [&](auto... values) {
        const int64_t all[] = {static_cast<int64_t>(values)...};
        return all[random() % sizeof...(values)];
    };
    const double numbers[] = {0, 1, -1, 255, 65535, 70000, 1e10, -129, 0.5, 3.75, -2.5e-6,
                              std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
    const char* texts[] = {"", "a", "xyz", "hello world"};
    for (int round = 0; round < 2000; ++round) {
        const auto type = static_cast<uint32_t>(random() % 5);
        const auto size = static_cast<int32_t>(pick(0, 1, 3, 6, 8, 17, 40));
        const auto requested = static_cast<int32_t>(pick(1, 2, 4, 8, 16, 300));
        IBuffer* b = Make(type, size, requested);
        // Takes the alignment the buffer settled on instead of the requested one; the model has to
        // divide by the same number, and how the buffer chooses it is not checked here.
        Model m{type, b->alignment, std::vector<uint8_t>(static_cast<size_t>(size), 0)};
        // Huge positions would make a grow buffer grow to gigabytes: they are kept for the others.
        const bool grows = type == kBufferGrow;
        // Favours the edges, just below, at and above the size, and for buffers that do not grow
        // also the INT32 limits about one time in six. The + 10 keeps the modulus above 0 for an
        // empty buffer.
        auto position = [&]() -> int64_t {
            const int64_t s = m.Size();
            if (!grows && random() % 6 == 0) {
                return pick(INT32_MAX, INT32_MIN, INT32_MAX - 3, int64_t{1} << 30, INT32_MIN + 1);
            }
            return pick(-5, -1, 0, 1, 2, 3, s - 1, s, s + 1, s + 7, static_cast<int64_t>(random() % (2 * s + 10)));
        };
        auto length = [&]() -> int64_t {
            const int64_t s = m.Size();
            // A wrap range is walked by the model one byte at a time: a few times round only.
            if (type != kBufferWrap && random() % 6 == 0) return pick(INT32_MAX, INT32_MIN, INT32_MAX - 1);
            return pick(-1, 0, 1, 2, s, s + 3, 3 * s + 5, static_cast<int64_t>(random() % (4 * s + 10)));
        };
        auto value = [&]() {
            const auto t = static_cast<uint32_t>(random() % 16);
            if (IsText(t) && random() % 8 != 0) return BufferValueOfText(t, texts[random() % 4]);
            if (random() % 4 == 0) return BufferValueOfInt64(t, static_cast<int64_t>(random()) << (random() % 40));
            return BufferValueOfNumber(t, numbers[random() % (sizeof numbers / sizeof numbers[0])]);
        };
        for (int step = 0; step < 60; ++step) {
            const int op = static_cast<int>(random() % 12);
            std::string what = fmt::format("round {} type {} size {} alignment {} step {} op {}", round, type, size,
                                           b->alignment, step, op);
            switch (op) {
                case 0: {
                    const BufferValue v = value();
                    what += fmt::format(" write type {}", v.type);
                    ASSERT_EQ(b->Write(v), m.Write(v)) << what;
                    break;
                }
                case 1: {
                    const auto t = static_cast<uint32_t>(random() % 16);
                    what += fmt::format(" read type {}", t);
                    const Read expected = Normal(m.ReadValue(t));
                    const Read got = FromValue(b->Read(t));
                    ASSERT_TRUE(got == expected) << what << ": " << Show(got) << " against " << Show(expected);
                    break;
                }
                case 2: {
                    const auto t = static_cast<uint32_t>(random() % 16);
                    const int64_t at = position();
                    what += fmt::format(" peek {} type {}", at, t);
                    const Read expected = Normal(m.Peek(at, t));
                    const Read got = FromValue(b->Peek(static_cast<int32_t>(at), t));
                    ASSERT_TRUE(got == expected) << what << ": " << Show(got) << " against " << Show(expected);
                    break;
                }
                case 3: {
                    const BufferValue v = value();
                    const int64_t at = position();
                    b->Poke(static_cast<int32_t>(at), v);
                    m.Poke(at, v);
                    break;
                }
                case 4: {
                    const std::string bytes = texts[random() % 4];
                    const std::vector<uint8_t> model(bytes.begin(), bytes.end());
                    ASSERT_EQ(b->WriteBytes(kBufferU8, bytes.data(), static_cast<int32_t>(bytes.size())),
                              m.WriteBytes(model))
                        << what;
                    break;
                }
                case 5: {
                    const BufferValue v = value();
                    const int64_t at = position(), n = length();
                    const int64_t stride = pick(-1, 0, 1, 2, 3, 5, 8);
                    const bool zero = random() % 3 != 0;
                    what += fmt::format(" fill {} {} type {} stride {} zero {}", at, n, v.type, stride, zero);
                    b->Fill(static_cast<int32_t>(at), static_cast<int32_t>(n), v, static_cast<int32_t>(stride), zero);
                    m.Fill(at, n, v, stride, zero);
                    break;
                }
                case 6: {
                    const auto kind = static_cast<int32_t>(random() % 4);
                    const int64_t at = grows ? position() : pick(INT32_MIN, INT32_MAX, position());
                    what += fmt::format(" seek {} {}", kind, at);
                    // Repeated relative seeks would add up, and a later write would grow the
                    // buffer to match. Leaving before either side moves keeps the two in step.
                    if (grows && kind == kBufferSeekRelative && m.cursor + at > 4096) break;
                    ASSERT_EQ(b->Seek(kind, static_cast<int32_t>(at)), m.Seek(kind, at)) << what;
                    break;
                }
                case 7: {
                    const auto n = static_cast<int32_t>(pick(0, 1, 5, 9, 24, 50));
                    b->Resize(n);
                    m.Resize(n);
                    break;
                }
                case 8: {
                    const auto otherType = static_cast<uint32_t>(random() % 5);
                    const auto otherSize = static_cast<int32_t>(pick(0, 2, 7, 20));
                    IBuffer* other = Make(otherType, otherSize, 1);
                    Model o{otherType, 1, std::vector<uint8_t>(static_cast<size_t>(otherSize), 0)};
                    const int64_t at = position(), n = length();
                    // A grow destination grows to its offset: small offsets only.
                    const int64_t to = otherType == kBufferGrow || otherSize == 0 ? pick(-1, 0, 3, 9) : position();
                    what += fmt::format(" copy {} {} to type {} size {} at {}", at, n, otherType, otherSize, to);
                    if (otherType != kBufferWrap && m.type == kBufferWrap && (n < 0 ? m.Size() : n) > 4096) break;
                    b->CopyTo(static_cast<int32_t>(at), static_cast<int32_t>(n), other, static_cast<int32_t>(to));
                    ModelCopy(m, at, n, o, to);
                    ExpectSame(*other, o, what);
                    delete other;
                    break;
                }
                case 9: {
                    const int64_t at = position(), n = length();
                    what += fmt::format(" crc {} {}", at, n);
                    const std::vector<uint8_t> bytes = m.WholeRange(at, n);
                    ASSERT_EQ(b->CRC32(static_cast<int32_t>(at), static_cast<int32_t>(n)),
                              Crc32Bytes(bytes.data(), static_cast<int32_t>(bytes.size())))
                        << what;
                    break;
                }
                case 10: {
                    const int64_t at = position(), n = length();
                    const std::vector<uint8_t> bytes = m.UsedRange(at, n);
                    // Base64 makes 4 characters from every 3 bytes or part of them, so 5 bytes
                    // need 8. The one extra place is room for a terminator and is dropped before
                    // the comparison.
                    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
                    Base64Encode(bytes.data(), static_cast<int32_t>(bytes.size()), text.data());
                    text.pop_back();
                    ASSERT_EQ(b->EncodeBase64(static_cast<int32_t>(at), static_cast<int32_t>(n)), text) << what;
                    break;
                }
                case 11: {
                    // The block operations of the file built-ins, as far as the cursor allows.
                    if (type == kBufferFast || (grows && m.cursor > 4096)) break;
                    char out[64];
                    const auto n = static_cast<int32_t>(random() % 20);
                    if (random() % 2 == 0) {
                        b->ReadBlock(out, 1, n);
                    } else {
                        b->WriteBlock("0123456789abcdefghij", 1, n);
                    }
                    // Bring the model to the buffer's state, which BufferTest checks case by case.
                    m.d.assign(b->data, b->data + b->size);
                    // The phase is not copied, so ExpectSame below still checks that the block
                    // operation left it alone.
                    m.cursor = b->cursor;
                    m.used = b->usedSize;
                    break;
                }
            }
            ExpectSame(*b, m, what);
            // Ends the test at the first mismatch; once the two states differ, every later step
            // would probably fail as well and bury the cause.
            if (HasFatalFailure()) {
                delete b;
                return;
            }
        }
        delete b;
    }
}

}  // namespace
}  // namespace tw
