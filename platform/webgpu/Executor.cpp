// The shader executor: one loop over the lowered instructions, each instruction a loop over 64
// lanes. Arithmetic runs on every lane; variable, buffer and texture writes honour the execution
// mask, which structured control flow narrows and widens through a stack of frames.
#include "webgpu/Executor.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "webgpu/ExecutorRun.h"
#include "webgpu/Internal.h"
#include "webgpu/LaneBuiltins.h"
#include "wgsl/Ir.h"
#include "wgsl/Program.h"
#include "wgsl/Types.h"

namespace tw::gpu {

// Named, not anonymous: the library compiles several files as one unit.
namespace exec {

using wgsl::ir::Function;
using wgsl::ir::Inst;
using wgsl::ir::IoKind;
using wgsl::ir::IoSlot;
using wgsl::ir::kNoReg;
using wgsl::ir::Op;
using wgsl::ir::ScalarKind;
using wgsl::ir::TextureOp;

// Ids start at 1 because a Registers file with id 0 holds no stage's constants yet.
std::atomic<uint64_t> gNextStageId{1};

// The atomic increment gives stages built on different threads distinct ids. RegistersFor compares
// ids rather than addresses, so a new stage placed where a destroyed one lay is not mistaken for
// it.
uint64_t NextStageId() { return gNextStageId.fetch_add(1); }

// What a batch program's `user` points at.
struct ShaderPair {
    // The pair holds a share of both modules, so whatever the lowered functions refer to inside
    // them lives as long as the pair does.
    std::shared_ptr<const wgsl::Program> vertexModule, fragmentModule;
    Stage vertex, fragment;
    bool hasFragment = false;
    std::string label;
    // Points at the BatchProgram in the same Owner. FragmentStage reads varyingCount through it,
    // since the callback is handed the pair alone.
    BatchProgram* self = nullptr;
    std::mutex errorMutex;
    // Written once, under errorMutex and before `failed` is set. After that it does not change, so
    // the pointer ErrorOf returns stays valid for the life of the pair.
    std::string error;
    std::atomic<bool> failed{false};

    // Batches on several threads can run out of budget in the same draw. The first to take the
    // lock writes the message and later ones return early. `failed` is set last, so a reader that
    // sees it true finds the finished text.
    void Fail(const char* stage) {
        std::lock_guard<std::mutex> lock(errorMutex);
        if (failed.load()) return;
        error = "shader \"" + label + "\": the " + stage + " stage ran past its instruction budget (" +
                std::to_string(kBatchInstructionBudget) + " instructions per batch of 64 lanes); the draw stops there";
        failed.store(true);
    }
};

// ---- Per-thread registers ----

struct FreeAligned {
    // Memory from std::aligned_alloc must go back through std::free; the default delete[] of
    // unique_ptr would be undefined here.
    void operator()(uint32_t* p) const { std::free(p); }
};

// A thread's registers for one stage: constants are written when the thread first runs the stage
// and stay, since no instruction writes a constant register.
struct Registers {
    // The stage whose constants the file holds now, or 0 for none.
    uint64_t id = 0;
    // Counted in 32-bit words, not bytes.
    size_t capacity = 0;
    std::unique_ptr<uint32_t[], FreeAligned> words;
};
// VertexStage uses file 0 and FragmentStage file 1, so a thread that alternates between the two
// does not rewrite the constants at every switch.
thread_local Registers tRegisters[2 + kComputeFiles];

// Returns the calling thread's register file, grown if needed and with the stage's constants in
// place. Other registers keep whatever the last batch left, so the stages must fill their input
// rows themselves. A function with 10 registers needs 11 * 64 = 704 words, or 2816 bytes.
uint32_t* RegistersFor(const Stage& stage, int which) {
    Registers& r = tRegisters[which];
    size_t need = size_t(stage.fn.registers + 1) * kLanes;
    if (r.capacity < need) {
        // Rounded up to a multiple of 64, since aligned_alloc expects the size to be a multiple of
        // the alignment.
        size_t bytes = (need * 4 + 63) & ~size_t(63);
        r.words.reset(static_cast<uint32_t*>(std::aligned_alloc(64, bytes)));
        std::memset(r.words.get(), 0, bytes);
        r.capacity = need;
        // The new block has zeros where the constants were, so the id is dropped to force the
        // refill below even for the same stage.
        r.id = 0;
    }
    if (r.id != stage.id) {
        uint32_t* w = r.words.get();
        // A constant is repeated across all 64 lanes, so the lane loops read it like any other row
        // and need no special case for it.
        for (const auto& [reg, word] : stage.fn.constants) std::fill_n(w + size_t(reg) * kLanes, kLanes, word);
        r.id = stage.id;
    }
    return r.words.get();
}

// ---- Running ----

inline float* RowF(uint32_t* R, uint32_t reg) { return reinterpret_cast<float*>(R + size_t(reg) * kLanes); }
// The register number is widened before it is multiplied by the lane count, so the word offset is
// computed in size_t.
inline int32_t* RowI(uint32_t* R, uint32_t reg) { return reinterpret_cast<int32_t*>(R + size_t(reg) * kLanes); }

#if defined(__x86_64__)
// MaskOf eight lanes at a time.
__attribute__((target("avx2"))) LaneMask MaskOfAvx2(const uint32_t* row) {
    LaneMask m = 0;
    for (uint32_t l = 0; l < kLanes; l += 8) {
        // Shifting left by 31 moves bit 0 of each word into its sign bit, which movemask then
        // collects, one bit per lane.
        __m256i v = _mm256_slli_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + l)), 31);
        // The eight bits are widened to 64 before the shift, as l goes up to 56. If lanes 8 and 10
        // are set, the second round gathers 0b101 and contributes 0x500.
        m |= LaneMask(uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(v)))) << l;
    }
    return m;
}
#endif

// Only bit 0 of a word counts, so a condition row must hold 0 or 1: a word of 2 would read as
// false here, although Select would take it as true. The comparisons and ToBool produce exactly 0
// or 1 for this reason.
LaneMask MaskOf(const uint32_t* row) {
    LaneMask m = 0;
#if defined(__SSE2__)
    // Four lanes at a time: bit 0 of each word to its sign bit, and the signs gathered.
    for (uint32_t l = 0; l < kLanes; l += 4) {
        __m128i v = _mm_slli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + l)), 31);
        // Widened to LaneMask before the shift, because a shift by 32 or more does not fit a
        // 32-bit value.
        m |= LaneMask(uint32_t(_mm_movemask_ps(_mm_castsi128_ps(v)))) << l;
    }
#else
    for (uint32_t l = 0; l < kLanes; ++l) m |= LaneMask(row[l] & 1u) << l;
#endif
    return m;
}

// INT32_MAX has no exact f32: it rounds up to 2^31, and converting that to int32_t is undefined.
// Neighbouring floats just below 2^31 are 128 apart, which gives 2^31 - 128; below 2^32 they are
// 256 apart.
constexpr float kI32Max = 2147483520.0f;   // the largest f32 below 2^31
constexpr float kU32Max = 4294967040.0f;   // the largest f32 below 2^32

// Gathers the argument and result rows of one call and hands them to the lane library. `index`
// selects both the call and the shape that Prepare computed for it, so the two tables must stay
// parallel. No mask is involved: the result is written for all lanes.
[[gnu::noinline]] void RunBuiltin(const Stage& stage, uint32_t index, uint32_t* R) {
    const wgsl::ir::BuiltinCall& c = stage.fn.builtins[index];
    LaneCall call;
    call.builtin = c.builtin;
    call.result = c.result;
    call.argCount = c.argCount;
    for (uint32_t i = 0; i < c.argCount; ++i) {
        call.params[i] = c.params[i];
        call.args[i] = Row(R, c.args[i]);
    }
    call.out = Row(R, c.dst);
    call.lanes = kLanes;
    const LaneCallShape& shape = stage.builtinShapes[index];
    // A builtin that is not handled yields zeros in every result row instead of values from an
    // earlier batch. A result of three leaves clears 3 * 64 * 4 = 768 bytes.
    if (!CallLaneBuiltin(call, shape)) std::memset(call.out, 0, size_t(shape.outLeaves) * kLanes * 4);
}

