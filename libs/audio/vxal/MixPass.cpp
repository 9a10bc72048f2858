/*
 * Mixes the playing sources into bus blocks, lets the mixer combine the buses, and converts the
 * result to the device's sample format. MixPass renders a block from each source's stored position
 * but does not move it; AdvanceSources does that afterwards, wrapping loops, walking queues and
 * reporting sources that ended. Both derive the same fixed-point step, with 14 fraction bits, from
 * the pitch values kept in the source, so the next block starts where the last one stopped. The
 * mix times kept here place late-started sources inside a block and let CatchUpAfterReopen skip
 * what went unheard.
 */
#include "audio/vxal/MixPass.h"

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio/vxal/ALCdevice.h"
#include "audio/vxal/AudioMixer.h"
#include "audio/vxal/Devices.h"
#include "audio/vxal/Vxal.h"

namespace vxal {
namespace {

// Nanoseconds; 0 means no mix has happened yet, and MixPass then delays no source.
std::atomic<int64_t> g_last_mix_time{0};
std::atomic<int64_t> g_expected_end_time{0};
// The part of a frame that CatchUpAfterReopen could not skip, between 0 and 1, added to its next
// measurement so that rounding does not build up.
double g_catch_up_fraction = 0;
std::atomic<bool> g_default_device_unchanged{true};
std::atomic<SourcesEndedHandler> g_ended_handler{nullptr};

// A step of 65536 whole frames per output frame (2^30 / 2^14). With this bound, a step times a
// block length fits easily in 64 bits.
constexpr int64_t kMaxStep = int64_t(1) << 30;

template <int kBytes>
float Decode(const uint8_t* at) {
    if constexpr (kBytes == 1) {
        // Unsigned bytes are centred on 128: 0 becomes -1, 128 becomes 0 and 255 becomes
        // 0.9921875.
        return (float(*at) - 128) * 0.0078125f;
    } else if constexpr (kBytes == 2) {
        int16_t v;
        // Copied rather than read through a cast pointer, so the sample's address need not be
        // aligned.
        std::memcpy(&v, at, 2);
        return float(v) * (1.0f / 32768);
    } else {
        float v;
        std::memcpy(&v, at, 4);
        return v;
    }
}

// The buffer that follows on the source's queue, when it can go on with the same decoding.
const ALbuffer* NextQueued(const ALbuffer* buffer, const ALsource& source) {
    // A buffer that is not on this source's queue has no successor, whatever its link holds. A
    // change of format also ends the run, because the caller's channel and byte counts are fixed
    // at compile time.
    if (buffer->queued_on != &source) return nullptr;
    const ALbuffer* next = buffer->queue_next;
    return next && next->format == buffer->format ? next : nullptr;
}

// Renders up to frames frames of the source into dst (its own channel count interleaved);
// returns the frames completed before its data ran out.
template <int kChannels, int kBytes>
int32_t MixFunction(float* dst, int32_t frames, const ALbuffer* buffer, const ALsource& source, int64_t step) {
    constexpr int kFrameBytes = kChannels * kBytes;
    // The cursor is a local copy and the source stays untouched; AdvanceSources repeats the same
    // arithmetic later to move the real one.
    int64_t position = source.sample_offset;
    int64_t fraction = source.offset_fraction;
    if (position >= buffer->frame_count) return 0;
    for (int32_t k = 0; k < frames; ++k) {
        // Read again for each frame, since the end of the previous iteration may have moved on to
        // another queued buffer.
        const auto* data = static_cast<const uint8_t*>(buffer->data);
        const uint8_t* current = data + position * kFrameBytes;
        // The partner frame: the next one, across the loop or into the next queued buffer.
        const uint8_t* partner = current;
        int64_t next = position + 1;
        // With a loop from 100 to 500 and position 499, next is 500 and becomes 100, so the seam
        // is interpolated like any other pair. A position already past the loop end takes the
        // plain branches. When no branch finds a partner, it remains the current frame and the
        // last sample is held.
        if (source.looping && next >= buffer->loop_end && position < buffer->loop_end &&
            buffer->loop_end > buffer->loop_start) {
            next = buffer->loop_start + (next - buffer->loop_end);
            if (next < buffer->frame_count) partner = data + next * kFrameBytes;
        } else if (next < buffer->frame_count) {
            partner = current + kFrameBytes;
        } else if (const ALbuffer* following = NextQueued(buffer, source)) {
            if (next - buffer->frame_count < following->frame_count) {
                partner = static_cast<const uint8_t*>(following->data) + (next - buffer->frame_count) * kFrameBytes;
            }
        }
        // The weight of the partner frame: a fraction of 4096 gives 0.25, so the current frame
        // counts for 0.75.
        float t = float(fraction) / 16384;
        for (int c = 0; c < kChannels; ++c) {
            dst[c] = Decode<kBytes>(partner + c * kBytes) * t + Decode<kBytes>(current + c * kBytes) * (1 - t);
        }
        dst += kChannels;

        int64_t before = position;
        // Whole frames are the bits above the lowest 14. A step of 24576 (1.5 frames) on a
        // fraction of 8192 totals 32768: two frames on, fraction 0.
        int64_t total = step + fraction;
        position += total >> 14;
        fraction = total & 16383;
        // Only a move across the loop end wraps. The remainder handles steps longer than the loop:
        // with a loop from 100 to 500, position 950 becomes 100 + 450 % 400 = 150. A loop without
        // length pins the position to its start, which also avoids a division by zero.
        if (source.looping && position >= buffer->loop_end && before < buffer->loop_end) {
            int64_t length = buffer->loop_end - buffer->loop_start;
            position = length > 0 ? buffer->loop_start + (position - buffer->loop_end) % length : buffer->loop_start;
        }
        // A loop rather than a test, because one large step can pass over several short buffers.
        while (position >= buffer->frame_count) {
            const ALbuffer* following = NextQueued(buffer, source);
            if (!following) return k;
            position -= buffer->frame_count;
            buffer = following;
        }
    }
    return frames;
}

// The gain of one source channel on one output channel for a block: skipped (0.001 or less),
// constant, or ramped linearly over the first ramp frames.
struct PairGain {
    enum Mode { kSkip, kConstant, kRamp };
    // The gain at frame 0 of the block; for kRamp the gain at frame k is start + k x delta.
    float start;
    float delta;
    Mode mode;
};

// Four frames at a time of a 16-bit source on a stereo output with constant gains: the same
// operations as one frame at a time, lane by lane, so the same bits. Returns the frames done
// (a multiple of four) and leaves the position after them.
template <int kChannels>
int32_t MixFourAtATime(float* out, int32_t frames, const uint8_t* data, int64_t& position, int64_t& fraction,
                       int64_t step, const float (&g)[kChannels][2]) {
    const __m128 sample_scale = _mm_set1_ps(1.0f / 32768), fraction_scale = _mm_set1_ps(1.0f / 16384);
    const __m128 one = _mm_set1_ps(1.0f);
    const auto* samples = reinterpret_cast<const int16_t*>(data);
    // Three times this plus a fraction is at most 65532, so the lane sums fit in 32 bits even when
    // the full step would not.
    const int32_t low = int32_t(step & 16383);
    const __m128i lane_steps = _mm_setr_epi32(0, low, 2 * low, 3 * low), mask = _mm_set1_epi32(16383);
    int32_t k = 0;
    for (; k + 4 <= frames; k += 4) {
        // Lanes are built in registers: scalar stores read back as one vector would stall.
        // The fractions' low 14 bits depend only on the low 14 bits of what is added.
        int64_t at[4];
        // The index of each lane's first sample, in 64 bits since a step can reach 2^30. With step
        // 20000 and fraction 10000 the lanes lie 0, 1, 3 and 4 frames on, with fractions 10000,
        // 13616, 848 and 4464.
        for (int lane = 0; lane < 4; ++lane) at[lane] = (position + ((fraction + lane * step) >> 14)) * kChannels;
        __m128i fractions = _mm_and_si128(_mm_add_epi32(_mm_set1_epi32(int32_t(fraction)), lane_steps), mask);
        // One addition of four steps lands exactly where four single ones would: in the example
        // above 90000 gives 5 frames and fraction 8080.
        int64_t total = fraction + 4 * step;
        position += total >> 14;
        fraction = total & 16383;
        __m128 t = _mm_mul_ps(_mm_cvtepi32_ps(fractions), fraction_scale);
        __m128 rest = _mm_sub_ps(one, t);
        __m128 lo = _mm_loadu_ps(out + 2 * k), hi = _mm_loadu_ps(out + 2 * k + 4);
        // Each lane's frame and its next one are one load; four lanes are then split into the
        // current and next samples of each channel, widened to 32 bits.
        __m128i pairs;
        if constexpr (kChannels == 2) {
            // Eight bytes hold two stereo frames, so the caller must have made sure that the frame
            // after each lane's current one lies in the same buffer.
            auto lane = [&](int i) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples + at[i])); };
            __m128i a = _mm_unpacklo_epi32(lane(0), lane(1)), b = _mm_unpacklo_epi32(lane(2), lane(3));
            pairs = _mm_unpacklo_epi64(a, b);  // the current frames: L R of each lane
            __m128i following = _mm_unpackhi_epi64(a, b);
            // Each 32-bit lane holds left in its low half and right in its high half. Shifting up
            // and back sign-extends the low one; the arithmetic shift alone extracts the high one.
            const __m128i currents[2] = {_mm_srai_epi32(_mm_slli_epi32(pairs, 16), 16), _mm_srai_epi32(pairs, 16)};
            const __m128i nexts[2] = {_mm_srai_epi32(_mm_slli_epi32(following, 16), 16), _mm_srai_epi32(following, 16)};
            // Source channel 0 is added before channel 1, as in the scalar code; another order
            // could round differently.
            for (int c = 0; c < 2; ++c) {
                __m128 x = _mm_mul_ps(_mm_cvtepi32_ps(nexts[c]), sample_scale);
                __m128 y = _mm_mul_ps(_mm_cvtepi32_ps(currents[c]), sample_scale);
                __m128 sample = _mm_add_ps(_mm_mul_ps(x, t), _mm_mul_ps(y, rest));
                __m128 left = _mm_mul_ps(_mm_set1_ps(g[c][0]), sample), right = _mm_mul_ps(_mm_set1_ps(g[c][1]), sample);
                // Interleaving gives L0 R0 L1 R1 here and L2 R2 L3 R3 in hi, the layout of the
                // output frames.
                lo = _mm_add_ps(lo, _mm_unpacklo_ps(left, right));
                hi = _mm_add_ps(hi, _mm_unpackhi_ps(left, right));
            }
        } else {
            // For mono, four bytes hold the current sample in the low half and the next one in the
            // high half, so x takes the high halves and y the low ones.
            auto lane = [&](int i) {
                int32_t both;
                std::memcpy(&both, samples + at[i], 4);
                return _mm_cvtsi32_si128(both);
            };
            pairs = _mm_unpacklo_epi64(_mm_unpacklo_epi32(lane(0), lane(1)), _mm_unpacklo_epi32(lane(2), lane(3)));
            __m128 x = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(pairs, 16)), sample_scale);
            __m128 y = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(pairs, 16), 16)), sample_scale);
            __m128 sample = _mm_add_ps(_mm_mul_ps(x, t), _mm_mul_ps(y, rest));
            __m128 left = _mm_mul_ps(_mm_set1_ps(g[0][0]), sample), right = _mm_mul_ps(_mm_set1_ps(g[0][1]), sample);
            lo = _mm_add_ps(lo, _mm_unpacklo_ps(left, right));
            hi = _mm_add_ps(hi, _mm_unpackhi_ps(left, right));
        }
        _mm_storeu_ps(out + 2 * k, lo);
        _mm_storeu_ps(out + 2 * k + 4, hi);
    }
    return k;
}

