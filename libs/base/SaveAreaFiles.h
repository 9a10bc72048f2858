// Opening files for writing in the save area without following symbolic links: the path is walked
// folder by folder from the save-area folder, so a link swapped in after the name was checked
// cannot lead a write outside it.
#pragma once

#include <cstdio>

namespace tw {

// `path` is a path the save-area resolver gave. Opens it with open(2) flags (O_WRONLY/O_RDWR,
// O_CREAT, O_TRUNC, O_APPEND) and the mode for a new file; creates missing folders when asked.
// Returns the descriptor, or -1 with errno set. A path outside the save area (the sandbox is off)
// is opened as it is.
int LoadSave_OpenForWrite(const char* path, int flags, int mode = 0666, bool createFolders = false);
// The same as a stdio stream ("wb", "ab", "w", "a", "r+b", ...); null on failure.
FILE* LoadSave_FOpenForWrite(const char* path, const char* mode, bool createFolders = false);

}  // namespace tw