// Loads, stores and size queries are finished in the first switch and return there. What falls
// through is a sampling operation: the second switch chooses how the level of detail is found,
// then gradients are added where the texture needs them, and SampleLanes does the rest.
[[gnu::noinline]] void RunTexture(const Stage& stage, uint32_t index, Context& ctx, LaneMask cur) {
    // Stands in for operands the call does not have, so the row pointers passed on can be read
    // without a null test.
    static const uint32_t zeros[kLanes] = {};
    const wgsl::ir::TextureCall& c = stage.fn.textureCalls[index];
    uint32_t* R = ctx.R;
    const LaneTexture& tex = ctx.textures[c.binding];
    auto rowOr = [&](uint32_t reg) -> const uint32_t* { return reg == kNoReg ? zeros : Row(R, reg); };
    switch (c.op) {
        case TextureOp::Load:
        case TextureOp::Store: {
            // Coordinates past coordCount read as zero: with two of them, the third pointer is the
            // zero row.
            const int32_t* coord[3];
            for (uint32_t i = 0; i < 3; ++i)
                coord[i] = reinterpret_cast<const int32_t*>(i < c.coordCount ? Row(R, c.coord + i) : zeros);
            const int32_t* layer = reinterpret_cast<const int32_t*>(rowOr(c.layer));
            if (c.op == TextureOp::Store) {
                alignas(64) uint32_t value[4][kLanes];
                for (uint32_t k = 0; k < 4; ++k) std::memcpy(value[k], Row(R, c.value + k), sizeof value[k]);
                // ctx.writable is applied on top of the execution mask because a fragment batch
                // also runs lanes that are not live, and those must not change the texture.
                StoreLanes(tex, coord, c.layer == kNoReg ? nullptr : layer, value, cur & ctx.writable);
                return;
            }
            // Texels arrive in a local block of four rows, as the destination may have fewer
            // leaves than that and may share registers with the coordinates.
            alignas(64) uint32_t out[4][kLanes];
            LoadLanes(tex, coord, c.layer == kNoReg ? nullptr : layer, reinterpret_cast<const int32_t*>(rowOr(c.lod)),
                      cur, out);
            for (uint32_t k = 0; k < c.dstLeaves; ++k) std::memcpy(Row(R, c.dst + k), out[k], sizeof out[k]);
            return;
        }
        case TextureOp::Dimensions:
        case TextureOp::NumLevels:
        case TextureOp::NumLayers:
        case TextureOp::NumSamples: {
            int32_t level = 0;
            // With no lane active, countr_zero would return 64 and index past the row, so the
            // level stays 0 in that case. Otherwise the first active lane supplies it: a mask of
            // 0b1100 reads lane 2.
            if (c.lod != kNoReg && cur) level = RowI(R, c.lod)[std::countr_zero(cur)];
            uint32_t size[3] = {0, 0, 0}, levels = 0, layers = 0;
            TextureSize(tex, level, size, &levels, &layers);
            for (uint32_t k = 0; k < c.dstLeaves; ++k) {
                uint32_t v = c.op == TextureOp::Dimensions ? size[k] : c.op == TextureOp::NumLevels ? levels
                             : c.op == TextureOp::NumLayers ? layers : 1u;
                // The answer is the same for all lanes, so each result leaf is one value spread
                // over its row.
                std::fill_n(Row(R, c.dst + k), kLanes, v);
            }
            return;
        }
        default: break;
    }
    SampleRequest req;
    alignas(64) float ddx[3][kLanes], ddy[3][kLanes];
    // The level operand for operations that sample at level 0 without a register for it.
    alignas(64) float lodZero[kLanes] = {};
    for (uint32_t i = 0; i < c.coordCount && i < 3; ++i) req.coord[i] = RowF(R, c.coord + i);
    req.layer = c.layer == kNoReg ? nullptr : RowI(R, c.layer);
    for (int i = 0; i < 3; ++i) req.offset[i] = c.offset[i];
    req.depthRef = c.depthRef == kNoReg ? nullptr : RowF(R, c.depthRef);
    // Set for the operations whose level comes from how the coordinates change between
    // neighbouring pixels.
    bool implicit = false;
    switch (c.op) {
        case TextureOp::Sample:
        case TextureOp::SampleCompare: req.mode = LodMode::Implicit, implicit = true; break;
        case TextureOp::SampleBias:
            req.mode = LodMode::Bias, implicit = true;
            req.lod = RowF(R, c.lod);
            break;
        case TextureOp::SampleLevel:
            req.mode = LodMode::Level;
            req.lod = c.lod == kNoReg ? lodZero : RowF(R, c.lod);
            break;
        case TextureOp::SampleGrad:
            req.mode = LodMode::Gradient;
            for (uint32_t i = 0; i < c.coordCount && i < 3; ++i) {
                req.ddx[i] = RowF(R, c.ddx + i);
                req.ddy[i] = RowF(R, c.ddy + i);
            }
            break;
        default:  // compare at level 0, base level with clamped coordinates
            req.mode = LodMode::Level;
            req.lod = lodZero;
            break;
    }
    if (implicit && SampleUsesGradients(tex)) {
        // Level of detail from the coordinates' differences across each quad.
        uint32_t n = std::min(c.coordCount, 3u);
        // The differences use all lanes of a quad, whether active or not. That works because
        // arithmetic ignores the mask, so the coordinates were computed in the inactive lanes too.
        QuadDerivative(Derivative::X, Row(R, c.coord), n, reinterpret_cast<uint32_t*>(ddx), ctx.quads);
        QuadDerivative(Derivative::Y, Row(R, c.coord), n, reinterpret_cast<uint32_t*>(ddy), ctx.quads);
        for (uint32_t i = 0; i < n; ++i) {
            req.ddx[i] = ddx[i];
            req.ddy[i] = ddy[i];
        }
    }
    // Bit k is set when something may read result k. Prepare worked this out once per call.
    req.channels = stage.sampledChannels[index];
    // Four result rows that no operand row lies among are sampled into the registers themselves.
    auto apart = [&](uint32_t reg, uint32_t count) { return reg == kNoReg || reg + count <= c.dst || reg >= c.dst + 4; };
    // The direct path is taken only if writing a result row cannot clobber an operand still to be
    // read. With dst = 20, two coordinates at 18 end before it (18 + 2 <= 20) and are apart; at 19
    // they would cover register 20, so the call goes through the local block.
    if (c.dstLeaves == 4 && apart(c.coord, c.coordCount) && apart(c.layer, 1) && apart(c.lod, 1) &&
        apart(c.depthRef, 1) && apart(c.ddx, c.coordCount) && apart(c.ddy, c.coordCount)) {
        SampleLanes(tex, req, cur, reinterpret_cast<float(*)[kLanes]>(RowF(R, c.dst)));
        return;
    }
    // Channels nobody reads are skipped in the copy below: with channels = 0b0001 only the row at
    // dst is written.
    alignas(64) float out[4][kLanes];
    SampleLanes(tex, req, cur, out);
    for (uint32_t k = 0; k < c.dstLeaves && k < 4; ++k)
        if ((req.channels >> k) & 1u) std::memcpy(Row(R, c.dst + k), out[k], sizeof out[k]);
}

// Whether lane l's byte offset is 4 * l past lane 0's, and lane 0's word and the 63 after it lie
// within `size` bytes: a buffer access by the lane's own index, the usual case, is then one copy.
bool ConsecutiveWithin(const uint32_t* b, uint32_t imm, uint64_t size) {
    // Any lane that deviates leaves a bit in `apart`. Accumulating the differences instead of
    // leaving early keeps the loop free of branches, so it can become vector code.
    uint32_t apart = 0;
    for (uint32_t l = 0; l < kLanes; ++l) apart |= b[l] ^ (b[0] + 4 * l);
    // The sum is taken in 64 bits so it cannot wrap. With b[0] = 0 and imm = 16, the buffer must
    // hold at least 16 + 256 = 272 bytes.
    return apart == 0 && uint64_t(b[0]) + imm + kLanes * 4 <= size;
}

// Whether every lane's word lies within `size` bytes.
bool AllWithin(const uint32_t* b, uint32_t imm, uint64_t size) {
    // Must come before the subtraction below, which would wrap for a buffer shorter than imm + 4.
    // With size 100 and imm 8, room is 88: a word at offset 88 occupies the last bytes, 96 to 99.
    if (uint64_t(imm) + 4 > size) return false;
    const uint64_t room = size - 4 - imm;  // the highest offset whose word fits
    // Every 32-bit offset fits, so there is nothing to compare. This also guarantees that `room`
    // survives the cast to 32 bits below.
    if (room >= 0xFFFFFFFFu) return true;
    // As signed words biased by 2^31, so the comparison runs as a vector one.
    const int32_t limit = int32_t(uint32_t(room) ^ 0x80000000u);
    uint32_t out = 0;
    for (uint32_t l = 0; l < kLanes; ++l) out |= int32_t(b[l] ^ 0x80000000u) > limit ? 1u : 0u;
    return out == 0;
}

// The lane loops that do not become vector code by themselves: on processors with AVX2 they use its
// gathers. Rows are 64 words; each lane reads and writes only its own column, so an output row may
// be an input row.
#if defined(__x86_64__)
// d[l] = R[base + min(b[l], limit)][l]: a dynamic index into consecutive registers.
__attribute__((target("avx2"))) void GatherRowsAvx2(uint32_t* d, const uint32_t* base, const uint32_t* b,
                                                    uint32_t limit) {
    const __m256i most = _mm256_set1_epi32(int32_t(limit));  // a register count: far below 2^31
    __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (uint32_t l = 0; l < kLanes; l += 8) {
        // The index is clamped before it is used as an address, so no lane can gather from
        // registers beyond the array.
        __m256i index = _mm256_min_epu32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + l)), most);
        // Rows are 64 words apart, hence the shift by 6. Index 2 in lane 9 reads word 2 * 64 + 9 =
        // 137.
        __m256i at = _mm256_add_epi32(_mm256_slli_epi32(index, 6), lane);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + l),
                            _mm256_i32gather_epi32(reinterpret_cast<const int*>(base), at, 4));
        lane = _mm256_add_epi32(lane, _mm256_set1_epi32(8));
    }
}
// d[l] = the word at byte b[l] + imm of data, every lane's word known to lie below 2^31 bytes.
__attribute__((target("avx2"))) void GatherWordsAvx2(uint32_t* d, const uint8_t* data, const uint32_t* b,
                                                     uint32_t imm) {
    // The sum is a 32-bit one and the gather takes its offsets as signed, which is why callers
    // must keep every address below 2^31.
    const __m256i add = _mm256_set1_epi32(int32_t(imm));
    for (uint32_t l = 0; l < kLanes; l += 8) {
        __m256i at = _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + l)), add);
        // The scale of 1 makes the offsets byte offsets, unlike the word offsets in
        // GatherRowsAvx2.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + l),
                            _mm256_i32gather_epi32(reinterpret_cast<const int*>(data), at, 1));
    }
}
#endif

#if defined(__x86_64__)
// d + k * kLanes [l] = the word at byte b[l] + imm + 4k of data for k < 4: each lane's 16 bytes at
// once, turned into four rows eight lanes at a time. Every lane's bytes lie below 2^31.
__attribute__((target("avx2"))) void LoadVec4Avx2(uint32_t* d, const uint8_t* data, const uint32_t* b, uint32_t imm) {
    for (uint32_t l = 0; l < kLanes; l += 8) {
        __m128i x[8];
        // All eight offsets are read before any row is stored. The index row may therefore be the
        // last of the four destination rows, as Prepare allows.
        for (uint32_t k = 0; k < 8; ++k)
            x[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + (uint64_t(b[l + k]) + imm)));
        // AVX2 unpacks work within each 128-bit half, so lane k is paired with lane k + 4 here.
        // The low halves then yield lanes 0 to 3 and the high halves lanes 4 to 7, and the results
        // come out in lane order without a further permute.
        const __m256i y0 = _mm256_set_m128i(x[4], x[0]), y1 = _mm256_set_m128i(x[5], x[1]);
        const __m256i y2 = _mm256_set_m128i(x[6], x[2]), y3 = _mm256_set_m128i(x[7], x[3]);
        // t0 holds components 0 and 1 of lanes 0 and 1 (x0 x1 y0 y1) and t1 the same of lanes 2
        // and 3. Joining their low 64-bit parts gives x0 x1 x2 x3, and their high parts y0 y1 y2
        // y3. t2 and t3 do this for components 2 and 3.
        const __m256i t0 = _mm256_unpacklo_epi32(y0, y1), t1 = _mm256_unpacklo_epi32(y2, y3);
        const __m256i t2 = _mm256_unpackhi_epi32(y0, y1), t3 = _mm256_unpackhi_epi32(y2, y3);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + l), _mm256_unpacklo_epi64(t0, t1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + kLanes + l), _mm256_unpackhi_epi64(t0, t1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 2 * kLanes + l), _mm256_unpacklo_epi64(t2, t3));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 3 * kLanes + l), _mm256_unpackhi_epi64(t2, t3));
    }
}
#endif

#if defined(__x86_64__)
// ConsecutiveWithin eight lanes at a time.
__attribute__((target("avx2"))) bool ConsecutiveWithinAvx2(const uint32_t* b, uint32_t imm, uint64_t size) {
    // The offsets the first eight lanes should have if the access is consecutive; each round moves
    // them on by 8 * 4 = 32 bytes.
    __m256i expect = _mm256_add_epi32(_mm256_set1_epi32(int32_t(b[0])), _mm256_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28));
    __m256i apart = _mm256_setzero_si256();
    for (uint32_t l = 0; l < kLanes; l += 8) {
        apart = _mm256_or_si256(apart, _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + l)), expect));
        expect = _mm256_add_epi32(expect, _mm256_set1_epi32(32));
    }
    // testz gives 1 when no bit is set, which means that no lane differed from its expected
    // offset.
    return _mm256_testz_si256(apart, apart) && uint64_t(b[0]) + imm + kLanes * 4 <= size;
}
#endif

