// Audio groups: states, the loading thread, unloads that wait for their voices, gains, events.
#include <limits>
#include <thread>

#include "AssetFixture.h"

namespace audio_groups_test {

using namespace vxal;
using asset_test::Logged;

class AudioGroupsTest : public asset_test::AssetFixture {
protected:
    // Groups 0 and 1, and a short tone in group 1 whose data lies in the group's "file".
    void SetUp() override {
        // The base must come first because it installs the hooks. The groups then get ids 0 and 1
        // in order of creation, and the tests use those numbers directly.
        AssetFixture::SetUp();
        CreateGroup("audiogroup_default");
        CreateGroup("music");
        tone = CreateAsset("tone", 1);
        // 4800 mono samples at 48000 a second last 100 ms.
        entry = asset_test::WaveEntry(1, 48000, std::vector<int16_t>(4800, 3000));
        ASSERT_EQ(VXAL_AudioGroupSetAssetData(1, 0, entry.data()), 0);
        Start();
    }

    // Dereferences the group unchecked, so it may be asked only about groups that exist.
    int32_t State(int32_t group) { return FindAudioGroup(group)->state; }
    bool StateLogged(int32_t group, const char* state) {
        return Logged(5, "Audio group " + std::to_string(group) + " -> " + state + "\n");
    }
    // Loads group 1 and lets its loading thread run.
    void LoadGroup() {
        // Loading only creates the held thread. The function has to be run by hand, and a tick
        // after that moves the group on to loaded.
        ASSERT_EQ(VXAL_AudioGroupLoad(1, image), 0);
        ASSERT_EQ(asset_test::HeldThreads().size(), 1u);
        asset_test::RunHeld(asset_test::HeldThreads()[0]);
        Tick();
        ASSERT_EQ(State(1), kGroupLoaded);
    }

