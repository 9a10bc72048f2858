#include "fileio/FileModule.h"

namespace tw {

void RegisterIniBuiltins() {}

}  // namespace tw
