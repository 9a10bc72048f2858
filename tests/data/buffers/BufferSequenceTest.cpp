// Random sequences of buffer built-ins with hostile arguments (negative, huge, NaN, the int32
// limits) on buffers of every type, checked against a plain model of each buffer's bytes: pokes,
// resizes and strided copies are modelled byte by byte, every other call must leave the bytes of
// the buffers it does not write alone, and every buffer keeps its invariants. The sanitizer
// catches any access outside a buffer.
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

#include "BufferTestCalls.h"

namespace tw::buftest {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// What one live buffer should look like. Type and alignment are kept as they were at creation, and
// bytes has the buffer's full size, used or not; CheckAll compares all of it after every step.
struct Model {
    int32_t index;
    uint32_t type;
    int32_t alignment;
    std::vector<uint8_t> bytes;
};

// The % of C++ keeps the sign of the left side, so -7 % 5 is -2 and becomes 3 here. The size must
// be above 0, which callers check first for empty buffers.
int64_t Modulo(int64_t value, int64_t size) {
    const int64_t r = value % size;
    return r < 0 ? r + size : r;
}

// What a poke of the type stores for a value; nothing for a type it does not know.
std::vector<uint8_t> Encode(int32_t type, const twval& value) {
    // Lays out the low n bytes, lowest first: 65537 is 0x00010001, so it gives 01 as one byte and
    // 01 00 as two.
    auto little = [](uint64_t bits, int n) {
        std::vector<uint8_t> out;
        for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
        return out;
    };
    // Signed and unsigned types of one width share a case, as only the low bits are stored: -1
    // gives FF bytes either way.
    switch (type) {
        case kBufferU8:
        case kBufferS8: return little(static_cast<uint32_t>(ArgToInt32(value)), 1);
        case kBufferU16:
        case kBufferS16: return little(static_cast<uint32_t>(ArgToInt32(value)), 2);
        case kBufferU32:
        case kBufferS32: return little(static_cast<uint32_t>(ArgToInt32(value)), 4);
        case kBufferF32: {
            const float f = ArgToFloat(value);
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            return little(bits, 4);
        }
        case kBufferF64: {
            const double d = ArgToReal(value);
            uint64_t bits;
            std::memcpy(&bits, &d, 8);
            return little(bits, 8);
        }
        case kBufferBool: return {static_cast<uint8_t>(ArgToBool(value) ? 1 : 0)};
        case kBufferString:
        case kBufferText: {
            const std::string text = ArgToString(value)->Copy();
            std::vector<uint8_t> out(text.begin(), text.end());
            // The string type alone carries an ending zero; an empty text therefore takes one byte
            // as a string and none as text.
            if (type == kBufferString) out.push_back(0);
            return out;
        }
        default: return {};
    }
}

// An error object keeps its words in the message property; any other raised value is turned into
// text directly.
std::string Text(const twval& v) {
    if (VXObjectBase* error = ValueToObjectOrNull(v)) return ArgToString(error->GetPropertyByName("message"))->Copy();
    return ArgToString(v)->Copy();
}

// Drives one random run. Each step picks a live buffer, makes one kind of call on it, brings the
// model up to date and then compares every live buffer with its model. A seed repeats its run
// under the same standard library; uniform_int_distribution may pick differently under another.
class Sequence {
public:
    explicit Sequence(uint32_t seed) : rng_(seed) {}

    void Run(int steps) {
        for (int step = 0; step < steps; ++step) {
            // Creates at most one buffer a step, so the first step runs with a single buffer and
            // the copies must cope with having no partner. From two buffers up, one step in six
            // adds another until there are eight.
            if (live_.size() < 2 || (live_.size() < 8 && Pick(6) == 0)) Create();
            try {
                Step();
            } catch (const ScriptException& e) {
                // Expected errors are caught in Try. What arrives here comes from a built-in
                // called directly, which is not supposed to raise with these arguments.
                ADD_FAILURE() << last_ << " raised " << Text(e.value);
            }
            CheckAll();
            // A failed ASSERT only leaves the function it stands in, so the run has to ask for
            // failures itself. It stops at the first one, because later steps would build on a
            // model that no longer matches.
            if (HasFatalFailure() || HasFailure()) {
                ADD_FAILURE() << "after step " << step << ": " << last_;
                return;
            }
        }
    }

private:
    // Covers the non-fatal failures only, which is why Run asks for both kinds.
    static bool HasFailure() { return ::testing::Test::HasNonfatalFailure(); }
    static bool HasFatalFailure() { return ::testing::Test::HasFatalFailure(); }