template <bool kWide>
__attribute__((always_inline)) inline bool Consecutive(const uint32_t* b, uint32_t imm, uint64_t size) {
#if defined(__x86_64__)
    // kWide is true only in the body that ResumeAvx2 instantiates, and PickResume chooses that one
    // after WideLanes() agrees. AVX2 instructions are therefore not reached on a processor without
    // them.
    if constexpr (kWide) return ConsecutiveWithinAvx2(b, imm, size);
#endif
    return ConsecutiveWithin(b, imm, size);
}

// d[l] = the word at byte b[l] + imm of a buffer slot; zero past its end.
template <bool kWide>
__attribute__((always_inline)) inline void LoadWords(uint32_t* d, const uint8_t* data, uint64_t size,
                                                     const uint32_t* b, uint32_t imm) {
    // The paths go from cheap to general: one copy, a gather with no per-lane test, then a tested
    // load per lane. Loads ignore the execution mask, so a wild offset in an inactive lane is
    // checked as well; it sends the whole row down the last path but cannot read outside the
    // buffer.
    if (data && Consecutive<kWide>(b, imm, size)) {
        std::memcpy(d, data + (uint64_t(b[0]) + imm), kLanes * 4);
    } else if (data && AllWithin(b, imm, size)) {
#if defined(__x86_64__)
        if constexpr (kWide) {
            // The gather treats offsets as signed 32-bit numbers. In a buffer of at most 2^31
            // bytes every offset that passed AllWithin is non-negative.
            if (size <= 0x80000000u) {
                GatherWordsAvx2(d, data, b, imm);
                return;
            }
        }
#endif
        for (uint32_t l = 0; l < kLanes; ++l) std::memcpy(&d[l], data + (uint64_t(b[l]) + imm), 4);
    } else {
        for (uint32_t l = 0; l < kLanes; ++l) {
            // Added in 64 bits: an offset of 0xFFFFFFF0 with imm 0x20 gives 0x100000010 and fails
            // the test, where a 32-bit sum would wrap to 0x10 and read the wrong word.
            uint64_t at = uint64_t(b[l]) + imm;
            uint32_t w = 0;
            if (data && at + 4 <= size) std::memcpy(&w, data + at, 4);
            d[l] = w;
        }
    }
}

// All-ones words in the lanes of `mask`, zero words elsewhere.
inline void MaskRow(LaneMask mask, uint32_t* row) {
    // Split into halves so both loops work on 32-bit shifts, the same width as the row they fill.
    const uint32_t lo = uint32_t(mask), hi = uint32_t(mask >> 32);
    // Subtracting the lane's bit from zero gives 0 or 0xFFFFFFFF. A mask of 0b101 makes words 0
    // and 2 all ones.
    for (uint32_t l = 0; l < 32; ++l) row[l] = 0u - (lo >> l & 1u);
    for (uint32_t l = 0; l < 32; ++l) row[32 + l] = 0u - (hi >> l & 1u);
}

// The expression is evaluated once per lane and may use `l`; the caller must have a pointer named
// `d` in scope for the destination.
#define LANES(expr)                                         \
    do {                                                    \
        for (uint32_t l = 0; l < kLanes; ++l) d[l] = expr;  \
    } while (0)

// Must be called before each new run. A run that ended on its budget leaves frames on the stack
// and a stale position, which would otherwise carry over. clear() keeps the vector's memory, so
// later batches push frames without allocating.
void RunState::Start(LaneMask lanes) {
    frames.clear();
    pc = 0;
    cur = lanes;
    budget = kBatchInstructionBudget;
}

// One atomic operation, lane by lane in lane order; out-of-range words read zero and take no write.
[[gnu::noinline]] void RunAtomic(const Function& fn, uint32_t index, Context& ctx, LaneMask cur) {
    using wgsl::ir::AtomicOp;
    const wgsl::ir::AtomicCall& c = fn.atomics[index];
    uint32_t* R = ctx.R;
    uint8_t* data = const_cast<uint8_t*>(ctx.buffers[c.slot]);
    const uint64_t size = ctx.bufferSizes[c.slot];
    // A missing operand is a null row and counts as zero in the loop below. A missing dst means
    // the old value is thrown away.
    const uint32_t* dyn = c.dyn == kNoReg ? nullptr : Row(R, c.dyn);
    const uint32_t* value = c.value == kNoReg ? nullptr : Row(R, c.value);
    const uint32_t* compare = c.compare == kNoReg ? nullptr : Row(R, c.compare);
    uint32_t* old = c.dst == kNoReg ? nullptr : Row(R, c.dst);
    // Only a compare-exchange has a second result, in the register after dst, saying whether the
    // swap took place.
    uint32_t* exchanged = c.dst == kNoReg || c.op != AtomicOp::CompareExchange ? nullptr : Row(R, c.dst + 1);
    // m &= m - 1 clears the lowest set bit, so lanes go in ascending order and each sees the
    // effect of those before it. When a counter at 10 is incremented by lanes 0 and 1 with no
    // other thread involved, they receive 10 and 11.
    for (LaneMask m = cur & ctx.writable; m; m &= m - 1) {
        uint32_t l = uint32_t(std::countr_zero(m));
        uint64_t at = uint64_t(dyn ? dyn[l] : 0u) + c.offset;
        uint32_t v = value ? value[l] : 0u, was = 0;
        bool swapped = false;
        // atomic_ref requires an aligned word, so an offset that is not a multiple of 4 is handled
        // like one out of range: no write, and a result of 0.
        if (data && at + 4 <= size && at % 4 == 0) {
            std::atomic_ref<uint32_t> word(*reinterpret_cast<uint32_t*>(data + at));
            switch (c.op) {
                case AtomicOp::Load: was = word.load(); break;
                case AtomicOp::Store: word.store(v); break;
                case AtomicOp::Add: was = word.fetch_add(v); break;
                case AtomicOp::Sub: was = word.fetch_sub(v); break;
                case AtomicOp::And: was = word.fetch_and(v); break;
                case AtomicOp::Or: was = word.fetch_or(v); break;
                case AtomicOp::Xor: was = word.fetch_xor(v); break;
                case AtomicOp::Exchange: was = word.exchange(v); break;
                case AtomicOp::Max:
                case AtomicOp::Min: {
                    // Equal values are not beyond each other in either direction, so a minimum or
                    // maximum that would change nothing performs no write.
                    auto beyond = [&](uint32_t x, uint32_t y) {  // x is past y in the operation's direction
                        bool less = c.isSigned ? int32_t(x) < int32_t(y) : x < y;
                        return c.op == AtomicOp::Max ? !less && x != y : less;
                    };
                    was = word.load();
                    // A failed exchange reloads `was`, and the test is repeated against the new
                    // value, so a better value stored by another thread in between is kept. For
                    // Max with v = 5, a word of 3 becomes 5 and returns 3; a word of 7 stays and
                    // returns 7.
                    while (beyond(v, was) && !word.compare_exchange_weak(was, v)) {
                    }
                    break;
                }
                case AtomicOp::CompareExchange: {
                    // `was` goes in as the expected value. On failure the exchange overwrites it
                    // with the word found, and on success it already equals the old word, so it is
                    // the right result either way.
                    was = compare ? compare[l] : 0u;
                    swapped = word.compare_exchange_strong(was, v);
                    break;
                }
            }
        }
        if (old) old[l] = was;
        if (exchanged) exchanged[l] = swapped ? 1u : 0u;
    }
}

