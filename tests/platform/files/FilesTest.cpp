/*
 * Checks text conversion, path splitting, folder handling, listing, pattern matching and file
 * opening against the real file system. Conversions and path rules that need no files run as
 * tables of input and expected result, while the rest use a fixture that gives each test a folder
 * of its own and deletes it afterwards. The current directory belongs to the whole process, so a
 * test that changes it first saves the old one and sets it back before it ends. The last tests
 * cover opening and deleting below a given folder, where symbolic links must not lead out of it.
 */
#include "files/Files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tw {
namespace {

namespace fs = std::filesystem;

// Each test gets a new fixture object, so root_ names a different folder every time and tests can
// reuse names such as "outside" without clashing.
class TempFolder : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // array, and root_ can be taken from it only after the call.
        char pattern[] = "/tmp/korvel-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        std::error_code error;
        // The root needs owner rights before the walk, or its entries could not be read. The add
        // option leaves the other permission bits as they were.
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, error);
        // The iterator enters a folder only when it is incremented, so the loop body can open up a
        // folder such as one left at 0555 before the walk descends into it. The error_code forms
        // keep cleanup from throwing.
        for (auto it = fs::recursive_directory_iterator(root_, error); !error && it != fs::recursive_directory_iterator();
             it.increment(error)) {
            // fs::permissions follows links, so a link is skipped: changing it would alter its
            // target, or fail when the target is missing.
            if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
        }
        // remove_all deletes links themselves and does not follow them.
        fs::remove_all(root_, error);
    }
    std::string Path(const std::string& name) const { return root_ + "/" + name; }
    // The temporary stream is flushed and closed at the end of the statement, so the text is on
    // disk when the call returns. A stream creates no folders, so the parent must exist already.
    void Touch(const std::string& name, const std::string& text = "x") const { std::ofstream(Path(name)) << text; }

    std::string root_;
};

std::u16string Wide(const char* text) {
    const InlineBuffer<char16_t> wide = Utf8ToWide(text);
    // Count includes the terminating zero, so one is taken off. Empty text has a count of 1 and
    // gives an empty string.
    return std::u16string(wide.Data(), wide.Count() - 1);
}

TEST(FileConversions, Utf8ToWideTable) {
    struct Case {
        const char* utf8;
        std::u16string wide;
    };
    // A valid start that is cut short becomes one U+FFFD however many bytes it has: E2 82 before
    // "x" gives one. Bytes that cannot belong together are replaced singly: ED may not be followed
    // by A0, so ED, A0 and 80 give three.
    const Case cases[] = {
        {"", u""},
        {"save.txt", u"save.txt"},
        {"caf\xC3\xA9", u"caf\u00E9"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},                   // a surrogate pair
        {"a\x80" "b", u"a\uFFFD" "b"},                         // a stray continuation byte
        {"\xC3", u"\uFFFD"},                                   // cut short by the end
        {"\xE2\x82" "x", u"\uFFFDx"},                          // cut short by an ASCII byte
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                         // over-long
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},               // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},     // above U+10FFFF
        {"\xFF", u"\uFFFD"},
    };
    for (const Case& c : cases) EXPECT_EQ(Wide(c.utf8), c.wide) << c.utf8;
}

TEST(FileConversions, WideToUtf8RoundTripsAndReplacesLoneSurrogates) {
    const char16_t text[] = u"k\u00E9y \U0001F600";
    const InlineBuffer<char> utf8 = WideToUtf8(text);
    EXPECT_STREQ(utf8.Data(), "k\xC3\xA9y \xF0\x9F\x98\x80");
    // The text takes 1 + 2 + 1 + 1 + 4 = 9 bytes, so the count with its terminating zero is 10.
    EXPECT_EQ(utf8.Count(), std::char_traits<char>::length(utf8.Data()) + 1);

    // D800 is a high half with no low half after it, and DC00 a low half with no high half before
    // it. The final 0 is written out because a braced array gets no terminator of its own.
    const char16_t lone[] = {0xD800, u'a', 0xDC00, 0};
    EXPECT_STREQ(WideToUtf8(lone).Data(), "\xEF\xBF\xBD" "a\xEF\xBF\xBD");
}

