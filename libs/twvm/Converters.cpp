/*
 * Turns script values into C++ numbers, booleans, strings, objects and asset indexes, and compares
 * and hashes them. The argument converters switch on a value's tag or kind, hand strings to the
 * text parsers, and mostly read an object that stands for a resource or engine object as its
 * number. The parsers come in two layers: plain ones that report success, and checked ones that
 * can also set a failure flag or raise. CompareValues picks a rule from the pair of kinds and
 * returns -1, 0 or 1, or -2 for many pairs that have no order. The one piece of shared state
 * defined here is the lookup table that ArgToObject consults to turn an id into an object.
 */
#include "twvm/Converters.h"

#include <fmt/format.h>
#include <locale.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "base/Crc32.h"
#include "base/StoredFloat.h"
#include "twvm/Array.h"
#include "twvm/Conversions.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/OwnedData.h"
#include "twvm/StringBuilder.h"
#include "twvm/ThreadContext.h"
#include "twvm/ValueText.h"

namespace tw {

// ArgToObject tests the hook for null before calling it, so conversions still work while no lookup
// is installed; ids then simply find no object.
ConverterLookups gConverterLookups;

namespace {

// Both powers of two are exact as doubles, while the largest int64 is not, so the upper bounds
// below are tested with a strict less-than against the power itself.
constexpr double kTwo31 = 2147483648.0;
constexpr double kTwo63 = 9223372036854775808.0;
constexpr int32_t kInt32Indefinite = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt64Indefinite = std::numeric_limits<int64_t>::min();

// Truncation toward zero as the processor's conversion does it: a NaN, an infinity or a value
// whose truncation does not fit gives the most negative integer.
int32_t TruncateToInt32(double d) {
    // The range test comes before the cast because casting an out-of-range double is undefined in
    // C++. The lower bound is one further out since truncation moves toward zero: -2147483648.9
    // still fits as -2147483648, but -2147483649.0 does not. A NaN fails both comparisons.
    return d > -kTwo31 - 1.0 && d < kTwo31 ? static_cast<int32_t>(d) : kInt32Indefinite;
}

// No extra 1 is subtracted here as in the 32-bit form: doubles near -2^63 lie far more than 1
// apart, so the bound itself is the lowest value that fits.
int64_t TruncateToInt64(double d) { return d >= -kTwo63 && d < kTwo63 ? static_cast<int64_t>(d) : kInt64Indefinite; }

// Keeps the value modulo 2^32, so -1 becomes 4294967295 and 4294967297 becomes 1.
uint32_t LowBits(int64_t i) { return static_cast<uint32_t>(static_cast<uint64_t>(i)); }

// Every word outside the tags is a double; so are the 0x7fff words that never occur.
bool IsDoubleWord(const twval& v) { return v.Tag() < kTagObject || v.Tag() > kTagSpecial; }

bool IsScriptArray(const twval& v) { return ValueAs<VXArray>(v) != nullptr; }

int32_t ResourceNumber(const TWResource& r) { return r.tableIndex; }

int32_t InstanceNumber(const TWInstance& i) { return i.ScriptId(); }

// The index of the resource or the id of the engine object that the value stands for.
std::optional<int32_t> RecordNumber(const twval& v) {
    // An empty result means the value is neither; the converters then raise, and the comparison
    // answers -2.
    if (const TWResource* r = ValueToResource(v)) return ResourceNumber(*r);
    if (const TWInstance* i = ValueToTWInstance(v)) return InstanceNumber(*i);
    return std::nullopt;
}

// Parsing must not depend on the locale the process runs in: "3.5" is 3.5 everywhere.
locale_t CLocale() {
    // Built once on first use and kept for the life of the process, so parsing a number does not
    // create a locale.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    return c;
}

// Folds just the text, so lowerWord must already be lower case. A text that is too short fails at
// its terminator, and the final check rejects one that is too long, such as "trueish".
bool EqualsIgnoringAsciiCase(const char* text, const char* lowerWord) {
    for (; *lowerWord; ++text, ++lowerWord) {
        char c = *text;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != *lowerWord) return false;
    }
    return *text == '\0';
}

VXString* TextOfValue(const twval& v) {
    StringBuilder sb;
    sb.Init(16);
    try {
        ValueToText(sb, v);
    } catch (...) {
        // The builder is released by hand here because ValueToText can throw partway through.
        sb.Free();
        throw;
    }
    return ValueToStringLeaf(sb.ToStringValue());
}

bool CallerIsKel() {
    // With no running function, or one without function data, the caller counts as script code and
    // not as Kel.
    VXObjectBase* current = CurrentThread().currentFunction;
    const CScriptRef* f = current ? ObjectFunctionData(current) : nullptr;
    return f && (f->flags & kFunctionKel);
}

uint32_t Crc32OfWord(uint64_t word) {
    unsigned char bytes[8];
    // Bytes are taken from the lowest up by shifting, so the checksum does not depend on the
    // machine's byte order: 0x0102 is fed as 02, 01 and six zeros.
    for (int i = 0; i < 8; i++) bytes[i] = static_cast<unsigned char>(word >> (8 * i));
    return Crc32Bytes(bytes, 8);
}

// ---- CompareValues pieces ----

int32_t SignOf(double d) { return d < 0 ? -1 : d == 0 ? 0 : 1; }  // NaN counts as positive
// Compares instead of subtracting, since the difference of two int64 values can overflow.
int32_t SignOf(int64_t a, int64_t b) { return a < b ? -1 : a > b ? 1 : 0; }

// The number a value of kind int32, int64 or bool stands for.
int64_t IntegerOf(const twval& v, uint8_t kind) {
    // The caller passes the kind it has already worked out. It must be one of the three named
    // above, because anything else is treated as a bool.
    if (kind == kKindInt32) return ValueInt32(v);
    if (kind == kKindInt64) return Int64KindValue(v);
    return v == kTrue ? 1 : 0;
}

int32_t CompareWithEpsilon(double d, double epsilon) {
    // The tolerance is inclusive: a difference of -0.5 with an epsilon of 0.5 counts as equal. A
    // NaN fails both tests and comes out as 1.
    if (std::fabs(d) <= epsilon) return 0;
    return d < 0 ? -1 : 1;
}

bool IsObjectLike(uint8_t kind) { return kind == kKindObject || kind == kKindNativeClass; }
bool IsIntegerLike(uint8_t kind) { return kind == kKindInt32 || kind == kKindInt64 || kind == kKindBool; }

// A number against a string: the string's leading number, compared exactly.
int32_t CompareNumberAndString(const twval& a, const twval& b, bool stringFirst, bool raise) {
    uint8_t failed = 0;
    const twval& text = stringFirst ? a : b;
    // The flag must start at zero because the checked parser writes it only on failure. Unless
    // raising was asked for, text that does not parse gives 1 whichever side it is on, meaning
    // unequal and not greater.
    double parsed = ParseDoubleChecked(ValueCString(text), raise, &failed);
    if (failed) return 1;
    return stringFirst ? SignOf(parsed - ValueDouble(b)) : SignOf(ValueDouble(a) - parsed);
}

// An int32 or int64 against a string: the string's leading integer; an int32 meets its low 32 bits.
int32_t CompareIntegerAndString(const twval& a, const twval& b, bool stringFirst, bool raise) {
    uint8_t failed = 0;
    const twval& text = stringFirst ? a : b;
    const twval& number = stringFirst ? b : a;
    int64_t parsed = ParseInt64Checked(ValueCString(text), raise, &failed);
    if (failed) return 1;
    int64_t other;
    if (ValueIsInt32(number)) {
        // The text wraps to the width of the int32 it meets, so "4294967297" equals the int32 1.
        // Against an int64 the full parsed value is used.
        parsed = static_cast<int32_t>(LowBits(parsed));
        other = ValueInt32(number);
    } else {
        other = Int64KindValue(number);
    }
    return stringFirst ? SignOf(parsed, other) : SignOf(other, parsed);
}

int32_t CompareBoolAndString(const twval& a, const twval& b, bool stringFirst, bool raise) {
    uint8_t failed = 0;
    const twval& text = stringFirst ? a : b;
    const twval& flag = stringFirst ? b : a;
    // The text becomes a truth value before comparing, so "0.7" equals true, and "false" on the
    // left of true gives -1.
    int64_t parsed = ParseBoolChecked(ValueCString(text), raise, &failed) ? 1 : 0;
    if (failed) return 1;
    int64_t other = flag == kTrue ? 1 : 0;
    return stringFirst ? SignOf(parsed, other) : SignOf(other, parsed);
}

// Objects order by address, the one at the lower address as the greater.
int32_t CompareAddresses(uint64_t a, uint64_t b) { return a == b ? 0 : a < b ? 1 : -1; }

// An object or native value against a number, int32, int64 or bool: the resource index or
// engine-object id it stands for is what is compared.
int32_t CompareRecordAndNumber(const twval& a, const twval& b, bool recordFirst, uint8_t otherKind, bool raise) {
    const twval& record = recordFirst ? a : b;
    const twval& other = recordFirst ? b : a;
    // Arrays are refused only when raising is on; otherwise they go through the same number lookup
    // as other objects.
    if (raise && IsScriptArray(record)) RaiseError("illegal array use");
    std::optional<int32_t> number = RecordNumber(record);
    if (!number) return -2;
    // Compared as integers, so a large int64 loses no digits to a double. The answer here is just
    // equal or not equal, with no order.
    if (otherKind == kKindInt64) return *number == ArgToInt64(other) ? 0 : 1;
    double otherNumber = ArgToReal(other);
    double d = recordFirst ? *number - otherNumber : otherNumber - *number;
    // The NaN test has to come first, because SignOf would report a NaN as positive.
    return std::isnan(d) ? -2 : SignOf(d);
}

}  // namespace

