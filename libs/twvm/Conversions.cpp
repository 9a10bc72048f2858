/*
 * Turns script values into booleans, numbers, integers, strings and objects, compares them
 * strictly, and calls the functions behind accessors. Number and string conversions switch on a
 * value's kind; an object or native value first goes through F_JS_ToPrimitive, which may run
 * script methods, and the primitive that comes back is converted in its place. The integer
 * conversions start from JS_ToNumber and then wrap, saturate or round the double. Text is read by
 * a small scanner that must account for the whole string, else the result is NaN. A conversion
 * that cannot be done raises an error instead of returning a code, so control may leave in the
 * middle of a caller.
 */
#include "twvm/Conversions.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/Utf8.h"
#include "twvm/Accessor.h"
#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/BigInt.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/HandleScope.h"
#include "twvm/Intrinsics.h"
#include "twvm/Leaves.h"
#include "twvm/NumberText.h"
#include "twvm/Object.h"
#include "twvm/OwnedData.h"

namespace tw {

namespace {

// 2^63 is exact as a double while INT64_MAX is not, so range tests compare against this value: a
// double fits an int64 when it is at least -kTwo63 and strictly below kTwo63.
constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo32 = 4294967296.0;
constexpr int64_t kMaxSafeInteger = 9007199254740991;  // 2^53 - 1

// Being noreturn, it lets a switch case or a function end in a throw with no return value after
// it.
[[noreturn]] void ThrowType(const char* message) { RaiseScriptError(kTypeError, message); }

// The unset kind is not in the list, so F_JS_ToPrimitive raises an error for an unset value
// instead of passing it through.
bool IsPrimitiveKind(uint8_t kind) {
    switch (kind) {
        case kKindNumber:
        case kKindString:
        case kKindInt32:
        case kKindUndefined:
        case kKindInt64:
        case kKindNull:
        case kKindBool:
        case kKindBigInt:
        case kKindSymbol: return true;
        default: return false;
    }
}

// The code points the numeric text grammars skip.
bool IsJsWhiteSpace(uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// Decodes ahead with a copy of the pointer, so the result stands at the first byte of the code
// point that is not white space, or at the terminator.
const char* SkipWhiteSpace(const char* p) {
    while (*p) {
        const char* next = p;
        if (!IsJsWhiteSpace(Utf8DecodeNext(next))) break;
        p = next;
    }
    return p;
}

// Gives -1 for a character that is no digit in this radix, the terminating NUL included, which is
// what stops the digit loops: 'f' is 15 in radix 16 and -1 in radix 8.
int DigitValue(char c, int radix) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (c >= 'a' && c <= 'z') d = c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') d = c - 'A' + 10;
    return d < radix ? d : -1;
}

bool StartsWith(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// `word` must be in lower case, since only `s` is folded. A shorter `s` fails at its NUL, so
// nothing past its end is read.
bool StartsWithCaseless(const char* s, const char* word) {
    for (; *word; s++, word++)
        if (std::tolower(static_cast<unsigned char>(*s)) != *word) return false;
    return true;
}

// The longest decimal literal at s: optional sign, digits with an optional point and fraction (at
// least one digit), optional exponent. After an explicit sign also inf, infinity and nan(...).
// Returns the bytes consumed (0 when nothing reads).
size_t ReadDecimalLiteral(const char* s, double* out) {
    const char* p = s;
    bool sign = *p == '+' || *p == '-';
    bool negative = *p == '-';
    if (sign) {
        p++;
        // Both spellings are tried because the short one is a prefix of the long one: "+infinity"
        // consumes 1 + 8 bytes and "+inf" 1 + 3. Taking the short length for the long word would
        // leave "inity" behind.
        if (StartsWithCaseless(p, "infinity") || StartsWithCaseless(p, "inf")) {
            *out = negative ? -INFINITY : INFINITY;
            return static_cast<size_t>(p - s) + (StartsWithCaseless(p, "infinity") ? 8 : 3);
        }
        if (StartsWithCaseless(p, "nan")) {
            // The parenthesised part is consumed only when it is closed. For "+nan(1" the result
            // is 4, and the caller finds "(1" left over.
            const char* q = p + 3;
            if (*q == '(') {
                const char* r = q + 1;
                while (std::isalnum(static_cast<unsigned char>(*r)) || *r == '_') r++;
                if (*r == ')') q = r + 1;
            }
            *out = NAN;
            return static_cast<size_t>(q - s);
        }
    }
    // Starts after the sign, which is applied to the finished value, so "-0" yields negative zero.
    // `count` takes in the digits on both sides of the point: "5." and ".5" read, a lone "." does
    // not.
    const char* digits = p;
    size_t count = 0;
    while (*p >= '0' && *p <= '9') p++, count++;
    if (*p == '.') {
        p++;
        while (*p >= '0' && *p <= '9') p++, count++;
    }
    if (count == 0) return 0;
    if (*p == 'e' || *p == 'E') {
        // Looks ahead with a second pointer and moves `p` only when the exponent has a digit.
        // "1e+" therefore consumes one byte, and the "e+" left over makes StringToNumber answer
        // NaN.
        const char* e = p + 1;
        if (*e == '+' || *e == '-') e++;
        if (*e >= '0' && *e <= '9') {
            while (*e >= '0' && *e <= '9') e++;
            p = e;
        }
    }
    // strtod reads exactly this syntax here (no hex: the digits were checked), with overflow to
    // infinity and underflow to zero.
    std::string literal(digits, static_cast<size_t>(p - digits));
    double value = std::strtod(literal.c_str(), nullptr);
    *out = negative ? -value : value;
    return static_cast<size_t>(p - s);
}

// Skips leading white space, chooses one grammar from the first characters, and then accepts the
// value only if nothing but white space follows what was consumed. " 12 " gives 12 and "12px"
// gives NaN, while null, empty or blank text gives 0.
double StringToNumber(const char* text) {
    if (!text || !*text) return 0.0;
    const char* p = SkipWhiteSpace(text);
    if (!*p) return 0.0;
    double value = NAN;
    size_t consumed = 0;
    char c = *p;
    char next = p[1];
    // The prefix is looked for at the first character only, so a signed literal never reaches this
    // branch.
    if (c == '0' && (next == 'x' || next == 'X' || next == 'o' || next == 'O' || next == 'b' || next == 'B')) {
        int radix = (next == 'x' || next == 'X') ? 16 : (next == 'o' || next == 'O') ? 8 : 2;
        const char* d = p + 2;
        // A prefix with no digit after it, such as "0x" or "0b2", is not a number.
        if (DigitValue(*d, radix) < 0) return NAN;
        // Replaces the NaN start value before digits are added. The sum is kept in a double, so a
        // long literal loses precision instead of wrapping: "0x1F" goes 0, 1, then 1 * 16 + 15 =
        // 31.
        value = 0.0;
        while (DigitValue(*d, radix) >= 0) value = value * radix + DigitValue(*d++, radix);
        consumed = static_cast<size_t>(d - p);
    } else if (c == '+' || c == '-') {
        const char* word = c == '+' ? "+Infinity" : "-Infinity";
        if (StartsWith(p, word)) {
            value = c == '+' ? INFINITY : -INFINITY;
            // The sign and the eight letters of "Infinity".
            consumed = 9;
        } else {
            consumed = ReadDecimalLiteral(p, &value);
            // A signed hexadecimal literal is no number.
            if (consumed > 2 && (p[2] == 'x' || p[2] == 'X')) return NAN;
            if (consumed == 0) return NAN;
        }
    } else if (c == 'I' && StartsWith(p, "Infinity")) {
        value = INFINITY;
        consumed = 8;
    } else if (c == '.' || (c >= '0' && c <= '9')) {
        consumed = ReadDecimalLiteral(p, &value);
        if (consumed == 0) return NAN;
    } else {
        return NAN;
    }
    // Trailing text of any other sort turns a value already read into NaN.
    return *SkipWhiteSpace(p + consumed) ? NAN : value;
}

// sign(x) * floor(|x|) for a finite x.
double Truncate(double x) { return x < 0 ? -std::floor(-x) : std::floor(x); }

// The integer n reduced modulo 2^32, as the 32-bit pattern.
uint32_t Modulo32(double x) {
    // NaN and the infinities must leave here: fmod of an infinity is NaN, and casting NaN to an
    // integer is undefined.
    if (std::isnan(x) || std::isinf(x) || x == 0.0) return 0;
    double n = std::fmod(Truncate(x), kTwo32);  // exact, in (-2^32, 2^32)
    // fmod keeps the sign of its first operand, so a negative remainder is moved up into the
    // unsigned range: -1 becomes 4294967295.
    if (n < 0) n += kTwo32;
    return static_cast<uint32_t>(n);
}

// Prefers the intrinsic's own constructor function. Without one it builds a plain object, with the
// prototype if there is one, and keeps the primitive in a hidden property named by `slot`.
VXObjectBase* PrimitiveWrapper(VXObjectBase* (*create)(const twval&), VXObjectBase* prototype, const char* slot,
                               const twval& v) {
    if (create) return create(v);
    VXObjectBase* o = VXObjectBase::Create();
    if (prototype) o->SetPrototypeRaw(BoxObject(prototype));
    o->PutPropertyByName(slot, v, kAttrHidden);
    return o;
}

// The accessor helpers below all call through here; `argv` must hold `argc` values.
twval CallFunction(CScriptRef* f, const twval& self, int32_t argc, twval* argv) {
    return InvokeFunction(self, BoxObject(f), argc, argv);
}

}  // namespace

// Returns a primitive unchanged, so callers need not test first. An object's own toPrimitive hook
// is asked before valueOf and toString. `collecting` is handed on to each script call made here,
// and a native value's object is held for the length of the conversion only when it is set.
twval F_JS_ToPrimitive(const twval& v, int hint, bool collecting) {
    uint8_t kind = ValueKind(v);
    if (IsPrimitiveKind(kind)) return v;
    if (kind != kKindObject && kind != kKindNativeClass) RaiseErrorF("unhandled type for F_JS_ToPrimitive (%d)", kind);
    VXObjectBase* o = kind == kKindObject ? ValueToObjectOrNull(v) : F_JS_ToObject(v);
    // A native value's object is new: only this conversion holds it.
    HandleScope handles;
    if (collecting && kind != kKindObject) handles.HoldObject(o);
    twval hook = o->OpGet(gSymbols.toPrimitive);
    // Undefined and null both mean there is no hook. The default hint becomes the number hint
    // here, because JS_OrdinaryToPrimitive has no order of its own for it.
    if (hook == kUndefined || hook == kNull)
        return JS_OrdinaryToPrimitive(o, hint == kHintDefault ? kHintNumber : hint, collecting);
    if (!JS_IsCallable(hook)) ThrowType("ES2020 - 7.3.10 - Function not a callable value");
    // The hook gets its hint as text. A hint in neither group is passed as "default".
    const char* name = hint == kHintString                                                            ? "string"
                       : (hint == 1 || hint == kKindInt64 || hint == kKindInt32 || hint == kKindBool) ? "number"
                                                                                                      : "default";
    twval hintText = BoxCString(name);
    twval result = InvokeFunctionCollecting(BoxObject(o), hook, 1, &hintText, collecting);
    // A hook must produce a primitive; unlike the ordinary path, there is no second method to try
    // after it.
    if (ValueIsObjectTag(result)) ThrowType("ES2020 - 7.1.1 - 2.e.iii");
    return result;
}

// Tries two methods in the order the hint sets and returns the first primitive result. With a
// number hint, an object whose valueOf returns an object still converts through toString. If
// neither method gives a primitive, a type error is thrown.
twval JS_OrdinaryToPrimitive(VXObjectBase* o, int hint, bool collecting) {
    const char* order[2];
    if (hint == kHintNumber || hint == kKindInt32 || hint == kKindInt64) {
        order[0] = "valueOf";
        order[1] = "toString";
    } else if (hint == kHintString) {
        order[0] = "toString";
        order[1] = "valueOf";
    } else {
        RaiseErrorF("unhandled type for JS_OrdinaryToPrimitive");
    }
    for (const char* name : order) {
        std::optional<uint32_t> atom = LookupAtom(name);
        // A name with no atom cannot name a property, so the method is absent and the next one is
        // tried.
        if (!atom) continue;
        twval method = o->OpGet(*atom);
        if (!JS_IsCallable(method)) continue;
        twval result = InvokeFunctionCollecting(BoxObject(o), method, 0, nullptr, collecting);
        if (IsPrimitiveKind(ValueKind(result))) return result;
    }
    ThrowType("ES2020 - 7.1.1.1 - 6");
}

// Runs no script: an object is true whatever its valueOf would return.
bool JS_ToBoolean(const twval& v) {
    switch (ValueKind(v)) {
        case kKindNumber: {
            double d = ValueDouble(v);
            // The comparison with 0.0 also catches negative zero.
            return !(d == 0.0 || std::isnan(d));
        }
        case kKindString: return ValueCString(v)[0] != '\0';
        case kKindObject:
        case kKindSymbol:
        case kKindNativeClass: return true;
        case kKindInt32: return ValueInt32(v) != 0;
        case kKindBool: return v == kTrue;
        case kKindInt64: return Int64KindValue(v) != 0;
        case kKindUndefined:
        case kKindNull: return false;
        case kKindBigInt: {
            const BigIntValue& b = UnboxBigInt(v);
            // Relies on zero being held as sign 1 with a single zero limb; a zero in another form
            // would count as true.
            return !(b.sign == 1 && b.limbs.size() == 1 && b.limbs[0] == 0);
        }
        case kKindUnset: RaiseScriptError(kReferenceError, "Variable is undefined");
        default: RaiseErrorF("unhandled type (%d) for JS_ToBoolean", ValueKind(v));
    }
}

double JS_ToNumber(const twval& v) {
    switch (ValueKind(v)) {
        case kKindNumber: return ValueDouble(v);
        case kKindString: return StringToNumber(ValueCString(v));
        case kKindObject:
        case kKindNativeClass: {
            // A resource with a table index converts to that index, before any script method is
            // asked; -1 means it has none.
            if (TWResource* resource = ValueToResource(v); resource && resource->tableIndex != -1)
                return resource->tableIndex;
            // May run script, so the call can throw or change objects the caller is holding.
            return JS_ToNumber(F_JS_ToPrimitive(v, kHintNumber));
        }
        case kKindInt32: return ValueInt32(v);
        // Integers beyond 2^53 are rounded to the nearest double: 9007199254740993 becomes
        // 9007199254740992.
        case kKindInt64: return static_cast<double>(Int64KindValue(v));
        case kKindBool: return v == kTrue ? 1.0 : 0.0;
        case kKindNull: return 0.0;
        case kKindUnset: RaiseScriptError(kReferenceError, "Cannot convert unset value to a number");
        case kKindBigInt: ThrowType("Cannot convert BigInt to number");
        case kKindSymbol: ThrowType("Cannot convert Symbol to number");
        default: return NAN;  // undefined, ptr, kind 0
    }
}

// Converts to a primitive first, so that an object whose valueOf returns a BigInt keeps it;
// JS_ToNumber would throw on one. Other results come back boxed as a double, even for an int32
// input.
twval JS_ToNumeric(const twval& v) {
    twval p = F_JS_ToPrimitive(v, kHintNumber);
    if (ValueKind(p) == kKindBigInt) return p;
    return BoxDouble(JS_ToNumber(p));
}

// Returns an object as it is, wraps a primitive by its kind, and gives a native value's wrapper.
// Undefined and null raise a type error, and a kind without a case raises a general one.
VXObjectBase* F_JS_ToObject(const twval& v) {
    uint8_t kind = ValueKind(v);
    switch (kind) {
        case kKindObject: return ValueToObjectOrNull(v);
        case kKindNumber:
        case kKindInt32:
        case kKindInt64:
            return PrimitiveWrapper(gIntrinsics.numberObjectCreate, gIntrinsics.numberPrototype, "[[NumberData]]", v);
        case kKindString:
            return PrimitiveWrapper(gIntrinsics.stringObjectCreate, gIntrinsics.stringPrototype, "[[StringData]]", v);
        case kKindBool:
            return PrimitiveWrapper(gIntrinsics.booleanObjectCreate, gIntrinsics.booleanPrototype, "[[BooleanData]]",
                                    v);
        case kKindBigInt:
            return PrimitiveWrapper(gIntrinsics.bigIntObjectCreate, gIntrinsics.bigIntPrototype, "[[BigIntData]]", v);
        case kKindSymbol:
            return PrimitiveWrapper(gIntrinsics.symbolObjectCreate, gIntrinsics.symbolPrototype, "[[SymbolData]]", v);
        case kKindNativeClass: {
            OwnedData* native = ValueToRuntimeObject(&v);
            // The native value is not an OwnedData, so there is no wrapper to ask for.
            if (!native) ThrowType("cannot coerce type into object");
            return native->GetWrapper();
        }
        case kKindUndefined:
        case kKindNull: ThrowType("cannot coerce undefined or null value into object");
        default: RaiseErrorF("unhandled type (%d) for F_JS_ToObject", kind);
    }
}

VXObjectBase* ES_ToObject(const twval& v) {
    if (VXObjectBase* o = ValueToObjectOrNull(v)) return o;
    return F_JS_ToObject(v);
}

// Only objects and native values can run script while being converted, so they alone need the
// collecting path. Once they are primitive, the plain JS_ToString finishes the work.
VXString* JS_ToStringCollecting(const twval& v, bool collecting) {
    const uint8_t kind = ValueKind(v);
    if (collecting && (kind == kKindObject || kind == kKindNativeClass))
        return JS_ToString(F_JS_ToPrimitive(v, kHintString, true));
    return JS_ToString(v);
}

// A string value gives back its own leaf, not a new one, so the result must not be changed in
// place.
VXString* JS_ToString(const twval& v) {
    auto text = [](const char* s) { return VXString::FromCString(s); };
    // Takes NaN, the infinities and zero out before the decimal formatter is reached. Negative
    // zero equals 0.0 and so prints as "0".
    auto number = [&](double d) -> VXString* {
        if (std::isnan(d)) return text("NaN");
        if (std::isinf(d)) return text(d > 0 ? "Infinity" : "-Infinity");
        if (d == 0.0) return text("0");
        return VXString::FromStdString(NumberToDecimalText(d));
    };
    switch (ValueKind(v)) {
        case kKindNumber: return number(ValueDouble(v));
        case kKindString: return ValueToStringLeaf(v);
        case kKindObject:
        case kKindNativeClass: return JS_ToString(F_JS_ToPrimitive(v, kHintString));
        case kKindInt32: return number(ValueInt32(v));
        case kKindInt64: return number(static_cast<double>(Int64KindValue(v)));
        case kKindUndefined: return text("undefined");
        case kKindNull: return text("null");
        case kKindBool: return text(v == kTrue ? "true" : "false");
        case kKindBigInt: return VXString::FromStdString(BigIntToDecimalText(UnboxBigInt(v)));
        case kKindSymbol: ThrowType("Cannot coerce Symbol to String");
        default: return text("[[unknown]]");
    }
}

// Truncates toward zero, so -1.9 gives -1, and NaN gives 0.
int64_t JS_ToInteger(const twval& v) {
    double x = JS_ToNumber(v);
    if (std::isnan(x) || x == 0.0) return 0;
    // Beyond the 64-bit range (the infinities included) the result saturates, so +Infinity is
    // larger and -Infinity smaller than every range the callers clamp into.
    if (x >= kTwo63) return INT64_MAX;
    // Strictly less, because -2^63 itself fits an int64. With both ends tested, the cast below is
    // always in range.
    if (x < -kTwo63) return INT64_MIN;
    return static_cast<int64_t>(Truncate(x));
}

// Wraps modulo 2^32 and reads the pattern as signed: 4294967295 gives -1 and 2147483648 gives
// -2147483648.
int32_t JS_ToInt32(const twval& v) { return static_cast<int32_t>(Modulo32(JS_ToNumber(v))); }

uint32_t JS_ToUint32(const twval& v) { return Modulo32(JS_ToNumber(v)); }

uint32_t JS_ToUint16(const twval& v) { return Modulo32(JS_ToNumber(v)); }

uint32_t JS_ToInt32Trunc(const twval& v) { return Modulo32(JS_ToNumber(v)); }

// Clamps to 0..255 and rounds to the nearest integer, with ties going to the even one: 2.5 gives
// 2, 3.5 gives 4.
uint8_t JS_ToUint8Clamp(const twval& v) {
    double x = JS_ToNumber(v);
    if (std::isnan(x) || x <= 0) return 0;
    if (x >= 255) return 255;
    double f = std::floor(x);
    if (x > f + 0.5) return static_cast<uint8_t>(f + 1);
    if (x < f + 0.5) return static_cast<uint8_t>(f);
    // Only an exact half gets here. `x` is below 255, so `f + 1` is at most 255 and fits the byte.
    return static_cast<uint8_t>(static_cast<int>(f) % 2 == 0 ? f : f + 1);
}

// A negative length becomes 0, and one above 2^53 - 1 is cut to that, so the result converts to a
// double exactly.
int64_t JS_ClampToLength(int64_t n) {
    if (n <= 0) return 0;
    return n < kMaxSafeInteger ? n : kMaxSafeInteger;
}

// Undefined and NaN count as 0, and a fraction is dropped before the range is checked, so -0.5 is
// index 0 while -1 raises a range error.
twval JS_ToIndex(const twval& v) {
    if (v == kUndefined) return BoxDouble(0.0);
    double x = JS_ToNumber(v);
    if (std::isnan(x)) return BoxDouble(0.0);
    // Boxes the number already obtained instead of passing `v` again, which would run an object's
    // valueOf a second time.
    int64_t i = JS_ToInteger(BoxDouble(x));
    if (i < 0) RaiseScriptError(kRangeError, "ES2020 7.1.22.2.b");
    // Positive infinity ends here too, since JS_ToInteger saturates it to INT64_MAX.
    if (i > kMaxSafeInteger) RaiseScriptError(kRangeError, "ES2020 7.1.22.2.d");
    return BoxDouble(static_cast<double>(i));
}

// Looks at the kind before converting, so a string such as "5" is no integer and no script runs. A
// double counts when it has no fraction: 5.0 does, 5.5 does not.
bool JS_IsInteger(const twval& v) {
    uint8_t kind = ValueKind(v);
    if (kind != kKindNumber && kind != kKindInt32 && kind != kKindInt64) return false;
    double x = JS_ToNumber(v);
    if (std::isinf(x)) return false;
    if (kind != kKindNumber) return true;
    return !std::isnan(x) && std::floor(x) == x;
}

bool JS_ToNumberIsNaN(const twval& v) { return std::isnan(JS_ToNumber(v)); }

// Converts the text to a number and back, and returns the number only if the same bytes come out.
// "1.5" survives the trip; "01" comes back as "1" and gives undefined.
twval JS_CanonicalNumericIndexString(const twval& s) {
    double n = JS_ToNumber(s);
    twval number = BoxDouble(n);
    const VXString* text = JS_ToString(number);
    const VXString* original = ValueToStringLeaf(s);
    if (original && text->Length() == original->Length() &&
        std::memcmp(text->Text(), original->Text(), text->Length()) == 0)
        return number;
    return kUndefined;
}

// Returns true or throws, never false. Only the object's own properties count, so a slot on its
// prototype does not satisfy the check.
bool JS_RequireInternalSlotOfObject(VXObjectBase* o, uint32_t atom) {
    if (!o) ThrowType("ES2020 9.1.15 - 1");
    if (!o->HasOwnPropertyByAtom(atom)) ThrowType("ES2020 9.1.15 - 2");
    return true;
}

// A native value is checked through its wrapper; when it has none, the null passed on raises the
// type error.
bool JS_RequireInternalSlot(const twval& v, uint32_t atom) {
    if (VXObjectBase* o = ValueToObjectOrNull(v)) return JS_RequireInternalSlotOfObject(o, atom);
    if (ValueKind(v) == kKindNativeClass && ValuePointer(v)) {
        OwnedData* native = ValueToRuntimeObject(&v);
        return JS_RequireInternalSlotOfObject(native ? native->GetWrapper() : nullptr, atom);
    }
    ThrowType("ES2020 9.1.15 - 1");
}

// Refuses the unset value along with null and undefined, and hands back everything else
// unconverted.
twval JS_RequireObjectCoercible(const twval& v) {
    if (v == kUnset || v == kNull || v == kUndefined) ThrowType("ES2020 7.2.1 - Could not convert to an Object");
    return v;
}

bool JS_IsPrimitive(const twval& v) { return IsPrimitiveKind(ValueKind(v)); }

// The type test must come before the cast, because `callEntry` is a member of CScriptRef and not
// of every object.
bool JS_IsCallable(const twval& v) {
    VXObjectBase* o = ValueToObjectOrNull(v);
    // A function object without a call entry (a proxy of a plain object) cannot be called.
    return o && TypeIdIsA(o->typeId, CScriptRef::StaticTypeId()) && static_cast<CScriptRef*>(o)->callEntry;
}

bool JS_IsRegExp(const twval& v) {
    VXObjectBase* o = ValueToObjectOrNull(v);
    if (!o && ValueKind(v) == kKindNativeClass) {
        OwnedData* native = ValueToRuntimeObject(&v);
        o = native ? native->GetWrapper() : nullptr;
    }
    if (!o) return false;
    // A match property that is set decides by its truth, so null or false makes even a real
    // regular expression answer false. Only when it is undefined does the internal slot count.
    twval matcher = o->OpGet(gSymbols.match);
    if (matcher == kUndefined) return o->HasOwnPropertyByName("[[RegExpMatcher]]");
    return JS_ToBoolean(matcher);
}

// Looks the name up without interning it, so asking for unknown names does not add atoms.
twval JS_GetByName(VXObjectBase* o, const char* name) {
    std::optional<uint32_t> atom = LookupAtom(name);
    // A property named by a name no one has interned is absent, except an index: an array's
    // elements have no atoms.
    if (!atom && ParseArrayIndex(name).valid) atom = InternAtom(name);
    if (!atom) return kUndefined;
    return o->OpGet(*atom);
}

// `v` must not be null, as it is read at once. The cast relies on the type id test, and a value of
// another type gives null.
OwnedData* ValueToRuntimeObject(const twval* v) {
    return static_cast<OwnedData*>(ValueToTypeOrNull(*v, OwnedData::StaticTypeId()));
}

bool JS_IsStrictlyEqual(const twval& a, const twval& b) {
    uint8_t ka = ValueKind(a), kb = ValueKind(b);
    auto numeric = [](uint8_t k) { return k == kKindNumber || k == kKindInt32 || k == kKindInt64; };
    // Past this line the kinds are the same or both numeric, so the JS_ToNumber calls below meet
    // no object and run no script.
    if (ka != kb && !(numeric(ka) && numeric(kb))) return false;
    switch (ka) {
        case kKindNumber: {
            double x = ValueDouble(a), y = JS_ToNumber(b);
            return !std::isnan(x) && !std::isnan(y) && x == y;
        }
        case kKindInt32: {
            // Each int32 is exact as a double, so comparing as doubles loses nothing, and a NaN in
            // `b` compares unequal.
            double d = JS_ToNumber(b);
            return d == static_cast<double>(ValueInt32(a));
        }
        case kKindInt64: {
            double d = JS_ToNumber(b);
            // Exact: compare through the integer only when d is one in range.
            if (!(d >= -kTwo63 && d < kTwo63) || std::floor(d) != d) return false;
            return static_cast<int64_t>(d) == Int64KindValue(a);
        }
        case kKindUndefined:
        case kKindNull: return true;
        case kKindString: return std::strcmp(ValueCString(a), ValueCString(b)) == 0;
        case kKindBool: return a == b;
        case kKindObject: {
            if (ValuePointer(a) == ValuePointer(b)) return true;
            CScriptRef* fa = ValueToFunction(a);
            CScriptRef* fb = ValueToFunction(b);
            // Objects are equal by identity, except that two function objects sharing the same
            // non-null code also count as equal.
            return fa && fb && fa->code && fa->code == fb->code;
        }
        case kKindBigInt: return UnboxBigInt(a) == UnboxBigInt(b);
        case kKindSymbol: return ValueSymbolAtom(a) == ValueSymbolAtom(b);
        case kKindNativeClass: return ValuePointer(a) == ValuePointer(b);
        // Kinds without a case are unequal even to themselves, the unset value included.
        default: return false;
    }
}

// `receiver` becomes the getter's `self`. An accessor without a getter reads as undefined, not as
// an error.
twval CallAccessorGetter(const twval& receiver, VXAccessor* accessor) {
    if (!accessor->HasGetter()) return kUndefined;
    return CallFunction(accessor->Getter(), receiver, 0, nullptr);
}

void CallAccessorSetter(const twval& receiver, const twval& value, VXAccessor* accessor) {
    // Writing through an accessor without a setter is silently ignored.
    if (!accessor->HasSetter()) return;
    // Copied because the argument array is passed as non-const.
    twval arg = value;
    CallFunction(accessor->Setter(), receiver, 1, &arg);
}

twval CallIndexedGetter(const twval& receiver, const twval& index, VXIndexedAccessor* accessor) {
    if (!accessor->HasGetter()) return kUndefined;
    twval arg = index;
    return CallFunction(accessor->Getter(), receiver, 1, &arg);
}

// The setter takes the index first and the value second, and its result is returned. Without a
// setter the index comes back unchanged.
twval CallIndexedSetter(const twval& receiver, const twval& index, const twval& value, VXIndexedAccessor* accessor) {
    if (!accessor->HasSetter()) return index;
    twval args[2] = {index, value};
    return CallFunction(accessor->Setter(), receiver, 2, args);
}

}  // namespace tw
