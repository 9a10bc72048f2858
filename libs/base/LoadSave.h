// The save area and the file sandbox. A game reads the files shipped with it from its assets
// folder (the bundle) and reads and writes its own files in a per-user save area; the two
// resolvers turn a name a script gives into a real path in one of those places, or into the
// empty text when the name would leave them. Everything here runs on the main thread, except the
// job of LoadSave_ReadBundleFileAsync.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tw {

namespace LoadSave {
extern std::string WorkingDirectory;   // the program's folder, no trailing separator
extern std::string AssetsDirectory;    // the program's folder + "/assets/"
extern std::string TempDirectory;     // $TMPDIR when absolute, else "/tmp/"
extern std::string ProgramDirectory;  // the program's folder + "/"
extern std::string NextSaveDirectory;
extern std::string PrevSaveDirectory;
extern std::string GameName;
extern std::string GameProjectName;  // set by the game file's project chunk
extern std::string GameDisplayName;  // "Made with Tarnwick: Kestro" until the game file names itself
extern std::string FilePrePend;
extern std::string SavePrePend;  // computed once by LoadSave_GetSavePrefix
}  // namespace LoadSave

// When true, names that leave the save area or the bundle are used as they are.
extern bool LoadSave_SandboxOff;

// A path allowed outside the sandbox: the equal path, or with `prefix` every path inside the
// folder the text names.
struct AllowListEntry {
    std::string text;
    bool prefix = false;
};
using AllowList = std::vector<AllowListEntry>;

extern AllowList SaveAllowList;  // "temprloc" folders added by scripts
extern AllowList ReadAllowList;  // consulted by the bundle resolver

void AllowList_Add(AllowList& list, const std::string& text, bool prefix);
bool MatchesAllowList(const AllowList& list, const std::string& path);

// True when path is folder itself or lies below it, comparing whole path components
// ("/a/b2" is not inside "/a/b"). An empty folder contains nothing.
bool PathIsInside(const std::string& path, const std::string& folder);

// Names found by LoadSave_FindFiles.
struct FileList {
    int32_t index = 0;
    std::vector<std::string> names;

    int32_t Count() const { return static_cast<int32_t>(names.size()); }
};
// Ignores "." and ".." and names already in the list.
void FileList_AddUnique(FileList& list, const char* name);
void FileList_Clear(FileList& list);

// Sets the folders, empties the names, and makes the program's folder the current folder.
void LoadSave_Init();

// The save-area folder, ending in "/", computed on first use from the user's data folder and
// the project name; empty while either is missing.
const std::string& LoadSave_GetSavePrefix();

// The game's own temporary folder: LoadSave::TempDirectory followed by the project name's folder
// and a separator, made (private to the user) on first use. While the project has no name, or when
// that folder cannot be made ours (another user's, a link), LoadSave::TempDirectory itself.
std::string LoadSave_GetTempDirectory();

// Writes the real path for the name into `out`: in the save area, or in the bundle. A refused
// name gives the empty text. Returns 0, or -1 (out empty) for a null name.
int32_t LoadSave_ResolveSavePath(std::string& out, const char* name);
int32_t LoadSave_ResolveBundlePath(std::string& out, const char* name);

// A name resolved into the save area or the bundle. `path` is what the two resolvers above give.
// For a path the sandbox holds, `root` is the folder it must stay in and `below` the rest of the
// path: LoadSave_OpenResolved walks it from root one folder at a time without following links,
// so a link inside the area is refused by the open itself, and a link swapped in after the
// resolver's check cannot lead out. `root` is empty for a path the sandbox lets through as it is
// (sandbox off, allow lists) and for a refused name (then `path` is empty too).
struct ResolvedPath {
    std::string path;
    std::string root;
    std::string below;
};
void LoadSave_ResolveSave(ResolvedPath& out, const char* name);
void LoadSave_ResolveBundle(ResolvedPath& out, const char* name);
// Opens a resolved path with an fopen mode; a writing mode ("w", "a") creates the missing folders
// first. Null for a refused name, a file that cannot be opened, or a link below the root.
std::FILE* LoadSave_OpenResolved(const ResolvedPath& resolved, const char* mode);
// Removes the file a resolved path names (a link there is removed itself, never followed).
bool LoadSave_DeleteResolved(const ResolvedPath& resolved);