// ---- argument converters ----

double ArgToRealSlow(const twval& v) {
    switch (v.Tag()) {
        case kTagInt32: return ValueInt32(v);
        case kTagPtr: return static_cast<double>(v.Payload());
        // A handle reads as its low 16 bits, which hold its index; the integer converters below do
        // the same.
        case kTagHandle: return static_cast<double>(v.bits & 0xffff);
        case kTagSpecial:
            if (v == kTrue) return 1.0;
            if (v == kFalse) return 0.0;
            if (v == kUnset) RaiseError("REAL argument is unset");
            if (v == kNull) RaiseError("REAL argument is null");
            if (v == kUndefined) RaiseError("REAL argument is undefined");
            RaiseError("invalid REAL argument");
        case kTagLeaf: {
            // Several types share the leaf tag, so the boxed int64, the string and the engine
            // object are told apart one after another before giving up.
            if (ValueKind(v) == kKindInt64) return static_cast<double>(UnboxInt64(v));
            if (const VXString* s = ValueToStringLeaf(v)) {
                double d;
                if (!ParseDouble(s->Text(), &d)) RaiseErrorF("unable to convert string \"%s\" to number", s->Text());
                return d;
            }
            if (const TWInstance* i = ValueToTWInstance(v)) return InstanceNumber(*i);
            RaiseError("REAL argument is object");
        }
        case kTagObject:
            if (std::optional<int32_t> number = RecordNumber(v)) return *number;
            RaiseError("REAL argument is object");
        // Reached by words outside the tag range, which are plain doubles.
        default: return ValueDouble(v);
    }
}

