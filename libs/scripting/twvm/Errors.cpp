/*
 * Turns a kind and message, or a printf-style format, into a thrown ScriptException; the plain and
 * formatted forms both funnel into RaiseScriptError.
 */
#include "twvm/Errors.h"

#include <cstdarg>
#include <cstdio>

#include "twvm/ThreadContext.h"

namespace tw {

void ThrowScriptValue(twval value) { throw ScriptException{value}; }

void RaiseScriptError(int32_t kind, const char* message) {
    // A factory that throws by itself never comes back here; a value it returns instead is thrown.
    if (ErrorFactory factory = CurrentThread().errorFactory) ThrowScriptValue(factory(kind, message));
    ThrowScriptValue(BoxCString(message));
}

void RaiseError(const char* message) { RaiseScriptError(kError, message); }

void RaiseErrorF(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    RaiseError(text);
}

}  // namespace tw
