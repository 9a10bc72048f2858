/*
 * Turns UTF-8 text and paths into POSIX calls, and converts text between UTF-8 and UTF-16. Both
 * conversions run a decoder twice, once to count units and once to write them into an
 * InlineBuffer. The calls on files below a root split the relative path first, then walk it one
 * descriptor at a time, so each step depends on a folder already open and not on a path looked up
 * again. Folder creation and tree deletion are recursive. Between calls nothing is kept here
 * except what the process itself holds, such as its current folder and errno.
 */
#include "files/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tw {

// ---- InlineBuffer ----

template <typename Unit>
Unit* InlineBuffer<Unit>::Reserve(size_t count) {
    // Any earlier block goes first, so pointers from a previous Reserve or Data become invalid.
    // The count falls back to 1 until the caller writes the text and calls SetCount; a move made
    // before that would carry over just one inline unit.
    Release();
    if (count > kInlineUnits) {
        data_ = static_cast<Unit*>(std::malloc(count * sizeof(Unit)));
        if (!data_) std::abort();  // like the memory manager: no caller copes with a null block
    }
    return data_;
}

template <typename Unit>
void InlineBuffer<Unit>::Release() {
    // The inline array is part of the object and must not reach free. Resetting the pointer and
    // count leaves a valid empty text, so a second Release does nothing harmful.
    if (data_ != inline_) std::free(data_);
    data_ = inline_;
    inline_[0] = 0;
    count_ = 1;
}

// Overwrites data_ without freeing it, so the target must hold no heap block: the move constructor
// starts with none, and move assignment calls Release first.
template <typename Unit>
void InlineBuffer<Unit>::MoveFrom(InlineBuffer& other) {
    count_ = other.count_;
    // Inline text has to be copied, since taking the pointer would leave this object pointing into
    // the other one. A heap block just changes owner, and the source is reset so that its
    // destructor does not free the block too.
    if (other.data_ == other.inline_) {
        std::memcpy(inline_, other.inline_, count_ * sizeof(Unit));
        data_ = inline_;
    } else {
        data_ = other.data_;
        other.data_ = other.inline_;
        other.inline_[0] = 0;
        other.count_ = 1;
    }
}

// The member bodies are visible only here, so these two instantiations are what other code links
// against. Another unit type needs its own line.
template class InlineBuffer<char>;
template class InlineBuffer<char16_t>;

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point of well-formed UTF-8 and moves past it. A malformed sequence gives
// U+FFFD and moves past its lead byte and the continuation bytes that fitted it.
char32_t DecodeUtf8(const unsigned char*& p) {
    // Worked example: E2 82 AC starts with cp = 2, becomes 0x82 after the second byte and 0x20AC
    // after the third.
    const unsigned char lead = *p++;
    if (lead < 0x80) return lead;
    int more;
    char32_t cp;
    // Range allowed for the next continuation byte. Some lead bytes narrow it for the first one,
    // which is enough to rule out over-long forms, surrogates and values above U+10FFFF; the loop
    // then restores the full 80 to BF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // over-long
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3;
        cp = lead & 0x07;
        if (lead == 0xF0) low = 0x90;   // over-long
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        // Reached by a stray continuation byte, by C0 and C1, which could only start over-long
        // forms, and by F5 and above.
        return kReplacement;
    }
    for (int i = 0; i < more; ++i) {
        const unsigned char c = *p;
        // The byte that did not fit is not consumed, so the next call reads it as a lead: E2 41
        // gives U+FFFD and then "A". For the same reason the terminator stays in place for the
        // caller's loop to find.
        if (c < low || c > high) return kReplacement;  // a zero byte stops here too
        low = 0x80;
        high = 0xBF;
        cp = (cp << 6) | (c & 0x3F);
        ++p;
    }
    return cp;
}

// WideUnits and Utf8Units must agree with the branches that write the units in Utf8ToWide and
// WideToUtf8; a smaller answer would let those loops write past the reserved room.
size_t WideUnits(char32_t cp) { return cp >= 0x10000 ? 2 : 1; }

