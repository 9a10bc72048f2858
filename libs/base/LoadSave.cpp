/*
 * Turns names given by scripts into real paths in the save area or the bundle, and reads, writes,
 * deletes, tests or lists files there. A resolver first makes the name absolute and compares it as
 * text with the permitted folders, then, for a sandboxed path, compares the forms with links
 * followed. It hands on a ResolvedPath, whose root decides between the guarded walk below a folder
 * and a plain open or delete. The folder texts in namespace LoadSave, the allow lists and the
 * sandbox switch are shared state. LoadSave_Init must run before the resolvers, and the project
 * name must be set after it, because Init empties the name and the cached save prefix.
 */
#include "base/LoadSave.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/Log.h"
#include "base/MemoryManager.h"
#include "files/Files.h"
#include "jobs/JobSystem.h"

namespace tw {

namespace LoadSave {
std::string WorkingDirectory;
std::string AssetsDirectory;
std::string TempDirectory;
std::string ProgramDirectory;
std::string NextSaveDirectory;
std::string PrevSaveDirectory;
std::string GameName;
std::string GameProjectName;
std::string GameDisplayName = "Made with Tarnwick: Kestro";
std::string FilePrePend;
std::string SavePrePend;
}  // namespace LoadSave

bool LoadSave_SandboxOff = false;
AllowList SaveAllowList;
AllowList ReadAllowList;

namespace {

constexpr size_t kReadBufferSize = 32768;

// A lone "/" keeps its separator and empty text stays empty, while "/a//" becomes "/a". Callers
// that append a separator therefore test for "/" first.
std::string WithoutTrailingSeparators(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// Script names may use either separator.
std::string ScriptNameToPath(const char* name) {
    std::string path(name);
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

// The part of path below folder (PathIsInside holds), without a leading separator.
std::string PartBelow(const std::string& path, const std::string& folder) {
    // With path "/a/b/c.txt" and folder "/a/b/", base is "/a/b" (4 characters) and the cut starts
    // at 5, giving "c.txt". Below "/" just the one separator is dropped.
    const std::string base = WithoutTrailingSeparators(folder);
    // The folder itself has no part below it; without this test the start for substr could lie
    // past the end of the text, which throws.
    if (path.size() <= base.size()) return std::string();
    return path.substr(base == "/" ? 1 : base.size() + 1);
}

// prefix ends in a separator, or is empty (then the result is relative).
std::string JoinPrefix(const std::string& prefix, const std::string& rest) { return prefix + rest; }

// The user's data folder: the first absolute value of LOCALAPPDATA, XDG_DATA_HOME, then the home
// folder's ".local/share" (the home folder from the password database when HOME is not usable).
std::string UserDataFolder() {
    for (const char* variable : {"LOCALAPPDATA", "XDG_DATA_HOME"}) {
        const std::string value = GetEnvironmentVariableUtf8(variable);
        if (!value.empty() && value[0] == '/') return value;
    }
    std::string home = GetEnvironmentVariableUtf8("HOME");
    if (home.empty() || home[0] != '/') {
        home.clear();
        long size = sysconf(_SC_GETPW_R_SIZE_MAX);
        // sysconf gives -1 when the system names no limit, so a fixed size stands in.
        std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
        passwd entry;
        passwd* found = nullptr;
        // getpwuid_r also returns 0 when the user has no entry, which is why found is tested too.
        // The folder text lies inside buffer and has to be copied into home before buffer goes
        // away.
        if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
            found->pw_dir[0] == '/') {
            home = found->pw_dir;
        }
    }
    if (home.empty()) return std::string();
    return WithoutTrailingSeparators(home) + "/.local/share";
}

// The project name as one folder name: separators become "_"; "." and ".." are no name.
std::string ProjectFolderName(const std::string& project) {
    // Joined to a base folder, these names would mean the base or its parent instead of a folder
    // of the project's own. Both callers treat the empty result as "no project name yet".
    if (project == "." || project == "..") return std::string();
    std::string name = project;
    for (char& c : name) {
        if (c == '/' || c == '\\') c = '_';
    }
    return name;
}

// The real form of an absolute, normalised path whose end may not exist yet: the real path of
// its deepest existing ancestor followed by the rest. False when that ancestor cannot be
// resolved (a dangling link, a loop, no permission).
bool RealForm(const std::string& path, std::string& real) {
    // Moves components from the end of head to the front of tail until head exists. With
    // "/a/b/c/d.txt" and just "/a/b" present, tail grows to "d.txt", then "c/d.txt", and the
    // result is the real path of "/a/b" followed by "/c/d.txt".
    std::string head = path;
    std::string tail;
    for (;;) {
        struct stat info;
        // lstat sees a dangling link as existing, so realpath fails on it and the path is refused.
        // With stat the link would pass for a missing name and its target would go unchecked.
        if (lstat(head.c_str(), &info) == 0) {
            char* resolved = realpath(head.c_str(), nullptr);
            if (!resolved) return false;
            real = resolved;
            // realpath allocated this block with malloc, so it goes back through std::free and not
            // through the memory manager.
            std::free(resolved);
            if (!tail.empty()) real = (real == "/" ? std::string() : real) + "/" + tail;
            return true;
        }
        // Just "not there" lets the search climb to the parent. Another error, such as a folder
        // that may not be searched, leaves the real location unknown.
        if (errno != ENOENT && errno != ENOTDIR) return false;
        const size_t slash = head.rfind('/');
        if (head == "/" || slash == std::string::npos) return false;
        const std::string last = head.substr(slash + 1);
        tail = tail.empty() ? last : last + "/" + tail;
        head = slash == 0 ? std::string("/") : head.substr(0, slash);
    }
}

// False when following the links on the way to path leads out of folder.
bool StaysInsideThroughLinks(const std::string& path, const std::string& folder) {
    // Both are made absolute first: while the save prefix is empty, the save resolver passes a
    // relative path.
    const std::string absolute = GetFullPathUtf8(path.c_str());
    const std::string base = GetFullPathUtf8(folder.c_str());
    if (absolute.empty() || base.empty()) return false;
    std::string realPath;
    std::string realBase;
    // The folder goes through RealForm as well, since it may itself be reached through a link;
    // comparing a resolved path with an unresolved folder would refuse valid names.
    return RealForm(absolute, realPath) && RealForm(base, realBase) && PathIsInside(realPath, realBase);
}

// Notes the folder a sandboxed path must stay in, and the part below it that the opens walk.
void KeepRoot(ResolvedPath& resolved, const std::string& base) {
    // Both texts come from the same normalisation, so the part below can be cut by length. The
    // root keeps its links as written; what the open guards is the part below it.
    resolved.root = WithoutTrailingSeparators(GetFullPathUtf8(base.c_str()));
    resolved.below = PartBelow(GetFullPathUtf8(resolved.path.c_str()), resolved.root);
}

void LogRefused(const std::string& full) {
    log::Write(log::kError, "Not allowing file operation with filename '{}'.\n", full);
}

bool HasWildcard(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

// stat follows links, so the bits describe the target, while the hidden bit comes from the name
// passed in. A regular file ".cfg" without write permission gives 0x20 + 0x01 + 0x02 = 0x23. A
// path that cannot be examined gives 0.
int32_t AttributesOf(const std::string& path, const std::string& name) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return 0;
    int32_t attributes = 0;
    if (S_ISDIR(info.st_mode)) attributes |= kFileAttributeDirectory;
    if (S_ISREG(info.st_mode)) attributes |= kFileAttributeArchive;
    // The permission bits are tested besides access because access lets the superuser write even
    // where no write bit is set.
    if ((info.st_mode & 0222) == 0 || access(path.c_str(), W_OK) != 0) attributes |= kFileAttributeReadOnly;
    if (!name.empty() && name[0] == '.') attributes |= kFileAttributeHidden;
    return attributes;
}

int32_t MaskFromNumber(double mask) {
    // Converting a double outside the int32_t range is undefined behaviour. The limits lie one
    // further out because the cast drops the fraction: 2147483647.5 still fits as 2147483647.
    // Refused numbers become 0, which FindIn reads as "files, no folders".
    if (!std::isfinite(mask) || mask <= static_cast<double>(INT32_MIN) - 1.0 ||
        mask >= static_cast<double>(INT32_MAX) + 1.0) {
        return 0;
    }
    return static_cast<int32_t>(mask);
}

void FindIn(FileList& list, const char* pattern, int32_t mask) {
    if (!pattern || !*pattern) return;
    std::string folder = PathDirectoryPart(pattern, false);
    if (folder == pattern) folder = ".";           // no separator
    else if (folder.empty()) folder = "/";         // a pattern in the root folder
    const std::string filePattern = PathFileName(pattern);
    for (const std::string& path : ListDirectory(folder.c_str(), filePattern.c_str())) {
        const std::string name = PathFileName(path.c_str());
        const int32_t attributes = AttributesOf(path, name);
        bool taken;
        if (attributes & kFileAttributeDirectory) {
            taken = (mask & kFileAttributeDirectory) != 0;
        } else {
            // Mask 0x10 has no bit left once the folder bit is removed, so it takes the files as
            // well as the folders. Mask 0x01 skips a plain file, as 0x20 & 0x01 is 0. The value
            // 0x37 is the sum of the five attribute bits.
            taken = (mask & ~kFileAttributeDirectory) == 0 || (attributes & mask & 0x37) != 0;
        }
        // Names go in without their folder, so a file present in both the save area and the bundle
        // is listed once.
        if (taken) FileList_AddUnique(list, name.c_str());
    }
}

}  // namespace

// ---- allow lists and boundaries ----

void AllowList_Add(AllowList& list, const std::string& text, bool prefix) {
    // New entries go to the front, but any match is enough, so the order does not change the
    // answer.
    list.insert(list.begin(), AllowListEntry{text, prefix});
}

bool MatchesAllowList(const AllowList& list, const std::string& path) {
    for (const AllowListEntry& entry : list) {
        // A comparison of text alone, so the path has to be absolute and normalised already; both
        // resolvers pass the result of GetFullPathUtf8.
        if (entry.prefix ? PathIsInside(path, entry.text) : path == entry.text) return true;
    }
    return false;
}

bool PathIsInside(const std::string& path, const std::string& folder) {
    if (folder.empty()) return false;
    const std::string base = WithoutTrailingSeparators(folder);
    // The root needs its own case: for "/a" the character after the matched "/" is "a" and not a
    // separator, so the last test would fail.
    if (base == "/") return !path.empty() && path[0] == '/';
    if (path.compare(0, base.size(), base) != 0) return false;
    // The character after the match must be a separator, otherwise a sibling folder that merely
    // starts with the same letters would count as inside.
    return path.size() == base.size() || path[base.size()] == '/';
}

// ---- file lists ----

void FileList_AddUnique(FileList& list, const char* name) {
    if (!name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return;
    for (const std::string& existing : list.names) {
        if (existing == name) return;
    }
    list.names.emplace_back(name);
}

void FileList_Clear(FileList& list) {
    list.names.clear();
    list.index = 0;
}

// ---- folders ----

void LoadSave_Init() {
    LoadSave::WorkingDirectory = GetProgramFolder();
    // Relative names resolve against the current folder, so from here they start at the program's
    // folder until something changes it.
    SetCurrentDirectoryUtf8(LoadSave::WorkingDirectory.c_str());
    LoadSave::AssetsDirectory =
        (LoadSave::WorkingDirectory == "/" ? std::string() : LoadSave::WorkingDirectory) + "/assets/";
    // Folder texts for scripts, ending in a separator like the assets folder.
    LoadSave::ProgramDirectory = LoadSave::WorkingDirectory == "/" ? "/" : LoadSave::WorkingDirectory + "/";
    const std::string temp = GetEnvironmentVariableUtf8("TMPDIR");
    // A relative TMPDIR is passed over, as its meaning would shift with the current folder.
    LoadSave::TempDirectory = WithoutTrailingSeparators(!temp.empty() && temp[0] == '/' ? temp : "/tmp");
    if (LoadSave::TempDirectory != "/") LoadSave::TempDirectory += "/";
    LoadSave::NextSaveDirectory.clear();
    LoadSave::PrevSaveDirectory.clear();
    LoadSave::GameName.clear();
    LoadSave::GameProjectName.clear();
    LoadSave::FilePrePend.clear();
    // Emptying the cached prefix makes LoadSave_GetSavePrefix compute it again for the next
    // project name.
    LoadSave::SavePrePend.clear();
    LoadSave::GameDisplayName = "Made with Tarnwick: Kestro";
}

const std::string& LoadSave_GetSavePrefix() {
    // Once computed, the prefix stays: a later change of the project name has no effect on it
    // until LoadSave_Init. The early returns below hand back the still empty text and cache
    // nothing, so the next call tries again.
    if (!LoadSave::SavePrePend.empty()) return LoadSave::SavePrePend;
    const std::string project = ProjectFolderName(LoadSave::GameProjectName);
    if (project.empty()) return LoadSave::SavePrePend;
    const std::string base = UserDataFolder();
    if (base.empty()) return LoadSave::SavePrePend;
    std::string prefix = WithoutTrailingSeparators(base);
    if (prefix != "/") prefix += "/";
    // With user folder "/u/data" and project "a/b" the prefix is "/u/data/a_b/". This is text
    // alone; the folder is made when a file is first opened for writing.
    prefix += project + "/";
    log::Write(log::kDetail, "SavePrePend = {}\n", prefix);
    LoadSave::SavePrePend = prefix;
    return LoadSave::SavePrePend;
}

std::string LoadSave_GetTempDirectory() {
    const std::string project = ProjectFolderName(LoadSave::GameProjectName);
    const std::string& base = LoadSave::TempDirectory;
    if (project.empty() || base.empty() || base.back() != '/') return base;
    const std::string folder = base + project;
    // The temporary folder is shared between users: the game's folder must be a real folder of
    // this user's, not one someone else made (or a link they put) under the expected name.
    mkdir(folder.c_str(), 0700);
    struct stat info;
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) return base;
    return folder + "/";
}

// ---- resolvers ----

void LoadSave_ResolveSave(ResolvedPath& resolved, const char* name) {
    // Clears a reused structure, so that a refused name cannot keep the root of an earlier one.
    resolved = ResolvedPath();
    if (!name || !*name) return;
    std::string& out = resolved.path;
    // Normalising comes before the folder tests: ".." components have to be gone, or a name could
    // start with a permitted folder and still lead elsewhere.
    const std::string full = GetFullPathUtf8(ScriptNameToPath(name).c_str());
    const std::string prefix = LoadSave_GetSavePrefix();
    const bool listed = MatchesAllowList(SaveAllowList, full);
    const std::string current = GetCurrentDirectoryUtf8();
    const std::string& working = LoadSave::WorkingDirectory;

    std::string base;  // the folder the result must stay in, links followed
    bool previous = false;  // found in the previous save folder, which logs its own redirection
    // Without this case a save path would get the prefix twice. With program folder "/g" and
    // prefix "/g/save/p/", the name "/g/save/p/x.sav" also lies in "/g" and would become
    // "/g/save/p/save/p/x.sav".
    const bool prefixNested = PathIsInside(prefix, current) || PathIsInside(prefix, working);
    if (prefixNested && PathIsInside(full, prefix)) {
        // The save area lies below the program's folder: its own paths stay as they are.
        out = full;
        base = prefix;
    } else if (PathIsInside(full, current)) {
        // With current folder "/g", the name "slots\one.sav" is first "/g/slots/one.sav" and then
        // the prefix followed by "slots/one.sav".
        out = JoinPrefix(prefix, PartBelow(full, current));
        // While the prefix is empty the result is relative and opens against the current folder,
        // so that is the folder it must stay in.
        base = prefix.empty() ? current : prefix;
    } else if (PathIsInside(full, working)) {
        // Reached when the current folder is not an ancestor of the name. With program folder "/g"
        // and current folder "/g/data", both "/g/data/a.txt" and "/g/a.txt" end as the prefix
        // followed by "a.txt".
        out = JoinPrefix(prefix, PartBelow(full, working));
        base = prefix.empty() ? current : prefix;
    } else if (PathIsInside(full, prefix)) {
        out = full;
        base = prefix;
    } else if (PathIsInside(full, LoadSave::PrevSaveDirectory)) {
        out = full;
        if (listed) log::Write(log::kWarning, "Save location - redirected to  parent app working dir: '{}'\n", prefix);
        base = LoadSave::PrevSaveDirectory;
        previous = true;
    } else {
        // Outside the known folders a name passes unchanged or is refused. Returning here leaves
        // root empty, so the later open uses the path as it is.
        if (LoadSave_SandboxOff || listed) {
            out = full;
        } else {
            LogRefused(full);
        }
        return;
    }
    // A listed name was redirected above like any other, but gets no link check and no root, so it
    // is opened by its plain path.
    if (listed) {
        if (!previous) log::Write(log::kWarning, "Save location - redirected to: '{}'\n", out);
    } else if (!LoadSave_SandboxOff && !out.empty()) {
        // The text tests above cannot see links, so the real locations are compared before the
        // path is accepted.
        if (!StaysInsideThroughLinks(out, base)) {
            out.clear();
            LogRefused(full);
        } else {
            KeepRoot(resolved, base);
        }
    }
}

int32_t LoadSave_ResolveSavePath(std::string& out, const char* name) {
    ResolvedPath resolved;
    LoadSave_ResolveSave(resolved, name);
    out = std::move(resolved.path);
    // Reports just whether a name was given: a refused name also returns 0, so callers have to
    // test for an empty out.
    return name ? 0 : -1;
}

void LoadSave_ResolveBundle(ResolvedPath& resolved, const char* name) {
    resolved = ResolvedPath();
    if (!name || !*name) return;
    // Resolved by text alone: the current folder is never changed, so other threads may rely on it.
    std::string base = WithoutTrailingSeparators(LoadSave::AssetsDirectory);
    // Without an assets folder the program's own folder serves as the bundle. This is looked up on
    // each call.
    if (!DirectoryExists(base.c_str())) base = LoadSave::WorkingDirectory;
    const std::string path = ScriptNameToPath(name);
    std::string full;
    // An absolute name is not joined to the base but still has to lie inside it. A relative "../x"
    // with base "/g/assets" becomes "/g/x" and fails the test below.
    if (path[0] == '/' || base.empty()) {
        full = GetFullPathUtf8(path.c_str());
    } else {
        full = GetFullPathUtf8((base + "/" + path).c_str());
    }
    if (PathIsInside(full, base) && StaysInsideThroughLinks(full, base)) {
        resolved.path = full;
        // With the sandbox off root stays empty, so the open follows links.
        if (!LoadSave_SandboxOff) KeepRoot(resolved, base);
    } else if (LoadSave_SandboxOff || MatchesAllowList(ReadAllowList, full)) {
        resolved.path = full;
    }
}

int32_t LoadSave_ResolveBundlePath(std::string& out, const char* name) {
    ResolvedPath resolved;
    LoadSave_ResolveBundle(resolved, name);
    out = std::move(resolved.path);
    return name ? 0 : -1;
}

std::FILE* LoadSave_OpenResolved(const ResolvedPath& resolved, const char* mode) {
    if (resolved.path.empty() || !mode) return nullptr;
    // "r+" does not count as writing: it needs an existing file, so creating folders for it would
    // be pointless.
    const bool writing = mode[0] == 'w' || mode[0] == 'a';
    if (!resolved.root.empty()) return FOpenBelow(resolved.root.c_str(), resolved.below.c_str(), mode, writing);
    if (writing) CreateDirectoriesForFile(resolved.path.c_str());
    return FOpenUtf8(resolved.path.c_str(), mode);
}

// ---- whole files ----

namespace {

// Reads the stream to its end and closes it; see LoadSave_ReadWholeFile. A null stream is a file
// that could not be opened, errno telling why.
uint8_t* ReadWholeStream(std::FILE* file, int32_t* size, FileReadError* error, bool named) {
    const auto fail = [error](bool opened, std::string text) -> uint8_t* {
        if (error) *error = FileReadError{opened, std::move(text)};
        return nullptr;
    };
    // Some failures leave errno at 0, whose text would read like success; EIO stands in for it.
    const auto reason = [](int code) { return std::string(std::strerror(code != 0 ? code : EIO)); };
    if (!file) return fail(false, "cannot open: " + (named ? reason(errno) : std::string("no path")));
    // setvbuf has to come before any other operation on the stream.
    std::setvbuf(file, nullptr, _IOFBF, kReadBufferSize);
    off_t length = -1;
    // The size is found by seeking to the end and back, so a stream that cannot seek, such as a
    // pipe, fails here. errno is saved before fclose, which may overwrite it.
    if (fseeko(file, 0, SEEK_END) != 0 || (length = ftello(file)) < 0 || fseeko(file, 0, SEEK_SET) != 0) {
        const int code = errno;
        std::fclose(file);
        return fail(true, "cannot read: " + reason(code));
    }
    // The size travels as an i32, with room for the closing zero.
    if (length >= INT32_MAX) {
        std::fclose(file);
        return fail(true, "too large: a file to read whole must stay below 2 GiB");
    }
    const auto bytes = static_cast<size_t>(length);
    auto* block = static_cast<uint8_t*>(TW_ALLOC(bytes + 1, false));
    MemoryManager::PopulatePages(block, bytes + 1);
    block[bytes] = 0;
    errno = 0;
    const size_t got = std::fread(block, 1, bytes, file);
    const int code = errno;
    const bool readError = std::ferror(file) != 0;
    std::fclose(file);
    // A short count means a read error or a file that shrank after it was measured. The partial
    // block is freed so that callers get a complete file or null.
    if (got != bytes) {
        TW_FREE(block);
        return fail(true, "cannot read: " + (readError ? reason(code) : std::string("the file ended early")));
    }
    if (size) *size = static_cast<int32_t>(bytes);
    return block;
}

uint8_t* ReadResolved(const ResolvedPath& resolved, int32_t* size) {
    errno = 0;
    return ReadWholeStream(LoadSave_OpenResolved(resolved, "rb"), size, nullptr, !resolved.path.empty());
}

// A file counts as existing when it can be opened for reading, so one without read permission is
// reported as missing.
bool OpensForReading(const ResolvedPath& resolved) {
    std::FILE* file = LoadSave_OpenResolved(resolved, "rb");
    if (!file) return false;
    std::fclose(file);
    return true;
}

// Runs on the worker and works from the payload alone. The folder texts and allow lists, which the
// main thread may change, are not touched here.
void ReadFileForCallback(AsyncFilePayload& payload) {
    int32_t size = 0;
    uint8_t* block = ReadResolved(payload.file, &size);
    payload.callback(block, block ? static_cast<uint32_t>(size) : 0, payload.user);
}

}  // namespace

uint8_t* LoadSave_ReadWholeFile(const char* path, int32_t* size, FileReadError* error) {
    // Cleared so that an open that fails without setting errno does not report the reason of an
    // older failure.
    errno = 0;
    return ReadWholeStream(FOpenUtf8(path, "rb"), size, error, path && *path);
}

uint8_t* LoadSave_ReadSaveFile(const char* name, int32_t* size) {
    ResolvedPath resolved;
    LoadSave_ResolveSave(resolved, name);
    return ReadResolved(resolved, size);
}

uint8_t* LoadSave_ReadBundleFile(const char* name, int32_t* size) {
    ResolvedPath resolved;
    LoadSave_ResolveBundle(resolved, name);
    return ReadResolved(resolved, size);
}

bool LoadSave_ReadBundleFileAsync(const char* name, AsyncFileCallback callback, uint64_t user) {
    if (!name || !callback) return false;
    JobManager* jobs = GetJobManager();
    if (!jobs) return false;
    AsyncFilePayload payload;
    // Resolved before queuing, since the resolver reads the shared folder texts. A refused name is
    // queued all the same and reaches the callback as null and 0.
    LoadSave_ResolveBundle(payload.file, name);
    payload.callback = callback;
    payload.user = user;
    auto* task = new TaskFunction<AsyncFilePayload>(ReadFileForCallback, std::move(payload));
    return jobs->Push(task) != -1;
}

bool LoadSave_SaveFileExists(const char* name) {
    ResolvedPath resolved;
    LoadSave_ResolveSave(resolved, name);
    return OpensForReading(resolved);
}

bool LoadSave_BundleFileExists(const char* name) {
    ResolvedPath resolved;
    LoadSave_ResolveBundle(resolved, name);
    return OpensForReading(resolved);
}

bool LoadSave_WriteSaveFile(const char* name, const void* data, size_t length) {
    ResolvedPath resolved;
    LoadSave_ResolveSave(resolved, name);
    std::FILE* file = LoadSave_OpenResolved(resolved, "wb");
    if (!file) return false;
    // A short write (a full disk) is a failed save, not a successful one.
    const bool written = length == 0 || (data && std::fwrite(data, 1, length, file) == length);
    // fclose writes out what is still buffered, so a full disk may first show here. It stands
    // apart from the return so that the stream is closed after a failed write too.
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}

bool LoadSave_DeleteResolved(const ResolvedPath& resolved) {
    if (!resolved.root.empty()) return DeleteFileBelow(resolved.root.c_str(), resolved.below.c_str());
    return DeleteFileUtf8(resolved.path.c_str());
}

bool LoadSave_DeleteSaveFile(const char* name) {
    ResolvedPath resolved;
    LoadSave_ResolveSave(resolved, name);
    return LoadSave_DeleteResolved(resolved);
}

// Takes a real path and bypasses the resolvers, the allow lists and the creation of folders for
// writing.
std::FILE* LoadSave_FOpen(const char* path, const char* mode) { return FOpenUtf8(path, mode); }

// ---- find and attributes ----

void LoadSave_FindFiles(FileList& list, const char* savePattern, const char* bundlePattern, double mask) {
    const int32_t bits = MaskFromNumber(mask);
    // The save area goes first, so its names lead the list and a bundle file of the same name adds
    // nothing.
    FindIn(list, savePattern, bits);
    FindIn(list, bundlePattern, bits);
}

int32_t LoadSave_GetAttributes(const char* path) {
    if (!path || !*path) return 0;
    const std::string name = PathFileName(path);
    if (!HasWildcard(name)) return AttributesOf(path, name) & 0x37;
    // A pattern: the first entry it matches.
    std::string folder = PathDirectoryPart(path, false);
    // As in FindIn, a directory part equal to the whole text means there was no separator.
    if (folder == path) folder = ".";
    else if (folder.empty()) folder = "/";
    const std::vector<std::string> found = ListDirectory(folder.c_str(), name.c_str());
    if (found.empty()) return 0;
    // ListDirectory gives paths, so the name is cut out again for the hidden test. Which entry is
    // first depends on the order it lists them in.
    return AttributesOf(found.front(), PathFileName(found.front().c_str())) & 0x37;
}

}  // namespace tw
