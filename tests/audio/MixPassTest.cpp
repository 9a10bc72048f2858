// The mix pass on a file sink: the resampler against a double model, start delays, gain ramps,
// the sample conversion, source advance over loops and queues, and sources the pass skips.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <random>

#include "CoreFixture.h"

using namespace vxal;

namespace {

// Tests render blocks by hand and read back what the sink has collected, so each expected sample
// can be worked out from the buffer and the properties.
class Mix : public vxal_test::CoreFixture {
protected:
    // A source playing a buffer unpanned at gain 1 (every output channel gets the sample).
    int32_t Play(int32_t buffer) {
        int32_t source = NewSource();
        vxalSourcei(source, AL_BUFFER, buffer);
        // Without panning the output equals the buffer's sample, which lets the tests below
        // compare values directly.
        vxalSourcei(source, AL_DRY_MIX, 1);
        vxalSourcePlay(source);
        return source;
    }
};

// A step is the number of source frames per output frame in units of 1/16384. 44100 / 48000 *
// 16384 is 15052.8 and is cut to 15052; equal rates give exactly 16384.
TEST_F(Mix, StepIsSixtyFourBitAndClamped) {
    EXPECT_EQ(ResampleStep(44100, 1, 1, 48000), 15052);
    EXPECT_EQ(ResampleStep(48000, 1, 1, 48000), 16384);
    // 1e6 * 16384 does not fit 32 bits and is held at 2^30, that is 65536 source frames per output
    // frame. The product of two 1e30 overflows a float to infinity and meets the same limit.
    EXPECT_EQ(ResampleStep(48000, 1, 1e6f, 48000), int64_t(1) << 30);
    EXPECT_EQ(ResampleStep(48000, 1e30f, 1e30f, 48000), int64_t(1) << 30);
    // A NaN pitch gives step 0, the same as pitch 0, so the source stands still.
    EXPECT_EQ(ResampleStep(48000, std::numeric_limits<float>::quiet_NaN(), 1, 48000), 0);
    EXPECT_EQ(ResampleStep(48000, 0, 1, 48000), 0);
}

// Rendering equals a double model of the 14-bit fixed-point interpolator, across blocks.
TEST_F(Mix, ResamplingMatchesTheFixedPointModel) {
    // A fixed seed gives the same samples in each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::vector<int16_t> samples(3000);
    for (auto& s : samples) s = int16_t(random());
    int32_t buffer = NewBuffer(AL_FORMAT_MONO16, samples, 44100);
    int32_t source = Play(buffer);
    vxalSourcef(source, AL_PITCH, 0.83f);
    // Four blocks and not one, so that position and fraction have to be carried over the block
    // borders.
    for (int block = 0; block < 4; ++block) sink->Render(480);
    std::vector<float> out = Floats();

    // Cut to an integer as in the mixer: 44100 * 0.83 / 48000 * 16384 is about 12493.8, so the
    // step is 12493. An uncut step would drift away from the output within a few blocks.
    const int64_t step = int64_t(44100.0f * (1.0f * 0.83f) / 48000.0f * 16384);
    int64_t position = 0, fraction = 0;
    for (size_t k = 0; k < out.size() / 2; ++k) {
        double t = double(fraction) / 16384;
        double current = samples[size_t(position)] / 32768.0;
        // The last sample has no neighbour and is interpolated with itself.
        double next = size_t(position) + 1 < samples.size() ? samples[size_t(position) + 1] / 32768.0 : current;
        double expected = next * t + current * (1 - t);
        ASSERT_NEAR(out[2 * k], expected, 2e-7) << k;
        ASSERT_EQ(out[2 * k], out[2 * k + 1]) << k;
        // The whole part of the sum moves the position and the low 14 bits stay as the new
        // fraction. Position has to be updated first, since it needs the old fraction.
        position += (step + fraction) >> 14;
        fraction = (step + fraction) & 16383;
    }
    // After 1920 output frames the model stands at 1920 * 12493 = 1464 * 16384 + 384, so at frame
    // 1464 with fraction 384. The source must have stored the same pair.
    EXPECT_EQ(Source(source)->sample_offset, position);
    EXPECT_EQ(Source(source)->offset_fraction, fraction);
}

TEST_F(Mix, SixteenBitOutputClipsAndSilencesNaN) {
    Restart(0x1103);
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    // A NaN also silences the frame before it, whose interpolation reads it with weight 0.
    int32_t buffer = NewBuffer<float>(AL_FORMAT_MONO_FLOAT32, {1.5f, -1.5f, 0.5f, -0.25f, 1, kNaN, 0}, 48000);
    Play(buffer);
    sink->Render(6);
    std::vector<int16_t> out(sink->bytes.size() / 2);
    std::memcpy(out.data(), sink->bytes.data(), sink->bytes.size());
    // Each value stands twice, for left and right. 1.5 and -1.5 clip to the ends of the 16-bit
    // range, 0.5 becomes 16384 and -0.25 becomes -8192. The 1 is lost because 0 times NaN is still
    // NaN, which is written as 0.
    const int16_t expected[] = {32767, 32767, -32768, -32768, 16384, 16384, -8192, -8192, 0, 0, 0, 0};
    ASSERT_EQ(out.size(), std::size(expected));
    for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], expected[i]) << i;
}

