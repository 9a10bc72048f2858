// DataView: reads and writes of single values at any byte position of a buffer, in either byte
// order, through the element operations the typed arrays use.
#include <algorithm>

#include "es/BinaryData.h"
#include "twvm/Atoms.h"
#include "twvm/Calls.h"
#include "twvm/Conversions.h"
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

namespace {

// Builds DataView objects and serves their accessors and get/set methods. A view is a plain object
// whose hidden properties hold a marker, the viewed buffer, the byte length and the byte offset;
// the constructor writes them and later calls read them back. An access goes through Begin, which
// converts the index and checks the marker, then converts its remaining arguments, and lets Locate
// find the bytes and check the range just before the element is read or written. EsDataViewInit
// must run before any construction, since it sets the prototype kept here.
VXObjectBase* gDataViewPrototype = nullptr;

// Reads a hidden length or offset as a 64-bit integer, so that sums made with it do not overflow
// 32 bits. The int32 case skips the general conversion; an unset property is taken as undefined
// and converts to 0.
int64_t StoredInt(VXObjectBase* o, uint32_t atom) {
    const twval v = o->GetPropertyByAtom(atom);
    return ValueIsInt32(v) ? ValueInt32(v) : JS_ToInteger(UnsetToUndefined(v));
}

// Runs when DataView is called without `new`. It makes no view: the first argument is converted
// for its error alone, and the result is undefined.
twval DataViewCall(twval, twval, int32_t argc, twval* argv) {
    try {
        ES_ToObject(ArgOrUndefined(argc, argv, 0));
    } catch (const ScriptException& e) {
        ArgumentInvalidError("invoke", "iterable", e.value);
    }
    return kUndefined;
}

twval DataViewConstruct(twval, twval, int32_t argc, twval* argv) {
    const twval buffer = ArgOrUndefined(argc, argv, 0);
    // Rejects anything without the buffer slot before the offset is converted, so the wrong-buffer
    // error wins over a bad offset, and b below comes from a value known to be an object.
    JS_RequireInternalSlot(buffer, gBinaryAtoms.arrayBufferData);
    VXObjectBase* b = ValueToObjectOrNull(buffer);
    const int64_t offset = argc >= 2 ? TruncateElementInt32(JS_ToNumber(argv[1])) : 0;
    // Checked after the offset conversion because that can run script, which might detach the
    // buffer. The length is read afterwards for the same reason.
    if (HasNoBufferData(buffer)) JS_ThrowRangeError("ES2020 - 22.2.4.5 - 9");
    const int64_t bufferByteLength = StoredInt(b, gBinaryAtoms.arrayBufferLength);
    // An offset equal to the buffer's length is allowed and gives an empty view.
    if (offset > bufferByteLength) JS_ThrowRangeError("ES2020 - 24.3.2.1 - 6");
    int64_t viewByteLength;
    // Without a length argument the view takes the rest of the buffer: 16 bytes at offset 4 give
    // 12. With one, the end must fit, so at offset 4 a length of 12 passes (4 + 12 = 16) and 13
    // raises the RangeError.
    if (argc < 3) {
        viewByteLength = bufferByteLength - offset;
    } else {
        viewByteLength = static_cast<int64_t>(ValueDouble(JS_ToIndex(argv[2])));
        if (offset + viewByteLength > bufferByteLength) JS_ThrowRangeError("ES2020 - 24.3.2.1 - 8.b");
    }
    VXObjectBase* view = ObjectCreateWithSlots(gDataViewPrototype, {});
    view->extensible = 1;
    // The marker that Begin and the accessors require; they test for its presence and do not use
    // its value.
    view->PutOwnProperty(gBinaryAtoms.dataView, kTrue, kAttrRegistration);
    view->PutObjectPropertyByAtom(gBinaryAtoms.viewedArrayBuffer, b, kAttrRegistration);
    view->PutOwnProperty(gBinaryAtoms.byteLength, BoxInt32(static_cast<int32_t>(viewByteLength)), kAttrRegistration);
    view->PutOwnProperty(gBinaryAtoms.byteOffset, BoxInt32(static_cast<int32_t>(offset)), kAttrRegistration);
    return BoxObject(view);
}

// The view, its request index converted by the wrapper (32-bit truncation) and its `this`.
struct Access {
    VXObjectBase* view;
    int64_t requestIndex;
};

// Shared start of the get and set methods. The index is converted before `this` is checked for the
// marker, so a failing index conversion is reported first even on an object that is no DataView. A
// missing index becomes NaN and then 0, and 1.9 is cut to 1.
Access Begin(const twval& self, int32_t argc, twval* argv, const char* method) {
    VXObjectBase* o = MethodSelf(self, method);
    int64_t index;
    try {
        index = TruncateElementInt32(JS_ToNumber(ArgOrUndefined(argc, argv, 0)));
    } catch (const ScriptException& e) {
        ArgumentInvalidError(method, "byteOffset", e.value);
    }
    JS_RequireInternalSlotOfObject(o, gBinaryAtoms.dataView);
    return Access{o, index};
}

// The byte store and the element's byte index; RangeError when it does not end inside the view.
IBuffer* Locate(const Access& a, const ElementKind& kind, const char* detachedText, int64_t* byteIndex) {
    // The buffer is looked up on each access instead of being cached in Access, so a detach caused
    // by an earlier argument conversion is seen here as null. Getters and setters pass different
    // texts for that error.
    IBuffer* bytes = ArrayBufferBytes(a.view->GetPropertyByAtom(gBinaryAtoms.viewedArrayBuffer));
    if (!bytes) JS_ThrowTypeError(detachedText);
    const int64_t viewOffset = StoredInt(a.view, gBinaryAtoms.byteOffset);
    const int64_t viewSize = StoredInt(a.view, gBinaryAtoms.byteLength);
    // The whole element must fit, not just its first byte. In a view of 8 bytes at offset 4, an
    // Int32 at index 4 passes (4 + 4 = 8) and lands on buffer byte 8, while index 5 raises. The
    // sum is 64-bit, so a large index cannot wrap around.
    if (a.requestIndex + kind.size > viewSize) JS_ThrowRangeError("ES2020 - 24.3.1.1 - 10");
    *byteIndex = a.requestIndex + viewOffset;
    return bytes;
}

// One instantiation per element kind; Name is the method name used in conversion errors.
template <ElementKindId Id, NameLiteral Name>
twval GetView(twval self, twval, int32_t argc, twval* argv) {
    const Access a = Begin(self, argc, argv, Name.text);
    const ElementKind& kind = ElementKindById(Id);
    // A one-byte element has no byte order, so its flag is not looked at. For wider kinds a
    // missing flag is undefined, hence false, and the bytes are read big-endian.
    const bool little = kind.size > 1 && JS_ToBoolean(ArgOrUndefined(argc, argv, 1));
    int64_t byteIndex;
    const IBuffer* bytes = Locate(a, kind, "ES2020 - 24.3.1.1 - 6", &byteIndex);
    return ReadElement(bytes, byteIndex, kind, little);
}

template <ElementKindId Id, NameLiteral Name>
twval SetView(twval self, twval, int32_t argc, twval* argv) {
    const Access a = Begin(self, argc, argv, Name.text);
    const ElementKind& kind = ElementKindById(Id);
    // The value is converted before Locate, for two reasons: script run by the conversion cannot
    // invalidate a byte store already in hand, and the conversion's error or side effects come
    // ahead of the range check.
    const twval value = ToElementNumeric(kind, ArgOrUndefined(argc, argv, 1));
    const bool little = kind.size > 1 && JS_ToBoolean(ArgOrUndefined(argc, argv, 2));
    int64_t byteIndex;
    IBuffer* bytes = Locate(a, kind, "ES2020 - 24.3.1.2 - 8", &byteIndex);
    WriteElement(bytes, byteIndex, kind, value, little);
    return kUndefined;
}

// Slot is a pointer to a BinaryAtoms member, so one template serves the three accessors. The atom
// is read from gBinaryAtoms at call time, because its value is not known until the names are
// interned.
template <uint32_t BinaryAtoms::*Slot>
twval ViewSlotGetter(twval self, twval, int32_t, twval*) {
    JS_RequireInternalSlot(self, gBinaryAtoms.dataView);
    return UnsetToUndefined(ValueToObjectOrNull(self)->GetPropertyByAtom(gBinaryAtoms.*Slot));
}

}  // namespace

