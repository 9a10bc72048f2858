// ArrayBuffer and SharedArrayBuffer: plain objects whose native slot holds the data leaf with the
// bytes, and whose "[[ArrayBufferData]]" marks them as buffers.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "es/BinaryData.h"
#include "twvm/Atoms.h"
#include "twvm/Calls.h"
#include "twvm/Conversions.h"
#include "twvm/Descriptor.h"
#include "twvm/Errors.h"
#include "twvm/EsErrors.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Intrinsics.h"
#include "twvm/Object.h"
#include "twvm/Property.h"
#include "twvm/Registration.h"
#include "twvm/ThreadContext.h"

namespace tw {

BinaryAtoms gBinaryAtoms;

// Both init functions call this, so either may run first; interning the same text again yields the
// same atom.
void InternBinaryAtoms() {
    gBinaryAtoms.arrayBufferData = InternAtom("[[ArrayBufferData]]");
    gBinaryAtoms.arrayBufferLength = InternAtom("[[ArrayBufferByteLength]]");
    gBinaryAtoms.viewedArrayBuffer = InternAtom("[[ViewedArrayBuffer]]");
    gBinaryAtoms.typedArrayName = InternAtom("[[TypedArrayName]]");
    gBinaryAtoms.contentType = InternAtom("[[ContentType]]");
    gBinaryAtoms.byteLength = InternAtom("[[ByteLength]]");
    gBinaryAtoms.byteOffset = InternAtom("[[ByteOffset]]");
    gBinaryAtoms.arrayLength = InternAtom("[[ArrayLength]]");
    gBinaryAtoms.dataView = InternAtom("[[DataView]]");
}

ArrayBufferData::ArrayBufferData(int32_t byteLength)
    : TaggedInherit(kTracedOther), bytes(byteLength, kBufferGrow, 1) {}

// A type of its own, although it holds the same bytes: the type id of the leaf is what tells a
// shared buffer from a plain one.
SharedArrayBufferData::SharedArrayBufferData(int32_t byteLength)
    : TaggedInherit(kTracedOther), bytes(byteLength, kBufferGrow, 1) {}

namespace {

// "[[ArrayBufferByteLength]]": writable only.
constexpr uint8_t kAttrWritableOnly = kAttrWritable | kAttrEnumerablePresent | kAttrConfigurablePresent |
                                      kAttrWritablePresent;

// What differs between the two buffer flavours. InitBufferKind fills in the prototype and the
// constructor; before that both are null, and MakeBuffer and the slice methods have no defaults to
// fall back on.
struct BufferKind {
    const char* name;
    const char* prototypeName;
    bool shared;
    VXObjectBase* prototype = nullptr;
    CScriptRef* constructor = nullptr;
};
BufferKind gArrayBuffer{"ArrayBuffer", "[[ArrayBuffer]]", false};
BufferKind gSharedArrayBuffer{"SharedArrayBuffer", "[[SharedArrayBuffer]]", true};

// Gives null for a missing leaf and for a leaf of another type, so callers can use it as the test
// for "is this a buffer with data".
IBuffer* LeafBytes(TaggedBase* native) {
    if (!native) return nullptr;
    if (native->typeId == ArrayBufferData::StaticTypeId()) return &static_cast<ArrayBufferData*>(native)->bytes;
    if (native->typeId == SharedArrayBufferData::StaticTypeId())
        return &static_cast<SharedArrayBufferData*>(native)->bytes;
    return nullptr;
}

// Common to the constructors and AllocateArrayBuffer. The range check must precede the narrowing
// to int32_t below, or a large length would be cut to a wrong one.
VXObjectBase* MakeBuffer(const BufferKind& kind, const twval& constructor, int64_t byteLength) {
    if (byteLength < 0 || byteLength > kArrayBufferMaxByteLength) {
        char message[128];
        std::snprintf(message, sizeof message, "%s length is too large %f", kind.name,
                      static_cast<double>(byteLength));
        JS_ThrowRangeError(message);
    }
    // The prototype comes from the given constructor, so an instance of a script subclass gets the
    // subclass's prototype; kind.prototype is the default.
    VXObjectBase* o = ObjectCreateWithSlots(JS_GetPrototypeFromConstructor(constructor, kind.prototype), {});
    o->extensible = 1;
    const auto n = static_cast<int32_t>(byteLength);
    if (kind.shared)
        o->SetNativeLeaf(new SharedArrayBufferData(n));
    else
        o->SetNativeLeaf(new ArrayBufferData(n));
    // The value is the object itself and serves only as a marker: JS_RequireInternalSlot looks for
    // the property, while the bytes are reached through the native leaf.
    o->PutObjectPropertyByAtom(gBinaryAtoms.arrayBufferData, o, kAttrRegistration);
    // The length is thus kept twice, here and as the size of the leaf's buffer. StoredByteLength
    // reads this one; the copies are bounded by the other as well.
    o->PutOwnProperty(gBinaryAtoms.arrayBufferLength, BoxInt32(n), kAttrWritableOnly);
    return o;
}

// The byte length the constructors take: ToInteger read as unsigned, below 2^29.
int64_t ConstructorLength(const BufferKind& kind, int32_t argc, twval* argv) {
    const int64_t n = JS_ToInteger(ArgOrUndefined(argc, argv, 0));
    // One unsigned compare rejects both ends: -1 turns into 2^64 - 1 and is over the limit. The
    // message formats the signed value, so it shows -1.000000. A missing argument converts to 0
    // and makes an empty buffer.
    if (static_cast<uint64_t>(n) >= static_cast<uint64_t>(kArrayBufferConstructorLimit)) {
        char message[128];
        std::snprintf(message, sizeof message, "%s length is too large %f", kind.name, static_cast<double>(n));
        JS_ThrowRangeError(message);
    }
    return n;
}

int32_t StoredByteLength(VXObjectBase* o) {
    const twval v = o->GetPropertyByAtom(gBinaryAtoms.arrayBufferLength);
    // MakeBuffer stores an int32, so the first branch is the usual one. An unset property is read
    // as undefined, which converts to 0.
    return ValueIsInt32(v) ? ValueInt32(v) : static_cast<int32_t>(JS_ToInteger(UnsetToUndefined(v)));
}

// A relative index against a length: from the end when negative, clamped to 0 ... length.
int64_t RelativeIndex(int64_t relative, int64_t length) {
    // With length 10, -3 gives 7, -20 gives 0 and 15 gives 10.
    return relative < 0 ? std::max<int64_t>(length + relative, 0) : std::min<int64_t>(relative, length);
}

twval ArrayBufferCall(twval, twval, int32_t, twval*) { JS_ThrowTypeError("ES2020 - 22.1.1.1 - 1"); }

twval ArrayBufferConstruct(twval, twval newTarget, int32_t argc, twval* argv) {
    return BoxObject(MakeBuffer(gArrayBuffer, newTarget, ConstructorLength(gArrayBuffer, argc, argv)));
}

// Calling without `new` throws in either case; the argument only decides which error. Undefined or
// null cannot become an object and gives the argument error, other values reach the TypeError.
twval SharedArrayBufferCall(twval, twval, int32_t argc, twval* argv) {
    try {
        ES_ToObject(ArgOrUndefined(argc, argv, 0));
    } catch (const ScriptException& e) {
        ArgumentInvalidError("invoke", "length", e.value);
    }
    JS_ThrowTypeError("ES2020 - 24.2.1.1 - 1");
}

twval SharedArrayBufferConstruct(twval, twval newTarget, int32_t argc, twval* argv) {
    return BoxObject(
        MakeBuffer(gSharedArrayBuffer, newTarget, ConstructorLength(gSharedArrayBuffer, argc, argv)));
}

// Looks for the own property that marks a view. A primitive is wrapped first and so gives false,
// while undefined and null raise the argument error.
twval IsView(twval, twval, int32_t argc, twval* argv) {
    VXObjectBase* o;
    try {
        o = ES_ToObject(ArgOrUndefined(argc, argv, 0));
    } catch (const ScriptException& e) {
        ArgumentInvalidError("isView", "value", e.value);
    }
    return BoxBool(o->HasOwnPropertyByAtom(gBinaryAtoms.viewedArrayBuffer));
}

twval ByteLengthGetter(twval self, twval, int32_t, twval*) {
    JS_RequireInternalSlot(self, gBinaryAtoms.arrayBufferData);
    return BoxInt32(StoredByteLength(ValueToObjectOrNull(self)));
}

twval SharedByteLengthGetter(twval self, twval, int32_t, twval*) {
    // The type test looks at the native data, so the object test is needed as well:
    // StoredByteLength dereferences the pointer.
    if (!IsSharedArrayBuffer(self) || !ValueToObjectOrNull(self)) JS_ThrowTypeError("ES2020 - 24.2.4.1 - 3");
    return BoxInt32(StoredByteLength(ValueToObjectOrNull(self)));
}

// Checks the receiver, works out the byte range, lets the species constructor make the target,
// checks that target and copies. The order of the steps is visible to scripts, because converting
// the arguments and constructing the target can both run script code.
twval ArrayBufferSlice(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    VXObjectBase* o = MethodSelf(self, "slice");
    int64_t start;
    try {
        // Converted before the receiver is known to be a buffer, so a bad start value is reported
        // ahead of a bad receiver.
        start = TruncateElementInt32(JS_ToNumber(ArgOrUndefined(argc, argv, 0)));
    } catch (const ScriptException& e) {
        ArgumentInvalidError("slice", "start", e.value);
    }
    const twval end = ArgOrUndefined(argc, argv, 1);
    JS_RequireInternalSlotOfObject(o, gBinaryAtoms.arrayBufferData);
    if (IsSharedArrayBuffer(BoxObject(o))) JS_ThrowTypeError("ES2020 - 24.1.4.3 - 3");
    if (HasNoBufferData(BoxObject(o))) JS_ThrowTypeError("ES2020 - 24.1.4.3 - 4");
    const int64_t length = StoredByteLength(o);
    const int64_t first = RelativeIndex(start, length);
    const int64_t final = RelativeIndex(end == kUndefined ? length : JS_ToInteger(end), length);
    // An end before the start gives an empty result: start 8 and end 4 make -4, which becomes 0.
    const int64_t count = std::max<int64_t>(final - first, 0);

    const twval ctor = JS_SpeciesConstructor(o, BoxObject(gArrayBuffer.constructor));
    twval countValue = BoxInt32(static_cast<int32_t>(count));
    const twval created = call.Handles().Hold(JS_Construct(ctor, kUnset, 1, &countValue));
    // A species constructor written in script may return any object, so the result has to prove
    // itself: a plain buffer with data, not the source itself, and at least `count` bytes long. A
    // longer one is accepted, and its remaining bytes are left as they are.
    JS_RequireInternalSlot(created, gBinaryAtoms.arrayBufferData);
    VXObjectBase* target = ValueToObjectOrNull(created);
    if (IsSharedArrayBuffer(created)) JS_ThrowTypeError("ES2020 - 24.1.4.3 - 14");
    if (HasNoBufferData(created)) JS_ThrowTypeError("ES2020 - 24.1.4.3 - 15");
    if (target == o) JS_ThrowTypeError("ES2020 - 24.1.4.3 - 16");
    if (StoredByteLength(target) < count) JS_ThrowTypeError("ES2020 - 24.1.4.3 - 17");
    // Asked a second time because the constructor call above may have run script code since the
    // first check.
    if (HasNoBufferData(BoxObject(o))) JS_ThrowTypeError("ES2020 - 24.1.4.3 - 19");
    IBuffer* from = ArrayBufferBytesOf(o);
    IBuffer* to = ArrayBufferBytesOf(target);
    if (!from || !to) RaiseScriptError(kTypeError, kBufferTypeError);
    // The lengths were checked against the stored byte lengths; the stores bound the copy again.
    const int64_t n = std::min({count, static_cast<int64_t>(from->size) - first, static_cast<int64_t>(to->size)});
    // n can be zero or negative when the store is shorter than the stored length; cast to size_t,
    // a negative count would become enormous.
    if (n > 0) std::memmove(to->data, from->data + first, static_cast<size_t>(n));
    return created;
}

// Follows the same path as ArrayBufferSlice, but requires both source and target to be shared, and
// checks the receiver before converting any argument.
twval SharedArrayBufferSlice(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    JS_RequireInternalSlot(self, gBinaryAtoms.arrayBufferData);
    VXObjectBase* o = ValueToObjectOrNull(self);
    if (!IsSharedArrayBuffer(self)) JS_ThrowTypeError("ES2020 - 24.2.4.3 - 3");
    const int64_t length = StoredByteLength(o);
    const int64_t first = RelativeIndex(JS_ToInteger(ArgOrUndefined(argc, argv, 0)), length);
    const twval end = ArgOrUndefined(argc, argv, 1);
    const int64_t final = RelativeIndex(end == kUndefined ? length : JS_ToInteger(end), length);
    const int64_t count = std::max<int64_t>(final - first, 0);

    const twval ctor = JS_SpeciesConstructor(o, BoxObject(gSharedArrayBuffer.constructor));
    twval countValue = BoxInt32(static_cast<int32_t>(count));
    const twval created = call.Handles().Hold(JS_Construct(ctor, kUnset, 1, &countValue));
    JS_RequireInternalSlot(created, gBinaryAtoms.arrayBufferData);
    VXObjectBase* target = ValueToObjectOrNull(created);
    if (!IsSharedArrayBuffer(created)) JS_ThrowTypeError("ES2020 - 24.2.4.3 - 13");
    IBuffer* from = ArrayBufferBytesOf(o);
    IBuffer* to = ArrayBufferBytesOf(target);
    if (!from || !to) RaiseScriptError(kTypeError, kBufferTypeError);
    // Compares the byte stores and not the objects, so two objects on the same store are refused
    // too.
    if (from == to) JS_ThrowTypeError("ES2020 - 24.2.4.3 - 14");
    if (StoredByteLength(target) < count) JS_ThrowTypeError("ES2020 - 24.2.4.3 - 15");
    // With count 6, first 4 and a source store of 8 bytes, at most 4 bytes are copied.
    const int64_t n = std::min({count, static_cast<int64_t>(from->size) - first, static_cast<int64_t>(to->size)});
    if (n > 0) std::memmove(to->data, from->data + first, static_cast<size_t>(n));
    return created;
}

// Builds the prototype with its accessors and slice, then the constructor, and last reads both
// back from the global object. It has to run before scripts can replace those globals, or the
// wrong objects would be kept as the defaults.
void InitBufferKind(BufferKind& kind, NativeFunction call, NativeFunction construct, uint32_t length,
                    NativeFunction byteLength, NativeFunction slice) {
    VXObjectBase* prototype = FindOrMakeHiddenPrototype("[[Object]]", kind.prototypeName, kAttrRegistration);
    prototype->PutOwnProperty(gSymbols.toStringTag, BoxCString(kind.name), kAttrBuiltinAccessor);
    DefineAccessorProperty(prototype, InternAtom("byteLength"), byteLength, nullptr, "byteLength",
                           kAttrBuiltinAccessor);
    DefineNativeFunction(prototype, InternAtom("slice"), slice, 2, "slice", kAttrBuiltinMethod);
    CScriptRef* constructor = DefineConstructor(kind.prototypeName, call, construct, length, kind.name,
                                                kAttrBuiltinMethod);
    DefineAccessorProperty(constructor, gSymbols.species, SpeciesGetter, nullptr, "[Symbol.species]",
                           kAttrBuiltinAccessor);
    // Only ArrayBuffer gets isView; SharedArrayBuffer has no such function.
    if (!kind.shared) DefineNativeFunction(constructor, InternAtom("isView"), IsView, 1, "isView", kAttrBuiltinMethod);

    // The intrinsics: the globals' values now, whatever scripts do to the globals later.
    VXObjectBase* global = CurrentThread().globalObject;
    kind.prototype = ExpectObject(global->GetPropertyByName(kind.prototypeName), "expected object");
    kind.constructor = ValueToFunction(global->GetPropertyByName(kind.name));
    // The pointers in `kind` live outside the script heap, so the roots keep both objects alive
    // even after a script deletes the globals.
    GCAddPermanentRoot(kind.prototype);
    GCAddPermanentRoot(kind.constructor);
}

}  // namespace

// An object is returned as it is and a primitive is wrapped. Undefined and null raise an argument
// error that names the method and "self".
VXObjectBase* MethodSelf(const twval& self, const char* method) {
    if (VXObjectBase* o = ValueToObjectOrNull(self)) return o;
    try {
        return ES_ToObject(self);
    } catch (const ScriptException& e) {
        ArgumentInvalidError(method, "self", e.value);
    }
}

// Returning the receiver makes a subclass its own species, so slice on a subclass instance
// constructs the subclass unless it overrides this accessor.
twval SpeciesGetter(twval self, twval, int32_t, twval*) { return self; }

// The object must not be null. The result is null when its native slot holds no buffer leaf.
IBuffer* ArrayBufferBytesOf(VXObjectBase* buffer) { return LeafBytes(NativeSlotObject(buffer->nativeSlot)); }

// Accepts a buffer object or the bare data leaf as a value; everything else gives null.
IBuffer* ArrayBufferBytes(const twval& buffer) {
    if (VXObjectBase* o = ValueToObjectOrNull(buffer)) return ArrayBufferBytesOf(o);
    if (ValueIsLeafTag(buffer)) return LeafBytes(static_cast<TracedGCBase*>(ValuePointer(buffer)));
    return nullptr;
}

bool IsSharedArrayBuffer(const twval& value) { return ValueAs<SharedArrayBufferData>(value) != nullptr; }

// Also true for values that are not buffers at all, so check the internal slot first where the two
// cases need different errors.
bool HasNoBufferData(const twval& value) { return ArrayBufferBytes(value) == nullptr; }

// Skips ConstructorLength, so only the limit in MakeBuffer applies to lengths that come from
// native code.
VXObjectBase* AllocateArrayBuffer(const twval& constructor, int64_t byteLength) {
    return MakeBuffer(gArrayBuffer, constructor, byteLength);
}

VXObjectBase* CloneArrayBuffer(const twval& source, int64_t offset, int64_t length, const twval& constructor) {
    IBuffer* from = ArrayBufferBytes(source);
    if (!from) RaiseScriptError(kTypeError, kBufferTypeError);
    VXObjectBase* o = AllocateArrayBuffer(constructor, length);
    IBuffer* to = ArrayBufferBytesOf(o);
    // Only bytes that lie inside the source are copied; the rest stays zero.
    const int64_t begin = std::max<int64_t>(offset, 0);
    const int64_t end = std::min<int64_t>(offset + length, from->size);
    // From 8 source bytes, offset 6 and length 4 copy bytes 6 and 7 to the front. Offset -2 and
    // length 4 copy bytes 0 and 1 to positions 2 and 3, which is why the target is shifted by
    // begin - offset.
    if (end > begin) std::memcpy(to->data + (begin - offset), from->data + begin, static_cast<size_t>(end - begin));
    return o;
}

twval ArrayBufferConstructor() { return BoxObject(gArrayBuffer.constructor); }

void EsArrayBufferInit() {
    // The atoms must exist before the first buffer is made, since MakeBuffer stores its properties
    // under them.
    InternBinaryAtoms();
    InitBufferKind(gArrayBuffer, ArrayBufferCall, ArrayBufferConstruct, 0, ByteLengthGetter, ArrayBufferSlice);
}

void EsSharedArrayBufferInit() {
    InternBinaryAtoms();
    InitBufferKind(gSharedArrayBuffer, SharedArrayBufferCall, SharedArrayBufferConstruct, 1, SharedByteLengthGetter,
                   SharedArrayBufferSlice);
}

}  // namespace tw
