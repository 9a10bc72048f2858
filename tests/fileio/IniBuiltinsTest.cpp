// The ini_ built-ins: the one open document, its saving on close, and their errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "ScriptCalls.h"
// After ScriptCalls.h, whose helpers name GoogleTest's ::testing, which tw::testing would hide.
#include "../base/SaveAreaFixture.h"
#include "twvm/Value.h"

namespace {

using namespace tw;
using namespace tw::test;

// The script side holds one open document at a time, and it outlives a single call. Tests
// therefore open, change and close it in sequence, and the helpers read from whichever document is
// open at that moment.
class IniBuiltins : public tw::testing::SaveAreaTest {
protected:
    // Closes whatever document a test left open, so it cannot leak into the next one. The close
    // may still write to the save area, so it comes before the base class tears down; with nothing
    // open it does no harm.
    void TearDown() override {
        CallGlobal("ini_close", {});
        SaveAreaTest::TearDown();
    }
    // The fallback is a script value and not a string, so a test can pass a number and see how it
    // is returned. The default marker makes a missing key distinct from an empty value.
    static std::string ReadString(const char* section, const char* key, twval fallback = Str("<default>")) {
        return TextOf(CallGlobal("ini_read_string", {Str(section), Str(key), fallback}));
    }
    static double ReadReal(const char* section, const char* key, double fallback) {
        return ValueDouble(CallGlobal("ini_read_real", {Str(section), Str(key), BoxDouble(fallback)}));
    }
    // Compares with kTrue itself, so a result that merely counts as true, such as the number 1 in
    // another form, is not what the test asks for.
    static bool Exists(const char* section, const char* key) {
        return CallGlobal("ini_key_exists", {Str(section), Str(key)}) == kTrue;
    }
    static bool SectionExists(const char* section) { return CallGlobal("ini_section_exists", {Str(section)}) == kTrue; }
    // The folder has to exist, because std::filesystem::is_empty throws on a missing path.
    bool SaveAreaIsEmpty() { return std::filesystem::is_empty(root / "proj"); }
};

TEST_F(IniBuiltins, WithoutADocumentReadsWritesAndChangesRaise) {
    RecordErrors errors;
    // Makes sure no document is open, whatever ran before, since each row below depends on that.
    CallGlobal("ini_close", {});
    const struct {
        const char* name;
        std::vector<twval> args;
        const char* raised;
    } cases[] = {
        {"ini_read_string", {Str("s"), Str("k"), Str("d")}, "0:Trying to read from undefined INI file"},
        {"ini_read_real", {Str("s"), Str("k"), BoxDouble(1)}, "0:Trying to read from undefined INI file"},
        {"ini_key_exists", {Str("s"), Str("k")}, "0:Trying to read from undefined INI file"},
        {"ini_section_exists", {Str("s")}, "0:Trying to read from undefined INI file"},
        {"ini_write_string", {Str("s"), Str("k"), Str("v")}, "0:Trying to write to undefined INI file"},
        {"ini_write_real", {Str("s"), Str("k"), BoxDouble(1)}, "0:Trying to write to undefined INI file"},
        {"ini_key_delete", {Str("s"), Str("k")}, "0:Trying to change undefined INI file"},
        {"ini_section_delete", {Str("s")}, "0:Trying to change undefined INI file"},
    };
    // Here the text is compared with its kind, the "0:" in front. Reading, writing and deleting
    // each have their own wording.
    for (const auto& c : cases) EXPECT_EQ(Raised(c.name, c.args), c.raised) << c.name;
    // Closing nothing is no error and gives the empty text.
    EXPECT_EQ(TextOf(CallGlobal("ini_close", {})), "");
}

TEST_F(IniBuiltins, ValuesAreTextAndNamesAreCaseSensitive) {
    CallGlobal("ini_open_from_string", {Str("[Sound]\nVolume=abc\n")});
    // Reals are stored as text with six decimals, so 1.5 becomes "1.500000" and still reads back
    // as 1.5.
    CallGlobal("ini_write_real", {Str("Sound"), Str("Gain"), BoxDouble(1.5)});
    EXPECT_EQ(ReadString("Sound", "Gain"), "1.500000");
    EXPECT_EQ(ReadReal("Sound", "Gain", 9), 1.5);
    // A value that is no number reads as 0, not as the default.
    EXPECT_EQ(ReadReal("Sound", "Volume", 7), 0);
    // The default applies when the key is missing, in contrast to the unreadable value just above.
    EXPECT_EQ(ReadReal("Sound", "Missing", 7), 7);
    // A missing key gives its default as text.
    EXPECT_EQ(ReadString("Sound", "Missing", BoxDouble(5)), "5");
    EXPECT_EQ(ReadString("Sound", "Volume"), "abc");
    EXPECT_EQ(ReadString("Sound", "volume"), "<default>");
    EXPECT_EQ(ReadString("sound", "Volume"), "<default>");
    EXPECT_TRUE(Exists("Sound", "Volume"));
    EXPECT_FALSE(Exists("Sound", "volume"));
    EXPECT_TRUE(SectionExists("Sound"));
    EXPECT_FALSE(SectionExists("sound"));
    // Leading white space is skipped and as much as forms a number is read.
    CallGlobal("ini_write_string", {Str("Sound"), Str("Text"), Str("  12.5e1x")});
    EXPECT_EQ(ReadReal("Sound", "Text", 0), 125);
}

TEST_F(IniBuiltins, LargeRealsAreStoredInFull) {
    CallGlobal("ini_open_from_string", {Str("")});
    CallGlobal("ini_write_real", {Str("s"), Str("big"), BoxDouble(1e300)});
    CallGlobal("ini_write_real", {Str("s"), Str("low"), BoxDouble(-1e300)});
    const std::string big = ReadString("s", "big");
    EXPECT_EQ(big.size(), 308u);  // 301 digits, the point and six decimals
    EXPECT_EQ(big.substr(big.size() - 7), ".000000");
    // Because all digits are kept, parsing the text gives back exactly the same double; a
    // shortened or cut-off text would fail here.
    EXPECT_EQ(ReadReal("s", "big", 0), 1e300);
    EXPECT_EQ(ReadReal("s", "low", 0), -1e300);
}

TEST_F(IniBuiltins, DocumentFromTextIsNeverSaved) {
    CallGlobal("ini_open_from_string", {Str("[a]\nx=1\n")});
    // Section b is new, and the text returned at the close lists it ahead of the existing section
    // a.
    CallGlobal("ini_write_string", {Str("b"), Str("y"), Str("two words")});
    CallGlobal("ini_write_string", {Str("SYSTEM_COMMAND"), Str("INI_FILE_FLUSH"), Str("NOW")});
    // Writing the document out normalizes it: lines end in \r\n and values are quoted, so x=1
    // becomes x="1". The flush command leaves no section behind.
    EXPECT_EQ(TextOf(CallGlobal("ini_close", {})), "[b]\r\ny=\"two words\"\r\n[a]\r\nx=\"1\"\r\n");
    EXPECT_TRUE(SaveAreaIsEmpty());
    // The first close discarded the document, so a second one has nothing to return.
    EXPECT_EQ(TextOf(CallGlobal("ini_close", {})), "");
}

TEST_F(IniBuiltins, ChangedDocumentIsSavedWhenTheNextOneOpens) {
    PutSave("first.ini", "[s]\nk=1\n");
    PutSave("second.ini", "[t]\nk=2\n");
    CallGlobal("ini_open", {Str("first.ini")});
    CallGlobal("ini_write_string", {Str("s"), Str("k"), Str("changed")});
    // Opening another document closes the current one first, and that is what saves first.ini;
    // there is no explicit close here.
    CallGlobal("ini_open", {Str("second.ini")});
    EXPECT_EQ(Saved("first.ini"), "[s]\r\nk=\"changed\"\r\n");
    EXPECT_EQ(ReadString("t", "k"), "2");
    // Unchanged: the file is left as it was written.
    CallGlobal("ini_open", {Str("first.ini")});
    // Saving would have rewritten the line ends and added quotes, so the untouched \n and bare 2
    // prove that no write took place.
    EXPECT_EQ(Saved("second.ini"), "[t]\nk=2\n");
    // An empty name keeps the open document.
    CallGlobal("ini_open", {Str("")});
    // The value was saved as "changed" in quotes, and reading it back strips them.
    EXPECT_EQ(ReadString("s", "k"), "changed");
}

TEST_F(IniBuiltins, DeletionsAreSavedOnClose) {
    PutSave("cfg.ini", "[keep]\na=1\nb=2\n[drop]\nc=3\n");
    CallGlobal("ini_open", {Str("cfg.ini")});
    CallGlobal("ini_key_delete", {Str("keep"), Str("a")});
    CallGlobal("ini_section_delete", {Str("drop")});
    EXPECT_FALSE(Exists("keep", "a"));
    EXPECT_FALSE(SectionExists("drop"));
    const std::string text = TextOf(CallGlobal("ini_close", {}));
    // Only the deleted key goes; its section stays because b is still in it.
    EXPECT_EQ(text, "[keep]\r\nb=\"2\"\r\n");
    // The text returned by the close is the same text that was saved.
    EXPECT_EQ(Saved("cfg.ini"), text);
}

TEST_F(IniBuiltins, DeletingWhatIsMissingLeavesTheFileAlone) {
    PutSave("cfg.ini", "[keep]\na=1\n");
    CallGlobal("ini_open", {Str("cfg.ini")});
    // Covers three misses: an unknown key in a known section, a key in an unknown section, and an
    // unknown section. None may mark the document as changed, or the close would rewrite the file
    // with \r\n and quotes.
    CallGlobal("ini_key_delete", {Str("keep"), Str("zz")});
    CallGlobal("ini_key_delete", {Str("none"), Str("a")});
    CallGlobal("ini_section_delete", {Str("none")});
    CallGlobal("ini_close", {});
    EXPECT_EQ(Saved("cfg.ini"), "[keep]\na=1\n");
}

TEST_F(IniBuiltins, BundleFileIsReadAndItsChangesGoToTheSaveArea) {
    PutBundle("shipped.ini", "\xEF\xBB\xBF[s]\nk=bundle\n");
    CallGlobal("ini_open", {Str("shipped.ini")});
    EXPECT_EQ(ReadString("s", "k"), "bundle");  // the byte-order mark is skipped
    CallGlobal("ini_write_string", {Str("s"), Str("k"), Str("mine")});
    CallGlobal("ini_close", {});
    // The saved copy starts directly at the section, without the byte-order mark of the bundle's
    // file.
    EXPECT_EQ(Saved("shipped.ini"), "[s]\r\nk=\"mine\"\r\n");
    // The save area's copy comes first from now on.
    CallGlobal("ini_open", {Str("shipped.ini")});
    EXPECT_EQ(ReadString("s", "k"), "mine");
}

TEST_F(IniBuiltins, MissingFileStartsEmptyAndIsCreatedByAWrite) {
    CallGlobal("ini_open", {Str("settings/new.ini")});
    EXPECT_FALSE(SectionExists("s"));
    CallGlobal("ini_close", {});
    EXPECT_EQ(Saved("settings/new.ini"), "<missing>") << "an unchanged document writes nothing";
    CallGlobal("ini_open", {Str("settings/new.ini")});
    // The first open and close created nothing, so the file and its settings folder appear because
    // of this write.
    CallGlobal("ini_write_real", {Str("s"), Str("n"), BoxDouble(-2)});
    CallGlobal("ini_close", {});
    EXPECT_EQ(Saved("settings/new.ini"), "[s]\r\nn=\"-2.000000\"\r\n");
}

TEST_F(IniBuiltins, FlushCommandSavesANamedDocumentAtOnce) {
    CallGlobal("ini_open", {Str("flush.ini")});
    CallGlobal("ini_write_string", {Str("s"), Str("k"), Str("v")});
    // A write changes just the document in memory; without the flush, the file would appear at the
    // close or the next open.
    EXPECT_EQ(Saved("flush.ini"), "<missing>");
    CallGlobal("ini_write_string", {Str("SYSTEM_COMMAND"), Str("INI_FILE_FLUSH"), Str("NOW")});
    EXPECT_EQ(Saved("flush.ini"), "[s]\r\nk=\"v\"\r\n");
    // The command is carried out and not stored, so it shows up neither as a section nor in the
    // saved text.
    EXPECT_FALSE(SectionExists("SYSTEM_COMMAND"));
}

TEST_F(IniBuiltins, ArgumentErrorsNameTheArgument) {
    CallGlobal("ini_open_from_string", {Str("")});
    // An array cannot be converted to a real, and the message has to contain the text "db".
    EXPECT_NE(Raised("ini_write_real", {Str("s"), Str("k"), ArrayValue({})}).find("db"), std::string::npos);
    // Passing one argument where the other tests pass three must raise, but the wording is left
    // open.
    EXPECT_NE(Raised("ini_read_string", {Str("s")}), "<nothing raised>");
}

}  // namespace
