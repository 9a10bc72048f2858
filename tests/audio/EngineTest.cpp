// The engine as a whole: voice counts, the falloff model, fades on the tick clock, device reopen,
// and how ended and soft-stopped playbacks are released by the tick.
#include <climits>
#include <cmath>

#include "EngineFixture.h"
#include "audio/vxal/OggSounds.h"

using namespace vxal;
using engine_test::Log;
using engine_test::Sinks;

namespace {

class EngineRun : public engine_test::EngineFixture {};

// The cases run against one engine, so each row starts from the count the row before it left.
// Counting up is not to the next multiple of four: the rows agree with asked + asked % 4, held
// between 4 and 1024, so 7 gives 7 + 3 = 10, 6 gives 8, and 1023 would give 1026 but stops at
// 1024.
TEST_F(EngineRun, VoiceCountsRoundUpAndEverySlotGetsADecoderRow) {
    EXPECT_EQ(EngineSourceCount(), 128);
    Log().clear();
    // The engine already has 128 sources, so asking for 128 again succeeds without a rebuild
    // message.
    EXPECT_EQ(VXAL_EngineSetNumVoices(128), 0);
    EXPECT_TRUE(Log().empty());

    struct Case {
        int32_t asked;
        int32_t made;
        bool changes;
    };
    // The order matters for the last field: 1 changes nothing only because 0 has just made 4, and
    // 5 only because 3 has just made 6. Moving or inserting a row can flip the flag of the next
    // one.
    const Case cases[] = {{0, 4, true},    {1, 4, false},  {7, 10, true},         {3, 6, true},
                          {5, 6, false},   {6, 8, true},   {-9, 4, true},         {INT32_MAX, 1024, true},
                          {1023, 1024, false}, {12, 12, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        Log().clear();
        // Zero, negative and huge requests are not errors; they return 0 like the others and only
        // the resulting count is bounded.
        EXPECT_EQ(VXAL_EngineSetNumVoices(c.asked), 0);
        EXPECT_EQ(EngineSourceCount(), c.made);
        EXPECT_EQ(EngineVoiceLimit(), c.made);
        for (int32_t i = 0; i < c.made; ++i) EXPECT_NE(EngineSourceId(i), 0);
        // Slots past the last multiple of four play on a row of their own.
        EXPECT_GE(OggAudio().rows * kDecoderThreadCount, c.made);
        if (c.changes) {
            ASSERT_EQ(Log().size(), 1u);
            EXPECT_EQ(Log()[0].level, 4);
            EXPECT_EQ(Log()[0].text, "Audio setting channel count to " + std::to_string(c.made) + "\n");
        } else {
            EXPECT_TRUE(Log().empty());
        }
    }
}

// Shutting down and starting again without EngineResetForTests takes the count from 128 to 129,
// which is no multiple of four, so the decoder rows have to cover an odd slot.
TEST_F(EngineRun, ASecondStartMakesOneSourceMore) {
    VXAL_Shutdown();
    VXAL_Init();
    EXPECT_EQ(EngineSourceCount(), 129);
    EXPECT_GE(OggAudio().rows * kDecoderThreadCount, 129);
    // The extra slot can play.
    int32_t asset = AddWave("tone", 4800);
    // The sounds loop, so none gives its voice back and the 129 plays need 129 different voices.
    for (int i = 0; i < 129; ++i) EXPECT_GT(Play(asset, 0, true), 0);
    EXPECT_EQ(VoiceTable().size(), 129u);
}

TEST_F(EngineRun, FalloffModelsMapOntoTheContext) {
    // The index is the model number the game passes and the value is what the context must hold
    // afterwards.
    const int32_t expected[] = {0, 0xD001, 0xD002, 0xD003, 0xD004, 0xD005, 0xD006, 0xD007, 0xD008};
    for (uint32_t model = 0; model <= 8; ++model) {
        EXPECT_EQ(VXAL_EngineSetFalloffModel(model), 0);
        EXPECT_EQ(vxalGetContext()->distance_model, expected[model]);
    }
    // Leaves a known model in place, so that the refused values below can be seen to change
    // nothing. The positional sound further down relies on it too.
    EXPECT_EQ(VXAL_EngineSetFalloffModel(4), 0);
    // 9 is the first number past the table. A refusal returns 7 and sets the last error, while the
    // context keeps 0xD004.
    for (uint32_t bad : {9u, UINT32_MAX}) {
        EXPECT_EQ(VXAL_EngineSetFalloffModel(bad), 7);
        EXPECT_STREQ(VXAL_GetLastError(), "Value does not map to an audio falloff model\n");
        EXPECT_EQ(vxalGetContext()->distance_model, 0xD004);
    }
    // A sound at a position fades by the model the game chose.
    AudioPlayParams params;
    params.kind = 1;
    params.sound = AddWave("tone", 4800);
    params.falloff_reference = 10;
    params.falloff_max = 300;
    params.falloff_factor = 1;
    int32_t instance = 0;
    ASSERT_EQ(VXAL_AudioPlay(&params, &instance), 0);
    ASSERT_GT(instance, 0);
    // The source carries the model that was set on the context before the play, together with the
    // distances from the parameters.
    EXPECT_EQ(SourceOf(instance)->distance_model, 0xD004);
    EXPECT_EQ(SourceOf(instance)->reference_distance, 10.0f);
    EXPECT_EQ(SourceOf(instance)->max_distance, 300.0f);
}

// Half-way after 500 ms whatever the frame rate, on the target exactly at the end.
TEST_F(EngineRun, FadesFollowTheClockNotTheFrames) {
    int32_t asset = AddWave("tone", 48000);
    int32_t instance = Play(asset, 0, true);
    // Each frame length divides 500, so the inner loop stops at exactly 500 ms after 1, 5, 25 or 2
    // ticks.
    for (int64_t frame : {500, 100, 20, 250}) {
        SCOPED_TRACE(frame);
        // A duration of 0 sets the gain at once, which puts every round back at 1.0 before its
        // fade begins.
        ASSERT_EQ(VXAL_AudioSetGain(instance, 1.0f, 0), 0);
        ASSERT_EQ(VXAL_AudioSetGain(instance, 0.3f, 1000), 0);
        for (int64_t elapsed = 0; elapsed < 500; elapsed += frame) TickAfter(frame);
        float gain = 0;
        ASSERT_EQ(VXAL_AudioGetGain(instance, &gain), 0);
        // Half of the way from 1.0 to 0.3 is 1.0 - 0.7 / 2 = 0.65. Both the engine's own value and
        // the gain on the source must be there.
        EXPECT_NEAR(gain, 0.65f, 1e-5f);
        EXPECT_NEAR(SourceOf(instance)->gain, 0.65f, 1e-5f);
        TickAfter(500);
        ASSERT_EQ(VXAL_AudioGetGain(instance, &gain), 0);
        // Compared exactly, not nearly: the end of a fade has to store the target itself, not a
        // sum that comes close to it.
        EXPECT_EQ(gain, 0.3f);
        EXPECT_EQ(SourceOf(instance)->gain, 0.3f);
    }
}

TEST_F(EngineRun, ADeviceChangeReopensOnTheNextTickKeepingVoices) {
    int32_t asset = AddWave("tone", 48000);
    int32_t instance = Play(asset, 0, true);
    Sink()->Render(4800);
    // The source, its offset and its buffer are noted before the change, because the reopen must
    // carry on with the same objects and not start the sound again.
    ALsource* source = SourceOf(instance);
    ASSERT_NE(source, nullptr);
    int32_t offset = source->sample_offset;
    const ALbuffer* buffer = source->current_buffer;
    EXPECT_EQ(offset, 4800);

    VxalOutputDeviceChanged();
    EXPECT_EQ(Sinks().size(), 1u);  // nothing happens before the tick
    TickAfter(16);
    ASSERT_EQ(Sinks().size(), 2u);
    EXPECT_EQ(vxalGetContext()->device, Sinks().back());
    ASSERT_EQ(SourceOf(instance), source);
    EXPECT_EQ(source->state, AL_PLAYING);
    EXPECT_EQ(source->sample_offset, offset);
    EXPECT_EQ(source->current_buffer, buffer);

    Sink()->Render(480);
    float loudest = 0;
    for (size_t i = 0; i < Sink()->bytes.size() / 4; ++i) {
        float sample;
        // The sink's bytes are read as 32-bit floats. A peak above 0.1 shows that the source is
        // really heard after the reopen, not just marked as playing.
        std::memcpy(&sample, Sink()->bytes.data() + i * 4, 4);
        loudest = std::max(loudest, std::fabs(sample));
    }
    EXPECT_GT(loudest, 0.1f);
}

TEST_F(EngineRun, AFinishedSoundIsReleasedByTheNextTick) {
    int32_t asset = AddWave("blip", 480);
    int32_t instance = Play(asset);
    ASSERT_GT(instance, 0);
    // 960 frames outlast the 480 of the sound, so it ends within this block. Its voice stays taken
    // until the tick.
    Sink()->Render(960);
    EXPECT_TRUE(PopAll().empty());  // ends come out through the tick
    ASSERT_NE(FindVoiceByInstance(instance), nullptr);
    TickAfter(16);
    EXPECT_EQ(FindVoiceByInstance(instance), nullptr);
    auto events = PopAll();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].instance_id, instance);
    EXPECT_EQ(events[0].asset_id, asset);
    // 0 marks a sound that ran to its end; stopped or stolen playbacks report 1.
    EXPECT_EQ(events[0].was_stopped, 0);
    // The free voice serves the next sound.
    EXPECT_GT(Play(asset), instance);
    EXPECT_EQ(VoiceTable().size(), 1u);
}

