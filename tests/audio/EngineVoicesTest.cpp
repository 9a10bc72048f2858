// Voices: choosing and stealing, start offsets, queues, emitters, listener masks, failed plays and
// the sound-ended events.
#include "EngineFixture.h"
#include <cmath>
#include <limits>

#include "audio/vxal/BufferSounds.h"

using namespace vxal;
using engine_test::Log;

namespace {

// The stealing tests identify voices by index and rely on FillFour placing its sounds on voices 0
// to 3 in the order of the priorities given.
class EngineVoices : public engine_test::EngineFixture {
protected:
    // Four voices busy with looping sounds of the given priorities.
    std::vector<int32_t> FillFour(std::initializer_list<double> priorities) {
        EXPECT_EQ(VXAL_EngineSetNumVoices(4), 0);
        tone = AddWave("tone", 48000);
        std::vector<int32_t> instances;
        // Looping keeps all four voices taken, so a further play can only steal one or fail.
        for (double priority : priorities) instances.push_back(Play(tone, priority, true));
        return instances;
    }
    // Gives -1 for an instance that no longer holds a voice, so a failed or stolen play never
    // looks like voice 0.
    int32_t VoiceIndexOf(int32_t instance) {
        Noise* voice = FindVoiceByInstance(instance);
        return voice ? voice->source_index : -1;
    }
    // Set by FillFour; a test has to call that first, or it would play asset -1.
    int32_t tone = -1;
};

TEST_F(EngineVoices, TheLowestPriorityBelowTheNewSoundIsStolen) {
    auto busy = FillFour({5, 3, 3, 7});
    // Priority 4 beats both sounds of priority 3. Of equals the lower index goes, so voice 1 is
    // taken and voice 2 plays on.
    int32_t stealer = Play(tone, 4);
    ASSERT_GT(stealer, 0);
    EXPECT_EQ(VoiceIndexOf(stealer), 1);  // the first of the two lowest
    EXPECT_EQ(FindVoiceByInstance(busy[1]), nullptr);
    EXPECT_EQ(VoiceIndexOf(busy[2]), 2);
    // Now 5, 4, 3, 7: a priority-3 sound finds nothing below it.
    EXPECT_EQ(Play(tone, 3), -1);
    EXPECT_EQ(VoiceTable().size(), 4u);
    // The stolen playback ends as stopped.
    TickAfter(16);
    auto events = PopAll();
    // One event only: the steal ends a playback, while the refused play has none to end.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].instance_id, busy[1]);
    EXPECT_EQ(events[0].was_stopped, 1);
}

TEST_F(EngineVoices, ADecoderChannelVoiceIsNeverStolenForAPlainSound) {
    auto busy = FillFour({5, 3, 3, 7});
    // Voices 1 and 2 stand for streamed playbacks.
    VoiceTable()[1]->uses_channel = 1;
    VoiceTable()[2]->uses_channel = 1;
    // Priority 100 is above all four, yet the two lowest are passed over for their channels. That
    // leaves 5 and 7, and the 5 goes.
    int32_t stealer = Play(tone, 100);
    EXPECT_EQ(VoiceIndexOf(stealer), 0);  // priority 5, the lowest plain one
    EXPECT_NE(FindVoiceByInstance(busy[1]), nullptr);
    EXPECT_NE(FindVoiceByInstance(busy[2]), nullptr);
}

TEST_F(EngineVoices, ASoftStoppedVoiceIsStolenFirst) {
    auto busy = FillFour({5, 3, 3, 7});
    // The voice that had the highest priority is stopped on purpose. The stop replaces its 7 with
    // kSoftStopPriority, so even a sound of priority -50 can take it.
    ASSERT_EQ(VXAL_AudioStop(busy[3]), 0);
    int32_t stealer = Play(tone, -50);
    EXPECT_EQ(VoiceIndexOf(stealer), 3);
}

TEST_F(EngineVoices, OffsetMinusOneStartsAtTheAssetsStartPosition) {
    int32_t asset = AddWave("long", 24000, 8000);  // 3 s
    // Given an asset and not an instance, the position becomes the start for later plays that ask
    // for offset -1.
    ASSERT_EQ(VXAL_AudioSetPlaybackPosition(asset, 1.5f), 0);
    struct Case {
        double offset;
        int32_t frame;
    } cases[] = {{-1, 12000}, {2.5, 20000}, {0, 0}};
    // At 8000 frames a second, -1 gives 1.5 s = frame 12000 and 2.5 gives frame 20000. An offset
    // of 0 is a real request for the beginning and does not fall back to the asset's position.
    for (const Case& c : cases) {
        int32_t instance = Play(asset, 0, false, c.offset);
        ASSERT_GT(instance, 0);
        EXPECT_EQ(SourceOf(instance)->sample_offset, c.frame) << c.offset;
    }
}

TEST_F(EngineVoices, AStopAndAnEndBeforeTheTickGiveOneStoppedEvent) {
    int32_t asset = AddWave("tone", 48000);
    int32_t instance = Play(asset);
    // Taken before the stop, after which the instance cannot be looked up.
    int32_t source = VoiceSourceId(FindVoiceByInstance(instance));
    ASSERT_EQ(VXAL_AudioStop(instance), 0);
    ASSERT_EQ(VXAL_AudioStop(asset), 0);  // a second soft stop adds nothing
    // Reports the source as ended by itself, on top of the stop. Both concern one playback, so the
    // tick must merge them into a single event, and the stop wins over the natural end.
    TrackerOnSourcesFinished(&source, 1);
    TickAfter(16);
    auto events = PopAll();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].instance_id, instance);
    EXPECT_EQ(events[0].asset_id, asset);
    EXPECT_EQ(events[0].was_stopped, 1);
}

