/*
 * Carries out whole-file and folder operations by resolving each name to a save-area or bundle
 * path and handing it to the LoadSave layer. Lookups may be answered from either place, while
 * changes go to save-area paths. Only the search keeps state: FileFindFirst fills a shared list,
 * FileFindNext moves an index along it and FileFindClose empties it, so starting a search discards
 * the previous one.
 */
#include "fileio/FileOperations.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "base/LoadSave.h"
#include "base/Log.h"
#include "base/MemoryManager.h"
#include "base/SaveAreaFiles.h"
#include "files/Files.h"

namespace tw {

namespace {

constexpr size_t kCopyBlock = 4096;

// The save-area path when the file is there, else the bundle path when it is there, else empty.
std::string ExistingPath(const char* name) {
    // The save area wins when both places hold the name, so a saved file hides the bundled one.
    if (LoadSave_SaveFileExists(name)) return ResolvedSavePath(name);
    if (LoadSave_BundleFileExists(name)) return ResolvedBundlePath(name);
    return std::string();
}

void LogNoDestination(const char* destName) {
    log::Write(log::kDetail, "Unable to open destination file {}\n", destName);
}

// Writes the bytes in one piece; a short write or a failed close (a full disk) is a failed copy.
bool WriteAll(std::FILE* out, const void* data, size_t length) {
    const bool written = length == 0 || std::fwrite(data, 1, length, out) == length;
    return (std::fclose(out) == 0) && written;
}

}  // namespace

std::string ResolvedSavePath(const char* name) {
    std::string path;
    LoadSave_ResolveSavePath(path, name);
    return path;
}

std::string ResolvedBundlePath(const char* name) {
    std::string path;
    LoadSave_ResolveBundlePath(path, name);
    return path;
}

bool FileExists(const char* name) { return LoadSave_BundleFileExists(name) || LoadSave_SaveFileExists(name); }

bool FileDelete(const char* name) { return LoadSave_SaveFileExists(name) && LoadSave_DeleteSaveFile(name); }

bool FileRename(const char* name, const char* newName) {
    if (!LoadSave_SaveFileExists(name)) return false;
    const std::string from = ResolvedSavePath(name);
    const std::string to = ResolvedSavePath(newName);
    return !to.empty() && LoadSave_RenameInSaveArea(from.c_str(), to.c_str());
}

// Copies in blocks when LoadSave_OpenResolved gives a stream; otherwise takes the whole file from
// LoadSave_ReadBundleFile and writes it in one piece.
int32_t FileCopy(const char* sourceName, const char* destName) {
    ResolvedPath source;
    if (LoadSave_SaveFileExists(sourceName)) {
        LoadSave_ResolveSave(source, sourceName);
    } else if (LoadSave_BundleFileExists(sourceName)) {
        LoadSave_ResolveBundle(source, sourceName);
    }
    const std::string dest = ResolvedSavePath(destName);
    LoadSave_CreateFoldersForPath(dest.c_str(), false);

    if (std::FILE* in = LoadSave_OpenResolved(source, "rb")) {
        // A copy onto itself would empty the file before reading it: it already holds the copy.
        struct stat from;
        struct stat to;
        // Device and inode numbers identify the file itself, so two spellings of one path, or two
        // links to one file, are caught too. A destination that does not exist yet fails stat and
        // the copy goes on.
        if (fstat(fileno(in), &from) == 0 && stat(dest.c_str(), &to) == 0 && from.st_dev == to.st_dev &&
            from.st_ino == to.st_ino) {
            std::fclose(in);
            return 0;
        }
        std::FILE* out = LoadSave_FOpenForWrite(dest.c_str(), "wb");
        if (!out) {
            LogNoDestination(destName);
            std::fclose(in);
            return -1;
        }
        char block[kCopyBlock];
        bool ok = true;
        for (;;) {
            const size_t got = std::fread(block, 1, sizeof block, in);
            if (got == 0) break;
            if (std::fwrite(block, 1, got, out) != got) {
                ok = false;
                break;
            }
        }
        // fread gives 0 both at the end of the file and on a read error, so the error flag
        // decides, and it must be read before the stream is closed.
        ok = !std::ferror(in) && ok;
        std::fclose(in);
        // Standing left of the &&, the close runs even when an earlier step failed.
        ok = std::fclose(out) == 0 && ok;
        if (!ok) log::Write(log::kDetail, "Unable to write destination file {}\n", destName);
        return ok ? 0 : -1;
    }

    int32_t size = 0;
    uint8_t* data = LoadSave_ReadBundleFile(sourceName, &size);
    if (!data) {
        log::Write(log::kDetail, "Unable to open source file {}\n", sourceName);
        return -1;
    }
    int32_t result = -1;
    if (std::FILE* out = LoadSave_FOpenForWrite(dest.c_str(), "wb")) {
        if (WriteAll(out, data, static_cast<size_t>(size))) result = 0;
        else log::Write(log::kDetail, "Unable to write destination file {}\n", destName);
    } else {
        LogNoDestination(destName);
    }
    // The block is freed here whether or not the write worked.
    TW_FREE(data);
    return result;
}

bool DirectoryExistsFor(const char* name) {
    const std::string save = ResolvedSavePath(name);
    if (!save.empty() && DirectoryExists(save.c_str())) return true;
    const std::string bundle = ResolvedBundlePath(name);
    return !bundle.empty() && DirectoryExists(bundle.c_str());
}

bool DirectoryCreate(const char* name) {
    const std::string path = ResolvedSavePath(name);
    return !path.empty() && LoadSave_CreateFoldersForPath(path.c_str(), true);
}

void DirectoryDestroy(const char* name) {
    // Stops a null or empty name before it reaches a delete that takes a whole folder tree.
    if (!name || !*name) return;
    const std::string path = ResolvedSavePath(name);
    if (!path.empty()) LoadSave_DeleteFolderInSaveArea(path.c_str());
}

int32_t FileAttributes(const char* name) {
    const std::string path = ExistingPath(name);
    if (path.empty()) return 0;
    // A raw value of 0xA1 comes back as 0x21. A file with none of the masked bits set also gives
    // 0, so 0 alone does not prove that the file is missing.
    return LoadSave_GetAttributes(path.c_str()) & 0x37;
}

// ---- search ----

FileFindState& CurrentFileFind() {
    static FileFindState state;
    return state;
}

std::string FileFindFirst(const char* pattern, double attributes) {
    FileFindState& state = CurrentFileFind();
    // The old search is dropped before the new lookup, so a pattern with no match leaves nothing
    // to continue.
    state.active = false;
    state.names.clear();
    state.index = 0;
    FileList found;
    const std::string save = ResolvedSavePath(pattern);
    const std::string bundle = ResolvedBundlePath(pattern);
    LoadSave_FindFiles(found, save.c_str(), bundle.c_str(), attributes);
    state.names = std::move(found.names);
    if (state.names.empty()) return std::string();
    state.active = true;
    return state.names.front();
}

// FileFindFirst has already given the name at index 0, so the index moves before the read. With
// two names, the first call gives names[1]; the second moves the index to 2 and gives the empty
// text.
std::string FileFindNext() {
    FileFindState& state = CurrentFileFind();
    if (!state.active) return std::string();
    // The index stops one past the last name: every later call still gives the empty text.
    if (state.index < static_cast<int32_t>(state.names.size())) ++state.index;
    if (state.index >= static_cast<int32_t>(state.names.size())) return std::string();
    return state.names[static_cast<size_t>(state.index)];
}

void FileFindClose() {
    FileFindState& state = CurrentFileFind();
    if (state.active) state.names.clear();
    state.active = false;
    state.index = 0;
}

}  // namespace tw
