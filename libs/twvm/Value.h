// The script value: one 64-bit word, a double or a NaN-boxed tag with a 48-bit payload.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace tw {

class TaggedBase;
class TracedGCBase;
class VXObjectBase;
struct BigIntValue;

// Top 16 bits of a boxed word.
enum : uint64_t {
    kTagObject = 0x7ff9,   // script object (VXObjectBase)
    kTagPtr = 0x7ffa,      // raw native pointer, not traced
    kTagInt32 = 0x7ffb,    // 32-bit integer in the low half
    kTagHandle = 0x7ffc,   // tagged-id handle: index in bits 0-15, type byte in bits 32-39
    kTagLeaf = 0x7ffd,     // traced object that is not a script object
    kTagSpecial = 0x7ffe,  // unset, null, undefined, false, true
};

constexpr uint64_t kPayloadMask = 0x0000ffffffffffffull;

struct twval {
    uint64_t bits;

    constexpr uint64_t Tag() const { return bits >> 48; }
    constexpr uint64_t Payload() const { return bits & kPayloadMask; }
    friend constexpr bool operator==(twval a, twval b) { return a.bits == b.bits; }
};
static_assert(sizeof(twval) == 8);

constexpr twval kUnset{0x7ffe000000000001ull};
constexpr twval kNull{0x7ffe000000000002ull};
constexpr twval kUndefined{0x7ffe000000000003ull};
constexpr twval kFalse{0x7ffe800000000000ull};
constexpr twval kTrue{0x7ffe800000000001ull};

// Value kinds; leaves report their traced kind byte, which uses the same numbers.
enum ValueKindId : uint8_t {
    kKindNone = 0,
    kKindNumber = 1,
    kKindString = 2,
    kKindObject = 3,
    kKindInt32 = 4,
    kKindUndefined = 5,
    kKindPtr = 6,
    kKindInt64 = 7,
    kKindNull = 8,
    kKindBool = 9,
    kKindUnset = 10,
    kKindBigInt = 11,
    kKindSymbol = 12,
    kKindNativeClass = 13,
};

// ---- boxing ----

inline twval BoxDouble(double d) {
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    // A NaN keeps only its sign, as the quiet NaN of that sign, so no NaN reads as a tag.
    // (Masking alone would turn a signalling NaN, whose quiet bit is clear, into an infinity.)
    if (d != d) b = (b & 0x8000000000000000ull) | 0x7ff8000000000000ull;
    return twval{b};
}
constexpr twval BoxInt32(int32_t i) { return twval{(kTagInt32 << 48) + static_cast<uint32_t>(i)}; }
constexpr twval BoxBool(bool b) { return b ? kTrue : kFalse; }
inline twval BoxPtr(const void* p) { return twval{(reinterpret_cast<uintptr_t>(p) & kPayloadMask) | (kTagPtr << 48)}; }
twval BoxObject(const VXObjectBase* o);
twval BoxLeaf(const TracedGCBase* leaf);
twval BoxInt64(int64_t v);
// The same, but values from -32768 to 65535 come from leaves shared by the whole process: for
// results that scripts make in bulk (bitwise operators), where a boxed int64 is never changed and
// compares by value, so no script can tell a shared leaf from a new one.
twval BoxInt64Shared(int64_t v);
twval BoxCString(const char* s);
twval BoxStdString(std::string&& s);
twval BoxSymbol(uint32_t atom, const char* description);
twval BoxBigInt(const BigIntValue& v);
// Tagged-id handle of an object kept in its class's own table; the class id must be below 256.
constexpr twval BoxHandle(uint16_t index, uint16_t typeId) {
    return twval{(kTagHandle << 48) | (static_cast<uint64_t>(typeId & 0xff) << 32) | index};
}

// ---- unboxing and tests ----

inline double ValueDouble(const twval& v) {
    double d;
    std::memcpy(&d, &v.bits, sizeof d);
    return d;
}
constexpr int32_t ValueInt32(const twval& v) { return static_cast<int32_t>(static_cast<uint32_t>(v.bits)); }
inline void* ValuePointer(const twval& v) { return reinterpret_cast<void*>(static_cast<uintptr_t>(v.Payload())); }

// Every double (negative ones and the canonical NaNs included) is a number.
constexpr bool ValueIsDouble(const twval& v) { return static_cast<int64_t>(v.bits) <= 0x7ff8ffffffffffffll; }
constexpr bool ValueIsInt32(const twval& v) { return v.Tag() == kTagInt32; }
constexpr bool ValueIsPtr(const twval& v) { return v.Tag() == kTagPtr; }
constexpr bool ValueIsHandle(const twval& v) { return v.Tag() == kTagHandle; }
constexpr bool ValueIsObjectTag(const twval& v) { return v.Tag() == kTagObject; }
constexpr bool ValueIsLeafTag(const twval& v) { return v.Tag() == kTagLeaf; }
constexpr bool ValueIsBool(const twval& v) { return v == kTrue || v == kFalse; }
constexpr bool ValueIsNullish(const twval& v) { return v == kNull || v == kUndefined; }

int64_t UnboxInt64(const twval& v);
// The integer of an int64-kind value: a boxed integer, or a tagged-id handle read as its low 16
// bits (a handle holds no leaf to unbox).
int64_t Int64KindValue(const twval& v);
const BigIntValue& UnboxBigInt(const twval& v);
uint32_t ValueSymbolAtom(const twval& v);
TracedGCBase* ValueToLeafOrNull(const twval& v);
inline VXObjectBase* ValueToObjectOrNull(const twval& v) {
    return ValueIsObjectTag(v) ? static_cast<VXObjectBase*>(ValuePointer(v)) : nullptr;
}
bool ValueIsString(const twval& v);
bool ValueIsNativeLeaf(const twval& v);
bool ValueIsOfType(const twval& v, uint16_t typeId);
const char* ValueCString(const twval& v);
inline twval UnsetToUndefined(const twval& v) { return v == kUnset ? kUndefined : v; }

uint8_t ValueKind(const twval& v);
const char* ValueTypeName(const twval& v);

// Index of a tagged-id handle when its type byte names typeId or a subtype of it; -1 otherwise.
int32_t HandleIndex(const twval& v, uint16_t typeId);

// ---- checked downcasts ----

// The native-slot rule: an object standing for a native object yields that native object.
TaggedBase* ValueToTypeOrNull(const twval& v, uint16_t typeId);
template <class T>
T* ValueAs(const twval& v) {
    return static_cast<T*>(ValueToTypeOrNull(v, T::StaticTypeId()));
}
class VXString;
VXString* ValueToStringLeaf(const twval& v);
VXObjectBase* ExpectObject(const twval& v, const char* message);
VXString* ExpectString(const twval& v, const char* message);

// ---- the record form that record-style native functions use ----

struct ValueRecord {
    uint64_t payload;
    uint32_t kind;  // only the low byte is read
};
ValueRecord ValueToRecord(const twval& v);
twval ValueFromRecord(const ValueRecord& r);

}  // namespace tw