// The instruction loop, compiled twice below: the lane loops become vector code of either width.
// Its switch also takes the fused instructions, which lie past the linear form's own.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wswitch"
template <bool kWide>
__attribute__((always_inline)) inline RunEnd ResumeBody(const Stage& stage, Context& ctx, RunState& state) {
    const Function& fn = stage.fn;
    uint32_t* const R = ctx.R;
    const Inst* code = stage.code.data();
    const uint32_t n = uint32_t(stage.code.size());
    std::vector<Frame>& frames = state.frames;
    // Mask and budget live in locals while the loop runs and are written back at a barrier, where
    // a later Resume has to pick them up.
    LaneMask cur = state.cur;
    uint64_t budget = state.budget;
    // The mask as a row of all-ones and zero words, rebuilt when the mask changes.
    alignas(64) uint32_t maskRow[kLanes];
    // Zero is also a possible mask, so maskRowMade is needed to tell a row built for mask 0 from
    // one not built yet.
    LaneMask maskRowOf = 0;
    bool maskRowMade = false;

    auto maskOf = [](const uint32_t* row) {
#if defined(__x86_64__)
        if constexpr (kWide) return MaskOfAvx2(row);
#endif
        return MaskOf(row);
    };
    // Takes `lanes` out of every frame above the one a jump leaves to.
    auto strip = [&](LaneMask lanes, size_t down, bool iterToo) {
        // `saved` is the mask a construct restores when it ends. Taking the lanes out of it keeps
        // an inner EndIf or EndSwitch from waking lanes that have already jumped further out. For
        // loops, `other` is the set that goes on to the continuing part, and it is cleared too
        // when the lanes leave the loop for good.
        for (size_t i = frames.size(); i-- > down;) {
            frames[i].saved &= ~lanes;
            if (frames[i].kind == FrameKind::Loop && iterToo) frames[i].other &= ~lanes;
        }
    };
    // Finds the frame a break or continue refers to, searching from the top. It gives up at a
    // frame of kind stopAt, so a jump inside a called function cannot leave a loop of its caller,
    // and returns SIZE_MAX if there is no target.
    auto innermost = [&](bool loopOnly, FrameKind stopAt) -> size_t {
        for (size_t i = frames.size(); i-- > 0;) {
            if (frames[i].kind == FrameKind::Loop || (!loopOnly && frames[i].kind == FrameKind::Switch)) return i;
            if (frames[i].kind == stopAt) break;
        }
        return SIZE_MAX;
    };

    // ++pc also runs after a jump, so each branch below sets pc to one before the instruction it
    // wants to run next.
    for (uint32_t pc = state.pc; pc < n; ++pc) {
        const Inst& in = code[pc];
        switch (in.op) {
            case Op::Copy: {
                uint32_t* d = Row(R, in.d);
                const uint32_t* a = Row(R, in.a);
                LANES(a[l]);
                break;
            }
            case Op::Store: {
                uint32_t* d = Row(R, in.d);
                const uint32_t* a = Row(R, in.a);
                // With all 64 lanes active a store is a plain copy and needs no mask row.
                if (cur == ~LaneMask(0)) {
                    LANES(a[l]);
                } else {
                    // Consecutive stores usually run under the same mask, so the expanded row is
                    // kept until the mask differs.
                    if (!maskRowMade || maskRowOf != cur) {
                        MaskRow(cur, maskRow);
                        maskRowOf = cur;
                        maskRowMade = true;
                    }
                    // A bitwise blend in place of a branch per lane: lanes of the mask take the
                    // new word, and the others get their own old word back.
                    LANES((a[l] & maskRow[l]) | (d[l] & ~maskRow[l]));
                }
                break;
            }
            case Op::Select: {
                uint32_t* d = Row(R, in.d);
                const uint32_t *a = Row(R, in.a), *b = Row(R, in.b), *c = Row(R, in.c);
                LANES(c[l] ? a[l] : b[l]);
                break;
            }
// Unary operations carry kNoReg in b. Pointing b at the first operand then keeps the row address
// valid even though the expression does not use it.
#define FLOAT_OP(name, expr)                                               \
    case Op::name: {                                                       \
        float* d = RowF(R, in.d);                                          \
        const float *a = RowF(R, in.a), *b = RowF(R, in.b == kNoReg ? in.a : in.b); \
        (void)b;                                                           \
        LANES(expr);                                                       \
        break;                                                             \
    }
// Results are exactly 1 or 0, the form that MaskOf and LogicalNot depend on.
#define COMPARE_OP(name, T, expr)                                           \
    case Op::name: {                                                        \
        uint32_t* d = Row(R, in.d);                                         \
        const T* a = reinterpret_cast<const T*>(Row(R, in.a));              \
        const T* b = reinterpret_cast<const T*>(Row(R, in.b));              \
        LANES((expr) ? 1u : 0u);                                            \
        break;                                                              \
    }
// Works on unsigned words, where overflow wraps instead of being undefined, so one AddI, SubI or
// MulI serves signed and unsigned values alike.
#define WORD_OP(name, expr)                                                 \
    case Op::name: {                                                        \
        uint32_t* d = Row(R, in.d);                                         \
        const uint32_t *a = Row(R, in.a), *b = Row(R, in.b == kNoReg ? in.a : in.b); \
        (void)b;                                                            \
        LANES(expr);                                                        \
        break;                                                              \
    }
            // Edge cases in the table below: RemF truncates, so -7.5 rem 2 is -7.5 + 2 * 3 = -1.5.
            // Shift counts use their low five bits, so a shift by 33 shifts by 1. DivU and RemU
            // replace a zero divisor by 1, giving 7 / 0 = 7 and 7 % 0 = 0. F2Bool drops the sign
            // bit, so -0.0 is false like 0.0.
            FLOAT_OP(AddF, a[l] + b[l])
            FLOAT_OP(SubF, a[l] - b[l])
            FLOAT_OP(MulF, a[l] * b[l])
            FLOAT_OP(DivF, a[l] / b[l])
            FLOAT_OP(RemF, a[l] - b[l] * std::trunc(a[l] / b[l]))
            FLOAT_OP(NegF, -a[l])
            COMPARE_OP(EqF, float, a[l] == b[l])
            COMPARE_OP(NeF, float, a[l] != b[l])
            COMPARE_OP(LtF, float, a[l] < b[l])
            COMPARE_OP(LeF, float, a[l] <= b[l])
            COMPARE_OP(GtF, float, a[l] > b[l])
            COMPARE_OP(GeF, float, a[l] >= b[l])
            COMPARE_OP(LtI, int32_t, a[l] < b[l])
            COMPARE_OP(LeI, int32_t, a[l] <= b[l])
            COMPARE_OP(GtI, int32_t, a[l] > b[l])
            COMPARE_OP(GeI, int32_t, a[l] >= b[l])
            COMPARE_OP(LtU, uint32_t, a[l] < b[l])
            COMPARE_OP(LeU, uint32_t, a[l] <= b[l])
            COMPARE_OP(GtU, uint32_t, a[l] > b[l])
            COMPARE_OP(GeU, uint32_t, a[l] >= b[l])
            COMPARE_OP(EqW, uint32_t, a[l] == b[l])
            COMPARE_OP(NeW, uint32_t, a[l] != b[l])
            WORD_OP(AddI, a[l] + b[l])
            WORD_OP(SubI, a[l] - b[l])
            WORD_OP(MulI, a[l] * b[l])
            WORD_OP(NegI, 0u - a[l])
            WORD_OP(And, a[l] & b[l])
            WORD_OP(Or, a[l] | b[l])
            WORD_OP(Xor, a[l] ^ b[l])
            WORD_OP(Not, ~a[l])
            WORD_OP(LogicalNot, a[l] ^ 1u)
            WORD_OP(Shl, a[l] << (b[l] & 31u))
            WORD_OP(ShrU, a[l] >> (b[l] & 31u))
            WORD_OP(ShrI, uint32_t(int32_t(a[l]) >> (b[l] & 31u)))
            WORD_OP(ToBool, a[l] != 0u ? 1u : 0u)
            WORD_OP(F2Bool, (a[l] & 0x7FFFFFFFu) != 0u ? 1u : 0u)
            WORD_OP(DivU, a[l] / (b[l] ? b[l] : 1u))
            WORD_OP(RemU, a[l] % (b[l] ? b[l] : 1u))
            // Division by zero gives the dividend and INT_MIN / -1 gives INT_MIN; the remainders are 0.
            WORD_OP(DivI, uint32_t(int32_t(a[l]) / ((b[l] == 0u || (a[l] == 0x80000000u && b[l] == ~0u))
                                                        ? 1 : int32_t(b[l]))))
            WORD_OP(RemI, uint32_t(int32_t(a[l]) % ((b[l] == 0u || (a[l] == 0x80000000u && b[l] == ~0u))
                                                        ? 1 : int32_t(b[l]))))
            case Op::I2F: {
                float* d = RowF(R, in.d);
                const int32_t* a = RowI(R, in.a);
                LANES(float(a[l]));
                break;
            }
            case Op::U2F: {
                float* d = RowF(R, in.d);
                const uint32_t* a = Row(R, in.a);
                LANES(float(a[l]));
                break;
            }
            case Op::F2I: {  // rounds toward zero and saturates; NaN gives 0
                int32_t* d = RowI(R, in.d);
                const float* a = RowF(R, in.a);
                // NaN is tested first because std::clamp would pass it through and converting it
                // is undefined. 3.9 gives 3, -3.9 gives -3 and 1e20 gives 2147483520.
                LANES(a[l] != a[l] ? 0 : int32_t(std::clamp(a[l], -2147483648.0f, kI32Max)));
                break;
            }
            case Op::F2U: {
                uint32_t* d = Row(R, in.d);
                const float* a = RowF(R, in.a);
                // The comparison is false for NaN as well as for negative values, so both give 0.
                // 5e9 is cut to 4294967040.
                LANES(a[l] > 0.0f ? uint32_t(std::min(a[l], kU32Max)) : 0u);
                break;
            }
            case Op::ClampScale: {
                uint32_t* d = Row(R, in.d);
                const uint32_t* a = Row(R, in.a);
                // imm is the highest index allowed and c a plain multiplier, not a register. With
                // limit 9 and scale 16, index 12 is clamped to 9 and gives 144.
                const uint32_t limit = in.imm, scale = in.c;
                if constexpr (kWide) {  // AVX2 has an unsigned minimum
                    if (std::has_single_bit(scale)) {
                        // A power of two becomes one shift for the whole row, for example a scale
                        // of 16 a shift by 4.
                        const uint32_t shift = uint32_t(std::countr_zero(scale));
                        LANES(std::min(a[l], limit) << shift);
                    } else {
                        LANES(std::min(a[l], limit) * scale);
                    }
                } else if (limit < 0x80000000u) {
                    // As signed words (lanes at 2^31 and above are negative), so it runs as a vector.
                    const int32_t* ai = reinterpret_cast<const int32_t*>(a);
                    const int32_t limitI = int32_t(limit);
                    // A negative lane is an unsigned value of 2^31 or more and thus above the
                    // limit as well: 0xFFFFFFFF reads as -1 and becomes limitI.
                    LANES(uint32_t(ai[l] < 0 || ai[l] > limitI ? limitI : ai[l]) * scale);
                } else {
                    // A limit of 2^31 or more would itself be negative as a signed word, so the
                    // comparison has to stay unsigned here.
                    LANES(std::min(a[l], limit) * scale);
                }
                break;
            }
            case Op::Gather: {
                uint32_t* d = Row(R, in.d);
                const uint32_t* b = Row(R, in.b);
                const uint32_t* base = Row(R, in.a);
                // imm is the number of registers in the array. With imm = 4, index 9 reads the
                // last one, 3; a count of 0 is treated like 1 so that the subtraction does not
                // wrap.
                const uint32_t limit = in.imm ? in.imm - 1 : 0;
                uint32_t apart = 0;
                for (uint32_t l = 0; l < kLanes; ++l) apart |= b[l] ^ b[0];
                if (apart == 0) {  // one index for every lane (a loop counter, say): one row
                    // memmove rather than memcpy, as the destination may be the very row that is
                    // read.
                    std::memmove(d, base + size_t(std::min(b[0], limit)) * kLanes, kLanes * 4);
                    break;
                }
#if defined(__x86_64__)
                if constexpr (kWide) {
                    GatherRowsAvx2(d, base, b, limit);
                    break;
                }
#endif
                LANES(base[size_t(std::min(b[l], limit)) * kLanes + l]);
                break;
            }
            case Op::Scatter: {
                const uint32_t* a = Row(R, in.a);
                const uint32_t* b = Row(R, in.b);
                uint32_t* base = Row(R, in.d);
                const uint32_t limit = in.imm ? in.imm - 1 : 0;
                // Lanes may name different registers, so the write goes lane by lane, and walking
                // the mask skips the inactive ones. Index 2 in lane 5 writes word 2 * 64 + 5 = 133
                // from the base.
                for (LaneMask m = cur; m; m &= m - 1) {
                    uint32_t l = uint32_t(std::countr_zero(m));
                    base[size_t(std::min(b[l], limit)) * kLanes + l] = a[l];
                }
                break;
            }
            case Op::LoadBuf: {
                uint32_t* d = Row(R, in.d);
                const uint8_t* data = ctx.buffers[in.a];
                const uint64_t size = ctx.bufferSizes[in.a];
                // Without an index register the address is the same for every lane: one checked
                // read, then a broadcast. Outside the buffer the value is 0.
                if (in.b == kNoReg) {
                    uint32_t w = 0;
                    if (data && uint64_t(in.imm) + 4 <= size) std::memcpy(&w, data + in.imm, 4);
                    LANES(w);
                } else {
                    LoadWords<kWide>(d, data, size, Row(R, in.b), in.imm);
                }
                break;
            }
            case fused::MulThenAddF: {
                float* d = RowF(R, in.d);
                const float *a = RowF(R, in.a), *b = RowF(R, in.b), *c = RowF(R, in.c);
                // Prepare's encoding: bit 0 says that the product was the second operand, bit 1
                // that the operation was a subtraction. The product is still rounded before the
                // addition, so the fused form matches the two separate instructions.
                switch (in.imm) {
                    case 0: LANES(a[l] * b[l] + c[l]); break;
                    case 1: LANES(c[l] + a[l] * b[l]); break;
                    case 2: LANES(a[l] * b[l] - c[l]); break;
                    default: LANES(c[l] - a[l] * b[l]); break;
                }
                break;
            }
            case fused::LoadBuf4: {
                uint32_t* d = Row(R, in.d);
                const uint8_t* data = ctx.buffers[in.a];
                const uint64_t size = ctx.bufferSizes[in.a];
                const uint32_t* b = Row(R, in.b);
                const uint32_t imm = in.imm;
                // imm + 12 cannot wrap, because Prepare fuses only loads whose offset leaves room
                // for it.
                if (data && AllWithin(b, imm + 12, size)) {  // every lane's fourth word, so all four
#if defined(__x86_64__)
                    if constexpr (kWide) {
                        if (size <= 0x80000000u) {
                            LoadVec4Avx2(d, data, b, imm);
                            break;
                        }
                    }
#endif
                    for (uint32_t l = 0; l < kLanes; ++l) {
                        uint32_t w[4];
                        // The lane's offset is read and its 16 bytes fetched before its column is
                        // written, so the index row may be the fourth destination row.
                        std::memcpy(w, data + (uint64_t(b[l]) + imm), 16);
                        for (uint32_t k = 0; k < 4; ++k) d[k * kLanes + l] = w[k];
                    }
                } else {
                    // Some lane reaches past the end, so each of the four words is checked by
                    // itself. In a buffer of 24 bytes, a vector at offset 16 gets its first two
                    // words and zeros for the others.
                    for (uint32_t k = 0; k < 4; ++k) LoadWords<kWide>(d + k * kLanes, data, size, b, imm + 4 * k);
                }
                break;
            }
            case Op::StoreBuf: {
                // For this instruction d is a buffer slot and not a register.
                uint8_t* data = const_cast<uint8_t*>(ctx.buffers[in.d]);
                const uint64_t size = ctx.bufferSizes[in.d];
                const uint32_t* a = Row(R, in.a);
                const uint32_t* b = in.b == kNoReg ? nullptr : Row(R, in.b);
                if (!data) break;
                // One copy is possible only if all 64 lanes may write and their words lie side by
                // side; a single masked-off lane would otherwise overwrite memory it must leave
                // alone.
                if (b && (cur & ctx.writable) == ~LaneMask(0) && Consecutive<kWide>(b, in.imm, size)) {
                    std::memcpy(data + (uint64_t(b[0]) + in.imm), a, kLanes * 4);
                    break;
                }
                // Lanes store in ascending order, so if two aim at the same word the higher lane's
                // value remains. Writes past the end are dropped.
                for (LaneMask m = cur & ctx.writable; m; m &= m - 1) {
                    uint32_t l = uint32_t(std::countr_zero(m));
                    uint64_t at = uint64_t(b ? b[l] : 0u) + in.imm;
                    if (at + 4 <= size) std::memcpy(data + at, &a[l], 4);
                }
                break;
            }
            case Op::ArrayLength: {
                uint32_t* d = Row(R, in.d);
                const uint64_t size = ctx.bufferSizes[in.a];
                // imm is the array's offset in the buffer and c its stride. 100 bytes with offset
                // 16 and stride 12 hold 84 / 12 = 7 elements, and a trailing partial element is
                // not counted. A slot without data has size 0 and therefore length 0.
                uint32_t count = size > in.imm && in.c ? uint32_t((size - in.imm) / in.c) : 0u;
                LANES(count);
                break;
            }
            case Op::Builtin: RunBuiltin(stage, in.imm, R); break;
            case Op::Derivative: {
                const wgsl::ir::DerivativeCall& c = fn.derivatives[in.imm];
                QuadDerivative(Derivative(uint8_t(c.kind)), Row(R, c.src), c.leaves, Row(R, c.dst), ctx.quads);
                break;
            }
            case Op::Texture: RunTexture(stage, in.imm, ctx, cur); break;
            case Op::Atomic: RunAtomic(fn, in.imm, ctx, cur); break;
            case Op::Barrier:
                // The batch pauses here. The saved position is that of the next instruction, and
                // frames and registers stay in place, so another Resume with the same state
                // continues as if nothing had happened.
                state.pc = pc + 1;
                state.cur = cur;
                state.budget = budget;
                return RunEnd::Barrier;
            // ---- control flow ----
            case Op::If: {
                LaneMask cond = cur & maskOf(Row(R, in.a));
                // The frame keeps the mask before the If and the lanes that took the first branch.
                // From 0b1111 with the condition true in lanes 0 and 1, the body runs with 0b0011,
                // Else with 0b1100, and EndIf restores 0b1111.
                frames.push_back({FrameKind::If, cur, cond, pc});
                cur = cond;
                if (!cur) {
                    // The Else or EndIf itself must still run, since they are what flips the mask
                    // and pops the frame.
                    pc = in.b - 1;  // to the Else or EndIf
                }
                break;
            }
            case Op::Else: {
                Frame& f = frames.back();
                // Lanes that jumped away were already taken out of `saved`, so they cannot come
                // back to life here.
                cur = f.saved & ~f.other;
                if (!cur) pc = in.b - 1;
                break;
            }
            case Op::EndIf:
            case Op::EndSwitch:
            case Op::EndFunc:
                // `saved` no longer contains lanes that jumped beyond this construct. Lanes that
                // broke out of this Switch, or returned from this Func, are still in it and resume
                // here.
                cur = frames.back().saved;
                frames.pop_back();
                break;
            // Pushing the frame chooses no case; it marks where a Break inside the switch stops
            // and which lanes EndSwitch brings back.
            case Op::Switch: frames.push_back({FrameKind::Switch, cur, 0, pc}); break;
            case Op::Func: frames.push_back({FrameKind::Func, cur, 0, pc}); break;
            case Op::Loop:
                if (!cur) {
                    // No frame was pushed, so the EndLoop must be skipped as well: it would pop a
                    // frame belonging to something else.
                    pc = in.b;  // past the EndLoop
                    break;
                }
                // `other` starts as all lanes that enter. Break, Return and Discard remove lanes
                // from it; Continue leaves them in.
                frames.push_back({FrameKind::Loop, cur, cur, pc});
                break;
            // Wakes the lanes that a Continue switched off and leaves out those that left the
            // loop. Constructs opened in the body must be closed by now, as the top frame has to
            // be the loop's own.
            case Op::Continuing: cur = frames.back().other; break;
            // Clearing the lanes from `cur` is enough: EndLoop takes `cur` as the set for the next
            // iteration, and the loop's `saved` still holds them for afterwards.
            case Op::BreakIf: cur &= ~maskOf(Row(R, in.a)); break;
            case Op::EndLoop: {
                Frame& f = frames.back();
                const uint64_t spent = in.imm;  // the loop's length in fn.code (Prepare)
                // Only loops are charged, once per pass, because straight-line code is bounded by
                // its length. The budget is checked before it is reduced, so the unsigned value
                // cannot wrap.
                if (spent >= budget) return RunEnd::Budget;
                budget -= spent;
                f.other = cur;
                if (cur) {
                    // f.pc is the Loop instruction, and ++pc steps to the first one after it.
                    // Running Loop itself again would push a second frame.
                    pc = f.pc;  // the loop's body follows its Loop instruction
                } else {
                    // Lanes that broke out are still in `saved` and continue after the loop; those
                    // that returned or were discarded have been stripped from it.
                    cur = f.saved;
                    frames.pop_back();
                }
                break;
            }
            case fused::BreakWhere:
            case fused::BreakUnless: {
                const LaneMask set = maskOf(Row(R, in.a));
                // Does what If, Break and EndIf would do, without pushing a frame. With cur =
                // 0b1111 and the condition set in lanes 0 and 2, BreakWhere leaves 0b1010 running.
                // BreakUnless inverts the condition, and the `and` with cur discards the bits this
                // sets in inactive lanes.
                const LaneMask lanes = cur & (in.op == fused::BreakWhere ? set : ~set);
                if (!lanes) break;
                const size_t t = innermost(false, FrameKind::Func);
                if (t != SIZE_MAX) {  // with nothing to leave, a break changes no lane
                    strip(lanes, t + 1, true);
                    // strip began above frame t, so the loop's own iteration set has to be cleared
                    // here. Its `saved` is left alone: that is how the lanes return once the loop
                    // ends.
                    if (frames[t].kind == FrameKind::Loop) frames[t].other &= ~lanes;
                    cur &= ~lanes;
                }
                break;
            }
            case Op::Break: {
                size_t t = innermost(false, FrameKind::Func);
                if (t != SIZE_MAX) {
                    strip(cur, t + 1, true);
                    // A switch frame needs no such step, as EndSwitch uses `saved` alone.
                    if (frames[t].kind == FrameKind::Loop) frames[t].other &= ~cur;
                }
                // The code after the jump is still walked with an empty mask, until a frame that
                // kept some lanes restores them.
                cur = 0;
                break;
            }
            case Op::Continue: {
                // Looks for loops only, so a continue inside a switch passes through it, and strip
                // keeps EndSwitch from waking the lanes. The loop's `other` is untouched, which
                // lets Continuing pick them up.
                size_t t = innermost(true, FrameKind::Func);
                if (t != SIZE_MAX) strip(cur, t + 1, false);
                cur = 0;
                break;
            }
            case Op::Return: {
                // Ends up just above the innermost Func frame, whose `saved` keeps the lanes for
                // EndFunc. Outside any function t is 0, all frames are stripped, and the lanes are
                // finished for good.
                size_t t = frames.size();
                while (t > 0 && frames[t - 1].kind != FrameKind::Func) --t;
                strip(cur, t, true);
                cur = 0;
                break;
            }
            case Op::Discard:
                // Recorded for FragmentStage, which removes these lanes from the kept pixels.
                // Stripping from frame 0 includes Func frames, so nothing switches the lanes on
                // again.
                ctx.discarded |= cur;
                strip(cur, 0, true);
                cur = 0;
                break;
        }
    }
    state.pc = n;
    return RunEnd::Done;
}
#pragma GCC diagnostic pop

