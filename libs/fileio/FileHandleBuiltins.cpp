#include "fileio/FileModule.h"

namespace tw {

void RegisterFileHandleBuiltins() {}
void ResetFileHandles() {}

}  // namespace tw
