// zip_unzip into the save area, and game_save, which writes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "LogCapture.h"
#include "ScriptCalls.h"
// After ScriptCalls.h, whose helpers name GoogleTest's ::testing, which tw::testing would hide.
#include "../base/SaveAreaFixture.h"

namespace {

using namespace tw;
using namespace tw::test;
namespace fs = std::filesystem;

class ZipUnzip : public tw::testing::SaveAreaTest {
protected:
    static fs::path Fixture(const char* name) { return fs::path(FILEIO_ZIPS) / name; }
    static double Unzip(const char* archive, const char* destination) {
        return ValueDouble(CallGlobal("zip_unzip", {Str(archive), Str(destination)}));
    }
    // Every regular file below a folder, relative to it.
    static std::vector<std::string> FilesBelow(const fs::path& folder) {
        std::vector<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), folder).string());
        }
        // Directory iteration has no specified order, so the list is sorted before a test compares
        // it with a fixed one.
        std::sort(files.begin(), files.end());
        return files;
    }
};

TEST_F(ZipUnzip, FolderEntryAndTwoFilesCountThree) {
    fs::copy_file(Fixture("folder.zip"), root / "proj" / "folder.zip");
    // The docs folder has an entry of its own in the archive, so one folder and two files give 3.
    EXPECT_EQ(Unzip("folder.zip", "out"), 3);
    EXPECT_TRUE(fs::is_directory(root / "proj" / "out" / "docs"));
    EXPECT_EQ(Saved("out/docs/a.txt"), "alpha\n");
    // b.bin holds the values 0 to 255 four times over, 1024 bytes, so a text conversion or a stop
    // at the first zero byte would show up as a difference.
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 256; ++b) bytes += char(b);
    EXPECT_EQ(Saved("out/docs/b.bin"), bytes);
}

TEST_F(ZipUnzip, ArchiveInTheBundleExtractsIntoTheSaveArea) {
    fs::copy_file(Fixture("shipped.zip"), root / "assets" / "shipped.zip");
    // The archive lies under assets and not under proj, so this works only if reading falls back
    // to the bundle while writing goes to the save area.
    EXPECT_EQ(Unzip("shipped.zip", "unpacked"), 1);
    EXPECT_EQ(Saved("unpacked/note.txt"), "from the bundle");
    EXPECT_EQ(FilesBelow(root / "assets"), std::vector<std::string>{"shipped.zip"});
}

TEST_F(ZipUnzip, MissingArchiveGivesZeroAndALogLine) {
    LogCapture log(log::kError);
    EXPECT_EQ(Unzip("missing.zip", "out"), 0);
    EXPECT_EQ(log.Text(), "Unable to open " + (root / "proj" / "missing.zip").string() + " for decompression\n");
    // A failed open must not leave an empty destination folder behind.
    EXPECT_FALSE(fs::exists(root / "proj" / "out"));
}

TEST_F(ZipUnzip, LinkedDestinationCannotLeadOutOfTheSaveArea) {
    fs::copy_file(Fixture("folder.zip"), root / "proj" / "folder.zip");
    fs::create_directories(root / "outside");
    // The link itself sits inside proj, so a check of the path's text would accept it although a
    // write through it lands in the sibling folder.
    fs::create_directory_symlink(root / "outside", root / "proj" / "out");
    LogCapture log;
    EXPECT_EQ(Unzip("folder.zip", "out"), 3);  // every entry counts, written or not
    EXPECT_TRUE(fs::is_empty(root / "outside"));
}

using GameSave = tw::testing::SaveAreaTest;

TEST_F(GameSave, ConvertsItsArgumentAndWritesNothing) {
    EXPECT_EQ(CallGlobal("game_save", {Str("save.dat")}), kUndefined);
    EXPECT_TRUE(fs::is_empty(root / "proj"));
    // A write that bypassed the save area would land in the working directory, so that is checked
    // as well.
    EXPECT_FALSE(fs::exists(fs::current_path() / "save.dat"));
    EXPECT_NE(Raised("game_save", {}), "<nothing raised>");  // the argument is required
}

}  // namespace