// Both forms do the same operations in the same order (no fused multiply-adds), so they give the
// same bits; the wide one runs on processors with AVX2 (see WideLanes).
__attribute__((flatten)) RunEnd ResumeBaseline(const Stage& stage, Context& ctx, RunState& state) {
    return ResumeBody<false>(stage, ctx, state);
}
#if defined(__x86_64__)
// ResumeBody is always_inline, so its lane loops are compiled under this function's avx2 target.
// An ordinary call would leave them at the baseline width.
__attribute__((target("avx2"), flatten)) RunEnd ResumeAvx2(const Stage& stage, Context& ctx, RunState& state) {
    return ResumeBody<true>(stage, ctx, state);
}
#endif

ResumeFn PickResume() {
#if defined(__x86_64__)
    if (WideLanes()) return ResumeAvx2;
#endif
    return ResumeBaseline;
}

RunEnd Resume(const Stage& stage, Context& ctx, RunState& state) { return PickResume()(stage, ctx, state); }

// ---- Preparing ----

// Whether an instruction writes all lanes of its destination row and nothing else, reading its
// operands lane by lane (so its destination may be one of them).
bool WritesOneRow(Op op) {
    // Calls such as Builtin and Texture fall to the default because their destination is in a side
    // table and changing in.d would not move it. Store and Scatter do so because they leave
    // inactive lanes as they were.
    switch (op) {
        case Op::Copy: case Op::Select:
        case Op::AddF: case Op::SubF: case Op::MulF: case Op::DivF: case Op::RemF: case Op::NegF:
        case Op::EqF: case Op::NeF: case Op::LtF: case Op::LeF: case Op::GtF: case Op::GeF:
        case Op::AddI: case Op::SubI: case Op::MulI: case Op::DivI: case Op::RemI: case Op::NegI:
        case Op::LtI: case Op::LeI: case Op::GtI: case Op::GeI: case Op::ShrI:
        case Op::DivU: case Op::RemU: case Op::LtU: case Op::LeU: case Op::GtU: case Op::GeU: case Op::ShrU:
        case Op::And: case Op::Or: case Op::Xor: case Op::Not: case Op::Shl: case Op::EqW: case Op::NeW:
        case Op::LogicalNot: case Op::F2I: case Op::F2U: case Op::I2F: case Op::U2F: case Op::ToBool:
        case Op::F2Bool: case Op::ClampScale: case Op::LoadBuf: case Op::ArrayLength:
            return true;
        default: return false;
    }
}

