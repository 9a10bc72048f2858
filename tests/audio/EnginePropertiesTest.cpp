// Sounds by asset or instance id: clamps, loop points, positions, state queries and the results for
// ids that name nothing.
#include <cmath>
#include <limits>

#include "EngineFixture.h"
#include "audio/vxal/BufferSounds.h"

using namespace vxal;

namespace {

// Checks how the engine treats a sound addressed by asset id or by instance id through the same
// VXAL_Audio calls. A test adds a constant-level wave, plays it where it needs an instance, sets a
// property and reads it back, often also from the source or device buffer that the mixer works on.
// Time moves only when a test asks: TickAfter advances the clock for ramps, and rendering to the
// sink advances playback. Asset values act as the base for instances, queues refuse some
// operations, and unknown ids have codes of their own.
class EngineProperties : public engine_test::EngineFixture {};

TEST_F(EngineProperties, PitchAndGainAreClamped) {
    int32_t asset = AddWave("tone", 48000);
    int32_t instance = Play(asset, 0, true);
    struct Case {
        float given;
        float stored;
    };
    // Pitch is held between 0.0039 and 256, so 0 and -4 both land on the lower limit. NaN gives
    // the neutral 1, not a limit.
    for (const Case& c : {Case{0, 0.0039f}, Case{1000, 256}, Case{-4, 0.0039f}, Case{1.25f, 1.25f},
                          Case{std::nanf(""), 1}}) {
        for (int32_t id : {asset, instance}) {
            ASSERT_EQ(VXAL_AudioSetPitch(id, c.given), 0);
            float pitch = 0;
            ASSERT_EQ(VXAL_AudioGetPitch(id, &pitch), 0);
            EXPECT_EQ(pitch, c.stored) << c.given;
        }
    }
    // Gain has a lower limit of 0, and here NaN falls to silence rather than to 1. The last
    // argument is the ramp time; 0 applies the gain at once.
    for (const Case& c : {Case{-1, 0}, Case{0.5f, 0.5f}, Case{std::nanf(""), 0}}) {
        for (int32_t id : {asset, instance}) {
            ASSERT_EQ(VXAL_AudioSetGain(id, c.given, 0), 0);
            float gain = -1;
            ASSERT_EQ(VXAL_AudioGetGain(id, &gain), 0);
            EXPECT_EQ(gain, c.stored) << c.given;
        }
    }
    // Instance pitch 1.25 x asset pitch 1.25 went to the source; the gains too.
    ASSERT_EQ(VXAL_AudioSetPitch(asset, 2), 0);
    ASSERT_EQ(VXAL_AudioSetPitch(instance, 1.5f), 0);
    ASSERT_EQ(VXAL_AudioSetGain(asset, 0.5f, 0), 0);
    ASSERT_EQ(VXAL_AudioSetGain(instance, 0.5f, 0), 0);
    // The source gets the product of asset and instance values: pitch 2 x 1.5 = 3 and gain 0.5 x
    // 0.5 = 0.25. These numbers are exact in binary, so plain equality holds.
    EXPECT_EQ(SourceOf(instance)->pitch, 3.0f);
    EXPECT_EQ(SourceOf(instance)->gain, 0.25f);
}

// No instance is playing, so the ramp has to run on the asset itself, moved on by the ticks.
TEST_F(EngineProperties, AnAssetGainRampReadsItsCurrentValue) {
    int32_t asset = AddWave("tone", 48000);
    ASSERT_EQ(VXAL_AudioSetGain(asset, 0.5f, 1000), 0);
    float gain = 0;
    TickAfter(200);
    ASSERT_EQ(VXAL_AudioGetGain(asset, &gain), 0);
    // A fifth of the way from 1 to 0.5 is 1 - 0.5 x 0.2 = 0.9. The tolerance is for rounding in
    // mid-ramp; the end value must be exact.
    EXPECT_NEAR(gain, 0.9f, 1e-5f);
    TickAfter(800);
    ASSERT_EQ(VXAL_AudioGetGain(asset, &gain), 0);
    EXPECT_EQ(gain, 0.5f);
}

TEST_F(EngineProperties, AssetLoopPointsStayWithinTheSound) {
    int32_t asset = AddWave("two seconds", 96000);  // 2.0 s
    struct Case {
        double end_given, end_stored;
        double start_given, start_stored;
    };
    const Case cases[] = {
        {3.0, 2.0, 2.5, 2.0},   // both beyond the length
        {1.5, 1.5, 1.8, 1.5},   // the start stays before the end
        {0, 0, -1, 0},          // 0: to the end; negative starts at 0
        {0.5, 0.5, 0.25, 0.25},
    };
    for (const Case& c : cases) {
        // Start goes back to 0 first because an end below the start is raised to it: the first
        // case leaves the start at 2.0, which would turn the next end of 1.5 into 2.0. The end is
        // then set before the start, since the start is limited by it.
        ASSERT_EQ(VXAL_AudioSetLoopStart(asset, 0), 0);
        ASSERT_EQ(VXAL_AudioSetLoopEnd(asset, c.end_given), 0);
        ASSERT_EQ(VXAL_AudioSetLoopStart(asset, c.start_given), 0);
        double end = -1, start = -1;
        ASSERT_EQ(VXAL_AudioGetLoopEnd(asset, &end), 0);
        ASSERT_EQ(VXAL_AudioGetLoopStart(asset, &start), 0);
        EXPECT_EQ(end, c.end_stored) << c.end_given;
        EXPECT_EQ(start, c.start_stored) << c.start_given;
    }
    // A loop end below the start lands on the start.
    ASSERT_EQ(VXAL_AudioSetLoopEnd(asset, 0.1), 0);
    double end = 0;
    ASSERT_EQ(VXAL_AudioGetLoopEnd(asset, &end), 0);
    EXPECT_EQ(end, 0.25);
}

TEST_F(EngineProperties, InstanceLoopPointsReachTheDeviceBuffer) {
    int32_t asset = AddWave("two seconds", 96000);
    int32_t instance = Play(asset, 0, true);
    ASSERT_EQ(VXAL_AudioSetLoopEnd(instance, 1.5), 0);
    ASSERT_EQ(VXAL_AudioSetLoopStart(instance, 0.5), 0);
    const ALbuffer* buffer = SourceOf(instance)->current_buffer;
    // Seconds become frames at the wave's 48000 Hz: 0.5 s is frame 24000 and 1.5 s is frame 72000.
    EXPECT_EQ(buffer->loop_start, 24000);
    EXPECT_EQ(buffer->loop_end, 72000);
    double start = 0, end = 0;
    uint8_t loop = 0;
    ASSERT_EQ(VXAL_AudioGetLoopStart(instance, &start), 0);
    ASSERT_EQ(VXAL_AudioGetLoopEnd(instance, &end), 0);
    ASSERT_EQ(VXAL_AudioGetLoop(instance, &loop), 0);
    EXPECT_EQ(start, 0.5);
    EXPECT_EQ(end, 1.5);
    EXPECT_EQ(loop, 1);
    // The value 2 has bit 0 clear, so it switches looping off although it is not zero.
    ASSERT_EQ(VXAL_AudioSetLoop(instance, 2), 0);  // only bit 0 counts
    EXPECT_EQ(SourceOf(instance)->looping, 0);
    // NaN and infinite seconds stay within the sound.
    ASSERT_EQ(VXAL_AudioSetLoopStart(instance, std::nan("")), 0);
    ASSERT_EQ(VXAL_AudioSetLoopEnd(instance, std::numeric_limits<double>::infinity()), 0);
    // A NaN start becomes frame 0 and an infinite end becomes the buffer's 96000 frames, so the
    // whole sound is the loop.
    EXPECT_EQ(buffer->loop_start, 0);
    EXPECT_EQ(buffer->loop_end, 96000);
}

TEST_F(EngineProperties, PlaybackPositions) {
    int32_t asset = AddWave("two seconds", 96000);
    // The wave lasts exactly 2.0 s, and a position equal to the length is already refused, despite
    // the wording of the message. A negative one is accepted and becomes 0.
    EXPECT_EQ(VXAL_AudioSetPlaybackPosition(asset, 2.0f), 7);
    EXPECT_STREQ(VXAL_GetLastError(), "Audio playback position cannot be greater than its duration\n");
    EXPECT_EQ(VXAL_AudioSetPlaybackPosition(asset, -3.0f), 0);
    float position = -1;
    ASSERT_EQ(VXAL_AudioGetPlaybackPosition(asset, &position), 0);
    EXPECT_EQ(position, 0.0f);
    ASSERT_EQ(VXAL_AudioSetPlaybackPosition(asset, 1.0f), 0);
    ASSERT_EQ(VXAL_AudioGetPlaybackPosition(asset, &position), 0);
    EXPECT_EQ(position, 1.0f);

    // An offset of -1 makes the instance start at the position stored on the asset, here 1.0 s,
    // instead of at an offset of its own.
    int32_t instance = Play(asset, 0, false, -1);
    ASSERT_EQ(VXAL_AudioGetPlaybackPosition(instance, &position), 0);
    EXPECT_EQ(position, 1.0f);
    // 24000 frames at 48 kHz are half a second, which takes the position from 1.0 to 1.5.
    Sink()->Render(24000);
    ASSERT_EQ(VXAL_AudioGetPlaybackPosition(instance, &position), 0);
    EXPECT_EQ(position, 1.5f);
    ASSERT_EQ(VXAL_AudioSetPlaybackPosition(instance, 0.25f), 0);
    ASSERT_EQ(VXAL_AudioGetPlaybackPosition(instance, &position), 0);
    EXPECT_EQ(position, 0.25f);

    // Queues cannot seek as a whole; their playback can.
    int32_t queue = -1;
    ASSERT_EQ(VXAL_QueueCreate(0, 8000, 0, 0, &queue), 0);
    EXPECT_EQ(VXAL_AudioSetPlaybackPosition(queue, 0.0f), 5);
    EXPECT_STREQ(VXAL_GetLastError(), "Audio queues do not support seek operations\n");
    std::vector<int16_t> block(8000, 1000);
    int32_t reserved = 0;
    // 8000 samples of two bytes are 16000 bytes, one second at the queue's 8000 Hz, so the seek to
    // 0.5 s below falls inside the block.
    ASSERT_EQ(VXAL_QueueBuffer(queue, block.data(), 1, 0, 16000, &reserved), 0);
    int32_t playing = Play(queue);
    ASSERT_EQ(VXAL_AudioSetPlaybackPosition(playing, 0.5f), 0);
    // Reading by queue id works even though seeking by it does not, and it reports where the
    // queue's playback stands.
    ASSERT_EQ(VXAL_AudioGetPlaybackPosition(queue, &position), 0);
    EXPECT_EQ(position, 0.5f);
}

TEST_F(EngineProperties, StopPauseAndTheStateQueries) {
    int32_t asset = AddWave("tone", 48000);
    int32_t a = Play(asset, 0, true);
    int32_t b = Play(asset, 0, true);
    uint8_t flag = 9;
    ASSERT_EQ(VXAL_AudioPause(a), 0);
    ASSERT_EQ(VXAL_AudioIsPlaying(a, &flag), 0);
    EXPECT_EQ(flag, 1);  // paused still counts as playing
    ASSERT_EQ(VXAL_AudioIsPaused(a, &flag), 0);
    EXPECT_EQ(flag, 1);
    ASSERT_EQ(VXAL_AudioIsPaused(b, &flag), 0);
    EXPECT_EQ(flag, 0);
    // Only one of the asset's two instances is paused, and that is enough for the asset to count
    // as paused.
    ASSERT_EQ(VXAL_AudioIsPaused(asset, &flag), 0);
    EXPECT_EQ(flag, 1);
    ASSERT_EQ(VXAL_AudioResume(asset), 0);
    EXPECT_EQ(SourceOf(a)->state, AL_PLAYING);

    // Stopping by asset id reaches both instances. No tick follows, so the stopped voices must
    // drop out of the queries at once, while the asset itself still exists.
    ASSERT_EQ(VXAL_AudioStop(asset), 0);
    ASSERT_EQ(VXAL_AudioIsPlaying(asset, &flag), 0);
    EXPECT_EQ(flag, 0);  // stopping voices do not count
    ASSERT_EQ(VXAL_AudioExists(a, &flag), 0);
    EXPECT_EQ(flag, 0);
    ASSERT_EQ(VXAL_AudioExists(asset, &flag), 0);
    EXPECT_EQ(flag, 1);
    ASSERT_EQ(VXAL_AudioExists(4321, &flag), 0);
    EXPECT_EQ(flag, 0);
}

TEST_F(EngineProperties, NamesLengthsTypesAndMasks) {
    int32_t asset = AddWave("blip", 24000);
    int32_t instance = Play(asset, 0, true);
    const char* name = nullptr;
    ASSERT_EQ(VXAL_AudioGetName(instance, &name), 0);
    EXPECT_STREQ(name, "blip");
    // This id gets success and a null name, unlike 400000 in the last test, which gets code 6 and
    // leaves the pointer alone.
    ASSERT_EQ(VXAL_AudioGetName(99999, &name), 0);
    EXPECT_EQ(name, nullptr);
    float length = 0;
    ASSERT_EQ(VXAL_AudioGetLength(instance, &length), 0);
    EXPECT_EQ(length, 0.5f);
    int32_t type = -1;
    ASSERT_EQ(VXAL_AudioGetType(asset, &type), 0);
    EXPECT_EQ(type, 0);
    const char* path = "x";
    // A sound that is not streamed has no path: the call succeeds and overwrites the pointer with
    // null.
    ASSERT_EQ(VXAL_AudioGetStreamPath(asset, &path), 0);
    EXPECT_EQ(path, nullptr);

    int32_t mask = 77;
    // Masks belong to instances. Asking an asset succeeds without writing the out-value, hence the
    // 77, and setting one on an asset fails with code 6.
    EXPECT_EQ(VXAL_AudioGetListenerMask(asset, &mask), 0);
    EXPECT_EQ(mask, 77);
    ASSERT_EQ(VXAL_AudioSetListenerMask(instance, 6), 0);
    ASSERT_EQ(VXAL_AudioGetListenerMask(instance, &mask), 0);
    EXPECT_EQ(mask, 6);
    EXPECT_EQ(SourceOf(instance)->listener_mask, 6);
    EXPECT_EQ(VXAL_AudioSetListenerMask(asset, 6), 6);
}

TEST_F(EngineProperties, QueuesHaveNoLoops) {
    int32_t queue = -1;
    ASSERT_EQ(VXAL_QueueCreate(0, 8000, 0, 0, &queue), 0);
    std::vector<int16_t> block(800, 1000);
    int32_t reserved = 0;
    ASSERT_EQ(VXAL_QueueBuffer(queue, block.data(), 1, 0, 1600, &reserved), 0);
    int32_t playing = Play(queue);
    // The refusal is the same for the queue's own id and for the instance playing it, so the calls
    // below mix the two.
    EXPECT_EQ(VXAL_AudioSetLoop(playing, 1), 5);
    EXPECT_STREQ(VXAL_GetLastError(), "Audio queues do not support looping operations\n");
    EXPECT_EQ(VXAL_AudioSetLoopStart(queue, 0.1), 5);
    EXPECT_EQ(VXAL_AudioSetLoopEnd(playing, 0.1), 5);
}

// Ids that name nothing: each entry point's own code and text; out-values untouched.
TEST_F(EngineProperties, IdsThatNameNothing) {
    const char* asset_text = "Index did not map to an existing audio asset\n";
    const char* instance_text = "Index did not map to an existing sound instance\n";
    const char* either_text = "Index did not map to an existing audio asset or sound instance\n";
    float f = 7;
    double d = 7;
    uint8_t b = 7;
    int32_t i = 7;
    const char* s = "kept";
    struct Case {
        const char* what;
        int32_t result;
        int32_t code;
        const char* text;  // checked one call at a time below: each call overwrites it
    };
    // The calls run while the array is being filled, before the loop compares anything. Getters
    // choose their error by the id's range: for the length, 250000 is reported as a missing asset
    // and 400000 as a missing instance. Several setters use the combined text with code 5 for
    // either kind, and the loop query treats even id 3 as an instance.
    const Case cases[] = {
        {"gain of asset", VXAL_AudioGetGain(4321, &f), 5, asset_text},
        {"gain of instance", VXAL_AudioGetGain(400000, &f), 6, instance_text},
        {"set gain of asset", VXAL_AudioSetGain(-1, 1, 0), 5, either_text},
        {"set gain of instance", VXAL_AudioSetGain(999999, 1, 100), 5, either_text},
        {"pitch", VXAL_AudioGetPitch(150000, &f), 5, asset_text},
        {"set pitch", VXAL_AudioSetPitch(400000, 1), 5, either_text},
        {"loop of asset", VXAL_AudioGetLoop(3, &b), 6, instance_text},
        {"loop end", VXAL_AudioGetLoopEnd(4321, &d), 5, asset_text},
        {"loop start of instance", VXAL_AudioSetLoopStart(400000, 1), 6, instance_text},
        {"position of instance", VXAL_AudioSetPlaybackPosition(400000, 1), 5, either_text},
        {"position of asset", VXAL_AudioGetPlaybackPosition(-5, &f), 5, asset_text},
        {"paused", VXAL_AudioIsPaused(400000, &b), 6, instance_text},
        {"length", VXAL_AudioGetLength(250000, &f), 5, asset_text},
        {"type", VXAL_AudioGetType(-2, &i), 5, asset_text},
        {"stream path", VXAL_AudioGetStreamPath(4321, &s), 5, asset_text},
        {"name of instance", VXAL_AudioGetName(400000, &s), 6, instance_text},
        {"null out", VXAL_AudioGetGain(0, nullptr), 3, "A given parameter was nullptr\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, c.code) << c.what;
    }
    // The sevens and the kept string show that a failing getter writes nothing, so callers may
    // preset a fallback.
    EXPECT_EQ(f, 7.0f);
    EXPECT_EQ(d, 7.0);
    EXPECT_EQ(b, 7);
    EXPECT_EQ(i, 7);
    EXPECT_STREQ(s, "kept");
    // The error text is read straight after each call, because the next failure replaces it; one
    // call stands for each of the three texts.
    EXPECT_EQ(VXAL_AudioGetLength(400000, &f), 6);
    EXPECT_STREQ(VXAL_GetLastError(), instance_text);
    EXPECT_EQ(VXAL_AudioSetPitch(400000, 1), 5);
    EXPECT_STREQ(VXAL_GetLastError(), either_text);
    EXPECT_EQ(VXAL_AudioGetLoopEnd(4321, &d), 5);
    EXPECT_STREQ(VXAL_GetLastError(), asset_text);
    // Controls of nothing do nothing and succeed.
    EXPECT_EQ(VXAL_AudioStop(400000), 0);
    EXPECT_EQ(VXAL_AudioPause(4321), 0);
    EXPECT_EQ(VXAL_AudioResume(-1), 0);
}

}  // namespace
