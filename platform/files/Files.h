// The file layer: every path in the runtime is UTF-8 text, handed straight to the POSIX calls.
// It keeps no state and has no policy (which folders a game may touch is the save area's
// business); failures come back as false, null, an empty text or an empty list.
#pragma once

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace tw {

// Conversion result with inline room for 512 units (terminator included); a longer result
// goes to the heap. `count` includes the terminating zero.
template <typename Unit>
class InlineBuffer {
public:
    static constexpr size_t kInlineUnits = 512;

    InlineBuffer() { inline_[0] = 0; }
    ~InlineBuffer() { Release(); }
    InlineBuffer(InlineBuffer&& other) noexcept { MoveFrom(other); }
    InlineBuffer& operator=(InlineBuffer&& other) noexcept {
        if (this != &other) {
            Release();
            MoveFrom(other);
        }
        return *this;
    }
    InlineBuffer(const InlineBuffer&) = delete;
    InlineBuffer& operator=(const InlineBuffer&) = delete;

    const Unit* Data() const { return data_; }
    size_t Count() const { return count_; }
    bool OnHeap() const { return data_ != inline_; }

    // Room for `count` units; the contents are undefined.
    Unit* Reserve(size_t count);
    void SetCount(size_t count) { count_ = count; }

private:
    void Release();
    void MoveFrom(InlineBuffer& other);

    Unit inline_[kInlineUnits];
    Unit* data_ = inline_;
    size_t count_ = 1;
};

// UTF-8 to UTF-16 and back. Invalid input (a bad lead byte, a sequence cut short or with a bad
// continuation byte, an over-long form, a surrogate code point, a lone surrogate unit) becomes
// U+FFFD.
InlineBuffer<char16_t> Utf8ToWide(const char* text);
InlineBuffer<char> WideToUtf8(const char16_t* text);

// ---- files and streams ----

// A stdio handle, or null. A folder never opens as a file.
std::FILE* FOpenUtf8(const char* path, const char* mode);
// The caller's mode plus in (out); a failed open sets the stream's fail state.
void Ifstream_OpenUtf8(std::ifstream& stream, const char* path, std::ios::openmode mode);
void Ofstream_OpenUtf8(std::ofstream& stream, const char* path, std::ios::openmode mode);
bool DeleteFileUtf8(const char* path);

// ---- files below a trusted folder ----

// The non-empty components of a "/"-separated relative path; false for a ".." component.
bool SplitBelow(const char* below, std::vector<std::string>& parts);
// The folder reached through the first `count` of `parts` below root, each opened from the one
// before with O_NOFOLLOW | O_DIRECTORY (missing ones made with `createFolders`, root too). -1 with
// errno set on failure; the caller closes the descriptor.
int OpenFolderBelow(const char* root, const std::vector<std::string>& parts, size_t count, bool createFolders);
// The open(2) flags of an fopen mode ("r", "wb", "a+", "wx", ...); -1 for an unknown mode.
int OpenFlagsForMode(const char* mode);
// Opens the file that `below` names under the folder `root` ("/" between components, relative)
// without following any symbolic link below root: each folder on the way is opened from the one
// before with O_NOFOLLOW | O_DIRECTORY and the last component with O_NOFOLLOW, so a link met on
// the way, even one put there after the caller checked the path, makes the open itself fail.
// Links in root's own path are followed. A ".." component is refused. `mode` is an fopen mode;
// with `createFolders`, root and the missing folders on the way are created. A folder never
// opens as a file. Null on failure, with errno set.
std::FILE* FOpenBelow(const char* root, const char* below, const char* mode, bool createFolders);
// Removes the file that `below` names under root, walking the folders as FOpenBelow does; a link
// in the last place is removed itself, and a folder is never removed.
bool DeleteFileBelow(const char* root, const char* below);

// ---- folders ----

bool DirectoryExists(const char* path);
// Creates one folder (mode 0777 less the umask); the parent must exist.
bool CreateDirectoryUtf8(const char* path);
// Creates the folder and its missing parents. One trailing separator is removed from the text.
// A name without any separator counts as present and nothing is created.
bool CreateDirectories(std::string& path);
// Creates the missing folders above a file's path (nothing when it has no separator).
void CreateDirectoriesForFile(const char* path);
// The path cut after its last separator (kept when keepSeparator); the whole path when it has none.
std::string PathDirectoryPart(const char* path, bool keepSeparator);
// Deletes the folder and everything below it. Symbolic links are removed, never followed, and
// read-only folders are made writable before they are emptied. A failure leaves what was not
// yet deleted in place.
void DeleteDirectoryTree(const char* path);
// folder + "/" + name for every entry (files and folders, never "." or "..") whose name matches
// the pattern, without regard to case and in name order. "*" and "?" are wildcards, and a
// pattern ending in ".*" also matches names without an extension, so "*.*" matches every name.
std::vector<std::string> ListDirectory(const char* folder, const char* pattern);
// The name test of ListDirectory.
bool MatchesFilePattern(const char* pattern, const char* name);

// ---- paths of the process ----

// The absolute form of the path against the current folder, with "." and ".." resolved by
// text alone and repeated separators folded (links are not followed). Empty for an empty path,
// and for a relative one when the current folder cannot be read (it was deleted).
std::string GetFullPathUtf8(const char* path);
std::string GetCurrentDirectoryUtf8();
void SetCurrentDirectoryUtf8(const char* path);
// The running program's folder, without a trailing separator.
std::string GetProgramFolder();
// The value, or the empty text when the variable is not set.
std::string GetEnvironmentVariableUtf8(const char* name);

// ---- path pieces (backslash and slash both separate) ----

std::string PathFileName(const char* path);
// From the last "." to the end, the dot included; empty without a dot.
std::string PathExtension(const char* path);
// Always empty: there are no drives.
std::string PathDrive(const char* path);

}  // namespace tw
