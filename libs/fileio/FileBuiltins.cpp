#include "fileio/FileModule.h"

namespace tw {

void RegisterFileVariables() {}
void RegisterFileBuiltins() {}

}  // namespace tw
