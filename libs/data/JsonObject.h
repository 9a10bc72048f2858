// The engine of the language's JSON object: JSON.parse and JSON.stringify over the runtime's JSON
// reader and writer, without the Kel marker texts (NaN and the infinities write null).
//
// Where the runtime departs from the standard: the reviver is called with the parse call's this,
// and a member it turns into undefined stays, holding undefined; integers read as int32 or int64
// values; integral doubles write with ".0" (1.5 as 1.5, 2.0 as 2.0).
#pragma once

#include "twvm/Value.h"

namespace tw {

class VXString;

// TypeError "type error" for a reviver that is neither undefined nor callable; SyntaxError for
// text that is not valid JSON.
twval JS_JSON_parse(twval self, VXString* text, twval reviver);
// Undefined when the value writes nothing (undefined, a function, a symbol). TypeError "JSON.stringify
// error - structure is cyclical" for an object met inside itself.
twval JS_JSON_stringify(twval value, twval replacer, twval space);

}  // namespace tw
