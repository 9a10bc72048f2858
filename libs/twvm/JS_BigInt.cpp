/*
 * Gives scripts BigInt: the callable function with asIntN and asUintN, the prototype's methods,
 * and the object that wraps a BigInt where an object is needed. BigIntInit builds the prototype
 * and the function, ties them to each other and publishes them through gIntrinsics and the global
 * object. The wrapper keeps its value in a property named by kBigIntData, and the prototype's
 * methods read it through JS_ThisBigIntValue, so they take a bare BigInt and a wrapper alike. The
 * object and function prototypes should be in gIntrinsics before BigIntInit runs, since a link to
 * a null one is skipped.
 */
#include "twvm/JS_BigInt.h"

#include <cmath>

#include "twvm/Atoms.h"
#include "twvm/BigInt.h"
#include "twvm/Conversions.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Intrinsics.h"
#include "twvm/Object.h"
#include "twvm/Property.h"
#include "twvm/Registration.h"
#include "twvm/ThreadContext.h"

namespace tw {

namespace {

constexpr const char* kBigIntData = "[[BigIntData]]";

twval Arg(int32_t argc, const twval* argv, int32_t i) { return ArgOrUndefined(argc, argv, i); }

bool IsNumericKind(const twval& v) {
    uint8_t kind = ValueKind(v);
    return kind == kKindNumber || kind == kKindInt32 || kind == kKindInt64;
}

twval BigIntCall(twval, twval, int32_t argc, twval* argv) {
    twval value = Arg(argc, argv, 0);
    twval prim = F_JS_ToPrimitive(value, kHintNumber);
    // The standard's ToBigInt raises on a Number, so numbers take NumberToBigInt instead;
    // BigInt(5) gives 5n this way.
    if (IsNumericKind(prim)) return NumberToBigInt(prim);
    return JS_ToBigInt(value);
}

// Serves as the construct hook, so new BigInt(1) raises while BigInt(1) still works.
twval BigIntConstruct(twval, twval, int32_t, twval*) {
    RaiseScriptError(kTypeError, "cannot use BigInt as a constructor");
}

twval ProtoToString(twval self, twval, int32_t argc, twval* argv) {
    BigIntValue x = JS_ThisBigIntValue(self);
    twval radix = Arg(argc, argv, 0);
    // Undefined is tested before the conversion because ToInteger would make it 0, which the range
    // check refuses. A radix of 2 or 36 passes; 1 or 37 raises.
    if (radix == kUndefined) return BoxStdString(BigIntToDecimalText(x));
    int64_t r = JS_ToInteger(radix);
    if (r < 2 || r > 36) RaiseScriptError(kRangeError, "radix argument must be in the range 2..36 inclusive");
    return BoxStdString(BigIntToRadixText(x, static_cast<int>(r)));
}

twval ProtoToLocaleString(twval self, twval, int32_t, twval*) {
    return BoxStdString(BigIntToDecimalText(JS_ThisBigIntValue(self)));
}

twval ProtoValueOf(twval self, twval, int32_t, twval*) { return BoxBigInt(JS_ThisBigIntValue(self)); }

// The bit count of asIntN and asUintN: ToIndex, so negative counts and counts above 2^53 - 1 raise.
uint64_t BitCount(int32_t argc, const twval* argv) {
    // ToIndex gives at most 2^53 - 1, which a double holds exactly, so the cast loses nothing. A
    // missing count becomes 0.
    return static_cast<uint64_t>(ValueDouble(JS_ToIndex(Arg(argc, argv, 0))));
}

twval AsIntN(twval, twval, int32_t argc, twval* argv) {
    // The count is converted before the BigInt, an order scripts can observe because either
    // conversion may run their valueOf. With 8 bits, 255n wraps to -1n.
    uint64_t bits = BitCount(argc, argv);
    twval n = JS_ToBigInt(Arg(argc, argv, 1));
    return BoxBigInt(BigIntAsIntN(bits, UnboxBigInt(n)));
}

twval AsUintN(twval, twval, int32_t argc, twval* argv) {
    uint64_t bits = BitCount(argc, argv);
    twval n = JS_ToBigInt(Arg(argc, argv, 1));
    return BoxBigInt(BigIntAsUintN(bits, UnboxBigInt(n)));
}

}  // namespace

VXObjectBase* BigIntObjectCreate(const twval& value) {
    VXObjectBase* o = OrdinaryObjectCreate();
    if (gIntrinsics.bigIntPrototype) o->SetPrototypeRaw(BoxObject(gIntrinsics.bigIntPrototype));
    o->extensible = 1;
    o->PutPropertyByName(kBigIntData, value, kAttrDefault);
    return o;
}

bool IsBigIntOrBigIntObject(const twval& value) {
    if (ValueKind(value) == kKindBigInt) return true;
    VXObjectBase* o = ValueToObjectOrNull(value);
    return o && ValueKind(o->OpGetByName(kBigIntData)) == kKindBigInt;
}

BigIntValue JS_ThisBigIntValue(const twval& value) {
    if (ValueKind(value) == kKindBigInt) return UnboxBigInt(value);
    if (VXObjectBase* o = ValueToObjectOrNull(value); o && o->OpHasPropertyByName(kBigIntData)) {
        twval data = o->GetPropertyByName(kBigIntData);
        if (ValueKind(data) == kKindBigInt) return UnboxBigInt(data);
    }
    RaiseScriptError(kTypeError, "BigIntData not found");
}

// Switches on the kind alone and runs no script conversion, so an object gives 0 and its valueOf
// is not asked. A number such as -2.7 gives -2n.
twval BigIntFromValue(const twval& value) {
    switch (ValueKind(value)) {
        case kKindNumber: {
            double x = ValueDouble(value);
            // Not a number at all: the most negative 64-bit integer, as a 64-bit conversion gives.
            if (!std::isfinite(x)) return BoxBigInt(BigIntFromInt64(INT64_MIN));
            return BoxBigInt(BigIntFromDouble(x));
        }
        case kKindInt32: return BoxBigInt(BigIntFromInt64(ValueInt32(value)));
        case kKindInt64: return BoxBigInt(BigIntFromInt64(Int64KindValue(value)));
        case kKindString: {
            const VXString* s = ValueToStringLeaf(value);
            return BoxBigInt(BigIntParseDecimal(s->Text(), s->Length()));
        }
        case kKindBool: return BoxBigInt(BigIntFromInt64(value == kTrue ? 1 : 0));
        case kKindBigInt: return BoxBigInt(UnboxBigInt(value));
        default: return BoxBigInt(BigIntValue{});
    }
}

void BigIntInit() {
    VXObjectBase* proto = OrdinaryObjectCreate();
    // The collector does not trace gIntrinsics, so the prototype needs a root of its own to
    // outlive a script that drops the global binding.
    GCAddPermanentRoot(proto);
    if (gIntrinsics.objectPrototype) proto->SetPrototypeRaw(BoxObject(gIntrinsics.objectPrototype));
    proto->extensible = 1;
    DefineNativeFunction(proto, InternAtom("toString"), ProtoToString, 0, "toString", kAttrHidden);
    DefineNativeFunction(proto, InternAtom("toLocaleString"), ProtoToLocaleString, 0, "toLocaleString", kAttrHidden);
    DefineNativeFunction(proto, InternAtom("valueOf"), ProtoValueOf, 0, "valueOf", kAttrHidden);
    proto->PutOwnProperty(gSymbols.toStringTag, BoxCString("BigInt"), kAttrConfigurableOnly);
    gIntrinsics.bigIntPrototype = proto;
    gIntrinsics.bigIntObjectCreate = BigIntObjectCreate;

    CScriptRef* ctor = NewNativeFunction(BigIntCall, 1, true, "BigInt");
    ctor->constructHook = BigIntConstruct;
    if (gIntrinsics.functionPrototype) ctor->SetPrototypeRaw(BoxObject(gIntrinsics.functionPrototype));
    proto->PutObjectPropertyByName("constructor", ctor, kAttrHidden);
    ctor->PutObjectPropertyByName("prototype", proto, kAttrLocked);
    DefineNativeFunction(ctor, InternAtom("asIntN"), AsIntN, 2, "asIntN", kAttrHidden);
    DefineNativeFunction(ctor, InternAtom("asUintN"), AsUintN, 2, "asUintN", kAttrHidden);

    if (VXObjectBase* global = CurrentThread().globalObject)
        global->PutObjectPropertyByName("BigInt", ctor, kAttrHidden);
}

}  // namespace tw
