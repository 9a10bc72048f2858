/*
 * Writes, reads and reopens small files through BufferedFile and checks both the cursor and the
 * bytes left on disk. PutSave and PutBundle lay out the input, BufferedFile_Open gives the object
 * under test, and Saved reads the stored file back. Stored content is compared only after
 * BufferedFile::Close, because that call writes it back. The last test works on a Buffer_Standard
 * directly and saves ranges of it without a BufferedFile.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/BufferedFile.h"
#include "base/LoadSave.h"
#include "base/buffer/IBuffer.h"
#include "SaveAreaFixture.h"

namespace {

using namespace tw;
namespace fs = std::filesystem;
using BufferedFileTest = tw::testing::SaveAreaTest;

TEST_F(BufferedFileTest, ByteOrderMarkIsSkippedInTextMode) {
    PutSave("bom.txt", "\xEF\xBB\xBFhi");
    BufferedFile* f = BufferedFile_Open("bom.txt", "rt");
    ASSERT_NE(f, nullptr);
    // Tell still counts from the start of the file, so skipping the mark shows as 3. Without the
    // 't' the same file opens at 0, with the mark as ordinary data.
    EXPECT_EQ(f->Tell(), 3);
    EXPECT_EQ(f->GetC(), 'h');
    BufferedFile::Close(f);
    f = BufferedFile_Open("bom.txt", "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Tell(), 0);
    BufferedFile::Close(f);
    // Only a file longer than two bytes can hold the whole mark.
    PutSave("short.txt", "\xEF\xBB");
    f = BufferedFile_Open("short.txt", "rt");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Tell(), 0);
    BufferedFile::Close(f);
}

// A write replaces bytes at the cursor and keeps the rest: "XY" in mode "r+" turns "old text" into
// "XYd text". The "w" modes start from an empty file, and the "a" modes start at the end of what
// is there.
TEST_F(BufferedFileTest, ModesDecideWhatIsReadAndWrittenBack) {
    const struct {
        const char* mode;
        bool exists;
        const char* write;  // written at the position after opening
        const char* result; // the file afterwards
    } cases[] = {
        {"rw", true, nullptr, "old text"},      // unchanged
        {"rw", true, "N", "Nld text"},          // only the byte written
        {"r+", true, "XY", "XYd text"},
        {"w", true, "new", "new"},              // replaced
        {"w", true, nullptr, ""},
        {"a", true, "!", "old text!"},
        {"a+", false, "created", "created"},
        {"a+", false, nullptr, ""},             // created at close even when unwritten
        {"r", true, "ignored", "old text"},     // read-only: never written back
        {"wt", false, "x", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} {}", c.mode, c.exists));
        // The file of the previous row has to go first, or a row with exists false would open old
        // content. fs::remove does not fail when there is nothing to delete.
        fs::remove(root / "proj" / "f.txt");
        if (c.exists) PutSave("f.txt", "old text");
        BufferedFile* f = BufferedFile_Open("f.txt", c.mode);
        ASSERT_NE(f, nullptr);
        // A null text skips the write altogether, so those rows show what opening and closing do
        // on their own.
        if (c.write) f->WriteString(c.write);
        BufferedFile::Close(f);
        EXPECT_EQ(Saved("f.txt"), c.result);
    }
}

// Reading needs an existing file, so these opens give null, whereas the writing modes return an
// object for a missing file.
TEST_F(BufferedFileTest, ReadOnlyOpenOfAMissingFileFails) {
    EXPECT_EQ(BufferedFile_Open("missing.txt", "r"), nullptr);
    EXPECT_EQ(BufferedFile_Open("missing.txt", "rt"), nullptr);
    EXPECT_EQ(BufferedFile_Open(nullptr, "r"), nullptr);
}

TEST_F(BufferedFileTest, RefusedNameWritesNothingAtClose) {
    const std::string outside = (root / "outside.txt").string();  // beside the save area, not in it
    BufferedFile* f = BufferedFile_Open(outside.c_str(), "w");
    // The refusal does not show at opening: the object takes writes as usual, and only the missing
    // file after Close reveals it.
    ASSERT_NE(f, nullptr);
    f->WriteString("data");
    BufferedFile::Close(f);
    EXPECT_FALSE(fs::exists(outside));
}

TEST_F(BufferedFileTest, TheBundleWinsOverTheSaveArea) {
    PutBundle("both.txt", "bundle");
    PutSave("both.txt", "save");
    BufferedFile* f = BufferedFile_Open("both.txt", "r");
    ASSERT_NE(f, nullptr);
    char out[16] = {};
    // Asks for 15 bytes and gets the 6 the file has. The array is zeroed and one byte larger than
    // the request, so the text stays terminated for EXPECT_STREQ.
    EXPECT_EQ(BufferedFile_Read(out, 1, 15, f), 6);
    EXPECT_STREQ(out, "bundle");
    BufferedFile::Close(f);
}

TEST_F(BufferedFileTest, WriteStringTurnsBareLineFeedsIntoCrLf) {
    const struct {
        const char* text;
        const char* written;
    } cases[] = {
        {"a\r\nb\nc", "a\r\nb\r\nc"},
        {"\nstart", "\r\nstart"},
        {"\n\n", "\r\n\r\n"},
        {"none", "none"},
        {"\r\n", "\r\n"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        BufferedFile* f = BufferedFile_Open("lines.txt", "w");
        ASSERT_NE(f, nullptr);
        // The result counts bytes stored, not bytes passed in: "a\r\nb\nc" has 6 bytes and gives
        // 7, since only the bare line feed gains a carriage return.
        EXPECT_EQ(f->WriteString(c.text), static_cast<int32_t>(std::strlen(c.written)));
        BufferedFile::Close(f);
        EXPECT_EQ(Saved("lines.txt"), c.written);
    }
}

TEST_F(BufferedFileTest, CharactersLinesAndTheEnd) {
    PutSave("c.txt", "a\r\nb");
    BufferedFile* f = BufferedFile_Open("c.txt", "r");
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(f->Eoln());
    EXPECT_EQ(f->GetC(), 'a');
    // Eoln sees the '\r' at offset 1 without consuming it, so Tell stays at 1.
    EXPECT_TRUE(f->Eoln());
    EXPECT_EQ(f->Tell(), 1);
    f->Seek(3, 0);
    EXPECT_EQ(f->GetC(), 'b');
    EXPECT_TRUE(f->Eof());
    EXPECT_TRUE(f->Eoln());
    // Reading past the end gives 0xFF and still moves the cursor, from 4 to 5, so Eof has to hold
    // beyond the end as well as at it.
    EXPECT_EQ(f->GetC(), 0xFF);
    EXPECT_EQ(f->Tell(), 5);
    EXPECT_TRUE(f->Eof());
    EXPECT_EQ(f->Seek(1, 3), 5);  // an unknown origin changes nothing
    EXPECT_EQ(f->Seek(-1, 2), 4);
    // Origin 1 counts from the cursor: 4 - 2 = 2.
    EXPECT_EQ(f->Seek(-2, 1), 2);
    BufferedFile::Close(f);
}

// Leading white space is skipped only if a number follows: "  12.5 rest" ends at 2 + 4 = 6, while
// blanks alone leave the cursor at 0. In "1.5e" the exponent has no digits, so reading stops
// before the 'e', at 3.
TEST_F(BufferedFileTest, ReadReal) {
    const struct {
        const char* text;
        double value;
        int32_t cursor;
    } cases[] = {
        {"  12.5 rest", 12.5, 6},
        {"\n\t-3e2,", -300.0, 6},
        {"7", 7.0, 1},           // runs to the end of the buffer
        {"abc", 0.0, 0},         // no number: no movement
        {"   ", 0.0, 0},
        {"1.5e", 1.5, 3},
        {"+.25x", 0.25, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        PutSave("n.txt", c.text);
        BufferedFile* f = BufferedFile_Open("n.txt", "r");
        ASSERT_NE(f, nullptr);
        // Exact comparison works because each expected value has an exact binary representation.
        EXPECT_EQ(f->ReadReal(), c.value);
        EXPECT_EQ(f->Tell(), c.cursor);
        BufferedFile::Close(f);
    }
}

TEST_F(BufferedFileTest, BlockWritesGrowTheFile) {
    BufferedFile* f = BufferedFile_Open("bin.dat", "wb");
    ASSERT_NE(f, nullptr);
    const uint32_t words[3] = {1, 2, 3};
    // The result is in bytes, 3 * 4 = 12, not in elements.
    EXPECT_EQ(BufferedFile_Write(words, 4, 3, f), 12);
    // Goes back to the second word, so the next write turns its 2 into 1 inside the file and the
    // size must stay 12.
    f->Seek(4, 0);
    EXPECT_EQ(BufferedFile_Write(words, 4, 1, f), 4);
    BufferedFile::Close(f);
    const std::string saved = Saved("bin.dat");
    ASSERT_EQ(saved.size(), 12u);
    // Offset 4 holds the low byte of that word on a little-endian machine.
    EXPECT_EQ(saved[4], 1);
}

// Save clips its range to the 5 bytes in use, not to the 16 allocated. A size of -1 means up to
// the end, {3, 99} is cut to "lo", offset -4 becomes 0, and offset 40 falls back to the last byte,
// "o".
TEST_F(BufferedFileTest, SaveCoversTheUsedRange) {
    Buffer_Standard b(16, kBufferGrow, 1);
    b.WriteBlock("hello", 1, 5);
    const struct {
        int32_t offset, size;
        const char* saved;
    } cases[] = {{0, -1, "hello"}, {1, 2, "el"}, {3, 99, "lo"}, {-4, 2, "he"}, {40, 1, "o"}};
    for (const auto& c : cases) {
        EXPECT_TRUE(b.Save("range.bin", c.offset, c.size));
        EXPECT_EQ(Saved("range.bin"), c.saved) << c.offset << " " << c.size;
    }
    // With nothing written, the range is empty, and saving it still counts as success.
    Buffer_Standard empty(4, kBufferGrow, 1);
    EXPECT_TRUE(empty.Save("empty.bin", 0, -1));
    EXPECT_EQ(Saved("empty.bin"), "");
}

}  // namespace