TEST(FileConversions, LongTextGoesToTheHeapWithTheSameResult) {
    // 511 characters and the terminating zero make 512 units, which must still fit without the
    // heap.
    const std::string fits(511, 'a');
    const InlineBuffer<char16_t> small = Utf8ToWide(fits.c_str());
    EXPECT_FALSE(small.OnHeap());
    EXPECT_EQ(small.Count(), 512u);

    const std::string longer = std::string(600, 'a') + "\xC3\xA9";
    InlineBuffer<char16_t> big = Utf8ToWide(longer.c_str());
    EXPECT_TRUE(big.OnHeap());
    EXPECT_EQ(big.Count(), 602u);
    EXPECT_EQ(big.Data()[600], u'\u00E9');
    // Moving a heap buffer must carry its text along; the checks below read only the new owner.
    const InlineBuffer<char16_t> moved = std::move(big);
    EXPECT_EQ(std::u16string(moved.Data()), std::u16string(600, u'a') + u"\u00E9");
    EXPECT_STREQ(WideToUtf8(moved.Data()).Data(), longer.c_str());
}

TEST(FilePaths, PiecesTable) {
    struct Case {
        const char* path;
        const char* fileName;
        const char* extension;
    };
    // Both slashes and backslashes separate the file name, but the extension search ignores
    // separators. That is why "saves.d/slot" has the extension ".d/slot", while "a/b\\c", with no
    // dot at all, has none.
    const Case cases[] = {
        {"archive.tar.gz", "archive.tar.gz", ".gz"},
        {"saves.d/slot", "slot", ".d/slot"},  // the last dot anywhere counts
        {"a\\b/c\\d.txt", "d.txt", ".txt"},
        {"a/b\\c", "c", ""},
        {"noext", "noext", ""},
        {"folder/", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PathFileName(c.path), c.fileName) << c.path;
        EXPECT_EQ(PathExtension(c.path), c.extension) << c.path;
        EXPECT_EQ(PathDrive(c.path), "");
    }
    // The part ends at the last separator of either kind, and the flag decides whether that
    // separator is kept. A path with no separator comes back whole, not empty.
    EXPECT_EQ(PathDirectoryPart("a/b\\c.txt", false), "a/b");
    EXPECT_EQ(PathDirectoryPart("a/b\\c.txt", true), "a/b\\");
    EXPECT_EQ(PathDirectoryPart("plain", false), "plain");
}

TEST(FilePaths, FullPathResolvesDotsByText) {
    const std::string current = GetCurrentDirectoryUtf8();
    ASSERT_FALSE(current.empty());
    struct Case {
        std::string path;
        std::string full;
    };
    // Nothing here has to exist, since ".." simply drops the piece before it: "/a/b/../c" loses
    // "b". At the root there is nothing left to drop, so "/../../x" stays "/x".
    const Case cases[] = {
        {"/a/b/../c", "/a/c"},
        {"/a//b/./c/", "/a/b/c"},
        {"/../../x", "/x"},
        {"/", "/"},
        {"x/y", current + "/x/y"},
        {".", current},
    };
    for (const Case& c : cases) EXPECT_EQ(GetFullPathUtf8(c.path.c_str()), c.full) << c.path;
    // Empty input gives an empty result, unlike ".", which gives the current folder.
    EXPECT_EQ(GetFullPathUtf8(""), "");
}

TEST_F(TempFolder, RelativePathsNeedACurrentFolder) {
    const std::string before = GetCurrentDirectoryUtf8();
    ASSERT_TRUE(CreateDirectoryUtf8(Path("gone").c_str()));
    SetCurrentDirectoryUtf8(Path("gone").c_str());
    // Linux lets a process remove the folder it stands in, after which the current directory can
    // no longer be found.
    ASSERT_EQ(rmdir(Path("gone").c_str()), 0);
    EXPECT_EQ(GetFullPathUtf8("save.txt"), "");  // never taken as "/save.txt"
    // An absolute path does not depend on the current directory, so it still resolves.
    EXPECT_EQ(GetFullPathUtf8("/a/./b"), "/a/b");
    SetCurrentDirectoryUtf8(before.c_str());
}

TEST(FilePaths, ProgramFolderIsTheExecutablesFolder) {
    const fs::path program = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(GetProgramFolder(), program.parent_path().string());
}

TEST(FilePaths, EnvironmentVariable) {
    setenv("KORVEL_FILES_TEST", "v\xC3\xA9", 1);
    EXPECT_EQ(GetEnvironmentVariableUtf8("KORVEL_FILES_TEST"), "v\xC3\xA9");
    unsetenv("KORVEL_FILES_TEST");
    EXPECT_EQ(GetEnvironmentVariableUtf8("KORVEL_FILES_TEST"), "");
}

