// Extracting a zip archive into the save area. Entries are streamed in fixed chunks, so what an
// archive declares never decides how much is allocated; what it may write in all is capped by
// LoadSave_UnzipLimit, checked against the declared sizes before anything is written and against
// the bytes actually written while extracting.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/LoadSave.h"
#include "base/Log.h"
#include "files/Files.h"

namespace tw {

namespace {

constexpr size_t kUnzipChunk = 64 * 1024;

// An entry name that stays below the destination: relative, and no ".." climbs above its start.
bool EntryStaysBelow(const std::string& name) {
    if (name.empty() || name[0] == '/') return false;
    if (name.size() >= 2 && name[1] == ':') return false;  // a drive letter
    int depth = 0;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part == "..") {
            if (--depth < 0) return false;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        start = end + 1;
    }
    return true;
}

uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// The bytes free to an unprivileged writer on the file system of path, or of its nearest
// existing parent; UINT64_MAX when none can be asked.
uint64_t FreeSpaceAt(const std::string& path) {
    std::string probe = GetFullPathUtf8(path.empty() ? "." : path.c_str());
    while (!probe.empty()) {
        struct statvfs info;
        if (statvfs(probe.c_str(), &info) == 0) {
            const uint64_t blocks = info.f_bavail;
            const uint64_t size = info.f_frsize ? info.f_frsize : info.f_bsize;
            return size != 0 && blocks > UINT64_MAX / size ? UINT64_MAX : blocks * size;
        }
        if (probe == "/") break;
        const size_t slash = probe.rfind('/');
        probe = slash == 0 || slash == std::string::npos ? std::string("/") : probe.substr(0, slash);
    }
    return UINT64_MAX;
}

// One entry to write: its index, what the archive says of it, and where it goes.
struct PlannedEntry {
    zip_uint64_t index = 0;
    zip_stat_t stat{};
    ResolvedPath path;
};

enum class CopyResult { Written, Damaged, OverLimit };

// Copies one opened entry to its path. Damaged: more or fewer bytes than the entry declares, a
// read error, a checksum error or a failed write. OverLimit: the bytes written by the whole
// extraction pass `limit`. The output is opened only once there are bytes.
CopyResult CopyEntry(zip_file_t* entry, const PlannedEntry& planned, std::vector<char>& chunk, std::FILE*& out,
                     uint64_t& written, uint64_t limit) {
    const bool sized = (planned.stat.valid & ZIP_STAT_SIZE) != 0;
    zip_uint64_t total = 0;
    for (;;) {
        const zip_int64_t got = zip_fread(entry, chunk.data(), chunk.size());
        if (got < 0) return CopyResult::Damaged;
        if (got == 0) break;
        total += static_cast<zip_uint64_t>(got);
        if (sized && total > planned.stat.size) return CopyResult::Damaged;
        written = SaturatingAdd(written, static_cast<uint64_t>(got));
        if (written > limit) return CopyResult::OverLimit;
        if (!out) {
            out = LoadSave_OpenResolved(planned.path, "wb");
            if (!out) {
                log::Write(log::kDetail, "UNZIP: Failed to write compressed file entry :o");
                return CopyResult::Written;  // nothing written, nothing to remove
            }
        }
        if (std::fwrite(chunk.data(), 1, static_cast<size_t>(got), out) != static_cast<size_t>(got)) {
            return CopyResult::Damaged;
        }
    }
    if (sized && total < planned.stat.size) {
        std::fputs("read underflow detected", stdout);
        std::fflush(stdout);
        return CopyResult::Damaged;
    }
    return CopyResult::Written;
}

}  // namespace

uint64_t LoadSave_UnzipLimit(uint64_t archiveSize, const std::string& folder) {
    const uint64_t multiple =
        archiveSize > UINT64_MAX / kUnzipSizeMultiple ? UINT64_MAX : archiveSize * kUnzipSizeMultiple;
    return std::min(std::max(multiple, kUnzipSizeFloor), FreeSpaceAt(folder));
}

int32_t LoadSave_Unzip(const char* archive, const char* destination) {
    int error = 0;
    zip_t* zip = archive && *archive ? zip_open(archive, ZIP_RDONLY, &error) : nullptr;
    if (!zip) {
        log::Write(log::kError, "Unable to open {} for decompression\n", archive ? archive : "");
        return 0;
    }
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    const std::string folder = destination ? destination : "";

    // The entries to write and where they go, with the sizes they declare.
    std::vector<PlannedEntry> planned;
    uint64_t declared = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        PlannedEntry entry;
        entry.index = static_cast<zip_uint64_t>(i);
        zip_stat_init(&entry.stat);
        if (zip_stat_index(zip, entry.index, 0, &entry.stat) != 0 || !(entry.stat.valid & ZIP_STAT_NAME) ||
            !entry.stat.name) {
            continue;
        }
        std::string name = entry.stat.name;
        for (char& c : name) {
            if (c == '\\') c = '/';
        }
        if (name.empty() || name.back() == '/') continue;  // a folder entry
        const std::string joined = folder + "/" + name;
        if (!EntryStaysBelow(name)) {
            log::Write(log::kError, "Not allowing file operation with filename '{}'.\n", joined);
            continue;
        }
        LoadSave_ResolveSave(entry.path, joined.c_str());
        if (entry.path.path.empty()) continue;
        if (entry.stat.valid & ZIP_STAT_SIZE) declared = SaturatingAdd(declared, entry.stat.size);
        planned.push_back(std::move(entry));
    }

    struct stat archiveInfo;
    const uint64_t archiveSize =
        stat(archive, &archiveInfo) == 0 && archiveInfo.st_size > 0 ? uint64_t(archiveInfo.st_size) : 0;
    const uint64_t limit = planned.empty() ? 0 : LoadSave_UnzipLimit(archiveSize, planned.front().path.path);
    if (declared > limit) {
        log::Write(log::kError, "Not unzipping {}: its entries expand to {} bytes, more than the {} bytes allowed\n",
                   archive, declared, limit);
        zip_discard(zip);
        return 0;
    }

    std::vector<char> chunk(kUnzipChunk);
    std::vector<const ResolvedPath*> outputs;  // the files written so far, removed again on refusal
    uint64_t written = 0;
    bool overLimit = false;
    for (const PlannedEntry& entry : planned) {
        zip_file_t* file = zip_fopen_index(zip, entry.index, 0);
        if (!file) continue;  // an entry the library cannot read is skipped
        std::FILE* out = nullptr;
        const CopyResult result = CopyEntry(file, entry, chunk, out, written, limit);
        bool ok = result == CopyResult::Written;
        if (zip_fclose(file) != 0) ok = false;
        if (out) {
            if (std::fclose(out) != 0) ok = false;
            // A damaged entry leaves no partial file behind.
            if (ok) {
                outputs.push_back(&entry.path);
            } else {
                LoadSave_DeleteResolved(entry.path);
            }
        }
        if (result == CopyResult::OverLimit) {
            overLimit = true;
            break;
        }
    }
    zip_discard(zip);
    if (overLimit) {
        // The sizes were understated: nothing of the archive stays (folders made on the way do).
        for (const ResolvedPath* path : outputs) LoadSave_DeleteResolved(*path);
        log::Write(log::kError, "Not unzipping {}: its entries expand to more than the {} bytes allowed\n", archive,
                   limit);
        return 0;
    }
    if (count < 0) return -1;
    return count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
}

}  // namespace tw
