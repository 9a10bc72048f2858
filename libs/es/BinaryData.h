// The script objects over raw bytes: ArrayBuffer and SharedArrayBuffer, the typed arrays with their
// shared prototype, DataView and Atomics, and the element machinery they share. A buffer object's
// native slot holds its data leaf, which embeds the byte store; views read and write inside it and
// never past its ends.
#pragma once

#include <cstdint>

#include "base/buffer/IBuffer.h"
#include "twvm/Object.h"
#include "twvm/Tagged.h"
#include "twvm/Value.h"

namespace tw {

// The bytes of an ArrayBuffer: a grow buffer of exactly the byte length, zero-filled.
class ArrayBufferData : public TaggedInherit<ArrayBufferData, GCLeaf> {
public:
    static constexpr const char* kTypeName = "ArrayBuffer";
    explicit ArrayBufferData(int32_t byteLength);
    void Trace() override {}

    Buffer_Standard bytes;
};

// The same for a SharedArrayBuffer. Scripts run on one thread, so nothing is ever shared; the type
// only tells the two kinds apart (neither is the other).
class SharedArrayBufferData : public TaggedInherit<SharedArrayBufferData, GCLeaf> {
public:
    static constexpr const char* kTypeName = "SharedArrayBuffer";
    explicit SharedArrayBufferData(int32_t byteLength);
    void Trace() override {}

    Buffer_Standard bytes;
};

// What a buffer operation raises when a value holds no buffer data it must have.
inline constexpr const char* kBufferTypeError = "type error";

// The largest byte length the ArrayBuffer constructors accept (exclusive), and the largest any
// buffer may have: the byte store counts in 32 bits.
constexpr int64_t kArrayBufferConstructorLimit = int64_t{1} << 29;
constexpr int64_t kArrayBufferMaxByteLength = INT32_MAX;

// The byte store of a buffer object (or of a data leaf itself), either kind; null when detached or
// when the value is no buffer.
IBuffer* ArrayBufferBytes(const twval& buffer);
IBuffer* ArrayBufferBytesOf(VXObjectBase* buffer);
bool IsSharedArrayBuffer(const twval& value);
// True for a detached buffer and for every value that holds no buffer data.
bool HasNoBufferData(const twval& value);
// A new buffer object of the constructor's prototype (the ArrayBuffer prototype by default),
// without the constructors' size limit; RangeError past kArrayBufferMaxByteLength.
VXObjectBase* AllocateArrayBuffer(const twval& constructor, int64_t byteLength);
// A new ArrayBuffer of `length` bytes copied from the source's bytes at `offset`.
VXObjectBase* CloneArrayBuffer(const twval& source, int64_t offset, int64_t length, const twval& constructor);
// %ArrayBuffer% as it was at start.
twval ArrayBufferConstructor();

// The kinds of element, numbered as the language's table of typed arrays orders them.
enum ElementKindId : int32_t {
    kElementInt8 = 0,
    kElementUint8 = 1,
    kElementUint8Clamped = 2,
    kElementInt16 = 3,
    kElementUint16 = 4,
    kElementInt32 = 5,
    kElementUint32 = 6,
    kElementBigInt64 = 7,
    kElementBigUint64 = 8,
    kElementFloat32 = 9,
    kElementFloat64 = 10,
};

struct ElementKind {
    const char* name;  // the constructor's name
    ElementKindId id;
    int32_t size;
    bool IsBigInt() const { return id == kElementBigInt64 || id == kElementBigUint64; }
    // The kinds Atomics accepts besides the BigInt ones.
    bool IsUnclampedInteger() const { return id <= kElementUint32 && id != kElementUint8Clamped; }
};

// The eleven kinds in the order of their names' bytes.
extern const ElementKind kElementKinds[11];
const ElementKind* FindElementKind(const char* name);
const ElementKind& ElementKindById(ElementKindId id);

// Truncation to 32 bits as typed arrays store integers: NaN and the infinities give 0, other numbers
// are cut toward zero, and a number outside the int32 range gives INT32_MIN.
int32_t TruncateElementInt32(double x);

// One element of a buffer's bytes at a byte index: undefined (and no write) when the element does
// not lie wholly inside the buffer. `value` is already a Number or a BigInt as the kind takes.
// TypeError "type error" when the value holds no buffer.
twval GetValueFromBuffer(const twval& buffer, int64_t byteIndex, const ElementKind& kind, bool littleEndian);
void SetValueInBuffer(const twval& buffer, int64_t byteIndex, const ElementKind& kind, const twval& value,
                      bool littleEndian);
// The same on a byte store the caller has found.
twval ReadElement(const IBuffer* bytes, int64_t byteIndex, const ElementKind& kind, bool littleEndian);
void WriteElement(IBuffer* bytes, int64_t byteIndex, const ElementKind& kind, const twval& value, bool littleEndian);
// ToBigInt for the BigInt kinds, else ToNumber.
twval ToElementNumeric(const ElementKind& kind, const twval& value);

// A typed array: an exotic object whose elements live in its buffer's bytes. The fields repeat
// the hidden properties that RequireInternalSlot looks for; both are set once.
class VXTypedArray : public TaggedInherit<VXTypedArray, VXObjectBase> {
public:
    static constexpr const char* kTypeName = "TypedArray";
    VXTypedArray();
    void Trace() override;