TEST_F(Mix, StartInsideABlockIsDelayed) {
    int32_t buffer = NewBuffer<float>(AL_FORMAT_MONO_FLOAT32, std::vector<float>(4800, 0.5f), 48000);
    sink->Render(480);  // the last mix time is now "now"
    // The clock counts nanoseconds: 2000000 are 2 ms, or 96 frames at 48000 Hz. The start has to
    // fall at frame 96 of the next block and not at its beginning.
    vxal_test::TestNow() += 2000000;  // 2 ms later
    VxalSetFrameTime(vxal_test::TestNow());
    int32_t source = Play(buffer);
    // The sink keeps everything rendered so far, so the second block begins at this index.
    size_t before = Floats().size();
    sink->Render(480);
    std::vector<float> out = Floats();
    EXPECT_EQ(out[before + 2 * 95], 0.0f);
    EXPECT_EQ(out[before + 2 * 96], 0.5f);
    EXPECT_EQ(Source(source)->sample_offset, 480 - 96);  // only the frames that sounded
    sink->Render(480);
    // The delay is paid once. The second block is played whole and the offset grows by the full
    // 480.
    EXPECT_EQ(Source(source)->sample_offset, 960 - 96);
}

TEST_F(Mix, GainChangesRampAcrossTheNextBlock) {
    int32_t buffer = NewBuffer<float>(AL_FORMAT_MONO_FLOAT32, std::vector<float>(4800, 0.5f), 48000);
    int32_t source = Play(buffer);
    // The first block sounds at gain 1 throughout and gives the ramp its starting value.
    sink->Render(100);
    vxalSourcef(source, AL_GAIN, 0.5f);
    sink->Render(100);
    sink->Render(100);
    std::vector<float> out = Floats();
    EXPECT_EQ(out[2 * 99], 0.5f);
    // The ramp goes from the old gain to the new one over the 100 frames: 0.5 at k = 0, 0.375 at k
    // = 50 and 0.2525 at k = 99. The 0.25 is reached only with the first frame of the block after.
    for (int k : {0, 1, 50, 99}) EXPECT_NEAR(out[2 * (100 + k)], 0.5f * (1 - 0.5f * k / 100), 1e-6) << k;
    EXPECT_EQ(out[2 * 200], 0.25f);
    float gain = 0;
    vxalGetSourcef(source, AL_GAIN, &gain);
    EXPECT_EQ(gain, 0.5f);
}