float ArgToFloat(const twval& v) {
    switch (ValueKind(v)) {
        case kKindNumber: return NarrowToFloat(ValueDouble(v));
        case kKindString: {
            const char* text = ValueCString(v);
            float f;
            // Parsed straight to float, not through a double, so the text is rounded once.
            if (!ParseFloat(text, &f)) RaiseErrorF("unable to convert string \"%s\" to number", text);
            return f;
        }
        case kKindObject:
        // Objects take the language's own number conversion here, whereas the real and signed
        // integer converters read the resource index or engine-object id.
        case kKindNativeClass: return NarrowToFloat(JS_ToNumber(v));
        case kKindInt32: return static_cast<float>(ValueInt32(v));
        case kKindInt64: return static_cast<float>(Int64KindValue(v));
        case kKindBool: return v == kTrue ? 1.0f : 0.0f;
        default: RaiseErrorF("incorrect type (%s) expecting a Number (VXGF)", ValueTypeName(v));
    }
}

int32_t ArgToInt32Slow(const twval& v) {
    switch (v.Tag()) {
        case kTagInt32: return ValueInt32(v);
        // Keeps the low 32 bits of the pointer word.
        case kTagPtr: return static_cast<int32_t>(static_cast<uint32_t>(v.bits));
        case kTagHandle: return static_cast<int32_t>(v.bits & 0xffff);
        case kTagSpecial:
            if (v == kTrue) return 1;
            if (v == kFalse) return 0;
            if (v == kUnset) RaiseError("I32 argument is unset");
            if (v == kNull) RaiseError("I32 argument is null");
            if (v == kUndefined) RaiseError("I32 argument is undefined");
            RaiseError("invalid I32 argument");
        case kTagLeaf: {
            if (const VXString* s = ValueToStringLeaf(v)) {
                int32_t i;
                // Text saturates while a boxed int64 wraps: "3000000000" gives 2147483647, but the
                // int64 4294967297 gives 1.
                if (!ParseInt32(s->Text(), &i)) RaiseErrorF("unable to convert string \"%s\" to integer", s->Text());
                return i;
            }
            if (ValueKind(v) == kKindInt64) return static_cast<int32_t>(LowBits(UnboxInt64(v)));
            if (const TWInstance* i = ValueToTWInstance(v)) return InstanceNumber(*i);
            RaiseError("I32 argument is boxed");
        }
        case kTagObject:
            if (std::optional<int32_t> number = RecordNumber(v)) return *number;
            RaiseError("I32 argument is object");
        default: {
            double d = ValueDouble(v);
            // NaN and the infinities give 0, while a finite number out of range gives the most
            // negative int32: 3e9 becomes -2147483648.
            return std::isfinite(d) ? TruncateToInt32(d) : 0;
        }
    }
}

