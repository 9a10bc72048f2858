/*
 * Tests file access to a game's save area and its bundled assets on a real folder tree under /tmp:
 * resolving names, opening, reading, writing, searching, unzipping and reading on a worker. A name
 * first goes through a resolver, which gives a full path or, for a refusal, an empty string; the
 * file calls then open that result. Sandboxed opens walk down from the area's root and refuse
 * links. The fixture relies on environment variables, the current folder and LoadSave's globals,
 * which the whole process shares, so its tests cannot run side by side in one process.
 */
#include "base/LoadSave.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/Log.h"
#include "base/MemoryManager.h"
#include "files/Files.h"
#include "jobs/JobSystem.h"
#include "LogCapture.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

using test::LogCapture;

// Makes the parent folders first and replaces any earlier content. The stream follows links, so a
// link left at path would send the text to the link's target.
void WriteFile(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A missing file reads as an empty string, so comparing with "" does not by itself prove that the
// file exists.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A save area under T (the user's data folder, through LOCALAPPDATA) for the project "proj", and
// a program folder P with its assets, which is the current folder.
class SaveArea : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a literal's pointer.
        char pattern[] = "/tmp/korvel-save-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        data_ = root_ + "/T";
        program_ = root_ + "/P";
        fs::create_directories(data_);
        fs::create_directories(program_ + "/assets");
        // Noted before LoadSave_Init, which makes the executable's folder the current one.
        startFolder_ = GetCurrentDirectoryUtf8();
        setenv("LOCALAPPDATA", data_.c_str(), 1);

        // Init sets the folders and clears the project name, so it has to run before the test's
        // own values go in below; after them it would undo them.
        LoadSave_Init();
        LoadSave::WorkingDirectory = program_;
        LoadSave::AssetsDirectory = program_ + "/assets/";
        LoadSave::GameProjectName = "proj";
        SetCurrentDirectoryUtf8(program_.c_str());
        LoadSave_SandboxOff = false;
        SaveAllowList.clear();
        ReadAllowList.clear();
        // The expected prefix is put together by hand, which lets the tests compare it with what
        // LoadSave computes.
        prefix_ = data_ + "/proj/";
    }

    void TearDown() override {
        // Leaves the temporary program folder before the tree is removed, so the process does not
        // stay in a deleted folder.
        SetCurrentDirectoryUtf8(startFolder_.c_str());
        unsetenv("LOCALAPPDATA");
        LoadSave_SandboxOff = false;
        SaveAllowList.clear();
        // The prefix is kept after its first use. Without this a later test would still get the
        // path of the tree removed here.
        LoadSave::SavePrePend.clear();
        LoadSave::GameProjectName.clear();
        std::error_code error;
        // The overload with an error code keeps a failed clean-up from throwing out of TearDown.
        fs::remove_all(root_, error);
    }

    // Expects 0 for refused names too: a refusal shows as an empty path, and -1 is kept for a null
    // name. Starting from "stale" proves that the resolver overwrites the string in both cases.
    std::string Save(const char* name) {
        std::string out = "stale";
        EXPECT_EQ(LoadSave_ResolveSavePath(out, name), 0);
        return out;
    }
    std::string Bundle(const char* name) {
        std::string out = "stale";
        EXPECT_EQ(LoadSave_ResolveBundlePath(out, name), 0);
        return out;
    }

    std::string root_;
    std::string data_;
    std::string program_;
    std::string prefix_;
    std::string startFolder_;
};

// The log line quotes the full path worked out from the name, not a path inside the save area.
std::string Refusal(const std::string& full) { return "Not allowing file operation with filename '" + full + "'.\n"; }

TEST_F(SaveArea, InitSetsTheFoldersAndMakesTheProgramFolderCurrent) {
    // Set to another value so that the check of GameDisplayName below proves Init resets it.
    LoadSave::GameDisplayName = "Other";
    LoadSave_Init();
    EXPECT_EQ(LoadSave::WorkingDirectory, fs::read_symlink("/proc/self/exe").parent_path().string());
    EXPECT_EQ(GetCurrentDirectoryUtf8(), LoadSave::WorkingDirectory);
    EXPECT_EQ(LoadSave::AssetsDirectory, LoadSave::WorkingDirectory + "/assets/");
    EXPECT_EQ(LoadSave::ProgramDirectory, LoadSave::WorkingDirectory + "/");
    // Trailing slashes are reduced to one, and the relative value tried next is ignored in favour
    // of /tmp/.
    setenv("TMPDIR", (root_ + "/tmp//").c_str(), 1);
    LoadSave_Init();
    EXPECT_EQ(LoadSave::TempDirectory, root_ + "/tmp/");
    setenv("TMPDIR", "relative", 1);
    LoadSave_Init();
    EXPECT_EQ(LoadSave::TempDirectory, "/tmp/");
    unsetenv("TMPDIR");
    EXPECT_EQ(LoadSave::GameDisplayName, "Made with Tarnwick: Kestro");
    EXPECT_EQ(LoadSave::GameProjectName, "");
    EXPECT_EQ(LoadSave::SavePrePend, "");
}

