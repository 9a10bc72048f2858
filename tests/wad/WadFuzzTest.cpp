// Damaged game files: games built by wadtool (the options' "TW.Core" component among them), objects,
// sprites (vector blocks and skeleton sections too), tilesets, paths, sounds and texture pages (PNG,
// QOI, qoz2) among them, and one written with
// the writer's texture chunks, are loaded truncated at every length, with bits flipped and with their
// offsets replaced, and a damaged audio-group file is loaded and prepared by the audio library. Each
// load must be read or refused;
// under AddressSanitizer a read outside the file fails the test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "AssetFixture.h"
#include "GameFileFixture.h"
#include "WadTestSupport.h"
#include "audio/AudioInterface.h"
#include "audio/SoundResources.h"
#include "base/LoadSave.h"
#include "kelcore/OsQueries.h"
#include "render/TextureGroup.h"
#include "render/TextureTable.h"
#include "twvm/Errors.h"
#include "twvm/TwirLoader.h"

namespace tw {
namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> TextureGame() {
    const std::string path = test::WriteGame("fuzz_textures", [](WAD& wad) {
        static const char kImage[] = "PNG image bytes";
        wad.BeginChunk("TXTR");
        WriteRecordList(wad, 2, [&](size_t i) {
            // A format the game does not decode: the record is walked, the bytes left alone.
            for (uint32_t word : {static_cast<uint32_t>(i), 0u, 0u, 9u}) wad.WriteUInt32(word);
            if (i == 0)
                wad.WriteUInt32(0);
            else
                wad.WritePointerRef(kImage);
        });
        wad.MarkPointer(kImage);
        wad.WriteBytes(kImage, sizeof kImage);
        wad.BeginChunk("TPAG");
        wad.WriteUInt32(1);
        const uint64_t entry = wad.Position();
        for (int i = 0; i < 6; ++i) wad.WriteUInt32(1);
        wad.BeginChunk("EMBI");
        WriteRecordList(wad, 1, [&](size_t) {
            wad.WriteStringRef("pt_shape_disk");
            wad.WriteUInt32(static_cast<uint32_t>(entry));
        });
        wad.BeginChunk("TGIN");
        wad.WriteUInt32(1);
        static const int kTextures = 0, kAssets = 0;
        WriteRecordList(wad, 1, [&](size_t) {
            wad.WriteStringRef("Default");
            wad.WriteStringRef(std::nullopt);
            wad.WriteStringRef("png");
            wad.WriteUInt32(0);
            wad.WritePointerRef(&kTextures);
            wad.WritePointerRef(&kAssets);
            wad.MarkPointer(&kTextures);
            wad.WriteUInt32(2);
            wad.WriteUInt32(0);
            wad.WriteUInt32(1);
            wad.MarkPointer(&kAssets);
            WriteRecordList(wad, 1, [&](size_t) {
                wad.WriteStringRef("sprite");
                wad.WriteUInt32(1);
                wad.WriteStringRef("spr_player");
            });
        });
    });
    std::vector<uint8_t> bytes = ReadFile(path);
    std::remove(path.c_str());
    return bytes;
}

std::vector<std::vector<uint8_t>> Fixtures() {
    std::vector<std::vector<uint8_t>> files;
    for (const char* game : {"reader", "platformer", "minimal", "world", "rooms", "sprites", "spritepages", "paths",
                             "texpages", "tilesets"}) {
        files.push_back(ReadFile(std::string(WAD_TEST_GAMES) + "/" + game + ".wad"));
        EXPECT_GT(files.back().size(), 28u) << game;
    }
    files.push_back(ReadFile(std::string(WAD_TEST_GAMES) + "/sounds/sounds.wad"));
    EXPECT_GT(files.back().size(), 28u) << "sounds";
    files.push_back(TextureGame());
    return files;
}

// Runs the loads with standard output sent to /dev/null.
class WadFuzzTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::fflush(stdout);
        savedStdout_ = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    void TearDown() override {
        std::fflush(stdout);
        dup2(savedStdout_, 1);
        close(savedStdout_);
        ResetTwirLoader();
        ClearTextureTable();
        ClearTextureGroups();
        ForgetSounds();
    }

