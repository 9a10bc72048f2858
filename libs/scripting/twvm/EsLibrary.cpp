#include "twvm/EsLibrary.h"

#include "twvm/Intrinsics.h"

namespace tw {

void SymbolInit() { InitWellKnownSymbols(); }

// Not built yet: each gets its body with its built-in object.
void IteratorPrototypesInit() {}
void ArrayInit() {}
void StringInit() {}
void BigIntInit() {}
void RegExpInit() {}
void GeneratorInit() {}
void AsyncFunctionInit() {}
void AsyncGeneratorInit() {}
void CreateBufferLock() {}

}  // namespace tw
