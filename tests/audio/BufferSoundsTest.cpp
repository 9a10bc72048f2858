// Buffer sounds and play queues on the running engine.
#include "AssetFixture.h"

namespace buffer_sounds_test {

using namespace vxal;
using asset_test::Logged;

// The fixture starts the engine before each test, makes buffer sounds straight from memory, and
// reads back what the mixer wrote to the sink. The tests follow a sound from creation through
// playing to freeing, checking ids, error codes and slots on the way. The queue fixture derived
// from it feeds blocks through the same buffer sound table, so a played, freed or stolen block can
// be checked both as an event and as an emptied slot. Tests that play to the end render first,
// then tick, then collect events.
class BufferSoundsTest : public asset_test::AssetFixture {
protected:
    void SetUp() override {
        AssetFixture::SetUp();
        Start();
    }

    // The length is in bytes, not samples: 800 bytes are 400 mono 16-bit frames. It must not
    // exceed what the vector holds. A refused creation fails the test without ending it and
    // returns -1.
    int32_t Create(const std::vector<int16_t>& data, int32_t bytes, int32_t index = 0, int32_t rate = 48000,
                   int32_t channels = 0) {
        int32_t id = -1;
        EXPECT_EQ(VXAL_BufferSoundCreate(data.data(), index, 0, rate, 0, bytes, channels, &id), 0);
        return id;
    }

    // Left-channel 16-bit samples of the sink.
    int16_t LeftAt(size_t frame) const {
        int16_t sample = 0;
        // A sink frame is two 16-bit samples, so frame 50 starts at byte 200 and its first two
        // bytes are the left channel. Frames count from the first render of the test, and the
        // frame must already have been rendered.
        std::memcpy(&sample, asset_test::Sink()->bytes.data() + frame * 4, 2);
        return sample;
    }

