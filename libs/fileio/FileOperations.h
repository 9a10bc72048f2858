// Whole files and folders for scripts: names are looked up in the save area and the bundle in
// an order fixed per operation, and only the save area is ever changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tw {

// The name resolved into the save area, or into the bundle; the empty text for a refused name.
std::string ResolvedSavePath(const char* name);
std::string ResolvedBundlePath(const char* name);

bool FileExists(const char* name);         // the bundle, then the save area
bool FileDelete(const char* name);         // a save-area file only
bool FileRename(const char* name, const char* newName);
// 0, or -1 when the source is nowhere or the destination cannot be written (logged).
int32_t FileCopy(const char* sourceName, const char* destName);
bool DirectoryExistsFor(const char* name);  // the save area, then the bundle
bool DirectoryCreate(const char* name);     // with its missing parents, in the save area
void DirectoryDestroy(const char* name);    // the save-area folder and everything in it
// The attribute bits (masked with 0x37) of the save-area file, else the bundle file; 0 when neither.
int32_t FileAttributes(const char* name);

// The module's one search in progress.
struct FileFindState {
    std::vector<std::string> names;
    int32_t index = 0;
    bool active = false;
};
FileFindState& CurrentFileFind();
// Lists the matches in the save area, then the bundle, each name once; the first, or the empty
// text (and no search) when there is none.
std::string FileFindFirst(const char* pattern, double attributes);
// The next name, or the empty text past the last one or without a search.
std::string FileFindNext();
void FileFindClose();

}  // namespace tw
