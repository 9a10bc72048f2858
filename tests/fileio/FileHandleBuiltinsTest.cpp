/*
 * Drives the script built-ins for text and binary file handles by name and checks what they
 * return, raise, log and leave on disk. Arguments are boxed into script values, the call goes
 * through CallGlobal, and the result is converted back to a C++ type for comparison. Handles are
 * plain numbers, so many expectations depend on the order of earlier opens and closes in the same
 * test. Reads may come from the save area or the bundle, while expected writes are looked for in
 * the save area.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FileAreaFixture.h"
#include "LogCapture.h"
#include "ScriptCalls.h"
#include "twvm/Converters.h"

namespace tw::filetest {
namespace {

using test::CallGlobal;
using test::LogCapture;
using test::Str;
using test::TextOf;

using FileHandles = FileArea;

twval Num(double d) { return BoxDouble(d); }
// The three wrappers differ just in how they convert the script result. They take the arguments by
// value and move them on, so a caller can pass a braced list or a copy from a table.
double Number(const char* name, std::vector<twval> args = {}) { return ArgToReal(CallGlobal(name, std::move(args))); }
std::string String(const char* name, std::vector<twval> args) { return TextOf(CallGlobal(name, std::move(args))); }
bool Flag(const char* name, std::vector<twval> args) { return ArgToBool(CallGlobal(name, std::move(args))); }

// The message of the error a call raises, without its kind.
std::string ErrorOf(const char* name, std::vector<twval> args) {
    test::RecordErrors errors;
    const std::string raised = test::Raised(name, std::move(args));
    // Cuts at the first colon, so a later colon in the message survives: "0:Trying to close" gives
    // "Trying to close". Text without a colon, such as "<nothing raised>", comes back whole, which
    // lets a test assert that no error occurred.
    const size_t colon = raised.find(':');
    return colon == std::string::npos ? raised : raised.substr(colon + 1);
}

TEST_F(FileHandles, ThirtyOneHandlesOfEachKind) {
    std::vector<double> text;
    // Handles count up from 1, so the 31 opens fill slots 1 to 31 and the next open has none left.
    for (int i = 0; i < 31; ++i) text.push_back(Number("file_text_open_from_string", {Str("x")}));
    EXPECT_EQ(text.front(), 1);
    EXPECT_EQ(text.back(), 31);
    EXPECT_EQ(ErrorOf("file_text_open_from_string", {Str("x")}), "Cannot open another file (maximum exceeded).");
    // Opening for writing meets the same limit as opening from a string, since both draw on one
    // text table.
    EXPECT_EQ(ErrorOf("file_text_open_write", {Str("w.txt")}), "Cannot open another file (maximum exceeded).");
    // The binary table is its own; a freed handle is the lowest free one again.
    EXPECT_EQ(Number("file_bin_open", {Str("b.bin"), Num(1)}), 1);
    // Any slot in the middle shows the reuse rule: with 1 to 6 and 8 to 31 still taken, the next
    // open must return 7.
    CallGlobal("file_text_close", {Num(7)});
    EXPECT_EQ(Number("file_text_open_from_string", {Str("y")}), 7);
}

TEST_F(FileHandles, MisuseRaisesTheHandleErrors) {
    const double reading = Number("file_text_open_from_string", {Str("abc")});
    // The failed open takes no binary slot, so the binary handles in the table below are all
    // unopened.
    const double binary = Number("file_bin_open", {Str("b.bin"), Num(0)}) ;
    EXPECT_EQ(binary, -1);  // mode 0 of a missing file
    struct Case {
        const char* name;
        std::vector<twval> args;
        const char* error;
    };
    // For closing text, 0 and 32 lie just outside the range 1 to 31 and raise. A binary close is
    // stricter: handle 3 raises although it is a small number that was simply never opened. The
    // two writing rows use a text handle that is open, but for reading, so they test the mode and
    // not the number.
    const Case cases[] = {
        {"file_text_close", {Num(0)}, "Trying to close text file that has not been opened."},
        {"file_text_close", {Num(32)}, "Trying to close text file that has not been opened."},
        {"file_text_read_string", {Num(5)}, "File is not opened for reading."},
        {"file_text_eof", {Num(-1)}, "File is not opened for reading."},
        {"file_text_write_string", {Num(reading), Str("x")}, "File not opened for writing."},
        {"file_text_writeln", {Num(reading)}, "File not opened for writing."},
        {"file_bin_rewrite", {Num(3)}, "Trying to rewrite unopened file."},
        {"file_bin_close", {Num(3)}, "Trying to close unopened file."},
        {"file_bin_seek", {Num(3), Num(0)}, "File is not opened."},
        {"file_bin_size", {Num(40)}, "File is not opened."},
        {"file_bin_read_byte", {Num(0)}, "File is not opened."},
    };
    // The rows are const, so each call gets its own copy of the arguments; the name is printed to
    // tell which row failed.
    for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.name, c.args), c.error) << c.name;
    // Closing a free slot in range does nothing.
    EXPECT_EQ(ErrorOf("file_text_close", {Num(9)}), "<nothing raised>");
}

TEST_F(FileHandles, TextIsWrittenWithCarriageReturnsAndReadBackByLine) {
    const double out = Number("file_text_open_write", {Str("notes/a.txt")});
    ASSERT_GE(out, 1);
    // Mixes both line endings on purpose: the bare \n gains a \r, while the existing \r\n must not
    // become \r\r\n.
    CallGlobal("file_text_write_string", {Num(out), Str("one\ntwo\r\n")});
    // A real is followed by one space, which is why the saved line reads "0.5 " before its line
    // end.
    CallGlobal("file_text_write_real", {Num(out), Num(0.5)});
    CallGlobal("file_text_writeln", {Num(out)});
    CallGlobal("file_text_write_string", {Num(out), Str("")});
    EXPECT_EQ(Saved("notes/a.txt"), "<missing>");  // nothing reaches the disk before the close
    CallGlobal("file_text_close", {Num(out)});
    EXPECT_EQ(Saved("notes/a.txt"), "one\r\ntwo\r\n0.5 \r\n");

    const double in = Number("file_text_open_read", {Str("notes/a.txt")});
    EXPECT_FALSE(Flag("file_text_eoln", {Num(in)}));
    // Reading a string stops in front of the line end and does not consume it, so end-of-line
    // holds next and the following readln returns just "\r\n".
    EXPECT_EQ(String("file_text_read_string", {Num(in)}), "one");
    EXPECT_TRUE(Flag("file_text_eoln", {Num(in)}));
    EXPECT_EQ(String("file_text_readln", {Num(in)}), "\r\n");
    EXPECT_EQ(String("file_text_readln", {Num(in)}), "two\r\n");
    // Reading a real takes "0.5" and leaves the space and line end for the next readln.
    EXPECT_EQ(Number("file_text_read_real", {Num(in)}), 0.5);
    EXPECT_EQ(String("file_text_readln", {Num(in)}), " \r\n");
    EXPECT_TRUE(Flag("file_text_eof", {Num(in)}));
    // At the end of the text, further reads give an empty string and raise nothing.
    EXPECT_EQ(String("file_text_readln", {Num(in)}), "");
    EXPECT_EQ(String("file_text_read_string", {Num(in)}), "");
}

TEST_F(FileHandles, ReadingNumbersMarksAndPlaces) {
    const double numbers = Number("file_text_open_from_string", {Str("  12.5e1x \t y")});
    // The two leading blanks are skipped and the longest number is taken: 12.5e1 is 125, and
    // reading stops at the x, which stays for the next read.
    EXPECT_EQ(Number("file_text_read_real", {Num(numbers)}), 125);
    EXPECT_EQ(String("file_text_read_string", {Num(numbers)}), "x \t y");
    // No number: 0, with the blanks passed over.
    const double none = Number("file_text_open_from_string", {Str("   abc")});
    EXPECT_EQ(Number("file_text_read_real", {Num(none)}), 0);
    EXPECT_EQ(String("file_text_read_string", {Num(none)}), "abc");

    // Each hex escape ends where the next letter is no hex digit, as with the h and the t here.
    // Text starting with a to f would be absorbed into the escape.
    PutSave("bom.txt", "\xEF\xBB\xBFhi\xFFthere");
    PutSave("both.txt", "save copy");
    PutBundle("both.txt", "bundle copy");
    const double bom = Number("file_text_open_read", {Str("bom.txt")});
    EXPECT_EQ(String("file_text_read_string", {Num(bom)}), "hithere");  // the mark and 255 bytes are dropped
    // With the name present in both places, the save area wins over the bundle. This handle is not
    // closed and keeps slot 4.
    EXPECT_EQ(String("file_text_readln", {Num(Number("file_text_open_read", {Str("both.txt")}))}), "save copy");

    LogCapture log;
    EXPECT_EQ(Number("file_text_open_read", {Str("missing.txt")}), -1);
    EXPECT_EQ(log.Take(), "Failed to open file: missing.txt\n");
    // The failed open left its slot free.
    EXPECT_EQ(Number("file_text_open_from_string", {Str("")}), 5);
}

TEST_F(FileHandles, AppendingStartsFromTheBundleCopyOnce) {
    PutBundle("log/start.txt", "shipped\r\n");
    const double first = Number("file_text_open_append", {Str("log/start.txt")});
    CallGlobal("file_text_write_string", {Num(first), Str("added\n")});
    CallGlobal("file_text_close", {Num(first)});
    // The first append has no save copy, so it begins with the bundle's text and writes the
    // combined result to the save area.
    EXPECT_EQ(Saved("log/start.txt"), "shipped\r\nadded\r\n");
    EXPECT_EQ(Read(assets / "log/start.txt"), "shipped\r\n");
    const double second = Number("file_text_open_append", {Str("log/start.txt")});
    CallGlobal("file_text_write_string", {Num(second), Str("again")});
    CallGlobal("file_text_close", {Num(second)});
    // The second append finds the save copy and continues from it; starting from the bundle again
    // would lose "added". Closing adds no line end after "again".
    EXPECT_EQ(Saved("log/start.txt"), "shipped\r\nadded\r\nagain");
}

TEST_F(FileHandles, BinaryModesReadWriteAndSize) {
    // Mode 1: a new file; seeking past the end and writing fills the gap with zeros.
    const double out = Number("file_bin_open", {Str("bin/data.bin"), Num(1)});
    ASSERT_GE(out, 1);
    CallGlobal("file_bin_seek", {Num(out), Num(10)});
    // Just the low eight bits are stored: 0x1FF becomes 0xFF. Written at offset 10, it makes the
    // size 11 and moves the position to 11.
    CallGlobal("file_bin_write_byte", {Num(out), Num(0x1FF)});
    EXPECT_EQ(Number("file_bin_size", {Num(out)}), 11);
    EXPECT_EQ(Number("file_bin_position", {Num(out)}), 11);
    // A negative target is clamped to the start. The position is then 0 with 11 bytes ahead, so
    // the read error that follows comes from the mode and not from the end of the file.
    CallGlobal("file_bin_seek", {Num(out), Num(-4)});
    EXPECT_EQ(Number("file_bin_position", {Num(out)}), 0);
    EXPECT_EQ(ErrorOf("file_bin_read_byte", {Num(out)}), "Error reading byte.");  // write-only
    CallGlobal("file_bin_close", {Num(out)});
    // The zeros are built by count because a literal holding \0 would be cut at the first one when
    // converted to std::string.
    EXPECT_EQ(Saved("bin/data.bin"), std::string(10, '\0') + "\xFF");

    // Mode 0 reads and never writes.
    const double in = Number("file_bin_open", {Str("bin/data.bin"), Num(0)});
    CallGlobal("file_bin_write_byte", {Num(in), Num(7)});
    CallGlobal("file_bin_seek", {Num(in), Num(10)});
    // The byte reads back as unsigned, 255 and not -1, and moves the position to 11, the end.
    EXPECT_EQ(Number("file_bin_read_byte", {Num(in)}), 255);
    EXPECT_EQ(ErrorOf("file_bin_read_byte", {Num(in)}), "Error reading byte.");  // at the end
    CallGlobal("file_bin_close", {Num(in)});
    EXPECT_EQ(Saved("bin/data.bin").size(), 11u);

    // Mode 2 keeps the content; closed unwritten it leaves the file as it was.
    PutSave("three.bin", "abc");
    const double both = Number("file_bin_open", {Str("three.bin"), Num(2)});
    EXPECT_EQ(Number("file_bin_read_byte", {Num(both)}), 'a');
    CallGlobal("file_bin_close", {Num(both)});
    EXPECT_EQ(Saved("three.bin"), "abc");
    const double edit = Number("file_bin_open", {Str("three.bin"), Num(2)});
    CallGlobal("file_bin_seek", {Num(edit), Num(1)});
    // Overwrites in place: only offset 1 changes, and the bytes around it survive the save.
    CallGlobal("file_bin_write_byte", {Num(edit), Num('Z')});
    CallGlobal("file_bin_close", {Num(edit)});
    EXPECT_EQ(Saved("three.bin"), "aZc");

    // Rewrite empties the file and makes the handle write-only.
    const double again = Number("file_bin_open", {Str("three.bin"), Num(2)});
    CallGlobal("file_bin_rewrite", {Num(again)});
    EXPECT_EQ(Number("file_bin_size", {Num(again)}), 0);
    for (int b : {1, 2, 3}) CallGlobal("file_bin_write_byte", {Num(again), Num(b)});
    // The size counts the new bytes while the handle is still open, before the close saves them.
    EXPECT_EQ(Number("file_bin_size", {Num(again)}), 3);
    EXPECT_EQ(ErrorOf("file_bin_read_byte", {Num(again)}), "Error reading byte.");
    CallGlobal("file_bin_close", {Num(again)});
    EXPECT_EQ(Saved("three.bin"), "\x01\x02\x03");
}

// A binary handle on a shipped file saves into the save area at the same place.
TEST_F(FileHandles, BinaryWritesNeverChangeTheBundle) {
    PutBundle("level.dat", "AB");
    const double handle = Number("file_bin_open", {Str("level.dat"), Num(2)});
    ASSERT_GE(handle, 1);
    CallGlobal("file_bin_write_byte", {Num(handle), Num('X')});
    // This bundle lies outside the program's folder, so the save area has no place for it: the
    // lost write is logged, not passed over.
    LogCapture log(log::kError);
    // The write is saved at the close, so the capture has to exist before this call to see the
    // failure.
    CallGlobal("file_bin_close", {Num(handle)});
    EXPECT_EQ(Read(assets / "level.dat"), "AB");
    EXPECT_NE(log.Take().find("Failed to save file: " + (assets / "level.dat").string() + "\n"), std::string::npos);

    // A name outside the save area opens nothing.
    EXPECT_EQ(Number("file_text_open_write", {Str("/etc/korvel-test.txt")}), -1);
    EXPECT_NE(log.Take().find("Failed to open file: /etc/korvel-test.txt\n"), std::string::npos);
    // Text and binary opens both return -1 for a refused name but log different messages, so each
    // is checked separately.
    EXPECT_EQ(Number("file_bin_open", {Str("/etc/korvel-test.bin"), Num(1)}), -1);
    EXPECT_NE(log.Take().find("Error opening binary file /etc/korvel-test.bin\n"), std::string::npos);
}

}  // namespace
}  // namespace tw::filetest
