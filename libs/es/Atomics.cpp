// Atomics over integer typed arrays that view a SharedArrayBuffer. Scripts run on one thread and no
// buffer is handed to another, so each operation is a plain read and write of the bytes; the one
// agent cannot block, so `wait` always refuses and `notify` finds nobody waiting.
#include "es/BinaryData.h"
#include "twvm/Atoms.h"
#include "twvm/BigInt.h"
#include "twvm/Conversions.h"
#include "twvm/Errors.h"
#include "twvm/EsErrors.h"
#include "twvm/Function.h"
#include "twvm/Intrinsics.h"
#include "twvm/Object.h"
#include "twvm/Property.h"
#include "twvm/Registration.h"
#include "twvm/ThreadContext.h"

namespace tw {

namespace {


// Implements the script-visible Atomics functions and installs them on one object. An element
// operation resolves its first argument to an integer view on shared bytes, turns the index into a
// byte position, converts any operand, and then touches the bytes through the element helpers that
// typed arrays and DataView also use. Conversions can run script, so they come before the bytes
// are fetched. The functions keep no state between calls; they depend on the hidden names that
// EsAtomicsInit interns.
VXObjectBase* TypedArrayArgument(int32_t argc, twval* argv, const char* method) {
    try {
        return ES_ToObject(ArgOrUndefined(argc, argv, 0));
    } catch (const ScriptException& e) {
        ArgumentInvalidError(method, "typedArray", e.value);
    }
}

// ValidateSharedIntegerTypedArray: the view, whose kind is an integer one and whose buffer is shared.
VXTypedArray* ValidateShared(VXObjectBase* o) {
    // The slot test comes first, so an object that is no typed array fails here with the slot
    // error; the kind and buffer tests below then pick out float, clamped and unshared views with
    // their own messages.
    JS_RequireInternalSlotOfObject(o, gBinaryAtoms.typedArrayName);
    VXTypedArray* view = AsTypedArray(BoxObject(o));
    if (!view || !(view->kind->IsUnclampedInteger() || view->kind->IsBigInt()))
        JS_ThrowTypeError("ES2020 - 24.4.1.1 - 6.a");
    if (!view->buffer || !IsSharedArrayBuffer(BoxObject(view->buffer))) JS_ThrowTypeError("ES2020 - 24.4.1.1 - 9");
    return view;
}

// ValidateAtomicAccess, then the element's byte index.
int64_t ByteIndex(VXTypedArray* view, const twval& index) {
    // Works in elements first and in bytes after: for an Int32 view at byteOffset 8, index 3 gives
    // 8 + 3 * 4 = 20. An index equal to the length is already out of range, so an empty view
    // accepts none.
    const auto accessIndex = static_cast<int64_t>(ValueDouble(JS_ToIndex(index)));
    if (accessIndex >= view->length) JS_ThrowRangeError("ES2020 - 24.4.1.2 - 5");
    return view->byteOffset + accessIndex * view->kind->size;
}

twval ConvertValue(VXTypedArray* view, const twval& value) {
    if (view->kind->IsBigInt()) return JS_ToBigInt(value);
    return BoxDouble(static_cast<double>(JS_ToInteger(value)));
}

// Looks the bytes up again after the operands are converted, since that conversion may have run
// script. A null result, which also covers a view without a buffer, ends the test before
// view->buffer is boxed.
IBuffer* SharedBytes(VXTypedArray* view) {
    IBuffer* bytes = view->Bytes();
    if (!bytes || !IsSharedArrayBuffer(BoxObject(view->buffer))) RaiseScriptError(kTypeError, kBufferTypeError);
    return bytes;
}

enum class Op { Add, Sub, And, Or, Xor, Exchange };

// One instantiation per operation: O fixes the switch branch at compile time, and Name is the
// method name shown when the first argument cannot be converted, so it should match the name in
// the table of EsAtomicsInit.
template <Op O, NameLiteral Name>
twval ReadModifyWrite(twval, twval, int32_t argc, twval* argv) {
    VXTypedArray* view = ValidateShared(TypedArrayArgument(argc, argv, Name.text));
    const int64_t byteIndex = ByteIndex(view, ArgOrUndefined(argc, argv, 1));
    const twval v = ConvertValue(view, ArgOrUndefined(argc, argv, 2));
    IBuffer* bytes = SharedBytes(view);
    // The old value is read after every conversion, so no script can run between this read and the
    // write below and change the element in between.
    const twval old = ReadElement(bytes, byteIndex, *view->kind, true);
    twval result;
    switch (O) {
        case Op::Add: result = NumericAdd(old, v); break;
        // Operand order matters here: the element is the left side, so 5 with operand 3 becomes 2.
        case Op::Sub: result = NumericSubtract(old, v); break;
        case Op::And: result = NumericBitwiseAnd(old, v); break;
        case Op::Or: result = NumericBitwiseOr(old, v); break;
        case Op::Xor: result = NumericBitwiseXor(old, v); break;
        case Op::Exchange: result = v; break;
    }
    WriteElement(bytes, byteIndex, *view->kind, result, true);
    // Callers get the value from before the write: adding 3 to an element holding 5 stores 8 and
    // returns 5.
    return old;
}

twval Load(twval, twval, int32_t argc, twval* argv) {
    VXTypedArray* view = ValidateShared(TypedArrayArgument(argc, argv, "load"));
    const int64_t byteIndex = ByteIndex(view, ArgOrUndefined(argc, argv, 1));
    return GetValueFromBuffer(BoxObject(view->buffer), byteIndex, *view->kind, true);
}

twval Store(twval, twval, int32_t argc, twval* argv) {
    VXTypedArray* view = ValidateShared(TypedArrayArgument(argc, argv, "store"));
    const int64_t byteIndex = ByteIndex(view, ArgOrUndefined(argc, argv, 1));
    const twval v = ConvertValue(view, ArgOrUndefined(argc, argv, 2));
    SetValueInBuffer(BoxObject(view->buffer), byteIndex, *view->kind, v, true);
    // Returns the converted operand, not a fresh read of the element, so a value too wide for the
    // kind comes back as it was before being narrowed for storage.
    return v;
}

twval CompareExchange(twval, twval, int32_t argc, twval* argv) {
    VXTypedArray* view = ValidateShared(TypedArrayArgument(argc, argv, "compareExchange"));
    const int64_t byteIndex = ByteIndex(view, ArgOrUndefined(argc, argv, 1));
    ConvertValue(view, ArgOrUndefined(argc, argv, 2));
    ConvertValue(view, ArgOrUndefined(argc, argv, 3));
    ReadElement(SharedBytes(view), byteIndex, *view->kind, true);
    JS_Throw(BoxCString("AtomicOpCompareExchange not yet implemented"));
}

twval IsLockFree(twval, twval, int32_t argc, twval* argv) {
    int64_t n;
    try {
        // Truncation happens before the comparison, so 4.9 counts as 4 and gives true, while 8
        // gives false.
        n = JS_ToInteger(ArgOrUndefined(argc, argv, 0));
    } catch (const ScriptException& e) {
        // Must not return: n has no value on this path.
        ArgumentInvalidError("isLockFree", "size", e.value);
    }
    return BoxBool(n == 4);
}

twval Wait(twval, twval, int32_t argc, twval* argv) {
    try {
        // The timeout is converted ahead of the array check, so a timeout that fails to convert is
        // reported even when the first argument is no typed array. The number itself is dropped.
        JS_ToNumber(ArgOrUndefined(argc, argv, 3));
    } catch (const ScriptException& e) {
        ArgumentInvalidError("wait", "timeout", e.value);
    }
    VXTypedArray* view = ValidateShared(TypedArrayArgument(argc, argv, "wait"));
    // The index and value are converted for their errors and script side effects; a call whose
    // arguments all pass still ends in the TypeError below.
    ByteIndex(view, ArgOrUndefined(argc, argv, 1));
    ConvertValue(view, ArgOrUndefined(argc, argv, 2));
    JS_ThrowTypeError("ES2020 - 24.4.11 - 9");
}

twval Notify(twval, twval, int32_t argc, twval* argv) {
    const twval count = ArgOrUndefined(argc, argv, 2);
    // An omitted count is skipped; any other is converted just so that a bad one throws, since the
    // result does not depend on it. This happens before the array is looked at.
    if (count != kUndefined) JS_ToInteger(count);
    VXTypedArray* view = ValidateShared(TypedArrayArgument(argc, argv, "notify"));
    ByteIndex(view, ArgOrUndefined(argc, argv, 1));
    // No agent can wait here, so no waiter list ever holds anyone.
    return BoxInt32(0);
}

}  // namespace

void EsAtomicsInit() {
    // Needed before any function here runs, as ValidateShared looks for a slot by an atom from
    // gBinaryAtoms.
    InternBinaryAtoms();
    VXObjectBase* atomics = MakeHiddenPrototype("[[Object]]", "Atomics", kAttrBuiltinMethod);
    atomics->PutOwnProperty(gSymbols.toStringTag, BoxCString("Atomics"), kAttrBuiltinAccessor);
    // The number beside each function is how many arguments it reads.
    static const NativeMember kFunctions[] = {
        {"add", ReadModifyWrite<Op::Add, "add">, 3},
        {"and", ReadModifyWrite<Op::And, "and">, 3},
        {"compareExchange", CompareExchange, 4},
        {"exchange", ReadModifyWrite<Op::Exchange, "exchange">, 3},
        {"isLockFree", IsLockFree, 1},
        {"load", Load, 2},
        {"or", ReadModifyWrite<Op::Or, "or">, 3},
        {"store", Store, 3},
        {"sub", ReadModifyWrite<Op::Sub, "sub">, 3},
        {"wait", Wait, 4},
        {"notify", Notify, 3},
        {"xor", ReadModifyWrite<Op::Xor, "xor">, 3},
    };
    DefineNativeMembers(atomics, kFunctions, kAttrBuiltinMethod);
}

}  // namespace tw