// At the device's own rate (a step of one frame, no fraction) each 16-bit sample is itself: the
// interpolation's next x 0 + current x 1 gives current's bits for finite integer samples. Frames
// are read four at a time as they lie. Returns the frames done; the position moves on by them.
template <int kChannels>
int32_t MixFourUnitStep(float* out, int32_t frames, const uint8_t* data, int64_t& position,
                        const float (&g)[kChannels][2]) {
    const __m128 scale = _mm_set1_ps(1.0f / 32768);
    const __m128 g0 = _mm_setr_ps(g[0][0], g[0][1], g[0][0], g[0][1]);
    // For mono the index is 0, which keeps the access in range; only the stereo branch uses g1.
    const __m128 g1 = _mm_setr_ps(g[kChannels - 1][0], g[kChannels - 1][1], g[kChannels - 1][0], g[kChannels - 1][1]);
    const auto* samples = reinterpret_cast<const int16_t*>(data) + position * kChannels;
    // Pairing a sample with itself puts it in the upper half of a 32-bit lane, and the arithmetic
    // shift brings it down with its sign: 0xFFFE becomes 0xFFFEFFFE and then -2.
    auto widen_lo = [](__m128i v) { return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16); };
    auto widen_hi = [](__m128i v) { return _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16); };
    int32_t k = 0;
    for (; k + 4 <= frames; k += 4) {
        __m128 lo = _mm_loadu_ps(out + 2 * k), hi = _mm_loadu_ps(out + 2 * k + 4);
        if constexpr (kChannels == 2) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 2 * k));  // L0 R0 ... L3 R3
            __m128 first = _mm_mul_ps(_mm_cvtepi32_ps(widen_lo(v)), scale);                // L0 R0 L1 R1
            __m128 second = _mm_mul_ps(_mm_cvtepi32_ps(widen_hi(v)), scale);               // L2 R2 L3 R3
            // Each left sample is doubled to L0 L0 L1 L1, so one multiplication by g0 gives its
            // share of both outputs. The right samples follow with g1, keeping the channel order.
            lo = _mm_add_ps(lo, _mm_mul_ps(_mm_shuffle_ps(first, first, _MM_SHUFFLE(2, 2, 0, 0)), g0));
            lo = _mm_add_ps(lo, _mm_mul_ps(_mm_shuffle_ps(first, first, _MM_SHUFFLE(3, 3, 1, 1)), g1));
            hi = _mm_add_ps(hi, _mm_mul_ps(_mm_shuffle_ps(second, second, _MM_SHUFFLE(2, 2, 0, 0)), g0));
            hi = _mm_add_ps(hi, _mm_mul_ps(_mm_shuffle_ps(second, second, _MM_SHUFFLE(3, 3, 1, 1)), g1));
        } else {
            __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples + k));  // S0 S1 S2 S3
            __m128 four = _mm_mul_ps(_mm_cvtepi32_ps(widen_lo(v)), scale);
            lo = _mm_add_ps(lo, _mm_mul_ps(_mm_unpacklo_ps(four, four), g0));
            hi = _mm_add_ps(hi, _mm_mul_ps(_mm_unpackhi_ps(four, four), g0));
        }
        _mm_storeu_ps(out + 2 * k, lo);
        _mm_storeu_ps(out + 2 * k + 4, hi);
    }
    position += k;
    return k;
}