    // The sounds and groups of the loads so far, in the audio library and in the resource tables.
    static void ForgetSounds() {
        ResetSoundResourcesForTests();
        vxal::SoundAssetsShutdown();
        vxal::AudioGroupsResetForTests();
    }

    // Loads a damaged copy; script errors (a bad options version, a script whose function is
    // gone) are a refusal like any other.
    void Load(const std::vector<uint8_t>& file) {
        try {
            test::LoadBytes(file);
        } catch (const ScriptException&) {
            ++scriptErrors_;
        }
        ++loads_;
        if (loads_ % 64 == 0) {
            ResetTwirLoader();
            ClearTextureTable();
            ClearTextureGroups();
            ForgetSounds();
        }
    }

    static void FixSizeWord(std::vector<uint8_t>& file) {
        if (file.size() < 8) return;
        const uint32_t size = static_cast<uint32_t>(file.size() - 8);
        std::memcpy(&file[4], &size, 4);
    }

    int savedStdout_ = -1;
    int loads_ = 0;
    int scriptErrors_ = 0;
};

TEST_F(WadFuzzTest, TruncatedAtEveryLength) {
    for (const std::vector<uint8_t>& fixture : Fixtures()) {
        for (size_t length = 0; length < fixture.size(); ++length) {
            std::vector<uint8_t> file(fixture.begin(), fixture.begin() + static_cast<std::ptrdiff_t>(length));
            // With the size word fixed up the walk reads what is left.
            FixSizeWord(file);
            Load(file);
        }
    }
    EXPECT_GT(loads_, 1000);
}

TEST_F(WadFuzzTest, BitsFlipped) {
    std::mt19937 random(20261214);
    const std::vector<std::vector<uint8_t>> fixtures = Fixtures();
    for (const std::vector<uint8_t>& fixture : fixtures) {
        for (int round = 0; round < 1500; ++round) {
            std::vector<uint8_t> file = fixture;
            const int flips = 1 + static_cast<int>(random() % 4);
            for (int f = 0; f < flips; ++f) {
                const size_t at = 8 + random() % (file.size() - 8);
                file[at] ^= static_cast<uint8_t>(1u << (random() % 8));
            }
            Load(file);
        }
    }
    EXPECT_EQ(loads_, 1500 * static_cast<int>(fixtures.size()));
}

// The sprite records of bitmap, vector and skeleton sprites, with bits flipped inside SPRT only.
TEST_F(WadFuzzTest, SpriteRecordsBitsFlipped) {
    std::mt19937 random(20261215);
    const std::vector<uint8_t> fixture = ReadFile(std::string(WAD_TEST_GAMES) + "/spritepages.wad");
    size_t begin = 0, end = 0;
    for (size_t at = 8; at + 8 <= fixture.size();) {
        uint32_t size;
        std::memcpy(&size, &fixture[at + 4], 4);
        if (std::memcmp(&fixture[at], "SPRT", 4) == 0) {
            begin = at + 8;
            end = begin + size;
            break;
        }
        at += 8 + size;
    }
    ASSERT_LT(begin, end);
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> file = fixture;
        const int flips = 1 + static_cast<int>(random() % 3);
        for (int f = 0; f < flips; ++f) file[begin + random() % (end - begin)] ^= static_cast<uint8_t>(1u << (random() % 8));
        Load(file);
    }
    EXPECT_EQ(loads_, 3000);
}

// The [begin, end) of a chunk's payload; empty when the file has no such chunk.
std::pair<size_t, size_t> FuzzChunkPayload(const std::vector<uint8_t>& file, const char* tag) {
    for (size_t at = 8; at + 8 <= file.size();) {
        uint32_t size;
        std::memcpy(&size, &file[at + 4], 4);
        if (std::memcmp(&file[at], tag, 4) == 0) return {at + 8, std::min(file.size(), at + 8 + size)};
        at += 8 + size;
    }
    return {0, 0};
}

