// Sounds and audio groups read back from game files through the SOND, AGRP and AUDO readers, and
// the audio-group files that audio_group_load reads: the tool-built game, empty slots, names that
// would leave the game's folder, and group files whose layout does not fit them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AssetFixture.h"
#include "GameFileFixture.h"
#include "LogCapture.h"
#include "audio/AudioInterface.h"
#include "audio/SoundResources.h"
#include "base/LoadSave.h"
#include "core/CoreChunks.h"
#include "twvm/Object.h"
#include "twvm/VM.h"
#include "wad/AudioWriters.h"
#include "wad/Wad.h"

namespace tw {
namespace sound_resources_test {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t Word(const void* at) {
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

class SoundResourcesTest : public asset_test::AssetFixture {
protected:
    void SetUp() override {
        AssetFixture::SetUp();
        savedAssets = LoadSave::AssetsDirectory;
        bundle = fs::temp_directory_path() / ("korvel_sounds_" + std::to_string(getpid()));
        fs::create_directories(bundle);
        LoadSave::AssetsDirectory = bundle.string() + "/";
    }
    void TearDown() override {
        ResetSoundResourcesForTests();
        LoadSave::AssetsDirectory = savedAssets;
        fs::remove_all(bundle);
        // The group files' images come back once their groups are gone.
        if (started) Stop();
        vxal::AudioGroupsShutdown();
        void* image = nullptr;
        while (vxal::VXAL_PopDeferredFree(&image) == 0) TW_FREE(image);
        AssetFixture::TearDown();
    }

    static vxal::SoundAsset* Asset(const CAudioTW* sound) { return vxal::FindSoundAsset(sound->assetId); }
    static CAudioTW* Sound(int32_t index) {
        CAudioTW* sound = GetSoundResource(index);
        EXPECT_NE(sound, nullptr) << index;
        return sound;
    }

    // A game with the groups "audiogroup_default" and "extra" (both named in RREF) and the sounds
    // `names`, all of group 1 with the waveform indices 0, 1, ...; `kind100` is streamed instead.
    std::string SoundGame(const std::vector<std::string>& names, const std::string& kind100 = {}) {
        return test::WriteGame("sounds", [&](WAD& wad) {
            wad.BeginChunk("RREF");
            std::vector<std::string> refs = {"audiogroup_default", "extra"};
            refs.insert(refs.end(), names.begin(), names.end());
            WriteRecordList(wad, refs.size(), [&](size_t i) {
                wad.WriteStringRef(refs[i]);
                wad.WriteByte(0);
                wad.WriteByte(0);
                wad.WriteUInt32(static_cast<uint32_t>(i < 2 ? i : i - 2));
            });
            WriteAudioGroupsToWAD(wad, {"audiogroup_default", "extra"});
            wad.BeginChunk("SOND");
            std::vector<std::string> all = names;
            if (!kind100.empty()) all.push_back(kind100);
            WriteRecordList(wad, all.size(), [&](size_t i) {
                const bool streamed = i >= names.size();
                wad.WriteStringRef(all[i]);
                wad.WriteUInt32(streamed ? 100 : 101);
                for (int k = 0; k < 4; ++k) wad.WriteUInt32(0);
                wad.WriteUInt32(0);
                wad.WriteUInt32(streamed ? 0 : 1);
                wad.WriteUInt32(streamed ? 0xFFFFFFFF : static_cast<uint32_t>(i));
                wad.WriteFloat(-1);
            });
        });
    }

