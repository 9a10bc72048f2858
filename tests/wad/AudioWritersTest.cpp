// The audio writers: kind words, SOND records, AGRP, AUDO and the audio-group files, read back as bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "wad/AudioWriters.h"
#include "wad/Wad.h"

namespace tw {
namespace audio_writers_test {

namespace fs = std::filesystem;

// Reads the file to its end as raw bytes. A file that cannot be opened gives an empty vector, not
// an error, so callers check the size or rely on Word's range check.
std::vector<uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Copies four bytes in the host's own order, so on a little-endian host it decodes little-endian
// files. memcpy lets the offset be unaligned. An offset too close to the end yields 0 instead of
// reading past the vector.
uint32_t Word(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t value = 0;
    if (at + 4 <= bytes.size()) std::memcpy(&value, &bytes[at], 4);
    return value;
}

// Position of a chunk's payload, or 0.
size_t Payload(const std::vector<uint8_t>& bytes, const char* tag) {
    // Byte 8 skips the outer tag and size. Each step adds the 8-byte chunk header and its stored
    // size, so an empty chunk still moves the walk on by 8. The earliest possible payload is at
    // 16, which leaves 0 free to mean "not found".
    for (size_t at = 8; at + 8 <= bytes.size();) {
        if (std::memcmp(&bytes[at], tag, 4) == 0) return at + 8;
        at += 8 + Word(bytes, at + 4);
    }
    return 0;
}

// Gives each test an empty folder of real files and empty waveform queues. The queues are global
// and outlive a test, so entries left behind would shift the indices the next one expects.
class AudioWritersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's files.
        folder = fs::temp_directory_path() / ("korvel_audiowriters_" + std::to_string(getpid()));
        fs::create_directories(folder);
        PendingWaveforms().clear();
    }
    void TearDown() override {
        PendingWaveforms().clear();
        fs::remove_all(folder);
    }

    std::string Waveform(const std::string& name, const std::string& bytes) {
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the path is handed out.
        std::ofstream(folder / name, std::ios::binary) << bytes;
        return (folder / name).string();
    }

    fs::path folder;
};

TEST_F(AudioWritersTest, KindWords) {
    struct Case {
        bool streamed, newAudio, unCompressOnLoad, compressed;
        uint32_t kind;
    };
    // "unCompressOnLoad" and "compressed" count only where the kind table reads them.
    const Case cases[] = {{true, false, true, true, 1},     {true, true, true, true, 100},
                          {false, false, true, true, 0},    {false, true, true, false, 103},
                          {false, true, false, false, 101}, {false, true, false, true, 102}};
    for (const Case& c : cases) {
        SoundDescription sound;
        sound.streamed = c.streamed;
        sound.newAudio = c.newAudio;
        sound.unCompressOnLoad = c.unCompressOnLoad;
        sound.compressed = c.compressed;
        EXPECT_EQ(SoundKindWord(sound), c.kind) << c.streamed << c.newAudio << c.unCompressOnLoad << c.compressed;
    }
}