uint32_t ArgToUInt32(const twval& v) {
    switch (ValueKind(v)) {
        case kKindNumber: {
            // Negative numbers wrap as a 32-bit truncation, the others as a 64-bit one.
            double d = ValueDouble(v);
            // For example, -1.5 gives 4294967295 and 4294967297.0 gives 1. A NaN is not below
            // zero, so it takes the 64-bit path, whose most negative result has low bits of 0.
            return d < 0 ? static_cast<uint32_t>(TruncateToInt32(d)) : LowBits(TruncateToInt64(d));
        }
        case kKindString: {
            char first = ValueCString(v)[0];
            // Only text that starts with a digit is accepted. "-5", " 5" and the empty string
            // leave the switch and raise the type error below.
            if (first < '0' || first > '9') break;
            return LowBits(TruncateToInt64(JS_ToNumber(v)));
        }
        case kKindObject:
        case kKindNativeClass: return LowBits(TruncateToInt64(JS_ToNumber(v)));
        case kKindInt32: return static_cast<uint32_t>(ValueInt32(v));
        case kKindInt64: return LowBits(Int64KindValue(v));
        case kKindBool: return v == kTrue ? 1 : 0;
        default: break;
    }
    RaiseErrorF("incorrect type (%s) expecting a Number (VXGU32)", ValueTypeName(v));
}

int64_t ArgToInt64Slow(const twval& v) {
    switch (v.Tag()) {
        case kTagInt32: return ValueInt32(v);
        case kTagPtr: return static_cast<int64_t>(v.Payload());
        case kTagHandle: return static_cast<int64_t>(v.bits & 0xffff);
        case kTagSpecial:
            if (v == kTrue) return 1;
            if (v == kFalse) return 0;
            if (v == kUnset) RaiseError("I64 argument is unset");
            if (v == kNull) RaiseError("I64 argument is null");
            if (v == kUndefined) RaiseError("I64 argument is undefined");
            RaiseError("invalid I64 argument");
        case kTagLeaf: {
            if (ValueKind(v) == kKindInt64) return UnboxInt64(v);
            if (const VXString* s = ValueToStringLeaf(v)) {
                int64_t i;
                // Text beyond the 64-bit range saturates in the parser and does not fail.
                if (!ParseInt64(s->Text(), &i)) RaiseErrorF("unable to convert string \"%s\" to integer", s->Text());
                return i;
            }
            if (const TWInstance* i = ValueToTWInstance(v)) return InstanceNumber(*i);
            RaiseError("I64 argument is object");
        }
        case kTagObject:
            if (std::optional<int32_t> number = RecordNumber(v)) return *number;
            RaiseError("I64 argument is object");
        default: {
            double d = ValueDouble(v);
            // As in the 32-bit converter, non-finite numbers give 0 and finite ones out of range
            // give the most negative int64.
            return std::isfinite(d) ? TruncateToInt64(d) : 0;
        }
    }
}

