// Opening files for writing in the save area without following symbolic links: the path is walked
// folder by folder from the save-area folder, so a link swapped in after the name was checked
// cannot lead a write outside it.
#pragma once

#include <cstdio>

namespace tw {

struct ResolvedPath;

// `path` is a path the save-area resolver gave. Opens it with open(2) flags (O_WRONLY/O_RDWR,
// O_CREAT, O_TRUNC, O_APPEND) and the mode for a new file; creates missing folders when asked.
// Returns the descriptor, or -1 with errno set. A path outside the save area (the sandbox is off)
// is opened as it is. Only a regular file opens: a folder, a link or a device in the file's place
// is refused.
int LoadSave_OpenForWrite(const char* path, int flags, int mode = 0666, bool createFolders = false);
// The same as a stdio stream ("wb", "ab", "w", "a", "r+b", ...); null on failure.
FILE* LoadSave_FOpenForWrite(const char* path, const char* mode, bool createFolders = false);

// The same for a name already resolved with LoadSave_ResolveSave: nothing is resolved again, so
// another thread may open it (a download's worker) while the main thread changes the save
// area's settings. The path strings above are resolved again on the calling thread, which reads
// the resolver's settings.
int LoadSave_OpenResolvedForWrite(const ResolvedPath& resolved, int flags, int mode = 0666, bool createFolders = false);

// Creates the missing folders of a resolved save-area path by the same walk: every folder above
// the last component, and the last one too when `includeLast`. True when they all exist as
// folders afterwards. A link on the way is never followed, so nothing is made outside.
bool LoadSave_CreateFoldersForPath(const char* path, bool includeLast);

// Renames one resolved save-area path to another, each reached by the walk (no folders are
// made). True when the rename succeeded.
bool LoadSave_RenameInSaveArea(const char* from, const char* to);

// Deletes a resolved save-area folder with everything in it, depth first, reaching it by the walk
// and following no link inside it (a link is removed itself). Read-only folders are made writable
// first. Stops at the first entry that cannot be deleted; true when the folder is gone.
bool LoadSave_DeleteFolderInSaveArea(const char* path);

}  // namespace tw
