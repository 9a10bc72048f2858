// Sync groups mixing stems on their own thread (its passes run by the test) and run-time streams.
#include "OggFixture.h"

namespace vxal_test {
namespace {

using vxal::OggAudio;

// Plays both sides of a sync group from one thread, so that the timing is fixed. The VXAL calls
// leave requests on the group, SyncGroupPass does one round of the mixing thread's work,
// sink->Render consumes the mixed blocks, and OggAudio().Update() logs errors and frees what is
// finished. A result therefore shows after the step that produces it: a new state after a pass, a
// freed slot after an update. Tests keep the group's record pointer to look at states and sample
// blocks, and must not use it once an update has freed the group.
class SyncGroupsTest : public OggFixture {
protected:
    int32_t Stream(const std::string& path) {
        int32_t id = -1;
        EXPECT_EQ(vxal::VXAL_StreamCreate(path.c_str(), &id), 0);
        return id;
    }
    int32_t Group(int32_t looping = 0) {
        int32_t id = -1;
        EXPECT_EQ(vxal::VXAL_SyncGroupCreate(looping, &id), 0);
        return id;
    }
    // The id is a plain index with no range check, and the entry is null once the group has been
    // freed.
    vxal::SOggSyncGroup* Record(int32_t id) { return OggAudio().sync_groups[size_t(id)]; }
};

TEST_F(SyncGroupsTest, FullScaleStemsSaturateSymmetrically) {
    int32_t group = Group();
    int32_t track = -1;
    ASSERT_EQ(vxal::VXAL_SyncGroupAddTrack(group, Stream(FixturePath("stem_a.ogg")), &track), 0);
    EXPECT_EQ(track, 0);
    ASSERT_EQ(vxal::VXAL_SyncGroupAddTrack(group, Stream(FixturePath("stem_b.ogg")), &track), 0);
    EXPECT_EQ(track, 1);
    ASSERT_EQ(vxal::VXAL_SyncGroupStart(group), 0);
    bool playing = false;
    vxal::VXAL_SyncGroupIsPlaying(group, &playing);
    // The group counts as playing as soon as the start is requested, before a pass has taken the
    // request up.
    EXPECT_TRUE(playing);
    vxal::SOggSyncGroup* record = Record(group);
    // This pass takes up the start, opens the stems and fills the blocks that are examined below.
    ASSERT_TRUE(vxal::SyncGroupPass(record));
    EXPECT_EQ(record->state, 1);
    EXPECT_EQ(record->format, vxal::AL_FORMAT_MONO16);
    EXPECT_EQ(record->sample_rate, 22050);
    int top = 0, bottom = 0, below = 0;
    for (int h = 0; h < 2; ++h)
        for (int i = 0; i < vxal::kOggHalfBytes / 2; ++i) {
            int16_t v = record->halves[h][i];
            // The summed stems go beyond the 16-bit range and are cut at 32767 and -32767. A plain
            // cast or an uneven limit would let -32768 through.
            top += v == 32767;
            bottom += v == -32767;
            below += v == -32768;
        }
    EXPECT_GT(top, 100);
    EXPECT_GT(bottom, 100);
    EXPECT_EQ(below, 0);
    // The group plays on its own source through the mix.
    sink->Render(4096);
    // -2 is neither a position nor the -1 given for an unknown group, so a call that wrote nothing
    // would fail the range check.
    float position = -2;
    vxal::VXAL_SyncGroupGetTrackPos(group, &position);
    EXPECT_GE(position, 0.0f);
    EXPECT_LE(position, 0.5f);

    vxal::VXAL_SyncGroupPause(group);
    bool paused = false;
    vxal::VXAL_SyncGroupIsPaused(group, &paused);
    EXPECT_TRUE(paused);
    vxal::VXAL_SyncGroupIsPlaying(group, &playing);
    EXPECT_TRUE(playing);  // a paused group still counts as playing
    // Pause and stop change the record's state when a pass takes them up; the stop also rewinds
    // the position to 0.
    vxal::SyncGroupPass(record);
    EXPECT_EQ(record->state, 2);
    vxal::VXAL_SyncGroupStop(group);
    vxal::SyncGroupPass(record);
    EXPECT_EQ(record->state, 0);
    EXPECT_EQ(record->position, 0);
}

TEST_F(SyncGroupsTest, AGroupWhoseFirstFileIsMissingIsGoneAtTheNextTick) {
    int32_t group = Group();
    int32_t track = -1;
    // Creating a stream for a missing file succeeds, so the failure first shows when the pass
    // tries to open it.
    ASSERT_EQ(vxal::VXAL_SyncGroupAddTrack(group, Stream("/nonexistent/stem.ogg"), &track), 0);
    ASSERT_EQ(vxal::VXAL_SyncGroupAddTrack(group, Stream(FixturePath("stem_a.ogg")), &track), 0);
    vxal::VXAL_SyncGroupStart(group);
    vxal::SOggSyncGroup* record = Record(group);
    // The failing pass marks the group finished but still returns true, and the next one returns
    // false. The error text and the freeing of the slot wait for Update.
    EXPECT_TRUE(vxal::SyncGroupPass(record));
    EXPECT_EQ(record->finished, 1);
    EXPECT_FALSE(vxal::SyncGroupPass(record));  // the next pass leaves
    OggAudio().Update();
    EXPECT_TRUE(Logged("Error (thread index 0): "));
    EXPECT_TRUE(Logged("failed to open stream file!"));
    EXPECT_EQ(OggAudio().sync_groups[size_t(group)], nullptr);
    EXPECT_EQ(Group(), group);  // the id is free again
}

TEST_F(SyncGroupsTest, AddTrackChecks) {
    int32_t group = Group();
    int32_t track = -1;
    EXPECT_EQ(vxal::VXAL_SyncGroupAddTrack(group, 0, nullptr), 3);
    // 399999 lies in the stream range but has no entry, so it is reported as a missing asset.
    EXPECT_EQ(vxal::VXAL_SyncGroupAddTrack(group, 399999, &track), 5);
    EXPECT_STREQ(vxal::VXAL_GetLastError(), "Index did not map to an existing audio asset\n");
    // The first track sets the group's rate of 22,050 Hz, and a later track with another rate is
    // refused with code 4.
    ASSERT_EQ(vxal::VXAL_SyncGroupAddTrack(group, Stream(FixturePath("stem_a.ogg")), &track), 0);
    EXPECT_EQ(vxal::VXAL_SyncGroupAddTrack(group, Stream(FixturePath("stereo48k_click.ogg")), &track), 4);
    EXPECT_STREQ(vxal::VXAL_GetLastError(), "Cannot mix assets of differing sample rates in a sync group.\n");
    EXPECT_TRUE(Logged("Note: Sync group 0 uses assets with a sample rate of 22050Hz"));
    // A group id that names no group adds nothing and gives index 0.
    EXPECT_EQ(vxal::VXAL_SyncGroupAddTrack(77, Stream(FixturePath("stem_a.ogg")), &track), 0);
    EXPECT_EQ(track, 0);
    float position = 0;
    vxal::VXAL_SyncGroupGetTrackPos(77, &position);
    // -1 marks the unknown group, since 0 would be a real position.
    EXPECT_EQ(position, -1.0f);
    // Starting a group without tracks queues nothing.
    int32_t empty = Group();
    vxal::VXAL_SyncGroupStart(empty);
    EXPECT_TRUE(Record(empty)->commands.empty());
}

TEST_F(SyncGroupsTest, ATrackAddedWhilePlayingWaitsForTheNextStart) {
    int32_t group = Group();
    int32_t track = -1;
    ASSERT_EQ(vxal::VXAL_SyncGroupAddTrack(group, Stream(FixturePath("stem_a.ogg")), &track), 0);
    vxal::VXAL_SyncGroupStart(group);
    vxal::SOggSyncGroup* record = Record(group);
    // The start is taken up while the group has one track, so stem_a is the one stream opened.
    vxal::SyncGroupPass(record);
    ASSERT_EQ(vxal::VXAL_SyncGroupAddTrack(group, Stream(FixturePath("stem_b.ogg")), &track), 0);
    EXPECT_EQ(track, 1);
    // A pass mixes a new block once one has been played. Without this render, the pass below would
    // not reach the unopened track.
    sink->Render(20000);
    vxal::SyncGroupPass(record);  // its stream is not open: the block step reports and drops it
    // Just the late track is dropped; its error waits in the group until Update logs it.
    EXPECT_EQ(record->tracks[1].in_use, 0);
    OggAudio().Update();
    EXPECT_TRUE(Logged("ov_read returned -131 -> Invalid argument value.\n"));
}

TEST_F(SyncGroupsTest, StreamDestroyTwiceGivesFive) {
    int32_t stream = Stream(FixturePath("mono440.ogg"));
    EXPECT_EQ(stream, 300000);
    vxal::SoundAsset* asset = vxal::FindSoundAsset(stream);
    ASSERT_NE(asset, nullptr);
    // Rate and length are known right after creation, before anything plays the stream.
    EXPECT_EQ(asset->sample_rate, 44100);
    EXPECT_FLOAT_EQ(asset->length, 1.0f);
    EXPECT_EQ(vxal::VXAL_StreamDestroy(stream), 0);
    // The first destroy marks the stream and leaves its entry in the table, yet a second one
    // already treats it as gone. Update then frees the entry, which makes slot 0 and id 300000
    // available again.
    EXPECT_EQ(vxal::VXAL_StreamDestroy(stream), 5);
    EXPECT_STREQ(vxal::VXAL_GetLastError(), "Index did not map to an existing audio stream\n");
    EXPECT_EQ(vxal::VXAL_StreamDestroy(299999), 5);
    OggAudio().Update();  // nothing plays it: freed
    EXPECT_EQ(vxal::StreamTable()[0], nullptr);
    EXPECT_EQ(Stream(FixturePath("mono440.ogg")), 300000);
}

// A destroyed stream stays while a sync group's track still reads it (its gain, every block).
TEST_F(SyncGroupsTest, ADestroyedStreamLivesAsLongAsAGroupTrackReadsIt) {
    // A looping group does not run out of samples, so it goes on reading the stream for the whole
    // test.
    int32_t group = Group(1);
    int32_t stream = Stream(FixturePath("stem_a.ogg"));
    int32_t track = -1;
    ASSERT_EQ(vxal::VXAL_SyncGroupAddTrack(group, stream, &track), 0);
    vxal::VXAL_SyncGroupStart(group);
    vxal::SOggSyncGroup* record = Record(group);
    vxal::SyncGroupPass(record);
    EXPECT_EQ(vxal::VXAL_StreamDestroy(stream), 0);
    OggAudio().Update();
    // The update found the stream destroyed but still used by a track, so the entry has to remain.
    ASSERT_NE(vxal::StreamTable()[0], nullptr);
    for (int i = 0; i < 4; ++i) {
        sink->Render(8192);
        vxal::SyncGroupPass(record);  // reads the asset's gain: under ASan a freed one would show
    }
    EXPECT_EQ(record->state, 1);
    vxal::VXAL_SyncGroupDestroy(group);
    // One update is enough for both: the group gives up its track, and the stream is freed in the
    // same call.
    OggAudio().Update();
    EXPECT_EQ(vxal::StreamTable()[0], nullptr);
}

TEST_F(SyncGroupsTest, GainChangesRampAcrossTheNextBlock) {
    int32_t group = Group(1);
    int32_t stream = Stream(FixturePath("stem_a.ogg"));
    int32_t track = -1;
    ASSERT_EQ(vxal::VXAL_SyncGroupAddTrack(group, stream, &track), 0);
    vxal::VXAL_SyncGroupStart(group);
    vxal::SOggSyncGroup* record = Record(group);
    vxal::SyncGroupPass(record);
    // The blocks already filled were mixed at the old gain, so the change can first be heard in
    // the next refill.
    vxal::FindSoundAsset(stream)->gain.current = 0;
    sink->Render(20000);  // 8,192 frames at 22,050 Hz: the first buffer has played
    vxal::SyncGroupPass(record);
    // Half 0 was played first, so it is the one this pass filled again.
    const int16_t* refilled = record->halves[0];
    int head = 0, tail = 0;
    // 256 of 8,192 samples are a thirty-second of the block, so the head should still be loud and
    // the tail almost silent. A sudden change of gain would fail the head check.
    for (int i = 0; i < 256; ++i) head = std::max(head, std::abs(int(refilled[i])));
    for (int i = 8192 - 256; i < 8192; ++i) tail = std::max(tail, std::abs(int(refilled[i])));
    EXPECT_GT(head, 20000);  // still near the old gain
    EXPECT_LT(tail, 1000);   // near the new one at the end
    // The track now records the new gain as the one it has reached.
    EXPECT_EQ(record->tracks[0].last_gain, 0.0f);
}

}  // namespace
}  // namespace vxal_test