bool ArgToBool(const twval& v) {
    switch (ValueKind(v)) {
        // The threshold is strict, so 0.5 is false and 0.51 is true; a NaN is false. Integers must
        // be positive, which makes -1 false as well.
        case kKindNumber: return ValueDouble(v) > 0.5;
        // No failure flag is needed because raising is on.
        case kKindString: return ParseBoolChecked(ValueCString(v), true, nullptr);
        case kKindObject:
        case kKindNativeClass:
            if (IsScriptArray(v)) RaiseError("bool argument is array");
            return true;
        case kKindInt32: return ValueInt32(v) > 0;
        case kKindInt64: return Int64KindValue(v) > 0;
        // Undefined reads as false, while null and unset fall to the default and raise.
        case kKindUndefined: return false;
        case kKindPtr: RaiseError("bool argument is ptr");
        case kKindBool: return v == kTrue;
        default: RaiseErrorF("incorrect type (%s) expecting a boolean", ValueTypeName(v));
    }
}

VXString* ArgToString(const twval& v) {
    switch (ValueKind(v)) {
        // A string is handed back as its own leaf; no new text is built.
        case kKindString: return ValueToStringLeaf(v);
        case kKindInt64:
            // A tagged-id handle reads as its index here too, as in every other converter.
            if (ValueIsHandle(v)) return VXString::FromStdString(fmt::format("{}", v.bits & 0xffff));
            return TextOfValue(v);
        case kKindNumber:
        case kKindObject:
        case kKindInt32:
        case kKindUndefined:
        case kKindPtr:
        case kKindNull:
        case kKindBool:
        case kKindNativeClass: return TextOfValue(v);
        default: RaiseErrorF("incorrect type (%s) expecting a String (VXGS)", ValueTypeName(v));
    }
}

VXObjectBase* ArgToObject(const twval& v) {
    // Anything with the object tag is settled here, so the result may be null and the steps below
    // see other tags only.
    if (ValueIsObjectTag(v)) return ValueToObjectOrNull(v);

    uint8_t kind = ValueKind(v);
    if (kind == kKindNumber || kind == kKindInt32 || kind == kKindInt64) {
        // All three numeric kinds are reduced to a 32-bit id: a double truncates toward zero and
        // an int64 keeps its low 32 bits.
        int32_t id = kind == kKindNumber  ? TruncateToInt32(ValueDouble(v))
                     : kind == kKindInt32 ? ValueInt32(v)
                                          : static_cast<int32_t>(LowBits(Int64KindValue(v)));
        if (gConverterLookups.idToScriptObject) {
            // An id with no object is not an error yet; it falls through and is treated like any
            // other primitive.
            if (VXObjectBase* found = gConverterLookups.idToScriptObject(id)) return found;
        }
    } else if (kind == kKindUndefined || kind == kKindUnset) {
        char message[128];
        // snprintf cuts the text to the buffer and terminates it. That matters more for the second
        // message below, which includes text taken from the value.
        std::snprintf(message, sizeof message, "cannot access property of %s",
                      kind == kKindUndefined ? "undefined" : "unset");
        RaiseScriptError(kReferenceError, message);
    } else if (kind == kKindNativeClass) {
        // A native value is represented by its wrapper object, which CompareValues relies on when
        // it compares a native value with an object.
        if (OwnedData* native = ValueAs<OwnedData>(v)) return native->GetWrapper();
    }

    // Kel code may not treat a primitive as an object; script code gets it wrapped.
    if (CallerIsKel()) {
        // A symbol has no text of its own to name it by; its description stands in.
        std::string name;
        // Symbols must be handled before ArgToString, which raises a type error of its own for
        // them and would hide this message.
        if (kind == kKindSymbol) {
            const auto* symbol = static_cast<const VXSymbolBox*>(ValueToLeafOrNull(v));
            name = "Symbol(" + symbol->description + ")";
        } else {
            name = ArgToString(v)->Text();
        }
        char message[128];
        std::snprintf(message, sizeof message, "unable to access property of \"%s\"", name.c_str());
        RaiseScriptError(kTypeError, message);
    }
    return F_JS_ToObject(v);
}

