// The Symbol function, its registry of shared symbols, Symbol.prototype and the wrapper object
// that ToObject makes for a symbol.
#pragma once

#include "twvm/Value.h"

namespace tw {

class VXObjectBase;
class VXSymbolBox;

// An ordinary object whose prototype is Symbol.prototype, holding the symbol in "[[SymbolData]]".
VXObjectBase* JS_SymbolToObject(const twval& symbol);
// The symbol of a symbol value, or of a wrapper object; TypeError "SymbolData not found" otherwise.
twval JS_ThisSymbolValue(const twval& value);

// Defines Symbol on the global object with its registry and the well-known symbols, whose atoms
// the VM made at start-up, and installs the symbol wrapper for ToObject. Runs before the modules
// register, since their inits may look symbols up on Symbol.
void EsSymbolInit();

}  // namespace tw