    // 4,000 samples make 8,000 bytes, the largest length the tests pass with this block.
    std::vector<int16_t> block = std::vector<int16_t>(4000, 1000);
};

TEST_F(BufferSoundsTest, SlotsAreReused) {
    int32_t a = Create(block, 800, 1), b = Create(block, 800, 2), c = Create(block, 800, 3);
    EXPECT_EQ(a, 100000);
    EXPECT_EQ(b, 100001);
    EXPECT_EQ(c, 100002);
    int32_t index = -1;
    // Freeing hands back the caller's own index from creation, here 2, not the slot number.
    ASSERT_EQ(VXAL_BufferSoundFree(b, &index), 0);
    EXPECT_EQ(index, 2);
    // The hole left by the second sound is filled before the table grows, so its id comes back.
    EXPECT_EQ(Create(block, 800, 4), 100001);
    EXPECT_EQ(VXAL_BufferSoundFree(99999, &index), 5);
    EXPECT_STREQ(VXAL_GetLastError(), "Index did not map to an existing buffer sound\n");
    ASSERT_EQ(VXAL_BufferSoundFree(c, &index), 0);
    EXPECT_EQ(VXAL_BufferSoundFree(c, &index), 5);
    // The null check comes before the free: the sound is still there for the name lookups below.
    EXPECT_EQ(VXAL_BufferSoundFree(a, nullptr), 3);
    const char* name = nullptr;
    ASSERT_EQ(VXAL_AudioGetName(a, &name), 0);
    EXPECT_STREQ(FindSoundAsset(a)->name.c_str(), "buffer sound: 100000");
}

TEST_F(BufferSoundsTest, FormatsAndLengths) {
    struct Case {
        int32_t format;    // 1: 8-bit
        int32_t channels;  // 1: stereo
        int32_t rate;
        int32_t bytes;
        int32_t device_format;
        int32_t channel_count;
        float length;
    };
    // Length is bytes / (channels * bytes per sample) / rate. The first case gives 4000 / (2 * 2)
    // = 1,000 frames, and 1000 / 8000 = 0.125 s; with 8-bit samples the same bytes are 2,000
    // frames, or 0.25 s.
    const Case cases[] = {
        {0, 1, 8000, 4000, AL_FORMAT_STEREO16, 2, 0.125f},
        {0, 0, 8000, 4000, AL_FORMAT_MONO16, 1, 0.25f},
        {0, 2, 8000, 4000, AL_FORMAT_MONO16, 1, 0.25f},  // three-dimensional plays as mono
        {1, 1, 8000, 4000, AL_FORMAT_STEREO8, 2, 0.25f},
        {1, 0, 16000, 4000, AL_FORMAT_MONO8, 1, 0.25f},
    };
    for (const Case& c : cases) {
        int32_t id = -1;
        ASSERT_EQ(VXAL_BufferSoundCreate(block.data(), 0, c.format, c.rate, 0, c.bytes, c.channels, &id), 0);
        const SoundAsset* sound = FindSoundAsset(id);
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(FindBuffer(vxalGetContext(), sound->device_buffer)->format, c.device_format) << c.format;
        EXPECT_EQ(sound->channels, c.channel_count);
        float length = 0;
        ASSERT_EQ(VXAL_AudioGetLength(id, &length), 0);
        EXPECT_FLOAT_EQ(length, c.length) << c.format << " " << c.channels;
    }
}

TEST_F(BufferSoundsTest, RefusedDataLeavesTheSlotEmpty) {
    int32_t id = -1;
    // 4,002 bytes are no whole number of 16-bit stereo frames.
    EXPECT_EQ(VXAL_BufferSoundCreate(block.data(), 0, 0, 8000, 0, 4002, 1, &id), 1);
    EXPECT_STREQ(VXAL_GetLastError(), "Failed to buffer the given data\n");
    EXPECT_EQ(id, -1);
    // The slot stays in the table after the refusal but holds null, so code walking the table must
    // expect null entries.
    ASSERT_EQ(BufferSoundTable().size(), 1u);
    EXPECT_EQ(BufferSoundTable()[0], nullptr);
    bool logged = false;
    for (const asset_test::LogLine& line : asset_test::Log()) {
        // Only the start of the line has to match, so further text may follow.
        logged |= line.level == 2 && line.text.find("OpenAL Error: 40963 (Invalid value)\n    After: Buffering data\n") == 0;
    }
    EXPECT_TRUE(logged);
    // Negative and zero lengths, and no data at all, are refused the same way.
    EXPECT_EQ(VXAL_BufferSoundCreate(block.data(), 0, 0, 8000, 0, -2, 0, &id), 1);
    EXPECT_EQ(VXAL_BufferSoundCreate(block.data(), 0, 0, 8000, 0, 0, 0, &id), 1);
    EXPECT_EQ(VXAL_BufferSoundCreate(nullptr, 0, 0, 8000, 0, 400, 0, &id), 1);
    // Four refusals later the first slot is still free, so the first id is given out.
    EXPECT_EQ(Create(block, 400), 100000);
    EXPECT_EQ(VXAL_BufferSoundCreate(block.data(), 0, 0, 8000, 0, 400, 0, nullptr), 3);
}

TEST_F(BufferSoundsTest, NoEngineNoBufferSound) {
    // With the engine stopped, creation already fails at generating the device buffer, hence a
    // different message from that for refused data.
    Stop();
    int32_t id = -1;
    EXPECT_EQ(VXAL_BufferSoundCreate(block.data(), 0, 0, 8000, 0, 400, 0, &id), 1);
    EXPECT_STREQ(VXAL_GetLastError(), "Failed to generate an audio buffer for a buffer sound\n");
    EXPECT_EQ(BufferSoundTable()[0], nullptr);
}

TEST_F(BufferSoundsTest, FreeingStopsItsVoicesAtOnce) {
    // 8,000 bytes last 4,000 frames, so without the free the voice would still be sounding at
    // frame 150.
    int32_t id = Create(block, 8000);
    int32_t instance = Play(id);
    ASSERT_GE(instance, kFirstInstanceId);
    Render(100);
    EXPECT_NE(LeftAt(50), 0);
    int32_t index = -1;
    ASSERT_EQ(VXAL_BufferSoundFree(id, &index), 0);
    uint8_t playing = 1;
    ASSERT_EQ(VXAL_AudioIsPlaying(instance, &playing), 0);
    EXPECT_EQ(playing, 0);
    Render(100);
    EXPECT_EQ(LeftAt(150), 0);
}

class QueuesTest : public BufferSoundsTest {
protected:
    // Three blocks of 400 mono frames at 48 kHz, of rising loudness.
    void SetUp() override {
        BufferSoundsTest::SetUp();
        // The levels are 4000, 8000 and 12000, so the loudness of a rendered frame tells which
        // block it came from.
        for (int b = 0; b < 3; ++b) blocks.emplace_back(400, int16_t(4000 * (b + 1)));
    }

