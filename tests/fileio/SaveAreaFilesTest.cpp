#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "FileAreaFixture.h"
#include "base/LoadSave.h"
#include "base/SaveAreaFiles.h"

namespace tw::filetest {
namespace {

using SaveAreaWrites = FileArea;

std::string Resolved(const char* name) {
    std::string path;
    LoadSave_ResolveSavePath(path, name);
    return path;
}

bool WriteThrough(const std::string& path, const char* text, bool createFolders) {
    const int fd = LoadSave_OpenForWrite(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666, createFolders);
    if (fd < 0) return false;
    const bool written = write(fd, text, std::strlen(text)) == static_cast<ssize_t>(std::strlen(text));
    close(fd);
    return written;
}

TEST_F(SaveAreaWrites, WritesBelowTheSaveAreaAndMakesFoldersWhenAsked) {
    const std::string path = Resolved("a/b/c.txt");
    ASSERT_EQ(path, (save / "a/b/c.txt").string());
    EXPECT_FALSE(WriteThrough(path, "x", false));  // no folders yet
    EXPECT_TRUE(WriteThrough(path, "first", true));
    EXPECT_EQ(Saved("a/b/c.txt"), "first");

    std::FILE* file = LoadSave_FOpenForWrite(path.c_str(), "ab");
    ASSERT_NE(file, nullptr);
    std::fputs("+more", file);
    std::fclose(file);
    EXPECT_EQ(Saved("a/b/c.txt"), "first+more");

    EXPECT_TRUE(LoadSave_CreateFoldersForPath(Resolved("d/e").c_str(), true));
    EXPECT_TRUE(fs::is_directory(save / "d/e"));
    // A folder never opens as a file; a bad mode opens nothing.
    EXPECT_EQ(LoadSave_FOpenForWrite(Resolved("d/e").c_str(), "wb"), nullptr);
    EXPECT_EQ(LoadSave_FOpenForWrite(path.c_str(), "q"), nullptr);
}

// The name is checked, then a link is put in its way (a folder on the path, or the file itself):
// the write fails and nothing outside the save area changes or appears.
TEST_F(SaveAreaWrites, ALinkSwappedInAfterTheCheckCannotLeadAWriteOut) {
    const fs::path outside = root / "outside";
    Put(outside / "slot.sav", "outside");
    Put(outside / "secret.txt", "secret");
    struct Case {
        const char* name;
        const char* swapped;  // replaced by a link: to the outside folder, or (the file) to secret.txt
        bool folder;
    };
    const Case cases[] = {
        {"slot.sav", "slot.sav", false},
        {"saves/slot.sav", "saves", true},
        {"saves/deep/slot.sav", "saves/deep", true},
        {"saves/deep/slot.sav", "saves", true},
    };
    for (const Case& c : cases) {
        for (const char* mode : {"wb", "ab", "r+b", "w"}) {
            SCOPED_TRACE(std::string(c.name) + " " + mode);
            PutSave(c.name, "mine");
            const std::string path = Resolved(c.name);
            ASSERT_EQ(path, (save / c.name).string());
            ResolvedPath checked;
            LoadSave_ResolveSave(checked, c.name);

            fs::remove_all(save / c.swapped);
            if (c.folder) fs::create_directory_symlink(outside, save / c.swapped);
            else fs::create_symlink(outside / "secret.txt", save / c.swapped);

            std::FILE* file = LoadSave_FOpenForWrite(path.c_str(), mode, true);
            EXPECT_EQ(file, nullptr);
            if (file) std::fclose(file);
            EXPECT_FALSE(WriteThrough(path, "escaped", true));
            // Opened from the earlier check, without resolving again: the walk alone refuses it.
            const int fd = LoadSave_OpenResolvedForWrite(checked, O_WRONLY | O_CREAT | O_TRUNC, 0666, true);
            EXPECT_EQ(fd, -1);
            if (fd >= 0) close(fd);
            EXPECT_FALSE(LoadSave_CreateFoldersForPath(path.c_str(), true));
            EXPECT_EQ(Read(outside / "slot.sav"), "outside");
            EXPECT_EQ(Read(outside / "secret.txt"), "secret");
            EXPECT_FALSE(fs::exists(outside / "deep"));
            EXPECT_FALSE(fs::exists(outside / "slot.sav/slot.sav"));
            fs::remove(save / c.swapped);
        }
    }
}

TEST_F(SaveAreaWrites, RenamesAndFolderDeletesNeverFollowLinks) {
    const fs::path outside = root / "outside";
    Put(outside / "keep.txt", "keep");
    PutSave("data/file.txt", "data");
    const std::string from = Resolved("data/file.txt");
    const std::string into = Resolved("moved/file.txt");
    fs::create_directory_symlink(outside, save / "moved");
    EXPECT_FALSE(LoadSave_RenameInSaveArea(from.c_str(), into.c_str()));
    EXPECT_FALSE(fs::exists(outside / "file.txt"));
    fs::remove(save / "moved");
    fs::create_directories(save / "moved");
    EXPECT_TRUE(LoadSave_RenameInSaveArea(from.c_str(), into.c_str()));
    EXPECT_EQ(Saved("moved/file.txt"), "data");

    // A link inside the deleted folder goes by itself; what it points at stays.
    fs::create_directory_symlink(outside, save / "moved/link");
    fs::create_directories(save / "moved/sub");
    Put(save / "moved/sub/x", "x");
    fs::permissions(save / "moved/sub", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_TRUE(LoadSave_DeleteFolderInSaveArea(Resolved("moved").c_str()));
    EXPECT_FALSE(fs::exists(save / "moved"));
    EXPECT_EQ(Read(outside / "keep.txt"), "keep");
}

// A fifo put where the file goes is refused at once rather than waiting for a reader.
TEST_F(SaveAreaWrites, OnlyRegularFilesOpen) {
    fs::create_directories(save);
    ASSERT_EQ(mkfifo((save / "pipe").c_str(), 0600), 0);
    EXPECT_FALSE(WriteThrough(Resolved("pipe"), "x", false));
}

}  // namespace
}  // namespace tw::filetest