// Vector blocks (formats 4, 5, 6 and 8: bitmaps of every stored kind, gradients, meshes with
// anti-aliasing, clips, masks) and a skeleton section (scrambled JSON and atlas, two page images),
// as wadtool writes them: cut at every length inside SPRT, and with bits flipped there.
TEST_F(WadFuzzTest, VectorAndSkeletonSectionsDamaged) {
    std::mt19937 random(20261217);
    int rounds = 0;
    for (const char* game : {"vectors", "skeletons"}) {
        const std::vector<uint8_t> fixture = ReadFile(std::string(WAD_TEST_GAMES) + "/" + game + ".wad");
        const auto [begin, end] = FuzzChunkPayload(fixture, "SPRT");
        ASSERT_LT(begin, end) << game;
        // Cut inside the chunk, which then ends at the cut: a block reaches to the chunk's end.
        for (size_t length = begin; length < end; length += 3) {
            std::vector<uint8_t> file(fixture.begin(), fixture.begin() + static_cast<std::ptrdiff_t>(length));
            const auto chunkSize = static_cast<uint32_t>(length - begin);
            std::memcpy(&file[begin - 4], &chunkSize, 4);
            FixSizeWord(file);
            Load(file);
            ++rounds;
        }
        for (int round = 0; round < 3000; ++round) {
            std::vector<uint8_t> file = fixture;
            const int flips = 1 + static_cast<int>(random() % 3);
            for (int f = 0; f < flips; ++f)
                file[begin + random() % (end - begin)] ^= static_cast<uint8_t>(1u << (random() % 8));
            Load(file);
            ++rounds;
        }
    }
    EXPECT_EQ(loads_, rounds);
}

TEST_F(WadFuzzTest, OffsetsReplaced) {
    for (const std::vector<uint8_t>& fixture : Fixtures()) {
        const auto size = static_cast<uint32_t>(fixture.size());
        for (size_t at = 8; at + 4 <= fixture.size(); at += 4) {
            uint32_t word;
            std::memcpy(&word, &fixture[at], 4);
            // Words that look like offsets or sizes inside the file.
            if (word < 8 || word >= size) continue;
            for (uint32_t replacement : {0u, 0xFFFFFFFFu, 0x7FFFFFFFu, size}) {
                std::vector<uint8_t> file = fixture;
                std::memcpy(&file[at], &replacement, 4);
                Load(file);
            }
        }
    }
    EXPECT_GT(loads_, 200);
}

// The reader game's "TW.Core" component with the reference to its configuration text pointed at
// offsets all over the file and past its end: each load copies a whole pool entry or refuses the
// file.
TEST_F(WadFuzzTest, CoreConfigReferenceReplaced) {
    const std::vector<uint8_t> fixture = ReadFile(std::string(WAD_TEST_GAMES) + "/reader.wad");
    const auto size = static_cast<uint32_t>(fixture.size());
    // The pool entry of the component's ID (length 7, "TW.Core", a zero byte), then the record
    // whose first word names it; the record's next word is the reference.
    static const uint8_t kEntry[] = {7, 0, 0, 0, 'T', 'W', '.', 'C', 'o', 'r', 'e', 0};
    const auto found = std::search(fixture.begin(), fixture.end(), std::begin(kEntry), std::end(kEntry));
    ASSERT_NE(found, fixture.end());
    const auto entry = static_cast<uint32_t>(found - fixture.begin());
    size_t reference = 0;
    for (size_t at = 8; at + 8 <= fixture.size(); at += 4) {
        uint32_t word;
        std::memcpy(&word, &fixture[at], 4);
        if (word == entry) reference = at + 4;
    }
    ASSERT_NE(reference, 0u);

    SetCoreConfig(nullptr);
    Load(fixture);
    EXPECT_STREQ(CoreConfig(), "reader");
    std::vector<uint8_t> file = fixture;
    // Every offset of the string pool's end, where entries lie, and every third one elsewhere.
    for (uint32_t target = 0; target < size + 16; target += target + 512 >= size ? 1 : 3) {
        std::memcpy(&file[reference], &target, 4);
        Load(file);
    }
    for (uint32_t target : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFCu}) {
        std::memcpy(&file[reference], &target, 4);
        Load(file);
    }
    EXPECT_GT(loads_, 500);
    SetCoreConfig(nullptr);
}