// Renders a source straight into its bus when the whole block lies inside its current buffer
// (the common case), adding each output sample's source channels in channel order as the
// two-pass path does, so both give the same bits. False when the block does not fit.
template <int kChannels, int kBytes, int kOut>
bool FusedMix(float* out, int32_t out_channels, int32_t frames, const ALbuffer* buffer, const ALsource& source,
              int64_t step, const PairGain (&pairs)[2][9], int32_t ramp) {
    constexpr int kFrameBytes = kChannels * kBytes;
    int64_t position = source.sample_offset;
    int64_t fraction = source.offset_fraction;
    if (frames <= 0 || position >= buffer->frame_count) return false;
    // The last frame rendered also reads the one after it, hence last + 1 in the tests. At unit
    // step from position 0, 999 frames of a 1000-frame buffer fit, while 1000 would need frame
    // 1000 and are refused. Nothing has been written to out at that point, so the caller can fall
    // back to the two-pass path.
    int64_t last = position + ((step * (frames - 1) + fraction) >> 14);
    bool crosses_loop = source.looping && position < buffer->loop_end && last + 1 >= buffer->loop_end;
    if (last + 1 >= buffer->frame_count || crosses_loop) return false;
    // At most nine output channels have gains, but the stride keeps the device's full count so
    // that frames stay aligned.
    const int32_t channels = kOut ? kOut : std::min<int32_t>(out_channels, 9);
    const int32_t stride = kOut ? kOut : out_channels;
    bool constant = true;
    float gain[kChannels][9];
    bool skip[kChannels][9];
    for (int c = 0; c < kChannels; ++c) {
        for (int j = 0; j < channels; ++j) {
            constant &= pairs[c][j].mode != PairGain::kRamp;
            skip[c][j] = pairs[c][j].mode == PairGain::kSkip;
            gain[c][j] = pairs[c][j].start;
        }
    }
    const auto* data = static_cast<const uint8_t*>(buffer->data);
    // Needs no loop, queue or end checks, because the test above proved that the partner frame is
    // the next one in memory. It captures position and fraction by reference, and each call moves
    // them one step.
    auto next_sample = [&](float* sample) {
        const uint8_t* current = data + position * kFrameBytes;
        float t = float(fraction) * (1.0f / 16384);
        for (int c = 0; c < kChannels; ++c) {
            sample[c] = Decode<kBytes>(current + kFrameBytes + c * kBytes) * t + Decode<kBytes>(current + c * kBytes) * (1 - t);
        }
        int64_t total = step + fraction;
        position += total >> 14;
        fraction = total & 16383;
    };
    // Float sources are kept out: they may hold infinities or NaN, and 0 x either is NaN, so their
    // skipped pairs must really be skipped, as the general loop below does.
    if constexpr (kOut != 0 && kBytes != 4) {
        // Integer samples are finite: a skipped pair can add 0 x sample (no change to any bit),
        // and the frame stays in registers.
        if (constant) {
            float g[kChannels][kOut];
            for (int c = 0; c < kChannels; ++c) {
                for (int j = 0; j < kOut; ++j) g[c][j] = skip[c][j] ? 0.0f : gain[c][j];
            }
            int32_t k = 0;
            if constexpr (kBytes == 2 && kOut == 2) {
                // Either routine leaves up to three frames. Position and fraction are passed by
                // reference, so the scalar loop goes on exactly where it stopped; at unit step the
                // fraction stays 0 and need not be passed.
                k = step == 16384 && fraction == 0 ? MixFourUnitStep<kChannels>(out, frames, data, position, g)
                                                   : MixFourAtATime<kChannels>(out, frames, data, position, fraction, step, g);
            }
            for (; k < frames; ++k) {
                float sample[kChannels];
                next_sample(sample);
                float* frame = out + size_t(k) * kOut;
                float acc[kOut];
                for (int j = 0; j < kOut; ++j) acc[j] = frame[j];
                for (int c = 0; c < kChannels; ++c) {
                    for (int j = 0; j < kOut; ++j) acc[j] += g[c][j] * sample[c];
                }
                for (int j = 0; j < kOut; ++j) frame[j] = acc[j];
            }
            return true;
        }
    }
    for (int32_t k = 0; k < frames; ++k) {
        float sample[kChannels];
        next_sample(sample);
        float* frame = out + size_t(k) * stride;
        if (constant) {
            for (int c = 0; c < kChannels; ++c) {
                for (int j = 0; j < channels; ++j) {
                    if (!skip[c][j]) frame[j] += gain[c][j] * sample[c];
                }
            }
        } else {
            for (int c = 0; c < kChannels; ++c) {
                for (int j = 0; j < channels; ++j) {
                    const PairGain& pair = pairs[c][j];
                    if (pair.mode == PairGain::kConstant) {
                        frame[j] += pair.start * sample[c];
                    } else if (pair.mode == PairGain::kRamp && k < ramp) {
                        frame[j] += (pair.start + float(k) * pair.delta) * sample[c];
                    }
                }
            }
        }
    }
    return true;
}