TEST_F(Mix, StereoSourceOnFivePointOne) {
    Restart(0x120C);
    // Two frames: the last frame of a buffer is never rendered (its step runs out of data).
    int32_t buffer = NewBuffer<float>(AL_FORMAT_STEREO_FLOAT32, {0.5f, 0.25f, 0.5f, 0.25f}, 48000);
    Play(buffer);
    sink->Render(1);
    std::vector<float> out = Floats();
    ASSERT_EQ(out.size(), 6u);
    // Left and right pass unchanged and are repeated on the last pair. The centre takes 0.707 of
    // each, 0.707 * 0.75 = 0.53, and the fourth channel stays silent.
    const float expected[6] = {0.5f, 0.25f, 0.707f * 0.5f + 0.707f * 0.25f, 0, 0.5f, 0.25f};
    for (int j = 0; j < 6; ++j) EXPECT_FLOAT_EQ(out[j], expected[j]) << j;
}

TEST_F(Mix, SourcesWithoutAMixingFunctionAreSkippedAndLogged) {
    int32_t buffer = NewBuffer<double>(AL_FORMAT_MONO_DOUBLE, std::vector<double>(4800, 0.5), 48000);
    Play(buffer);
    sink->Render(480);
    sink->Render(480);
    // One message for each block rendered, not one for each source: the source keeps playing and
    // is met again in the second block.
    ASSERT_EQ(vxal_test::CapturedLog().size(), 2u);
    EXPECT_EQ(vxal_test::CapturedLog()[0].text, "no mixing function for 1 source channels 8 source bytes\n");
    EXPECT_EQ(vxal_test::CapturedLog()[0].level, 2);
    for (float v : Floats()) ASSERT_EQ(v, 0.0f);
}

TEST_F(Mix, MaskedSourcesAdvanceUnheard) {
    int32_t buffer = NewBuffer<float>(AL_FORMAT_MONO_FLOAT32, std::vector<float>(4800, 0.5f), 48000);
    int32_t heard = Play(buffer);
    // This block gives the first source its pitch multiplier before it is masked. From then on it
    // moves without being heard, 100 + 100 = 200 frames, while the second source, masked before
    // its first block, stays at 0.
    sink->Render(100);
    vxalSourceListenerMask(heard, 2);
    int32_t never = Play(buffer);
    vxalSourceListenerMask(never, 2);
    sink->Render(100);
    std::vector<float> out = Floats();
    EXPECT_EQ(out[2 * 150], 0.0f);
    EXPECT_EQ(Source(heard)->sample_offset, 200);
    EXPECT_EQ(Source(never)->sample_offset, 0);  // never mixed: no pitch multiplier yet
}