TEST_F(SaveArea, SaveResolverTable) {
    struct Case {
        std::string name;
        std::string resolved;
        bool refused;
    };
    // A relative name is first made full against the current folder, here the program folder, and
    // what lies below that folder is then moved below the prefix. So "./a/../b.txt" becomes
    // P/b.txt and then T/proj/b.txt. The sibling rows share their first characters with an allowed
    // folder, as P2/x does with P, so a plain comparison of beginnings would wrongly accept them.
    const Case cases[] = {
        {"save.txt", prefix_ + "save.txt", false},
        {"saves\\slot1.sav", prefix_ + "saves/slot1.sav", false},
        {"./a/../b.txt", prefix_ + "b.txt", false},
        {program_ + "/sub/x.txt", prefix_ + "sub/x.txt", false},  // inside the program folder
        {program_, prefix_, false},
        {prefix_ + "inside.txt", prefix_ + "inside.txt", false},  // inside the save area itself
        {"/etc/passwd", "", true},
        {"../outside.txt", "", true},
        {program_ + "2/x", "", true},       // a sibling of the program folder
        {data_ + "/proj2/x", "", true},     // a sibling of the save area
        {data_ + "/projx", "", true},
    };
    LogCapture log;
    // The first request for the prefix logs a line. Asking for it here and emptying the capture
    // leaves just the resolver's own messages for the loop.
    LoadSave_GetSavePrefix();
    log.Take();
    for (const Case& c : cases) {
        EXPECT_EQ(Save(c.name.c_str()), c.resolved) << c.name;
        EXPECT_EQ(log.Take(), c.refused ? Refusal(GetFullPathUtf8(c.name.c_str())) : "") << c.name;
    }
    std::string out = "stale";
    EXPECT_EQ(LoadSave_ResolveSavePath(out, nullptr), -1);
    EXPECT_EQ(out, "");
}

TEST_F(SaveArea, PrefixIsComputedOnceAndLogged) {
    LogCapture log;
    EXPECT_EQ(LoadSave_GetSavePrefix(), prefix_);
    EXPECT_EQ(LoadSave_GetSavePrefix(), prefix_);
    // Two requests leave a single log line, so the second was answered from the stored value.
    EXPECT_EQ(log.Take(), "SavePrePend = " + prefix_ + "\n");
}

