#include "twvm/EsLibrary.h"

#include "twvm/Intrinsics.h"

namespace tw {

void SymbolInit() { InitWellKnownSymbols(); }

// Not built yet: each gets its body with its built-in object.
void StringInit() {}
void BigIntInit() {}
void CreateBufferLock() {}

}  // namespace tw
