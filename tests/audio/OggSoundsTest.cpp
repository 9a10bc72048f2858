// Ogg Vorbis sounds decoded on load and streamed by decoder channels, checked against an
// independent decoder and against each other through the file sink.
#include <cmath>

#include "OggFixture.h"

namespace vxal_test {
namespace {

using vxal::OggAudio;

// The samples a decoded-on-load buffer holds.
std::vector<int16_t> BufferSamples(int32_t id) {
    // Copies the samples, so the result outlives the buffer. The size is in bytes, two to a 16-bit
    // sample; an unknown id or a buffer without data gives an empty vector.
    vxal::ALbuffer* buffer = vxal::FindBuffer(vxal::vxalGetContext(), id);
    if (!buffer || !buffer->data) return {};
    const auto* samples = static_cast<const int16_t*>(buffer->data);
    return {samples, samples + buffer->size / 2};
}

class OggDecodeTest : public OggFixture {};

TEST_F(OggDecodeTest, DecodedSoundsMatchTheIndependentDecoder) {
    struct Case {
        const char* name;
        int32_t format;
        int32_t bytes_per_frame;
    };
    // Six channels are folded into stereo: 4 bytes a frame like any stereo sound.
    for (const Case& c : {Case{"mono440", vxal::AL_FORMAT_MONO16, 2}, Case{"stereo48k_click", vxal::AL_FORMAT_STEREO16, 4},
                          Case{"six_channel", vxal::AL_FORMAT_STEREO16, 4}}) {
        SCOPED_TRACE(c.name);
        ReferencePcm reference = ReadReference(c.name);
        // An unreadable reference leaves channels at 0, which would be the divisor on the next
        // line.
        ASSERT_GT(reference.channels, 0);
        int64_t frames = int64_t(reference.samples.size()) / reference.channels;
        vxal::SoundAsset* asset = MemoryAsset(ReadFixture(std::string(c.name) + ".ogg"), c.name);
        int32_t id = vxal::DecompressOgg(asset);
        ASSERT_NE(id, 0);
        vxal::vxalBufferOwnsData(id);
        vxal::ALbuffer* buffer = Buffer(id);
        EXPECT_EQ(buffer->format, c.format);
        EXPECT_EQ(buffer->frequency, reference.rate);
        // The frame count must survive the folding: six channels in still give one stereo frame of
        // 4 bytes for each frame of the reference.
        EXPECT_EQ(buffer->size, frames * c.bytes_per_frame);
        // The reference holds six samples a frame and the buffer two, so they cannot be compared
        // one by one. The folding has its own test below.
        if (reference.channels > 2) continue;
        // Tremor decodes in fixed point: close to the floating-point decoder, not equal.
        std::vector<int16_t> ours = BufferSamples(id);
        // The loop below indexes both vectors by the same count, so equal lengths are required
        // first.
        ASSERT_EQ(ours.size(), reference.samples.size());
        int worst = 0;
        for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(ours[i] - reference.samples[i]));
        EXPECT_LE(worst, 8);
    }
    EXPECT_TRUE(Logged("Decoding ogg mono440 ...\n"));
}

TEST_F(OggDecodeTest, SixChannelsFoldFrontLeftIntoLeft) {
    int32_t id = vxal::DecompressOgg(MemoryAsset(ReadFixture("six_channel.ogg")));
    ASSERT_NE(id, 0);
    vxal::vxalBufferOwnsData(id);
    std::vector<int16_t> samples = BufferSamples(id);
    double left = 0, right = 0;
    // Sums the energy of each side. It is kept in double because a 16-bit sample squared can reach
    // about 1.07e9, and a few of those would overflow 32 bits.
    for (size_t i = 0; i + 1 < samples.size(); i += 2) {
        left += double(samples[i]) * samples[i];
        right += double(samples[i + 1]) * samples[i + 1];
    }
    // The + 1 keeps the bound meaningful when the right side is pure silence: the left must then
    // still exceed 1,000.
    EXPECT_GT(left, 1000 * (right + 1));
    EXPECT_GT(std::sqrt(left / double(samples.size() / 2)), 3000);  // the tone is there, not silence
}

TEST_F(OggDecodeTest, ReadSoundInfoFromMemoryAndFile) {
    vxal::SoundAsset* memory = MemoryAsset(ReadFixture("stereo48k_click.ogg"));
    OggAudio().ReadSoundInfo(memory);
    EXPECT_EQ(memory->sample_rate, 48000);
    EXPECT_EQ(memory->channels, 2);
    // 96,000 frames at 48,000 a second.
    EXPECT_FLOAT_EQ(memory->length, 2.0f);

    vxal::SoundAsset file;
    file.streamed = file.compressed = 1;
    file.stream_path = FixturePath("mono440.ogg");
    OggAudio().ReadSoundInfo(&file);
    EXPECT_EQ(file.sample_rate, 44100);
    EXPECT_EQ(file.channels, 1);
    EXPECT_FLOAT_EQ(file.length, 1.0f);

    vxal::SoundAsset missing;
    missing.streamed = 1;
    missing.stream_path = "/nonexistent/sound.ogg";
    OggAudio().ReadSoundInfo(&missing);
    EXPECT_TRUE(Logged("Failed to open /nonexistent/sound.ogg\n"));
    // With the path empty there is no file to name, so the message falls back to the asset's name.
    missing.stream_path.clear();
    missing.name = "nameless";
    OggAudio().ReadSoundInfo(&missing);
    EXPECT_TRUE(Logged("Error: No path found for asset 'nameless'\n"));
}

class OggStreamTest : public OggFixture {
protected:
    // The restart removes the thread hooks and the sources that the base SetUp made, so Voices has
    // to run again after it. The image is loaded once here and shared by the tests.
    void SetUp() override {
        OggFixture::SetUp();
        Restart(vxal::AL_FORMAT_STEREO16);  // 16-bit output: equal input gives equal bytes
        Voices(8);
        image = ReadFixture("stereo48k_click.ogg");
    }

