/*
 * Builds small game files byte by byte and checks how the loader walks their chunks, what it
 * prints and what it returns. A test fills a WadBytes, closes it with Finish and passes the bytes
 * to Load, which captures standard output while the loader runs. Handlers registered for the test
 * tags append to gSeen and a callback counts into gPostLoads, so these two globals show how far a
 * load got. Both are cleared before each fixture test, while handlers and loaded files stay for
 * the rest of the process.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "QuickExit.h"
#include "WadTestSupport.h"
#include "wad/WadReader.h"

namespace tw {
namespace {

using test::LoadBytes;
using test::WadBytes;

// Each payload's first word, in the order the test handler saw them.
std::vector<uint32_t> gSeen;
int gPostLoads = 0;

// A payload under 4 bytes is recorded as 0, so a call with too little data still leaves an entry
// that a test would notice.
bool RecordingHandler(ResourceRefs*, const int32_t* payload, uint32_t size, LoadedWad*) {
    uint32_t first = 0;
    if (size >= 4) std::memcpy(&first, payload, 4);
    gSeen.push_back(first);
    return true;
}
bool FailingHandler(ResourceRefs*, const int32_t*, uint32_t, LoadedWad*) { return false; }
void CountPostLoad(LoadedWad*) { ++gPostLoads; }

class WadReaderTest : public ::testing::Test {
protected:
    // Runs once for the suite rather than before each test, because registering a second handler
    // for a tag ends the process.
    static void SetUpTestSuite() {
        RegisterChunkHandler(ChunkTag("TSTA"), RecordingHandler);
        RegisterChunkHandler(ChunkTag("TSTF"), FailingHandler);
        RegisterChunkHandler(0x01FF5854u, FailingHandler);  // "TX", 0xFF, 0x01
        RegisterWadPostLoadCallback(CountPostLoad);
    }
    void SetUp() override {
        gSeen.clear();
        gPostLoads = 0;
    }

    // Appends 12 bytes: the tag, a size word of 4 and the value that RecordingHandler will store.
    static void Chunk(WadBytes& w, uint32_t value) {
        const size_t at = w.BeginChunk("TSTA");
        w.U32(value);
        w.EndChunk(at);
    }

    // Loads the file and returns what it printed.
    static std::string Load(const std::vector<uint8_t>& file, bool* result = nullptr) {
        // The capture must begin before the load and be collected after it, otherwise the expected
        // texts would miss output or pick up that of another load.
        testing::internal::CaptureStdout();
        const bool ok = LoadBytes(file);
        if (result) *result = ok;
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(WadReaderTest, ZeroPaddingBeforeTheFirstChunkIsSkipped) {
    WadBytes plain;
    Chunk(plain, 7);
    WadBytes padded;
    // The padded file has its chunk at 16 instead of 8. Both loads must record the same 7.
    for (int i = 0; i < 8; ++i) padded.U8(0);
    Chunk(padded, 7);
    // Finish(false) leaves out the STRG chunk, so the loader meets just the chunks the test wrote.
    Load(plain.Finish(false));
    Load(padded.Finish(false));
    EXPECT_EQ(gSeen, (std::vector<uint32_t>{7, 7}));
}

TEST_F(WadReaderTest, AHeaderOnlyFileRunsThePostLoadCallbacks) {
    // The result starts as the opposite of what is expected, so a load that never set it could not
    // pass.
    bool ok = false;
    EXPECT_EQ(Load(WadBytes().Finish(false), &ok), "");
    EXPECT_TRUE(ok);
    EXPECT_EQ(gPostLoads, 1);
    EXPECT_TRUE(gSeen.empty());
}

TEST_F(WadReaderTest, ChunksWithoutAHandlerAreSkippedWithAWarning) {
    WadBytes w;
    const size_t at = w.BeginChunk("NONE");
    w.U32(5);
    w.EndChunk(at);
    // This chunk follows the unknown one to show that the walk goes on at the right position after
    // the warning.
    Chunk(w, 6);
    bool ok = false;
    EXPECT_EQ(Load(w.Finish(false), &ok), "Warning: no handler found for chunk with ID: NONE\n");
    EXPECT_TRUE(ok);
    EXPECT_EQ(gSeen, (std::vector<uint32_t>{6}));
}

// The string pool that every written file ends with is read without a word when it holds
// together, and refuses the file when an entry leaves the chunk.
TEST_F(WadReaderTest, TheStringPoolIsCheckedAndAccepted) {
    struct Case {
        const char* name;
        std::vector<uint8_t> payload;
        bool ok;
    };
    const auto entry = [](const std::string& text) {
        // The length is written as one byte and three zeros, which holds for texts of up to 255
        // bytes.
        std::vector<uint8_t> bytes = {static_cast<uint8_t>(text.size()), 0, 0, 0};
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
        return bytes;
    };
    const auto pool = [](uint32_t count, const std::vector<std::vector<uint8_t>>& parts) {
        std::vector<uint8_t> bytes;
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(count >> (8 * i)));
        for (const auto& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
        return bytes;
    };
    // Each payload is a count followed by entries of a length word, the text and a zero byte. In
    // the case that runs into the next chunk, the length 10 covers "ab", the 4 tag bytes and the 4
    // size bytes of the TSTA chunk. The byte after those is the first of its value 0, so a check
    // against the file's end alone would accept the entry.
    const std::vector<Case> cases = {
        {"no texts", pool(0, {}), true},
        {"two texts", pool(2, {entry("a"), entry("bc")}), true},
        {"an empty text", pool(1, {entry("")}), true},
        {"zeros aligning a later chunk", pool(1, {entry("a"), {0, 0, 0}}), true},
        {"a count past the entries", pool(3, {entry("a"), entry("bc")}), false},
        {"a text without its zero byte", pool(1, {{2, 0, 0, 0, 'a', 'b', 'c'}}), false},
        {"a length past the chunk", pool(1, {{0xF0, 0xFF, 0xFF, 0xFF, 'a', 0}}), false},
        // The text and a zero byte lie in the file, in the chunk after the pool.
        {"a text running into the next chunk", pool(1, {{10, 0, 0, 0, 'a', 'b'}}), false},
        {"other bytes after the last entry", pool(1, {entry("a"), {0, 7}}), false},
        {"a count cut short", {1, 0}, false},
    };
    for (const Case& c : cases) {
        WadBytes w;
        const size_t at = w.BeginChunk("STRG");
        w.Raw(c.payload.data(), c.payload.size());
        w.EndChunk(at);
        // A chunk after the pool: an entry must end inside its own chunk, not merely inside the file.
        Chunk(w, 0);
        bool ok = !c.ok;
        const std::string printed = Load(w.Finish(false), &ok);
        EXPECT_EQ(ok, c.ok) << c.name;
        EXPECT_EQ(printed, c.ok ? "" : "Handler failed to parse chunk with ID: STRG\n") << c.name;
    }
}

TEST_F(WadReaderTest, ASizeZeroChunkReachesNoHandler) {
    WadBytes w;
    // BeginChunk runs first as the argument, so EndChunk finds nothing behind the size word and
    // stores 0. Had the handler been called, gSeen would hold a 0 before the 9, and NONE would
    // have printed its warning.
    w.EndChunk(w.BeginChunk("TSTA"));
    w.EndChunk(w.BeginChunk("NONE"));
    Chunk(w, 9);
    EXPECT_EQ(Load(w.Finish(false)), "");
    EXPECT_EQ(gSeen, (std::vector<uint32_t>{9}));
}

TEST_F(WadReaderTest, ChunksOfOneTagReachTheHandlerInFileOrder) {
    WadBytes w;
    Chunk(w, 1);
    Chunk(w, 2);
    Chunk(w, 3);
    Load(w.Finish(false));
    EXPECT_EQ(gSeen, (std::vector<uint32_t>{1, 2, 3}));
}

TEST_F(WadReaderTest, AWrongSizeWordReadsNothingButRunsTheCallbacks) {
    WadBytes w;
    Chunk(w, 1);
    std::vector<uint8_t> file = w.Finish(false);
    // The file is 20 bytes long, so its size word is 12 and becomes 13. The mismatch keeps the
    // chunk from its handler, yet the load still counts as a success.
    file[4] += 1;
    bool ok = false;
    EXPECT_EQ(Load(file, &ok), "");
    EXPECT_TRUE(ok);
    EXPECT_TRUE(gSeen.empty());
    EXPECT_EQ(gPostLoads, 1);
}

TEST_F(WadReaderTest, TheMagicIsNotCompared) {
    WadBytes w;
    Chunk(w, 5);
    std::vector<uint8_t> file = w.Finish(false);
    // Only the four magic bytes change. The words behind them are still read low byte first, as
    // the recorded 5 shows.
    std::memcpy(file.data(), "MROF", 4);
    Load(file);
    EXPECT_EQ(gSeen, (std::vector<uint32_t>{5}));
}

TEST_F(WadReaderTest, FilesTooShortForAHeaderReadNothing) {
    for (size_t length : {0u, 3u, 5u, 7u}) {
        std::vector<uint8_t> file = {'F', 'O', 'R', 'M', 0xF8, 0xFF, 0xFF};
        // Cuts the seven bytes to the length under test. At 7 the size word lacks its last byte,
        // and the zero that LoadBytes puts behind the file must not be taken for it.
        file.resize(length);
        bool ok = false;
        EXPECT_EQ(Load(file, &ok), "") << length;
        EXPECT_TRUE(ok);
    }
    EXPECT_TRUE(gSeen.empty());
    // One callback run for each of the four lengths.
    EXPECT_EQ(gPostLoads, 4);
}

TEST_F(WadReaderTest, AFailingHandlerStopsTheLoadBeforeTheCallbacks) {
    WadBytes w;
    w.EndChunk(w.BeginChunk("TSTF"));  // empty: skipped
    const size_t at = w.BeginChunk("TSTF");
    w.U32(0);
    w.EndChunk(at);
    // Stands behind the failing chunk, so an empty gSeen proves that the walk stopped there.
    Chunk(w, 1);
    bool ok = true;
    EXPECT_EQ(Load(w.Finish(false), &ok), "Handler failed to parse chunk with ID: TSTF\n");
    EXPECT_FALSE(ok);
    EXPECT_TRUE(gSeen.empty());
    EXPECT_EQ(gPostLoads, 0);
}

TEST_F(WadReaderTest, UnprintableTagBytesShowAsQuestionMarks) {
    WadBytes w;
    // Written by hand as a number: U32 puts the low byte first, giving 'T', 'X', 0xFF, 0x01. The
    // payload must not be empty, or the handler would be skipped and nothing printed.
    w.U32(0x01FF5854u);
    w.U32(4);
    w.U32(0);
    EXPECT_EQ(Load(w.Finish(false)), "Handler failed to parse chunk with ID: TX??\n");
}

// A chunk whose header or payload runs past the end is refused without reading past it.
TEST_F(WadReaderTest, ChunksPastTheEndAreRefused) {
    struct Case {
        const char* name;
        std::vector<uint8_t> tail;
        const char* message;
    };
    // The first tail declares 8 bytes and has 4. The second would wrap around if its size were
    // added to a position in 32 bits. A tail of 5 bytes still has a whole tag to report, while one
    // of 3 bytes does not and shows as question marks.
    const std::vector<Case> cases = {
        {"payload past the end", {'T', 'S', 'T', 'A', 8, 0, 0, 0, 1, 2, 3, 4}, "TSTA"},
        {"size near 4 GiB", {'T', 'S', 'T', 'A', 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}, "TSTA"},
        {"half a header", {'T', 'S', 'T', 'A', 1}, "TSTA"},
        {"three bytes", {'T', 'S', 'T'}, "????"},
    };
    for (const Case& c : cases) {
        WadBytes w;
        Chunk(w, 1);
        w.Raw(c.tail.data(), c.tail.size());
        bool ok = true;
        // Finish counts the tail in the header's size word, so the file passes that check and the
        // fault lies in the last chunk alone.
        EXPECT_EQ(Load(w.Finish(false), &ok), std::string("Handler failed to parse chunk with ID: ") + c.message + "\n")
            << c.name;
        EXPECT_FALSE(ok) << c.name;
    }
}

TEST_F(WadReaderTest, LoadedFilesStayInMemory) {
    WadBytes w;
    Chunk(w, 1);
    // Earlier tests leave their files loaded, so the new file's index is taken from the count
    // before the load.
    const int32_t before = LoadedWadCount();
    Load(w.Finish(false));
    ASSERT_EQ(LoadedWadCount(), before + 1);
    LoadedWad* wad = GetLoadedWad(before);
    EXPECT_EQ(wad->index, static_cast<uint8_t>(before));
    EXPECT_EQ(wad->end - wad->start, wad->size);
    // This is the zero byte LoadBytes adds behind the file. The position end itself counts as
    // loaded data below.
    EXPECT_EQ(*wad->end, 0);
    EXPECT_TRUE(IsInLoadedWadData(wad->start));
    EXPECT_TRUE(IsInLoadedWadData(wad->end));
    int local = 0;
    EXPECT_FALSE(IsInLoadedWadData(&local));
}

TEST_F(WadReaderTest, AFileThatCannotBeOpenedStillRunsTheCallbacks) {
    testing::internal::CaptureStdout();
    // LoadWad prints its line before the file turns out to be missing, and the result is still
    // true.
    EXPECT_TRUE(LoadWad("/nonexistent/game.wad"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Loading WAD: /nonexistent/game.wad\n");
    EXPECT_EQ(gPostLoads, 1);
}

// The checked reads that every handler goes through, against one small loaded file.
TEST_F(WadReaderTest, CheckedReadsStayInsideTheFile) {
    // Offsets in this file: good is 16, unterminated 23, longText 33, and the size is 37. NONE has
    // no handler, so the load only warns and keeps the bytes.
    WadBytes w;
    const size_t at = w.BeginChunk("NONE");
    const size_t good = w.Size();
    w.U32(2);
    w.Raw("ok", 3);
    const size_t unterminated = w.Size();
    w.U32(2);
    w.Raw("nozero", 6);
    const size_t longText = w.Size();
    w.U32(0xFFFFFFF0u);
    w.EndChunk(at);
    Load(w.Finish(false));
    const LoadedWad* wad = GetLoadedWad(LoadedWadCount() - 1);
    const int64_t size = wad->size;

    struct Case {
        const char* name;
        int64_t reference;
        bool ok;
    };
    // References point at a length word. At 23 the length 2 covers "no" and the next byte is 'z',
    // not zero. The values near 4 GiB would wrap to small ones in 32-bit sums, so the bounds need
    // 64-bit arithmetic.
    const std::vector<Case> strings = {
        {"a terminated text", static_cast<int64_t>(good), true},
        {"reference 0 is no text", 0, true},
        {"no zero byte after the text", static_cast<int64_t>(unterminated), false},
        {"a length past the end", static_cast<int64_t>(longText), false},
        {"a negative reference", -4, false},
        {"the length word past the end", size - 2, false},
        {"a reference near 4 GiB", 0xFFFFFFF8ll, false},
    };
    for (const Case& c : strings) {
        const char* text = "unchanged";
        EXPECT_EQ(WadString(wad, c.reference, &text), c.ok) << c.name;
    }
    const char* text = nullptr;
    ASSERT_TRUE(WadString(wad, static_cast<int64_t>(good), &text));
    EXPECT_STREQ(text, "ok");

    uint32_t word;
    // With 37 bytes the last whole word starts at 33; one starting at 34 would need a byte at 37.
    // An empty range may sit exactly at the end, and INT64_MAX plus 1 must be refused without
    // overflowing.
    EXPECT_TRUE(WadReadU32(wad, size - 4, &word));
    EXPECT_FALSE(WadReadU32(wad, size - 3, &word));
    EXPECT_FALSE(WadReadU32(wad, -1, &word));
    EXPECT_FALSE(WadRangeOk(wad, 8, size));
    EXPECT_TRUE(WadRangeOk(wad, size, 0));
    EXPECT_FALSE(WadRangeOk(wad, INT64_MAX, 1));
}

// The fatal texts go to standard output; the death tests read them from standard error.
TEST(WadReaderDeathTest, ASecondHandlerForATagEndsTheProcess) {
    // The statement runs in a child process, so neither the exit nor the redirected output touches
    // the other tests. The redirection has to come before the registration that prints the text.
    EXPECT_EXIT(
        {
            test::QuickExitInChild();
            dup2(2, 1);
            RegisterChunkHandler(ChunkTag("PRJT"), RecordingHandler);
        },
        testing::ExitedWithCode(1), "Handler already exists for chunk with ID: PRJT");
}

}  // namespace
}  // namespace tw