    // A group file for group 1 with `entries` waveforms, each a short WAVE image.
    std::vector<uint8_t> GroupFile(int entries) {
        const fs::path path = bundle / "built.dat";
        {
            WAD wad(path.string());
            wad.BeginChunk("AUDO", 4, 4);
            std::vector<std::vector<uint8_t>> waves;
            for (int i = 0; i < entries; ++i) waves.push_back(asset_test::WaveEntry(1, 8000, {1, 2, 3, 4}));
            WriteRecordList(wad, waves.size(), [&](size_t i) { wad.WriteBytes(waves[i].data(), waves[i].size()); });
            EXPECT_TRUE(wad.Finish());
        }
        std::vector<uint8_t> bytes = ReadAll(path);
        fs::remove(path);
        return bytes;
    }
    void PutGroupFile(int32_t group, const std::vector<uint8_t>& bytes) {
        std::ofstream(bundle / ("audiogroup" + std::to_string(group) + ".dat"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    uint8_t Unloaded(int32_t group) {
        uint8_t flag = 0;
        vxal::VXAL_AudioGroupIsUnloaded(group, &flag);
        return flag;
    }

    std::string savedAssets;
    fs::path bundle;
};

// The game wadtool built from tests/wad/games/sounds: every record read back through the readers.
TEST_F(SoundResourcesTest, ToolBuiltGameReadsBack) {
    const fs::path folder = fs::path(WAD_TEST_GAMES) / "sounds";
    LoadSave::AssetsDirectory = folder.string() + "/";
    testing::internal::CaptureStdout();
    ASSERT_TRUE(LoadWad((folder / "sounds.wad").c_str()));
    testing::internal::GetCapturedStdout();

    const char* groups[] = {"audiogroup_default", "ag_music", "ag_extra"};
    ASSERT_EQ(AudioGroupResourceTable().count, 3);
    for (int32_t i = 0; i < 3; ++i) {
        CAudioGroupTW* group = GetAudioGroupResource(i);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->name, groups[i]);
        EXPECT_EQ(group->groupId, i);
    }

    struct Want {
        const char* name;
        uint8_t streamed, compressed, decodedOnLoad;
        int32_t group, groupIndex;
        float volume, length;
        const char* waveform;  // group 0's data, from the game file; null: none yet
    };
    const std::string src = WAD_TEST_GAME_SOURCES "/sounds/";
    const std::string ogg = src + "../../../audio/fixtures/mono440.ogg";
    const Want wants[] = {
        {"snd_plain", 0, 0, 0, 0, 0, 0.5f, 0.002f, "plain.wav"},
        {"snd_old_stream", 1, 1, 0, 0, -1, 1, 0, nullptr},
        {"snd_music", 1, 1, 0, 1, -1, 1, 12.5f, nullptr},
        {"snd_click", 0, 0, 0, 0, 1, 1, 0, "click.wav"},
        {"snd_tone", 0, 1, 0, 0, 2, 1, 0.5f, "mono440"},
        {"snd_decoded", 0, 0, 1, 2, 0, 0.75f, 0, nullptr},
    };
    ASSERT_EQ(SoundResourceTable().count, 6);
    for (int32_t i = 0; i < 6; ++i) {
        const Want& want = wants[i];
        CAudioTW* sound = Sound(i);
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(sound->name, want.name);
        vxal::SoundAsset* asset = Asset(sound);
        ASSERT_NE(asset, nullptr) << want.name;
        EXPECT_EQ(asset->name, want.name);
        EXPECT_EQ(asset->streamed, want.streamed) << want.name;
        EXPECT_EQ(asset->compressed, want.compressed) << want.name;
        EXPECT_EQ(asset->decoded_on_load, want.decodedOnLoad) << want.name;
        EXPECT_EQ(asset->group_id, want.group) << want.name;
        EXPECT_EQ(asset->group_index, want.groupIndex) << want.name;
        EXPECT_EQ(asset->gain.current, want.volume) << want.name;
        EXPECT_EQ(asset->length, want.length) << want.name;
        if (want.waveform) {
            const std::vector<uint8_t> file =
                ReadAll(std::string(want.waveform) == "mono440" ? ogg : src + want.waveform);
            ASSERT_NE(asset->data, nullptr) << want.name;
            ASSERT_EQ(Word(asset->data), file.size()) << want.name;
            EXPECT_EQ(std::memcmp(asset->data + 4, file.data(), file.size()), 0) << want.name;
        } else {
            EXPECT_EQ(asset->data, nullptr) << want.name;
        }
        // Every sound is a global of the game.
        EXPECT_NE(ValueToObjectOrNull(GetGlobalObject()->GetPropertyByName(want.name)), nullptr) << want.name;
    }
    // Only the newer streamed kind gets its file: "<name>.ogg" in the game's folder, not opened yet.
    EXPECT_EQ(Asset(Sound(2))->stream_path, (folder / "snd_music.ogg").string());
    EXPECT_EQ(Asset(Sound(1))->stream_path, "");

    // audiogroup2.dat: its one entry becomes snd_decoded's data and the group starts loading.
    Start();
    test::LogCapture log;
    EXPECT_FALSE(AudioGroupLoad(0));
    EXPECT_FALSE(AudioGroupLoad(3));
    ASSERT_TRUE(AudioGroupLoad(2));
    EXPECT_EQ(vxal::FindAudioGroup(2)->state, vxal::kGroupLoading);
    const std::vector<uint8_t> decoded = ReadAll(ogg);
    ASSERT_NE(Asset(Sound(5))->data, nullptr);
    EXPECT_EQ(Word(Asset(Sound(5))->data), decoded.size());
    EXPECT_EQ(std::memcmp(Asset(Sound(5))->data + 4, decoded.data(), decoded.size()), 0);
    EXPECT_EQ(log.Take(), "");
    // A second load before the first has ended.
    EXPECT_FALSE(AudioGroupLoad(2));
    EXPECT_EQ(log.Take(), "audio_group_load() -> Group 'ag_extra' is not unloaded\n");
    EXPECT_FALSE(AudioGroupLoad(-1));
    EXPECT_EQ(log.Take(), "audio_group_load() -> Group '<undefined>' is not unloaded\n");
    // Group 1 has only a streamed sound: no file was made for it.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(AudioGroupLoad(1));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to load audiogroup1.dat\n");

    ASSERT_EQ(asset_test::HeldThreads().size(), 1u);
    asset_test::RunHeld(asset_test::HeldThreads()[0]);
    Tick();
    EXPECT_EQ(vxal::FindAudioGroup(2)->state, vxal::kGroupLoaded);
    int32_t loaded = -1;
    EXPECT_EQ(vxal::VXAL_AudioGroupPopLoadedEvent(&loaded), 0);
    EXPECT_EQ(loaded, 2);
}

// An empty slot is the placeholder "unused"; a streamed name that would leave the game's folder
// gets no path, and one inside it is resolved there.
TEST_F(SoundResourcesTest, EmptySlotsAndStreamedNames) {
    const std::string game = test::WriteGame("slots", [](WAD& wad) {
        WriteAudioGroupsToWAD(wad, {"audiogroup_default"});
        wad.BeginChunk("SOND");
        const char* names[] = {nullptr, "../../x", "music"};
        std::vector<uint64_t> slots = wad.ReserveOffsetTable(3);
        for (size_t i = 1; i < 3; ++i) {
            wad.PatchOffset(slots[i]);
            wad.WriteStringRef(names[i]);
            wad.WriteUInt32(100);
            for (int k = 0; k < 6; ++k) wad.WriteUInt32(0);
            wad.WriteUInt32(0xFFFFFFFF);
            wad.WriteFloat(3);
        }
    });
    test::LogCapture log;
    const test::LoadOutcome outcome = test::LoadGame(game);
    ASSERT_TRUE(outcome.ok) << outcome.output;
    EXPECT_EQ(log.Text(), "Error: No path found for asset '../../x'\n");

    // None of the names is in RREF: the sounds are found through the library.
    vxal::SoundAsset* unused = vxal::FindSoundAsset(vxal::FindSoundAssetByName("unused"));
    ASSERT_NE(unused, nullptr);
    EXPECT_EQ(unused->group_id, -1);
    EXPECT_EQ(unused->group_index, -1);
    EXPECT_EQ(unused->length, -1.0f);
    EXPECT_EQ(unused->compressed, 1);  // kind 102
    EXPECT_EQ(unused->streamed, 0);
    vxal::SoundAsset* outside = vxal::FindSoundAsset(vxal::FindSoundAssetByName("../../x"));
    ASSERT_NE(outside, nullptr);
    EXPECT_EQ(outside->stream_path, "");
    vxal::SoundAsset* music = vxal::FindSoundAsset(vxal::FindSoundAssetByName("music"));
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->stream_path, (bundle / "music.ogg").string());
    EXPECT_EQ(music->length, 3.0f);
}

// Group files whose layout does not fit them are refused with the format error, freed, and leave
// the group unloaded; the load itself still answers true, as the file was read.
TEST_F(SoundResourcesTest, GroupFilesThatDoNotFitAreRefused) {
    test::LoadOutcome outcome = test::LoadGame(SoundGame({"a", "b"}));
    ASSERT_TRUE(outcome.ok) << outcome.output;
    Start();
    const std::vector<uint8_t> good = GroupFile(2);
    ASSERT_EQ(std::memcmp(&good[8], "AUDO", 4), 0);
    const uint32_t chunkSize = Word(&good[12]);
    const uint32_t second = Word(&good[24]);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* printed;
    };
    auto with = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> bytes = good;
        std::memcpy(&bytes[at], &value, 4);
        return bytes;
    };
    const std::string size = fmt::format("{:08x}", chunkSize);
    const std::vector<Case> cases = {
        {"wrong tag", with(8, 0x58445541), nullptr},
        {"size 0", with(12, 0), "id=4f445541, size=00000000"},
        {"count past the file", with(16, 0x40000000), nullptr},
        {"count whose table wraps in 32 bits", with(16, 0xFFFFFFFF), nullptr},
        {"offset past the file", with(24, static_cast<uint32_t>(good.size())), nullptr},
        {"offset whose length word is cut", with(24, static_cast<uint32_t>(good.size() - 2)), nullptr},
        {"length past the file", with(second, static_cast<uint32_t>(good.size())), nullptr},
        {"length near 2^32", with(second, 0xFFFFFFF0u), nullptr},
        {"file of 10 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 10), "id=00000000, size=00000000"},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 16), nullptr},
    };
    for (const Case& c : cases) {
        PutGroupFile(1, c.bytes);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(AudioGroupLoad(1)) << c.what;
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed.rfind("Format error loading audiogroup1.dat, id=", 0), 0u) << c.what << ": " << printed;
        if (c.printed) {
            EXPECT_NE(printed.find(c.printed), std::string::npos) << c.what << ": " << printed;
        }
        if (std::string(c.what) == "wrong tag") {
            EXPECT_EQ(printed, "Format error loading audiogroup1.dat, id=58445541, size=" + size + "\n");
        }
        EXPECT_EQ(Unloaded(1), 1) << c.what;
        EXPECT_EQ(PendingAudioGroupLoads(), 0) << c.what;
        EXPECT_TRUE(asset_test::HeldThreads().empty()) << c.what;
    }
    // The same file in its own shape loads.
    PutGroupFile(1, good);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(AudioGroupLoad(1));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(vxal::FindAudioGroup(1)->state, vxal::kGroupLoading);
}

// An entry no sound of the group takes is the library's refusal (5): inside the frame's group
// loads it is logged, the record leaves the list, and the next frame has nothing left to raise.
TEST_F(SoundResourcesTest, RefusedEntryIsLoggedOnce) {
    test::LoadOutcome outcome = test::LoadGame(SoundGame({"a", "b"}));
    ASSERT_TRUE(outcome.ok) << outcome.output;
    Start();
    PutGroupFile(1, GroupFile(3));
    test::LogCapture log;
    EXPECT_TRUE(AudioGroupLoad(1));
    EXPECT_EQ(log.Take(), "An audio asset from the given audio group with the given index could not be found\n");
    EXPECT_EQ(PendingAudioGroupLoads(), 0);
    AudioProcessGroupLoads();
    EXPECT_EQ(log.Take(), "");
    // The two sounds that have entries still load.
    EXPECT_EQ(vxal::FindAudioGroup(1)->state, vxal::kGroupLoading);
}

// After an unload the library hands the image back and the frame frees it: a later file with fewer
// entries must not leave a sound pointing into the freed image.
TEST_F(SoundResourcesTest, ReloadForgetsTheImageHandedBack) {
    test::LoadOutcome outcome = test::LoadGame(SoundGame({"a", "b"}));
    ASSERT_TRUE(outcome.ok) << outcome.output;
    Start();
    PutGroupFile(1, GroupFile(2));
    ASSERT_TRUE(AudioGroupLoad(1));
    asset_test::RunHeld(asset_test::HeldThreads()[0]);
    Tick();
    ASSERT_EQ(vxal::VXAL_AudioGroupUnload(1), 0);
    Tick();
    void* image = nullptr;
    ASSERT_EQ(vxal::VXAL_PopDeferredFree(&image), 0);
    TW_FREE(image);

    PutGroupFile(1, GroupFile(1));
    ASSERT_TRUE(AudioGroupLoad(1));
    EXPECT_NE(Asset(Sound(0))->data, nullptr);
    EXPECT_EQ(Asset(Sound(1))->data, nullptr);
    // The loading thread prepares "b" without data: no buffer, and nothing read from the old image.
    asset_test::RunHeld(asset_test::HeldThreads()[0]);
    Tick();
    EXPECT_EQ(vxal::FindAudioGroup(1)->state, vxal::kGroupLoaded);
}

// The library refuses to load a group with no sounds: the image is freed (AddressSanitizer checks
// the leak) and the group stays unloaded.
TEST_F(SoundResourcesTest, RefusedLoadFreesTheImage) {
    test::LoadOutcome outcome = test::LoadGame(SoundGame({}));
    ASSERT_TRUE(outcome.ok) << outcome.output;
    Start();
    PutGroupFile(1, GroupFile(0));
    test::LogCapture log;
    EXPECT_TRUE(AudioGroupLoad(1));
    EXPECT_EQ(log.Take(), "Failed to load audio group\n");
    EXPECT_EQ(Unloaded(1), 1);
}

// A game-file AUDO entry whose bytes run past the file is refused before the library sees it.
TEST_F(SoundResourcesTest, WaveformPastTheFileIsRefused) {
    const std::string game = test::WriteGame("audo", [](WAD& wad) {
        WriteAudioGroupsToWAD(wad, {"audiogroup_default"});
        wad.BeginChunk("AUDO", 4, 4);
        WriteRecordList(wad, 1, [&](size_t) {
            wad.WriteUInt32(0x7FFFFFF0);
            wad.WriteUInt32(0);
        });
    });
    const test::LoadOutcome outcome = test::LoadGame(game);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.output, "Handler failed to parse chunk with ID: AUDO\n");
}

}  // namespace sound_resources_test
}  // namespace tw