TEST_F(SaveArea, PrefixSourcesAndProjectNames) {
    struct Case {
        const char* localAppData;  // null: unset
        const char* xdgDataHome;
        const char* home;
        const char* project;
        std::string prefix;
    };
    const std::string t = data_;
    const std::string xdg = t + "/xdg";
    const std::string slashed = t + "/";
    // LOCALAPPDATA is asked first, then XDG_DATA_HOME, then HOME with .local/share added. A
    // relative value is passed over, which is why the third row ends at HOME. Separators in the
    // project name become underscores, so "a/b\c" stays one folder, a_b_c. The names "..", "." and
    // "" would not give the project a folder of its own and yield no prefix.
    const Case cases[] = {
        {t.c_str(), "/x", "/h", "proj", t + "/proj/"},
        {nullptr, xdg.c_str(), "/h", "proj", t + "/xdg/proj/"},
        {"relative", "also/relative", t.c_str(), "proj", t + "/.local/share/proj/"},
        {nullptr, nullptr, slashed.c_str(), "proj", t + "/.local/share/proj/"},
        {t.c_str(), nullptr, nullptr, "a/b\\c", t + "/a_b_c/"},
        {t.c_str(), nullptr, nullptr, "..", ""},
        {t.c_str(), nullptr, nullptr, ".", ""},
        {t.c_str(), nullptr, nullptr, "", ""},
    };
    const std::string savedHome = GetEnvironmentVariableUtf8("HOME");
    for (const Case& c : cases) {
        // A null value removes the variable, since setenv needs a string and an empty variable is
        // a different case from an unset one.
        auto set = [](const char* name, const char* value) { value ? setenv(name, value, 1) : unsetenv(name); };
        set("LOCALAPPDATA", c.localAppData);
        set("XDG_DATA_HOME", c.xdgDataHome);
        set("HOME", c.home);
        // Without clearing the stored prefix, the first row's answer would be returned for the
        // rows after it.
        LoadSave::SavePrePend.clear();
        LoadSave::GameProjectName = c.project;
        EXPECT_EQ(LoadSave_GetSavePrefix(), c.prefix) << c.project << " " << (c.home ? c.home : "");
    }
    // Without HOME the password database names the home folder.
    unsetenv("LOCALAPPDATA");
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    LoadSave::SavePrePend.clear();
    LoadSave::GameProjectName = "proj";
    const std::string fromDatabase = LoadSave_GetSavePrefix();
    // The home folder depends on the account that runs the test, so just the fixed ending and the
    // leading slash are checked.
    EXPECT_TRUE(fromDatabase.ends_with("/.local/share/proj/")) << fromDatabase;
    EXPECT_EQ(fromDatabase[0], '/');
    if (!savedHome.empty()) setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(SaveArea, NoPrefixLeavesNamesUnderTheCurrentFolder) {
    LoadSave::GameProjectName.clear();
    // An empty project name gives an empty prefix, so the name stays relative and the write lands
    // in the current folder, which is the program folder.
    EXPECT_EQ(Save("save.txt"), "save.txt");
    EXPECT_TRUE(LoadSave_WriteSaveFile("save.txt", "x", 1));
    EXPECT_EQ(ReadFile(program_ + "/save.txt"), "x");
}

TEST_F(SaveArea, SandboxOffAndAllowListLetPathsThrough) {
    LogCapture log;
    LoadSave_GetSavePrefix();
    log.Take();

    LoadSave_SandboxOff = true;
    EXPECT_EQ(Save("/etc/passwd"), "/etc/passwd");
    EXPECT_EQ(log.Take(), "");
    LoadSave_SandboxOff = false;

    const std::string allowed = root_ + "/temp";
    AllowList_Add(SaveAllowList, allowed, true);
    EXPECT_EQ(Save((allowed + "/a.bin").c_str()), allowed + "/a.bin");
    EXPECT_EQ(log.Take(), "");  // not a refusal, and not redirected either
    // The entry covers what lies below the folder "temp"; "temp2" merely starts with the same
    // letters and is still refused.
    EXPECT_EQ(Save((allowed + "2/a.bin").c_str()), "");
    EXPECT_EQ(log.Take(), Refusal(allowed + "2/a.bin"));
    // A listed path inside the save area is redirected and says so.
    AllowList_Add(SaveAllowList, prefix_ + "listed.txt", false);
    EXPECT_EQ(Save((prefix_ + "listed.txt").c_str()), prefix_ + "listed.txt");
    EXPECT_EQ(log.Take(), "Save location - redirected to: '" + prefix_ + "listed.txt'\n");
}

TEST_F(SaveArea, BundleResolverTable) {
    const std::string assets = program_ + "/assets";
    struct Case {
        std::string name;
        std::string resolved;
    };
    // The path is judged after its dot parts are worked out. In the third row "a/.." returns to
    // assets, the next ".." climbs to the program folder and "assets/x" goes back in, so the name
    // is accepted. "../assets2/x" ends in a sibling folder and is not.
    const Case cases[] = {
        {"data/level.json", assets + "/data/level.json"},
        {"data\\level.json", assets + "/data/level.json"},
        {"a/../../assets/x", assets + "/x"},
        {assets + "/abs.txt", assets + "/abs.txt"},
        {"../x", ""},
        {"../assets2/x", ""},
        {"/etc/passwd", ""},
    };
    SetCurrentDirectoryUtf8(root_.c_str());  // the bundle never depends on the current folder
    LogCapture log;
    for (const Case& c : cases) EXPECT_EQ(Bundle(c.name.c_str()), c.resolved) << c.name;
    EXPECT_EQ(log.Take(), "");
    EXPECT_EQ(GetCurrentDirectoryUtf8(), root_);

    LoadSave_SandboxOff = true;
    // Turning the sandbox off lifts the refusal, but a relative name still starts from the assets
    // folder: "../x" goes up one level to P/x.
    EXPECT_EQ(Bundle("../x"), program_ + "/x");
    LoadSave_SandboxOff = false;
    AllowList_Add(ReadAllowList, "/etc", true);
    EXPECT_EQ(Bundle("/etc/passwd"), "/etc/passwd");

    std::string out = "stale";
    EXPECT_EQ(LoadSave_ResolveBundlePath(out, nullptr), -1);
    EXPECT_EQ(out, "");

    // Without an assets folder, names resolve inside the program's folder.
    fs::remove_all(assets);
    EXPECT_EQ(Bundle("x.txt"), program_ + "/x.txt");
}

TEST_F(SaveArea, LinksLeadingOutAreRefused) {
    const std::string outside = root_ + "/outside";
    fs::create_directories(outside);
    fs::create_directories(prefix_ + "inner");
    fs::create_directory_symlink(outside, prefix_ + "out");
    fs::create_directory_symlink(prefix_ + "inner", prefix_ + "alias");
    fs::create_symlink(outside + "/target.txt", prefix_ + "dangling.txt");
    fs::create_directory_symlink(outside, program_ + "/assets/out");

    LogCapture log;
    LoadSave_GetSavePrefix();
    log.Take();
    EXPECT_EQ(Save("out/x.txt"), "");
    EXPECT_EQ(log.Take(), Refusal(program_ + "/out/x.txt"));
    // Neither "new" nor "deeper.txt" exists, so the check has to look at the nearest part that
    // does, which is the link leading outside.
    EXPECT_EQ(Save("out/new/deeper.txt"), "");
    EXPECT_EQ(Save("dangling.txt"), "");  // writing would create the file outside
    // This link's target is inside the save area, so the resolver accepts it and returns the path
    // with the link's own name.
    EXPECT_EQ(Save("alias/x.txt"), prefix_ + "alias/x.txt");
    EXPECT_FALSE(LoadSave_WriteSaveFile("out/x.txt", "x", 1));
    EXPECT_FALSE(fs::exists(outside + "/x.txt"));
    EXPECT_FALSE(fs::exists(outside + "/target.txt"));

    EXPECT_EQ(Bundle("out/x.txt"), "");
    LoadSave_SandboxOff = true;
    // With the sandbox off the name is still moved below the prefix, but the link on the way is no
    // longer examined.
    EXPECT_EQ(Save("out/x.txt"), prefix_ + "out/x.txt");
}

// Links the resolvers let through (they stay inside) are still refused by the opens, which walk
// the area without following any link.
TEST_F(SaveArea, OpensRefuseEveryLinkInsideTheArea) {
    fs::create_directories(prefix_ + "inner");
    WriteFile(prefix_ + "inner/x.txt", "inner");
    fs::create_directory_symlink(prefix_ + "inner", prefix_ + "alias");
    fs::create_symlink(prefix_ + "inner/x.txt", prefix_ + "x-link.txt");
    WriteFile(program_ + "/assets/data/level.json", "{}");
    fs::create_directory_symlink(program_ + "/assets/data", program_ + "/assets/alias");

    for (const char* name : {"alias/x.txt", "x-link.txt"}) {
        int32_t size = 0;
        // The resolver's answer is checked first, so that the failures below are known to come
        // from the open and not from a refused name.
        EXPECT_EQ(Save(name), prefix_ + name);
        EXPECT_EQ(LoadSave_ReadSaveFile(name, &size), nullptr) << name;
        EXPECT_FALSE(LoadSave_SaveFileExists(name)) << name;
        EXPECT_FALSE(LoadSave_WriteSaveFile(name, "new", 3)) << name;
    }
    EXPECT_EQ(ReadFile(prefix_ + "inner/x.txt"), "inner");
    // The link is a folder on the way to the file here, so the deletion is refused. In the next
    // deletion the link is the last part of the path.
    EXPECT_FALSE(LoadSave_DeleteSaveFile("alias/x.txt"));
    EXPECT_TRUE(fs::exists(prefix_ + "inner/x.txt"));
    // A link itself may be removed; what it points to stays.
    EXPECT_TRUE(LoadSave_DeleteSaveFile("x-link.txt"));
    EXPECT_TRUE(fs::exists(prefix_ + "inner/x.txt"));

    EXPECT_EQ(Bundle("alias/level.json"), program_ + "/assets/alias/level.json");
    EXPECT_FALSE(LoadSave_BundleFileExists("alias/level.json"));
    EXPECT_TRUE(LoadSave_BundleFileExists("data/level.json"));

    // With the sandbox off, links are followed as they are.
    LoadSave_SandboxOff = true;
    EXPECT_TRUE(LoadSave_SaveFileExists("alias/x.txt"));
    EXPECT_TRUE(LoadSave_BundleFileExists("alias/level.json"));
}

// A link swapped in after the resolver's check, in the place of the file or of a folder on the way
// to it, is refused by the open itself, whatever the operation.
TEST_F(SaveArea, LinksSwappedInAfterTheCheckAreRefusedByTheOpen) {
    const std::string outside = root_ + "/outside";
    // The outside folder also holds a slot.sav, so an open that followed a swapped folder would
    // find a real file there. Without it, reading would fail as merely missing and prove nothing
    // about links.
    WriteFile(outside + "/secret.txt", "secret");
    WriteFile(outside + "/slot.sav", "outside");
    struct Case {
        const char* name;
        const char* swapped;  // becomes a link: to the outside folder, or for the file to secret.txt
        bool folder;
    };
    const Case cases[] = {
        {"slot.sav", "slot.sav", false},
        {"saves/slot.sav", "saves", true},
        {"saves/deep/slot.sav", "saves/deep", true},
    };
    for (const Case& c : cases) {
        // Reading, replacing, appending and updating open the file in different modes, and
        // deletion takes another route, so each is tried against each kind of swap.
        for (const std::string operation : {"rb", "wb", "ab", "r+b", "delete"}) {
            const std::string what = std::string(c.name) + " " + operation;
            WriteFile(prefix_ + c.name, "mine");
            ResolvedPath resolved;
            // The resolver sees a real file in real folders. Its result is split into the area's
            // root, without a closing slash, and the part below it: for saves/slot.sav the root is
            // T/proj and the rest is saves/slot.sav.
            LoadSave_ResolveSave(resolved, c.name);
            ASSERT_EQ(resolved.path, prefix_ + c.name) << what;
            EXPECT_EQ(resolved.root, data_ + "/proj") << what;
            EXPECT_EQ(resolved.below, c.name) << what;

            // From here on the resolved path is out of date: the checked file or folder gives way
            // to a link of the same name before the operation runs.
            fs::remove_all(prefix_ + c.swapped);
            if (c.folder) {
                fs::create_directory_symlink(outside, prefix_ + c.swapped);
            } else {
                fs::create_symlink(outside + "/secret.txt", prefix_ + c.swapped);
            }

            if (operation == "delete") {
                // Through a linked folder nothing is removed; a link in the file's place is removed itself.
                EXPECT_EQ(LoadSave_DeleteResolved(resolved), !c.folder) << what;
            } else {
                std::FILE* file = LoadSave_OpenResolved(resolved, operation.c_str());
                EXPECT_EQ(file, nullptr) << what;
                if (file) std::fclose(file);
            }
            EXPECT_EQ(ReadFile(outside + "/secret.txt"), "secret") << what;
            EXPECT_EQ(ReadFile(outside + "/slot.sav"), "outside") << what;
            // Removes the link itself, or does nothing if the deletion already took it. A link
            // left here would make the next round's WriteFile write "mine" into the outside
            // folder.
            fs::remove(prefix_ + c.swapped);
        }
    }

    // The bundle's opens walk the same way.
    WriteFile(program_ + "/assets/data/level.json", "{}");
    ResolvedPath resolved;
    LoadSave_ResolveBundle(resolved, "data/level.json");
    EXPECT_EQ(resolved.root, program_ + "/assets");
    fs::remove_all(program_ + "/assets/data");
    // The target exists outside, so the null below comes from the refused link and not from a
    // missing file.
    WriteFile(outside + "/level.json", "outside");
    fs::create_directory_symlink(outside, program_ + "/assets/data");
    EXPECT_EQ(LoadSave_OpenResolved(resolved, "rb"), nullptr);
}

TEST_F(SaveArea, SaveAreaInsideTheProgramFolderKeepsItsOwnPaths) {
    setenv("LOCALAPPDATA", (program_ + "/data").c_str(), 1);
    LoadSave::SavePrePend.clear();
    const std::string prefix = program_ + "/data/proj/";
    // This path lies below both folders. Treated as part of the program folder it would be moved
    // once more, to P/data/proj/data/proj/a.txt, so the save area has to be recognised first.
    EXPECT_EQ(Save((prefix + "a.txt").c_str()), prefix + "a.txt");
    EXPECT_EQ(Save("a.txt"), prefix + "a.txt");
}

TEST_F(SaveArea, WholeFiles) {
    WriteFile(root_ + "/empty.bin", "");
    int32_t size = -1;
    // An empty file still gives a block, holding just the closing zero, because a null result
    // stands for failure. On failure the size is left untouched, as the 7 below shows.
    uint8_t* block = LoadSave_ReadWholeFile((root_ + "/empty.bin").c_str(), &size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(block[0], 0);
    TW_FREE(block);

    size = 7;
    EXPECT_EQ(LoadSave_ReadWholeFile((root_ + "/missing.bin").c_str(), &size), nullptr);
    EXPECT_EQ(size, 7);
    EXPECT_EQ(LoadSave_ReadWholeFile(root_.c_str(), &size), nullptr);  // a folder
    EXPECT_EQ(LoadSave_ReadWholeFile("", &size), nullptr);

    // The explicit length of 4 keeps the zero byte in the middle, so the round trip also proves
    // that sizes are used and not string ends.
    const std::string bytes("a\0b\xFF", 4);
    EXPECT_TRUE(LoadSave_WriteSaveFile("saves\\deep/slot.sav", bytes.data(), bytes.size()));
    EXPECT_EQ(ReadFile(prefix_ + "saves/deep/slot.sav"), bytes);
    EXPECT_TRUE(LoadSave_SaveFileExists("saves/deep/slot.sav"));
    EXPECT_FALSE(LoadSave_SaveFileExists("saves/deep"));  // a folder is no file
    block = LoadSave_ReadSaveFile("saves/deep/slot.sav", &size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), static_cast<size_t>(size)), bytes);
    EXPECT_EQ(block[size], 0);
    TW_FREE(block);
    // Null data with size 0 is accepted and empties the file. The successful deletion below
    // confirms that the file was still there.
    EXPECT_TRUE(LoadSave_WriteSaveFile("saves/deep/slot.sav", nullptr, 0));
    EXPECT_EQ(ReadFile(prefix_ + "saves/deep/slot.sav"), "");

    EXPECT_TRUE(LoadSave_DeleteSaveFile("saves/deep/slot.sav"));
    EXPECT_FALSE(LoadSave_SaveFileExists("saves/deep/slot.sav"));
    EXPECT_FALSE(LoadSave_DeleteSaveFile("saves/deep/slot.sav"));

    EXPECT_FALSE(LoadSave_WriteSaveFile("/etc/korvel-refused", "x", 1));
    EXPECT_FALSE(LoadSave_WriteSaveFile(nullptr, "x", 1));
    EXPECT_FALSE(LoadSave_SaveFileExists(nullptr));

    WriteFile(program_ + "/assets/data/level.json", "{}");
    EXPECT_TRUE(LoadSave_BundleFileExists("data/level.json"));
    EXPECT_FALSE(LoadSave_BundleFileExists("data/other.json"));
    block = LoadSave_ReadBundleFile("data\\level.json", &size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(size, 2);
    TW_FREE(block);

    std::FILE* file = LoadSave_FOpen((prefix_ + "direct.txt").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
}

TEST_F(SaveArea, FailuresAreNotReportedAsSuccess) {
    // A full disk: the bytes wait in the stream's buffer and fail when it is closed.
    LoadSave_SandboxOff = true;
    EXPECT_FALSE(LoadSave_WriteSaveFile("/dev/full", "x", 1));
    LoadSave_SandboxOff = false;

    // A size that does not fit the i32 result is refused before anything is allocated.
    const std::string huge = root_ + "/huge.bin";
    WriteFile(huge, "");
    // 2^31 + 5 is 2147483653, six past the largest int32_t, so a size stored in that type would
    // come out negative.
    fs::resize_file(huge, (uint64_t{1} << 31) + 5);  // sparse
    int32_t size = 7;
    EXPECT_EQ(LoadSave_ReadWholeFile(huge.c_str(), &size), nullptr);
    EXPECT_EQ(size, 7);
}

TEST_F(SaveArea, WholeFileFailuresSayWhy) {
    const std::string huge = root_ + "/huge.bin";
    WriteFile(huge, "");
    // Exactly 2^31 is the smallest size that no longer fits an int32_t, one above 2147483647.
    fs::resize_file(huge, uint64_t{1} << 31);  // sparse
    struct Case {
        std::string path;
        bool opened;
        std::string text;
    } cases[] = {
        {root_ + "/missing.bin", false, std::string("cannot open: ") + std::strerror(ENOENT)},
        {root_, false, std::string("cannot open: ") + std::strerror(EISDIR)},
        {"", false, "cannot open: no path"},
        {huge, true, "too large: a file to read whole must stay below 2 GiB"},
    };
    for (const Case& c : cases) {
        // Both fields start with values that differ from a failed open, so the checks prove they
        // are written. The opened flag tells a path that could not be opened from a file that was
        // opened but not read, such as the oversized one.
        FileReadError error{true, "unchanged"};
        int32_t size = 7;
        EXPECT_EQ(LoadSave_ReadWholeFile(c.path.c_str(), &size, &error), nullptr) << c.path;
        EXPECT_EQ(size, 7) << c.path;
        EXPECT_EQ(error.opened, c.opened) << c.path;
        EXPECT_EQ(error.text, c.text) << c.path;
    }
    // A read that succeeds leaves the reason alone.
    WriteFile(root_ + "/two.bin", "ab");
    FileReadError error{true, "unchanged"};
    // The size pointer may be null when the caller does not need the length.
    uint8_t* block = LoadSave_ReadWholeFile((root_ + "/two.bin").c_str(), nullptr, &error);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(error.text, "unchanged");
    TW_FREE(block);
}

TEST_F(SaveArea, FindFilesOverBothPlaces) {
    for (const char* name : {"a.txt", "shared.txt", "noext", ".hidden"}) WriteFile(prefix_ + name, "s");
    fs::create_directories(prefix_ + "folder");
    for (const char* name : {"shared.txt", "b.txt"}) WriteFile(program_ + "/assets/" + name, "b");
    WriteFile(program_ + "/assets/readonly.txt", "r");
    chmod((program_ + "/assets/readonly.txt").c_str(), 0444);

    struct Case {
        double mask;
        std::vector<std::string> names;
    };
    // Matches from the save area come first, then those from the bundle, and shared.txt, present
    // in both, is listed once. Mask 0 lists files, hidden and read-only ones included; 16 adds
    // folders, while 2 and 1 narrow the list to hidden or read-only files. Fractions are cut off,
    // so 16.9 acts as 16. The pattern "*.*" also matches names without a dot.
    const Case cases[] = {
        {0, {".hidden", "a.txt", "noext", "shared.txt", "b.txt", "readonly.txt"}},
        {16, {".hidden", "a.txt", "folder", "noext", "shared.txt", "b.txt", "readonly.txt"}},
        {2, {".hidden"}},
        {1, {"readonly.txt"}},
        {16.9, {".hidden", "a.txt", "folder", "noext", "shared.txt", "b.txt", "readonly.txt"}},
        {1e300, {".hidden", "a.txt", "noext", "shared.txt", "b.txt", "readonly.txt"}},  // no integer: mask 0
    };
    const std::string savePattern = prefix_ + "*.*";
    const std::string bundlePattern = program_ + "/assets/*.*";
    for (const Case& c : cases) {
        FileList list;
        LoadSave_FindFiles(list, savePattern.c_str(), bundlePattern.c_str(), c.mask);
        EXPECT_EQ(list.names, c.names) << c.mask;
        FileList_Clear(list);
        EXPECT_EQ(list.Count(), 0);
    }
    FileList list;
    // Letter case is ignored in the pattern, and a null second pattern leaves the bundle out of
    // the search.
    LoadSave_FindFiles(list, (prefix_ + "*.TXT").c_str(), nullptr, 0);
    EXPECT_EQ(list.names, (std::vector<std::string>{"a.txt", "shared.txt"}));
    // The parent entry and a name already listed are both dropped, so the count stays at 2.
    FileList_AddUnique(list, "..");
    FileList_AddUnique(list, "a.txt");
    EXPECT_EQ(list.Count(), 2);
}

TEST_F(SaveArea, AttributesTable) {
    WriteFile(prefix_ + "plain.txt", "x");
    WriteFile(prefix_ + ".dot", "x");
    WriteFile(prefix_ + "locked.txt", "x");
    chmod((prefix_ + "locked.txt").c_str(), 0444);
    fs::create_directories(prefix_ + "folder");
    struct Case {
        std::string path;
        int32_t attributes;
    };
    // The values add up: a plain file is 32, a leading dot adds 2 for 34, and missing write
    // permission adds 1 for 33, while a folder is 16 alone. A path with a wildcard is answered
    // from a match, so "lock*" gives the attributes of locked.txt, and 0 means nothing was found.
    const Case cases[] = {
        {prefix_ + "plain.txt", 32}, {prefix_ + ".dot", 34},    {prefix_ + "locked.txt", 33},
        {prefix_ + "folder", 16},    {prefix_ + "missing", 0},  {prefix_ + "lock*", 33},
        {prefix_ + "nothing*", 0},   {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(LoadSave_GetAttributes(c.path.c_str()), c.attributes) << c.path;
}

// ---- unzip ----

std::string Fixture(const char* name) { return std::string(ZIP_TEST_DATA) + "/" + name; }

TEST_F(SaveArea, UnzipCreatesSubFoldersAndCountsEveryEntry) {
    const std::string destination = prefix_ + "unpacked";
    // The empty entry is among the 5 although no file is made for it, so the result is not the
    // number of files written.
    EXPECT_EQ(LoadSave_Unzip(Fixture("tree.zip").c_str(), destination.c_str()), 5);
    EXPECT_EQ(ReadFile(destination + "/top.txt"), "top level\n");
    EXPECT_EQ(ReadFile(destination + "/levels/deeper/two.txt"), "two\n");
    std::string expected;
    // The length is given because the first byte is zero and would otherwise end the string at
    // once.
    for (int i = 0; i < 1000; ++i) expected += std::string("\x00\x01\x02", 3);
    EXPECT_EQ(ReadFile(destination + "/levels/one.dat"), expected);
    EXPECT_TRUE(fs::is_directory(destination + "/levels"));
    EXPECT_FALSE(fs::exists(destination + "/empty.txt"));  // nothing to write
}

TEST_F(SaveArea, UnzipOfAnUnopenableArchive) {
    LogCapture log;
    LoadSave_GetSavePrefix();
    log.Take();
    for (const std::string& archive : {Fixture("not-a-zip.zip"), root_ + "/missing.zip"}) {
        EXPECT_EQ(LoadSave_Unzip(archive.c_str(), prefix_.c_str()), 0);
        EXPECT_EQ(log.Take(), "Unable to open " + archive + " for decompression\n");
    }
}

TEST_F(SaveArea, UnzipSkipsEntriesThatLeaveTheDestination) {
    const std::string destination = prefix_ + "d";
    LogCapture log;
    // Skipped entries count as well: the result is 6, yet just two files are written.
    EXPECT_EQ(LoadSave_Unzip(Fixture("climbing.zip").c_str(), destination.c_str()), 6);
    EXPECT_EQ(ReadFile(destination + "/ok.txt"), "ok");
    EXPECT_EQ(ReadFile(destination + "/fine.txt"), "fine");
    std::vector<std::string> written;
    // Walks the whole data folder and not just the destination, so a file that climbed out into a
    // neighbouring folder would show up in the list.
    for (const auto& entry : fs::recursive_directory_iterator(data_)) {
        if (entry.is_regular_file()) written.push_back(entry.path().string());
    }
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{destination + "/fine.txt", destination + "/ok.txt"}));
    EXPECT_FALSE(fs::exists(root_ + "/abs.txt"));
    EXPECT_FALSE(fs::exists("/abs.txt"));
    const std::string logged = log.Take();
    EXPECT_NE(logged.find(Refusal(destination + "/../evil.txt")), std::string::npos) << logged;
}

TEST_F(SaveArea, UnzipSkipsEntriesDeclaringMoreThanTheyHold) {
    const std::string destination = prefix_ + "bomb";
    // What the unzip prints for damaged entries is captured and dropped to keep the test's output
    // readable.
    testing::internal::CaptureStdout();
    EXPECT_EQ(LoadSave_Unzip(Fixture("bomb.zip").c_str(), destination.c_str()), 3);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ReadFile(destination + "/sound.txt"), "sound");
    EXPECT_FALSE(fs::exists(destination + "/stored.bin"));
    EXPECT_FALSE(fs::exists(destination + "/deflated.bin"));
}

TEST_F(SaveArea, UnzipLimitIsAMultipleOfTheArchiveWithAFloorWithinTheFreeSpace) {
    struct statvfs info;
    ASSERT_EQ(statvfs(data_.c_str(), &info), 0);
    // The last row expects a limit of 100 MiB, which free space could lower on a nearly full disk.
    // Below 200 MiB the test is skipped, as it would then measure the machine.
    if (uint64_t(info.f_bavail) * info.f_frsize < (uint64_t(200) << 20)) GTEST_SKIP() << "too little free space";
    struct Case {
        uint64_t archive;
        uint64_t limit;
    };
    // The limit is 100 times the archive's size, but not less than the floor of 64 MiB. 1000 bytes
    // would give 100000, so the floor applies, while 1 MiB gives 100 MiB.
    const Case cases[] = {
        {0, kUnzipSizeFloor},
        {1000, kUnzipSizeFloor},
        {uint64_t(1) << 20, uint64_t(100) << 20},
    };
    const std::string folder = prefix_ + "not/made/yet";  // the nearest existing folder is asked
    for (const Case& c : cases) EXPECT_EQ(LoadSave_UnzipLimit(c.archive, folder), c.limit) << c.archive;
    // A multiple past any disk (it saturates) leaves the free space to decide.
    const uint64_t limit = LoadSave_UnzipLimit(UINT64_MAX / 2, folder);
    EXPECT_GT(limit, 0u);
    // Compared with the size of the whole file system, because the free space can change between
    // the statvfs call above and the one behind the limit.
    EXPECT_LE(limit, uint64_t(info.f_blocks) * info.f_frsize);
}

TEST_F(SaveArea, UnzipRefusesAnArchiveThatExpandsPastTheLimit) {
    // 80 KB holding two entries of 40 MiB: each fits the 64 MiB floor, both together do not.
    const std::string archive = Fixture("expands.zip");
    const std::string destination = prefix_ + "expanded";
    const uint64_t limit = LoadSave_UnzipLimit(fs::file_size(archive), prefix_);
    // The test makes sense only if the limit lies below the two large entries together, so this is
    // settled before anything is unzipped.
    ASSERT_LT(limit, uint64_t(80) << 20);
    LogCapture log;
    LoadSave_GetSavePrefix();
    log.Take();
    // The declared sizes are summed before the first entry is written. Twice 40 MiB plus the 5
    // bytes of the small entry is 83886085, which is over the limit, so the result is 0 and the
    // destination folder is not made.
    EXPECT_EQ(LoadSave_Unzip(archive.c_str(), destination.c_str()), 0);
    EXPECT_EQ(log.Take(), "Not unzipping " + archive + ": its entries expand to " +
                              std::to_string((uint64_t(80) << 20) + 5) + " bytes, more than the " +
                              std::to_string(limit) + " bytes allowed\n");
    EXPECT_FALSE(fs::exists(destination));  // not even the small entry before them
}

TEST_F(SaveArea, UnzipWritesNoMoreThanTheEntriesDeclare) {
    // The same entries declaring 10 bytes each: they are damaged, and nothing of them is kept.
    const std::string destination = prefix_ + "understated";
    testing::internal::CaptureStdout();
    // With 10 bytes declared for each, the sum passes the limit check, so the declared size has to
    // be enforced again while an entry is being written out. The sound entry before them is kept.
    EXPECT_EQ(LoadSave_Unzip(Fixture("understated.zip").c_str(), destination.c_str()), 3);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ReadFile(destination + "/first.txt"), "first");
    EXPECT_FALSE(fs::exists(destination + "/zeros/a.bin"));
    EXPECT_FALSE(fs::exists(destination + "/zeros/b.bin"));
}

