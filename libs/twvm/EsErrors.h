// Throwing from native code: the language's error objects by kind, any value as it is, and the two
// errors of built-in wrappers (too few arguments, an argument that would not convert).
//
// Except NewErrorValue, none of these returns; each ends in ThrowScriptValue.
#pragma once

#include <cstdint>

#include "twvm/Value.h"

namespace tw {

// A new error object of the kind, made by the kind's built-in constructor (or, before the
// built-ins are installed, the global object's property of that name) and carrying the message. While that constructor
// is not defined the message itself is thrown, as a string.
[[noreturn]] void JS_ThrowError(const char* message);
[[noreturn]] void JS_ThrowEvalError(const char* message);
[[noreturn]] void JS_ThrowRangeError(const char* message);
[[noreturn]] void JS_ThrowReferenceError(const char* message);
[[noreturn]] void JS_ThrowSyntaxError(const char* message);
[[noreturn]] void JS_ThrowTypeError(const char* message);

[[noreturn]] void JS_Throw(twval value);

// The error object those would throw (the message itself before the constructors exist),
// returned instead: promises reject with it. Kinds as RaiseErrorOfKind's.
twval NewErrorValue(int32_t kind, const char* message);

// The thread's error factory: kinds 1 to 6 are EvalError, RangeError, ReferenceError,
// SyntaxError, TypeError and URIError; any other kind is a plain Error.
[[noreturn]] twval RaiseErrorOfKind(int32_t kind, const char* message);

// Both throw a string, not an error object, so a script that catches one gets the text itself:
// "argument '<argument>' was invalid in call to '<builtin>': <text of the caught value>".
[[noreturn]] void ArgumentInvalidError(const char* builtinName, const char* argumentName, twval caught);
// "at least <required> argument(s) required in call to '<builtin>', got <given>".
[[noreturn]] void ArgumentCountError(const char* builtinName, int32_t given, int32_t required);

}  // namespace tw