// Counts the places that may read each register: instruction fields (all of them but the
// destination of a full write), the operands of the calls in the side tables, and the outputs.
void CountReads(const Function& fn, std::vector<uint32_t>& reads) {
    // A count that is too high merely prevents a fusion or computes an unused row, while one that
    // is too low would drop a value still needed. Hence fields that are not registers, such as an
    // If's jump target or ClampScale's multiplier, are counted as well.
    reads.assign(size_t(fn.registers) + 1, 0);
    auto mark = [&](uint32_t reg, uint32_t count = 1) {
        // Absent registers are ignored and ranges are cut at the end of the table, which is what
        // makes it harmless to mark fields that are not register numbers.
        for (uint32_t i = 0; reg != kNoReg && i < count && size_t(reg) + i < reads.size(); ++i) ++reads[reg + i];
    };
    for (const Inst& in : fn.code) {
        if (in.op == Op::Store || in.op == Op::Scatter) mark(in.d);  // lanes outside the mask keep theirs
        // A Gather may read any register of its array, so all imm of them are marked.
        mark(in.a, in.op == Op::Gather ? std::max(in.imm, 1u) : 1u);
        mark(in.b);
        mark(in.c);
    }
    // An argument without a type is counted as 16 registers, as many as a 4x4 matrix has.
    for (const wgsl::ir::BuiltinCall& c : fn.builtins)
        for (uint32_t i = 0; i < c.argCount && i < 4; ++i) mark(c.args[i], c.params[i] ? wgsl::LeafCount(c.params[i]) : 16);
    for (const wgsl::ir::DerivativeCall& c : fn.derivatives) mark(c.src, c.leaves);
    for (const wgsl::ir::TextureCall& c : fn.textureCalls) {
        mark(c.coord, std::max(c.coordCount, 3u));
        mark(c.layer);
        mark(c.lod);
        mark(c.ddx, 3);
        mark(c.ddy, 3);
        mark(c.depthRef);
        mark(c.value, 4);
    }
    for (const wgsl::ir::AtomicCall& c : fn.atomics) {
        mark(c.dyn);
        mark(c.value);
        mark(c.compare);
    }
    // Outputs are read by the stage callbacks after the code has ended, so no instruction shows
    // that use.
    for (const IoSlot& o : fn.outputs) mark(o.reg, o.leaves);
}

// Turns a lowered function into what the executor runs: builtin shapes, read counts, sampled
// channels, and stage.code with common sequences fused and jumps renumbered. It must run after
// lowering and before the first batch, since ResumeBody takes its instructions from stage.code and
// not from fn.code.
void Prepare(Stage& stage) {
    stage.builtinShapes.clear();
    for (const wgsl::ir::BuiltinCall& c : stage.fn.builtins) {
        LaneCall call;
        call.builtin = c.builtin;
        call.result = c.result;
        call.argCount = c.argCount;
        for (uint32_t i = 0; i < c.argCount && i < 4; ++i) call.params[i] = c.params[i];
        // Computed once per call site here, so RunBuiltin does not have to derive it for each
        // batch.
        stage.builtinShapes.push_back(ShapeOf(call));
    }
    const std::vector<Inst>& from = stage.fn.code;
    std::vector<Inst>& code = stage.code;
    CountReads(stage.fn, stage.reads);
    stage.sampledChannels.clear();
    for (const wgsl::ir::TextureCall& c : stage.fn.textureCalls) {
        // A channel is cleared only when its register is known to be unread. If a shader uses just
        // the first component of a four-leaf sample, the result is 0b0001.
        uint8_t channels = 0;
        for (uint32_t k = 0; k < 4; ++k)
            if (k >= c.dstLeaves || c.dst == kNoReg || c.dst + k >= stage.reads.size() || stage.reads[c.dst + k] != 0)
                channels |= uint8_t(1u << k);
        stage.sampledChannels.push_back(channels);
    }
    code.clear();
    code.reserve(from.size());
    // One entry more than there are instructions, so a jump to just past the last one can be
    // translated too.
    std::vector<uint32_t> at(from.size() + 1, 0);  // each instruction's index in `code`
    for (size_t i = 0; i < from.size();) {
        at[i] = uint32_t(code.size());
        const Inst& in = from[i];
        // If a; Break; EndIf (the If's own EndIf, and nothing else jumps into it).
        if (in.op == Op::If && i + 2 < from.size() && from[i + 1].op == Op::Break && from[i + 2].op == Op::EndIf &&
            in.b == i + 2) {
            // Since the If's target is the EndIf at i + 2, there is no Else to preserve. An If at
            // 10, a Break at 11 and an EndIf at 12 become one instruction, and the scan goes on at
            // 13.
            Inst f{};
            f.op = fused::BreakWhere;
            f.a = in.a;
            code.push_back(f);
            at[i + 1] = at[i + 2] = at[i];
            i += 3;
            continue;
        }
        // LogicalNot t a; If t; Break; EndIf, with t read by that If alone.
        if (in.op == Op::LogicalNot && i + 3 < from.size() && from[i + 1].op == Op::If && from[i + 1].a == in.d &&
            from[i + 2].op == Op::Break && from[i + 3].op == Op::EndIf && from[i + 1].b == i + 3 &&
            in.d < stage.reads.size() && stage.reads[in.d] == 1) {
            // The negated value is never written now, which is why the If must be its single
            // reader. The fused form tests the original condition with the opposite sense.
            Inst f{};
            f.op = fused::BreakUnless;
            f.a = in.a;
            code.push_back(f);
            at[i + 1] = at[i + 2] = at[i + 3] = at[i];
            i += 4;
            continue;
        }
        // A product that only the next instruction reads, added or subtracted there (a * b + c),
        // and perhaps then copied into a variable as below.
        if (in.op == Op::MulF && in.b != kNoReg && i + 1 < from.size() &&
            (from[i + 1].op == Op::AddF || from[i + 1].op == Op::SubF) && from[i + 1].b != kNoReg &&
            in.d < stage.reads.size() &&
            stage.reads[in.d] == 1 && (from[i + 1].a == in.d) != (from[i + 1].b == in.d)) {
            // Exactly one operand of the next instruction must be the product; the other becomes
            // c. The product's own register is no longer written, so the read count of 1 is
            // essential.
            const Inst& next = from[i + 1];
            Inst f{};
            f.op = fused::MulThenAddF;
            f.a = in.a;
            f.b = in.b;
            f.c = next.a == in.d ? next.b : next.a;
            // For t = a * b followed by c - t, the product is the second operand (1) and the
            // operation a subtraction (2), so imm is 3 and ResumeBody computes c - a * b.
            f.imm = (next.a == in.d ? 0u : 1u) | (next.op == Op::SubF ? 2u : 0u);
            f.d = next.d;
            at[i + 1] = at[i];
            i += 2;
            if (i < from.size() && from[i].op == Op::Copy && from[i].a == f.d && f.d < stage.reads.size() &&
                stage.reads[f.d] == 1) {
                // The sum had no reader but this copy, so it goes straight to the variable's
                // register.
                f.d = from[i].d;
                // i has already moved past the two fused instructions, so i - 2 is the MulF that
                // began the group.
                at[i] = at[i - 2];
                ++i;
            }
            code.push_back(f);
            continue;
        }
        // An instruction that writes every lane of one fresh register, then a Copy of it that
        // alone reads it (a variable's first value): the instruction writes the copy's register.
        if (i + 1 < from.size() && from[i + 1].op == Op::Copy && from[i + 1].a == in.d && in.d != kNoReg &&
            in.d < stage.reads.size() && stage.reads[in.d] == 1 && WritesOneRow(in.op)) {
            // AddF r9 r1 r2 followed by Copy r4 r9 becomes AddF r4 r1 r2. r9 is left unwritten,
            // which is fine because only the copy read it.
            Inst f = in;
            f.d = from[i + 1].d;
            code.push_back(f);
            at[i + 1] = at[i];
            i += 2;
            continue;
        }
        // Four word loads of one lane-indexed address into four consecutive registers, the index
        // not among those written before the last load.
        if (in.op == Op::LoadBuf && in.b != kNoReg && i + 3 < from.size() && in.imm <= 0xFFFFFFFFu - 12) {
            bool four = true;
            for (uint32_t k = 1; k < 4 && four; ++k) {
                const Inst& n = from[i + k];
                // Same slot, same index register, and destination and offset both advancing with
                // k.
                four = n.op == Op::LoadBuf && n.a == in.a && n.b == in.b && n.d == in.d + k && n.imm == in.imm + 4 * k;
            }
            // Run one by one, the later loads would see an index register that an earlier one had
            // overwritten, while the fused form reads it once. The fourth register, d + 3, may be
            // the index because no load follows its write.
            if (four && !(in.b >= in.d && in.b < in.d + 3)) {
                Inst f = in;
                f.op = fused::LoadBuf4;
                code.push_back(f);
                at[i + 1] = at[i + 2] = at[i + 3] = at[i];
                i += 4;
                continue;
            }
        }
        code.push_back(in);
        ++i;
    }
    // The entry for the position after the last instruction.
    at[from.size()] = uint32_t(code.size());
    // Jump targets into the new numbering; an EndLoop keeps its loop's length in fn.code.
    for (size_t i = 0; i < from.size(); ++i) {
        const Inst& in = from[i];
        Inst& out = code[at[i]];
        // Instructions folded into a group map to the group's first index, where the operation
        // differs. The fused forms carry no jump target, so nothing is lost by skipping them.
        if (out.op != in.op) continue;  // a fused instruction starts here
        switch (in.op) {
            case Op::If: case Op::Else: case Op::Loop: out.b = at[in.b]; break;
            case Op::EndLoop:
                out.c = at[in.c];
                // Measured in the original numbering, so a loop costs the same budget whether or
                // not its body was fused: a Loop at 4 and its EndLoop at 20 cost 16 per pass.
                out.imm = uint32_t(i - in.c);
                break;
            default: break;
        }
    }
}