TEST_F(TempFolder, CurrentDirectoryCanBeLongerThanAnyFixedBuffer) {
    const std::string before = GetCurrentDirectoryUtf8();
    std::string deep = root_;
    // Thirty levels of a slash and 100 letters add 3030 characters to the root. The letter runs
    // from a to z and then starts again, so level 26 is "a" once more.
    for (int i = 0; i < 30; ++i) deep += "/" + std::string(100, static_cast<char>('a' + i % 26));
    ASSERT_TRUE(CreateDirectories(deep));
    ASSERT_EQ(chdir(root_.c_str()), 0);
    // Step down relative to stay under the system's own path limit per call.
    for (int i = 0; i < 30; ++i) ASSERT_EQ(chdir(std::string(100, static_cast<char>('a' + i % 26)).c_str()), 0);
    EXPECT_EQ(GetCurrentDirectoryUtf8(), deep);
    SetCurrentDirectoryUtf8(before.c_str());
    EXPECT_EQ(GetCurrentDirectoryUtf8(), before);
}

TEST_F(TempFolder, CreateDirectoriesCases) {
    // The argument is a named variable because CreateDirectories edits the string it is given.
    std::string twoLevels = Path("one/two/");
    EXPECT_TRUE(CreateDirectories(twoLevels));
    EXPECT_EQ(twoLevels, Path("one/two"));  // the trailing separator is removed in place
    EXPECT_TRUE(DirectoryExists(Path("one/two").c_str()));
    // Folders that already exist count as success.
    EXPECT_TRUE(CreateDirectories(twoLevels));

    std::string bare = "korvel-no-such-name";
    // A bare name with no separator reports success but creates nothing, as the next check shows.
    EXPECT_TRUE(CreateDirectories(bare));
    EXPECT_FALSE(DirectoryExists("korvel-no-such-name"));

    std::string relative = "korvel-no-such-outer/inner";
    // With a missing outer folder a relative path fails; the first folder is not created on the
    // way.
    EXPECT_FALSE(CreateDirectories(relative));

    std::string empty;
    EXPECT_FALSE(CreateDirectories(empty));

    Touch("file");
    std::string underFile = Path("file/sub");
    // A regular file in the middle of the path cannot hold a folder, so the call must fail.
    EXPECT_FALSE(CreateDirectories(underFile));

    CreateDirectoriesForFile(Path("a/b/c.txt").c_str());
    EXPECT_TRUE(DirectoryExists(Path("a/b").c_str()));
    EXPECT_FALSE(fs::exists(Path("a/b/c.txt")));
}

TEST_F(TempFolder, DeleteDirectoryTreeRemovesEverythingButWhatLinksPointTo) {
    // Outside the tree: a folder and a file that links inside the tree point to.
    const std::string outside = Path("outside");
    ASSERT_TRUE(CreateDirectoryUtf8(outside.c_str()));
    Touch("outside/keep.txt");

    const std::string tree = Path("tree");
    std::string deep = tree + "/sub/deeper";
    ASSERT_TRUE(CreateDirectories(deep));
    Touch("tree/a.txt");
    Touch("tree/sub/b.txt");
    Touch("tree/readonly.txt");
    chmod(Path("tree/readonly.txt").c_str(), 0444);
    Touch("tree/sub/deeper/c.txt");
    // Removing a file needs write permission on its folder, not on the file. So for an ordinary
    // user this folder blocks the deletion until its mode is changed, while the 0444 file above
    // does not.
    chmod(Path("tree/sub/deeper").c_str(), 0555);  // a read-only folder with a file in it
    ASSERT_EQ(symlink(outside.c_str(), Path("tree/link-to-folder").c_str()), 0);
    ASSERT_EQ(symlink(Path("outside/keep.txt").c_str(), Path("tree/sub/link-to-file").c_str()), 0);
    ASSERT_EQ(symlink(Path("nowhere").c_str(), Path("tree/dangling").c_str()), 0);

    DeleteDirectoryTree(tree.c_str());
    // symlink_status does not follow links, so even a dangling link left under this name would be
    // noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_TRUE(fs::exists(Path("outside/keep.txt")));

    DeleteDirectoryTree(Path("missing").c_str());  // nothing to do
    DeleteDirectoryTree(nullptr);
    EXPECT_TRUE(fs::exists(outside));
}

TEST_F(TempFolder, DeleteDirectoryTreeLeavesALinkedFolderAlone) {
    ASSERT_TRUE(CreateDirectoryUtf8(Path("real").c_str()));
    Touch("real/keep.txt");
    ASSERT_EQ(symlink(Path("real").c_str(), Path("link").c_str()), 0);
    // Here the path passed in is itself the link, not an entry inside the tree.
    DeleteDirectoryTree(Path("link").c_str());
    EXPECT_TRUE(fs::exists(Path("real/keep.txt")));
}