void EsDataViewInit() {
    InternBinaryAtoms();
    VXObjectBase* prototype = FindOrMakeHiddenPrototype("[[Object]]", "[[DataView]]", kAttrRegistration);
    prototype->PutOwnProperty(gSymbols.toStringTag, BoxCString("DataView"), kAttrBuiltinAccessor);
    DefineAccessorProperty(prototype, InternAtom("buffer"), ViewSlotGetter<&BinaryAtoms::viewedArrayBuffer>, nullptr,
                           "buffer", kAttrBuiltinAccessor);
    DefineAccessorProperty(prototype, InternAtom("byteLength"), ViewSlotGetter<&BinaryAtoms::byteLength>, nullptr,
                           "byteLength", kAttrBuiltinAccessor);
    DefineAccessorProperty(prototype, InternAtom("byteOffset"), ViewSlotGetter<&BinaryAtoms::byteOffset>, nullptr,
                           "byteOffset", kAttrBuiltinAccessor);
    // Single-byte methods carry a count one lower than the others, as they take no byte-order
    // flag. The kind and both spellings of the name in a row must agree, since nothing checks them
    // against each other.
    static const NativeMember kMethods[] = {
        {"getBigInt64", GetView<kElementBigInt64, "getBigInt64">, 2},
        {"getBigUint64", GetView<kElementBigUint64, "getBigUint64">, 2},
        {"getFloat32", GetView<kElementFloat32, "getFloat32">, 2},
        {"getFloat64", GetView<kElementFloat64, "getFloat64">, 2},
        {"getInt8", GetView<kElementInt8, "getInt8">, 1},
        {"getInt16", GetView<kElementInt16, "getInt16">, 2},
        {"getInt32", GetView<kElementInt32, "getInt32">, 2},
        {"getUint8", GetView<kElementUint8, "getUint8">, 1},
        {"getUint16", GetView<kElementUint16, "getUint16">, 2},
        {"getUint32", GetView<kElementUint32, "getUint32">, 2},
        {"setBigInt64", SetView<kElementBigInt64, "setBigInt64">, 3},
        {"setBigUint64", SetView<kElementBigUint64, "setBigUint64">, 3},
        {"setFloat32", SetView<kElementFloat32, "setFloat32">, 3},
        {"setFloat64", SetView<kElementFloat64, "setFloat64">, 3},
        {"setInt8", SetView<kElementInt8, "setInt8">, 2},
        {"setInt16", SetView<kElementInt16, "setInt16">, 3},
        {"setInt32", SetView<kElementInt32, "setInt32">, 3},
        {"setUint8", SetView<kElementUint8, "setUint8">, 2},
        {"setUint16", SetView<kElementUint16, "setUint16">, 3},
        {"setUint32", SetView<kElementUint32, "setUint32">, 3},
    };
    DefineNativeMembers(prototype, kMethods, kAttrBuiltinMethod);
    // Uses the same hidden name as the prototype made above, so the two must be changed together.
    DefineConstructor("[[DataView]]", DataViewCall, DataViewConstruct, 1, "DataView", kAttrBuiltinMethod);
    gDataViewPrototype = prototype;
    // Construction needs this prototype for as long as scripts run, so it is rooted and stays
    // alive even if no script object refers to it.
    GCAddPermanentRoot(gDataViewPrototype);
}

}  // namespace tw
