#include "net/HttpBuiltins.h"

namespace tw {

void RegisterHttpBuiltins() {}

}  // namespace tw