    // Sets the view's buffer and lengths, fields and hidden properties alike.
    void Attach(VXObjectBase* bufferObject, int64_t offset, int64_t byteLengthValue, int64_t lengthValue);
    // The view's bytes; null when the buffer is detached.
    IBuffer* Bytes() const { return buffer ? ArrayBufferBytesOf(buffer) : nullptr; }

    const ElementKind* kind = nullptr;
    VXObjectBase* buffer = nullptr;
    int64_t byteOffset = 0;
    int64_t byteLength = 0;
    int64_t length = 0;
};

extern const ObjectOps kTypedArrayOps;
VXTypedArray* AsTypedArray(const twval& value);
// ValidateTypedArray: the view's buffer, TypeError "ES2020 - 22.2.3.5.1 - 4" when detached or when
// the value is no typed array.
VXTypedArray* ValidateTypedArray(const twval& value);
// Element reads and writes by index; a write converts the value first, then ignores an index past
// the end. Detached buffers raise "ES2020 - 9.4.5.10 - 6".
twval TypedArrayGetElement(VXTypedArray* o, int64_t index);
void TypedArraySetElement(VXTypedArray* o, int64_t index, const twval& value);
// Construct(constructor, args) checked to be a typed array (and long enough for a single length).
VXTypedArray* TypedArrayCreate(const twval& constructor, int32_t argc, twval* argv);
// Creation through the exemplar's species; when that leads to %TypedArray% itself, which makes
// nothing, the exemplar's own kind's constructor is used.
VXTypedArray* TypedArraySpeciesCreate(VXTypedArray* exemplar, int32_t argc, twval* argv);

// Hidden names the objects share, interned by the first init.
struct BinaryAtoms {
    uint32_t arrayBufferData;      // "[[ArrayBufferData]]"
    uint32_t arrayBufferLength;    // "[[ArrayBufferByteLength]]"
    uint32_t viewedArrayBuffer;    // "[[ViewedArrayBuffer]]"
    uint32_t typedArrayName;       // "[[TypedArrayName]]"
    uint32_t contentType;          // "[[ContentType]]"
    uint32_t byteLength;           // "[[ByteLength]]"
    uint32_t byteOffset;           // "[[ByteOffset]]"
    uint32_t arrayLength;          // "[[ArrayLength]]"
    uint32_t dataView;             // "[[DataView]]"
};
extern BinaryAtoms gBinaryAtoms;
void InternBinaryAtoms();

// The this value of a method as an object, or the wrapper's conversion message naming `method`
// and "self".
VXObjectBase* MethodSelf(const twval& self, const char* method);
twval SpeciesGetter(twval self, twval callee, int32_t argc, twval* argv);

void EsArrayBufferInit();
void EsSharedArrayBufferInit();
void EsTypedArrayInit();
void EsDataViewInit();
void EsAtomicsInit();

}  // namespace tw
