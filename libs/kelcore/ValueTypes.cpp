/*
 * Classifies script values and converts them, keeping no state between calls. The cheap tests look
 * at the word's tag or its kind, while the array, instance and accessor tests first unwrap an
 * object to its native object or fall back to a leaf. The conversions deal with the cases peculiar
 * to them and hand the rest to the shared argument converters, whose errors pass through. Pointer
 * results are built by one masking helper, and array formatting is the span form of string
 * conversion with the elements copied out first. Type naming reuses the same tests, so their order
 * decides which name wins.
 */
#include "kelcore/ValueTypes.h"

#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "instances/Instance.h"
#include "twvm/Accessor.h"
#include "twvm/Array.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/OwnedData.h"
#include "twvm/StringBuilder.h"
#include "twvm/ValueText.h"

namespace tw {

namespace {

constexpr uint64_t kLow48 = 0x0000ffffffffffffull;

// The mask keeps the upper bits of an address out of the tag. An all-ones 64-bit integer becomes
// payload 0xffffffffffff under the ptr tag instead of overwriting it.
twval PtrWord(uint64_t address) { return twval{(address & kLow48) | (kTagPtr << 48)}; }

// Whether the value stands for something of exactly the type: an object's native object, or the
// leaf itself; an object without a native object counts when its own type is the type or below it.
bool StandsForExactly(twval v, uint16_t typeId) {
    if (const VXObjectBase* o = ValueToObjectOrNull(v)) {
        // When there is a native object it alone decides; the wrapper's own type is not consulted,
        // even if it would match.
        if (const TaggedBase* native = NativeSlotObject(o->nativeSlot)) return native->typeId == typeId;
        return TypeIdIsA(o->typeId, typeId);
    }
    const TracedGCBase* leaf = ValueToLeafOrNull(v);
    return leaf && leaf->typeId == typeId;
}

// The same, but subtypes count everywhere (the accessor records).
bool StandsForTypeOrBelow(twval v, uint16_t typeId) {
    if (const VXObjectBase* o = ValueToObjectOrNull(v)) return o->IsOfType(typeId);
    const TracedGCBase* leaf = ValueToLeafOrNull(v);
    return leaf && TypeIdIsA(leaf->typeId, typeId);
}

// Leading white space, a sign, "0x", then hexadecimal digits; nothing readable reads as 0. The
// number wraps past 64 bits, so its low bits are always those of the digits read.
uint64_t ReadHex(const char* text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) text++;
    // The sign is read before the "0x", so "-0x10" gives 0 - 16, and the ptr made from it holds
    // 0xfffffffffff0.
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') text++;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
    uint64_t value = 0;
    for (;; text++) {
        const char c = *text;
        uint64_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint64_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint64_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint64_t>(c - 'A' + 10);
        else
            break;
        value = (value << 4) | digit;
    }
    return negative ? 0 - value : value;
}

// Truncation toward zero; NaN, the infinities and doubles beyond the 64-bit range give the most
// negative integer, as the processor's conversion does.
uint64_t TruncateToWord(double d) {
    constexpr double kTwo63 = 9223372036854775808.0;
    // Written as a negated range test because NaN fails both comparisons and so takes this branch
    // too. Casting such a double to int64_t would be undefined behaviour. The result has only bit
    // 63 set, which the 48-bit mask drops, so ConvertToPtr turns NaN into address 0.
    if (!(d >= -kTwo63 && d < kTwo63)) return uint64_t{1} << 63;
    return static_cast<uint64_t>(static_cast<int64_t>(d));
}

// A prefix test: any longer name beginning with "Object" matches as well. A name shorter than six
// characters just compares unequal.
bool StartsWithObject(std::string_view name) { return name.substr(0, 6) == "Object"; }

VXString* StructOrName(VXString* name) {
    return StartsWithObject(std::string_view(name->Text(), name->Length())) ? VXString::FromCString("struct") : name;
}

VXString* StructOrName(const char* name) { return VXString::FromCString(StartsWithObject(name) ? "struct" : name); }

// The object's own type name, or its native object's.
VXString* RegistryName(const VXObjectBase* o) { return StructOrName(o->TypeName()); }

// The own "name" of the function that the object's "constructor" (inherited or not) holds.
VXString* ConstructorName(VXObjectBase* o) {
    // This lookup may find an inherited "constructor", but the name below is taken from the
    // function itself. A missing, non-string or empty name gives null, and InstanceOfName then
    // falls back to the registry name.
    const twval constructor = o->OpGetByName("constructor");
    if (!ValueIsFunction(constructor)) return nullptr;
    VXString* text = ValueToStringLeaf(ValueToObjectOrNull(constructor)->GetPropertyByName("name"));
    if (!text || text->Length() == 0) return nullptr;
    return StructOrName(text);
}

}  // namespace