    int32_t Queue(int32_t events) {
        int32_t id = -1;
        EXPECT_EQ(VXAL_QueueCreate(0, 48000, 0, events, &id), 0);
        return id;
    }
    int32_t Feed(int32_t queue, int b) {
        int32_t instance = -1;
        // The index 10 + b comes back as the event's buffer_index, which lets a test tell the
        // blocks apart.
        EXPECT_EQ(VXAL_QueueBuffer(queue, blocks[size_t(b)].data(), 10 + b, 0, 800, &instance), 0);
        return instance;
    }
    std::vector<QueueEvent> Events() {
        int32_t count = -1;
        EXPECT_EQ(VXAL_QueueGetEventCount(&count), 0);
        std::vector<QueueEvent> events(static_cast<size_t>(count));
        // The call takes no capacity, so the vector must first be sized from the event count.
        // Reading also empties the list.
        EXPECT_EQ(VXAL_QueueGetEvents(events.data()), 0);
        return events;
    }
    bool NoBufferSoundsLeft() {
        // Freed sounds leave null slots behind, so the entries are checked rather than the table's
        // size.
        for (SoundAsset* sound : BufferSoundTable()) {
            if (sound) return false;
        }
        return true;
    }

    std::vector<std::vector<int16_t>> blocks;
};

TEST_F(QueuesTest, PlayedBlocksComeBackInOrder) {
    int32_t queue = Queue(1);
    EXPECT_EQ(queue, 200000);
    EXPECT_TRUE(Logged(5, "create queue 200000\n"));
    int32_t instance = Feed(queue, 0);
    EXPECT_EQ(Feed(queue, 1), instance);
    EXPECT_EQ(Feed(queue, 2), instance);
    int32_t played = -1;
    AudioPlayParams params;
    params.sound = queue;
    params.offset = -1;
    ASSERT_EQ(VXAL_AudioPlay(&params, &played), 0);
    // Each play is a new instance on the queue's one voice.
    Noise* voice = FindVoiceByInstance(played);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(FindSoundAsset(queue)->queue_voice, voice);

    // Three blocks take 1,200 frames, leaving 100 of silence. Frames 200, 600 and 1000 are the
    // middles of the blocks, and 1250 lies past the last.
    Render(1300);
    // The blocks play one after another.
    EXPECT_LT(LeftAt(200), LeftAt(600));
    EXPECT_LT(LeftAt(600), LeftAt(1000));
    EXPECT_EQ(LeftAt(1250), 0);
    Tick();
    std::vector<QueueEvent> events = Events();
    ASSERT_EQ(events.size(), 3u);
    for (int b = 0; b < 3; ++b) {
        EXPECT_EQ(events[size_t(b)].queue_id, queue);
        EXPECT_EQ(events[size_t(b)].buffer_index, 10 + b);
        EXPECT_EQ(events[size_t(b)].shutdown, 0);
    }
    EXPECT_TRUE(NoBufferSoundsLeft());
    EXPECT_TRUE(Events().empty());

    // A queue that ran dry plays again on the same voice.
    Feed(queue, 0);
    ASSERT_EQ(VXAL_AudioPlay(&params, &played), 0);
    EXPECT_EQ(FindVoiceByInstance(played), voice);
    Render(500);
    // The sink keeps the first 1,300 frames, so this is frame 200 of the replayed block.
    EXPECT_NE(LeftAt(1300 + 200), 0);
    Tick();
    events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].buffer_index, 10);
}

