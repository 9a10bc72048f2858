/*
 * Writes small files with tw::WAD, reads them back from disk and compares single bytes and words
 * with positions worked out by hand. Finish adds the STRG chunk and completes the file, while
 * Close ends it without one, which keeps the raw-write tests short. Most positions follow from one
 * layout: an 8-byte FORM header, zeros up to 16, then the first chunk's tag and size, so its
 * payload starts at 24. A file is read only after Finish or Close, when its bytes and patched
 * words are on disk.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "wad/Wad.h"

namespace {

using tw::WAD;
using Bytes = std::vector<uint8_t>;

// The process id in the folder name keeps parallel runs apart. Tests in one process share the
// folder, so each uses a file name of its own.
std::string TempPath(const std::string& name) {
    auto dir = std::filesystem::temp_directory_path() / ("wad_writer_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

// A file that cannot be opened gives an empty result rather than an error.
Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Needs four bytes from `at` on, as nothing is checked here. The top byte is made unsigned before
// the shift, since a value of 0x80 or more would not fit an int.
uint32_t Le32(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

TEST(WadWriter, EmptyWriterGivesExactly28Bytes) {
    std::string path = TempPath("empty.wad");
    WAD wad(path, "empty", false);
    EXPECT_TRUE(wad.Finish());
    // The form size 0x14 is 20, the 28 bytes less the 8-byte header. The zeros from 8 to 15 align
    // STRG to 16, and its payload is a count of 0.
    const Bytes expected = {0x46, 0x4F, 0x52, 0x4D, 0x14, 0,    0, 0, 0, 0, 0, 0, 0, 0,
                            0,    0,    0x53, 0x54, 0x52, 0x47, 4, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(ReadAll(path), expected);
}

TEST(WadWriter, TagsAreBlankPaddedAndReversedBigEndian) {
    const struct {
        bool bigEndian;
        const char* tag;
        Bytes bytes;
    } cases[] = {
        {false, "AB", {'A', 'B', ' ', ' '}},      {true, "AB", {' ', ' ', 'B', 'A'}},
        {false, "FORM", {'F', 'O', 'R', 'M'}},    {true, "FORM", {'M', 'R', 'O', 'F'}},
        {false, "TOOLONG", {'T', 'O', 'O', 'L'}},
    };
    // The tag is first padded or cut to four characters and then reversed, so "AB" gives two
    // blanks, 'B', 'A' in big-endian order.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + (c.bigEndian ? " big-endian" : " little-endian"));
        std::string path = TempPath("tag.wad");
        {
            WAD wad(path, "", c.bigEndian);
            wad.WriteTag(c.tag);
            ASSERT_TRUE(wad.Close());
        }
        Bytes b = ReadAll(path);
        // 8 header bytes and the tag: WriteTag adds no alignment, unlike BeginChunk.
        ASSERT_EQ(b.size(), 12u);
        // The FORM header comes first in the writer's own byte order.
        EXPECT_EQ(Bytes(b.begin(), b.begin() + 4),
                  c.bigEndian ? Bytes({'M', 'R', 'O', 'F'}) : Bytes({'F', 'O', 'R', 'M'}));
        EXPECT_EQ(Bytes(b.begin() + 8, b.end()), c.bytes);
    }
}

TEST(WadWriter, ScalarsFollowTheByteOrderAndBytesDoNot) {
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian);
        std::string path = TempPath("scalars.wad");
        {
            WAD wad(path, "", bigEndian);
            wad.WriteUInt32(0x11223344);
            // Only the low 16 bits, 0xCCDD, are written. The values follow each other without
            // padding, so the body is 4 + 2 + 8 + 4 + 2 + 1 = 21 bytes.
            wad.WriteUInt16(0xAABBCCDD);
            wad.WriteUInt64(0x0102030405060708ull);
            wad.WriteFloat(1.0f);
            wad.WriteBytes("xy", 2);
            wad.WriteByte(0x7F);
            ASSERT_TRUE(wad.Close());
        }
        Bytes b = ReadAll(path);
        Bytes body(b.begin() + 8, b.end());
        Bytes expected =
            bigEndian
                ? Bytes{0x11, 0x22, 0x33, 0x44, 0xCC, 0xDD, 1, 2, 3, 4, 5, 6, 7, 8, 0x3F, 0x80, 0, 0, 'x', 'y', 0x7F}
                : Bytes{0x44, 0x33, 0x22, 0x11, 0xDD, 0xCC, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0x80, 0x3F, 'x', 'y', 0x7F};
        EXPECT_EQ(body, expected);
    }
}

TEST(WadWriter, PointerReferencesBeforeAndAfterTheMarkHoldTheSamePosition) {
    std::string path = TempPath("pointers.wad");
    // Only the addresses matter, as keys that link a reference to its mark.
    int target = 0, other = 0;
    {
        WAD wad(path);
        wad.BeginChunk("AAAA");
        wad.WritePointerRef(&target);  // at 24
        wad.WritePointerRef(&other);   // at 28, never marked
        wad.WriteUInt32(0xEEEEEEEE);
        // Marks the current position, so it must come right before the record's first write. The
        // reference at 24 is filled in afterwards, while the one at 40 already knows the position.
        wad.MarkPointer(&target);  // record at 36
        wad.WriteUInt32(0xDDDDDDDD);
        wad.WritePointerRef(&target);  // at 40
        ASSERT_TRUE(wad.Finish());
    }
    Bytes b = ReadAll(path);
    EXPECT_EQ(Le32(b, 24), 36u);
    EXPECT_EQ(Le32(b, 28), 0u);
    EXPECT_EQ(Le32(b, 36), 0xDDDDDDDDu);
    EXPECT_EQ(Le32(b, 40), 36u);
}

TEST(WadWriter, OneTextUsedByTwoChunksHasOneEntryAndTextsAreSorted) {
    std::string path = TempPath("strings.wad");
    {
        WAD wad(path);
        wad.BeginChunk("AAAA");
        wad.WriteStringRef("shared");  // at 24
        // A missing text is stored as 0 and gets no pool entry, unlike the empty text below, which
        // gets one.
        wad.WriteStringRef(std::nullopt);
        wad.BeginChunk("BBBB");        // at 32
        wad.WriteStringRef("shared");  // at 40
        wad.WriteStringRef("");
        wad.WriteStringRef("Zebra");
        ASSERT_TRUE(wad.Finish());
    }
    Bytes b = ReadAll(path);
    EXPECT_EQ(Le32(b, 28), 0u);
    EXPECT_EQ(Le32(b, 24), Le32(b, 40));
    // STRG at 64: count 3, then "" < "Zebra" < "shared" in byte order, back to back.
    ASSERT_EQ(std::string(b.begin() + 64, b.begin() + 68), "STRG");
    // An entry takes 4 bytes of length, the text and a zero byte: 76 + 5 = 81 for the empty text,
    // 81 + 10 = 91 for "Zebra", 91 + 11 = 102 for "shared". References hold the position of the
    // length word.
    EXPECT_EQ(Le32(b, 72), 3u);
    EXPECT_EQ(Le32(b, 44), 76u);
    EXPECT_EQ(Le32(b, 76), 0u);
    EXPECT_EQ(Le32(b, 48), 81u);
    EXPECT_EQ(Le32(b, 81), 5u);
    EXPECT_EQ(std::string(b.begin() + 85, b.begin() + 91), std::string("Zebra\0", 6));
    EXPECT_EQ(Le32(b, 40), 91u);
    EXPECT_EQ(Le32(b, 91), 6u);
    EXPECT_EQ(b.size(), 91u + 4 + 6 + 1);
    EXPECT_EQ(Le32(b, 68), b.size() - 72);
    EXPECT_EQ(Le32(b, 4), b.size() - 8);
}

TEST(WadWriter, BigEndianSizesAndReferencesLeaveTextBytesAsTheyAre) {
    std::string path = TempPath("big-endian.wad");
    {
        WAD wad(path, "", true);
        wad.BeginChunk("AB");
        wad.WriteStringRef("hi");  // at 24
        ASSERT_TRUE(wad.Finish());
    }
    Bytes b = ReadAll(path);
    auto be32 = [&](size_t at) {
        return (static_cast<uint32_t>(b[at]) << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
    };
    ASSERT_EQ(b.size(), 51u);  // 16 + AB chunk (8 + 4, padded to 32) + STRG (8 + 4 + 4 + 3)
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), Bytes({'M', 'R', 'O', 'F'}));
    EXPECT_EQ(be32(4), 43u);
    EXPECT_EQ(Bytes(b.begin() + 16, b.begin() + 20), Bytes({' ', ' ', 'B', 'A'}));
    // The size 8 is the 4-byte reference and 4 bytes of padding up to 32. The reference 44 is STRG
    // at 32 plus its 8-byte header and 4-byte count.
    EXPECT_EQ(be32(20), 8u);
    EXPECT_EQ(be32(24), 44u);
    EXPECT_EQ(Bytes(b.begin() + 32, b.begin() + 36), Bytes({'G', 'R', 'T', 'S'}));
    EXPECT_EQ(be32(36), 11u);
    EXPECT_EQ(be32(40), 1u);
    EXPECT_EQ(be32(44), 2u);
    EXPECT_EQ(std::string(b.begin() + 48, b.end()), std::string("hi\0", 3));
}

TEST(WadWriter, ChunkAlignmentPadsIntoThePreviousChunk) {
    const struct {
        const char* tag;
        int flags;
        int alignment;
        uint32_t before;  // bytes of the first chunk's payload
        uint32_t tagAt;
    } cases[] = {
        {"CHNK", 1, -1, 8, 32},  // 16 + 8 + 8 = 32: already aligned, no padding
        {"CHNK", 1, -1, 9, 48}, {"TXTR", 10, 128, 9, 128}, {"AUDO", 4, 4, 9, 36}, {"AUDO", 4, 4, 12, 36},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " after " + std::to_string(c.before));
        std::string path = TempPath("align.wad");
        {
            WAD wad(path);
            wad.BeginChunk("GEN8");
            for (uint32_t i = 0; i < c.before; ++i) wad.WriteByte(0xAB);
            wad.BeginChunk(c.tag, c.flags, c.alignment);
            wad.WriteUInt32(7);
            ASSERT_TRUE(wad.Finish());
        }
        Bytes b = ReadAll(path);
        ASSERT_EQ(std::string(b.begin() + c.tagAt, b.begin() + c.tagAt + 4), c.tag);
        // The first chunk's size runs to the new tag, padding included.
        EXPECT_EQ(Le32(b, 20), c.tagAt - 24);
        EXPECT_EQ(Le32(b, c.tagAt + 8), 7u);
    }
}

TEST(WadWriter, AlignmentToAnOffsetAndOddAlignmentsEnd) {
    // Bit 0x10 pads on to `offset` within the alignment; an offset past the alignment counts with its
    // low bits only, and an alignment of 0 pads nothing, so neither pads forever.
    const struct {
        int flags, alignment, offset;
        uint32_t tagAt;
    } cases[] = {
        {0x10, 16, 4, 36},   // 25 -> 32 -> 36
        {0x10, 16, 20, 36},  // 20 & 15 = 4
        {0x10, -1, -1, 32}, {1, 0, -1, 25}, {0x10, 0, 5, 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.flags) + " " + std::to_string(c.alignment) + " " + std::to_string(c.offset));
        std::string path = TempPath("offset.wad");
        {
            WAD wad(path);
            wad.BeginChunk("GEN8");
            wad.WriteByte(1);
            wad.BeginChunk("NEXT", c.flags, c.alignment, c.offset);
            ASSERT_TRUE(wad.Close());
        }
        Bytes b = ReadAll(path);
        ASSERT_GE(b.size(), c.tagAt + 4);
        EXPECT_EQ(std::string(b.begin() + c.tagAt, b.begin() + c.tagAt + 4), "NEXT");
        // With the tag at 36 the first chunk's size is 12, one byte written and 11 of padding;
        // with the tag at 25 it is 1.
        EXPECT_EQ(Le32(b, 20), c.tagAt - 24);
    }
}

TEST(WadWriter, EndFormWithoutAChunkPatchesOnlyTheFormSize) {
    std::string path = TempPath("nested.wad");
    {
        WAD wad(path);
        wad.BeginChunk("OUTR");
        wad.BeginForm();  // at 24
        wad.WriteUInt32(0x01020304);
        // The inner form has no chunk to close, so this call may patch only the size at 28: 36 -
        // 32 = 4. Patching a chunk size as well would overwrite other data.
        wad.EndForm();
        // Closes the outer form together with its open chunk OUTR, giving 36 - 24 = 12 and 36 - 8
        // = 28.
        wad.EndForm();
        ASSERT_TRUE(wad.Close());
    }
    Bytes b = ReadAll(path);
    ASSERT_EQ(b.size(), 36u);
    EXPECT_EQ(Le32(b, 24), 0x4D524F46u);  // inner "FORM"
    EXPECT_EQ(Le32(b, 28), 4u);           // inner size only
    EXPECT_EQ(Le32(b, 32), 0x01020304u);  // untouched
    EXPECT_EQ(Le32(b, 20), 12u);          // the outer chunk runs to the end
    EXPECT_EQ(Le32(b, 4), 28u);
}

TEST(WadWriter, RecordListPatchesEachSlotWithItsRecordStart) {
    std::string path = TempPath("records.wad");
    {
        WAD wad(path);
        wad.BeginChunk("LIST");
        // Record i is i + 1 bytes long, so the starts are unevenly spaced and a slot patched with
        // the wrong record shows. The count is at 24, the three slots at 28 to 39, and the records
        // start at 40, 41 and 43.
        tw::WriteRecordList(wad, 3, [&](size_t i) {
            for (size_t k = 0; k <= i; ++k) wad.WriteByte(static_cast<uint8_t>(i));
        });
        ASSERT_TRUE(wad.Finish());
    }
    Bytes b = ReadAll(path);
    EXPECT_EQ(Le32(b, 24), 3u);
    EXPECT_EQ(Le32(b, 28), 40u);
    EXPECT_EQ(Le32(b, 32), 41u);
    EXPECT_EQ(Le32(b, 36), 43u);
    EXPECT_EQ(b[43], 2);
}

TEST(WadWriter, AnUnopenableOutputIsReportedAsFailure) {
    // TempPath creates only its own folder, so the one named here does not exist and the opening
    // fails in the constructor. Later writes must be harmless, and Finish still has to report the
    // failure.
    WAD wad(TempPath("no-such-folder/x/game.wad"));
    EXPECT_TRUE(wad.Failed());
    EXPECT_NE(wad.ErrorText().find("cannot open"), std::string::npos);
    wad.BeginChunk("ABCD");
    wad.WriteUInt32(1);
    EXPECT_FALSE(wad.Finish());
}

TEST(WadWriter, AFileReachingTheSizeLimitIsReportedAsFailure) {
    // The cap stands in for 2 GiB, which a test cannot afford to write.
    std::string path = TempPath("big.wad");
    WAD wad(path);
    wad.SetSizeLimit(64);
    wad.BeginChunk("DATA");
    // 16 + 8 + 40 bytes come to exactly 64, which is still allowed. The next 100 bytes go past the
    // limit, and the file on disk must not grow beyond it.
    for (int i = 0; i < 10; ++i) wad.WriteUInt32(i);
    EXPECT_FALSE(wad.Failed());
    wad.WriteBytes(std::string(100, 'x').data(), 100);
    EXPECT_TRUE(wad.Failed());
    EXPECT_FALSE(wad.Finish());
    EXPECT_LE(ReadAll(path).size(), 64u);
}

}  // namespace
