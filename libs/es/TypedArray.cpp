// Typed arrays: the element kinds and the reads and writes of one element of a buffer, the
// integer-indexed exotic object, the eleven constructors and %TypedArray% with `from` and `of`.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "es/BinaryData.h"
#include "twvm/Atoms.h"
#include "twvm/BigInt.h"
#include "twvm/Calls.h"
#include "twvm/Conversions.h"
#include "twvm/ElementAccess.h"
#include "twvm/Errors.h"
#include "twvm/EsErrors.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Intrinsics.h"
#include "twvm/Iteration.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/Ordinary.h"
#include "twvm/Property.h"
#include "twvm/Registration.h"
#include "twvm/ThreadContext.h"

namespace tw {

// The order here is by name, not by id, so a kind is found by searching and not by indexing. The
// ids index gKindConstructors, so they have to stay within 0 to 10.
const ElementKind kElementKinds[11] = {
    {"BigInt64Array", kElementBigInt64, 8}, {"BigUint64Array", kElementBigUint64, 8},
    {"Float32Array", kElementFloat32, 4},   {"Float64Array", kElementFloat64, 8},
    {"Int16Array", kElementInt16, 2},       {"Int32Array", kElementInt32, 4},
    {"Int8Array", kElementInt8, 1},         {"Uint16Array", kElementUint16, 2},
    {"Uint32Array", kElementUint32, 4},     {"Uint8Array", kElementUint8, 1},
    {"Uint8ClampedArray", kElementUint8Clamped, 1},
};

// The match is exact and case-sensitive. An unknown name gives null, which AllocateTypedArray
// turns into an error.
const ElementKind* FindElementKind(const char* name) {
    for (const ElementKind& k : kElementKinds)
        if (std::strcmp(k.name, name) == 0) return &k;
    return nullptr;
}

// An id that matches no entry falls back to the first one, BigInt64Array.
const ElementKind& ElementKindById(ElementKindId id) {
    for (const ElementKind& k : kElementKinds)
        if (k.id == id) return k;
    return kElementKinds[0];
}

// Turns a double into the integer whose low bits WriteElement stores. NaN and the infinities
// become 0. The fraction is dropped before the range test, so 2147483647.9 still gives 2147483647,
// and the test precedes the cast because casting an out-of-range double is undefined.
int32_t TruncateElementInt32(double x) {
    if (!std::isfinite(x)) return 0;
    const double t = std::trunc(x);
    if (t < -2147483648.0 || t > 2147483647.0) return INT32_MIN;
    return static_cast<int32_t>(t);
}

namespace {

constexpr int64_t kMaxSafeInteger = (int64_t{1} << 53) - 1;

// A double as the nearest float, overflowing to an infinity as the rounding says (a plain cast of a
// double past the float range is undefined).
float RoundToFloat(double d) {
    // NaN and the infinities skip this branch, since the cast carries them over. A finite 3.5e38
    // lies above the halfway point and becomes infinity, while a double just past FLT_MAX but
    // below halfway becomes FLT_MAX.
    if (std::isfinite(d) && std::fabs(d) > FLT_MAX) {
        // Half a unit in the last place above FLT_MAX rounds up, to the infinity.
        const double halfway = static_cast<double>(FLT_MAX) + std::ldexp(1.0, 103);
        const float magnitude = std::fabs(d) >= halfway ? INFINITY : FLT_MAX;
        return d < 0 ? -magnitude : magnitude;
    }
    return static_cast<float>(d);
}

void ReverseBytes(uint8_t* raw, int32_t n) { std::reverse(raw, raw + n); }

// Subtracting from the buffer size avoids adding to a huge index, which could overflow. With 8
// bytes and a 4-byte element the last accepted index is 4; a buffer smaller than the element makes
// the right side negative, so no index passes.
bool InsideBytes(const IBuffer* bytes, int64_t byteIndex, int32_t size) {
    return byteIndex >= 0 && byteIndex <= static_cast<int64_t>(bytes->size) - size;
}

}  // namespace

// Does the conversion that can run script, before any buffer is touched. BigInt kinds take a
// BigInt and the rest a Number; an int32 value is already a Number and is returned as it stands.
// WriteElement can then convert the result again without further side effects.
twval ToElementNumeric(const ElementKind& kind, const twval& value) {
    if (kind.IsBigInt()) return JS_ToBigInt(value);
    if (ValueIsInt32(value)) return value;
    return BoxDouble(JS_ToNumber(value));
}

// Reads one element at a byte position, which need not be aligned: the bytes go through a local
// array and memcpy, not through a typed pointer. A position where the whole element does not fit
// gives undefined.
twval ReadElement(const IBuffer* bytes, int64_t byteIndex, const ElementKind& kind, bool littleEndian) {
    if (!InsideBytes(bytes, byteIndex, kind.size)) return kUndefined;
    uint8_t raw[8];
    std::memcpy(raw, bytes->data + byteIndex, static_cast<size_t>(kind.size));
    // The cases below copy raw straight into native numbers, so it must be in the host's byte
    // order, taken here to be little-endian.
    if (!littleEndian) ReverseBytes(raw, kind.size);
    switch (kind.id) {
        // The cast restores the sign: byte 0xFF reads as -1 here and as 255 in the unsigned cases.
        case kElementInt8: return BoxInt32(static_cast<int8_t>(raw[0]));
        case kElementUint8:
        case kElementUint8Clamped: return BoxInt32(raw[0]);
        case kElementInt16: {
            int16_t v;
            std::memcpy(&v, raw, 2);
            return BoxInt32(v);
        }
        case kElementUint16: {
            uint16_t v;
            std::memcpy(&v, raw, 2);
            return BoxInt32(v);
        }
        case kElementInt32: {
            int32_t v;
            std::memcpy(&v, raw, 4);
            return BoxInt32(v);
        }
        case kElementUint32: {
            uint32_t v;
            std::memcpy(&v, raw, 4);
            // Values above INT32_MAX need a double. 4294967295 boxed as an int32 would read as -1.
            return v <= INT32_MAX ? BoxInt32(static_cast<int32_t>(v)) : BoxDouble(v);
        }
        case kElementBigInt64: {
            int64_t v;
            std::memcpy(&v, raw, 8);
            return BoxBigInt(BigIntFromInt64(v));
        }
        case kElementBigUint64: {
            uint64_t v;
            std::memcpy(&v, raw, 8);
            return BoxBigInt(BigIntFromUint64(v));
        }
        case kElementFloat32: {
            float v;
            std::memcpy(&v, raw, 4);
            return BoxDouble(v);
        }
        case kElementFloat64: {
            double v;
            std::memcpy(&v, raw, 8);
            return BoxDouble(v);
        }
    }
    return kUndefined;
}

// Writes one element, converting the value to the kind's byte pattern first. Signed and unsigned
// kinds of one width share a case, because they store the same bits and differ just in how
// ReadElement interprets them. A position where the element does not fit is ignored before the
// value is converted.
void WriteElement(IBuffer* bytes, int64_t byteIndex, const ElementKind& kind, const twval& value, bool littleEndian) {
    if (!InsideBytes(bytes, byteIndex, kind.size)) return;
    uint8_t raw[8];
    switch (kind.id) {
        case kElementInt8:
        // Keeps the low 8 bits, so 300 is stored as 44 and -1 as 255.
        case kElementUint8: raw[0] = static_cast<uint8_t>(TruncateElementInt32(JS_ToNumber(value))); break;
        // This kind saturates where the other byte kinds wrap: 300 is stored as 255 and -5 as 0.
        case kElementUint8Clamped: raw[0] = JS_ToUint8Clamp(value); break;
        case kElementInt16:
        case kElementUint16: {
            // Keeps the low 16 bits: 70000 is stored as 4464. Going through unsigned types makes
            // the wrap well defined for negative numbers too.
            const auto v = static_cast<uint16_t>(static_cast<uint32_t>(TruncateElementInt32(JS_ToNumber(value))));
            std::memcpy(raw, &v, 2);
            break;
        }
        case kElementInt32:
        case kElementUint32: {
            const auto v = static_cast<uint32_t>(TruncateElementInt32(JS_ToNumber(value)));
            std::memcpy(raw, &v, 4);
            break;
        }
        case kElementBigInt64:
        case kElementBigUint64: {
            // Both conversions reduce the BigInt to 64 bits; the result is carried as an int64
            // because what matters from here on is the bit pattern.
            const int64_t v = Int64KindValue(kind.id == kElementBigInt64 ? JS_ToBigInt64(value) : JS_ToBigUint64(value));
            std::memcpy(raw, &v, 8);
            break;
        }
        case kElementFloat32: {
            const float v = RoundToFloat(JS_ToNumber(value));
            std::memcpy(raw, &v, 4);
            break;
        }
        case kElementFloat64: {
            const double v = JS_ToNumber(value);
            std::memcpy(raw, &v, 8);
            break;
        }
    }
    // Mirrors ReadElement: raw is in host order up to this point, and big-endian output needs it
    // turned round before the copy.
    if (!littleEndian) ReverseBytes(raw, kind.size);
    std::memcpy(bytes->data + byteIndex, raw, static_cast<size_t>(kind.size));
}

// Takes a buffer value where ReadElement takes the bytes. A value that yields no bytes raises a
// TypeError, whereas an index outside the bytes gives undefined.
twval GetValueFromBuffer(const twval& buffer, int64_t byteIndex, const ElementKind& kind, bool littleEndian) {
    const IBuffer* bytes = ArrayBufferBytes(buffer);
    if (!bytes) RaiseScriptError(kTypeError, kBufferTypeError);
    return ReadElement(bytes, byteIndex, kind, littleEndian);
}

void SetValueInBuffer(const twval& buffer, int64_t byteIndex, const ElementKind& kind, const twval& value,
                      bool littleEndian) {
    IBuffer* bytes = ArrayBufferBytes(buffer);
    if (!bytes) RaiseScriptError(kTypeError, kBufferTypeError);
    WriteElement(bytes, byteIndex, kind, value, littleEndian);
}

// ---- the typed array object ----

VXTypedArray::VXTypedArray() : TaggedInherit(&kTypedArrayOps) {}

// The buffer field is a native pointer that the base class does not know of, so it is marked here.
// It is null as long as no buffer has been attached.
void VXTypedArray::Trace() {
    VXObjectBase::Trace();
    if (buffer) GCMarkObject(buffer);
}

// Records the view twice: in native fields, which element access uses, and in properties under the
// internal atoms, which property lookups see. The two copies have to agree, so a change of buffer
// or extent must go through here.
void VXTypedArray::Attach(VXObjectBase* bufferObject, int64_t offset, int64_t byteLengthValue, int64_t lengthValue) {
    buffer = bufferObject;
    byteOffset = offset;
    byteLength = byteLengthValue;
    length = lengthValue;
    PutObjectPropertyByAtom(gBinaryAtoms.viewedArrayBuffer, bufferObject, kAttrRegistration);
    PutOwnProperty(gBinaryAtoms.byteLength, BoxInt32(static_cast<int32_t>(byteLengthValue)), kAttrRegistration);
    PutOwnProperty(gBinaryAtoms.byteOffset, BoxInt32(static_cast<int32_t>(offset)), kAttrRegistration);
    PutOwnProperty(gBinaryAtoms.arrayLength, BoxInt32(static_cast<int32_t>(lengthValue)), kAttrRegistration);
}

// The address of the operations table is the type tag. A script object that copies the properties
// of a typed array is therefore not taken for one, and an object given this table must really be a
// VXTypedArray for the cast to hold.
VXTypedArray* AsTypedArray(const twval& value) {
    VXObjectBase* o = ValueToObjectOrNull(value);
    return o && o->ops == &kTypedArrayOps ? static_cast<VXTypedArray*>(o) : nullptr;
}

// Also rejects a real typed array whose buffer no longer has bytes, so callers get an object that
// is usable at the moment of return. Script that runs later can change that.
VXTypedArray* ValidateTypedArray(const twval& value) {
    VXTypedArray* o = AsTypedArray(value);
    if (!o || !o->Bytes()) JS_ThrowTypeError("ES2020 - 22.2.3.5.1 - 4");
    return o;
}

// The buffer is checked before the index, so a view without bytes throws even for an index past
// the end, while a live view gives undefined. With byteOffset 8 and 4-byte elements, index 3 reads
// at byte 20.
twval TypedArrayGetElement(VXTypedArray* o, int64_t index) {
    const IBuffer* bytes = o->Bytes();
    if (!bytes) JS_ThrowTypeError("ES2020 - 9.4.5.10 - 6");
    if (index < 0 || index >= o->length) return kUndefined;
    return ReadElement(bytes, o->byteOffset + index * o->kind->size, *o->kind, true);
}

void TypedArraySetElement(VXTypedArray* o, int64_t index, const twval& value) {
    // The value is converted first, so its side effects happen whatever the index.
    const twval numeric = ToElementNumeric(*o->kind, value);
    // Fetched after the conversion, because valueOf or the like can run script that detaches the
    // buffer. A pointer taken earlier could be stale.
    IBuffer* bytes = o->Bytes();
    if (!bytes) JS_ThrowTypeError("ES2020 - 9.4.5.10 - 6");
    // A write past the end is dropped without an error.
    if (index < 0 || index >= o->length) return;
    WriteElement(bytes, o->byteOffset + index * o->kind->size, *o->kind, numeric, true);
}

namespace {

// An element key of [[Get]], [[Set]] and [[GetOwnProperty]]: a name with leading digits, taken as
// an unsigned 32-bit index ("-1" lands past every end).
bool ElementKey(uint32_t atom, int64_t* index) {
    if (AtomIsSymbol(atom)) return false;
    const std::optional<int64_t> i = AtomToIndex(atom);
    // False sends the callers to the ordinary property path.
    if (!i) return false;
    *index = static_cast<uint32_t>(static_cast<uint64_t>(*i));
    return true;
}

// A numeric key of [[HasProperty]] and [[DefineOwnProperty]]: CanonicalNumericIndexString.
bool NumericKey(uint32_t atom, double* n) {
    if (AtomIsSymbol(atom)) return false;
    // Canonical means that the text prints back the same, or is "-0". "1.5" is thus a numeric key,
    // though not a valid index, while "1.50" and "foo" are ordinary names.
    const twval numeric = JS_CanonicalNumericIndexString(BoxCString(AtomName(atom)));
    if (numeric == kUndefined) return false;
    *n = JS_ToNumber(numeric);
    return true;
}

// With length 4, 3 is valid and 4, 1.5 and NaN are not.
bool ValidIntegerIndex(VXTypedArray* o, double n) {
    if (!std::isfinite(n) || std::trunc(n) != n) return false;
    // Negative zero compares equal to 0, so the range test below would let it through; its sign
    // bit has to be looked at.
    if (n == 0 && std::signbit(n)) return false;
    return n >= 0 && n < static_cast<double>(o->length);
}

// The cast is unchecked. It relies on being reached through kTypedArrayOps or the element hooks
// registered together with that table.
VXTypedArray* Self(VXObjectBase* o) { return static_cast<VXTypedArray*>(o); }

twval TypedGet(VXObjectBase* o, uint32_t atom, twval receiver, PropertySlotCache* cache) {
    // An element key ends here even when it is past the end: the result is undefined and the
    // prototype chain is not searched.
    if (int64_t i; ElementKey(atom, &i)) return TypedArrayGetElement(Self(o), i);
    return OrdinaryGet(o, atom, receiver, cache);
}

bool TypedSet(VXObjectBase* o, twval value, uint32_t atom, VXObjectBase*, PropertySlotCache* cache) {
    if (int64_t i; ElementKey(atom, &i)) {
        TypedArraySetElement(Self(o), i, value);
        // Reports success even if the index was past the end and the write was dropped.
        return true;
    }
    return OrdinarySet(o, value, atom, o, cache);
}

PropertyDescriptor* TypedGetOwnProperty(PropertyDescriptor* out, VXObjectBase* o, uint32_t atom,
                                        PropertySlotCache* cache) {
    if (int64_t i; ElementKey(atom, &i)) {
        const twval v = TypedArrayGetElement(Self(o), i);
        *out = v == kUndefined ? PropertyDescriptor::Absent() : PropertyDescriptor::Data(v, kAttrDefault);
        return out;
    }
    return OrdinaryGetOwnProperty(out, o, atom, cache);
}

// Numeric keys are settled here, by writing the element or refusing, and are not stored as
// ordinary properties. Other keys take the ordinary path.
bool TypedDefineOwnProperty(VXObjectBase* o, uint32_t atom, const PropertyDescriptor& desc) {
    double n;
    if (!NumericKey(atom, &n)) return OrdinaryDefineOwnProperty(o, atom, desc);
    if (!ValidIntegerIndex(Self(o), n)) return false;
    // ResolveKind changes the descriptor, so it works on a copy of the caller's.
    PropertyDescriptor d = desc;
    d.ResolveKind();
    if (d.HasGetter() || d.HasSetter()) return false;
    // Refuses an attribute that is present and false. One left out is accepted, so a descriptor
    // with just a value works.
    if ((d.attributes & kAttrEnumerablePresent) && !d.Enumerable()) return false;
    if ((d.attributes & kAttrWritablePresent) && !d.Writable()) return false;
    TypedArraySetElement(Self(o), static_cast<int64_t>(n), d.HasValue() ? d.value : kUndefined);
    return true;
}

bool TypedHasProperty(VXObjectBase* o, uint32_t atom) {
    double n;
    // The length alone decides for a numeric key. On an array of length 4, "5" is absent whatever
    // the prototype holds.
    if (NumericKey(atom, &n)) return ValidIntegerIndex(Self(o), n);
    return OrdinaryHasProperty(o, atom);
}

// A canonical array index: decimal text that prints back the same and is below 2^32 - 1.
bool IsArrayIndexText(const char* text) {
    // Refuses empty text and leading zeros: "0" is an index and "01" is not.
    if (!*text || (text[0] == '0' && text[1])) return false;
    uint64_t n = 0;
    for (const char* p = text; *p; p++) {
        // Stopping after 11 digits keeps n far from overflowing 64 bits, and the final comparison
        // rejects what is still too large.
        if (*p < '0' || *p > '9' || p - text > 10) return false;
        n = n * 10 + static_cast<uint64_t>(*p - '0');
    }
    return n < 4294967295u;
}

// Lists the element indexes first, in ascending order and as strings, then the ordinary keys after
// filtering. Symbol keys are not strings, so they pass the filter untouched.
void TypedOwnPropertyKeys(VXObjectBase* o, std::vector<twval>& keys) {
    for (int64_t i = 0; i < Self(o)->length; i++) keys.push_back(BoxStdString(std::to_string(i)));
    std::vector<twval> own;
    OrdinaryOwnPropertyKeys(o, own);
    for (const twval& key : own) {
        if (const VXString* s = ValueToStringLeaf(key)) {
            const char* text = s->Text();
            const size_t n = std::strlen(text);
            // The loop above has already listed the valid indexes, so an index-like own key would
            // appear twice.
            if (IsArrayIndexText(text)) continue;
            // Hides names in double brackets, the form used for internal slots kept as properties.
            // The length test keeps the two reads from the end within the text; "[[]]" is the
            // shortest match.
            if (n >= 4 && text[0] == '[' && text[1] == '[' && text[n - 1] == ']' && text[n - 2] == ']') continue;
        }
        keys.push_back(key);
    }
}

// Element access by integer, without making an atom for the key. An index too large for int64
// turns negative in the cast and is handled as out of range.
twval ElementGetHook(VXObjectBase* o, uint64_t index) {
    return TypedArrayGetElement(Self(o), static_cast<int64_t>(index));
}

void ElementSetHook(VXObjectBase* o, uint64_t index, twval value) {
    TypedArraySetElement(Self(o), static_cast<int64_t>(index), value);
}

}  // namespace

// The entries are positional and must follow the member order of ObjectOps. The table's address
// also serves as the type tag tested by AsTypedArray.
const ObjectOps kTypedArrayOps = {
    TypedGet,
    TypedSet,
    TypedGetOwnProperty,
    OrdinaryDelete,
    TypedDefineOwnProperty,
    OrdinarySetPrototypeOf,
    OrdinaryGetPrototypeOf,
    TypedOwnPropertyKeys,
    TypedHasProperty,
    OrdinaryIsExtensible,
    OrdinaryPreventExtensions,
};

// ---- construction ----

namespace {

// Set by EsTypedArrayInit. This is the fallback prototype for new instances of every kind, since
// the eleven constructors share it.
VXObjectBase* gTypedArrayPrototype = nullptr;
CScriptRef* gTypedArrayConstructor = nullptr;
// The constructor of each kind as it was at start, by kind number.
CScriptRef* gKindConstructors[11] = {};

// Printed as a double, so a length of 5000000000 appears as "5000000000.000000".
[[noreturn]] void RaiseLengthTooLarge(const ElementKind& kind, int64_t length) {
    char message[128];
    std::snprintf(message, sizeof message, "%s length is too large %f", kind.name, static_cast<double>(length));
    JS_ThrowRangeError(message);
}

// Gives the array a new buffer of its own, viewed from offset 0. Dividing the limit by the element
// size tests the length before the product is formed.
void AllocateTypedArrayBuffer(VXTypedArray* o, int64_t length) {
    // Byte lengths are worked out in 64 bits: a count whose bytes pass what a buffer holds is refused.
    if (length > kArrayBufferMaxByteLength / o->kind->size) RaiseLengthTooLarge(*o->kind, length);
    const int64_t byteLength = length * o->kind->size;
    o->Attach(AllocateArrayBuffer(ArrayBufferConstructor(), byteLength), 0, byteLength, length);
}

// A new typed array of F's kind and prototype; a length of -1 leaves it without a buffer for the
// caller to attach one.
VXTypedArray* AllocateTypedArray(const twval& f, int64_t length) {
    VXObjectBase* fo = ValueToObjectOrNull(f);
    // The kind comes from a name property on the constructor, which EsTypedArrayInit puts on the
    // eleven concrete constructors. The abstract one gets no such property there, so constructing
    // it directly fails at the string check.
    const twval nameValue = fo ? fo->GetPropertyByAtom(gBinaryAtoms.typedArrayName) : kUnset;
    VXString* name = ExpectString(nameValue, "expected string");
    const ElementKind* kind = FindElementKind(name->Text());
    if (!kind) RaiseError("expected string");
    auto* o = new VXTypedArray();
    o->SetPrototypeRaw(BoxObject(JS_GetPrototypeFromConstructor(f, gTypedArrayPrototype)));
    o->extensible = 1;
    o->kind = kind;
    o->PutOwnProperty(gBinaryAtoms.typedArrayName, nameValue, kAttrRegistration);
    o->PutOwnProperty(gBinaryAtoms.contentType, BoxInt32(kind->IsBigInt() ? 1 : 0), kAttrRegistration);
    if (length < 0) {
        // Placeholders that describe an empty view until Attach overwrites the same four
        // properties.
        o->PutOwnProperty(gBinaryAtoms.viewedArrayBuffer, kUndefined, kAttrRegistration);
        o->PutOwnProperty(gBinaryAtoms.byteLength, BoxInt32(0), kAttrRegistration);
        o->PutOwnProperty(gBinaryAtoms.byteOffset, BoxInt32(0), kAttrRegistration);
        o->PutOwnProperty(gBinaryAtoms.arrayLength, BoxInt32(0), kAttrRegistration);
    } else {
        AllocateTypedArrayBuffer(o, length);
    }
    return o;
}

int32_t StoredBufferLength(VXObjectBase* buffer) {
    const twval v = buffer->GetPropertyByAtom(gBinaryAtoms.arrayBufferLength);
    // The length is normally an int32. A missing property becomes undefined and so counts as 0.
    return ValueIsInt32(v) ? ValueInt32(v) : static_cast<int32_t>(JS_ToInteger(UnsetToUndefined(v)));
}

void InitializeFromBuffer(VXTypedArray* o, VXObjectBase* buffer, int32_t argc, twval* argv) {
    const int64_t size = o->kind->size;
    // Both arguments are converted before the buffer is examined, because a conversion can run
    // script that detaches it. The offset is in bytes, the length in elements.
    const int64_t offset = argc >= 2 ? TruncateElementInt32(JS_ToNumber(argv[1])) : 0;
    const bool lengthGiven = argc >= 3;
    const int64_t newLength = lengthGiven ? TruncateElementInt32(JS_ToNumber(argv[2])) : 0;
    if (HasNoBufferData(BoxObject(buffer))) JS_ThrowRangeError("ES2020 - 22.2.4.5 - 9");
    const int64_t bufferByteLength = StoredBufferLength(buffer);
    int64_t newByteLength;
    if (lengthGiven) {
        newByteLength = newLength * size;
        // For an Int32Array on 16 bytes with offset 4, length 3 needs 12 bytes and just fits;
        // length 4 would end at byte 20 and throws.
        if (offset + newByteLength > bufferByteLength) JS_ThrowRangeError("ES2020 - 22.2.4.5 - 12.b");
    } else {
        if (bufferByteLength % size != 0) JS_ThrowRangeError("ES2020 - 22.2.4.5 - 11.a");
        // Without a length the view runs to the end of the buffer: 16 bytes from offset 4 leave
        // 12, or three 4-byte elements.
        newByteLength = bufferByteLength - offset;
        if (newByteLength < 0) JS_ThrowRangeError("ES2020 - 22.2.4.5 - 11.c");
    }
    o->Attach(buffer, offset, newByteLength, newByteLength / size);
}

// Copies into a new buffer, so the two arrays do not share storage afterwards. The copy covers the
// source's view, not its whole buffer, and starts at offset 0 in the result.
void InitializeFromTypedArray(VXTypedArray* o, VXTypedArray* src) {
    const twval srcData = src->buffer ? BoxObject(src->buffer) : kUndefined;
    if (!src->Bytes()) JS_ThrowTypeError("ES2020 - 22.2.4.3 - 7");
    const int64_t elementLength = src->length;
    const int64_t elementSize = o->kind->size;
    if (elementLength > kArrayBufferMaxByteLength / elementSize) RaiseLengthTooLarge(*o->kind, elementLength);
    const int64_t byteLength = elementLength * elementSize;
    // A shared source buffer gets a plain ArrayBuffer for the copy; otherwise the source buffer's
    // species decides which constructor makes it.
    const twval bufferConstructor = IsSharedArrayBuffer(srcData)
                                        ? ArrayBufferConstructor()
                                        : JS_SpeciesConstructor(src->buffer, ArrayBufferConstructor());
    VXObjectBase* data;
    // With equal kinds the bytes can be cloned as they are, with no conversion of single elements.
    if (src->kind == o->kind) {
        data = CloneArrayBuffer(srcData, src->byteOffset, byteLength, bufferConstructor);
    } else {
        data = AllocateArrayBuffer(bufferConstructor, byteLength);
        if (src->kind->IsBigInt() != o->kind->IsBigInt()) JS_ThrowTypeError("ES2020 - 22.2.4.3 - 19.c");
        // Fetched again, since the species lookup and the buffer's constructor can run script that
        // detaches the source after the first check.
        const IBuffer* from = src->Bytes();
        IBuffer* to = ArrayBufferBytesOf(data);
        if (!from) JS_ThrowTypeError("ES2020 - 22.2.4.3 - 7");
        int64_t srcByte = src->byteOffset, targetByte = 0;
        for (int64_t k = 0; k < elementLength; k++) {
            WriteElement(to, targetByte, *o->kind, ReadElement(from, srcByte, *src->kind, true), true);
            // Each cursor advances by its own element size: from Int8Array to Float64Array the
            // source moves 1 byte and the target 8.
            srcByte += src->kind->size;
            targetByte += elementSize;
        }
    }
    o->Attach(data, 0, byteLength, elementLength);
}

// The values are collected in full beforehand, so the length is known before the buffer is
// allocated. Each value is converted as it is written, and a failing conversion ends the
// construction.
void InitializeFromValues(VXTypedArray* o, const std::vector<twval>& values) {
    AllocateTypedArrayBuffer(o, static_cast<int64_t>(values.size()));
    for (size_t k = 0; k < values.size(); k++) TypedArraySetElement(o, static_cast<int64_t>(k), values[k]);
}

void InitializeFromArrayLike(VXTypedArray* o, VXObjectBase* source) {
    // The length is read once, so a getter that changes the source during the loop does not change
    // the number of elements.
    const int64_t length = JS_LengthOfArrayLike(BoxObject(source));
    AllocateTypedArrayBuffer(o, length);
    for (int64_t k = 0; k < length; k++) {
        // A hole is written as undefined, which becomes NaN in a float array and 0 in an integer
        // one, and throws for a BigInt kind.
        const twval v = UnsetToUndefined(source->OpGet(InternAtomFromValue(k)));
        TypedArraySetElement(o, k, v);
    }
}

twval TypedArrayCall(twval, twval, int32_t, twval*) { JS_ThrowTypeError("ES2020 - 22.2.4 - 1"); }

// Shared by the abstract constructor and the eleven kinds; f tells them apart through
// AllocateTypedArray. The first argument picks the source: none, a length, a typed array, a
// buffer, an iterable or an array-like object.
twval TypedArrayConstruct(twval f, twval, int32_t argc, twval* argv) {
    NativeCallScope call(kUndefined, f, argc, argv);
    if (argc == 0) return BoxObject(AllocateTypedArray(f, 0));
    // A script array may be a bare array value: it counts as an object, through its wrapper.
    if (!JS_IsObject(argv[0])) {
        // A primitive is a length, also in the form of text: "3" makes three elements.
        const double length = ValueDouble(JS_ToIndex(argv[0]));
        return BoxObject(AllocateTypedArray(f, static_cast<int64_t>(length)));
    }
    VXObjectBase* first = ES_ToObject(argv[0]);
    call.Handles().HoldObject(first);
    // Allocated without a buffer, since each branch below works out its own extent and attaches
    // one. It is held because those branches can run script and trigger a collection.
    VXTypedArray* o = AllocateTypedArray(f, -1);
    call.Handles().HoldObject(o);
    // Has to come before the name test below, as real typed arrays carry the name property too.
    if (VXTypedArray* src = AsTypedArray(argv[0])) {
        InitializeFromTypedArray(o, src);
    } else if (UnsetToUndefined(first->OpGet(gBinaryAtoms.typedArrayName)) != kUndefined) {
        // A script object that only claims a name has no elements to copy.
        JS_ThrowTypeError("ES2020 - 22.2.4.3 - 7");
    } else if (first->HasOwnPropertyByAtom(gBinaryAtoms.arrayBufferData)) {
        InitializeFromBuffer(o, first, argc, argv);
    } else {
        const twval usingIterator = JS_GetMethod(argv[0], gSymbols.iterator);
        if (usingIterator == kUndefined) {
            InitializeFromArrayLike(o, first);
        } else {
            std::vector<twval> values;
            // Registered while still empty, so that values are protected as the iteration adds
            // them; the iterator's script can trigger a collection.
            call.Handles().HoldVector(values);
            JS_IterableToList(values, argv[0], usingIterator);
            InitializeFromValues(o, values);
        }
    }
    return BoxObject(o);
}

// ---- %TypedArray%.from and .of ----

twval ThisArgument(const twval& thisArg) {
    // An undefined this becomes the global object; an object is passed as it is and other values
    // go through ES_ToObject.
    if (thisArg == kUndefined) return BoxObject(CurrentThread().globalObject);
    if (ValueToObjectOrNull(thisArg)) return thisArg;
    return BoxObject(ES_ToObject(thisArg));
}

twval From(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    MethodSelf(self, "from");
    if (!JS_IsConstructor(self)) JS_ThrowTypeError("ES2020 - 22.2.2.1 - 2");
    const twval source = ArgOrUndefined(argc, argv, 0);
    const twval mapfn = ArgOrUndefined(argc, argv, 1);
    const bool mapping = mapfn != kUndefined;
    const twval thisArg = call.Handles().Hold(ThisArgument(ArgOrUndefined(argc, argv, 2)));
    const twval usingIterator = JS_GetMethod(source, gSymbols.iterator);
    std::vector<twval> values;
    call.Handles().HoldVector(values);
    VXObjectBase* arrayLike = nullptr;
    int64_t length;
    if (usingIterator != kUndefined) {
        // The iterator is drained before the target exists, because the target's constructor needs
        // the length. An array-like source is instead read element by element in the loop below.
        JS_IterableToList(values, source, usingIterator);
        length = static_cast<int64_t>(values.size());
    } else {
        arrayLike = ES_ToObject(source);
        call.Handles().HoldObject(arrayLike);
        length = JS_LengthOfArrayLike(BoxObject(arrayLike));
    }
    // A double, since an array-like length can exceed int32.
    twval lengthValue = BoxDouble(static_cast<double>(length));
    VXTypedArray* target = TypedArrayCreate(self, 1, &lengthValue);
    call.Handles().HoldObject(target);
    for (int64_t k = 0; k < length; k++) {
        twval v = arrayLike ? UnsetToUndefined(arrayLike->OpGet(InternAtomFromValue(k))) : values[k];
        if (mapping) {
            twval args[2] = {v, BoxDouble(static_cast<double>(k))};
            // Mapping and writing alternate: element k is stored before the callback sees element
            // k + 1. The callback gets the value and its index.
            v = InvokeFunctionCollecting(thisArg, mapfn, 2, args, call.Collecting());
        }
        TypedArraySetElement(target, k, v);
    }
    return BoxObject(target);
}

twval Of(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    if (!JS_IsConstructor(self)) JS_ThrowTypeError("ES2020 - 22.2.2.2 - 4");
    if (!ValueToObjectOrNull(self)) RaiseScriptError(kTypeError, kBufferTypeError);
    // The argument count is the length, so of(7, 8) makes an array of two elements.
    twval lengthValue = BoxInt32(argc);
    VXTypedArray* o = TypedArrayCreate(self, 1, &lengthValue);
    for (int32_t k = 0; k < argc; k++) TypedArraySetElement(o, k, argv[k]);
    return BoxObject(o);
}

}  // namespace

// The constructor can be a script's own and return anything, so its result is validated rather
// than trusted to be a typed array.
VXTypedArray* TypedArrayCreate(const twval& constructor, int32_t argc, twval* argv) {
    if (!JS_IsConstructor(constructor)) JS_ThrowTypeError("ES2020 - 7.3.13 - not a constructor");
    const twval created = JS_Construct(constructor, kUnset, argc, argv);
    VXTypedArray* o = ValidateTypedArray(created);
    // A single numeric argument is a requested length. The result may be longer but not shorter,
    // as callers go on to write that many elements. Other argument lists, such as a buffer with an
    // offset, skip the test.
    if (argc == 1 && JS_IsNumber(argv[0]) && static_cast<double>(o->length) < JS_ToNumber(argv[0]))
        JS_ThrowTypeError("ES2020 - 22.2.4.6 - 3.a");
    return o;
}

VXTypedArray* TypedArraySpeciesCreate(VXTypedArray* exemplar, int32_t argc, twval* argv) {
    // Taken from the constructors saved at start, so a script that replaces a global such as
    // Int8Array does not change the default.
    const twval defaultConstructor = BoxObject(gKindConstructors[exemplar->kind->id]);
    twval constructor = JS_SpeciesConstructor(exemplar, defaultConstructor);
    // %TypedArray% makes nothing itself: the exemplar's own kind stands in for it.
    if (ValueToObjectOrNull(constructor) == gTypedArrayConstructor) constructor = defaultConstructor;
    VXTypedArray* result = TypedArrayCreate(constructor, argc, argv);
    // Species may pick another kind, but Number and BigInt elements do not convert into each
    // other, so both arrays must be on the same side.
    if (result->kind->IsBigInt() != exemplar->kind->IsBigInt()) JS_ThrowTypeError("ES2020 - 22.2.4.7 - 6");
    return result;
}

void InstallTypedArrayPrototypeMembers(VXObjectBase* prototype);

void EsTypedArrayInit() {
    // Comes first, because the constructors defined below store properties under these atoms.
    InternBinaryAtoms();
    VXObjectBase* prototype = FindOrMakeHiddenPrototype("[[Object]]", "[[TypedArray]]", kAttrRegistration);
    InstallTypedArrayPrototypeMembers(prototype);

    CScriptRef* abstract = DefineConstructor("[[TypedArray]]", TypedArrayCall, TypedArrayConstruct, 0,
                                             "@@TypedArray@@", kAttrRegistration);
    DefineAccessorProperty(abstract, gSymbols.species, SpeciesGetter, nullptr, "[Symbol.species]",
                           kAttrBuiltinAccessor);
    DefineNativeFunction(abstract, InternAtom("from"), From, 3, "from", kAttrBuiltinMethod);
    DefineNativeFunction(abstract, InternAtom("of"), Of, 0, "of", kAttrBuiltinMethod);

    VXObjectBase* global = CurrentThread().globalObject;
    // Both objects are read back from the global object, where the calls above put them under
    // internal names, so these lines must follow them.
    gTypedArrayPrototype = ExpectObject(global->GetPropertyByName("[[TypedArray]]"), "expected object");
    gTypedArrayConstructor = ValueToFunction(global->GetPropertyByName("@@TypedArray@@"));
    GCAddPermanentRoot(gTypedArrayPrototype);
    GCAddPermanentRoot(gTypedArrayConstructor);

    const uint32_t prototypeAtom = InternAtom("prototype");
    for (const ElementKind& kind : kElementKinds) {
        CScriptRef* f = NewNativeFunction(TypedArrayCall, 0, true, "");
        f->constructHook = TypedArrayConstruct;
        // Chaining to the abstract constructor is how the eleven kinds inherit `from`, `of` and
        // the species getter.
        f->SetPrototypeRaw(BoxObject(gTypedArrayConstructor));
        f->PutObjectPropertyByAtom(prototypeAtom, gTypedArrayPrototype, kAttrLocked);
        DefineInt32Constant(f, InternAtom("BYTES_PER_ELEMENT"), static_cast<uint32_t>(kind.size), kAttrDefault);
        // AllocateTypedArray reads this name to find the kind, so it must match an entry of
        // kElementKinds.
        f->PutOwnProperty(gBinaryAtoms.typedArrayName, BoxCString(kind.name), kAttrLocked);
        global->PutObjectPropertyByName(kind.name, f, kAttrBuiltinMethod);
        gKindConstructors[kind.id] = f;
        GCAddPermanentRoot(f);
    }
    // Pairs the hooks with the operations table, whose objects they may cast without a check.
    // Installed last, when the constructors are complete.
    gIndexedElementHooks = IndexedElementHooks{&kTypedArrayOps, ElementGetHook, ElementSetHook};
}

}  // namespace tw
