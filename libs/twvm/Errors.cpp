/*
 * Raises script errors as native exceptions, turns values into report text and ends the process
 * when nothing caught an error. The raising functions funnel through RaiseScriptError into
 * ThrowScriptValue, which may record the script frames in the thread context before it throws.
 * ReportUnhandledException reads that same list later, so the trace it prints is that of the last
 * throw that recorded one. The error factory and the unhandled-exception handler are also kept per
 * thread.
 */
#include "twvm/Errors.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "twvm/Atoms.h"
#include "twvm/BigInt.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Interpreter.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

namespace tw {

namespace {
constexpr const char* kReportRule = "----------------------------------";

}  // namespace

// Innermost frame first, one line each; the frames are kept innermost last.
std::string ScriptStackTraceText() {
    const std::vector<ScriptFrameInfo>& frames = CurrentThread().stackFrames;
    std::string text;
    for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame) {
        // A frame gives a line such as "main.js:12 in update"; a null source or function name gets
        // a placeholder.
        fmt::format_to(std::back_inserter(text), "{}:{} in {}\n", frame->source ? frame->source : "<unknown>",
                       frame->line, frame->function ? frame->function : "<anonymous>");
    }
    return text;
}

namespace {

// Measures first and prints second, since "%f" can need over 300 characters for a large double.
// For 1.5 the first pass returns 8 and the second writes "1.500000".
std::string PrintfDouble(double d) {
    int length = std::snprintf(nullptr, 0, "%f", d);
    std::string text(static_cast<size_t>(length), '\0');
    // The size is one more than the text's length because snprintf counts the terminator, which
    // lands on the string's own closing null.
    std::snprintf(text.data(), text.size() + 1, "%f", d);
    return text;
}

// The exit code a handler's result asks for; 1 for anything that is not a number that fits.
int ExitCodeFromResult(const twval& result) {
    switch (ValueKind(result)) {
        case kKindNumber: {
            // Fractions are cut toward zero before the range test: 3.9 gives 3 and -0.5 gives 0.
            double d = std::trunc(ValueDouble(result));
            // NaN fails both tests; anything outside int32 would be undefined to convert.
            if (d >= -2147483648.0 && d <= 2147483647.0) return static_cast<int32_t>(d);
            return 1;
        }
        // Keeps the low 32 bits instead of falling back to 1, so 4294967298 gives exit code 2.
        case kKindInt64: return static_cast<int32_t>(static_cast<uint32_t>(Int64KindValue(result)));
        case kKindInt32: return ValueInt32(result);
        default: return 1;
    }
}
}  // namespace

void ThrowScriptValue(twval value) {
    ThreadContext& t = CurrentThread();
    // The frames are taken before the throw, because unwinding leaves the script functions they
    // describe.
    if (t.nativeDepth <= 0) CollectScriptFrames(t.stackFrames);
    throw ScriptException{value};
}

void RaiseScriptError(int32_t kind, const char* message) {
    // ThrowScriptValue does not return, so the plain string below is reached only when the thread
    // has no factory.
    if (ErrorFactory factory = CurrentThread().errorFactory) ThrowScriptValue(factory(kind, message));
    ThrowScriptValue(BoxCString(message));
}

void RaiseError(const char* message) { RaiseScriptError(kError, message); }

void RaiseErrorF(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    // Has to come before RaiseError, which leaves by an exception.
    va_end(args);
    RaiseError(text);
}

void WarnDeprecated(const char* message) { fmt::print(stdout, "Deprecated: {}", message ? message : ""); }

// The text follows the kind and not just the amount: three prints as "3.000000" when held as a
// double, but as "3" when held as an int32 or int64.
std::string ValueToDebugText(const twval& value) {
    switch (ValueKind(value)) {
        case kKindNumber: return PrintfDouble(ValueDouble(value));
        case kKindString: return static_cast<const VXString*>(ValueToLeafOrNull(value))->Copy();
        case kKindObject: return "[object]";
        case kKindInt32: return std::to_string(ValueInt32(value));
        case kKindUndefined: return "undefined";
        case kKindPtr: return std::to_string(static_cast<int64_t>(value.Payload()));
        case kKindInt64: return std::to_string(Int64KindValue(value));
        case kKindNull: return "null";
        case kKindBool: return value == kTrue ? "1" : "0";
        case kKindUnset: return "unset";
        case kKindBigInt: return BigIntToDecimalText(UnboxBigInt(value));
        case kKindSymbol: return fmt::format("symbol::{}", AtomName(ValueSymbolAtom(value)));
        case kKindNativeClass: return TypeName(ValueToLeafOrNull(value)->typeId);
        default: return "[INVALID KIND]";
    }
}

namespace {

void MarkUnhandledExceptionHandler() { GCMarkRootValue(CurrentThread().unhandledExceptionHandler); }

}  // namespace

void SetUnhandledExceptionHandler(twval handler) {
    // The static's initialiser adds the root scanner once, when the first handler is set; later
    // calls only replace the handler.
    static const bool kScannerAdded = (GCAddRootScanner(MarkUnhandledExceptionHandler), true);
    (void)kScannerAdded;
    CurrentThread().unhandledExceptionHandler = handler;
}

void ReportUnhandledException(twval value) {
    ThreadContext& t = CurrentThread();
    if (!t.stackFrames.empty()) {
        std::printf("%s\n", kReportRule);
        std::printf("Script stack trace:\n%s", ScriptStackTraceText().c_str());
        std::printf("%s\n", kReportRule);
    }

    int exitCode = 1;
    if (ValueToFunction(t.unhandledExceptionHandler)) {
        // The handler may print or throw; what was written so far must not be lost either way.
        std::fflush(stdout);
        const twval self = t.globalObject ? BoxObject(t.globalObject) : kUndefined;
        const twval handler = t.unhandledExceptionHandler;
        twval argument = value;
        try {
            // Only script exceptions are caught here. A result that is no number, such as
            // undefined from a handler without a return, makes the exit code 1.
            exitCode = ExitCodeFromResult(CallFromNative(self, handler, 1, &argument));
        } catch (const ScriptException& e) {
            // Left to escape, the handler's own error would end the process without a report.
            t.unhandledExceptionHandler = twval{0};
            // With the handler cleared, the nested report prints the error and exits with code 1
            // itself, so nothing after it here runs. It prints the trace again, with new frames if
            // the handler's throw recorded any.
            ReportUnhandledException(e.value);
        }
    } else {
        VXObjectBase* object = ValueToObjectOrNull(value);
        // Inherited name and message count as present, but only own values are read.
        if (object && object->OpHasPropertyByName("name") && object->OpHasPropertyByName("message")) {
            std::string name = ValueToDebugText(object->GetPropertyByName("name"));
            std::string message = ValueToDebugText(object->GetPropertyByName("message"));
            std::printf("Unhandled exception %s : %s\n", name.c_str(), message.c_str());
        } else {
            std::printf("Unhandled exception: %s\n", ValueToDebugText(value).c_str());
        }
    }
    std::fflush(stdout);
    std::exit(exitCode);
}

}  // namespace tw
