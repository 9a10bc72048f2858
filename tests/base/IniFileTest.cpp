/*
 * Checks the parsing, editing and writing back of INI text, first on documents held in memory and
 * then on files in a save area and a bundle. Two small wrappers pair Init with Destroy, so a
 * document lives as long as the test's variable. Edits set the dirty flag, and ToText both returns
 * the text form and, for a changed document with a file name, saves it. That is why several file
 * tests call ToText and throw the text away.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/IniFile.h"
#include "base/VXStd.h"
#include "SaveAreaFixture.h"

namespace {

using namespace tw;

// A document parsed from a string, destroyed at the end of the test.
struct Doc : IniFile {
    // Some callers pass a temporary, such as the result of Text(), and look values up later, so
    // the parsed document must not point into source once this returns.
    explicit Doc(const std::string& source) {
        Init();
        OpenFromText(source.c_str());
    }
    ~Doc() { Destroy(); }

    std::string Value(const char* section, const char* key) const {
        const IniKey* k = FindKey(section, key);
        return k ? k->value : "<none>";
    }
    // Not const, because ToText also clears the dirty flag. The block it returns belongs to the
    // caller, so it is copied into the string before VXStd_Free releases it.
    std::string Text() {
        char* t = ToText();
        std::string s = t;
        VXStd_Free(t);
        return s;
    }
};

TEST(IniFile, ParsedValues) {
    const struct {
        const char* source;
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"[s]\nk=v\n", "s", "k", "v"},
        {"[s]\r\nk = v \r\n", "s", "k", "v"},
        {"[s]\nk=v   ; comment\n", "s", "k", "v"},
        {"[s]\nk=v\t# comment\n", "s", "k", "v"},
        {"[s]\nk=\" v ; kept \" trailing\n", "s", "k", " v ; kept "},
        {"[s]\nk='single'\n", "s", "k", "single"},
        {"[s]\nk=\"open\nnext=1\n", "s", "k", "open"},  // an unclosed quote ends at the line end
        {"[s]\nk=\"open\nnext=1\n", "s", "next", "1"},
        {"[s]\nk=", "s", "k", ""},                      // "=" is the last character
        {"[s]\nk=\nnext=2\n", "s", "k", "<none>"},      // "=" followed only by a line end
        {"[s]\nk=\nnext=2\n", "s", "next", "2"},
        {"[s]\nk= ; only a comment\nnext=3", "s", "k", "<none>"},
        {"; comment\n[s]\n# comment\nk=v\n", "s", "k", "v"},
        {"#c\n[s]\n;c\nk=v", "s", "k", "v"},
        {"[sec tion]\nk=v", "sec tion", "k", "v"},
        {"[]\nk=v", "", "k", "v"},
        {"[s]\nk ;#\t=v", "s", "k", "v"},               // white space and comment characters before "="
        {"[s]\na;b=v", "s", "a;b", "v"},
        {"[s]\nk=a=b", "s", "k", "a=b"},
        {"[s]\nK=v", "s", "k", "<none>"},               // case-sensitive
        {"\xEF\xBB\xBF[s]\nk=v", "s", "k", "v"},          // byte-order mark
        {"[s]\nline\nk=v", "s", "line\nk", "v"},        // a line without "=" joins the next key
        {"k0=before\n[s]\nk=v", "s", "k0", "<none>"},   // keys before the first header are skipped
        {"[s] trailing\nk=v", "s", "trailing\nk", "v"},
        {"[s]\nk=v\n[s]\nk=w\n", "s", "k", "w"},        // the later section of two wins
        {"[s]\nk=1\nk=2\n", "s", "k", "2"},             // so does the later key
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        Doc doc(c.source);
        EXPECT_EQ(doc.Value(c.section, c.key), c.value);
        EXPECT_EQ(doc.text, nullptr);
        EXPECT_FALSE(doc.dirty);
    }
}

TEST(IniFile, UnterminatedHeaderEndsTheParseKeepingWhatCameBefore) {
    // The header "[b" finds no "]" in the rest of the text, so y=2 is dropped with it and does not
    // fall to section a.
    Doc doc("[a]\nx=1\n[b\ny=2\n");
    EXPECT_EQ(doc.Value("a", "x"), "1");
    EXPECT_EQ(doc.Value("a", "y"), "<none>");
    EXPECT_EQ(doc.Text(), "[a]\r\nx=\"1\"\r\n");
    // A header name runs to the next "]", line ends included.
    Doc joined("[a]\n[b\ny=2\n[c]\nz=3\n");
    EXPECT_EQ(joined.Value("b\ny=2\n[c", "z"), "3");
}

TEST(IniFile, TextWithoutSectionsIsEmpty) {
    for (const char* source : {"", "k=v\n", "   \n; only comments\n", "[unterminated"}) {
        Doc doc(source);
        EXPECT_EQ(doc.sections, nullptr) << source;
        EXPECT_EQ(doc.Text(), "");
    }
}

TEST(IniFile, TextFormIsReversedAndQuoted) {
    // Parsing puts new sections and keys at the front, so the text form lists them backwards: one,
    // two, three comes out as three, two, one, and b stands before a. Section two keeps its header
    // although it has no keys.
    Doc doc("[one]\na=1\nb=2\n[two]\n[three]\nc=x\"y\n");
    EXPECT_EQ(doc.Text(), "[three]\r\nc=\"x\"y\"\r\n[two]\r\n[one]\r\nb=\"2\"\r\na=\"1\"\r\n");
    // A value holding a double quote is cut at it when read back.
    Doc again(doc.Text());
    EXPECT_EQ(again.Value("three", "c"), "x");
}

TEST(IniFile, DuplicateSectionsAreBothWrittenBack) {
    Doc doc("[s]\nk=1\n[s]\nk=2\n");
    // The later section stands in front and is found first, so the write changes its k from 2 to 3
    // and leaves the earlier section's 1 alone.
    ASSERT_TRUE(doc.WriteString("s", "k", "3"));
    EXPECT_EQ(doc.Text(), "[s]\r\nk=\"3\"\r\n[s]\r\nk=\"1\"\r\n");
}

TEST(IniFile, WritesAddSectionsAndKeysAtTheFront) {
    Doc doc("[s]\nk=1\n");
    EXPECT_TRUE(doc.WriteString("s", "k", "changed"));
    EXPECT_TRUE(doc.dirty);
    // A null value is stored as an empty string, while a null section or key makes the write fail.
    EXPECT_TRUE(doc.WriteString("s", "new", nullptr));
    EXPECT_TRUE(doc.WriteString("t", "x", "y"));
    EXPECT_FALSE(doc.WriteString(nullptr, "x", "y"));
    EXPECT_FALSE(doc.WriteString("t", nullptr, "y"));
    EXPECT_EQ(doc.Value("s", "new"), "");
    EXPECT_EQ(doc.Text(), "[t]\r\nx=\"y\"\r\n[s]\r\nnew=\"\"\r\nk=\"changed\"\r\n");
    EXPECT_FALSE(doc.dirty) << "a document without a file name is only marked clean";
    // Writing a key's own value back.
    IniKey* k = doc.FindKey("s", "k");
    ASSERT_NE(k, nullptr);
    // The new value is the key's own storage here, so WriteString has to finish with it before it
    // releases the old value.
    EXPECT_TRUE(doc.WriteString("s", "k", k->value));
    EXPECT_EQ(doc.Value("s", "k"), "changed");
}

TEST(IniFile, SystemCommandSectionStoresNothing) {
    Doc doc("[s]\nk=1\n");
    EXPECT_TRUE(doc.WriteString("SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW"));
    EXPECT_FALSE(doc.dirty) << "the flush saved and cleaned the document";
    // These calls report success and leave no section behind, but together they turn the clean
    // document dirty again.
    EXPECT_TRUE(doc.WriteString("SYSTEM_COMMAND", "OTHER", "x"));
    EXPECT_TRUE(doc.WriteString("SYSTEM_COMMAND", nullptr, nullptr));
    EXPECT_EQ(doc.FindSection("SYSTEM_COMMAND"), nullptr);
    EXPECT_TRUE(doc.dirty);
}

TEST(IniFile, Deletions) {
    Doc doc("[a]\nx=1\ny=2\n[b]\nz=3\n");
    // Deletions that find nothing return false and must not mark the document as changed.
    EXPECT_FALSE(doc.DeleteKey("a", "missing"));
    EXPECT_FALSE(doc.DeleteKey("missing", "x"));
    EXPECT_FALSE(doc.DeleteSection("missing"));
    EXPECT_FALSE(doc.dirty);
    EXPECT_TRUE(doc.DeleteKey("a", "x"));
    EXPECT_TRUE(doc.dirty);
    EXPECT_EQ(doc.Value("a", "x"), "<none>");
    EXPECT_EQ(doc.Value("a", "y"), "2");
    EXPECT_TRUE(doc.DeleteSection("b"));
    EXPECT_EQ(doc.FindSection("b"), nullptr);
    EXPECT_EQ(doc.Text(), "[a]\r\ny=\"2\"\r\n");
    // Removing the last key keeps the section, whose header is still written.
    EXPECT_TRUE(doc.DeleteKey("a", "y"));
    EXPECT_EQ(doc.Text(), "[a]\r\n");
}

// Bad input: random texts built from the characters the parser cares about.
TEST(IniFile, FuzzedTexts) {
    // The fixed seed gives the same 4000 texts on each run, so a failure can be repeated.
    std::mt19937 random(1412);
    const char alphabet[] = "[]=;#\"' \t\r\nab\xEF\xBB\xBF";
    for (int round = 0; round < 4000; ++round) {
        std::string source(random() % 64, ' ');
        // The modulus leaves out the literal's closing zero, which would end the text early when
        // it is passed on as a C string.
        for (auto& c : source) c = alphabet[random() % (sizeof alphabet - 1)];
        Doc doc(source);
        doc.WriteString("a", "b", "c");
        doc.DeleteKey("a", "a");
        Doc again(doc.Text());
        // The deletion above names key a, so key b must come through writing and parsing again,
        // whatever random text surrounded it.
        ASSERT_NE(again.FindKey("a", "b"), nullptr) << source;
    }
}

using IniFileTest = tw::testing::SaveAreaTest;

// A document opened from a file, destroyed at the end of the test.
struct FileDoc : IniFile {
    FileDoc(const char* name, bool load) {
        Init();
        Open(name, load);
    }
    ~FileDoc() { Destroy(); }
};

TEST_F(IniFileTest, OpenReadsTheSaveAreaBeforeTheBundle) {
    PutBundle("both.ini", "[s]\nk=bundle\n");
    PutSave("both.ini", "[s]\nk=save\n");
    PutBundle("shipped.ini", "[s]\nk=bundle\n");
    for (bool load : {true, false}) {
        FileDoc both("both.ini", load);
        EXPECT_STREQ(both.FindKey("s", "k")->value, "save");
        FileDoc shipped("shipped.ini", load);
        EXPECT_STREQ(shipped.FindKey("s", "k")->value, "bundle");
    }
}

TEST_F(IniFileTest, MissingFileLeavesAnEmptyDocumentThatWritesStartAfresh) {
    IniFile doc;
    doc.Init();
    doc.fileName = VXStd_StrDup("new.ini");
    // Parse is called directly here to see its result for a file that does not exist.
    EXPECT_FALSE(doc.Parse());
    EXPECT_EQ(doc.sections, nullptr);
    doc.WriteString("s", "k", "v");
    VXStd_Free(doc.ToText());
    doc.Destroy();
    EXPECT_EQ(Saved("new.ini"), "[s]\r\nk=\"v\"\r\n");
}

TEST_F(IniFileTest, UnchangedDocumentIsNotSaved) {
    PutSave("keep.ini", "[a]\nx = 1 ; as written\n");
    {
        FileDoc doc("keep.ini", true);
        EXPECT_STREQ(doc.FindKey("a", "x")->value, "1");
        VXStd_Free(doc.ToText());
    }
    // A save would have dropped the comment and quoted the value, so the unchanged bytes show that
    // ToText wrote nothing.
    EXPECT_EQ(Saved("keep.ini"), "[a]\nx = 1 ; as written\n");
}

TEST_F(IniFileTest, ChangedDocumentIsSavedInReverseOrder) {
    PutSave("three.ini", "[one]\na=1\n[two]\nb=2\n[three]\nc=3\n");
    {
        FileDoc doc("three.ini", true);
        doc.WriteString("two", "b", "changed");
        VXStd_Free(doc.ToText());
        EXPECT_FALSE(doc.dirty);
    }
    EXPECT_EQ(Saved("three.ini"), "[three]\r\nc=\"3\"\r\n[two]\r\nb=\"changed\"\r\n[one]\r\na=\"1\"\r\n");
}

TEST_F(IniFileTest, FlushCommandSavesAtOnceAndKeepsTheDocumentOpen) {
    PutSave("flush.ini", "[s]\nk=1\n");
    FileDoc doc("flush.ini", true);
    EXPECT_TRUE(doc.WriteString("SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW"));
    // The flush rewrites the file although no key had changed, which shows in the quotes around
    // the value.
    EXPECT_EQ(Saved("flush.ini"), "[s]\r\nk=\"1\"\r\n");
    EXPECT_EQ(doc.FindSection("SYSTEM_COMMAND"), nullptr);
    doc.WriteString("s", "k", "2");
    EXPECT_EQ(Saved("flush.ini"), "[s]\r\nk=\"1\"\r\n") << "saved only by the flush or the text form";
    EXPECT_STREQ(doc.FindKey("s", "k")->value, "2");
}

TEST_F(IniFileTest, SavesIntoSubfoldersOfTheSaveArea) {
    FileDoc doc("cfg\\game.ini", true);
    doc.WriteString("s", "k", "v");
    VXStd_Free(doc.ToText());
    EXPECT_EQ(Saved("cfg/game.ini"), "[s]\r\nk=\"v\"\r\n");
}

}  // namespace