int32_t ToAssetIndex(const twval& v, uint16_t assetTypeId) {
    int32_t index;
    if (const VXObjectBase* o = ValueToObjectOrNull(v)) {
        // A wrapped record names the kind exactly; an object that is itself a resource may be of
        // a kind derived from it.
        const TaggedBase* record = NativeSlotObject(o->nativeSlot);
        // A record in the native slot decides the matter alone: if its type differs, the answer is
        // -1 and the object itself is not tried.
        if (record) {
            if (record->typeId != assetTypeId) return -1;
        } else {
            record = o->IsOfType(assetTypeId) ? o : nullptr;
        }
        // assetTypeId is the caller's choice and need not be a resource type, so this check has to
        // precede the cast.
        if (!record || !TypeIdIsA(record->typeId, TWResource::StaticTypeId())) return -1;
        return ResourceNumber(*static_cast<const TWResource*>(record));
    } else if (ValueIsInt32(v)) {
        index = ValueInt32(v);
    } else if (IsDoubleWord(v)) {
        // A number is returned without checking that such an asset exists. A fraction is dropped,
        // and a NaN gives the most negative int32.
        index = TruncateToInt32(ValueDouble(v));
    } else {
        RaiseError("value was not an asset ref");
    }
    // -1 is also what a mismatched object returns, so it passes as "no asset" without the warning.
    if (index != -1)
        WarnDeprecated("using a numeric id as a resource ref will no longer be possible in future updates");
    return index;
}

// ---- text parsers ----

bool ParseDouble(const char* text, double* out) {
    *out = 0;
    if (!text) return false;
    char* end = nullptr;
    double d = strtod_l(text, &end, CLocale());
    // The end pointer stays at the start only when nothing was read, so "3.5abc" succeeds with 3.5
    // and "abc" fails with the 0 stored above.
    if (end == text) return false;
    *out = d;
    return true;
}

bool ParseFloat(const char* text, float* out) {
    *out = 0;
    if (!text) return false;
    char* end = nullptr;
    float f = strtof_l(text, &end, CLocale());
    if (end == text) return false;
    *out = f;
    return true;
}

bool ParseInt64(const char* text, int64_t* out) {
    *out = 0;
    if (!text) return false;
    char* end = nullptr;
    // Saturates at the 64-bit bounds by itself.
    long long i = strtoll_l(text, &end, 10, CLocale());
    if (end == text) return false;
    *out = i;
    return true;
}

bool ParseInt32(const char* text, int32_t* out) {
    int64_t i;
    // ParseInt64 stores 0 even when it fails, so the clamping below works on a defined value.
    // "-9999999999" ends as -2147483648 and still counts as parsed.
    bool consumed = ParseInt64(text, &i);
    if (i > std::numeric_limits<int32_t>::max()) i = std::numeric_limits<int32_t>::max();
    if (i < std::numeric_limits<int32_t>::min()) i = std::numeric_limits<int32_t>::min();
    *out = static_cast<int32_t>(i);
    return consumed;
}

bool ParseBool(const char* text, bool* out) {
    double d;
    // Numbers are tried before words, with the same threshold as ArgToBool: "1" is true and "0.5"
    // is false.
    if (ParseDouble(text, &d)) {
        *out = d > 0.5;
        return true;
    }
    *out = false;
    // ParseDouble accepts null by failing, but the word comparison reads through the pointer.
    if (!text) return false;
    if (EqualsIgnoringAsciiCase(text, "true")) {
        *out = true;
        return true;
    }
    // The output is already false, so this result only tells whether the word was recognised:
    // "FALSE" succeeds and "yes" fails.
    return EqualsIgnoringAsciiCase(text, "false");
}

