// Extracting a zip archive into the save area. Entries are streamed in fixed chunks, so what an
// archive declares never decides how much is allocated.
#include <zip.h>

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

// Copies one opened entry to path. False when the entry is damaged: more or fewer bytes than it
// declares, a read error or a checksum error. The output is opened only once there are bytes.
bool CopyEntry(zip_file_t* entry, const zip_stat_t& stat, const std::string& path, std::vector<char>& chunk,
               std::FILE*& out) {
    const bool sized = (stat.valid & ZIP_STAT_SIZE) != 0;
    zip_uint64_t total = 0;
    for (;;) {
        const zip_int64_t got = zip_fread(entry, chunk.data(), chunk.size());
        if (got < 0) return false;
        if (got == 0) break;
        total += static_cast<zip_uint64_t>(got);
        if (sized && total > stat.size) return false;
        if (!out) {
            CreateDirectoriesForFile(path.c_str());
            out = FOpenUtf8(path.c_str(), "wb");
            if (!out) {
                log::Write(log::kDetail, "UNZIP: Failed to write compressed file entry :o");
                return true;  // nothing written, nothing to remove
            }
        }
        if (std::fwrite(chunk.data(), 1, static_cast<size_t>(got), out) != static_cast<size_t>(got)) return false;
    }
    if (sized && total < stat.size) {
        std::fputs("read underflow detected", stdout);
        std::fflush(stdout);
        return false;
    }
    return true;
}

}  // namespace

int32_t LoadSave_Unzip(const char* archive, const char* destination) {
    int error = 0;
    zip_t* zip = archive && *archive ? zip_open(archive, ZIP_RDONLY, &error) : nullptr;
    if (!zip) {
        log::Write(log::kError, "Unable to open {} for decompression\n", archive ? archive : "");
        return 0;
    }
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    std::vector<char> chunk(kUnzipChunk);
    const std::string folder = destination ? destination : "";
    for (zip_int64_t i = 0; i < count; ++i) {
        const zip_uint64_t index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(zip, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME) || !stat.name) continue;
        std::string name = stat.name;
        for (char& c : name) {
            if (c == '\\') c = '/';
        }
        if (name.empty() || name.back() == '/') continue;  // a folder entry
        const std::string joined = folder + "/" + name;
        if (!EntryStaysBelow(name)) {
            log::Write(log::kError, "Not allowing file operation with filename '{}'.\n", joined);
            continue;
        }
        std::string path;
        LoadSave_ResolveSavePath(path, joined.c_str());
        if (path.empty()) continue;
        zip_file_t* entry = zip_fopen_index(zip, index, 0);
        if (!entry) continue;  // an entry the library cannot read is skipped
        std::FILE* out = nullptr;
        bool ok = CopyEntry(entry, stat, path, chunk, out);
        if (zip_fclose(entry) != 0) ok = false;
        if (out) {
            if (std::fclose(out) != 0) ok = false;
            // A damaged entry leaves no partial file behind.
            if (!ok) DeleteFileUtf8(path.c_str());
        }
    }
    zip_discard(zip);
    if (count < 0) return -1;
    return count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
}

}  // namespace tw