TEST_F(EngineVoices, PoppingAnEmptyQueueGivesEightAndLeavesTheRecord) {
    SoundEndedEvent event{1, 2, 1};
    // 8 means that there is nothing to pop. The record is filled with 1, 2, 1 beforehand to show
    // that it is not written to.
    EXPECT_EQ(VXAL_PopSoundEndedEvent(&event), 8);
    EXPECT_EQ(event.instance_id, 1);
    EXPECT_EQ(event.asset_id, 2);
    EXPECT_EQ(event.was_stopped, 1);
    EXPECT_EQ(VXAL_PopSoundEndedEvent(nullptr), 3);
    EXPECT_STREQ(VXAL_GetLastError(), "A given parameter was nullptr\n");
}

// Two kinds of failure: null pointers return 3, while an unknown sound or emitter returns 0 and
// hands back instance -1 with a log line. A caller has to look at both the result and the
// instance.
TEST_F(EngineVoices, PlaysThatCannotStartGiveMinusOneAndSayWhy) {
    int32_t asset = AddWave("tone", 4800);
    int32_t instance = 0;
    EXPECT_EQ(VXAL_AudioPlay(nullptr, &instance), 3);
    AudioPlayParams params;
    params.sound = asset;
    EXPECT_EQ(VXAL_AudioPlay(&params, nullptr), 3);

    struct Case {
        int32_t kind;
        int32_t sound;
        int32_t emitter;
        const char* logged;
    } cases[] = {
        {0, 777, -1, "Error: No sound found for asset index 777\n"},
        {0, -3, -1, "Error: No sound found for asset index -3\n"},
        {0, 150000, -1, "Error: No sound found for asset index 150000\n"},
        {2, asset, -1, "Error: No emitter found for index -1\n"},
        {2, asset, 40, "Error: No emitter found for index 40\n"},
    };
    for (const Case& c : cases) {
        Log().clear();
        params.kind = c.kind;
        params.sound = c.sound;
        params.emitter = c.emitter;
        // Reset for each row, so that the -1 has to come from this call and not from the row
        // before.
        instance = 0;
        EXPECT_EQ(VXAL_AudioPlay(&params, &instance), 0);
        EXPECT_EQ(instance, -1);
        EXPECT_TRUE(Logged(2, c.logged)) << c.logged;
    }
    // A play that failed must not leave a voice taken.
    EXPECT_TRUE(VoiceTable().empty() || VoiceIsFree(*VoiceTable()[0]));
}

