/*
 * Runs the well-known symbols' setup as the library's symbol step.
 */
#include "twvm/EsLibrary.h"

#include "twvm/Intrinsics.h"

namespace tw {

void SymbolInit() { InitWellKnownSymbols(); }

}  // namespace tw