using FusedFn = bool (*)(float*, int32_t, int32_t, const ALbuffer*, const ALsource&, int64_t, const PairGain (&)[2][9],
                         int32_t);

// Must cover each combination that MixFunctionFor covers: MixPass tests that function's result for
// null and then calls this one's without a test.
FusedFn FusedFor(int32_t channels, int32_t bytes, int32_t out_channels) {
    bool stereo_out = out_channels == 2;
#define KORVEL_FUSED(C, B) (stereo_out ? FusedMix<C, B, 2> : FusedMix<C, B, 0>)
    if (channels == 1) {
        if (bytes == 1) return KORVEL_FUSED(1, 1);
        if (bytes == 2) return KORVEL_FUSED(1, 2);
        if (bytes == 4) return KORVEL_FUSED(1, 4);
    } else if (channels == 2) {
        if (bytes == 1) return KORVEL_FUSED(2, 1);
        if (bytes == 2) return KORVEL_FUSED(2, 2);
        if (bytes == 4) return KORVEL_FUSED(2, 4);
    }
#undef KORVEL_FUSED
    return nullptr;
}

using MixFn = int32_t (*)(float*, int32_t, const ALbuffer*, const ALsource&, int64_t);

MixFn MixFunctionFor(int32_t channels, int32_t bytes) {
    if (channels == 1) {
        if (bytes == 1) return MixFunction<1, 1>;
        if (bytes == 2) return MixFunction<1, 2>;
        if (bytes == 4) return MixFunction<1, 4>;
    } else if (channels == 2) {
        if (bytes == 1) return MixFunction<2, 1>;
        if (bytes == 2) return MixFunction<2, 2>;
        if (bytes == 4) return MixFunction<2, 4>;
    }
    return nullptr;
}