// The group is created but never loaded. The asset itself can still be created in it; only the
// play is refused.
TEST_F(EngineVoices, ASoundOfAnUnloadedGroupDoesNotPlay) {
    int32_t group = -1;
    ASSERT_EQ(VXAL_AudioGroupCreate("music", &group), 0);
    if (group == 0) {  // 0 is the game file's
        ASSERT_EQ(VXAL_AudioGroupCreate("music", &group), 0);
    }
    AudioAssetDesc desc;
    desc.name = "theme";
    desc.kind = 101;
    desc.group_id = group;
    desc.length = 1;
    int32_t asset = -1;
    ASSERT_EQ(VXAL_AudioCreate(&desc, &asset), 0);
    Log().clear();
    EXPECT_EQ(Play(asset), -1);
    EXPECT_TRUE(Logged(2, "Error: Audio group for theme (" + std::to_string(group) + ") is not loaded\n"));
}

// Values that are not finite do not make the play fail. A NaN gain becomes silence, an infinite
// pitch becomes 1, and a NaN offset starts at frame 0.
TEST_F(EngineVoices, NumbersThatAreNoNumbersPlayAsNeutralValues) {
    int32_t asset = AddWave("tone", 4800);
    AudioPlayParams params;
    params.sound = asset;
    params.gain = std::nan("");
    params.pitch = std::numeric_limits<double>::infinity();
    params.priority = std::nan("");
    params.offset = std::nan("");
    int32_t instance = 0;
    ASSERT_EQ(VXAL_AudioPlay(&params, &instance), 0);
    ASSERT_GT(instance, 0);
    EXPECT_EQ(SourceOf(instance)->gain, 0.0f);
    EXPECT_EQ(SourceOf(instance)->pitch, 1.0f);
    EXPECT_EQ(SourceOf(instance)->sample_offset, 0);
}

TEST_F(EngineVoices, AQueuePlaysOnceAtATimeAndKeepsItsVoice) {
    int32_t queue = -1;
    ASSERT_EQ(VXAL_QueueCreate(0, 8000, 0, 1, &queue), 0);
    // 800 samples of 16 bits are the 1600 bytes passed below, and at 8000 Hz they last 0.1 s.
    std::vector<int16_t> block(800, 1000);
    int32_t reserved = 0;
    ASSERT_EQ(VXAL_QueueBuffer(queue, block.data(), 7, 0, 1600, &reserved), 0);
    int32_t first = Play(queue);
    ASSERT_GT(first, reserved);
    Log().clear();
    // The queue is still playing here, so the second play is refused with a warning and the first
    // keeps its voice.
    EXPECT_EQ(Play(queue), -1);
    EXPECT_TRUE(Logged(3, "Warning: Can only play one instance of each audio queue.\n"));
    Noise* voice = FindVoiceByInstance(first);
    ASSERT_NE(voice, nullptr);

    // The output runs at 48000 Hz: 4800 frames play the block out and 480 more make sure that the
    // source has come to its end.
    Sink()->Render(48000 / 10 + 480);  // the 0.1 s block plays out and the source stops
    TickAfter(16);
    int32_t again = 0;
    ASSERT_EQ(VXAL_QueueBuffer(queue, block.data(), 8, 0, 1600, &again), 0);
    int32_t second = Play(queue);
    ASSERT_GT(second, first);
    // Having ended and been refilled, the queue plays under a new instance id but on the voice
    // record it had before.
    EXPECT_EQ(FindVoiceByInstance(second), voice);
    EXPECT_EQ(VoiceTable().size(), 1u);
}