size_t Utf8Units(char32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

// Decodes one code point of UTF-16; a lone surrogate gives U+FFFD.
char32_t DecodeWide(const char16_t*& p) {
    const char16_t unit = *p++;
    if (unit < 0xD800 || unit > 0xDFFF) return unit;
    // Looking at the next unit is within bounds because this one was not zero, so at worst it is
    // the terminator. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high surrogate
    // without its partner leaves the next unit unread.
    if (unit <= 0xDBFF && *p >= 0xDC00 && *p <= 0xDFFF) {
        const char16_t trail = *p++;
        return 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (trail - 0xDC00);
    }
    return kReplacement;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Scanning bytes works on UTF-8 because neither separator can occur inside a multi-byte sequence.
const char* FindLastSeparator(const char* path) {
    const char* last = nullptr;
    for (const char* p = path; *p; ++p) {
        if (IsSeparator(*p)) last = p;
    }
    return last;
}

// Removes the entries below an open folder and then the folder itself (a name in parentFd).
bool DeleteTreeAt(int parentFd, const char* name) {
    struct stat info;
    // The link itself is examined, so a link to a folder is refused here and its target is not
    // emptied.
    if (fstatat(parentFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode)) return false;
    // Entries can only be removed from a folder that is writable (and searchable).
    if ((info.st_mode & S_IRWXU) != S_IRWXU) fchmodat(parentFd, name, (info.st_mode & 07777) | S_IRWXU, 0);
    // O_NOFOLLOW covers the time since the check above: if the name has become a link, the open
    // fails. Everything below is then addressed through this descriptor. One stays open per level
    // of nesting.
    const int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    // On success the stream owns fd and closedir closes it; only the failure branch closes it by
    // hand.
    DIR* folder = fdopendir(fd);
    if (!folder) {
        close(fd);
        return false;
    }
    bool ok = true;
    while (ok) {
        // readdir returns null both at the end and on an error, and only errno tells them apart,
        // so it must be zero before each call.
        errno = 0;
        const dirent* entry = readdir(folder);
        if (!entry) {
            ok = errno == 0;
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        struct stat child;
        // An entry that vanished since readdir is no failure. Any other error clears ok, and the
        // loop condition then ends the walk.
        if (fstatat(fd, entry->d_name, &child, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = errno == ENOENT;  // already gone
            continue;
        }
        if (S_ISDIR(child.st_mode)) {
            ok = DeleteTreeAt(fd, entry->d_name);
        } else {
            // Links are removed themselves; what they point to is left alone.
            ok = unlinkat(fd, entry->d_name, 0) == 0;
        }
    }
    closedir(folder);
    // The folder is removed only after a complete pass. The first failure stops the walk, and each
    // level above then returns false without removing its own folder.
    return ok && unlinkat(parentFd, name, AT_REMOVEDIR) == 0;
}

}  // namespace

// Null gives the empty text, with a count of 1 for the terminator.
InlineBuffer<char16_t> Utf8ToWide(const char* text) {
    InlineBuffer<char16_t> result;
    if (!text) return result;
    // The size first, then the text into a buffer of exactly that many units.
    size_t count = 1;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p;) count += WideUnits(DecodeUtf8(p));
    char16_t* out = result.Reserve(count);
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p;) {
        const char32_t cp = DecodeUtf8(p);
        // 0x1F600 less 0x10000 is 0xF600: its upper ten bits, 0x3D, give D83D and its lower ten,
        // 0x200, give DE00.
        if (cp >= 0x10000) {
            *out++ = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            *out++ = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            *out++ = static_cast<char16_t>(cp);
        }
    }
    *out = 0;
    result.SetCount(count);
    return result;
}

InlineBuffer<char> WideToUtf8(const char16_t* text) {
    InlineBuffer<char> result;
    if (!text) return result;
    size_t count = 1;
    // Both passes decode in the same way, so a lone surrogate is counted as the three bytes that
    // U+FFFD takes when written.
    for (const char16_t* p = text; *p;) count += Utf8Units(DecodeWide(p));
    char* out = result.Reserve(count);
    for (const char16_t* p = text; *p;) {
        // 0x20AC takes the three-byte branch: 2, 2 and 0x2C become E2 82 AC.
        const char32_t cp = DecodeWide(p);
        if (cp < 0x80) {
            *out++ = static_cast<char>(cp);
        } else if (cp < 0x800) {
            *out++ = static_cast<char>(0xC0 | (cp >> 6));
            *out++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            *out++ = static_cast<char>(0xE0 | (cp >> 12));
            *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            *out++ = static_cast<char>(0xF0 | (cp >> 18));
            *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    *out = 0;
    result.SetCount(count);
    return result;
}

// ---- files and streams ----

std::FILE* FOpenUtf8(const char* path, const char* mode) {
    if (!path || !mode || !*path) return nullptr;
    std::FILE* file = std::fopen(path, mode);
    if (!file) return nullptr;
    // A folder opens for reading here, but is no file to read or write.
    struct stat info;
    if (fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(file);
        errno = EISDIR;
        return nullptr;
    }
    return file;
}

void Ifstream_OpenUtf8(std::ifstream& stream, const char* path, std::ios::openmode mode) {
    // A null path must not reach open; setting failbit lets callers test the stream as they would
    // after a failed open.
    if (!path) {
        stream.setstate(std::ios::failbit);
        return;
    }
    stream.open(path, mode | std::ios::in);
}

void Ofstream_OpenUtf8(std::ofstream& stream, const char* path, std::ios::openmode mode) {
    if (!path) {
        stream.setstate(std::ios::failbit);
        return;
    }
    // With out added, an existing file is emptied unless the mode also has in or app.
    stream.open(path, mode | std::ios::out);
}

// lstat looks at the link itself, so a link to a folder counts as a file here and only the link is
// removed.
bool DeleteFileUtf8(const char* path) {
    if (!path) return false;
    struct stat info;
    // Folders are removed with DeleteDirectoryTree, never as files.
    if (lstat(path, &info) != 0 || S_ISDIR(info.st_mode)) return false;
    return unlink(path) == 0;
}

// ---- files below a trusted folder ----

namespace {

#ifdef O_PATH
constexpr int kWalkFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;  // enough to search, even unreadable
#else
// Without O_PATH each folder on the way must also be readable, not just searchable.
constexpr int kWalkFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif

}  // namespace

bool SplitBelow(const char* below, std::vector<std::string>& parts) {
    std::string text = below ? below : "";
    size_t start = 0;
    // Splits on "/" alone; a backslash is an ordinary character here. "/a//b/./c" gives a, b, c,
    // so a leading slash still means below the root. Null or empty text succeeds with no parts.
    // Components are appended to what the vector holds, and those before a ".." remain in it when
    // the result is false.
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        std::string part = text.substr(start, end - start);
        if (part == "..") return false;
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
        start = end + 1;
    }
    return true;
}

int OpenFolderBelow(const char* root, const std::vector<std::string>& parts, size_t count, bool createFolders) {
    int folder = open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 && errno == ENOENT && createFolders) {
        // CreateDirectories may trim its argument, so it gets a copy. Its result is not needed:
        // the second open decides.
        std::string path = root;
        CreateDirectories(path);
        folder = open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    // Exactly one descriptor is held at a time: each step opens the next folder and then closes
    // the one it came from. With a count of 0 the root's own descriptor is returned.
    for (size_t i = 0; folder >= 0 && i < count && i < parts.size(); ++i) {
        int next = openat(folder, parts[i].c_str(), kWalkFlags);
        if (next < 0 && errno == ENOENT && createFolders) {
            // EEXIST means something else made the entry in the meantime. The second openat still
            // requires a real folder, so a link or a file in that place fails.
            if (mkdirat(folder, parts[i].c_str(), 0777) == 0 || errno == EEXIST) {
                next = openat(folder, parts[i].c_str(), kWalkFlags);
            }
        }
        // close may change errno, so the cause of a failed step is saved around it. A failed step
        // also leaves folder at -1, which ends the loop.
        const int error = errno;
        close(folder);
        errno = error;
        folder = next;
    }
    return folder;
}

int OpenFlagsForMode(const char* mode) {
    int flags = 0;
    switch (mode[0]) {
        case 'r': flags = O_RDONLY; break;
        case 'w': flags = O_WRONLY | O_CREAT | O_TRUNC; break;
        case 'a': flags = O_WRONLY | O_CREAT | O_APPEND; break;
        default: return -1;
    }
    // The access mode is a field, not a set of separate bits, so O_WRONLY is cleared before O_RDWR
    // goes in. "a+" thus keeps O_CREAT and O_APPEND but can also read. Letters such as "b" change
    // nothing.
    if (std::strchr(mode, '+')) flags = (flags & ~O_WRONLY) | O_RDWR;
    if (std::strchr(mode, 'x')) flags |= O_EXCL;
    return flags;
}


std::FILE* FOpenBelow(const char* root, const char* below, const char* mode, bool createFolders) {
    if (!root || !*root || !mode) {
        errno = EINVAL;
        return nullptr;
    }
    const int flags = OpenFlagsForMode(mode);
    if (flags < 0) {
        errno = EINVAL;
        return nullptr;
    }
    std::vector<std::string> parts;
    if (!SplitBelow(below, parts)) {
        errno = EACCES;
        return nullptr;
    }
    if (parts.empty()) {
        errno = EISDIR;  // root itself
        return nullptr;
    }
    // The last component is held back, because it names the file and is opened with different
    // flags.
    const int folder = OpenFolderBelow(root, parts, parts.size() - 1, createFolders);
    if (folder < 0) return nullptr;
    const int fd = openat(folder, parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0666);
    int error = errno;
    close(folder);
    if (fd < 0) {
        errno = error;
        return nullptr;
    }
    struct stat info;
    // Opening a folder for reading succeeds, so the type is checked on the open descriptor, which
    // cannot change to another file as a path could.
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        close(fd);
        errno = EISDIR;
        return nullptr;
    }
    // From here the stream owns fd, and fclose closes it; fd is closed directly only when no
    // stream was made.
    std::FILE* file = fdopen(fd, mode);
    if (!file) {
        error = errno;
        close(fd);
        errno = error;
    }
    return file;
}

bool DeleteFileBelow(const char* root, const char* below) {
    std::vector<std::string> parts;
    if (!root || !*root || !SplitBelow(below, parts) || parts.empty()) return false;
    // Missing folders are not created for a deletion; their absence simply gives false.
    const int folder = OpenFolderBelow(root, parts, parts.size() - 1, false);
    if (folder < 0) return false;
    struct stat info;
    const char* last = parts.back().c_str();
    const bool removed = fstatat(folder, last, &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(info.st_mode) &&
                         unlinkat(folder, last, 0) == 0;
    close(folder);
    return removed;
}

// ---- folders ----

bool DirectoryExists(const char* path) {
    struct stat info;
    // stat follows links, so a link to a folder counts as a folder.
    return path && *path && stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// Also false when the folder already exists, which is why CreateDirectories tests for that first.
bool CreateDirectoryUtf8(const char* path) { return path && *path && mkdir(path, 0777) == 0; }

bool CreateDirectories(std::string& path) {
    if (path.empty()) return false;
    // The length test keeps "/" itself from being trimmed to nothing.
    if (path.size() >= 2 && IsSeparator(path.back())) path.pop_back();
    if (path == "/" || DirectoryExists(path.c_str())) return true;
    const char* last = FindLastSeparator(path.c_str());
    if (!last) return true;  // a bare name counts as present
    std::string parent(path.c_str(), static_cast<size_t>(last - path.c_str()));
    if (parent.empty()) parent = "/";
    // Parents come first, since mkdir makes one level only. For "/a/b/c" with just "/a" present,
    // the calls go up to "/a", then create "/a/b" and "/a/b/c" on the way back.
    if (!CreateDirectories(parent)) return false;
    return CreateDirectoryUtf8(path.c_str());
}

std::string PathDirectoryPart(const char* path, bool keepSeparator) {
    if (!path) return std::string();
    const char* last = FindLastSeparator(path);
    if (!last) return path;
    // For "/x" the part without the separator is empty, which CreateDirectoriesForFile takes to
    // mean the root.
    return std::string(path, static_cast<size_t>(last - path) + (keepSeparator ? 1 : 0));
}

void CreateDirectoriesForFile(const char* path) {
    if (!path || !FindLastSeparator(path)) return;
    std::string folder = PathDirectoryPart(path, false);
    if (folder.empty()) return;  // a file in the root folder
    CreateDirectories(folder);
}

void DeleteDirectoryTree(const char* path) {
    if (!path || !*path) return;
    // AT_FDCWD makes a relative path start at the current folder. The outcome is dropped, so
    // callers that need it must look for themselves.
    DeleteTreeAt(AT_FDCWD, path);
}

bool MatchesFilePattern(const char* pattern, const char* name) {
    // FNM_NOESCAPE makes a backslash in the pattern an ordinary character.
    constexpr int kFlags = FNM_CASEFOLD | FNM_NOESCAPE;
    if (fnmatch(pattern, name, kFlags) == 0) return true;
    // "name.*" also matches "name", as the games' home platform has it.
    const size_t length = std::strlen(pattern);
    // Limited to names without a dot: "save.*" is retried as "save", and "*.*" as "*", which then
    // matches "readme".
    if (length >= 2 && pattern[length - 2] == '.' && pattern[length - 1] == '*' && !std::strchr(name, '.')) {
        const std::string stem(pattern, length - 2);
        return fnmatch(stem.c_str(), name, kFlags) == 0;
    }
    return false;
}

std::vector<std::string> ListDirectory(const char* folder, const char* pattern) {
    std::vector<std::string> result;
    if (!folder || !pattern) return result;
    DIR* dir = opendir(*folder ? folder : ".");
    if (!dir) return result;
    // Bare names are copied because readdir may reuse its entry. They are sorted by byte value, so
    // "B" comes before "a" although matching ignores case.
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        if (MatchesFilePattern(pattern, entry->d_name)) names.emplace_back(entry->d_name);
    }
    closedir(dir);
    // The system lists a folder in no particular order; name order makes results repeatable.
    std::sort(names.begin(), names.end());
    result.reserve(names.size());
    for (const std::string& name : names) result.push_back(std::string(folder) + "/" + name);
    return result;
}

// ---- paths of the process ----

std::string GetFullPathUtf8(const char* path) {
    if (!path || !*path) return std::string();
    std::string joined = path;
    if (path[0] != '/') {
        const std::string current = GetCurrentDirectoryUtf8();
        if (current.empty()) return std::string();  // the current folder is gone: no base to resolve against
        joined = current + "/" + path;
    }
    std::vector<std::string> parts;
    size_t start = 0;
    // Each ".." drops the component collected before it: "/a/b/../c//." becomes "/a/c". The loop
    // runs up to and including the end of the text, so the last component is handled like the
    // others.
    while (start <= joined.size()) {
        size_t end = joined.find('/', start);
        if (end == std::string::npos) end = joined.size();
        const std::string part = joined.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();  // ".." of the root is the root
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string full;
    for (const std::string& part : parts) full += "/" + part;
    return full.empty() ? std::string("/") : full;
}

std::string GetCurrentDirectoryUtf8() {
    std::string buffer(256, '\0');
    // The buffer doubles for as long as getcwd reports ERANGE; any other error gives the empty
    // text. On success the unused zeros are cut off.
    for (;;) {
        if (getcwd(buffer.data(), buffer.size())) {
            buffer.resize(std::strlen(buffer.c_str()));
            return buffer;
        }
        if (errno != ERANGE) return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

void SetCurrentDirectoryUtf8(const char* path) {
    if (path && *path) (void)chdir(path);
}

std::string GetProgramFolder() {
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return GetCurrentDirectoryUtf8();
        // readlink adds no terminator and cuts a long target without an error, so a completely
        // filled buffer may hold only part of it. Only a shorter result is accepted; otherwise the
        // buffer doubles and the link is read again.
        if (static_cast<size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<size_t>(length));
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    const size_t slash = buffer.rfind('/');
    if (slash == std::string::npos) return buffer;
    // "/opt/game/run" gives "/opt/game"; a program directly in the root gives "/" and not an empty
    // text.
    return slash == 0 ? std::string("/") : buffer.substr(0, slash);
}

std::string GetEnvironmentVariableUtf8(const char* name) {
    const char* value = name ? std::getenv(name) : nullptr;
    // The value is copied because a later change to the environment may invalidate getenv's
    // pointer.
    return value ? std::string(value) : std::string();
}

// ---- path pieces ----

std::string PathFileName(const char* path) {
    if (!path) return std::string();
    const char* last = FindLastSeparator(path);
    // A path that ends in a separator has an empty file name.
    return last ? std::string(last + 1) : std::string(path);
}

std::string PathExtension(const char* path) {
    if (!path) return std::string();
    const char* dot = std::strrchr(path, '.');
    return dot ? std::string(dot) : std::string();
}

std::string PathDrive(const char*) { return std::string(); }

}  // namespace tw
