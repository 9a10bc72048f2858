// Raising script errors: a script error travels as a native exception carrying one value.
#pragma once

#include <cstdint>
#include <string>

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
constexpr int32_t kErrorKindCount = 7;
// The constructor name of each kind, in kind order.
inline constexpr const char* kErrorKindNames[kErrorKindCount] = {
    "Error", "EvalError", "RangeError", "ReferenceError", "SyntaxError", "TypeError", "URIError",
};

// Builds and throws the error object of a kind; installed by the VM start-up.
using ErrorFactory = twval (*)(int32_t kind, const char* message);

// At native depth 0 (a script raised it, not a built-in) the thread's script stack trace is
// recorded first, innermost frame first; inside a built-in the previous trace stays.
[[noreturn]] void ThrowScriptValue(twval value);
// Through the thread's error factory; without one the message is thrown as a plain string.
[[noreturn]] void RaiseScriptError(int32_t kind, const char* message);
[[noreturn]] void RaiseError(const char* message);
// printf-style; the text is cut to 1,023 bytes.
[[noreturn]] void RaiseErrorF(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes "Deprecated: <message>" to standard output with no line end of its own.
void WarnDeprecated(const char* message);

// The text of a value in error reports: numbers as "%f", bools as "1"/"0", objects as "[object]".
std::string ValueToDebugText(const twval& value);

// Reports a script error that nothing caught and ends the process. With an unhandled-exception
// handler set, the handler is called with the value and its numeric result is the exit code;
// otherwise the value is printed and the exit code is 1. An error the handler raises is reported
// the same way, without the handler.
[[noreturn]] void ReportUnhandledException(twval value);
// Makes the function the thread's unhandled-exception handler, replacing any earlier one; the
// collector keeps it alive while it is set.
void SetUnhandledExceptionHandler(twval handler);
// The script frames of the last throw from script code as text, innermost first, one
// "file:line in function" line each.
std::string ScriptStackTraceText();

}  // namespace tw
