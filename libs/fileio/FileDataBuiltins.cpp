#include "fileio/FileModule.h"

namespace tw {

void RegisterFileDataBuiltins() {}

}  // namespace tw