// The sounds game's audiogroup2.dat, truncated at every length and with bits flipped, loaded by
// audio_group_load and prepared on the group's loading thread (run here), then unloaded again.
class AudioGroupFileFuzzTest : public asset_test::AssetFixture {
protected:
    void SetUp() override {
        AssetFixture::SetUp();
        savedAssets_ = LoadSave::AssetsDirectory;
        bundle_ = std::filesystem::temp_directory_path() / ("korvel_groupfuzz_" + std::to_string(getpid()));
        std::filesystem::create_directories(bundle_);
        LoadSave::AssetsDirectory = bundle_.string() + "/";
        fixture_ = ReadFile(std::string(WAD_TEST_GAMES) + "/sounds/audiogroup2.dat");
        ASSERT_GT(fixture_.size(), 28u);
        groupFile_ = open((bundle_ / "audiogroup2.dat").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(groupFile_, 0);
        savedStdout_ = dup(1);
        null_ = open("/dev/null", O_WRONLY);
        testing::internal::CaptureStdout();
        const bool loaded = test::LoadBytes(ReadFile(std::string(WAD_TEST_GAMES) + "/sounds/sounds.wad"));
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(loaded);
        Start();
    }
    void TearDown() override {
        for (int fd : {groupFile_, savedStdout_, null_})
            if (fd >= 0) close(fd);
        ResetSoundResourcesForTests();
        LoadSave::AssetsDirectory = savedAssets_;
        std::filesystem::remove_all(bundle_);
        // The group files' images come back once their groups are gone.
        if (started) Stop();
        vxal::AudioGroupsShutdown();
        void* image = nullptr;
        while (vxal::VXAL_PopDeferredFree(&image) == 0) TW_FREE(image);
        AssetFixture::TearDown();
    }

    void Load(const std::vector<uint8_t>& file) {
        // The damaged copy replaces the group file's bytes in place: one descriptor for all the
        // loads, instead of a path lookup, a truncating open and a close for each.
        ASSERT_EQ(pwrite(groupFile_, file.data(), file.size(), 0), static_cast<ssize_t>(file.size()));
        ASSERT_EQ(ftruncate(groupFile_, static_cast<off_t>(file.size())), 0);
        std::fflush(stdout);
        dup2(null_, 1);
        AudioGroupLoad(2);  // an empty file may read as none
        std::fflush(stdout);
        dup2(savedStdout_, 1);
        if (vxal::FindAudioGroup(2)->state == vxal::kGroupLoading) {
            ++started_;
            for (asset_test::HeldThread* thread : asset_test::HeldThreads()) asset_test::RunHeld(thread);
            Tick();
            ASSERT_EQ(vxal::VXAL_AudioGroupUnload(2), 0);
            Tick();
        }
        ASSERT_EQ(vxal::FindAudioGroup(2)->state, vxal::kGroupUnloaded);
        void* image = nullptr;
        while (vxal::VXAL_PopDeferredFree(&image) == 0) TW_FREE(image);
        int32_t group;
        while (vxal::VXAL_AudioGroupPopLoadedEvent(&group) == 0) {
        }
    }

    std::string savedAssets_;
    std::filesystem::path bundle_;
    std::vector<uint8_t> fixture_;
    int started_ = 0;
    int groupFile_ = -1;
    int savedStdout_ = -1;
    int null_ = -1;
};

TEST_F(AudioGroupFileFuzzTest, TruncatedAndBitsFlipped) {
    for (size_t length = 0; length <= fixture_.size(); ++length)
        Load(std::vector<uint8_t>(fixture_.begin(), fixture_.begin() + static_cast<std::ptrdiff_t>(length)));
    std::mt19937 random(20261217);
    for (int round = 0; round < 1500; ++round) {
        std::vector<uint8_t> file = fixture_;
        const int flips = 1 + static_cast<int>(random() % 4);
        for (int f = 0; f < flips; ++f) {
            // Mostly the header and the table, where one flipped bit moves everything.
            const size_t span = round % 2 ? file.size() : 64;
            file[random() % span] ^= static_cast<uint8_t>(1u << (random() % 8));
        }
        Load(file);
    }
    // The whole file, and many of the damaged ones, reached the library.
    EXPECT_GT(started_, 100);
}

}  // namespace
}  // namespace tw