TEST_F(EngineRun, ASoftStopSilencesAtOnceAndStopsTwoTicksLater) {
    int32_t asset = AddWave("tone", 48000);
    int32_t instance = Play(asset, 5, true);
    // Voice and source are fetched before the stop, since the instance id no longer finds them
    // afterwards.
    Noise* voice = FindVoiceByInstance(instance);
    ALsource* source = SourceOf(instance);
    ASSERT_EQ(VXAL_AudioStop(instance), 0);
    EXPECT_EQ(source->gain, 0.0f);
    EXPECT_EQ(voice->stop_countdown, 1);
    EXPECT_EQ(voice->priority, kSoftStopPriority);
    EXPECT_EQ(VXAL_AudioStop(instance), 0);  // not found any more: nothing

    TickAfter(16);
    EXPECT_EQ(voice->active, 1);
    EXPECT_EQ(source->state, AL_PLAYING);
    // The ended event already comes with the first tick, while the source is still playing
    // silently. The second tick stops the source and must not report the end again.
    auto events = PopAll();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].instance_id, instance);
    EXPECT_EQ(events[0].was_stopped, 1);

    TickAfter(16);
    EXPECT_EQ(voice->active, 0);
    EXPECT_EQ(voice->stop_countdown, 0);
    EXPECT_EQ(source->state, AL_STOPPED);
    EXPECT_TRUE(PopAll().empty());
}