TEST_F(QueuesTest, FreeReturnsQueuedBlocksAsShutdown) {
    int32_t queue = Queue(1);
    Feed(queue, 0);
    Feed(queue, 1);
    // The queue was never played, yet its blocks come back in feeding order without a render or
    // tick, marked as shutdown.
    ASSERT_EQ(VXAL_QueueFree(queue), 0);
    std::vector<QueueEvent> events = Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].buffer_index, 10);
    EXPECT_EQ(events[1].buffer_index, 11);
    for (const QueueEvent& event : events) {
        EXPECT_EQ(event.queue_id, queue);
        EXPECT_EQ(event.shutdown, 1);
    }
    EXPECT_TRUE(NoBufferSoundsLeft());
    EXPECT_EQ(VXAL_QueueFree(queue), 5);
    EXPECT_STREQ(VXAL_GetLastError(), "Index did not map to an existing audio queue\n");
    // The slot is reused.
    EXPECT_EQ(Queue(1), queue);
}

TEST_F(QueuesTest, WithoutEventsBlocksAreStillFreed) {
    int32_t queue = Queue(2);  // only bit 0 asks for events
    Feed(queue, 0);
    Feed(queue, 1);
    AudioPlayParams params;
    params.sound = queue;
    params.offset = -1;
    int32_t played = -1;
    ASSERT_EQ(VXAL_AudioPlay(&params, &played), 0);
    // 900 frames outlast the two blocks' 800, so both have finished by the tick.
    Render(900);
    Tick();
    EXPECT_TRUE(Events().empty());
    EXPECT_TRUE(NoBufferSoundsLeft());
}

TEST_F(QueuesTest, BadIdsAndBlocks) {
    int32_t instance = -1;
    for (int32_t id : {199999, 300000, 200005, -1}) {
        EXPECT_EQ(VXAL_QueueBuffer(id, blocks[0].data(), 0, 0, 800, &instance), 5) << id;
        EXPECT_EQ(VXAL_QueueFree(id), 5) << id;
    }
    int32_t queue = Queue(1);
    // 801 bytes are no whole number of 16-bit samples, so the block's buffer sound cannot be made.
    EXPECT_EQ(VXAL_QueueBuffer(queue, blocks[0].data(), 0, 0, 801, &instance), 1);
    EXPECT_STREQ(VXAL_GetLastError(), "Failed to create a buffer sound from a given buffer\n");
    EXPECT_EQ(VXAL_QueueBuffer(queue, blocks[0].data(), 0, 0, 800, nullptr), 3);
    EXPECT_EQ(VXAL_QueueGetEventCount(nullptr), 3);
    EXPECT_EQ(VXAL_QueueCreate(0, 8000, 0, 0, nullptr), 3);
}

TEST_F(QueuesTest, StolenVoiceReturnsItsBlocks) {
    // Every voice busy at priority 20, then one more play of higher priority steals the queue's.
    int32_t queue = Queue(1);
    Feed(queue, 0);
    Feed(queue, 1);
    AudioPlayParams params;
    params.sound = queue;
    params.offset = -1;
    int32_t played = -1;
    ASSERT_EQ(VXAL_AudioPlay(&params, &played), 0);
    int32_t sound = Create(block, 8000);
    params.sound = sound;
    params.priority = 20;
    // The count starts at 1 because the queue already holds one voice; the loop takes all the
    // others.
    for (int32_t i = 1; i < EngineVoiceLimit(); ++i) ASSERT_EQ(VXAL_AudioPlay(&params, &played), 0);
    ASSERT_EQ(VXAL_AudioPlay(&params, &played), 0);
    ASSERT_GE(played, kFirstInstanceId);
    std::vector<QueueEvent> events = Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].shutdown, 1);
    // The next block never goes onto the voice that now plays the sound: with every voice busy
    // at a higher priority there is none for the queue, and the block waits as a buffer sound.
    int32_t next = -1;
    EXPECT_EQ(VXAL_QueueBuffer(queue, blocks[2].data(), 12, 0, 800, &next), 1);
    EXPECT_STREQ(VXAL_GetLastError(), "Failed to reserve a voice for an audio queue\n");
    // The refused block must not have reached the source that now plays the other sound.
    EXPECT_EQ(SourceOf(played)->buffers_queued, 0);
    // Stopping everything frees voices, so the next feed can reserve one for the queue again.
    ASSERT_EQ(VXAL_AudioStopAll(1), 0);
    next = Feed(queue, 0);
    const Noise* voice = FindSoundAsset(queue)->queue_voice;
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->instance_id, next);
    EXPECT_EQ(voice->asset_id, queue);
}

}  // namespace buffer_sounds_test