// The weight of source channel c (of a mono or stereo source) on the output channel of speaker k.
float Weight(int32_t device_channels, int32_t source_channels, int c, int k) {
    // A mono source goes to each speaker at full weight, leaving its placement to the spatial
    // gains.
    if (source_channels == 1) return 1;
    constexpr float kCentre = 0.707f;
    bool left = c == 0;
    switch (device_channels) {
        // Both source channels fold into the single output at 0.707 each, so identical channels
        // add up to 1.414 rather than 2.
        case 1: return kCentre;
        case 2: return k == (left ? 0 : 1) ? 1.0f : 0.0f;
        case 4: return k == (left ? 0 : 1) || k == (left ? 4 : 5) ? 1.0f : 0.0f;
        case 6:
            if (k == (left ? 0 : 1) || k == (left ? 4 : 5)) return 1;
            return k == 2 ? kCentre : 0.0f;
        case 7:
            if (k == (left ? 0 : 1) || k == (left ? 4 : 5)) return 1;
            return k == 2 || k == 6 ? kCentre : 0.0f;
        case 8:
            if (k == (left ? 0 : 1) || k == (left ? 4 : 5)) return 1;
            if (k == (left ? 7 : 8)) return 0.5f;
            return k == 2 ? kCentre : 0.0f;
        // A stereo source gets no weight on other layouts, so MixPass marks its pairs as skipped;
        // mono has already returned above.
        default: return 0;
    }
}

// Adds frames frames of a source (kSource channels interleaved in samples) into out. Each output
// sample gets its source channels in channel order, as a channel-by-channel pass would add them.
// kOut is the output channel count when fixed, 0 when it is out_channels.
template <int kSource, int kOut>
void ApplyGains(float* out, int32_t out_channels, const float* samples, int32_t frames, int32_t ramp,
                const PairGain (&pairs)[2][9]) {
    const int32_t channels = kOut ? kOut : std::min<int32_t>(out_channels, 9);
    const int32_t stride = kOut ? kOut : out_channels;
    bool all_constant = true;
    for (int c = 0; c < kSource; ++c) {
        for (int j = 0; j < channels; ++j) all_constant &= pairs[c][j].mode != PairGain::kRamp;
    }
    // Without a ramp the frames are handled in memory order. Otherwise each pair gets its own
    // pass, with the source channel as the outer loop, so an output sample still receives channel
    // 0 first.
    if (all_constant) {
        float gain[kSource][9];
        for (int c = 0; c < kSource; ++c) {
            for (int j = 0; j < channels; ++j) gain[c][j] = pairs[c][j].mode == PairGain::kConstant ? pairs[c][j].start : 0;
        }
        bool skip[kSource][9];
        for (int c = 0; c < kSource; ++c) {
            for (int j = 0; j < channels; ++j) skip[c][j] = pairs[c][j].mode == PairGain::kSkip;
        }
        for (int32_t k = 0; k < frames; ++k) {
            float* frame = out + size_t(k) * stride;
            const float* in = samples + size_t(k) * kSource;
            for (int c = 0; c < kSource; ++c) {
                for (int j = 0; j < channels; ++j) {
                    if (!skip[c][j]) frame[j] += gain[c][j] * in[c];
                }
            }
        }
        return;
    }
    for (int c = 0; c < kSource; ++c) {
        for (int j = 0; j < channels; ++j) {
            const PairGain& pair = pairs[c][j];
            float* dst = out + j;
            if (pair.mode == PairGain::kRamp) {
                // The caller limits ramp to the frames rendered, so this never reads samples
                // beyond them.
                for (int32_t k = 0; k < ramp; ++k) dst[size_t(k) * stride] += (pair.start + float(k) * pair.delta) * samples[k * kSource + c];
            } else if (pair.mode == PairGain::kConstant) {
                for (int32_t k = 0; k < frames; ++k) dst[size_t(k) * stride] += pair.start * samples[k * kSource + c];
            }
        }
    }
}