VXArray* ValueToArrayOrNull(twval v) {
    // Arrays are native objects, so no script object is an array of its own type.
    const uint16_t arrayType = VXArray::StaticTypeId();
    if (const VXObjectBase* o = ValueToObjectOrNull(v)) {
        TaggedBase* native = NativeSlotObject(o->nativeSlot);
        return native && native->typeId == arrayType ? static_cast<VXArray*>(native) : nullptr;
    }
    TracedGCBase* leaf = ValueToLeafOrNull(v);
    return leaf && leaf->typeId == arrayType ? static_cast<VXArray*>(leaf) : nullptr;
}

bool IsArrayValue(twval v) { return ValueToArrayOrNull(v) != nullptr; }

bool IsInstanceValue(twval v) { return StandsForExactly(v, CInstance::StaticTypeId()); }

// ---- conversions ----

double ConvertToReal(twval v) {
    // Engine objects must be tested before the object tag, or one held in an object value would
    // come out as NaN instead of its id.
    if (const TWInstance* engineObject = ValueToTWInstance(v)) return engineObject->ScriptId();
    if (ValueIsObjectTag(v)) return std::nan("");
    return ArgToReal(v);
}

bool ConvertToBool(twval v) {
    if (ValueIsPtr(v)) return v.Payload() != 0;
    return ArgToBool(v);
}

int64_t ConvertToInt64(twval v) {
    if (const TWInstance* engineObject = ValueToTWInstance(v)) return engineObject->ScriptId();
    if (ValueIsObjectTag(v)) return 0;
    return ArgToInt64(v);
}

// Each number is first widened to 64 bits and then cut to 48: 3.9 gives address 3, and true gives
// 1. Null, bigint and symbol have no case and end in the default error, which reports the kind's
// number.
twval ConvertToPtr(twval v) {
    const uint8_t kind = ValueKind(v);
    switch (kind) {
        case kKindNumber: return PtrWord(TruncateToWord(ValueDouble(v)));
        case kKindString: return PtrWord(ReadHex(ValueCString(v)));
        case kKindObject:
        case kKindNativeClass:
            // Arrays are refused before the address is taken, so a script gets an error rather
            // than the address of an array.
            if (IsArrayValue(v)) RaiseError("PTR argument is an array");
            return PtrWord(reinterpret_cast<uintptr_t>(ArgToObject(v)));
        // Going through int64_t extends the sign, so int32 -1 gives 0xffffffffffff, the same as
        // the double -1.0, and not 0xffffffff.
        case kKindInt32: return PtrWord(static_cast<uint64_t>(static_cast<int64_t>(ValueInt32(v))));
        case kKindUndefined: RaiseError("PTR argument is undefined");
        case kKindPtr: return v;
        case kKindInt64: return PtrWord(static_cast<uint64_t>(Int64KindValue(v)));
        case kKindBool: return PtrWord(v == kTrue ? 1 : 0);
        case kKindUnset: RaiseError("PTR argument is unset");
        default: RaiseErrorF("PTR argument incorrect type %d", kind);
    }
}

VXString* ConvertToString(twval value, std::span<const twval> formatValues) {
    VXString* format = ArgToString(value);
    if (formatValues.empty()) return format;
    std::vector<twval> texts;
    texts.reserve(formatValues.size());
    // All the texts are made before the builder exists, so an error raised by one of these
    // conversions leaves no buffer to free.
    for (const twval& v : formatValues) texts.push_back(BoxLeaf(ArgToString(v)));
    StringBuilder sb;
    sb.Init(16);
    try {
        FormatScriptArgs(sb, format->Text(), std::move(texts));
    } catch (...) {
        // The builder's buffer is released by hand here, since an exception from the formatting
        // would otherwise leak it.
        sb.Free();
        throw;
    }
    return ValueToStringLeaf(sb.ToStringValue());
}

// An empty array leaves the text unformatted, with any "{}" in it kept as written.
VXString* ConvertToStringFromArray(twval value, VXArray* formatValues) {
    std::vector<twval> values;
    const uint64_t length = formatValues->Length();
    for (uint64_t i = 0; i < length; i++) values.push_back(formatValues->Get(i));
    return ConvertToString(value, values);
}

