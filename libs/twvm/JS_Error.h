// The seven error types: Error, EvalError, RangeError, ReferenceError, SyntaxError, TypeError and
// URIError, each a constructor with its own prototype. An error object is an ordinary object with
// own "message" and "name"; everything else it reads comes from its prototype.
#pragma once

#include <cstdint>

#include "twvm/Value.h"

namespace tw {

class VXObjectBase;

// Makes the seven constructors and prototypes (kept in gIntrinsics by error kind) and defines
// them on the global object.
void ErrorInit();

// The body of every error constructor, called or constructed: a new error object of the type
// whose message is "" without an argument, else ToString of argument 0.
twval CreateNativeError(const char* typeName, VXObjectBase* prototype, int32_t argc, const twval* argv);

// Error.prototype.toString: "name: message", or whichever of the two is not empty.
twval ErrorToString(twval self, twval callee, int32_t argc, twval* argv);

}  // namespace tw