TEST_F(EngineRun, InstanceIdsGrowAcrossRestarts) {
    int32_t asset = AddWave("tone", 4800);
    int32_t first = Play(asset);
    int32_t second = Play(asset);
    // Only a lower bound, because the counter lives on through restarts and earlier tests in the
    // same process may have moved it.
    EXPECT_GE(first, 400001);
    EXPECT_EQ(second, first + 1);
    VXAL_Shutdown();
    EngineResetForTests();
    VXAL_Init();
    // The asset is added again after the reset, but the instance counter goes on from where it
    // stood.
    asset = AddWave("tone", 4800);
    EXPECT_EQ(Play(asset), second + 1);
}

// A voice a decoder thread handed back just before the voice count changed must not be released
// after its record is gone.
TEST_F(EngineRun, AVoiceCountChangeForgetsVoicesWaitingForRelease) {
    int32_t asset = AddWave("tone", 4800);
    int32_t instance = Play(asset, 0, true);
    // Stands in for the decoder thread: the voice is on the release list when the new count throws
    // its record away.
    PendingReleaseAdd(FindVoiceByInstance(instance));
    ASSERT_EQ(VXAL_EngineSetNumVoices(8), 0);
    TickAfter(16);  // under ASan a release of the freed record fails here
    EXPECT_TRUE(VoiceTable().empty());
    auto events = PopAll();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].instance_id, instance);
    EXPECT_EQ(events[0].was_stopped, 1);
}

TEST_F(EngineRun, AVoiceCountChangeEndsEveryPlaybackAsStopped) {
    int32_t asset = AddWave("tone", 48000);
    int32_t a = Play(asset, 0, true);
    int32_t b = Play(asset, 0, true);
    ASSERT_EQ(VXAL_EngineSetNumVoices(16), 0);
    // The events are there straight after the call, in the order of the plays, without waiting for
    // a tick. The later tick must not add to them.
    auto events = PopAll();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].instance_id, a);
    EXPECT_EQ(events[1].instance_id, b);
    EXPECT_EQ(events[0].was_stopped, 1);
    EXPECT_EQ(events[1].was_stopped, 1);
    TickAfter(16);
    EXPECT_TRUE(PopAll().empty());
}

}  // namespace