TEST_F(Mix, AdvanceOverLoopsAndQueues) {
    std::vector<int32_t> ended;
    // The handler is a lambda without captures and cannot hold the local vector, so it reaches it
    // through this static pointer.
    static std::vector<int32_t>* sink_of_ends;
    sink_of_ends = &ended;
    SetSourcesEndedHandler([](const int32_t* ids, int32_t count) { sink_of_ends->insert(sink_of_ends->end(), ids, ids + count); });
    auto ready = [&](int32_t source) {
        Source(source)->pitch_multiplier = 1;  // as after a mixed block
        vxalSourcePlay(source);
    };

    int32_t looped = NewSource();
    int32_t long_buffer = NewBuffer<int16_t>(AL_FORMAT_MONO16, std::vector<int16_t>(300), 48000);
    Buffer(long_buffer)->loop_start = 100;
    Buffer(long_buffer)->loop_end = 200;
    vxalSourcei(looped, AL_BUFFER, long_buffer);
    vxalSourcei(looped, AL_LOOPING, 1);
    // Ten frames before the end of the loop: 190 + 30 = 220 is 20 past the end at 200 and goes on
    // at 100 + 20 = 120, not at the start of the buffer.
    Source(looped)->sample_offset = 190;
    ready(looped);

    int32_t queued = NewSource();
    const int32_t pair[2] = {NewBuffer<int16_t>(AL_FORMAT_MONO16, std::vector<int16_t>(100), 48000),
                             NewBuffer<int16_t>(AL_FORMAT_MONO16, std::vector<int16_t>(50), 48000)};
    vxalSourceQueueBuffers(queued, 2, pair);
    ready(queued);

    int32_t single = NewSource();
    vxalSourcei(single, AL_BUFFER, NewBuffer<int16_t>(AL_FORMAT_MONO16, std::vector<int16_t>(25), 48000));
    ready(single);

    AdvanceSources(sink, 30);
    EXPECT_EQ(Source(looped)->sample_offset, 120);
    EXPECT_EQ(Source(single)->state, AL_STOPPED);
    EXPECT_EQ(Source(single)->sample_offset, 0);
    // A source with a single buffer keeps it and goes back to frame 0 when it ends, whereas a
    // queue that has run out has no current buffer.
    EXPECT_NE(Source(single)->current_buffer, nullptr);
    EXPECT_EQ(ended, std::vector<int32_t>{single});

    AdvanceSources(sink, 90);
    // 30 + 90 = 120 frames use up the first buffer of 100 and reach 20 into the second. Only the
    // finished one counts as processed.
    EXPECT_EQ(Source(queued)->sample_offset, 20);
    EXPECT_EQ(Source(queued)->current_buffer, Buffer(pair[1]));
    EXPECT_EQ(Source(queued)->buffers_processed, 1);
    // 20 + 31 = 51 passes the 50 frames of the second buffer, so the queue ends here and both
    // buffers are processed.
    AdvanceSources(sink, 31);
    EXPECT_EQ(Source(queued)->state, AL_STOPPED);
    EXPECT_EQ(Source(queued)->buffers_processed, 2);
    EXPECT_EQ(Source(queued)->current_buffer, nullptr);
    // The ends arrive in the order in which they happened. The looping source is never among them.
    EXPECT_EQ(ended, (std::vector<int32_t>{single, queued}));
    EXPECT_EQ(Source(looped)->state, AL_PLAYING);
}

// Random property ids and values, NaN and infinities among them, never make a sample that is not
// finite, whatever the device format.
TEST_F(Mix, RandomPropertiesKeepEverySampleFinite) {
    std::mt19937 random(11);
    const float values[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 0, 1, -1, 0.5f, 2, 100, 360, 1e-30f};
    const int32_t integers[] = {0, 1, -1, 2, 0x7FFFFFFF, INT32_MIN, 0xD001, 0xD003, 0xD005, 0xD007, 0xD008};
    const int32_t properties[] = {0x202, 0x1001, 0x1002, 0x1003, 0x1007, 0x1009, 0x100A, 0x100D, 0x100E, 0x1020,
                                  0x1021, 0x1022, 0x1023, 0x1024, 0x1025, 0x1026, 0xC000, 0xD000, 0xE000, 0x1234};
    int32_t buffer = NewBuffer<int16_t>(AL_FORMAT_MONO16, std::vector<int16_t>(48000, 12000), 48000);
    int32_t sources[4];
    vxalGenSources(4, sources);
    for (int32_t s : sources) {
        vxalSourcei(s, AL_BUFFER, buffer);
        vxalSourcei(s, AL_LOOPING, 1);
        vxalSourcePlay(s);
    }
    for (int round = 0; round < 200; ++round) {
        for (int i = 0; i < 6; ++i) {
            int32_t s = sources[random() % 4];
            int32_t property = properties[random() % std::size(properties)];
            if (random() % 2) {
                // Two of three draws take a special value from the table; the third is an ordinary
                // number from -10 to 10 in steps of 0.01.
                float value = random() % 3 ? values[random() % std::size(values)] : float(int32_t(random() % 2001) - 1000) / 100;
                vxalSourcef(s, property, value);
            } else {
                vxalSourcei(s, property, integers[random() % std::size(integers)]);
            }
            // Position and velocity are written into the source directly, one axis at a time, so
            // distances and speeds keep changing between the blocks.
            Source(s)->position[random() % 3] = float(int32_t(random() % 201) - 100);
            Source(s)->velocity[random() % 3] = float(int32_t(random() % 2001) - 1000);
        }
        for (int32_t s : sources) {
            // A source that is no longer playing after the changes is started again, otherwise the
            // later rounds would only check silence.
            if (Source(s)->state != AL_PLAYING) vxalSourcePlay(s);
        }
        size_t before = sink->bytes.size() / 4;
        sink->Render(64);
        std::vector<float> out = Floats();
        // Only the samples of this round are checked. The message names round and index, which
        // with the fixed seed is enough to find the failing combination.
        for (size_t i = before; i < out.size(); ++i) ASSERT_TRUE(std::isfinite(out[i])) << round << " " << i;
    }
}

}  // namespace

