#include "fileio/FileModule.h"

#include "base/LoadSave.h"

namespace tw {

void FileModuleInit() { LoadSave_Init(); }

}  // namespace tw
