/*
 * Calls the file built-ins by name, as a script does, and checks what they return, what they leave
 * on disk and what they log. The name, path and command-line tests are plain text checks, while
 * the others run on the fixture's temporary save area and bundle. Short helpers turn a call's
 * result into text, a truth value or a number, or give the message it raises. Settings the fixture
 * does not cover are put back by the test that changes them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FileAreaFixture.h"
#include "LogCapture.h"
#include "ScriptCalls.h"
#include "base/LoadSave.h"
#include "core/ProgramArguments.h"
#include "fileio/FileNames.h"
#include "fileio/PathString.h"
#include "twvm/Converters.h"

namespace tw::filetest {
namespace {

using test::CallGlobal;
using test::LogCapture;
using test::Str;
using test::TextOf;

using FileBuiltins = FileArea;

twval Number(double d) { return BoxDouble(d); }
std::string Text(const char* name, std::vector<twval> args = {}) { return TextOf(CallGlobal(name, std::move(args))); }
bool Truth(const char* name, std::vector<twval> args) { return ArgToBool(CallGlobal(name, std::move(args))); }
double Real(const char* name, std::vector<twval> args) { return ArgToReal(CallGlobal(name, std::move(args))); }
// The variable is read afresh on each call, so a test sees the effect of a changed LoadSave
// setting at once.
twval Variable(const char* name) { return CurrentThread().globalObject->OpGetByName(name); }

// Gives the raised text after its first colon, or the whole text when it has none, so the expected
// strings leave out whatever prefix comes before the message.
std::string Raises(const char* name, std::vector<twval> args) {
    test::RecordErrors errors;
    const std::string raised = test::Raised(name, std::move(args));
    const size_t colon = raised.find(':');
    return colon == std::string::npos ? raised : raised.substr(colon + 1);
}

TEST(FileNameBuiltins, NamesAreCutAsText) {
    struct Case {
        const char* function;
        const char* name;
        const char* result;
    };
    // The path form keeps the final separator and the directory form drops it, even a doubled one:
    // "a//b" gives "a". A lone leading separator is not cut, so "/b" stays "/b". The extension
    // starts at the last dot even when a separator follows it, as in "a.b\c", which gives ".b\c".
    const Case cases[] = {
        {"filename_name", "C:\\a\\b.txt", "b.txt"},  {"filename_name", "a/b/c", "c"},
        {"filename_name", "plain", "plain"},         {"filename_name", "", ""},
        {"filename_path", "C:\\a\\b.txt", "C:\\a\\"}, {"filename_path", "a/b", "a/"},
        {"filename_path", "dir/", "dir/"},           {"filename_dir", "C:\\a\\b.txt", "C:\\a"},
        {"filename_dir", "b.txt", ""},               {"filename_dir", "a//b", "a"},
        {"filename_dir", "/b", "/b"},                {"filename_ext", "a.b\\c", ".b\\c"},
        {"filename_ext", "name", ""},                {"filename_ext", "x.tar.gz", ".gz"},
        {"filename_drive", "C:\\a", "C:"},           {"filename_drive", "/a/b", ""},
        {"filename_drive", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Text(c.function, {Str(c.name)}), c.result) << c.function << " " << c.name;

    // The cut removes the old extension with its dot, and the new one is added as given: "a.txt"
    // with "dat" becomes "adat". Only a name without a dot gets one added. The last dot counts
    // even in a folder name, so "dir.v2/a" with "txt" becomes "dirtxt". An empty name stays empty.
    const struct {
        const char* name;
        const char* ext;
        const char* result;
    } changes[] = {
        {"a.txt", "dat", "adat"}, {"a", "dat", "a.dat"}, {"a.txt", ".dat", "a.dat"},
        {"a", "", "a"},           {"", ".dat", ""},      {"dir.v2/a", "txt", "dirtxt"},
    };
    for (const auto& c : changes)
        EXPECT_EQ(Text("filename_change_ext", {Str(c.name), Str(c.ext)}), c.result) << c.name << " " << c.ext;

    // These two raise an error on an empty name, with different wording, while filename_name
    // returns the empty text.
    EXPECT_EQ(Raises("filename_path", {Str("")}), "empty string passed to filename_path");
    EXPECT_EQ(Raises("filename_dir", {Str("")}), "null string passed to filename_dir");
}

TEST(FileNameBuiltins, PathDirectoryCutsOnlyInsideTheText) {
    struct Case {
        const char* path;
        bool keep;
        const char* result;
    };
    // Both kinds of slash count as separators. One at index 0 is never cut off when keep is false,
    // so "/a" stays whole, while keep gives "/". A path without a separator comes back unchanged.
    const Case cases[] = {
        {"a/b/c", false, "a/b"}, {"a/b/c", true, "a/b/"}, {"/a", false, "/a"}, {"/a", true, "/"},
        {"a/", true, "a/"},      {"a/", false, "a"},      {"abc", true, "abc"}, {"a\\b/c\\d", false, "a\\b/c"},
    };
    for (const Case& c : cases) EXPECT_EQ(PathDirectory(c.path, c.keep).View(), c.result) << c.path << " " << c.keep;

    // Past the inline room the text moves to the memory manager and keeps growing.
    PathString path(std::string(PathString::kInlineBytes - 2, 'x'));
    // The inline room includes the closing zero. Starting from kInlineBytes - 2 characters, "y"
    // fills it exactly and "z" is the first that needs the heap.
    EXPECT_FALSE(path.OnHeap());
    path.AppendChar('y');
    EXPECT_FALSE(path.OnHeap());
    path.AppendChar('z');
    EXPECT_TRUE(path.OnHeap());
    EXPECT_EQ(path.Length(), PathString::kInlineBytes);
    EXPECT_EQ(path.View().substr(path.View().size() - 2), "yz");
    EXPECT_EQ(path.Data()[path.Length()], '\0');
    PathString moved(std::move(path));
    EXPECT_EQ(moved.Length(), PathString::kInlineBytes);
    // A moved-from path must read as empty, since its text now belongs to the new object.
    EXPECT_EQ(path.Length(), 0);
}

TEST(FileCommandLine, ParametersAndEnvironment) {
    // The reference is to the program's own argument list, so the test changes it in place and has
    // to restore it.
    std::vector<std::string>& words = ProgramArguments();
    const std::vector<std::string> saved = words;
    words = {"/opt/game/korvel", "-port", "8080"};
    // The count includes the program name at index 0, so the last valid index is 2. Index 3 and -1
    // give the empty text and no error.
    EXPECT_EQ(Real("parameter_count", {}), 3);
    EXPECT_EQ(Text("parameter_string", {Number(0)}), "/opt/game/korvel");
    EXPECT_EQ(Text("parameter_string", {Number(2)}), "8080");
    EXPECT_EQ(Text("parameter_string", {Number(3)}), "");
    EXPECT_EQ(Text("parameter_string", {Number(-1)}), "");
    words = saved;

    setenv("KORVEL_FILE_TEST_VALUE", "value ü", 1);
    EXPECT_EQ(Text("environment_get_variable", {Str("KORVEL_FILE_TEST_VALUE")}), "value ü");
    unsetenv("KORVEL_FILE_TEST_VALUE");
    EXPECT_EQ(Text("environment_get_variable", {Str("KORVEL_FILE_TEST_VALUE")}), "");
    EXPECT_EQ(Text("environment_get_variable", {Str("")}), "");
}

TEST_F(FileBuiltins, VariablesNameTheFolders) {
    EXPECT_EQ(TextOf(Variable("working_directory")), LoadSave::WorkingDirectory);
    EXPECT_EQ(TextOf(Variable("program_directory")), LoadSave::WorkingDirectory + "/");
    EXPECT_EQ(ArgToReal(Variable("game_id")), 0);
    EXPECT_EQ(TextOf(Variable("game_save_id")), save.string() + "/");
    EXPECT_EQ(TextOf(Variable("game_project_name")), "proj");
    EXPECT_EQ(ArgToReal(Variable("fa_directory")), 16);

    // The temporary folder is the game's own, made on first use.
    const std::string savedTemp = LoadSave::TempDirectory;
    LoadSave::TempDirectory = root.string() + "/tmp/";
    fs::create_directories(root / "tmp");
    // Reading the variable is what makes the folder; the next line relies on that.
    EXPECT_EQ(TextOf(Variable("temp_directory")), root.string() + "/tmp/proj/");
    EXPECT_TRUE(fs::is_directory(root / "tmp/proj"));
    // Without a project name the temporary folder is the base itself, and there is no save folder
    // to name.
    LoadSave::GameProjectName.clear();
    EXPECT_EQ(TextOf(Variable("temp_directory")), root.string() + "/tmp/");
    EXPECT_EQ(TextOf(Variable("game_save_id")), "");
    // The fixture does not save TempDirectory, so it is restored here. The cleared project name is
    // left to TearDown.
    LoadSave::TempDirectory = savedTemp;
}

TEST_F(FileBuiltins, PathsOutsideTheAreasAreRefusedUnlessTheSandboxIsOff) {
    LogCapture log(log::kError);
    // The file exists on the system, as the later check with the sandbox off shows, so the false
    // result comes from the refusal and not from a missing file.
    EXPECT_FALSE(Truth("file_exists", {Str("/etc/passwd")}));
    EXPECT_EQ(Real("file_attributes", {Str("/etc/passwd")}), 0);
    EXPECT_NE(log.Take().find("Not allowing file operation with filename '/etc/passwd'.\n"), std::string::npos);
    LoadSave_SandboxOff = true;
    EXPECT_TRUE(Truth("file_exists", {Str("/etc/passwd")}));
    // Take also empties the capture, so this proves that the allowed call logged nothing.
    EXPECT_EQ(log.Take(), "");
}

TEST_F(FileBuiltins, WholeFilesInTheSaveAreaAndTheBundle) {
    PutBundle("shipped.txt", "shipped");
    PutSave("mine.txt", "mine");
    EXPECT_TRUE(Truth("file_exists", {Str("shipped.txt")}));
    EXPECT_TRUE(Truth("file_exists", {Str("mine.txt")}));
    EXPECT_FALSE(Truth("file_exists", {Str("none.txt")}));
    // A bare name that exists is answered with the folder it was found in, the save area or the
    // bundle. A name found in neither gives the empty text.
    EXPECT_EQ(Text("filename_path", {Str("mine.txt")}), save.string() + "/");
    EXPECT_EQ(Text("filename_path", {Str("shipped.txt")}), assets.string() + "/");
    EXPECT_EQ(Text("filename_path", {Str("none.txt")}), "");

    // Bundle files are never deleted or renamed.
    EXPECT_FALSE(Truth("file_delete", {Str("shipped.txt")}));
    EXPECT_FALSE(Truth("file_rename", {Str("shipped.txt"), Str("other.txt")}));
    EXPECT_EQ(Read(assets / "shipped.txt"), "shipped");

    // A copy from the bundle makes its new folders.
    EXPECT_EQ(Real("file_copy", {Str("shipped.txt"), Str("copies/deep/s.txt")}), 0);
    EXPECT_EQ(Saved("copies/deep/s.txt"), "shipped");
    EXPECT_EQ(Real("file_copy", {Str("mine.txt"), Str("mine2.txt")}), 0);
    EXPECT_EQ(Saved("mine2.txt"), "mine");
    EXPECT_EQ(Real("file_copy", {Str("mine.txt"), Str("./mine.txt")}), 0);  // onto itself: kept
    EXPECT_EQ(Saved("mine.txt"), "mine");
    {
        LogCapture log;
        EXPECT_EQ(Real("file_copy", {Str("none.txt"), Str("x.txt")}), -1);
        EXPECT_EQ(log.Take(), "Unable to open source file none.txt\n");
        // The folder "copies" is there because the first copy above made it, so these steps depend
        // on their order.
        EXPECT_EQ(Real("file_copy", {Str("mine.txt"), Str("copies")}), -1);  // a folder is there
        EXPECT_EQ(log.Take(), "Unable to open destination file copies\n");
    }

    EXPECT_TRUE(Truth("file_rename", {Str("mine2.txt"), Str("renamed.txt")}));
    EXPECT_EQ(Saved("renamed.txt"), "mine");
    // Unlike file_copy, a rename does not make missing folders. The source stays in place, and the
    // delete that follows needs it.
    EXPECT_FALSE(Truth("file_rename", {Str("renamed.txt"), Str("nofolder/renamed.txt")}));
    EXPECT_TRUE(Truth("file_delete", {Str("renamed.txt")}));
    EXPECT_FALSE(fs::exists(save / "renamed.txt"));
    EXPECT_FALSE(Truth("file_delete", {Str("renamed.txt")}));

    EXPECT_EQ(Real("file_attributes", {Str("mine.txt")}), 32);
    EXPECT_EQ(Real("file_attributes", {Str("none.txt")}), 0);
}

TEST_F(FileBuiltins, FoldersAreMadeAndDestroyedInTheSaveAreaOnly) {
    fs::create_directories(assets / "shipped_dir");
    EXPECT_TRUE(Truth("directory_exists", {Str("shipped_dir")}));
    EXPECT_FALSE(Truth("directory_exists", {Str("made")}));
    // The parent "made" does not exist yet, so one call has to create both levels.
    EXPECT_TRUE(Truth("directory_create", {Str("made/sub")}));
    EXPECT_TRUE(fs::is_directory(save / "made/sub"));
    PutSave("made/sub/f.txt", "f");
    // The folder goes with its contents, here a subfolder and a file. The same call on a bundle
    // folder leaves it as it was.
    CallGlobal("directory_destroy", {Str("made")});
    EXPECT_FALSE(fs::exists(save / "made"));
    CallGlobal("directory_destroy", {Str("shipped_dir")});
    EXPECT_TRUE(fs::is_directory(assets / "shipped_dir"));
    EXPECT_FALSE(Truth("directory_create", {Str("/etc/korvel-never")}));
}

TEST_F(FileBuiltins, FindListsEachNameOnceByAttributes) {
    PutSave("a.txt", "a");
    PutSave("both.txt", "s");
    // The name is in both areas, and the lists below must show it once, at its place among the
    // save area's names.
    PutBundle("both.txt", "b");
    PutBundle("c.txt", "c");
    fs::create_directories(save / "folder");
    fs::create_directories(assets / "shipped");
    PutSave("ro.txt", "r");
    fs::permissions(save / "ro.txt", fs::perms::owner_read);

    // Collects names until the empty text marks the end. There is one current search, so
    // file_find_next takes no arguments, and a new file_find_first starts over without a close.
    const auto list = [](const char* pattern, double attributes) {
        std::vector<std::string> names;
        for (std::string name = Text("file_find_first", {Str(pattern), Number(attributes)}); !name.empty();
             name = Text("file_find_next")) {
            names.push_back(name);
        }
        return names;
    };
    using Names = std::vector<std::string>;
    // Save area names come first in alphabetical order, followed by the bundle's names that were
    // not already listed. Attribute 16 adds folders to the plain files.
    EXPECT_EQ(list("*", 0), (Names{"a.txt", "both.txt", "ro.txt", "c.txt"}));
    EXPECT_EQ(list("*", 16), (Names{"a.txt", "both.txt", "folder", "ro.txt", "c.txt", "shipped"}));
    // A user such as root may write despite the permissions, and the file then does not count as
    // read-only, so the check is made only where writing is denied.
    if (access((save / "ro.txt").c_str(), W_OK) != 0) {
        EXPECT_EQ(list("*", 1), (Names{"ro.txt"}));
    }
    // The fraction is dropped, so 16.9 asks for the same as 16. The folders are missing because
    // their names do not match the pattern.
    EXPECT_EQ(list("*.txt", 16.9), (Names{"a.txt", "both.txt", "ro.txt", "c.txt"}));
    EXPECT_EQ(list("nothing*", 0), Names{});

    // Past the last name the empty text comes back until the search is closed.
    EXPECT_EQ(Text("file_find_first", {Str("a.*"), Number(0)}), "a.txt");
    EXPECT_EQ(Text("file_find_next"), "");
    EXPECT_EQ(Text("file_find_next"), "");
    CallGlobal("file_find_close", {});
    EXPECT_EQ(Text("file_find_next"), "");
}

}  // namespace
}  // namespace tw::filetest