    // Gives 0 to n - 1. The n must be at least 1: with 0 the subtraction would wrap round to the
    // largest size_t.
    size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
    template <class T>
    const T& OneOf(const std::vector<T>& pool) {
        // The result refers into the pool, so the pool must outlive its use; the pools kept by
        // callers are static for that reason and to be built once.
        return pool[Pick(pool.size())];
    }

    // Mixes places inside the small buffers with ones before, behind and far beyond them, and with
    // numbers that need converting. Several calls also take their sizes from here.
    twval Offset() {
        static const std::vector<twval> pool = {I(0),  I(1),         I(2),         I(3),      I(5),       I(7),
                                                I(8),  I(15),        I(-1),        I(-7),     I(100),     I(INT32_MAX),
                                                I(INT32_MIN), D(kNaN), D(1e12), D(-1e12), D(2.75), D(-0.5)};
        return OneOf(pool);
    }
    // A wrap buffer digests as many bytes as it is asked for, round and round: 2^31 of them is a
    // benchmark, not a test.
    twval DigestSize() {
        static const std::vector<twval> pool = {I(0), I(1), I(7), I(100), I(-1), I(INT32_MIN), D(kNaN), D(1e12)};
        return OneOf(pool);
    }
    twval Stride() {
        static const std::vector<twval> pool = {I(0),  I(1),         I(2),         I(3),   I(-1),
                                                I(-4), I(7),         I(INT32_MAX), I(INT32_MIN), D(kNaN)};
        return OneOf(pool);
    }
    // Goes up to INT32_MAX blocks, which the strided model can follow only because it skips
    // repeating rounds.
    twval Count() {
        static const std::vector<twval> pool = {I(0), I(1), I(2), I(3), I(5), I(100), I(-1), I(INT32_MAX), D(kNaN)};
        return OneOf(pool);
    }
    twval DataType() {
        // 1 to 13 are the types the model of a poke accepts; 0, 14, -1, 99 and NaN are there to be
        // turned down or ignored.
        static const std::vector<twval> pool = {I(1),  I(2),  I(3),  I(4),  I(5), I(6),  I(7),   I(8),
                                                I(9),  I(10), I(11), I(12), I(13), I(0), I(14), I(-1), I(99), D(kNaN)};
        return OneOf(pool);
    }
    twval ValueFor(const twval& type) {
        static const std::vector<twval> texts = {S(""), S("a"), S("héllo"), S("0123456789abcdefghij")};
        static const std::vector<twval> numbers = {I(0),    I(1),      I(255),      I(-1),        I(65537),
                                                   D(2.5),  D(-2.5),   D(kNaN),     D(1e12),      D(-1e12),
                                                   D(INFINITY), D(0.1), BoxInt64(3000000000), I(INT32_MIN)};
        // The type is converted just as the model converts it, so a text goes with the two text
        // types and a number with everything else, unknown types included.
        const int32_t t = ArgToInt32(type);
        return t == kBufferString || t == kBufferText ? OneOf(texts) : OneOf(numbers);
    }

    // The reference points into live_, so it is good only until a buffer is added or removed.
    Model& AnyLive() { return live_[Pick(live_.size())]; }
    IBuffer& Of(const Model& m) { return *GetBuffer(m.index); }

    void Create() {
        static const std::vector<int32_t> sizes = {0, 1, 3, 5, 8, 16, 33};
        // Includes 300, which is no power of two, and values too large for one byte.
        static const std::vector<int32_t> alignments = {1, 2, 4, 8, 300, 512, 1024};
        const int32_t size = OneOf(sizes);
        const auto type = static_cast<int32_t>(Pick(5));
        const int32_t alignment = OneOf(alignments);
        const int32_t index = CallInt("buffer_create", {I(size), I(type), I(alignment)});
        // Bytes of their own, so that a copy of the wrong bytes shows.
        IBuffer& b = *GetBuffer(index);
        for (int32_t i = 0; i < b.size; ++i) b.data[i] = static_cast<unsigned char>(Pick(256));
        Adopt(index);
    }
    // The model copies size, type and alignment from the buffer itself, not from the arguments of
    // the creating call, so later checks hold them to what the buffer had at the start.
    void Adopt(int32_t index) {
        const IBuffer& b = *GetBuffer(index);
        live_.push_back(Model{index, b.type, b.alignment, std::vector<uint8_t>(b.data, b.data + b.size)});
    }
    // Accepts the bytes as they now are after a call whose result is not modelled. For that step
    // the comparison then says nothing about this buffer's bytes, but it still guards all the
    // others.
    void Resync(Model& m) {
        const IBuffer& b = Of(m);
        m.bytes.assign(b.data, b.data + b.size);
    }