namespace {

// A block inside one buffer is rendered straight into the bus (four frames at a time for 16-bit
// sources on stereo); a block that meets the buffer's end goes frame by frame through the scratch.
// Both give the same bits.
TEST_F(Mix, BothRenderingPathsGiveTheSameBits) {
    struct Case {
        int32_t format;
        int32_t rate;
        float pitch;
        int32_t sink_format;
    };
    const Case cases[] = {
        {AL_FORMAT_MONO16, 48000, 1, 0x10011},   {AL_FORMAT_STEREO16, 48000, 1, 0x10011},
        {AL_FORMAT_MONO16, 44100, 1, 0x10011},   {AL_FORMAT_STEREO16, 44100, 1, 0x10011},
        {AL_FORMAT_STEREO16, 22050, 1.7f, 0x10011}, {AL_FORMAT_STEREO8, 48000, 1, 0x10011},
        {AL_FORMAT_STEREO16, 32000, 0.9f, 0x120C},
    };
    std::mt19937 random(3);
    for (const Case& c : cases) {
        int32_t channels = FormatChannels(c.format);
        std::vector<int16_t> samples(size_t(4000 * channels));
        for (auto& s : samples) s = int16_t(random());
        // The 8-bit case uses the same array as bytes. Keeping only the low half of each number
        // makes every second byte zero.
        if (c.format == AL_FORMAT_STEREO8) {
            for (auto& s : samples) s = int16_t(s & 0xFF);
        }
        std::vector<float> outputs[2];
        for (int run = 0; run < 2; ++run) {
            Restart(c.sink_format);
            // The second buffer ends inside the first block, near frame 470.
            int32_t frames = run == 0 ? 4000 : int32_t(470 * c.rate * c.pitch / 48000) + 3;
            int32_t bytes = frames * channels * FormatBytesPerSample(c.format);
            std::vector<uint8_t> data(reinterpret_cast<const uint8_t*>(samples.data()),
                                      reinterpret_cast<const uint8_t*>(samples.data()) + bytes);
            int32_t source = NewSource();
            vxalSourcei(source, AL_BUFFER, NewBuffer(c.format, data, c.rate));
            vxalSourcef(source, AL_PITCH, c.pitch);
            // The same place off centre in both runs, so that the position takes part in the
            // comparison too.
            Source(source)->position[0] = 0.4f;
            Source(source)->position[2] = -1;
            vxalSourcePlay(source);
            sink->Render(480);
            outputs[run] = Floats();
        }
        // Tells which path a run has taken: a block that stayed inside its buffer still sounds in
        // its last frame, one that ran out of data ends in silence.
        auto last_frame_heard = [&](const std::vector<float>& out) {
            return std::any_of(out.end() - sink->channels, out.end(), [](float v) { return v != 0; });
        };
        EXPECT_TRUE(last_frame_heard(outputs[0]));
        EXPECT_FALSE(last_frame_heard(outputs[1]));  // its data ran out: the frame-by-frame path
        // 460 frames end safely before the short buffer does, so both runs read the same samples
        // up to there and their output can be compared for equality without a tolerance.
        const size_t compared = size_t(460) * sink->channels;
        for (size_t i = 0; i < compared; ++i) {
            ASSERT_EQ(outputs[0][i], outputs[1][i]) << std::hex << c.format << std::dec << " at " << c.rate << ", sample " << i;
        }
    }
}

}  // namespace
