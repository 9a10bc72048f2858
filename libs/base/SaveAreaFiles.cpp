#include "base/SaveAreaFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/LoadSave.h"
#include "files/Files.h"

namespace tw {

namespace {

// Closes the descriptor without losing the errno of the failure being reported.
void CloseKeepingErrno(int fd) {
    const int error = errno;
    close(fd);
    errno = error;
}

// Where a resolved path lies: walked below `root` (the folder the sandbox holds it in), used as
// it is (the sandbox lets it through), or refused.
enum class Placement { kBelowRoot, kAsItIs, kRefused };

struct Placed {
    Placement placement = Placement::kRefused;
    std::string path;                // kAsItIs
    std::string root;                // kBelowRoot
    std::vector<std::string> parts;  // kBelowRoot: the components below root
};

Placed PlaceResolved(const ResolvedPath& resolved) {
    Placed placed;
    if (resolved.path.empty()) return placed;
    if (resolved.root.empty()) {
        placed.placement = Placement::kAsItIs;
        placed.path = resolved.path;
        return placed;
    }
    if (!SplitBelow(resolved.below.c_str(), placed.parts)) return placed;
    placed.placement = Placement::kBelowRoot;
    placed.root = resolved.root;
    return placed;
}

// The path is resolved again, so the folder it must stay in comes from the same rules that
// accepted it; a link that now leads out makes the resolver refuse it.
Placed Place(const char* path) {
    if (!path || !*path) return Placed();
    ResolvedPath resolved;
    LoadSave_ResolveSave(resolved, path);
    return PlaceResolved(resolved);
}

// The folder reached through the first `count` components below root, without following links.
int WalkFolders(const Placed& placed, size_t count, bool createFolders) {
    return OpenFolderBelow(placed.root.c_str(), placed.parts, count, createFolders);
}

// The descriptor of a regular file only: a fifo or device would block or write elsewhere, a
// folder cannot be written as a file.
int KeepRegularFile(int fd, int flags) {
    if (fd < 0) return -1;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const bool folder = fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
        close(fd);
        errno = folder ? EISDIR : EACCES;
        return -1;
    }
    if (!(flags & O_NONBLOCK)) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Deletes the entry `name` of the folder `parent`: a file or link by itself, a folder after its
// contents. Never follows a link.
bool DeleteTreeAt(int parent, const char* name) {
    struct stat info;
    if (fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISDIR(info.st_mode)) return unlinkat(parent, name, 0) == 0;
    constexpr int kOpen = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = openat(parent, name, kOpen);
    if (fd < 0 && errno == EACCES && fchmodat(parent, name, (info.st_mode & 07777) | 0700, 0) == 0)
        fd = openat(parent, name, kOpen);
    if (fd < 0) return false;
    // Entries of a read-only folder can only go once it is writable.
    if ((info.st_mode & 0300) != 0300) fchmod(fd, (info.st_mode & 07777) | 0700);
    DIR* folder = fdopendir(fd);
    if (!folder) {
        close(fd);
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.emplace_back(entry->d_name);
    }
    bool emptied = true;
    for (const std::string& entry : names) {
        if (!DeleteTreeAt(dirfd(folder), entry.c_str())) {
            emptied = false;
            break;
        }
    }
    closedir(folder);
    return emptied && unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

}  // namespace

namespace {

int OpenPlacedForWrite(const Placed& placed, int flags, int mode, bool createFolders) {
    // Non-blocking for the open only: a fifo put in the file's place must not hang the game.
    const int openFlags = flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    switch (placed.placement) {
        case Placement::kRefused:
            errno = EACCES;
            return -1;
        case Placement::kAsItIs:
            if (createFolders) CreateDirectoriesForFile(placed.path.c_str());
            return KeepRegularFile(open(placed.path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, mode), flags);
        case Placement::kBelowRoot:
            break;
    }
    if (placed.parts.empty()) {
        errno = EISDIR;  // the save-area folder itself
        return -1;
    }
    const int folder = WalkFolders(placed, placed.parts.size() - 1, createFolders);
    if (folder < 0) return -1;
    const int fd = openat(folder, placed.parts.back().c_str(), openFlags, mode);
    CloseKeepingErrno(folder);
    return KeepRegularFile(fd, flags);
}

}  // namespace

int LoadSave_OpenForWrite(const char* path, int flags, int mode, bool createFolders) {
    return OpenPlacedForWrite(Place(path), flags, mode, createFolders);
}

int LoadSave_OpenResolvedForWrite(const ResolvedPath& resolved, int flags, int mode, bool createFolders) {
    return OpenPlacedForWrite(PlaceResolved(resolved), flags, mode, createFolders);
}

FILE* LoadSave_FOpenForWrite(const char* path, const char* mode, bool createFolders) {
    const int flags = mode ? OpenFlagsForMode(mode) : -1;
    if (flags < 0) {
        errno = EINVAL;
        return nullptr;
    }
    const int fd = LoadSave_OpenForWrite(path, flags, 0666, createFolders);
    if (fd < 0) return nullptr;
    FILE* file = fdopen(fd, mode);
    if (!file) CloseKeepingErrno(fd);
    return file;
}

bool LoadSave_CreateFoldersForPath(const char* path, bool includeLast) {
    const Placed placed = Place(path);
    if (placed.placement == Placement::kRefused) return false;
    if (placed.placement == Placement::kAsItIs) {
        if (!includeLast) {
            CreateDirectoriesForFile(placed.path.c_str());
            return DirectoryExists(PathDirectoryPart(placed.path.c_str(), false).c_str());
        }
        std::string folder = placed.path;
        return CreateDirectories(folder) && DirectoryExists(placed.path.c_str());
    }
    size_t count = placed.parts.size();
    if (!includeLast && count > 0) --count;
    const int folder = WalkFolders(placed, count, true);
    if (folder < 0) return false;
    close(folder);
    return true;
}

bool LoadSave_DeleteFolderInSaveArea(const char* path) {
    const Placed placed = Place(path);
    switch (placed.placement) {
        case Placement::kRefused:
            return false;
        case Placement::kAsItIs:
            DeleteDirectoryTree(placed.path.c_str());
            return !DirectoryExists(placed.path.c_str());
        case Placement::kBelowRoot:
            break;
    }
    if (placed.parts.empty()) {
        // The save-area folder itself, which the walk trusts.
        DeleteDirectoryTree(placed.root.c_str());
        return !DirectoryExists(placed.root.c_str());
    }
    const int parent = WalkFolders(placed, placed.parts.size() - 1, false);
    if (parent < 0) return false;
    const bool deleted = DeleteTreeAt(parent, placed.parts.back().c_str());
    close(parent);
    return deleted;
}

bool LoadSave_RenameInSaveArea(const char* from, const char* to) {
    const Placed source = Place(from);
    const Placed target = Place(to);
    if (source.placement == Placement::kRefused || target.placement == Placement::kRefused) return false;
    if (source.placement == Placement::kAsItIs && target.placement == Placement::kAsItIs)
        return std::rename(source.path.c_str(), target.path.c_str()) == 0;

    // Each side's folder by the walk (or by its path when the sandbox lets it through); the last
    // components are renamed relative to them, so a link is moved itself, never followed.
    const auto openParent = [](const Placed& placed, std::string& last) -> int {
        if (placed.placement == Placement::kAsItIs) {
            std::string folder = PathDirectoryPart(placed.path.c_str(), false);
            if (folder == placed.path) folder = ".";
            else if (folder.empty()) folder = "/";
            last = PathFileName(placed.path.c_str());
            return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        }
        if (placed.parts.empty()) return -1;
        last = placed.parts.back();
        return WalkFolders(placed, placed.parts.size() - 1, false);
    };
    std::string sourceName;
    std::string targetName;
    const int sourceFolder = openParent(source, sourceName);
    if (sourceFolder < 0) return false;
    const int targetFolder = openParent(target, targetName);
    if (targetFolder < 0) {
        close(sourceFolder);
        return false;
    }
    const bool renamed = renameat(sourceFolder, sourceName.c_str(), targetFolder, targetName.c_str()) == 0;
    close(sourceFolder);
    close(targetFolder);
    return renamed;
}

}  // namespace tw