    // A grow destination is enlarged to hold every block, up to 2 GiB: what the script asked for,
    // and too much memory for a test. Copies that would need more than 2 GiB are refused and stay in.
    static bool GrowsPastAMebibyte(int32_t n, int32_t count, int32_t dstOffset, int32_t dstStride, const Model& to) {
        if (n <= 0 || count <= 0) return false;
        const int64_t start = dstOffset < 0 && !to.bytes.empty() ? 0 : dstOffset;
        // Counted in 64 bits, since a stride times a count can pass the int32 range. A negative
        // stride moves backwards and adds no length.
        const int64_t span = int64_t{dstStride} * (count - 1);
        const int64_t needed = start + n + (span < 1 ? 0 : span);
        // One block of INT32_MAX bytes at offset 0 needs 2147483647 bytes and is left out; at
        // offset 1 it needs one more, so the call is made and must be refused.
        return needed > (int64_t{1} << 20) && needed <= INT32_MAX;
    }

    // Calls a built-in; a raised error is one of the outcomes.
    bool Try(const char* name, std::vector<twval> args) {
        // Set before the call so that a failure message names it. Only the pointer is kept, so
        // names must be literals or other text that lasts.
        last_ = name;
        try {
            Call(name, std::move(args));
            return true;
        } catch (const ScriptException&) {
            // After false the callers for pokes, strided copies and resizes leave their model
            // alone, so CheckAll demands that a raising call changed no byte.
            return false;
        }
    }