// Runs a render stage from `start`; false when the instruction budget ran out.
bool Run(const Stage& stage, Context& ctx, LaneMask start) {
    // The frame stack keeps its memory for the thread's next batch.
    thread_local RunState tState;
    // The state is shared by all stages that run on this thread, so it is reset before each use.
    tState.Start(start);
    return Resume(stage, ctx, tState) == RunEnd::Done;
}

#undef LANES

// Resolves a stage's buffers and textures for one batch. ctx.textures points into thread-local
// memory that is reused by the next call with the same `which`, so a context must not outlive its
// batch.
void BindResources(const Function& fn, const TwgpuResources* resources, Context& ctx, int which) {
    for (size_t i = 0; i < fn.buffers.size() && i < 64; ++i) {
        uint64_t size = 0;
        if (fn.buffers[i].space == wgsl::ir::BufferSpace::Workgroup) {
            // Workgroup slots have no bound resource; with a null pointer and size 0, loads from
            // them give zero and stores do nothing.
            ctx.buffers[i] = nullptr;
            ctx.bufferSizes[i] = 0;
            continue;
        }
        ctx.buffers[i] = static_cast<const uint8_t*>(twgpuUniformData(resources, fn.buffers[i].group,
                                                                        fn.buffers[i].binding, &size));
        // The size is forced to 0 for a missing buffer, so ArrayLength and the bounds checks see
        // it as empty.
        ctx.bufferSizes[i] = ctx.buffers[i] ? size : 0;
    }
    // Texture bindings resolved once a batch, into memory the thread keeps.
    thread_local std::vector<LaneTexture> tTextures[3];
    std::vector<LaneTexture>& textures = tTextures[which];
    textures.resize(fn.textures.size());
    // Taken after the resize, which may move the elements.
    ctx.textures = textures.data();
    for (size_t i = 0; i < fn.textures.size(); ++i) {
        const wgsl::ir::TextureBinding& t = fn.textures[i];
        // A negative group or binding means the texture is used without a sampler, passed on as
        // ~0u.
        textures[i] = ResolveLaneTexture(resources, t.group, t.binding,
                                             t.samplerGroup < 0 ? ~0u : uint32_t(t.samplerGroup),
                                             t.samplerBinding < 0 ? ~0u : uint32_t(t.samplerBinding));
    }
}

// Attribute and varying words into registers and back.
void FromFloats(uint32_t* dst, const float* src, ScalarKind kind) {
    // Values arrive as floats. Signed integers are truncated; unsigned ones are too, with negative
    // values and NaN giving 0 through the comparison.
    switch (kind) {
        case ScalarKind::F32: std::memcpy(dst, src, kLanes * 4); break;
        case ScalarKind::I32:
            for (uint32_t l = 0; l < kLanes; ++l) dst[l] = uint32_t(int32_t(src[l]));
            break;
        default:
            for (uint32_t l = 0; l < kLanes; ++l) dst[l] = src[l] > 0.0f ? uint32_t(src[l]) : 0u;
            break;
    }
}

// The vertex callback of a BatchProgram: registers, resources and inputs are set up first, then
// the code runs, then the output registers are copied into the results. Returns false once the
// budget is spent, with the reason kept in the pair for ErrorOf.
bool VertexStage(const VertexBatch& in, VertexResults& out, void* user) {
    auto* pair = static_cast<ShaderPair*>(user);
    const Stage& stage = pair->vertex;
    Context ctx;
    ctx.R = RegistersFor(stage, 0);
    BindResources(stage.fn, in.resources, ctx, 0);
    for (const IoSlot& s : stage.fn.inputs) {
        uint32_t* d = Row(ctx.R, s.reg);
        switch (s.kind) {
            case IoKind::Location:
                if (s.location >= 0 && s.location < TWGPU_MAX_LOCATIONS)
                    for (uint32_t c = 0; c < s.leaves && c < 4; ++c)
                        FromFloats(d + c * kLanes, in.attributes[s.location][c], s.scalar);
                break;
            case IoKind::VertexIndex: std::memcpy(d, in.vertexIndex, sizeof in.vertexIndex); break;
            case IoKind::InstanceIndex: std::memcpy(d, in.instanceIndex, sizeof in.instanceIndex); break;
            // Other inputs are zeroed because the register file still holds the previous batch's
            // values.
            default: std::memset(d, 0, kLanes * 4 * s.leaves); break;
        }
    }
    // A shift by 64 would be undefined, so a full batch is a separate case. A count of 3 gives
    // 0b111.
    LaneMask lanes = in.count >= kLanes ? ~LaneMask(0) : (LaneMask(1) << in.count) - 1;
    if (!Run(stage, ctx, lanes)) {
        pair->Fail("vertex");
        // The outputs were not finished, so every position is made NaN rather than left with
        // values from an earlier batch.
        for (auto& row : out.position) std::fill_n(row, kLanes, std::nanf(""));
        return false;
    }
    for (size_t i = 0; i < stage.fn.outputs.size(); ++i) {
        const IoSlot& s = stage.fn.outputs[i];
        if (s.kind == IoKind::Position) {
            for (uint32_t c = 0; c < 4; ++c) std::memcpy(out.position[c], Row(ctx.R, s.reg + c), kLanes * 4);
        } else if (s.kind == IoKind::Location) {
            // The first row that MakeBatchProgram gave this output; its components occupy the rows
            // after it.
            uint32_t row = stage.rows[i];
            for (uint32_t c = 0; c < s.leaves && row + c < TWGPU_MAX_VARYINGS; ++c)
                std::memcpy(out.varyings[row + c], Row(ctx.R, s.reg + c), kLanes * 4);
        }
    }
    return true;
}

bool FragmentStage(const FragmentBatch& in, FragmentResults& out, void* user) {
    auto* pair = static_cast<ShaderPair*>(user);
    const Stage& stage = pair->fragment;
    Context ctx;
    ctx.R = RegistersFor(stage, 1);
    ctx.quads = in.quads ? in.quads : 1;
    // Buffer, texture and atomic writes are limited to live pixels, although the execution mask
    // also covers the rest of each quad.
    ctx.writable = in.live;
    BindResources(stage.fn, in.resources, ctx, 1);
    // Input rows that nothing reads are not filled.
    auto unread = [&](uint32_t reg) { return reg < stage.reads.size() && stage.reads[reg] == 0; };
    for (size_t i = 0; i < stage.fn.inputs.size(); ++i) {
        const IoSlot& s = stage.fn.inputs[i];
        uint32_t* d = Row(ctx.R, s.reg);
        switch (s.kind) {
            case IoKind::Location: {
                uint32_t row = stage.rows[i];
                for (uint32_t c = 0; c < s.leaves; ++c) {
                    if (unread(s.reg + c)) continue;
                    // Varyings lie in rows of 64 words, copied bit for bit so integers pass
                    // unchanged. Components beyond what the vertex stage passes read as zero.
                    if (in.varyings && row + c < pair->self->varyingCount)
                        std::memcpy(d + c * kLanes, in.varyings + size_t(row + c) * kLanes, kLanes * 4);
                    else
                        std::memset(d + c * kLanes, 0, kLanes * 4);
                }
                break;
            }
            case IoKind::Position: {
                const float* rows[4] = {in.x, in.y, in.z, in.w};
                for (uint32_t c = 0; c < 4; ++c)
                    if (!unread(s.reg + c)) std::memcpy(d + c * kLanes, rows[c], kLanes * 4);
                break;
            }
            case IoKind::FrontFacing:
                // Widens one bit per lane into a 0 or 1 word, the form of a boolean register.
                for (uint32_t l = 0; l < kLanes; ++l) d[l] = uint32_t(in.frontFacing >> l & 1);
                break;
            case IoKind::SampleMask: std::fill_n(d, kLanes, 1u); break;
            default: std::memset(d, 0, kLanes * 4 * s.leaves); break;
        }
    }
    uint32_t used = std::min(ctx.quads * 4, kLanes);
    // Four lanes per quad: 3 quads run 12 lanes, mask 0xFFF. A full batch is handled apart to
    // avoid a shift by 64.
    LaneMask lanes = used >= kLanes ? ~LaneMask(0) : (LaneMask(1) << used) - 1;
    if (!Run(stage, ctx, lanes)) {
        pair->Fail("fragment");
        out.kept = 0;
        return false;
    }
    // A pixel survives if it was live at the start and no Discard took it.
    out.kept = in.live & ~ctx.discarded;
    for (const IoSlot& s : stage.fn.outputs) {
        if (s.kind == IoKind::FragDepth) {
            std::memcpy(out.depth, Row(ctx.R, s.reg), kLanes * 4);
        } else if (s.kind == IoKind::Location && s.location >= 0 && s.location < TWGPU_MAX_COLOR_TARGETS) {
            for (uint32_t c = 0; c < 4; ++c) {
                // Components the shader does not write get a default: a vec3 of floats receives an
                // alpha of 1.0, stored as its bits since the colour rows are raw words. Other
                // missing components and integer alphas are 0.
                if (c < s.leaves) std::memcpy(out.colours[s.location][c], Row(ctx.R, s.reg + c), kLanes * 4);
                else std::fill_n(out.colours[s.location][c], kLanes,
                                 c == 3 && s.scalar == ScalarKind::F32 ? std::bit_cast<uint32_t>(1.0f) : 0u);
            }
        }
    }
    return true;
}

// Returns null while no batch has failed. Fail does not touch the text again once `failed` is set,
// so the pointer remains good after the lock is released.
const char* ErrorOf(void* user) {
    auto* pair = static_cast<ShaderPair*>(user);
    if (!pair->failed.load()) return nullptr;
    std::lock_guard<std::mutex> lock(pair->errorMutex);
    return pair->error.c_str();
}

// Pair and program point at each other, so they share one allocation and keep their addresses for
// as long as the owner lives.
struct Owner {
    ShaderPair pair;
    BatchProgram program;
};

}  // namespace exec