void ConvertOutput(const ALCdevice_struct& device, const float* mix, void* output, int32_t frames) {
    size_t samples = size_t(frames) * size_t(device.channels);
    int32_t bytes = FormatBytesPerSample(device.format);
    if (bytes == 4) {
        std::memcpy(output, mix, samples * sizeof(float));
    } else if (bytes == 2) {
        auto* out = static_cast<int16_t*>(output);
        for (size_t i = 0; i < samples; ++i) {
            // Full scale is 32768, one more than the largest positive sample, so 1.0 is held at
            // 32767 while 0.5 becomes 16384. The limits are tested before the conversion because
            // an out-of-range float to int16_t is undefined.
            float v = mix[i] * 32768;
            // NaN would make the conversion undefined: it is silence.
            out[i] = std::isnan(v) ? 0 : v >= 32767 ? 32767 : v <= -32768 ? -32768 : int16_t(v);
        }
    }
}

}  // namespace

int64_t ResampleStep(int32_t buffer_frequency, float pitch_multiplier, float pitch, int32_t device_frequency) {
    // The result is source frames per output frame times 16384: a 22050 Hz buffer on a 44100 Hz
    // device at pitch 1 gives 8192, half a frame.
    float step = float(buffer_frequency) * (pitch_multiplier * pitch) / float(device_frequency) * 16384;
    // NaN is tested by name because it would fail both comparisons. A step of 0 holds the source
    // at its position; an infinite one is cut to kMaxStep below.
    if (std::isnan(step) || step <= 0) return 0;
    return step >= float(kMaxStep) ? kMaxStep : int64_t(step);
}

void SetSourcesEndedHandler(SourcesEndedHandler handler) { g_ended_handler.store(handler); }

int64_t VxalLastMixTime() { return g_last_mix_time.load(std::memory_order_relaxed); }
void VxalSetLastMixTime(int64_t nanoseconds) { g_last_mix_time.store(nanoseconds, std::memory_order_relaxed); }
int64_t VxalExpectedEndTime() { return g_expected_end_time.load(std::memory_order_relaxed); }
bool VxalDefaultDeviceUnchanged() { return g_default_device_unchanged.load(); }
void VxalSetDefaultDeviceUnchanged(bool unchanged) { g_default_device_unchanged.store(unchanged); }
// Returns the timing to its starting state, where zero times mean that nothing has been mixed: no
// start delays and no catching up.
void VxalResetMixTiming() {
    g_last_mix_time.store(0);
    g_expected_end_time.store(0);
    g_catch_up_fraction = 0;
    g_default_device_unchanged.store(true);
}