    // The bytes of the sink after a buffer of samples played from its start for frames frames.
    std::vector<uint8_t> PlayedFromMemory(const std::vector<int16_t>& samples, int32_t frames) {
        // Renders in the same blocks of 1,024 as the streamed run, so the mixer is driven alike in
        // both. The sink should be freshly restarted, since everything it holds is returned.
        int32_t buffer = NewBuffer(vxal::AL_FORMAT_STEREO16, samples, 48000);
        int32_t source = NewSource();
        vxal::vxalSourceQueueBuffers(source, 1, &buffer);
        vxal::vxalSourcePlay(source);
        for (int32_t done = 0; done < frames; done += 1024) sink->Render(std::min(1024, frames - done));
        return sink->bytes;
    }

    std::vector<int16_t> Decoded() {
        int32_t id = vxal::DecompressOgg(MemoryAsset(image));
        vxal::vxalBufferOwnsData(id);
        return BufferSamples(id);
    }

    std::vector<uint8_t> image;
};

// Streams a looping sound, builds the same sequence by hand from the decoded samples, plays that
// as one plain buffer, and requires the two outputs to match byte for byte. A frame lost or
// repeated at a wrap shifts everything after it and shows as a difference.
TEST_F(OggStreamTest, StreamedEqualsDecodedAcrossLoopWraps) {
    struct Case {
        double loop_start, loop_end;  // seconds; 0, 0: the whole sound
        int64_t start_frame, end_frame;
    };
    // The frames are the seconds times 48,000: 0.5 gives 24,000 and 1.5 gives 72,000. With both at
    // 0, the loop is the whole 96,000 frames.
    for (const Case& c : {Case{0, 0, 0, 96000}, Case{0.5, 1.5, 24000, 72000}}) {
        SCOPED_TRACE(c.loop_end);
        Restart(vxal::AL_FORMAT_STEREO16);
        Voices(8);
        std::vector<int16_t> decoded = Decoded();
        ASSERT_EQ(decoded.size(), 96000u * 2);
        // The sound to its loop end, then the loop again and again.
        std::vector<int16_t> expected(decoded.begin(), decoded.begin() + c.end_frame * 2);
        // Filled past the 140,000 frames that are rendered, so the reference never runs dry. The
        // second case grows from 72,000 to 120,000 and then 168,000.
        while (expected.size() < 150000 * 2)
            expected.insert(expected.end(), decoded.begin() + c.start_frame * 2, decoded.begin() + c.end_frame * 2);
        // Long enough to pass the end at 96,000 once in the first case, and the end at 72,000 and
        // again at 120,000 in the second.
        const int32_t frames = 140000;

        vxal::SoundAsset* asset = MemoryAsset(image);
        vxal::OggPlayRequest request;
        request.loop = true;
        request.loop_start = c.loop_start;
        request.loop_end = c.loop_end;
        sink->bytes.clear();
        ASSERT_EQ(OggAudio().PlayOnSlot(0, asset, nullptr, request), 0);
        bool wrapped = false;
        vxal::SOggThread* record = OggAudio().threads[0];
        // The loop of Run written out, because the markers have to be looked at between the
        // decoder pass and the render.
        for (int32_t done = 0; done < frames; done += 1024) {
            vxal::OggThreadPass(record);
            // A list with two markers belongs to a block that runs across a wrap: the first gives
            // the position where the block starts, the second where in the block the loop begins
            // again.
            for (const vxal::OggMarkerList& list : vxal::OggChannelMarkers(record, 0))
                if (list.size() == 2) {
                    // The jump back: the position at the wrap is the loop start again.
                    EXPECT_EQ(list[1].position, c.start_frame);
                    // The start of the block plus the frames before the jump is the loop end. A
                    // block starting at 95,000 would jump at offset 1,000 to make 96,000.
                    EXPECT_EQ(list[0].position + list[1].offset, c.end_frame);
                    wrapped = true;
                }
            sink->Render(std::min(1024, frames - done));
        }
        // Without this the checks on the markers could pass by never having run.
        EXPECT_TRUE(wrapped);
        EXPECT_EQ(OggAudio().GetSoundState(0), 1);
        // Copied now, because the restart below begins a new output for the reference.
        std::vector<uint8_t> streamed = sink->bytes;

        Restart(vxal::AL_FORMAT_STEREO16);
        Voices(8);
        std::vector<uint8_t> reference = PlayedFromMemory(expected, frames);
        ASSERT_EQ(streamed.size(), reference.size());
        size_t first_difference = 0;
        // Finds the first difference by hand, so that a failure names one frame (4 bytes each)
        // instead of printing two huge vectors.
        while (first_difference < streamed.size() && streamed[first_difference] == reference[first_difference])
            ++first_difference;
        EXPECT_EQ(first_difference, streamed.size()) << "first differing frame " << first_difference / 4;
    }
}

TEST_F(OggStreamTest, SeekWhileOneIsQueuedIsIgnored) {
    vxal::SoundAsset* asset = MemoryAsset(image);
    ASSERT_EQ(OggAudio().PlayOnSlot(1, asset, nullptr, {}), 0);
    Run(1, 1024);
    EXPECT_EQ(OggAudio().GetSoundState(1), 1);
    OggAudio().SetSoundPosition(1, 0.5f);
    EXPECT_EQ(OggAudio().GetSoundState(1), 0);  // a lone seek reads as stopped
    OggAudio().SetSoundPosition(1, 1.0f);       // so this one is not queued
    // The queued seek is carried out by this pass, after which the sound reads as playing again.
    vxal::OggThreadPass(OggAudio().threads[1]);
    std::vector<vxal::OggMarkerList> markers = vxal::OggChannelMarkers(OggAudio().threads[1], 0);
    ASSERT_FALSE(markers.empty());
    // 0.5 seconds at 48,000 is frame 24,000. Had the second seek replaced the first, this would be
    // 48,000.
    EXPECT_EQ(markers[0][0].position, 24000);
    EXPECT_EQ(OggAudio().GetSoundState(1), 1);
}

TEST_F(OggStreamTest, StartOffsetPastTheEndClosesAtOnce) {
    vxal::OggPlayRequest request;
    // The sound lasts 2 seconds, so there is nothing to decode from here.
    request.start_seconds = 5;
    ASSERT_EQ(OggAudio().PlayOnSlot(2, MemoryAsset(image), nullptr, request), 0);
    // It counts as playing until a decoder pass opens the stream and finds the offset past its
    // end.
    EXPECT_EQ(OggAudio().GetSoundState(2), 1);
    vxal::OggThreadPass(OggAudio().threads[2]);
    EXPECT_EQ(OggAudio().GetSoundState(2), 0);
    vxal::SOggChannel* channel = OggAudio().FindChannel(2);
    EXPECT_EQ(channel->status, vxal::kOggClosed);
    EXPECT_EQ(channel->in_use, 0);
    int32_t queued = -1;
    vxal::vxalGetSourcei(sources[2], vxal::AL_BUFFERS_QUEUED, &queued);
    // The channel closed before handing any block to its source.
    EXPECT_EQ(queued, 0);
}

TEST_F(OggStreamTest, NonLoopingStreamEndsAndItsLastBlockPlaysOut) {
    vxal::SoundAsset* asset = MemoryAsset(ReadFixture("mono440.ogg"));
    ASSERT_EQ(OggAudio().PlayOnSlot(3, asset, nullptr, {}), 0);
    // One second of sound takes 48,000 frames at the device's rate. After 40,000 the decoder has
    // already delivered everything, but the source still has blocks to play; the 20,000 further
    // down carry it past the end.
    Run(3, 40000);
    EXPECT_EQ(OggAudio().GetSoundState(3), 0);  // the decoder is done
    int32_t state = 0;
    vxal::vxalGetSourcei(sources[3], vxal::AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, vxal::AL_PLAYING);  // while the source plays its last blocks
    Run(3, 20000);
    vxal::vxalGetSourcei(sources[3], vxal::AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, vxal::AL_STOPPED);
    // The stream fills in the asset's rate and length itself; ReadSoundInfo was not called here.
    EXPECT_EQ(asset->sample_rate, 44100);
    EXPECT_FLOAT_EQ(asset->length, 1.0f);
}

TEST_F(OggStreamTest, LoopPointsClampInsideTheStream) {
    ASSERT_EQ(OggAudio().PlayOnSlot(0, MemoryAsset(image), nullptr, {}), 0);
    // The stream has to be open before the loop points are set, since they are clamped against its
    // length.
    Run(0, 1024);
    struct Case {
        bool end;
        double seconds;
        int64_t loop_start, loop_end;  // frames of the 96,000-frame sound
    };
    // The cases build on each other, so their order matters. A start of 2.0 seconds is frame
    // 96,000 and is held one frame before the end, at 71,999. An end of 0, NaN or far too large
    // means the end of the sound, and a negative start becomes 0.
    for (const Case& c : {Case{true, 1.5, 0, 72000}, Case{false, 2.0, 71999, 72000}, Case{true, 0, 71999, 96000},
                          Case{false, -1, 0, 96000}, Case{true, NAN, 0, 96000}, Case{true, 1e30, 0, 96000}}) {
        SCOPED_TRACE(c.seconds);
        if (c.end)
            OggAudio().SetLoopEnd(0, c.seconds);
        else
            OggAudio().SetLoopStart(0, c.seconds);
        EXPECT_EQ(OggAudio().FindChannel(0)->loop_start, c.loop_start);
        EXPECT_EQ(OggAudio().FindChannel(0)->loop_end, c.loop_end);
    }
}

TEST_F(OggStreamTest, PauseResumeAndStop) {
    vxal::SoundAsset* asset = MemoryAsset(image);
    ASSERT_EQ(OggAudio().PlayOnSlot(0, asset, nullptr, {}), 0);
    OggAudio().Pause_Sound(0);  // the source has not started: the channel is told
    EXPECT_EQ(OggAudio().GetSoundState(0), 2);
    // The pass honours the pause that was noted on the channel, so the source ends up paused
    // although it never played.
    Run(0, 1024);
    int32_t state = 0;
    vxal::vxalGetSourcei(sources[0], vxal::AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, vxal::AL_PAUSED);
    OggAudio().Resume_Sound(0, 1);  // the source is paused: played again directly
    vxal::vxalGetSourcei(sources[0], vxal::AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, vxal::AL_PLAYING);
    OggAudio().StopSound(0);
    // The state reads as stopped as soon as the stop is asked for, while the channel itself is
    // released only by the next pass.
    EXPECT_EQ(OggAudio().GetSoundState(0), 0);
    vxal::OggThreadPass(OggAudio().threads[0]);
    EXPECT_EQ(OggAudio().FindChannel(0)->in_use, 0);
    vxal::vxalGetSourcei(sources[0], vxal::AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, vxal::AL_STOPPED);
}

TEST_F(OggStreamTest, FileStreamPlaysAndAMissingFileIsReported) {
    vxal::SoundAsset file;
    file.streamed = file.compressed = 1;
    file.name = "music";
    file.stream_path = FixturePath("stereo48k_click.ogg");
    ASSERT_EQ(OggAudio().PlayOnSlot(0, &file, nullptr, {}), 0);
    Run(0, 4096);
    EXPECT_EQ(OggAudio().GetSoundState(0), 1);
    EXPECT_EQ(file.sample_rate, 48000);

    vxal::SoundAsset missing;
    missing.streamed = missing.compressed = 1;
    missing.stream_path = "/nonexistent/music.ogg";
    // Slot 4 shares thread 0 with slot 0 and takes the next row, 1. The missing file is not
    // noticed yet, because the file is opened by the decoder pass.
    ASSERT_EQ(OggAudio().PlayOnSlot(4, &missing, nullptr, {}), 1);
    Run(4, 1024);
    EXPECT_EQ(OggAudio().GetSoundState(4), 0);
    OggAudio().Update();
    // The error is met in the decoder pass and looked for only after Update, with the index of the
    // thread it came from.
    EXPECT_TRUE(Logged("Error (thread index 0): "));
    EXPECT_TRUE(Logged("Failed to open /nonexistent/music.ogg\n"));

    // A streamed asset without a path never reaches a channel.
    missing.stream_path.clear();
    missing.name = "pathless";
    // Here the refusal is immediate, with -1 instead of a row.
    EXPECT_EQ(OggAudio().PlaySound(&missing, nullptr, -1), -1);
    EXPECT_TRUE(Logged("COggAudio::PlaySound- could not find audio file for sound pathless\n"));
    // The asset is a local of this test, so its channel is closed before it goes out of scope.
    OggAudio().StopSound(0);
    vxal::OggThreadPass(OggAudio().threads[0]);
}


class OggSlotsTest : public OggFixture {};

TEST_F(OggSlotsTest, EveryFourthSlotSharesAThreadAndOnlyUsedThreadsStart) {
    Voices(128);
    vxal::SoundAsset* asset = MemoryAsset(ReadFixture("mono440.ogg"));
    // Slot s belongs to thread s % 4, at row s / 4. Slots 0, 4 up to 124 therefore fill all 32
    // rows of thread 0 and touch no other thread.
    for (int32_t slot = 0; slot < 128; slot += 4) {
        EXPECT_EQ(OggAudio().PlayOnSlot(slot, asset, nullptr, {}), slot / 4);
        ASSERT_NE(OggAudio().FindChannel(slot), nullptr);
        EXPECT_EQ(OggAudio().FindChannel(slot)->owner, OggAudio().threads[0]);
        EXPECT_EQ(OggAudio().FindChannel(slot)->source, sources[size_t(slot)]);
    }
    EXPECT_EQ(OggAudio().threads[0]->channel_count, 32);
    for (int32_t t = 1; t < 4; ++t) EXPECT_EQ(OggAudio().threads[size_t(t)]->initialised, 0);
    // Slot 1 belongs to thread 1, which was never started and so has no channels to find.
    EXPECT_EQ(OggAudio().FindChannel(1), nullptr);
}

TEST_F(OggSlotsTest, VoiceCountsOffTheThreadCountStillGiveEverySlotARow) {
    // Ten voices: rows of three channels, so slots 8 and 9 play; past the sources nothing does.
    Voices(10);
    vxal::SoundAsset* asset = MemoryAsset(ReadFixture("mono440.ogg"));
    struct Case {
        int32_t slot, row;
    };
    // Ten voices over four threads round up to three rows. Slot 9 is row 2 of thread 1; slots 10
    // and 11 would also fall in row 2, but no source exists for them, so they are refused with -1,
    // as are 12 and a negative slot.
    for (const Case& c : {Case{2, 0}, Case{6, 1}, Case{8, 2}, Case{9, 2}, Case{10, -1}, Case{11, -1}, Case{12, -1},
                          Case{-1, -1}}) {
        SCOPED_TRACE(c.slot);
        EXPECT_EQ(OggAudio().PlayOnSlot(c.slot, asset, nullptr, {}), c.row);
    }
    // Slot 9 is served by record 9 % 4 = 1.
    vxal::OggThreadPass(OggAudio().threads[1]);
    EXPECT_EQ(OggAudio().GetSoundState(9), 1);
    EXPECT_EQ(OggAudio().GetSoundState(11), 0);
}

}  // namespace
}  // namespace vxal_test
