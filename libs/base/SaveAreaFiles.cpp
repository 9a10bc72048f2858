#include "base/SaveAreaFiles.h"

#include <fcntl.h>

namespace tw {

// Stand-in until the walk lands: plain opens.
int LoadSave_OpenForWrite(const char* path, int flags, int mode, bool) { return ::open(path, flags, mode); }
FILE* LoadSave_FOpenForWrite(const char* path, const char* mode, bool) { return std::fopen(path, mode); }

}  // namespace tw