TEST_F(EngineVoices, SoundsOnAnEmitterTakeItsPlaceGainAndPitch) {
    int32_t emitter = -1;
    ASSERT_EQ(VXAL_EmitterCreate(&emitter), 0);
    ASSERT_EQ(VXAL_EmitterSetPosition(emitter, 30, 40, 0), 0);
    ASSERT_EQ(VXAL_EmitterSetGain(emitter, 0.5), 0);
    ASSERT_EQ(VXAL_EmitterSetPitch(emitter, 2), 0);
    int32_t asset = AddWave("tone", 48000);
    ASSERT_EQ(VXAL_AudioSetPitch(asset, 1.5f), 0);
    AudioPlayParams params;
    params.kind = 2;
    params.sound = asset;
    params.emitter = emitter;
    params.gain = 0.8;
    params.pitch = 0.5;
    int32_t instance = 0;
    ASSERT_EQ(VXAL_AudioPlay(&params, &instance), 0);
    ASSERT_GT(instance, 0);
    ALsource* source = SourceOf(instance);
    // The gain is 0.8 from the play times 0.5 from the emitter. The pitch multiplies three
    // factors: 0.5 from the play, 1.5 from the asset and 2 from the emitter, which makes 1.5.
    EXPECT_FLOAT_EQ(source->gain, 0.4f);
    EXPECT_FLOAT_EQ(source->pitch, 1.5f);
    EXPECT_EQ(source->position[0], 30.0f);
    EXPECT_EQ(source->position[1], 40.0f);
    EXPECT_EQ(source->relative, 0);
    Noise* voice = FindVoiceByInstance(instance);
    AudioEmitter* record = FindEmitter(emitter);
    ASSERT_EQ(record->voices.size(), 1u);
    EXPECT_EQ(record->voices[0], voice);
    // Released, it leaves the emitter's list.
    ASSERT_EQ(VXAL_AudioStopAll(1), 0);
    EXPECT_EQ(voice->emitter, nullptr);
    // The entry is set to null and not erased, so code that walks an emitter's voices has to
    // expect null entries.
    EXPECT_EQ(record->voices[0], nullptr);
}

// The source takes the voice's own mask with the play, whatever mask another play left behind.
TEST_F(EngineVoices, ASourcePlaysWithItsVoicesListenerMask) {
    int32_t asset = AddWave("tone", 4800);
    // Leaves a foreign mask behind as an earlier play might; the source must still get the 2 from
    // its own parameters.
    vxalPlayListenerMask(4);
    AudioPlayParams params;
    params.sound = asset;
    params.listener_mask = 2;
    int32_t instance = 0;
    ASSERT_EQ(VXAL_AudioPlay(&params, &instance), 0);
    EXPECT_EQ(SourceOf(instance)->listener_mask, 2);
    // Sets the mask to 1 so that the 4 does not reach later plays.
    vxalPlayListenerMask(1);
}

// A channel that reports its end late must not release the playback that has taken the voice since.
TEST_F(EngineVoices, ALateChannelEndLeavesTheVoicesNextPlayback) {
    int32_t asset = AddWave("tone", 48000);
    int32_t first = Play(asset, 0, true);
    Noise* voice = FindVoiceByInstance(first);
    // The late report is queued while the first playback holds the voice, and it is handled only
    // at the tick, when the second one has it.
    PendingReleaseAdd(voice);
    ASSERT_EQ(VXAL_AudioStopAll(1), 0);
    int32_t second = Play(asset, 0, true);
    // Both playbacks must share one record, or the check after the tick would prove nothing. It
    // also means that the voice's address alone cannot tell the old playback from the new.
    ASSERT_EQ(FindVoiceByInstance(second), voice);
    TickAfter(16);
    ASSERT_EQ(FindVoiceByInstance(second), voice);
    EXPECT_EQ(SourceOf(second)->state, AL_PLAYING);
}

}  // namespace