// Why a whole-file read gave no block.
struct FileReadError {
    bool opened = false;  // false: the file could not be opened at all (missing, a folder, no access)
    std::string text;     // without the path: "cannot open: ...", "cannot read: ...", "too large: ..."
};

// The whole file at a real path, followed by one zero byte, in a block from the memory manager
// that the caller frees (TW_FREE). Null when the file cannot be opened or read, or is 2 GiB or
// more (sizes are i32); the size is stored only on success, and `error`, when given, says why
// only on failure.
uint8_t* LoadSave_ReadWholeFile(const char* path, int32_t* size, FileReadError* error = nullptr);
uint8_t* LoadSave_ReadSaveFile(const char* name, int32_t* size);
uint8_t* LoadSave_ReadBundleFile(const char* name, int32_t* size);

bool LoadSave_SaveFileExists(const char* name);
bool LoadSave_BundleFileExists(const char* name);

// Resolves in the save area, creates the missing folders and writes the bytes; true when the
// file could be opened.
bool LoadSave_WriteSaveFile(const char* name, const void* data, size_t length);
bool LoadSave_DeleteSaveFile(const char* name);

std::FILE* LoadSave_FOpen(const char* path, const char* mode);

// Receives the bytes of an asynchronous read on the job worker: the block (followed by a zero
// byte, owned by the callback, freed with TW_FREE) and its size, or null and 0 when the file
// could not be read.
using AsyncFileCallback = void (*)(uint8_t* data, uint32_t size, uint64_t user);

struct AsyncFilePayload {
    ResolvedPath file;  // resolved on the main thread; an empty path for a refused name
    AsyncFileCallback callback = nullptr;
    uint64_t user = 0;
};

// Resolves the name in the bundle and queues a job that reads the file and calls the callback on
// the worker thread, which must hand anything for scripts over to the main thread itself. True
// when the job was queued; false at once for a null name or callback, or before the job system
// has started.
bool LoadSave_ReadBundleFileAsync(const char* name, AsyncFileCallback callback, uint64_t user);

// Attribute bits of LoadSave_GetAttributes and the find mask.
constexpr int32_t kFileAttributeReadOnly = 0x01;
constexpr int32_t kFileAttributeHidden = 0x02;
constexpr int32_t kFileAttributeSystem = 0x04;
constexpr int32_t kFileAttributeDirectory = 0x10;
constexpr int32_t kFileAttributeArchive = 0x20;

// Adds the names matching the save pattern, then the bundle pattern (both real paths whose
// last component may hold wildcards). Folders are taken when the mask has 0x10; files when the
// mask has no other bit, or when their attributes share a bit of the mask.
void LoadSave_FindFiles(FileList& list, const char* savePattern, const char* bundlePattern, double mask);

// Folder 0x10, not writable 0x01, a name starting with "." 0x02, a regular file 0x20; 0 when the
// path does not exist.
int32_t LoadSave_GetAttributes(const char* path);

// Extracts every entry of the zip archive at a real path into the destination folder through
// the save resolver; returns the archive's entry count (0 when it cannot be opened). An archive
// whose entries would take more than LoadSave_UnzipLimit bytes is refused with an error: nothing
// of it is left in the save area, and the result is 0.
int32_t LoadSave_Unzip(const char* archive, const char* destination);

// What an archive may expand to: kUnzipSizeMultiple times its own size, at least kUnzipSizeFloor,
// and never more than the free space of the file system that holds `folder` (or its nearest
// existing parent). Ordinary content compresses far less than 100 to 1 (deflate cannot do better
// than about 1,032 to 1); the floor leaves small archives of very repetitive data alone.
constexpr uint64_t kUnzipSizeMultiple = 100;
constexpr uint64_t kUnzipSizeFloor = uint64_t(64) << 20;
uint64_t LoadSave_UnzipLimit(uint64_t archiveSize, const std::string& folder);

}  // namespace tw
