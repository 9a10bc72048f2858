/*
 * Builds the script-visible Number: a constructor, its statics and constants, and a prototype,
 * which NumberInit creates and links into gIntrinsics and the global object. A Number object is a
 * plain object whose number sits in the property "[[NumberData]]": NumberObjectCreate writes it,
 * and the prototype methods start by reading it back through ThisNumberValue. The formatting
 * methods then convert their argument, check its range and leave the digits to the text helpers.
 * Called as a function, Number only converts; the construct hook runs the same conversion and
 * wraps the result.
 */
#include "twvm/JS_Number.h"

#include <cmath>
#include <string>

#include "twvm/Atoms.h"
#include "twvm/BigInt.h"
#include "twvm/Conversions.h"
#include "twvm/EsErrors.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Intrinsics.h"
#include "twvm/Leaves.h"
#include "twvm/NumberText.h"
#include "twvm/Object.h"
#include "twvm/Property.h"
#include "twvm/Registration.h"
#include "twvm/ThreadContext.h"

namespace tw {

namespace {

// Looked up like any other property name, so it is also found through the prototype chain.
constexpr const char* kNumberData = "[[NumberData]]";
// 2^53 - 1, the largest integer n for which both n and n + 1 are exact doubles.
constexpr double kMaxSafeInteger = 9007199254740991.0;

// A number value comes as a double, an int32 or an int64, so all three kinds must be accepted.
// BigInt is a kind of its own and fails this test.
bool IsNumericKind(const twval& v) {
    uint8_t kind = ValueKind(v);
    return kind == kKindNumber || kind == kKindInt32 || kind == kKindInt64;
}

twval Arg(int32_t argc, const twval* argv, int32_t i) { return ArgOrUndefined(argc, argv, i); }

// The number a prototype method works on: the "[[NumberData]]" an object has or inherits, or a
// number this value itself.
twval ThisNumberValue(const twval& self, const char* message) {
    if (VXObjectBase* o = ValueToObjectOrNull(self)) {
        // An object without the property goes on to the throw below; it is not converted to a
        // number.
        if (o->OpHasPropertyByName(kNumberData)) return o->OpGetByName(kNumberData);
    } else if (IsNumericKind(self)) {
        return self;
    }
    JS_ThrowTypeError(message);
}

twval StringOf(const twval& v) { return BoxLeaf(JS_ToString(v)); }

// NaN and the infinities, which toExponential and toPrecision give before any range check.
bool NonFiniteText(double n, twval* out) {
    // Writes to out only when it returns true; on false the caller goes on with a finite n.
    if (std::isnan(n))
        *out = BoxCString("NaN");
    else if (std::isinf(n))
        *out = BoxCString(n > 0 ? "Infinity" : "-Infinity");
    else
        return false;
    return true;
}

twval NumberConstruct(twval, twval, int32_t argc, twval* argv) {
    // Shares NumberCall's conversion, so new Number() holds +0 just as Number() returns it.
    return BoxObject(NumberObjectCreate(NumberCall(kUndefined, kUndefined, argc, argv)));
}

// ---- Number.prototype ----

twval ProtoToString(twval self, twval, int32_t argc, twval* argv) {
    twval x = ThisNumberValue(self, "Cannot use Number.prototype.toString on an object which is not of type Number.");
    twval radix = Arg(argc, argv, 0);
    if (radix == kUndefined) return StringOf(x);
    int64_t r = JS_ToInteger(radix);
    // The check is made on the 64-bit value, before the cast to int: 4294967298 would otherwise be
    // cut down to a radix of 2.
    if (r < 2 || r > 36) JS_ThrowRangeError("Number.prototype.toString radix must be between 2 and 36 inclusive.");
    if (r == 10) return StringOf(x);
    return NumberToRadixText(JS_ToNumber(x), static_cast<int>(r));
}

twval ProtoToLocaleString(twval self, twval, int32_t, twval*) {
    return StringOf(
        ThisNumberValue(self, "Cannot use Number.prototype.toLocaleString on an object which is not of type Number."));
}

twval ProtoValueOf(twval self, twval, int32_t, twval*) {
    return ThisNumberValue(self, "Cannot use Number.prototype.valueOf on an object which is not of type Number.");
}

twval ProtoToFixed(twval self, twval, int32_t argc, twval* argv) {
    twval x = ThisNumberValue(self, "Cannot use Number.prototype.toFixed on an object which is not of type Number.");
    int64_t f = JS_ToInteger(Arg(argc, argv, 0));
    // Here the range check applies to NaN and the infinities as well: NaN.toFixed(101) raises,
    // while NaN.toExponential(101) gives "NaN".
    if (f < 0 || f > 100) JS_ThrowRangeError("Number.prototype.toFixed fraction digits should be >= 0 and <= 100");
    return NumberToFixedText(JS_ToNumber(x), static_cast<int>(f));
}

twval ProtoToExponential(twval self, twval, int32_t argc, twval* argv) {
    twval x =
        ThisNumberValue(self, "Cannot use Number.prototype.toExponential on an object which is not of type Number.");
    twval digits = Arg(argc, argv, 0);
    // Leaving the digits out differs from passing 0: for 12345, 0 gives "1e+4", while no argument
    // gives as many digits as needed, "1.2345e+4".
    bool counted = digits != kUndefined;
    // Converted before the non-finite exit, so an argument whose conversion raises does so even
    // when the number is NaN.
    int64_t f = counted ? JS_ToInteger(digits) : 0;
    double n = JS_ToNumber(x);
    twval text;
    if (NonFiniteText(n, &text)) return text;
    if (counted && (f < 0 || f > 100))
        JS_ThrowRangeError("Number.prototype.toExponential fraction digits should be >= 0 and <= 100");
    return NumberToExponentialText(n, counted ? static_cast<int>(f) : kNoFractionDigits);
}

twval ProtoToPrecision(twval self, twval, int32_t argc, twval* argv) {
    twval x =
        ThisNumberValue(self, "Cannot use Number.prototype.toPrecision on an object which is not of type Number.");
    twval precision = Arg(argc, argv, 0);
    // Without a precision the result is that of toString. An explicit 0 does not count as missing
    // and fails the range check for a finite number.
    if (precision == kUndefined) return StringOf(x);
    int64_t p = JS_ToInteger(precision);
    double n = JS_ToNumber(x);
    twval text;
    if (NonFiniteText(n, &text)) return text;
    if (p < 1 || p > 100) JS_ThrowRangeError("Number.prototype.toPrecision fraction digits should be >= 1 and <= 100");
    return NumberToPrecisionText(n, static_cast<int>(p));
}

// ---- statics ----

twval StaticIsFinite(twval, twval, int32_t argc, twval* argv) {
    twval v = Arg(argc, argv, 0);
    // The kind test comes first and nothing is coerced: the string "5" gives false, and no
    // conversion code of an object runs.
    return BoxBool(IsNumericKind(v) && std::isfinite(JS_ToNumber(v)));
}

twval StaticIsInteger(twval, twval, int32_t argc, twval* argv) { return BoxBool(JS_IsInteger(Arg(argc, argv, 0))); }

twval StaticIsNaN(twval, twval, int32_t argc, twval* argv) {
    twval v = Arg(argc, argv, 0);
    return BoxBool(IsNumericKind(v) && JS_ToNumberIsNaN(v));
}

twval StaticIsSafeInteger(twval, twval, int32_t argc, twval* argv) {
    twval v = Arg(argc, argv, 0);
    // The limit is inclusive for both signs: 9007199254740991 passes and 9007199254740992 does
    // not.
    return BoxBool(JS_IsInteger(v) && std::fabs(JS_ToNumber(v)) <= kMaxSafeInteger);
}

twval StaticParseFloat(twval, twval, int32_t argc, twval* argv) { return JS_ParseFloat(argc, argv); }
twval StaticParseInt(twval, twval, int32_t argc, twval* argv) { return JS_ParseInt(argc, argv); }

// Makes a double from its exact bit pattern by way of a twval with those bits, so the limits below
// do not depend on rounding a decimal literal.
double DoubleFromBits(uint64_t bits) { return ValueDouble(twval{bits}); }

}  // namespace

twval NumberCall(twval, twval, int32_t argc, twval* argv) {
    // Tests the count, not the value: Number() is 0, while Number(undefined) is converted and
    // gives NaN.
    if (argc < 1) return BoxDouble(0.0);
    // The BigInt test has to follow this conversion, since an object may convert to a BigInt. Both
    // paths below use p, so the object's conversion code runs once.
    twval p = JS_ToNumeric(argv[0]);
    if (ValueKind(p) == kKindBigInt) return BoxInt32(BigIntToInt32(UnboxBigInt(p)));
    return BoxDouble(JS_ToNumber(p));
}

VXObjectBase* NumberObjectCreate(const twval& value) {
    VXObjectBase* o = NewEmptyObject();
    if (gIntrinsics.numberPrototype) o->SetPrototypeRaw(BoxObject(gIntrinsics.numberPrototype));
    // Set before the store below, because the store primitives refuse a non-extensible object.
    o->extensible = 1;
    o->PutPropertyByName(kNumberData, value, kAttrDefault);
    return o;
}

void NumberInit() {
    VXObjectBase* proto = NewEmptyObject();
    // Rooted at once, as only this local pointer refers to the new object until it is linked
    // elsewhere.
    GCAddPermanentRoot(proto);
    if (gIntrinsics.objectPrototype) proto->SetPrototypeRaw(BoxObject(gIntrinsics.objectPrototype));
    proto->extensible = 1;
    gIntrinsics.numberPrototype = proto;
    gIntrinsics.numberObjectCreate = NumberObjectCreate;

    const NativeMember methods[] = {
        {"toString", ProtoToString, 1},
        {"toLocaleString", ProtoToLocaleString, 0},
        {"valueOf", ProtoValueOf, 0},
        {"toFixed", ProtoToFixed, 1},
        {"toExponential", ProtoToExponential, 1},
        {"toPrecision", ProtoToPrecision, 1},
    };
    DefineNativeMembers(proto, methods, kAttrHidden);
    // Number.prototype is itself a Number holding +0. Objects that inherit from it without data of
    // their own therefore read as 0 in ThisNumberValue.
    proto->PutPropertyByName(kNumberData, BoxDouble(0.0), kAttrDefault);

    CScriptRef* ctor = NewNativeFunction(NumberCall, 1, true, "Number");
    // Separates new Number(x), which makes an object, from Number(x), which returns a plain
    // number.
    ctor->constructHook = NumberConstruct;
    proto->PutObjectPropertyByName("constructor", ctor, kAttrHidden);

    struct Constant {
        const char* name;
        double value;
    };
    // The bit patterns are the largest finite double, the smallest positive subnormal (2^-1074)
    // and the gap between 1 and the next double (2^-52).
    const Constant constants[] = {
        {"MAX_VALUE", DoubleFromBits(0x7fefffffffffffffull)},
        {"MIN_VALUE", DoubleFromBits(0x0000000000000001ull)},
        {"NaN", std::nan("")},
        {"NEGATIVE_INFINITY", -HUGE_VAL},
        {"POSITIVE_INFINITY", HUGE_VAL},
        {"EPSILON", DoubleFromBits(0x3cb0000000000000ull)},
        {"MAX_SAFE_INTEGER", kMaxSafeInteger},
        {"MIN_SAFE_INTEGER", -kMaxSafeInteger},
    };
    for (const Constant& c : constants) DefineDoubleConstant(ctor, InternAtom(c.name), c.value, kAttrLocked);

    const NativeMember statics[] = {
        {"isFinite", StaticIsFinite, 1},           {"isInteger", StaticIsInteger, 1},   {"isNaN", StaticIsNaN, 1},
        {"isSafeInteger", StaticIsSafeInteger, 1}, {"parseFloat", StaticParseFloat, 1}, {"parseInt", StaticParseInt, 1},
    };
    DefineNativeMembers(ctor, statics, kAttrHidden);
    ctor->PutObjectPropertyByName("prototype", proto, kAttrLocked);
    if (gIntrinsics.functionPrototype) ctor->SetPrototypeRaw(BoxObject(gIntrinsics.functionPrototype));

    // Without a global object the intrinsics are still complete; only the global name is left
    // undefined.
    if (VXObjectBase* global = CurrentThread().globalObject)
        global->PutObjectPropertyByName("Number", ctor, kAttrHidden);
}

}  // namespace tw