    // A case that ends in break goes on to the size check at the bottom. One that ends in return
    // skips it, because the buffer may have changed size or is gone.
    void Step() {
        Model& m = AnyLive();
        IBuffer& b = Of(m);
        const twval index = I(m.index);
        const int32_t oldSize = b.size;
        switch (Pick(17)) {
            case 0: {  // pokes are modelled
                const twval type = DataType();
                const twval value = ValueFor(type);
                const twval offset = Offset();
                if (Try("buffer_poke", {index, offset, type, value})) Poke(m, ArgToInt32(offset), ArgToInt32(type), value);
                break;
            }
            case 1: {  // strided copies are modelled
                if (live_.size() < 2) break;
                Model& to = AnyLive();
                // Source and destination are always different buffers, so the model never has to
                // decide what overlapping blocks would do.
                if (to.index == m.index) break;
                // The order is source offset, block size, source stride, block count, destination
                // offset, destination stride.
                const twval args[] = {Offset(), Offset(), Stride(), Count(), Offset(), Stride()};
                if (to.type == kBufferGrow && GrowsPastAMebibyte(ArgToInt32(args[1]), ArgToInt32(args[3]),
                                                                 ArgToInt32(args[4]), ArgToInt32(args[5]), to)) {
                    break;
                }
                if (Try("buffer_copy_stride", {index, args[0], args[1], args[2], args[3], I(to.index), args[4], args[5]}))
                    Stride(m, ArgToInt32(args[0]), ArgToInt32(args[1]), ArgToInt32(args[2]), ArgToInt32(args[3]), to,
                           ArgToInt32(args[4]), ArgToInt32(args[5]));
                break;
            }
            case 2: {  // resizes are modelled
                static const std::vector<twval> sizes = {I(0), I(1), I(4), I(9), I(17), I(40), I(-1), I(INT32_MIN),
                                                         D(kNaN)};
                const twval size = OneOf(sizes);
                // Added bytes must be zero. A negative size has to raise: if the call returned,
                // the cast would ask the vector for an enormous length.
                if (Try("buffer_resize", {index, size})) m.bytes.resize(static_cast<size_t>(ArgToInt32(size)), 0);
                return;  // the size may change on every type
            }
            case 3: {
                // A grow buffer's write past a far cursor would make a buffer of gigabytes.
                if (b.type == kBufferGrow && b.cursor > 4096) Call("buffer_seek", {index, I(0), I(0)});
                const twval type = DataType();
                Try("buffer_write", {index, type, ValueFor(type)});
                // Runs whether or not the write raised, so a write that stopped half way is
                // accepted as it stands.
                Resync(m);
                break;
            }
            case 4: Try("buffer_read", {index, DataType()}); break;
            case 5: {
                const twval offset = Offset();
                last_ = "buffer_peek";
                // Called directly, so an offset outside the buffer must return without raising;
                // only an offset inside has a known byte to compare with.
                const twval value = Call("buffer_peek", {index, offset, I(kBufferU8)});
                const int32_t at = ArgToInt32(offset);
                if (at >= 0 && at < b.size) {
                    EXPECT_EQ(ArgToInt32(value), m.bytes[static_cast<size_t>(at)]) << at;
                }
                // The second peek may have any type and may raise; what counts is that it changes
                // nothing and stays within the buffer.
                Try("buffer_peek", {index, Offset(), DataType()});
                break;
            }
            case 6: {
                static const std::vector<twval> kinds = {I(0), I(1), I(2), I(-1), I(3), D(kNaN)};
                Try("buffer_seek", {index, OneOf(kinds), Offset()});
                break;
            }
            case 7: {
                const twval type = DataType();
                Try("buffer_fill", {index, Offset(), type, ValueFor(type), Offset()});
                Resync(m);
                break;
            }
            case 8: {
                Model& to = AnyLive();
                if (to.index == m.index) break;
                const twval from = Offset();
                const twval size = Offset();
                const twval at = Offset();
                // A grow destination grows to the destination offset plus the count, which a wrap
                // source does not cut to its size (the same 2 GiB as above).
                const bool far = ArgToInt32(at) > (1 << 20) || (m.type == kBufferWrap && ArgToInt32(size) > (1 << 20));
                if (to.type == kBufferGrow && far) break;
                Try("buffer_copy", {index, from, size, I(to.index), at});
                // Only the destination is brought up to date, so CheckAll still shows whether the
                // copy altered its source.
                Resync(to);
                return;  // a grow destination may grow
            }
            case 9: {
                static const char* const digests[] = {"buffer_md5", "buffer_sha1", "buffer_crc32",
                                                      "buffer_base64_encode"};
                // These calls only read, so the model stays as it is and any changed byte counts
                // as a failure.
                Try(digests[Pick(4)], {index, Offset(), DigestSize()});
                break;
            }
            case 10: {
                static const std::vector<twval> texts = {S("AAEC"), S("////"), S(""), S("QUJD REVG"), S("x"),
                                                         S("QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo=")};
                Try("buffer_base64_decode_ext", {index, OneOf(texts), Offset()});
                Resync(m);
                return;
            }
            case 11: {
                const int32_t before = b.usedSize;
                const twval size = Offset();
                if (Try("buffer_set_used_size", {index, size})) {
                    // The used size never shrinks and never passes the buffer's size. With 5 of 16
                    // bytes used, asking for 3 or -1 keeps 5, and asking for 100 gives 16.
                    EXPECT_EQ(b.usedSize, std::min(std::max(ArgToInt32(size), before), b.size));
                }
                break;
            }
            case 12: {
                const int32_t made = CallInt("buffer_compress", {index, Offset(), Offset()});
                last_ = "buffer_compress";
                // The range is random, so -1 is a fair answer. Buffers made here are deleted at
                // once and never join live_, which keeps the number of live buffers within its
                // limit.
                if (made >= 0) {
                    const int32_t back = CallInt("buffer_decompress", {I(made)});
                    if (back >= 0) Call("buffer_delete", {I(back)});
                    Call("buffer_delete", {I(made)});
                }
                break;
            }
            case 13: {
                // The random bytes are seldom a valid stream; the call has to answer -1 for them
                // rather than raise.
                const int32_t made = CallInt("buffer_decompress", {index});
                last_ = "buffer_decompress";
                if (made >= 0) Call("buffer_delete", {I(made)});
                break;
            }
            case 14:
                EXPECT_EQ(ValuePointer(Call("buffer_get_address", {index})), static_cast<void*>(b.data));
                EXPECT_EQ(CallInt("buffer_get_type", {index}), static_cast<int32_t>(m.type));
                // The pool is a temporary, but it lives until the end of this statement, long
                // enough for the picked value to be copied.
                Try("buffer_exists", {OneOf(std::vector<twval>{Offset(), S("1"), kUndefined, kNull})});
                break;
            case 15:
                if (live_.size() > 2) {
                    last_ = "buffer_delete";
                    Call("buffer_delete", {index});
                    // The distance from the start of the vector is the position of m. Both m and b
                    // are stale after this, hence the return.
                    live_.erase(live_.begin() + (&m - live_.data()));
                    return;
                }
                break;
            default: {
                static const std::vector<twval> types = {I(1), I(5), I(11), I(12), I(7)};
                Try("buffer_read", {index, OneOf(types)});
                Try("buffer_tell", {index});
                break;
            }
        }
        // Resync takes over whatever size it finds, so CheckAll alone would miss a buffer that
        // changed size in such a step. Only grow buffers may do that here.
        if (b.type != kBufferGrow) {
            EXPECT_EQ(b.size, oldSize) << last_;
        }
    }