double ParseDoubleChecked(const char* text, bool raiseOnFailure, uint8_t* failed) {
    double d;
    if (ParseDouble(text, &d)) return d;
    // Written before raising and left alone on success, so a caller that reads the flag must clear
    // it first. Without raising, the result is the 0 the parser stored; the int64 and bool
    // versions follow the same rules.
    if (failed) *failed = 1;
    if (raiseOnFailure) RaiseErrorF("unable to convert string \"%s\" to float", text ? text : "");
    return d;
}

int64_t ParseInt64Checked(const char* text, bool raiseOnFailure, uint8_t* failed) {
    int64_t i;
    if (ParseInt64(text, &i)) return i;
    if (failed) *failed = 1;
    if (raiseOnFailure) RaiseErrorF("unable to convert string \"%s\" to int64", text ? text : "");
    return i;
}

bool ParseBoolChecked(const char* text, bool raiseOnFailure, uint8_t* failed) {
    bool b;
    if (ParseBool(text, &b)) return b;
    if (failed) *failed = 1;
    if (raiseOnFailure) RaiseErrorF("unable to convert string \"%s\" to bool", text ? text : "");
    return b;
}

// ---- value helpers ----

int32_t CompareValues(const twval& a, const twval& b, double epsilon, bool raiseOnFailure) {
    const uint8_t ka = ValueKind(a);
    const uint8_t kb = ValueKind(b);
    // Matches two kinds in either order. Branches that use it must still work out which side is
    // which, or the sign of the result would flip.
    auto pair = [&](uint8_t x, uint8_t y) { return (ka == x && kb == y) || (ka == y && kb == x); };

    if (ka == kKindNumber && kb == kKindNumber) {
        double x = ValueDouble(a), y = ValueDouble(b);
        double d = x - y;
        // Two infinities of the same sign are equal, though their difference is NaN.
        if (std::isnan(d) && std::isinf(x) && std::isinf(y)) d = 0;
        // With a NaN operand this gives 1, whereas the number pairs with int32 and int64 below
        // answer -2.
        return CompareWithEpsilon(d, epsilon);
    }
    if (pair(kKindNumber, kKindInt32)) {
        // In single precision: 16777217 and the int32 16777216 are the same float.
        float x = ka == kKindNumber ? static_cast<float>(ValueDouble(a)) : static_cast<float>(ValueInt32(a));
        float y = kb == kKindNumber ? static_cast<float>(ValueDouble(b)) : static_cast<float>(ValueInt32(b));
        float d = x - y;
        return std::isnan(d) ? -2 : CompareWithEpsilon(d, epsilon);
    }
    if (pair(kKindNumber, kKindInt64)) {
        // Goes through double, so an int64 beyond 2^53 may round: 9007199254740993 equals the
        // number 9007199254740992.
        double x = ka == kKindNumber ? ValueDouble(a) : static_cast<double>(Int64KindValue(a));
        double y = kb == kKindNumber ? ValueDouble(b) : static_cast<double>(Int64KindValue(b));
        double d = x - y;
        return std::isnan(d) ? -2 : CompareWithEpsilon(d, epsilon);
    }
    if (pair(kKindNumber, kKindBool)) {
        double x = ka == kKindNumber ? ValueDouble(a) : static_cast<double>(a == kTrue);
        double y = kb == kKindNumber ? ValueDouble(b) : static_cast<double>(b == kTrue);
        return CompareWithEpsilon(x - y, epsilon);
    }
    if (pair(kKindNumber, kKindString)) return CompareNumberAndString(a, b, ka == kKindString, raiseOnFailure);
    if (ka == kKindString && kb == kKindString) {
        // Strings order byte by byte and not by numeric value, so "10" comes before "9". strcmp
        // promises only a sign, which is reduced to -1, 0 or 1.
        int c = std::strcmp(ValueCString(a), ValueCString(b));
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    if (pair(kKindString, kKindInt32) || pair(kKindString, kKindInt64))
        return CompareIntegerAndString(a, b, ka == kKindString, raiseOnFailure);
    if (pair(kKindString, kKindBool)) return CompareBoolAndString(a, b, ka == kKindString, raiseOnFailure);
    // Exact and without epsilon; true counts as 1 and so equals the int32 1.
    if (IsIntegerLike(ka) && IsIntegerLike(kb)) return SignOf(IntegerOf(a, ka), IntegerOf(b, kb));
    if (IsObjectLike(ka) && (IsIntegerLike(kb) || kb == kKindNumber))
        return CompareRecordAndNumber(a, b, true, kb, raiseOnFailure);
    if (IsObjectLike(kb) && (IsIntegerLike(ka) || ka == kKindNumber))
        return CompareRecordAndNumber(a, b, false, ka, raiseOnFailure);
    if (ka == kb && (ka == kKindObject || ka == kKindPtr || ka == kKindNativeClass))
        return CompareAddresses(a.Payload(), b.Payload());
    if (pair(kKindObject, kKindNativeClass)) {
        // The two payloads point at different things, so the native side is first brought to its
        // wrapper. A native value therefore equals its own wrapper object.
        VXObjectBase* x = ArgToObject(a);
        VXObjectBase* y = ArgToObject(b);
        if (!x || !y) return -2;
        return CompareAddresses(reinterpret_cast<uintptr_t>(x), reinterpret_cast<uintptr_t>(y));
    }
    if (ka == kKindUndefined && kb == kKindUndefined) return 0;
    // A symbol is equal only to itself: every symbol has an atom of its own.
    if (ka == kKindSymbol && kb == kKindSymbol) return ValueSymbolAtom(a) == ValueSymbolAtom(b) ? 0 : 1;
    // Strings are left out of this list, so undefined against a string goes on to the last line
    // and gives 1.
    auto comparableWithUndefined = [](uint8_t k) { return k == kKindNumber || IsObjectLike(k) || IsIntegerLike(k); };
    if ((ka == kKindUndefined && comparableWithUndefined(kb)) || (kb == kKindUndefined && comparableWithUndefined(ka)))
        return -2;
    // Kinds with no rule above end here. A number on the left gives -1, so a number against null
    // is -1 and null against a number is 1.
    return ka == kKindNumber ? -1 : 1;
}

uint32_t HashValue(const twval& v) {
    // Strings hash by content, so equal texts in separate leaves agree. Objects, pointers and
    // native leaves hash by payload, that is by identity.
    if (const VXString* s = ValueToStringLeaf(v)) return Crc32String(s->Text());
    if (ValueIsObjectTag(v) || ValueIsPtr(v) || ValueIsNativeLeaf(v)) return Crc32OfWord(v.Payload());
    if (v == kUndefined || v == kUnset) return 0;
    // Remaining values hash as doubles, so the int32 1, the number 1.0 and true share one hash.
    double d = ArgToReal(v);
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return Crc32OfWord(bits);
}

TWResource* ValueToResource(const twval& v) {
    // A script object is never a resource itself; only the native object in its slot can be.
    const VXObjectBase* o = ValueToObjectOrNull(v);
    TaggedBase* native = o ? NativeSlotObject(o->nativeSlot) : nullptr;
    // The type test guards the downcast, since the slot can hold native objects of other types.
    if (native && TypeIdIsA(native->typeId, TWResource::StaticTypeId())) return static_cast<TWResource*>(native);
    return nullptr;
}

TWInstance* ValueToTWInstance(const twval& v) {
    const uint16_t instanceType = TWInstance::StaticTypeId();
    if (const VXObjectBase* o = ValueToObjectOrNull(v)) {
        TaggedBase* native = NativeSlotObject(o->nativeSlot);
        return native && TypeIdIsA(native->typeId, instanceType) ? static_cast<TWInstance*>(native) : nullptr;
    }
    // Unlike a resource, an engine object may also be the leaf itself, with no script object
    // around it.
    if (TracedGCBase* leaf = ValueToLeafOrNull(v))
        return TypeIdIsA(leaf->typeId, instanceType) ? static_cast<TWInstance*>(leaf) : nullptr;
    return nullptr;
}

twval ResourceToIndexValue(const twval& v) {
    if (const TWResource* r = ValueToResource(v)) return BoxInt32(ResourceNumber(*r));
    if (const TWInstance* i = ValueToTWInstance(v)) return BoxInt32(InstanceNumber(*i));
    // Other values pass through unchanged, so a caller can apply this without testing the type
    // first.
    return v;
}

VXObjectBase* NewBareObject() { return VXObjectBase::Create(&kOrdinaryObjectOps); }

}  // namespace tw