// ---- tests ----

bool IsRealWord(twval v) { return (v.Tag() & 0x7fff) < kTagObject; }

// Bools count as numeric, but ptr values do not.
bool IsNumericKind(twval v) {
    const uint8_t kind = ValueKind(v);
    return kind == kKindNumber || kind == kKindInt32 || kind == kKindInt64 || kind == kKindBool;
}

// Every word with the top 17 bits of false and true, though only those two are ever made.
bool IsBoolWord(twval v) { return (v.bits >> 47) == (kFalse.bits >> 47); }

bool IsStringLeaf(twval v) { return ValueIsString(v); }
bool IsUndefinedValue(twval v) { return v == kUndefined; }
bool IsInt32Word(twval v) { return v.Tag() == kTagInt32; }
bool IsInt64Kind(twval v) { return ValueKind(v) == kKindInt64; }
bool IsPtrWord(twval v) { return v.Tag() == kTagPtr; }
bool IsFunctionValue(twval v) { return ValueIsFunction(v); }
bool IsObjectWord(twval v) { return v.Tag() == kTagObject; }
// The real test comes first so that ValueDouble only reads words that hold a double; a string or
// an int32 is simply false.
bool IsNanWord(twval v) { return IsRealWord(v) && std::isnan(ValueDouble(v)); }
bool IsInfinityWord(twval v) { return IsRealWord(v) && std::isinf(ValueDouble(v)); }

// ---- type names ----

VXString* TypeOfValue(twval v) {
    const char* name;
    switch (ValueKind(v)) {
        case kKindNumber: name = "number"; break;
        case kKindString: name = "string"; break;
        case kKindObject:
        // Functions and arrays are picked out first, because "struct" is what remains for any
        // other object.
        case kKindNativeClass: name = IsFunctionValue(v) ? "method" : IsArrayValue(v) ? "array" : "struct"; break;
        case kKindInt32: name = "int32"; break;
        case kKindUndefined:
        case kKindUnset: name = "undefined"; break;
        case kKindPtr: name = "ptr"; break;
        case kKindInt64: name = "int64"; break;
        case kKindNull: name = "null"; break;
        case kKindBool: name = "bool"; break;
        case kKindBigInt: name = "bigint"; break;
        case kKindSymbol: name = "symbol"; break;
        default: name = "[[unknown]]"; break;
    }
    return VXString::FromCString(name);
}

VXString* InstanceOfName(twval v) {
    // Comes before the object branch, where an instance would be named after its constructor or
    // registered type instead.
    if (IsInstanceValue(v)) return VXString::FromCString("instance");
    if (VXObjectBase* o = ValueToObjectOrNull(v)) {
        const uint16_t functionType = CScriptRef::StaticTypeId();
        const TaggedBase* native = NativeSlotObject(o->nativeSlot);
        // Either the object's own type or its native object's is enough, and subtypes of the
        // function type count.
        if (TypeIdIsA(o->typeId, functionType) || (native && TypeIdIsA(native->typeId, functionType)))
            return VXString::FromCString("function");
        if (VXString* name = ConstructorName(o)) return name;
        return RegistryName(o);
    }
    // Objects have already returned above, so only leaves can match from here on.
    if (StandsForTypeOrBelow(v, VXAccessor::StaticTypeId())) return VXString::FromCString("accessor");
    if (StandsForTypeOrBelow(v, VXIndexedAccessor::StaticTypeId()) ||
        StandsForTypeOrBelow(v, VXBoundIndexedAccessor::StaticTypeId()))
        return VXString::FromCString("indexed_accessor");
    return nullptr;
}

bool IsInstanceOf(twval v, const VXObjectBase* constructor) {
    const VXObjectBase* o = ValueToObjectOrNull(v);
    if (!o) return false;
    // The walk starts at the prototype, so a "constructor" set on the value itself does not count.
    // With a chain of derived prototype then base prototype, the base constructor matches on the
    // second step. Constructors are compared by identity, not by name.
    for (const VXObjectBase* p = ValueToObjectOrNull(o->prototype); p; p = ValueToObjectOrNull(p->prototype)) {
        const twval own = p->GetPropertyByName("constructor");
        if (ValueIsObjectTag(own) && ValueToObjectOrNull(own) == constructor) return true;
    }
    return false;
}

}  // namespace tw