// Cut and bit-flipped archives: each gives a result, never a crash or a large allocation, and
// whatever it writes stays inside the destination.
TEST_F(SaveArea, UnzipOfDamagedArchives) {
    const std::string source = ReadFile(Fixture("tree.zip"));
    // ReadFile returns an empty string for a missing fixture, and the bit choice below would then
    // divide by zero.
    ASSERT_FALSE(source.empty());
    const std::string archive = root_ + "/damaged.zip";
    const std::string destination = prefix_ + "damaged";
    LogCapture log;
    testing::internal::CaptureStdout();
    std::vector<std::string> variants;
    for (size_t cut = 0; cut < source.size(); cut += 7) variants.push_back(source.substr(0, cut));
    // A fixed starting value makes the 300 altered archives the same on each run.
    uint32_t random = 12345;
    for (int i = 0; i < 300; ++i) {
        std::string flipped = source;
        for (int flips = 0; flips < 3; ++flips) {
            random = random * 1103515245u + 12345u;
            // Shifting by 8 drops the generator's lowest bits, which repeat after very few steps.
            // The result numbers a bit of the whole archive: bit 13 is in byte 1 and is flipped
            // with the mask 1 << 5.
            const size_t bit = (random >> 8) % (flipped.size() * 8);
            flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
        }
        variants.push_back(flipped);
    }
    for (const std::string& variant : variants) {
        WriteFile(archive, variant);
        const int32_t count = LoadSave_Unzip(archive.c_str(), destination.c_str());
        EXPECT_GE(count, -1);
        EXPECT_LE(count, 64);
    }
    testing::internal::GetCapturedStdout();
    // The walk covers the whole temporary tree. Apart from the program folder it may hold the
    // archive, the destination with its content and the two folders leading to the destination;
    // anything else was written in the wrong place.
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
        const std::string path = entry.path().string();
        const bool expected = path.starts_with(destination) || path == archive || path.starts_with(program_) ||
                              path == data_ || path == prefix_.substr(0, prefix_.size() - 1);
        EXPECT_TRUE(expected) << path;
    }
}

