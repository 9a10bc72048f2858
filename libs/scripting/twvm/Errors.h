// Raising script errors: a script error travels as a native exception carrying one value.
#pragma once

#include <cstdint>

#include "twvm/Value.h"

namespace tw {

struct ScriptException {
    twval value;
};

enum ScriptErrorKind : int32_t {
    kError = 0,
    kEvalError = 1,
    kRangeError = 2,
    kReferenceError = 3,
    kSyntaxError = 4,
    kTypeError = 5,
    kURIError = 6,
};

// Builds and throws the error object of a kind; installed by the VM start-up.
using ErrorFactory = twval (*)(int32_t kind, const char* message);

[[noreturn]] void ThrowScriptValue(twval value);
// Through the thread's error factory; without one the message is thrown as a plain string.
[[noreturn]] void RaiseScriptError(int32_t kind, const char* message);
[[noreturn]] void RaiseError(const char* message);
// printf-style; the text is cut to 1,023 bytes.
[[noreturn]] void RaiseErrorF(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tw