    int32_t tone = -1;
    // A member rather than a local: the group is given a pointer to these bytes, and they must
    // last until TearDown is over.
    std::vector<uint8_t> entry;
    // Serves the tests as an identity, compared with what VXAL_PopDeferredFree hands back. The
    // samples come from the entry pointer registered in SetUp.
    void* image = &entry;  // stands for the host's file image
};

// Group 0 is loaded without any load call, reports full progress and refuses to unload.
TEST_F(AudioGroupsTest, DefaultGroupCountsAsLoaded) {
    uint8_t flag = 0;
    double progress = 0;
    ASSERT_EQ(VXAL_AudioGroupIsLoaded(0, &flag), 0);
    EXPECT_EQ(flag, 1);
    ASSERT_EQ(VXAL_AudioGroupGetLoadProgress(0, &progress), 0);
    EXPECT_EQ(progress, 100.0);
    ASSERT_EQ(VXAL_AudioGroupIsUnloaded(0, &flag), 0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(VXAL_AudioGroupUnload(0), 4);
    EXPECT_STREQ(VXAL_GetLastError(), "Failed to unload audio group\n");
    ASSERT_EQ(VXAL_AudioGroupIsUnloaded(1, &flag), 0);
    EXPECT_EQ(flag, 1);
    // An unknown id is no error, yet it does not count as unloaded either. The flag was 1 just
    // before, so the 0 shows that the call wrote it.
    ASSERT_EQ(VXAL_AudioGroupIsUnloaded(9, &flag), 0);
    EXPECT_EQ(flag, 0);
    const char* name = nullptr;
    ASSERT_EQ(VXAL_AudioGroupGetName(1, &name), 0);
    EXPECT_STREQ(name, "music");
    ASSERT_EQ(VXAL_AudioGroupGetName(9, &name), 0);
    EXPECT_STREQ(name, "<undefined>");
    EXPECT_EQ(VXAL_AudioGroupIsLoaded(0, nullptr), 3);
}

TEST_F(AudioGroupsTest, LoadThroughItsStates) {
    // Both start at values the checks below do not expect, so a call that leaves its output alone
    // fails.
    uint8_t flag = 1;
    double progress = -1;
    // A sound of an unloaded group does not play.
    EXPECT_EQ(Play(tone), -1);

    ASSERT_EQ(VXAL_AudioGroupLoad(1, image), 0);
    EXPECT_EQ(State(1), kGroupLoading);
    EXPECT_TRUE(StateLogged(1, "Loading..."));
    ASSERT_EQ(VXAL_AudioGroupIsLoaded(1, &flag), 0);
    EXPECT_EQ(flag, 0);
    ASSERT_EQ(VXAL_AudioGroupGetLoadProgress(1, &progress), 0);
    EXPECT_EQ(progress, 0.0);
    // Neither a second load nor an unload while the loader runs.
    EXPECT_EQ(VXAL_AudioGroupLoad(1, image), 4);
    EXPECT_STREQ(VXAL_GetLastError(), "Failed to load audio group\n");
    EXPECT_EQ(VXAL_AudioGroupUnload(1), 4);

    // The tick waits for the loader.
    Tick();
    EXPECT_EQ(State(1), kGroupLoading);
    int32_t loaded = -1;
    // 8 is the answer when no event is waiting; the same code comes back below once the single
    // event has been taken.
    EXPECT_EQ(VXAL_AudioGroupPopLoadedEvent(&loaded), 8);
    asset_test::RunHeld(asset_test::HeldThreads()[0]);
    // The loader itself makes the buffer, before any tick has changed the state. A buffer alone
    // therefore does not mean that the group is loaded.
    EXPECT_GT(FindSoundAsset(tone)->device_buffer, 0);
    Tick();
    EXPECT_EQ(State(1), kGroupLoaded);
    EXPECT_TRUE(StateLogged(1, "Loaded"));
    EXPECT_TRUE(asset_test::HeldThreads().empty());  // joined by the tick
    ASSERT_EQ(VXAL_AudioGroupPopLoadedEvent(&loaded), 0);
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(VXAL_AudioGroupPopLoadedEvent(&loaded), 8);
    ASSERT_EQ(VXAL_AudioGroupGetLoadProgress(1, &progress), 0);
    EXPECT_EQ(progress, 100.0);

    int32_t instance = Play(tone);
    EXPECT_GE(instance, kFirstInstanceId);
    EXPECT_EQ(VXAL_AudioGroupLoad(1, image), 4);
}

// Group 2 exists but has no assets, and group 7 does not exist. Both are refused before a thread
// is created, and the state of group 2 does not change.
TEST_F(AudioGroupsTest, EmptyOrMissingGroupDoesNotLoad) {
    CreateGroup("empty");
    EXPECT_EQ(VXAL_AudioGroupLoad(2, image), 4);
    EXPECT_EQ(VXAL_AudioGroupLoad(7, image), 4);
    EXPECT_EQ(State(2), kGroupUnloaded);
    EXPECT_TRUE(asset_test::HeldThreads().empty());
}

TEST_F(AudioGroupsTest, UnloadWaitsForTheLastVoice) {
    LoadGroup();
    int32_t instance = Play(tone);
    ASSERT_GE(instance, kFirstInstanceId);
    ASSERT_EQ(VXAL_AudioGroupUnload(1), 0);
    EXPECT_EQ(State(1), kGroupUnloading);
    EXPECT_TRUE(StateLogged(1, "Unloading..."));
    void* freed = nullptr;
    int ticks = 0;
    // The limit of ten ticks, 160 ms of test time, keeps a voice that never ends from hanging the
    // test. The check after the loop then reports the wrong state.
    while (State(1) == kGroupUnloading && ticks < 10) {
        // The buffer stays while a voice of the group may still play from it.
        EXPECT_GT(FindSoundAsset(tone)->device_buffer, 0);
        EXPECT_EQ(VXAL_PopDeferredFree(&freed), 8);
        Tick();
        ++ticks;
    }
    // More than one tick shows that the unload really waited for the voice and did not finish at
    // the first chance.
    EXPECT_GT(ticks, 1);
    EXPECT_EQ(State(1), kGroupUnloaded);
    EXPECT_TRUE(StateLogged(1, "Unloaded"));
    EXPECT_LE(FindSoundAsset(tone)->device_buffer, 0);
    // The image comes back to the host once and only after the buffer is gone; until then the loop
    // saw nothing to free.
    ASSERT_EQ(VXAL_PopDeferredFree(&freed), 0);
    EXPECT_EQ(freed, image);
    EXPECT_EQ(VXAL_PopDeferredFree(&freed), 8);
    EXPECT_EQ(VXAL_PopDeferredFree(nullptr), 3);
    // And it loads again.
    LoadGroup();
}

TEST_F(AudioGroupsTest, DestroyingALoadingGroupJoinsItsLoaderFirst) {
    ASSERT_EQ(VXAL_AudioGroupLoad(1, image), 0);
    // The held loader has not run yet, so joining it in HeldDestroy runs it now and it still makes
    // its buffer. The destroy has to free that buffer after the join; freeing before it would miss
    // the buffer.
    ASSERT_EQ(VXAL_AudioGroupDestroy(1), 0);
    // The loader ran to its end inside the destroy; nothing it made may outlive the image.
    EXPECT_TRUE(asset_test::HeldThreads().empty());
    EXPECT_LE(FindSoundAsset(tone)->device_buffer, 0);
    void* freed = nullptr;
    ASSERT_EQ(VXAL_PopDeferredFree(&freed), 0);
    EXPECT_EQ(freed, image);
    EXPECT_EQ(VXAL_AudioGroupDestroy(1), 5);
    EXPECT_STREQ(VXAL_GetLastError(), "Index did not map to an existing audio group\n");
    // The asset keeps its group id.
    EXPECT_EQ(FindSoundAsset(tone)->group_id, 1);
}

// Ids 0, 1 and 2 are in use. Destroying 1 leaves a count of 2, yet the next id is 3, and after a
// shutdown that empties the list it is 4. Since assets keep their group id, a reused number would
// tie old assets to an unrelated group.
TEST_F(AudioGroupsTest, IdsCountOnPastDestroysAndShutdowns) {
    CreateGroup("effects");
    ASSERT_EQ(VXAL_AudioGroupDestroy(1), 0);
    int32_t count = -1;
    ASSERT_EQ(VXAL_AudioGroupGetCount(&count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(CreateGroup("voices"), 3);

    Stop();
    ASSERT_EQ(VXAL_AudioGroupGetCount(&count), 0);
    EXPECT_EQ(count, 0);
    Start();
    EXPECT_EQ(CreateGroup("again"), 4);
}

TEST_F(AudioGroupsTest, AssetsJoinGroupsMadeAfterThem) {
    // Both assets name groups that do not exist yet, and in the reverse of the order in which the
    // groups are made. Each must be picked up by its id when the group appears.
    int32_t early = CreateAsset("early", 3);
    int32_t other = CreateAsset("other", 2);
    EXPECT_EQ(CreateGroup("two"), 2);
    EXPECT_EQ(CreateGroup("three"), 3);
    int32_t count = -1;
    ASSERT_EQ(VXAL_AudioGroupGetAssetCount(3, &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(FindAudioGroup(3)->assets[0], FindSoundAsset(early));
    EXPECT_EQ(FindAudioGroup(2)->assets[0], FindSoundAsset(other));
    EXPECT_EQ(VXAL_AudioGroupGetAssetCount(8, &count), 5);
    // Room for two ids although the group has one asset: the second must stay -1, showing that
    // nothing is written past the count.
    int32_t ids[2] = {-1, -1};
    ASSERT_EQ(VXAL_AudioGroupGetAssets(1, ids), 0);
    EXPECT_EQ(ids[0], tone);
    EXPECT_EQ(ids[1], -1);
}

TEST_F(AudioGroupsTest, GainFadesAndReachesTheVoices) {
    LoadGroup();
    int32_t instance = Play(tone);
    ALsource* source = SourceOf(instance);
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(VXAL_AudioGroupSetGain(1, 0.5f, 1000), 0);
    // Halfway through a fade from 1 to 0.5 over 1000 ms the gain is 1 - 0.5 * 0.5 = 0.75, and the
    // tick also passes it on to the playing source.
    Tick(500);
    float gain = 0;
    ASSERT_EQ(VXAL_AudioGroupGetGain(1, &gain), 0);
    EXPECT_FLOAT_EQ(gain, 0.75f);
    EXPECT_FLOAT_EQ(source->gain, 0.75f);
    Tick(500);
    ASSERT_EQ(VXAL_AudioGroupGetGain(1, &gain), 0);
    // Compared exactly: when the time is up the gain must be the target itself, not a value close
    // to it.
    EXPECT_EQ(gain, 0.5f);
    // A negative gain and NaN both end as 0. NaN fails every comparison, so a plain range check
    // could let it through. The gain is set back to 1 first, so the 0 comes from the bad value,
    // and the negative duration takes effect at once.
    for (float bad : {-2.0f, std::numeric_limits<float>::quiet_NaN()}) {
        ASSERT_EQ(VXAL_AudioGroupSetGain(1, 1, 0), 0);
        ASSERT_EQ(VXAL_AudioGroupSetGain(1, bad, -5), 0);
        ASSERT_EQ(VXAL_AudioGroupGetGain(1, &gain), 0);
        EXPECT_EQ(gain, 0.0f) << bad;
    }
    EXPECT_EQ(VXAL_AudioGroupSetGain(6, 1, 0), 5);
    EXPECT_EQ(VXAL_AudioGroupGetGain(6, &gain), 5);
}

TEST_F(AudioGroupsTest, StopAllSoftStopsTheGroup) {
    LoadGroup();
    int32_t instance = Play(tone);
    ASSERT_EQ(VXAL_AudioGroupStopAll(1), 0);
    EXPECT_EQ(FindVoiceByInstance(instance), nullptr);  // stopping voices are not found
    // Unlike the gain calls, stopping an unknown group counts as success.
    EXPECT_EQ(VXAL_AudioGroupStopAll(42), 0);
}

// The same load on a real thread: the tick sees the loaded flag once the thread is done.
TEST_F(AudioGroupsTest, LoadsOnARealThread) {
    // Must come before the load, so that the same set of functions creates the loader and later
    // joins it.
    VXAL_SetThreadFunctions(nullptr);
    ASSERT_EQ(VXAL_AudioGroupLoad(1, image), 0);
    // Test time stands still while the loader works; yielding gives it a chance to run. The bound
    // turns a loader that never finishes into a failed check instead of a hang.
    for (int i = 0; i < 100000 && State(1) != kGroupLoaded; ++i) {
        Tick(0);
        std::this_thread::yield();
    }
    EXPECT_EQ(State(1), kGroupLoaded);
    EXPECT_GT(FindSoundAsset(tone)->device_buffer, 0);
    // The group drops its thread handle once the loader is joined.
    EXPECT_EQ(FindAudioGroup(1)->loader, nullptr);
}

}  // namespace audio_groups_test
