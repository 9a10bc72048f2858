/*
 * Builds error values by calling the kind's constructor and throws them, or throws finished text
 * for the argument errors of built-ins. The throwing functions end in JS_Throw, which hands the
 * value to ThrowScriptValue. Since making an error calls a function, the thread's "other" is set
 * to null for that call and put back afterwards.
 */
#include "twvm/EsErrors.h"

#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Intrinsics.h"
#include "twvm/Object.h"
#include "twvm/StringBuilder.h"
#include "twvm/ThreadContext.h"
#include "twvm/ValueText.h"

namespace tw {

namespace {

// The error constructors run with no "other" instance; the caller's comes back however they end.
class NullOtherScope {
public:
    NullOtherScope() : saved_(CurrentThread().other) { CurrentThread().other = kNull; }
    ~NullOtherScope() { CurrentThread().other = saved_; }
    NullOtherScope(const NullOtherScope&) = delete;
    NullOtherScope& operator=(const NullOtherScope&) = delete;

private:
    twval saved_;
};

// The builder is freed however appending ends; its text becomes a new string.
template <class Append>
twval BuildString(Append append) {
    StringBuilder sb;
    sb.Init(16);
    try {
        append(sb);
    } catch (...) {
        sb.Free();
        throw;
    }
    return sb.ToStringValue();
}

}  // namespace

twval NewErrorValue(int32_t kind, const char* message) {
    // Also keeps the index inside both tables below: kind 7 or -1 becomes 0.
    if (kind < 0 || kind >= kErrorKindCount) kind = kError;
    twval text = BoxCString(message);
    twval constructor = kUnset;
    // The intrinsic comes first, so once it is installed a script that reassigns the global
    // "TypeError" does not change what native code throws.
    if (gIntrinsics.errorConstructors[kind]) {
        constructor = BoxObject(gIntrinsics.errorConstructors[kind]);
    } else {
        VXObjectBase* global = CurrentThread().globalObject;
        constructor = global ? global->GetPropertyByName(kErrorKindNames[kind]) : kUnset;
    }
    // Before the error constructors exist, the message is all there is.
    if (!ValueIsFunction(constructor)) return text;
    NullOtherScope noOther;
    // The constructor is called as a plain function, with an undefined this and the message as its
    // one argument.
    return InvokeFunction(kUndefined, constructor, 1, &text);
}

void JS_ThrowError(const char* message) { JS_Throw(NewErrorValue(kError, message)); }
void JS_ThrowEvalError(const char* message) { JS_Throw(NewErrorValue(kEvalError, message)); }
void JS_ThrowRangeError(const char* message) { JS_Throw(NewErrorValue(kRangeError, message)); }
void JS_ThrowReferenceError(const char* message) { JS_Throw(NewErrorValue(kReferenceError, message)); }
void JS_ThrowSyntaxError(const char* message) { JS_Throw(NewErrorValue(kSyntaxError, message)); }
void JS_ThrowTypeError(const char* message) { JS_Throw(NewErrorValue(kTypeError, message)); }

void JS_Throw(twval value) { ThrowScriptValue(value); }

// Fits the ErrorFactory signature but throws instead of returning, so a caller that means to throw
// the result never receives one.
twval RaiseErrorOfKind(int32_t kind, const char* message) { JS_Throw(NewErrorValue(kind, message)); }

// If turning the caught value into text throws, that error leaves instead, after BuildString has
// freed the builder.
void ArgumentInvalidError(const char* builtinName, const char* argumentName, twval caught) {
    JS_Throw(BuildString([&](StringBuilder& sb) {
        sb.Append("argument '").Append(argumentName).Append("' was invalid in call to '").Append(builtinName);
        sb.Append("': ");
        ValueToText(sb, caught);
    }));
}

void ArgumentCountError(const char* builtinName, int32_t given, int32_t required) {
    JS_Throw(BuildString([&](StringBuilder& sb) {
        sb.Append("at least ").AppendInt(required).Append(" argument");
        // Required 2 and given 1 read "at least 2 arguments required in call to 'f', got 1";
        // required 1 keeps the singular.
        if (required != 1) sb.Append("s");
        sb.Append(" required in call to '").Append(builtinName).Append("', got ").AppendInt(given);
    }));
}

}  // namespace tw
