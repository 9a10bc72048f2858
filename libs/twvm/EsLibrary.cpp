#include "twvm/EsLibrary.h"

#include "twvm/Intrinsics.h"

namespace tw {

void SymbolInit() { InitWellKnownSymbols(); }

// Not built yet: each gets its body with its built-in object.
void CreateBufferLock() {}

}  // namespace tw