    // Works out what a poke that did not raise should have done. A negative offset or an unknown
    // type changes nothing, and no type of buffer gets larger through a poke.
    void Poke(Model& m, int32_t offset, int32_t type, const twval& value) {
        if (offset < 0 || type < 1 || type > 13) return;
        const int64_t size = static_cast<int64_t>(m.bytes.size());
        if (m.type == kBufferFast) {
            // A fast buffer takes only unsigned bytes at a place inside its size; any other type
            // leaves it unchanged.
            if (type == kBufferU8 && offset < size) m.bytes[static_cast<size_t>(offset)] = Encode(type, value)[0];
            return;
        }
        if (type == kBufferF16 || type == kBufferU64) {  // stored by conversions the model does not repeat
            Resync(m);
            return;
        }
        const std::vector<uint8_t> bytes = Encode(type, value);
        const auto n = static_cast<int64_t>(bytes.size());
        if (m.type == kBufferWrap) {
            // Without this the Modulo below would divide by zero.
            if (size == 0) return;
            // Every byte finds its place on its own: four bytes poked at offset 7 of an eight-byte
            // buffer land on 7, 0, 1 and 2.
            for (int64_t k = 0; k < n; ++k) m.bytes[static_cast<size_t>(Modulo(offset + k, size))] = bytes[static_cast<size_t>(k)];
        } else if (offset + n <= size) {
            // All or nothing: four bytes at offset 6 of an eight-byte buffer would end at 10, so
            // none of them is stored.
            std::copy(bytes.begin(), bytes.end(), m.bytes.begin() + offset);
        }
    }