void MixPass(ALCdevice_struct* device, void* output, int32_t frames, bool pan) {
    ALCcontext* context = vxalGetContext();
    AudioMixer* mixer = GetMixer();
    // On any of these conditions output is not written and the mix times stay as they were.
    if (!context || !mixer || !device || frames <= 0) return;
    // Held to the end of the function, since scratch and the buses are shared. The context lock is
    // taken inside it, so code that needs both must take them in this order.
    VxalLock mixer_lock(mixer->lock);
    const int32_t out_channels = device->channels;
    {
        VxalLock context_lock(context->lock);
        // The list is walked twice, to count and then to fill. Both walks use the same condition
        // under one lock, so the array cannot overrun.
        int32_t count = 0, max_channels = 1;
        for (ALsource* s = context->sources; s; s = s->next) {
            if (s->state == AL_PLAYING && s->current_buffer && (s->listener_mask & device->listener_mask)) ++count;
        }
        auto** playing = static_cast<ALsource**>(VxalAllocator().allocate(sizeof(ALsource*) * size_t(std::max(count, 1))));
        count = 0;
        for (ALsource* s = context->sources; s; s = s->next) {
            if (s->state == AL_PLAYING && s->current_buffer && (s->listener_mask & device->listener_mask)) {
                playing[count++] = s;
                max_channels = std::max(max_channels, FormatChannels(s->current_buffer->format));
            }
        }
        // Wide enough for any source of this pass: a queued buffer is joined only when its format
        // matches, so the channel count cannot grow midway.
        mixer->scratch.Resize(max_channels, frames);
        mixer->main_bus.block.Resize(out_channels, frames);
        for (auto& bus : mixer->buses) bus->block.Resize(out_channels, frames);

        const int64_t last_mix = VxalLastMixTime();
        for (int32_t index = 0; index < count; ++index) {
            ALsource& source = *playing[index];
            const ALbuffer* buffer = source.current_buffer;
            if (!source.bus) source.bus = &mixer->main_bus;
            float* out = source.bus->block.data;

            int32_t delay = 0;
            // A source started since the last mix begins that much later in this block, keeping
            // its timing finer than a block. At 48000 Hz, 5 ms gives 240 frames, so a 512-frame
            // block renders 272. A source back at offset 0 through looping has an older play_time,
            // so its difference is negative and adds no delay.
            if (source.sample_offset == 0 && last_mix != 0) {
                double frames_late = double(buffer->frequency) * double(source.play_time - last_mix) / 1e9;
                if (frames_late >= 1 && frames_late < frames) delay = int32_t(frames_late);
            }
            int32_t asked = frames - delay;
            // Tells AdvanceSources to move by the frames rendered instead of the whole block; 0
            // means no delay.
            source.delayed_frames = delay ? asked : 0;

            bool first = source.first_block != 0;
            // A new source has no previous gains, so they are set to the present ones; a ramp from
            // old values would be heard as a fade or swell.
            if (first) {
                source.gain_in_use = source.gain;
                SpatialiseSource(source, *context, *device, source.gain, source.gains_in_use, pan);
                source.first_block = 0;
            }
            // The first nine are output channel gains; the tenth is the pitch multiplier.
            float gains[10];
            SpatialiseSource(source, *context, *device, source.gain, gains, pan);
            int32_t source_channels = FormatChannels(buffer->format);
            MixFn mix = MixFunctionFor(source_channels, FormatBytesPerSample(buffer->format));
            if (!mix) {
                VxalLog(kVxalLogError, "no mixing function for %d source channels %d source bytes\n", source_channels,
                        FormatBytesPerSample(buffer->format));
                continue;
            }
            // Stored so that AdvanceSources computes the same step as this pass.
            source.pitch_multiplier = gains[9];
            int64_t step = ResampleStep(buffer->frequency, source.pitch_multiplier, source.pitch, device->frequency);

            // Gain changes are spread over all the frames rendered, to avoid clicks. On the first
            // block the increment is 0, so no pair can ramp.
            int32_t ramp = first ? 0 : asked;
            float increment = ramp ? 1.0f / float(ramp) : 0.0f;
            // Without pan the previous gains are the new ones, so start equals end and nothing
            // ramps.
            const float* previous = pan ? source.gains_in_use : gains;
            PairGain pairs[2][9];
            for (int c = 0; c < source_channels; ++c) {
                for (int j = 0; j < out_channels && j < 9; ++j) {
                    float w = Weight(out_channels, source_channels, c, device->channel_map[j]);
                    float start = w * previous[j], end = w * gains[j];
                    PairGain& pair = pairs[c][j];
                    pair.start = start;
                    pair.delta = (end - start) * increment;
                    // From 0.2 to 0.8 over 480 frames, delta is 0.00125 and the pair ramps. The
                    // ramp test comes first so that a source rising from silence is not skipped
                    // for its small start value. Changes below the threshold per frame count as
                    // constant.
                    pair.mode = std::fabs(end - start) * increment > 1.1920929e-7f ? PairGain::kRamp
                                : std::fabs(start) > 0.001f                        ? PairGain::kConstant
                                                                                   : PairGain::kSkip;
                }
            }
            float* dst = out + size_t(delay) * out_channels;
            FusedFn fused = FusedFor(source_channels, FormatBytesPerSample(buffer->format), out_channels);
            if (!fused(dst, out_channels, asked, buffer, source, step, pairs, ramp)) {
                // Near the end of the data, a loop end or a queue change: render, then apply.
                int32_t m = std::min(mix(mixer->scratch.data, asked, buffer, source, step), asked);
                int32_t n = std::min(ramp, m);  // a ramp covers the frames rendered
                if (source_channels == 1 && out_channels == 2) {
                    ApplyGains<1, 2>(dst, 2, mixer->scratch.data, m, n, pairs);
                } else if (source_channels == 2 && out_channels == 2) {
                    ApplyGains<2, 2>(dst, 2, mixer->scratch.data, m, n, pairs);
                } else if (source_channels == 1) {
                    ApplyGains<1, 0>(dst, out_channels, mixer->scratch.data, m, n, pairs);
                } else {
                    ApplyGains<2, 0>(dst, out_channels, mixer->scratch.data, m, n, pairs);
                }
            }
            // The next block ramps from these values, so its first frame continues at the level
            // this one was heading for.
            std::memcpy(source.gains_in_use, gains, sizeof gains);
            source.gain_in_use = source.gain;
        }
        VxalAllocator().release(playing);
    }
    // Scratch is reused for the final mix at the output's width. This is possible only now, when
    // no source has rendered data left in it.
    mixer->scratch.Resize(out_channels, frames);
    mixer->ProcessBuses(mixer->scratch.data, out_channels, frames);
    ConvertOutput(*device, mixer->scratch.data, output, frames);
    int64_t now = VxalNow();
    VxalSetLastMixTime(now);
    // When this block should finish playing: 480 frames at 48000 Hz end 10,000,000 ns from now.
    // CatchUpAfterReopen measures the gap from here.
    g_expected_end_time.store(now + int64_t(double(frames) * 1e9 / device->frequency), std::memory_order_relaxed);
}

