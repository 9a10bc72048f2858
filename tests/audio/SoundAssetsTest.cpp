// The sound-asset registry: slots, names, kinds, lookups by id.
#include "AssetFixture.h"

namespace sound_assets_test {

using namespace vxal;
using asset_test::Logged;

// Checks that the views of a sound asset agree: the slot its id indexes, the name list with the
// same numbering, and the asset list of its audio group. Tests create assets through the fixture,
// change them with VXAL calls and read the tables back with the Find functions. A refused call
// shows as a result code, often with the text from VXAL_GetLastError. The playback test also needs
// its steps in order: group, Start, sample data, Prepare, then Play.
class SoundAssetsTest : public asset_test::AssetFixture {};

TEST_F(SoundAssetsTest, DestroyedSlotAndNameAreReused) {
    CreateGroup("audiogroup_default");
    const char* names[] = {"a", "b", "c", "d", "e"};
    // Ids count up from 0 in the empty table, so an id doubles as an index into SoundAssetNames.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(CreateAsset(names[i]), i);
    ASSERT_EQ(VXAL_AudioDestroy(3), 0);
    EXPECT_EQ(FindSoundAsset(3), nullptr);
    // The name is blanked in place instead of erased, so "e" keeps id 4. The group's list does
    // shrink, from 5 to 4.
    EXPECT_EQ(SoundAssetNames()[3], "");
    EXPECT_EQ(FindAudioGroup(0)->assets.size(), 4u);

    // The hole at 3 is filled before the table grows to a sixth slot. In the group the new asset
    // goes to the end, so the order there is by creation, not by id.
    EXPECT_EQ(CreateAsset("f"), 3);
    EXPECT_EQ(FindSoundAssetByName("f"), 3);
    EXPECT_EQ(FindSoundAssetByName("d"), -1);
    EXPECT_EQ(SoundAssetNames()[3], "f");
    EXPECT_EQ(FindAudioGroup(0)->assets.back(), FindSoundAsset(3));

    EXPECT_EQ(VXAL_AudioDestroy(3), 0);
    // Code 5 covers an id already destroyed, a negative one and one past the end: reusing slot 3
    // left the table with slots 0 to 4.
    EXPECT_EQ(VXAL_AudioDestroy(3), 5);
    EXPECT_STREQ(VXAL_GetLastError(), "Index did not map to an existing audio asset\n");
    EXPECT_EQ(VXAL_AudioDestroy(-1), 5);
    EXPECT_EQ(VXAL_AudioDestroy(5), 5);
}

TEST_F(SoundAssetsTest, SharedNameKeepsTheOlderEntry) {
    CreateGroup("audiogroup_default");
    EXPECT_EQ(CreateAsset("twin"), 0);
    EXPECT_EQ(CreateAsset("twin"), 1);
    // Both twins have a slot of their own, but the name leads to the first one created.
    EXPECT_EQ(FindSoundAssetByName("twin"), 0);
    // Destroying the younger twin must not take the older one's entry away.
    ASSERT_EQ(VXAL_AudioDestroy(1), 0);
    EXPECT_EQ(FindSoundAssetByName("twin"), 0);
    ASSERT_EQ(VXAL_AudioDestroy(0), 0);
    EXPECT_EQ(FindSoundAssetByName("twin"), -1);
}

TEST_F(SoundAssetsTest, AssetWithoutItsGroupStays) {
    // The second argument is the group id. No group 4 exists here, so the destroy stops with code
    // 1 and leaves both record and name in place.
    int32_t id = CreateAsset("orphan", 4);
    EXPECT_EQ(VXAL_AudioDestroy(id), 1);
    EXPECT_STREQ(VXAL_GetLastError(), "Audio asset's audio group could not be found\n");
    EXPECT_NE(FindSoundAsset(id), nullptr);
    EXPECT_EQ(FindSoundAssetByName("orphan"), id);
}

TEST_F(SoundAssetsTest, DescriptorFillsTheRecord) {
    struct Case {
        int32_t kind;
        uint8_t streamed, compressed, decoded_on_load;
    };
    // Kinds 1, 99 and 100 are streamed and compressed, 102 is just compressed and 103 is decoded
    // on load. The rest, negative kinds included, set none of the flags.
    const Case cases[] = {{0, 0, 0, 0},   {1, 1, 1, 0},   {99, 1, 1, 0},  {-5, 0, 0, 0}, {100, 1, 1, 0},
                          {101, 0, 0, 0}, {102, 0, 1, 0}, {103, 0, 0, 1}, {104, 0, 0, 0}};
    for (const Case& c : cases) {
        AudioAssetDesc desc;
        desc.name = "sound";
        desc.file_path = "music/sound.ogg";
        desc.kind = c.kind;
        desc.volume = 0.5f;
        desc.group_id = 7;
        desc.group_index = 3;
        desc.length = 2.5f;
        int32_t id = -1;
        // Group 7 was never created: creation stores the group id without needing the group,
        // unlike destruction.
        ASSERT_EQ(VXAL_AudioCreate(&desc, &id), 0);
        const SoundAsset* asset = FindSoundAsset(id);
        EXPECT_EQ(asset->streamed, c.streamed) << c.kind;
        EXPECT_EQ(asset->compressed, c.compressed) << c.kind;
        EXPECT_EQ(asset->decoded_on_load, c.decoded_on_load) << c.kind;
        EXPECT_EQ(asset->gain.current, 0.5f);
        EXPECT_EQ(asset->pitch, 1.0f);
        EXPECT_EQ(asset->group_id, 7);
        EXPECT_EQ(asset->group_index, 3);
        EXPECT_EQ(asset->length, 2.5f);
        EXPECT_EQ(asset->stream_path, "music/sound.ogg");
        // The descriptor lines above give no channel count, rate or data, so these are the values
        // a record starts with.
        EXPECT_EQ(asset->channels, 1);
        EXPECT_EQ(asset->sample_rate, 0);
        EXPECT_EQ(asset->data, nullptr);
    }
    AudioAssetDesc desc;
    int32_t id = -1;
    EXPECT_EQ(VXAL_AudioCreate(nullptr, &id), 3);
    EXPECT_EQ(VXAL_AudioCreate(&desc, nullptr), 3);
}

TEST_F(SoundAssetsTest, IdsPickTheirTable) {
    CreateGroup("audiogroup_default");
    // Six assets get ids 0 to 5, so 5 exists for the last check and 99 lies past the end.
    for (int i = 0; i < 6; ++i) CreateAsset("s");
    asset_test::Log().clear();
    // Past the end of the buffer-sound, queue and asset tables: a warning and none.
    for (int32_t id : {150000, 250003, 99}) {
        // The slots asked for are 50,000 among buffer sounds, 50,003 among queues and 99 among
        // assets.
        EXPECT_EQ(FindSoundAsset(id), nullptr) << id;
    }
    EXPECT_EQ(asset_test::Log().size(), 3u);
    EXPECT_TRUE(Logged(3, "invalid vector subscript\n"));
    asset_test::Log().clear();
    // Past the stream table, a destroyed stream and a negative id: none, silently.
    EXPECT_EQ(FindSoundAsset(300001), nullptr);
    EXPECT_EQ(FindSoundAsset(-4), nullptr);
    auto* stream = new SoundAsset;
    // The first stream entry is slot 0, which is id 300000.
    StreamTable().push_back(stream);
    EXPECT_EQ(FindSoundAsset(300000), stream);
    // The flag alone hides the stream; its pointer is still in the table.
    stream->destroyed = 1;
    EXPECT_EQ(FindSoundAsset(300000), nullptr);
    EXPECT_TRUE(asset_test::Log().empty());
    // 400,005 reads as sound asset 5.
    EXPECT_EQ(FindSoundAsset(400005), FindSoundAsset(5));
    // Without this check, two null results would satisfy the comparison above.
    EXPECT_NE(FindSoundAsset(5), nullptr);
}

TEST_F(SoundAssetsTest, GroupOfAssetsAndInstances) {
    int32_t id = CreateAsset("s", 2);
    int32_t group = -1;
    ASSERT_EQ(VXAL_AudioGetGroup(id, &group), 0);
    EXPECT_EQ(group, 2);
    // 57 falls in the asset range and gives 5, while 400000 falls in the instance range and gives
    // 6.
    EXPECT_EQ(VXAL_AudioGetGroup(57, &group), 5);
    EXPECT_EQ(VXAL_AudioGetGroup(400000, &group), 6);
    EXPECT_STREQ(VXAL_GetLastError(), "Index did not map to an existing sound instance\n");
    EXPECT_EQ(VXAL_AudioGetGroup(id, nullptr), 3);
    int32_t asset = -1;
    EXPECT_EQ(VXAL_AudioGetAsset(400000, &asset), 6);
    // The null check comes before the instance lookup, so the result is 3 although the instance is
    // unknown too.
    EXPECT_EQ(VXAL_AudioGetAsset(400000, nullptr), 3);

    EXPECT_EQ(VXAL_AudioGroupSetAssetData(2, 1, nullptr), 5);
    EXPECT_STREQ(VXAL_GetLastError(),
                 "An audio asset from the given audio group with the given index could not be found\n");
    // The asset is found by its stored group id and index, with no group record needed. The
    // pointer is kept as given and nothing is copied, so the data must outlive its use by the
    // asset.
    EXPECT_EQ(VXAL_AudioGroupSetAssetData(2, 0, this), 0);
    EXPECT_EQ(FindSoundAsset(id)->data, reinterpret_cast<const uint8_t*>(this));
}

TEST_F(SoundAssetsTest, InstancesNameTheirAssetAndGroup) {
    CreateGroup("audiogroup_default");
    Start();
    // 4,800 mono samples at 48,000 Hz last 0.1 seconds.
    std::vector<uint8_t> entry = asset_test::WaveEntry(1, 48000, std::vector<int16_t>(4800, 100));
    int32_t id = CreateAsset("beep");
    ASSERT_EQ(VXAL_AudioGroupSetAssetData(0, 0, entry.data()), 0);
    Prepare(FindSoundAsset(id));
    int32_t instance = Play(id);
    ASSERT_GE(instance, kFirstInstanceId);
    int32_t asset = -1, group = -1;
    ASSERT_EQ(VXAL_AudioGetAsset(instance, &asset), 0);
    EXPECT_EQ(asset, id);
    ASSERT_EQ(VXAL_AudioGetGroup(instance, &group), 0);
    EXPECT_EQ(group, 0);
    // Destroying the asset stops its playback at once.
    ASSERT_EQ(VXAL_AudioDestroy(id), 0);
    // No mixing happens between the destroy and this lookup, so the destroy itself must have
    // released the voice.
    EXPECT_EQ(FindVoiceByInstance(instance), nullptr);
    EXPECT_EQ(VXAL_AudioGetAsset(instance, &asset), 6);
}

TEST_F(SoundAssetsTest, EffectiveLoopEnd) {
    struct Case {
        float length;
        double loop_end;
        double effective;
    };
    // A length of 0 or less gives 0 whatever the loop end. With length 2, a loop end of 0 means
    // the whole length, and 1.5 is used as it is.
    const Case cases[] = {{-1, 1, 0}, {0, 1, 0}, {2, 0, 2}, {2, 1.5, 1.5}};
    for (const Case& c : cases) {
        SoundAsset asset;
        asset.length = c.length;
        asset.loop_end = c.loop_end;
        EXPECT_EQ(EffectiveLoopEnd(asset), c.effective) << c.length << " " << c.loop_end;
    }
}

}  // namespace sound_assets_test