    // The strided copy byte by byte, with two shortcuts that change nothing: a block or a round of
    // blocks that repeats positions already written writes the same bytes again.
    void Stride(Model& src, int32_t srcOffset, int32_t n, int32_t srcStride, int32_t count, Model& dst,
                int32_t dstOffset, int32_t dstStride) {
        if (n <= 0 || count <= 0) return;
        const bool srcWraps = src.type == kBufferWrap;
        const bool dstWraps = dst.type == kBufferWrap;
        int64_t s0 = srcOffset;
        int64_t d0 = dstOffset;
        const auto S = static_cast<int64_t>(src.bytes.size());
        if (s0 < 0) {
            if (S == 0) return;
            // A negative start counts from the end whatever the buffer type, so -1 in eight bytes
            // becomes 7. A start past the end is not folded here.
            s0 = Modulo(s0, S);
        }
        if (d0 < 0) {
            if (dst.bytes.empty()) return;
            d0 = Modulo(d0, static_cast<int64_t>(dst.bytes.size()));
        }
        if (dst.type == kBufferGrow) {
            const int64_t span = int64_t{dstStride} * (count - 1);
            // The last block decides the length: start 6, blocks of 4, stride 5 and count 3 need 6
            // + 4 + 10 = 20 bytes.
            const int64_t needed = d0 + n + (span < 1 ? 0 : span);
            if (needed > INT32_MAX) return;
            // The growth comes before the first byte is copied, so the destination stays enlarged
            // with zeros even when the source turns out to be out of range.
            if (needed > static_cast<int64_t>(dst.bytes.size())) dst.bytes.resize(static_cast<size_t>(needed), 0);
        }
        // Measured after the growth, as the bounds and the wrapping below go by the new size.
        const auto D = static_cast<int64_t>(dst.bytes.size());
        if (S == 0 || D == 0) return;
        // Maps the start positions of a block pair to the round in which they last came up.
        std::map<std::pair<int64_t, int64_t>, int64_t> seen;
        for (int64_t i = 0; i < count; ++i) {
            const auto state = std::make_pair(srcWraps ? Modulo(s0 + i * srcStride, S) : s0 + i * srcStride,
                                              dstWraps ? Modulo(d0 + i * dstStride, D) : d0 + i * dstStride);
            if (auto it = seen.find(state); it != seen.end()) {
                const int64_t period = i - it->second;
                // Whole rounds are left out and the rest is still copied. With 100 blocks, round 6
                // matching round 0 gives a period of 6 and skips 94 / 6 * 6 = 90, so the copy goes
                // on at block 96.
                const int64_t skipped = (count - i) / period * period;
                if (skipped > 0) {
                    // One less than the skip, because the loop adds the last one itself.
                    i += skipped - 1;
                    continue;
                }
            }
            seen[state] = i;
            int64_t k = 0;
            if (srcWraps && dstWraps) {
                // When both sides wrap, the pairing of source and destination bytes repeats after
                // the least common multiple of the sizes. For sizes 8 and 3 that is 24; a block of
                // 100 then starts at 72 and still copies 28 bytes, more than a full round.
                const int64_t round = std::lcm(S, D);
                if (n > 2 * round) k = (n - round) / round * round;
            }
            for (; k < n; ++k) {
                int64_t sp = s0 + i * srcStride + k;
                int64_t dp = d0 + i * dstStride + k;
                if (srcWraps) {
                    sp = Modulo(sp, S);
                } else if (sp < 0 || sp >= S) {
                    // Running off a side that does not wrap ends the whole copy, not just this
                    // block. Bytes already written stay: a block of 4 from offset 6 of an
                    // eight-byte source copies two bytes and stops.
                    return;
                }
                if (dstWraps) {
                    dp = Modulo(dp, D);
                } else if (dp < 0 || dp >= D) {
                    return;
                }
                dst.bytes[static_cast<size_t>(dp)] = src.bytes[static_cast<size_t>(sp)];
            }
        }
    }

    void CheckAll() {
        for (const Model& m : live_) {
            const IBuffer* b = GetBuffer(m.index);
            ASSERT_NE(b, nullptr) << m.index;
            // Must hold before the comparison below, which reads as many bytes from the buffer as
            // the model has.
            ASSERT_EQ(b->size, static_cast<int32_t>(m.bytes.size())) << "buffer " << m.index;
            // An empty buffer has no bytes to compare, and its data pointer need not be usable for
            // memcmp.
            if (b->size > 0) {
                EXPECT_EQ(std::memcmp(b->data, m.bytes.data(), m.bytes.size()), 0)
                    << "bytes of buffer " << m.index << " (type " << m.type << ")";
            }
            EXPECT_EQ(b->type, m.type);
            EXPECT_EQ(b->alignment, m.alignment);
            EXPECT_GE(b->usedSize, 0);
            EXPECT_LE(b->usedSize, b->size);
            EXPECT_GE(b->cursor, 0);
            EXPECT_GE(b->wrapPhase, 0);
            // With the check for at least 0 above, this also requires an alignment of 1 or more.
            EXPECT_LT(b->wrapPhase, b->alignment);
        }
    }

    std::mt19937 rng_;
    std::vector<Model> live_;
    const char* last_ = "";
};

TEST_F(BufferTest, RandomSequencesOfBuiltinsKeepEveryBufferTrue) {
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        // Adds the seed to every failure message of this round, which is needed to repeat it.
        SCOPED_TRACE(seed);
        Sequence(seed).Run(2500);
        // A new Sequence starts without any models, so the buffers of the last seed are removed
        // before the next one begins.
        ClearBuffersAndEvents();
        if (HasFailure()) return;
    }
}

}  // namespace
}  // namespace tw::buftest
