/*
 * Checks the framework options record in both directions: read from a game's wad into the global
 * options, and written from a script object to match a wad made by the tool. The read tests load a
 * whole game and look at the options and at the state that follows from them, such as colours,
 * display name, sleep margin and speed. That state is shared by the process, so tests save or
 * reset what they change. The write tests find the record in the file by its first four words and
 * compare the rest.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/LoadSave.h"
#include "core/FrameTimer.h"
#include "render/DrawColour.h"
#include "framework/FrameworkOptions.h"
#include "twvm/Atoms.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "wad/Wad.h"
#include "wad/WadReader.h"

using namespace tw;

namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t at) {
    // Copied rather than read through a cast pointer, since the bytes have no guaranteed alignment
    // for a word. The result is in the host's byte order.
    uint32_t w;
    std::memcpy(&w, bytes.data() + at, 4);
    return w;
}

// The offset of the first record whose first four words are these.
size_t FindRecord(const std::vector<uint8_t>& bytes, const uint32_t (&head)[4]) {
    // A record is 11 words, 44 bytes, and a match must have room for all of them, so callers can
    // read up to word 10 without a further check. Records start on a multiple of four.
    for (size_t at = 0; at + 44 <= bytes.size(); at += 4) {
        if (std::memcmp(bytes.data() + at, head, sizeof head) == 0) return at;
    }
    return std::string::npos;
}

std::string StringAt(const std::vector<uint8_t>& bytes, uint32_t reference) {
    // A reference names a position four bytes before the text, so 100 would read from 104 up to
    // the zero byte. 0 stands for no string, and a reference too close to the end is treated
    // alike.
    if (reference == 0 || reference + 4 >= bytes.size()) return "<none>";
    return reinterpret_cast<const char*>(bytes.data() + reference + 4);
}

class FrameworkOptionsRead : public testing::Test {
protected:
    void SetUp() override {
        TimingInit();
        savedName = LoadSave::GameDisplayName;
    }
    void TearDown() override {
        // The display name lives outside the options struct, so resetting the options would not
        // bring it back.
        LoadSave::GameDisplayName = savedName;
        GetFrameworkOptions() = FrameworkOptions{};
        SetSleepMargin(0);
    }
    static void Load(const std::string& name) {
        // Whatever loading prints is captured and thrown away, to keep it out of the test's
        // output.
        testing::internal::CaptureStdout();
        const bool ok = LoadWad((std::string(FRAMEWORK_TEST_GAMES) + "/" + name + ".wad").c_str());
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ok);
    }
    std::string savedName;
};

TEST_F(FrameworkOptionsRead, FlagsD4AndAnUnpacedGame) {
    Load("options");
    const FrameworkOptions& o = GetFrameworkOptions();
    // Listed in bit order, lowest bit first, so the index in the loop is the bit number.
    const bool flags[8] = {o.interpolatePixels, o.useNewAudio, o.showCursor, o.screenKey,
                           o.fullScreen,        o.borderless,  o.sizeable,   o.stayOnTop};
    // 0xD4 is 1101 0100 in binary: bits 2, 4, 6 and 7 are set.
    const bool expected[8] = {false, false, true, false, true, false, true, true};
    for (int bit = 0; bit < 8; ++bit) EXPECT_EQ(flags[bit], expected[bit]) << "bit " << bit;
    EXPECT_EQ(o.drawColour, 65280);
    EXPECT_FALSE(o.keepAspect);
    EXPECT_EQ(o.windowColour, 1193046);
    // The drawers and the frame's clear take the colours from here.
    EXPECT_EQ(GetDrawColourWord(), 65280u);
    // 1193046 is 0x123456, so the clear colour is that value with a full alpha byte on top,
    // 0xFF123456.
    EXPECT_EQ(GetBackgroundColour(), 0xFF000000u | 1193046u);
    // The draw colour came from the loaded game and TearDown does not touch it, so it is reset
    // here.
    ResetDrawColourState();
    EXPECT_EQ(LoadSave::GameDisplayName, "");
    EXPECT_EQ(o.versionMajor, 3);
    EXPECT_EQ(o.versionBuild, 4);
    EXPECT_EQ(GetSleepMargin(), 2);
    EXPECT_EQ(o.gameSpeed, 0u);
    // Unpaced: the frame asks for no wait.
    GetFrameTimer()->BeginFrame();
    GetFrameTimer()->EndFrame();
    EXPECT_EQ(GetFrameTimer()->GetLastWait(), 0.0);
}

TEST_F(FrameworkOptionsRead, TheDisplayNameAndSpeedOfAGame) {
    Load("platformer");
    EXPECT_EQ(LoadSave::GameDisplayName, "Platformer Deluxe");
    EXPECT_TRUE(GetFrameworkOptions().keepAspect);
    EXPECT_EQ(GetFrameworkOptions().versionMinor, 0);  // "beta"
    // The speed from the record reaches the frame timer, not just the options struct.
    EXPECT_EQ(FrameTimer_GetSpeed(), 30.0);
}

TEST(FrameworkOptionsShortRecord, ARecordRunningPastTheFileIsRefused) {
    // A file of 48 bytes whose record starts at 8: 4 bytes short.
    std::vector<uint8_t> bytes(49, 0);
    LoadedWad wad;
    wad.size = 48;
    wad.data = bytes.data();
    wad.start = bytes.data();
    wad.end = bytes.data() + 48;
    EXPECT_FALSE(ReadFrameworkOptions(bytes.data() + 8, &wad, nullptr, nullptr));
    // From 4 the 44 bytes end exactly at 48, which is still inside the file; from 8 they would
    // need 52.
    EXPECT_TRUE(ReadFrameworkOptions(bytes.data() + 4, &wad, nullptr, nullptr));
    // The accepted read filled the global options from zero bytes, and this test has no fixture to
    // reset them.
    GetFrameworkOptions() = FrameworkOptions{};
}

// The platformer's options as a script would describe them.
VXObjectBase* PlatformerDescription() {
    VXObjectBase* d = NewBareObject();
    auto put = [d](const char* key, twval v) { d->SetPropertyByName(key, v); };
    put("interpolatePixels", BoxInt32(1));
    put("useNewAudio", BoxInt32(2));
    put("showCursor", BoxInt32(0));
    put("screenKey", BoxInt32(0));
    put("fullScreen", BoxInt32(1));
    put("borderless", BoxInt32(0));
    put("sizeable", BoxInt32(-1));
    put("stayOnTop", BoxInt32(1));
    put("drawColour", BoxInt32(255));
    put("scale", BoxInt32(1));
    put("windowColour", BoxInt32(-1));  // the tool's 4294967295 as an int32
    put("displayName", BoxCString("Platformer Deluxe"));
    put("versionMajor", BoxCString("2"));
    put("versionMinor", BoxCString("beta"));
    put("versionBuild", BoxInt32(7));
    put("versionRevision", BoxInt32(0));
    put("sleepMargin", BoxInt32(4));
    put("gameSpeed", BoxInt32(30));
    return d;
}

TEST(FrameworkOptionsWrite, WritesTheToolsBytes) {
    // The process id keeps test runs going on at the same time from writing the same file.
    const std::string path = "/tmp/korvel_fwopt_" + std::to_string(getpid()) + ".wad";
    {
        // The scope destroys the writer before the file is read back below.
        WAD wad(path);
        wad.BeginChunk("TEST");
        ASSERT_TRUE(WriteFrameworkOptions(PlatformerDescription(), &wad));
        ASSERT_TRUE(wad.Finish());
    }
    const std::vector<uint8_t> written = ReadFile(path);
    std::remove(path.c_str());
    const std::vector<uint8_t> tool = ReadFile(std::string(FRAMEWORK_TEST_GAMES) + "/platformer.wad");

    // Flags 2 and -1 write their bits as 1: 0xD3. The window colour keeps its 32 bits.
    const uint32_t head[4] = {0xD3, 255, 1, 0xFFFFFFFF};
    const size_t mine = FindRecord(written, head);
    const size_t theirs = FindRecord(tool, head);
    ASSERT_NE(mine, std::string::npos);
    ASSERT_NE(theirs, std::string::npos);
    // Word 4 is left out: it refers to the display name, whose position differs between the two
    // files. The text it leads to is compared further down.
    for (int word = 5; word < 11; ++word)
        EXPECT_EQ(WordAt(written, mine + word * 4), WordAt(tool, theirs + word * 4)) << "word " << word;
    // Byte 24 is word 6, the minor version; text that is no number is written as 0.
    EXPECT_EQ(WordAt(written, mine + 24), 0u);  // "beta"
    EXPECT_EQ(StringAt(written, WordAt(written, mine + 16)), "Platformer Deluxe");
    EXPECT_EQ(StringAt(tool, WordAt(tool, theirs + 16)), "Platformer Deluxe");
}

TEST(FrameworkOptionsWrite, AMissingKeyRaisesTheConvertersError) {
    VXObjectBase* d = PlatformerDescription();
    // Starts from a complete description, so the one missing key is the sole reason for the
    // exception.
    d->DeleteOwnPropertyByAtom(InternAtom("gameSpeed"));
    const std::string path = "/tmp/korvel_fwopt_missing_" + std::to_string(getpid()) + ".wad";
    WAD wad(path);
    EXPECT_THROW(WriteFrameworkOptions(d, &wad), ScriptException);
    // The exception leaves the wad unfinished, so it is closed without Finish before its file is
    // removed.
    wad.Close();
    std::remove(path.c_str());
}

}  // namespace