// Lowers and prepares both stages, assigns varying rows to the vertex outputs and matches the
// fragment inputs to them by location. On failure it returns null with `error` set and leaves
// `program` untouched. The returned owner must outlive every copy of `program`, because
// program.user points into it. `fragment` may be null for a vertex-only program.
std::shared_ptr<void> MakeBatchProgram(std::shared_ptr<const wgsl::Program> vertexModule,
                                       const wgsl::EntryPoint& vertex,
                                       std::shared_ptr<const wgsl::Program> fragmentModule,
                                       const wgsl::EntryPoint* fragment, const std::string& label,
                                       BatchProgram& program, std::string& error,
                                       const WGPUConstantEntry* vertexConstants, size_t vertexConstantCount,
                                       const WGPUConstantEntry* fragmentConstants, size_t fragmentConstantCount) {
    using namespace exec;
    auto owner = std::make_shared<Owner>();
    ShaderPair& pair = owner->pair;
    pair.label = label;
    pair.vertexModule = vertexModule;
    pair.fragmentModule = fragmentModule;
    auto constantsOf = [](const WGPUConstantEntry* entries, size_t count) {
        std::vector<wgsl::ir::OverrideValue> out;
        // Accepts a null list and skips entries without a key.
        for (size_t i = 0; entries && i < count; ++i)
            if (entries[i].key) out.push_back({entries[i].key, entries[i].value});
        return out;
    };
    if (!wgsl::ir::Lower(*vertexModule, vertex, pair.vertex.fn, error,
                         constantsOf(vertexConstants, vertexConstantCount))) {
        error = "vertex stage: " + error;
        return nullptr;
    }
    // BindResources fills at most 64 slots per stage, so a function with more would address slots
    // that were never set.
    auto tooManyBuffers = [&](const Function& fn) {
        if (fn.buffers.size() <= 64) return false;
        error = "a stage reads more than 64 buffers";
        return true;
    };
    if (tooManyBuffers(pair.vertex.fn)) return nullptr;
    // Given before the stage can run, as RegistersFor uses it to decide whether the constants are
    // already loaded.
    pair.vertex.id = NextStageId();
    Prepare(pair.vertex);
    BatchProgram& p = owner->program;
    // Varyings: the vertex outputs by location, each its components in consecutive rows.
    std::vector<size_t> order;
    for (size_t i = 0; i < pair.vertex.fn.outputs.size(); ++i)
        if (pair.vertex.fn.outputs[i].kind == IoKind::Location) order.push_back(i);
    // Rows follow location order and not declaration order. A vec3 at location 0 and a vec2 at
    // location 2 take rows 0 to 2 and 3 to 4, so varyingCount is 5; gaps between locations use no
    // rows.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return pair.vertex.fn.outputs[a].location < pair.vertex.fn.outputs[b].location;
    });
    pair.vertex.rows.assign(pair.vertex.fn.outputs.size(), 0);
    uint32_t rows = 0;
    for (size_t i : order) {
        const IoSlot& s = pair.vertex.fn.outputs[i];
        pair.vertex.rows[i] = rows;
        for (uint32_t c = 0; c < s.leaves && rows + c < TWGPU_MAX_VARYINGS; ++c) {
            // Integers are flat whatever the shader declares, since their bits cannot be blended.
            Interpolation mode = s.interpolation == 2 || s.scalar != ScalarKind::F32 ? Interpolation::Flat
                                 : s.interpolation == 1                            ? Interpolation::Linear
                                                                                   : Interpolation::Perspective;
            p.interpolation[rows + c] = mode;
        }
        rows += s.leaves;
    }
    // Checked after the loop, which stops writing at the end of the interpolation table, so an
    // excess is reported without having overrun it.
    if (rows > TWGPU_MAX_VARYINGS) {
        error = "the vertex stage passes more than " + std::to_string(TWGPU_MAX_VARYINGS) + " varying components";
        return nullptr;
    }
    p.varyingCount = rows;
    if (fragment) {
        if (!wgsl::ir::Lower(*fragmentModule, *fragment, pair.fragment.fn, error,
                             constantsOf(fragmentConstants, fragmentConstantCount))) {
            error = "fragment stage: " + error;
            return nullptr;
        }
        if (tooManyBuffers(pair.fragment.fn)) return nullptr;
        pair.fragment.id = NextStageId();
        Prepare(pair.fragment);
        pair.hasFragment = true;
        // ~0u marks an input not matched yet; one still marked after the search is a link error.
        pair.fragment.rows.assign(pair.fragment.fn.inputs.size(), ~0u);
        for (size_t i = 0; i < pair.fragment.fn.inputs.size(); ++i) {
            const IoSlot& in = pair.fragment.fn.inputs[i];
            if (in.kind != IoKind::Location) continue;
            for (size_t o : order)
                if (pair.vertex.fn.outputs[o].location == in.location) {
                    pair.fragment.rows[i] = pair.vertex.rows[o];
                    // Where the two stages differ, the fragment input's interpolation replaces the
                    // mode taken from the vertex output.
                    Interpolation mode = in.interpolation == 2 || in.scalar != ScalarKind::F32 ? Interpolation::Flat
                                         : in.interpolation == 1 ? Interpolation::Linear
                                                                 : Interpolation::Perspective;
                    for (uint32_t c = 0; c < in.leaves; ++c) p.interpolation[pair.vertex.rows[o] + c] = mode;
                }
            if (pair.fragment.rows[i] == ~0u) {
                error = "fragment input @location(" + std::to_string(in.location) + ") is not written by the vertex stage";
                return nullptr;
            }
        }
        // Varying rows whose registers nothing reads need no interpolation.
        p.varyingsRead = 0;
        for (size_t i = 0; i < pair.fragment.fn.inputs.size(); ++i) {
            const IoSlot& in = pair.fragment.fn.inputs[i];
            if (in.kind != IoKind::Location) continue;
            for (uint32_t c = 0; c < in.leaves; ++c) {
                const uint32_t row = pair.fragment.rows[i] + c, reg = in.reg + c;
                // A register outside the table is assumed to be read, so doubt costs an
                // interpolation and not a wrong value. If only the second component of an input
                // starting at row 4 is used, bit 5 alone is set for it.
                if (row < TWGPU_MAX_VARYINGS && (reg >= pair.fragment.reads.size() || pair.fragment.reads[reg] != 0))
                    p.varyingsRead |= uint64_t(1) << row;
            }
        }
        p.readsW = false;
        // w is the fourth component of the position, hence reg + 3.
        for (const IoSlot& in : pair.fragment.fn.inputs)
            if (in.kind == IoKind::Position)
                p.readsW = p.readsW || in.reg + 3 >= pair.fragment.reads.size() || pair.fragment.reads[in.reg + 3] != 0;
        for (const IoSlot& s : pair.fragment.fn.outputs)
            if (s.kind == IoKind::FragDepth) p.writesDepth = true;
        p.usesDerivatives = pair.fragment.fn.usesDerivatives;
        p.fragment = FragmentStage;
    }
    p.vertex = VertexStage;
    p.error = ErrorOf;
    p.user = &pair;
    // Set to the owner's program and not the caller's copy, which may move or go away.
    pair.self = &p;
    program = p;
    return owner;
}

// Runs one vertex as a batch with a single lane and copies lane 0 out. If the shader exceeds its
// budget, the position comes back as NaN. The batch and result blocks are kept per thread, so
// repeated calls do not allocate.
void RunVertexOne(const BatchProgram& program, const TwgpuVertexInput* input, float position[4], float* varyings) {
    using namespace exec;
    thread_local std::unique_ptr<VertexBatch> batch = std::make_unique<VertexBatch>();
    thread_local std::unique_ptr<VertexResults> results = std::make_unique<VertexResults>();
    // Inputs are converted for all 64 lanes, so the unused ones are cleared too.
    std::memset(batch->attributes, 0, sizeof batch->attributes);
    batch->count = 1;
    for (uint32_t loc = 0; loc < TWGPU_MAX_LOCATIONS; ++loc)
        for (uint32_t c = 0; c < 4; ++c) batch->attributes[loc][c][0] = input->attributes[loc][c];
    std::memset(batch->vertexIndex, 0, sizeof batch->vertexIndex);
    std::memset(batch->instanceIndex, 0, sizeof batch->instanceIndex);
    batch->vertexIndex[0] = input->vertexIndex;
    batch->instanceIndex[0] = input->instanceIndex;
    batch->resources = input->resources;
    program.vertex(*batch, *results, program.user);
    for (uint32_t c = 0; c < 4; ++c) position[c] = results->position[c][0];
    for (uint32_t v = 0; v < program.varyingCount; ++v) varyings[v] = results->varyings[v][0];
}

// Runs one pixel through the batch path. Returns 0 if the pixel was discarded or the shader ran
// out of budget, leaving `colours` as it was, and 1 otherwise.
int RunFragmentOne(const BatchProgram& program, const TwgpuFragmentInput* input, float colours[][4]) {
    using namespace exec;
    thread_local std::unique_ptr<FragmentBatch> batch = std::make_unique<FragmentBatch>();
    thread_local std::unique_ptr<FragmentResults> results = std::make_unique<FragmentResults>();
    thread_local std::vector<float> varyings;
    varyings.assign(size_t(program.varyingCount) * kLanes, 0.0f);
    batch->quads = 1;
    // Only lane 0 is live. The other three lanes of the quad run but write nothing.
    batch->live = 1;
    batch->frontFacing = input->frontFacing ? ~LaneMask(0) : 0;
    // The pixel and three copies of it, so that differences across the quad are zero.
    for (uint32_t l = 0; l < kLanes; ++l) {
        batch->x[l] = input->x;
        batch->y[l] = input->y;
        batch->z[l] = input->z;
        // This input has no w, so the shader sees 1.
        batch->w[l] = 1.0f;
        for (uint32_t v = 0; v < program.varyingCount; ++v) varyings[size_t(v) * kLanes + l] = input->varyings[v];
    }
    batch->varyings = varyings.data();
    batch->resources = input->resources;
    if (!program.fragment(*batch, *results, program.user)) return 0;
    if (!(results->kept & 1)) return 0;
    for (uint32_t t = 0; t < TWGPU_MAX_COLOR_TARGETS; ++t)
        for (uint32_t c = 0; c < 4; ++c) colours[t][c] = std::bit_cast<float>(results->colours[t][c][0]);
    // Integer outputs reach a per-pixel caller as the float of their value.
    for (const IoSlot& s : static_cast<ShaderPair*>(program.user)->fragment.fn.outputs) {
        if (s.kind != IoKind::Location || s.location < 0 || s.location >= TWGPU_MAX_COLOR_TARGETS) continue;
        for (uint32_t c = 0; c < 4; ++c) {
            // Read again from the raw words, as the bit cast above gives meaningless floats for
            // integers: a signed -3 is 0xFFFFFFFD, a NaN pattern, and has to arrive as -3.0.
            uint32_t w = results->colours[s.location][c][0];
            if (s.scalar == ScalarKind::I32) colours[s.location][c] = float(int32_t(w));
            if (s.scalar == ScalarKind::U32) colours[s.location][c] = float(w);
        }
    }
    return 1;
}

}  // namespace tw::gpu