// Moves each playing source as though the frames had been heard, without rendering. The listener
// mask is not consulted, so sources this device does not play keep time as well.
void AdvanceSources(ALCdevice_struct* device, int32_t frames) {
    ALCcontext* context = vxalGetContext();
    if (!context || !device) return;
    // Kept per thread, so its storage is reused and later calls seldom allocate.
    thread_local std::vector<int32_t> ended;
    ended.clear();
    {
        VxalLock context_lock(context->lock);
        for (ALsource* s = context->sources; s; s = s->next) {
            if (s->state != AL_PLAYING || !s->current_buffer) continue;
            int64_t advance = s->delayed_frames > 0 ? s->delayed_frames : frames;
            s->delayed_frames = 0;  // a delay counts for the block that had it
            int64_t step = ResampleStep(s->current_buffer->frequency, s->pitch_multiplier, s->pitch, device->frequency);
            // 64-bit: a clamped step times a block would overflow 32 bits.
            int64_t total = step * advance + s->offset_fraction;
            int64_t before = s->sample_offset;
            int64_t offset = before + (total >> 14);
            s->offset_fraction = int32_t(total & 16383);
            // Each pass resolves one loop wrap or one buffer change, until the offset lies inside
            // a buffer or the data ends.
            while (true) {
                const ALbuffer* buffer = s->current_buffer;
                int64_t length = int64_t(buffer->loop_end) - buffer->loop_start;
                if (s->looping && offset >= buffer->loop_end && before < buffer->loop_end) {
                    offset = length > 0 ? buffer->loop_start + (offset - buffer->loop_end) % length : buffer->loop_start;
                    // Lets the next pass see the wrapped position. With an empty loop it is not
                    // below the loop end, so the wrap cannot repeat forever.
                    before = offset;
                } else if (offset < buffer->frame_count) {
                    break;
                } else if (buffer->queued_on == s) {
                    // Offset 1200 in a 1000-frame buffer becomes 200 in the next one. Clearing
                    // before treats that buffer as entered from its start, so its own loop end can
                    // be crossed.
                    offset -= buffer->frame_count;
                    before = 0;
                    ++s->buffers_processed;
                    s->current_buffer = buffer->queue_next;
                    if (!s->current_buffer) {
                        s->state = AL_STOPPED;
                        offset = 0;
                        ended.push_back(s->id);
                        break;
                    }
                } else {
                    // A buffer outside the queue stays attached to the stopped source, unlike a
                    // finished queue, which leaves current_buffer null.
                    s->state = AL_STOPPED;
                    offset = 0;
                    ended.push_back(s->id);
                    break;
                }
            }
            s->sample_offset = int32_t(offset);
            // Starting again then begins exactly on frame 0, not part of a frame after it.
            if (s->state == AL_STOPPED) s->offset_fraction = 0;
        }
    }
    SourcesEndedHandler handler = g_ended_handler.load();
    // Called after the context lock is released, so the handler may take that lock itself. The ids
    // live in this thread's reused vector and must be read or copied before its next
    // AdvanceSources call.
    if (handler && !ended.empty()) handler(ended.data(), int32_t(ended.size()));
}

void CatchUpAfterReopen(ALCdevice_struct* device, int32_t frames) {
    if (!device->catch_up) return;
    // Cleared at once, so a reopen is handled a single time even if the function returns early.
    device->catch_up = 0;
    int64_t expected_end = VxalExpectedEndTime();
    if (expected_end == 0) return;  // nothing was heard before: nothing was lost
    double elapsed;
    int64_t whole;
    while (true) {
        // Device frames since the last block should have ended, negative while it is still
        // playing. The loop waits until a full block's worth has passed.
        elapsed = double(VxalNow() - expected_end) / 1e9 * device->frequency + g_catch_up_fraction;
        whole = int64_t(elapsed);
        if (whole >= frames) break;
        VxalThreads().sleep(1);
    }
    g_catch_up_fraction = elapsed - double(whole);
    // One block is left out of the skip: a gap of 1200 frames with 480-frame blocks moves the
    // sources by 720. The limit keeps a very long gap from overflowing the 32-bit count.
    if (whole != frames) AdvanceSources(device, int32_t(std::min<int64_t>(whole - frames, INT32_MAX)));
}

}  // namespace vxal
