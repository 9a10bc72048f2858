/*
 * Builds script error objects and throws them. The per-kind throwers and RaiseErrorOfKind lead to
 * ThrowNewError, which finds a constructor, calls it with the message and throws the result;
 * JS_Throw hands the value on to ThrowScriptValue. The two argument errors instead assemble a
 * string and throw that string itself, with no error object around it.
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

// Tries the intrinsic table first; a kind outside 0 to 6 or an empty table entry falls back to the
// global object's property named constructorName. Kind 2, for example, uses errorConstructors[2]
// and, while that is null, looks up "RangeError".
[[noreturn]] void ThrowNewError(int32_t kind, const char* constructorName, const char* message) {
    twval text = BoxCString(message);
    twval constructor = kUnset;
    if (kind >= 0 && kind < 7 && gIntrinsics.errorConstructors[kind]) {
        constructor = BoxObject(gIntrinsics.errorConstructors[kind]);
    } else {
        VXObjectBase* global = CurrentThread().globalObject;
        constructor = global ? global->GetPropertyByName(constructorName) : kUnset;
    }
    // Before the error constructors exist, the message is all there is to throw.
    if (!ValueIsFunction(constructor)) JS_Throw(text);
    twval error;
    {
        NullOtherScope noOther;
        error = InvokeFunction(kUndefined, constructor, 1, &text);
    }
    // Thrown after the scope has closed, so the thread's other already holds the caller's value
    // again.
    JS_Throw(error);
}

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

void JS_ThrowError(const char* message) { ThrowNewError(kError, "Error", message); }
void JS_ThrowEvalError(const char* message) { ThrowNewError(kEvalError, "EvalError", message); }
void JS_ThrowRangeError(const char* message) { ThrowNewError(kRangeError, "RangeError", message); }
void JS_ThrowReferenceError(const char* message) { ThrowNewError(kReferenceError, "ReferenceError", message); }
void JS_ThrowSyntaxError(const char* message) { ThrowNewError(kSyntaxError, "SyntaxError", message); }
void JS_ThrowTypeError(const char* message) { ThrowNewError(kTypeError, "TypeError", message); }

void JS_Throw(twval value) { ThrowScriptValue(value); }

twval RaiseErrorOfKind(int32_t kind, const char* message) {
    // Each call throws, so no case falls through into the next and no return is needed.
    switch (kind) {
        case kEvalError: JS_ThrowEvalError(message);
        case kRangeError: JS_ThrowRangeError(message);
        case kReferenceError: JS_ThrowReferenceError(message);
        case kSyntaxError: JS_ThrowSyntaxError(message);
        case kTypeError: JS_ThrowTypeError(message);
        case kURIError: ThrowNewError(kURIError, "URIError", message);
        default: JS_ThrowError(message);
    }
}

// The text of the caught value follows the colon, so the reason for the rejection stays in the
// message.
void ArgumentInvalidError(const char* builtinName, const char* argumentName, twval caught) {
    JS_Throw(BuildString([&](StringBuilder& sb) {
        sb.Append("argument '").Append(argumentName).Append("' was invalid in call to '").Append(builtinName);
        sb.Append("': ");
        ValueToText(sb, caught);
    }));
}

// With builtinName f, given 0 and required 2, the text is "at least 2 arguments required in call
// to 'f', got 0"; required 1 drops the plural s.
void ArgumentCountError(const char* builtinName, int32_t given, int32_t required) {
    JS_Throw(BuildString([&](StringBuilder& sb) {
        sb.Append("at least ").AppendInt(required).Append(" argument");
        if (required != 1) sb.Append("s");
        sb.Append(" required in call to '").Append(builtinName).Append("', got ").AppendInt(given);
    }));
}

}  // namespace tw