// Three waveforms of group 0 and one of group 2 (a streamed sound in group 1): SOND indices 0, 1, 2,
// -1 and 0, an AUDO of three in the game, audiogroup2.dat with one entry, no file for group 1.
TEST_F(AudioWritersTest, GroupsSplitBetweenTheGameAndGroupFiles) {
    std::vector<SoundDescription> sounds(5);
    const char* names[] = {"a", "b", "c", "music", "d"};
    for (size_t i = 0; i < sounds.size(); ++i) {
        sounds[i].name = names[i];
        // Each file's content ends in its sound's name, so the bytes found later in AUDO tell
        // which waveform was stored.
        sounds[i].wavCacheName = Waveform(std::string(names[i]) + ".wav", std::string("RIFF") + names[i]);
    }
    sounds[1].compressed = true;
    sounds[1].oggCacheName = Waveform("b.ogg", "OggS-b");
    sounds[3].streamed = true;
    sounds[3].compressed = true;
    sounds[3].groupIndex = 1;
    sounds[4].groupIndex = 2;
    sounds[4].volume = 0.5f;
    sounds[4].audioLength = 2.5f;
    sounds[4].origName = "d_source.wav";
    const fs::path game = folder / "out.wad";
    {
        WAD wad(game.string());
        WriteAudioGroupsToWAD(wad, {"audiogroup_default", "music", "extra"});
        // This queues the waveforms by group while writing the records. WriteWaveformsToWAD then
        // drains the queues, so it has to come second.
        WriteSoundsToWAD(wad, sounds);
        const WaveformsResult result = WriteWaveformsToWAD(wad);
        EXPECT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.groupFiles, std::vector<std::string>{(folder / "audiogroup2.dat").string()});
        ASSERT_TRUE(wad.Finish());
    }
    EXPECT_TRUE(PendingWaveforms().empty());
    EXPECT_FALSE(fs::exists(folder / "audiogroup1.dat"));

    const std::vector<uint8_t> bytes = ReadAll(game);
    const size_t sond = Payload(bytes, "SOND");
    ASSERT_NE(sond, 0u);
    ASSERT_EQ(Word(bytes, sond), 5u);
    // The index counts within a group: a, b and c take 0 to 2 in group 0, and d starts again at 0
    // in group 2. The streamed sound is not queued and gets -1, which is why group 1 has no file.
    const int32_t wantIndex[] = {0, 1, 2, -1, 0};
    const uint32_t wantKind[] = {0, 0, 0, 1, 0};
    for (uint32_t i = 0; i < 5; ++i) {
        // The count word is followed by one file offset per record: for i = 2 the offset is read
        // at sond + 12.
        const size_t record = Word(bytes, sond + 4 + 4 * i);
        EXPECT_EQ(Word(bytes, record + 4), wantKind[i]) << i;
        EXPECT_EQ(static_cast<int32_t>(Word(bytes, record + 32)), wantIndex[i]) << i;
        // Offset i + 1 lies at sond + 8 + 4 * i. The last record has no successor to measure
        // against.
        if (i + 1 < 5) {
            EXPECT_EQ(Word(bytes, sond + 8 + 4 * i) - record, 40u) << "records are 40 bytes";
        }
    }
    // The fifth offset, 4 * 4 bytes into the table, leads to the record of "d", the one with
    // volume, length, group and source name set.
    const size_t d = Word(bytes, sond + 4 + 16);
    float volume, length;
    std::memcpy(&volume, &bytes[d + 20], 4);
    std::memcpy(&length, &bytes[d + 36], 4);
    EXPECT_EQ(volume, 0.5f);
    EXPECT_EQ(length, 2.5f);
    EXPECT_EQ(Word(bytes, d + 28), 2u);
    // The record holds the offset of a length word, with the characters right behind it.
    const uint32_t origin = Word(bytes, d + 12);
    ASSERT_NE(origin, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[origin + 4]), Word(bytes, origin)), "d_source.wav");

    const size_t agrp = Payload(bytes, "AGRP");
    ASSERT_NE(agrp, 0u);
    EXPECT_EQ(Word(bytes, agrp), 3u);

    // AUDO: aligned to 4, three {size, bytes} entries in queue order; "b" took its Ogg file.
    const size_t audo = Payload(bytes, "AUDO");
    ASSERT_NE(audo, 0u);
    // Payload points past the 8-byte header, so the subtraction checks where the chunk itself
    // starts.
    EXPECT_EQ((audo - 8) % 4, 0u);
    ASSERT_EQ(Word(bytes, audo), 3u);
    const std::string want[] = {"RIFFa", "OggS-b", "RIFFc"};
    for (uint32_t i = 0; i < 3; ++i) {
        const size_t entry = Word(bytes, audo + 4 + 4 * i);
        ASSERT_EQ(Word(bytes, entry), want[i].size());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[entry + 4]), want[i].size()), want[i]);
    }

    // The group file: FORM, AUDO at byte 8 with its count at 16, an STRG of count 0, little-endian.
    const std::vector<uint8_t> group = ReadAll(folder / "audiogroup2.dat");
    // Stops here when the file is absent or short, because the comparisons below index the vector
    // directly.
    ASSERT_GE(group.size(), 28u);
    EXPECT_EQ(std::memcmp(group.data(), "FORM", 4), 0);
    EXPECT_EQ(Word(group, 4), group.size() - 8);
    EXPECT_EQ(std::memcmp(&group[8], "AUDO", 4), 0);
    EXPECT_EQ(Word(group, 16), 1u);
    const size_t entry = Word(group, 20);
    EXPECT_EQ(Word(group, entry), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&group[entry + 4]), 5), "RIFFd");
    // The walk reaches STRG by way of AUDO's size word, so finding it also checks that size.
    const size_t strg = Payload(group, "STRG");
    ASSERT_NE(strg, 0u);
    EXPECT_EQ(Word(group, strg), 0u);
}