TEST_F(TempFolder, ListDirectoryMatchesWithoutCaseInNameOrder) {
    for (const char* name : {"zeta.wad", "Beta.WAD", "gamma.wad", "notes.txt", "noext", "game.wad.bak"}) Touch(name);
    ASSERT_TRUE(CreateDirectoryUtf8(Path("alpha.wad").c_str()));

    std::vector<std::string> expected;
    // Matching ignores case but sorting does not: "B" is 0x42 and "a" is 0x61, so "Beta.WAD" comes
    // before "alpha.wad". The folder is listed like a file.
    for (const char* name : {"Beta.WAD", "alpha.wad", "gamma.wad", "zeta.wad"}) expected.push_back(Path(name));
    EXPECT_EQ(ListDirectory(root_.c_str(), "*.wad"), expected);
    // Six files and the folder "alpha.wad" make seven.
    EXPECT_EQ(ListDirectory(root_.c_str(), "*.*").size(), 7u);  // "noext" too, never "." or ".."
    EXPECT_EQ(ListDirectory(root_.c_str(), "n*"), (std::vector<std::string>{Path("noext"), Path("notes.txt")}));
    EXPECT_TRUE(ListDirectory(Path("missing").c_str(), "*").empty());
}

TEST(FilePatterns, MatchTable) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // "*.*" also accepts a name without a dot, and the ".*" in "data.*" may match nothing, yet
    // "database" fails because more letters follow "data". "?" stands for exactly one character,
    // and a pattern must cover the whole name.
    const Case cases[] = {
        {"*.*", "noext", true},     {"*.*", "a.b", true},        {"*", ".hidden", true},
        {"*.TXT", "save.txt", true}, {"save?.sav", "save1.sav", true}, {"save?.sav", "save10.sav", false},
        {"data.*", "data", true},   {"data.*", "database", false}, {"*.wad", "game.wad.bak", false},
        {"a\\b", "a\\b", true},  // a backslash is no escape
    };
    for (const Case& c : cases) EXPECT_EQ(MatchesFilePattern(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

TEST_F(TempFolder, FilesAndStreams) {
    std::FILE* file = FOpenUtf8(Path("caf\xC3\xA9.txt").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("hello", file);
    std::fclose(file);

    std::ifstream in;
    Ifstream_OpenUtf8(in, Path("caf\xC3\xA9.txt").c_str(), std::ios::binary);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "hello");

    std::ofstream out;
    Ofstream_OpenUtf8(out, Path("missing/x.txt").c_str(), std::ios::binary);
    // Opening for writing does not create the missing folder; the failure shows in the stream's
    // state.
    EXPECT_TRUE(out.fail());

    // Plain fopen on Linux can open a folder for reading, so refusing one takes a check of its
    // own.
    EXPECT_EQ(FOpenUtf8(root_.c_str(), "rb"), nullptr);  // a folder is no file
    EXPECT_EQ(FOpenUtf8(Path("missing.txt").c_str(), "rb"), nullptr);
    EXPECT_FALSE(DeleteFileUtf8(root_.c_str()));
    EXPECT_TRUE(DeleteFileUtf8(Path("caf\xC3\xA9.txt").c_str()));
    EXPECT_FALSE(DeleteFileUtf8(Path("caf\xC3\xA9.txt").c_str()));
}

// Opening below a folder: a link anywhere below it fails the open, whatever the mode; links in the
// folder's own path are followed.
TEST_F(TempFolder, OpenBelowRefusesLinksBelowTheFolder) {
    const std::string area = Path("area");
    std::string deep = area + "/sub/deeper";
    ASSERT_TRUE(CreateDirectories(deep));
    ASSERT_TRUE(CreateDirectoryUtf8(Path("outside").c_str()));
    Touch("outside/x.txt", "outside");
    Touch("area/sub/deeper/x.txt", "inside");
    Touch("area/sub/x.txt", "inside");
    ASSERT_EQ(symlink(Path("outside").c_str(), Path("area/out").c_str()), 0);
    ASSERT_EQ(symlink(Path("area/sub").c_str(), Path("area/alias").c_str()), 0);  // stays inside, still refused
    ASSERT_EQ(symlink(Path("outside/x.txt").c_str(), Path("area/sub/file-link").c_str()), 0);
    ASSERT_EQ(symlink(Path("outside/new.txt").c_str(), Path("area/dangling").c_str()), 0);
    ASSERT_EQ(symlink(area.c_str(), Path("area-link").c_str()), 0);

    struct Case {
        const char* below;
        bool opens;
    };
    const Case cases[] = {
        {"sub/x.txt", true},         {"sub//deeper/./x.txt", true}, {"out/x.txt", false},
        {"alias/x.txt", false},      {"sub/file-link", false},      {"dangling", false},
        {"sub/../sub/x.txt", false},  // ".." is never walked
        {"sub", false},              {"", false},  // folders, the area itself included
    };
    for (const Case& c : cases) {
        // None of these modes truncates, so the files survive for later rows. "ab" matters for
        // "dangling": an ordinary open would follow the link and create its target.
        for (const char* mode : {"rb", "r+b", "ab"}) {
            std::FILE* file = FOpenBelow(area.c_str(), c.below, mode, false);
            EXPECT_EQ(file != nullptr, c.opens) << c.below << " " << mode;
            if (file) std::fclose(file);
        }
    }
    std::FILE* linked = FOpenBelow(Path("area-link").c_str(), "sub/x.txt", "rb", false);
    EXPECT_NE(linked, nullptr);
    if (linked) std::fclose(linked);

    // Writing through a link neither truncates its target nor creates one outside.
    EXPECT_EQ(FOpenBelow(area.c_str(), "sub/file-link", "wb", true), nullptr);
    // The missing target lies outside the area, so following this link would create
    // "outside/new.txt".
    EXPECT_EQ(FOpenBelow(area.c_str(), "dangling", "wb", true), nullptr);
    EXPECT_EQ(FOpenBelow(area.c_str(), "out/made/new.txt", "wb", true), nullptr);
    // Opening with "wb" empties a file at once, so the unchanged text proves the link's target was
    // never opened that way.
    std::ifstream target(Path("outside/x.txt"));
    std::string text;
    target >> text;
    EXPECT_EQ(text, "outside");
    // A single entry rules out both "new.txt" from the dangling link and a "made" folder from the
    // path through "out".
    EXPECT_EQ(ListDirectory(Path("outside").c_str(), "*"), std::vector<std::string>{Path("outside/x.txt")});
}

TEST_F(TempFolder, OpenBelowCreatesTheFoldersOnTheWay) {
    // The area itself does not exist yet, so it has to be created along with "a" and "b".
    const std::string area = Path("new-area");
    std::FILE* file = FOpenBelow(area.c_str(), "a/b/c.txt", "wb", true);
    ASSERT_NE(file, nullptr);
    std::fputs("made", file);
    std::fclose(file);
    EXPECT_TRUE(fs::is_regular_file(area + "/a/b/c.txt"));
    EXPECT_EQ(FOpenBelow(area.c_str(), "a/x/y.txt", "rb", false), nullptr);  // reading creates nothing
    EXPECT_FALSE(fs::exists(area + "/a/x"));
}

TEST_F(TempFolder, DeleteBelowRemovesLinksButNothingThroughThem) {
    ASSERT_TRUE(CreateDirectoryUtf8(Path("area").c_str()));
    ASSERT_TRUE(CreateDirectoryUtf8(Path("outside").c_str()));
    Touch("outside/x.txt");
    Touch("area/own.txt");
    ASSERT_EQ(symlink(Path("outside").c_str(), Path("area/out").c_str()), 0);
    ASSERT_EQ(symlink(Path("outside/x.txt").c_str(), Path("area/file-link").c_str()), 0);
    ASSERT_TRUE(CreateDirectoryUtf8(Path("area/sub").c_str()));
    const std::string area = Path("area");
    // A link in the middle of the path is refused. This must be tried before the loop below
    // removes "out".
    EXPECT_FALSE(DeleteFileBelow(area.c_str(), "out/x.txt"));
    EXPECT_FALSE(DeleteFileBelow(area.c_str(), "sub"));  // a folder
    EXPECT_FALSE(DeleteFileBelow(area.c_str(), ""));
    // As the last piece of the path a link is removed itself, whether it points to a file or to a
    // folder.
    for (const char* link : {"file-link", "out"}) {
        EXPECT_TRUE(DeleteFileBelow(area.c_str(), link)) << link;
        EXPECT_FALSE(fs::exists(fs::symlink_status(area + "/" + link))) << link;
    }
    EXPECT_TRUE(fs::exists(Path("outside/x.txt")));
    EXPECT_TRUE(DeleteFileBelow(area.c_str(), "own.txt"));
    EXPECT_FALSE(DeleteFileBelow(area.c_str(), "own.txt"));
}

}  // namespace
}  // namespace tw