// What the asynchronous read handed to its callback.
struct AsyncRead {
    // Set last by the callback and read first by the waiting test. This order makes the plain
    // fields below visible to the test's thread without a lock.
    std::atomic<bool> done{false};
    std::thread::id thread;
    std::string bytes;
    bool gotBlock = false;
    uint32_t size = 0;
    uint64_t user = 0;
};

// Runs on the worker thread. The user value carries the address of the AsyncRead to fill, which
// therefore has to outlive the read. A block that arrives belongs to the callback, which copies
// the bytes and frees it; null means that the read failed.
void KeepAsyncRead(uint8_t* data, uint32_t size, uint64_t user) {
    auto* read = reinterpret_cast<AsyncRead*>(static_cast<uintptr_t>(user));
    read->thread = std::this_thread::get_id();
    read->gotBlock = data != nullptr;
    if (data) {
        read->bytes.assign(reinterpret_cast<const char*>(data), size);
        EXPECT_EQ(data[size], 0);
        TW_FREE(data);
    }
    read->size = size;
    read->user = user;
    // Has to stay the last store, since the test reads the other fields as soon as it sees this
    // one.
    read->done = true;
}

// Polls once a millisecond and gives up after 30 seconds, so a read that gets lost fails the test
// and does not hang it. The failed assertion leaves just this helper, and the caller goes on with
// its checks.
void WaitForRead(const AsyncRead& read) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!read.done && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(read.done);
}