// A second write of sounds before the waveforms continues the queues' indices; a big-endian game
// still gets little-endian group files.
TEST_F(AudioWritersTest, QueuesContinueAndGroupFilesStayLittleEndian) {
    SoundDescription sound;
    sound.name = "s";
    sound.groupIndex = 1;
    sound.wavCacheName = Waveform("s.wav", "RIFFs");
    const fs::path game = folder / "big.wad";
    {
        WAD wad(game.string(), "big", true);
        WriteSoundsToWAD(wad, {sound});
        WriteSoundsToWAD(wad, {sound});
        // Both writes land in the queue of group 1, since only writing the waveforms empties it.
        EXPECT_EQ(PendingWaveforms()[1].size(), 2u);
        EXPECT_TRUE(WriteWaveformsToWAD(wad).ok);
        ASSERT_TRUE(wad.Finish());
    }
    const std::vector<uint8_t> group = ReadAll(folder / "audiogroup1.dat");
    // A big-endian count of 2 would read as 33554432 here.
    EXPECT_EQ(Word(group, 16), 2u);
    EXPECT_EQ(Word(group, 4), group.size() - 8);
}

TEST_F(AudioWritersTest, UnreadableWaveformIsReportedAndLeftEmpty) {
    SoundDescription sound;
    sound.name = "gone";
    sound.wavCacheName = (folder / "missing.wav").string();
    const fs::path game = folder / "out.wad";
    WAD wad(game.string());
    WriteSoundsToWAD(wad, {sound});
    const WaveformsResult result = WriteWaveformsToWAD(wad);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.errorFile, sound.wavCacheName);
    EXPECT_EQ(result.error, "cannot read the waveform");
    ASSERT_TRUE(wad.Finish());
    const std::vector<uint8_t> bytes = ReadAll(game);
    const size_t audo = Payload(bytes, "AUDO");
    // The failed waveform keeps its place in the count, with offset 0 instead of an entry, so the
    // indices already written to SOND still match.
    EXPECT_EQ(Word(bytes, audo), 1u);
    EXPECT_EQ(Word(bytes, audo + 4), 0u);
}

// Only the file name is replaced: a bare name stays bare, a doubled slash before it collapses to
// one, and the root keeps its slash.
TEST(AudioGroupFilePath, BesideTheGame) {
    EXPECT_EQ(AudioGroupFilePath("C:/game/out.wad", 3), "C:/game/audiogroup3.dat");
    EXPECT_EQ(AudioGroupFilePath("out.wad", 1), "audiogroup1.dat");
    EXPECT_EQ(AudioGroupFilePath("/a/b//out.wad", 12), "/a/b/audiogroup12.dat");
    EXPECT_EQ(AudioGroupFilePath("/out.wad", 1), "/audiogroup1.dat");
}

}  // namespace audio_writers_test
}  // namespace tw