// The address goes through uintptr_t so that it fits the 64-bit user value, and KeepAsyncRead
// turns it back the same way.
uint64_t UserValue(AsyncRead& read) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&read)); }

TEST_F(SaveArea, BundleReadsRunOnTheWorkerAndHandTheirBytesToTheCallback) {
    StartJobSystem();
    // The zero byte in the middle shows that the size of 7 reaches the callback, as a string's
    // length would stop at 3.
    WriteFile(program_ + "/assets/level.txt", std::string("abc\0def", 7));

    AsyncRead read;
    ASSERT_TRUE(LoadSave_ReadBundleFileAsync("level.txt", KeepAsyncRead, UserValue(read)));
    WaitForRead(read);
    EXPECT_NE(read.thread, std::this_thread::get_id());
    EXPECT_TRUE(read.gotBlock);
    EXPECT_EQ(read.bytes, std::string("abc\0def", 7));
    EXPECT_EQ(read.size, 7u);
    EXPECT_EQ(read.user, UserValue(read));

    // A name the sandbox refuses, and a missing file, reach the callback as null.
    for (const char* name : {"../../outside.txt", "missing.txt"}) {
        AsyncRead refused;
        // Starting the read succeeds even for these names; the failure arrives later, through the
        // callback.
        ASSERT_TRUE(LoadSave_ReadBundleFileAsync(name, KeepAsyncRead, UserValue(refused))) << name;
        WaitForRead(refused);
        EXPECT_FALSE(refused.gotBlock) << name;
        EXPECT_EQ(refused.size, 0u) << name;
    }

    AsyncRead unused;
    // A null name or a null callback is turned down at once with false, so there is no result to
    // wait for.
    EXPECT_FALSE(LoadSave_ReadBundleFileAsync(nullptr, KeepAsyncRead, UserValue(unused)));
    EXPECT_FALSE(LoadSave_ReadBundleFileAsync("level.txt", nullptr, 0));
    // Stops the job system started at the top of this test, once the reads it waited for are done.
    GetJobManager()->Shutdown();
}

}  // namespace
}  // namespace tw
