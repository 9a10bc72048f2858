/*
 * Classifies, unboxes and repacks the interpreter's 64-bit values, where anything but a plain
 * double is a tag from bit 48 up over a payload. Heap data comes under two tags, object and leaf,
 * so the type tests try one and then the other. A leaf's own kind or typeId then tells strings,
 * boxed integers and native data apart. ValueToRecord and ValueFromRecord translate to and from a
 * record that holds the payload and the kind side by side.
 */
#include "twvm/Value.h"

#include "twvm/Errors.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/OwnedData.h"

namespace tw {

namespace {
// Does not look at the tag: callers establish the leaf tag first, and those that can meet a zero
// payload also test the result for null.
TracedGCBase* LeafPointer(const twval& v) { return static_cast<TracedGCBase*>(ValuePointer(v)); }

bool LeafIsType(const TracedGCBase* leaf, uint16_t typeId) { return TypeIdIsA(leaf->typeId, typeId); }
}  // namespace

// The tag overwrites whatever the mask cuts off, so the address must fit in kPayloadMask.
twval BoxObject(const VXObjectBase* o) {
    return twval{(reinterpret_cast<uintptr_t>(o) & kPayloadMask) | (kTagObject << 48)};
}

twval BoxLeaf(const TracedGCBase* leaf) {
    return twval{(reinterpret_cast<uintptr_t>(leaf) & kPayloadMask) | (kTagLeaf << 48)};
}

TracedGCBase* ValueToLeafOrNull(const twval& v) { return ValueIsLeafTag(v) ? LeafPointer(v) : nullptr; }


// The cast is unchecked, here and in the two unboxers below: the caller must already know the
// leaf's exact class.
int64_t UnboxInt64(const twval& v) { return static_cast<VXInt64*>(LeafPointer(v))->value; }

// A handle counts as an int64 whose value is its low 16 bits, 0 to 65535; the type byte above them
// is dropped. Any other argument must be a boxed VXInt64.
int64_t Int64KindValue(const twval& v) {
    return ValueIsHandle(v) ? static_cast<int64_t>(v.bits & 0xffff) : UnboxInt64(v);
}
const BigIntValue& UnboxBigInt(const twval& v) { return static_cast<VXBigIntBox*>(LeafPointer(v))->value; }
uint32_t ValueSymbolAtom(const twval& v) { return static_cast<VXSymbolBox*>(LeafPointer(v))->atom; }

// Matches the exact type id, unlike the TypeIdIsA tests, which is what lets ValueToStringLeaf cast
// directly.
bool ValueIsString(const twval& v) {
    const TracedGCBase* leaf = ValueToLeafOrNull(v);
    return leaf && leaf->typeId == VXString::StaticTypeId();
}

bool ValueIsNativeLeaf(const twval& v) {
    const TracedGCBase* leaf = ValueToLeafOrNull(v);
    return leaf && leaf->kind == kTracedNativeData;
}

// Asks the object itself and ignores its native slot, so the answer can differ from
// ValueToTypeOrNull. Handles give false; HandleIndex tests those.
bool ValueIsOfType(const twval& v, uint16_t typeId) {
    if (const VXObjectBase* o = ValueToObjectOrNull(v)) return o->IsOfType(typeId);
    if (const TracedGCBase* leaf = ValueToLeafOrNull(v)) return LeafIsType(leaf, typeId);
    return false;
}

// A value that is not a string gives "", so the caller cannot tell it from an empty string.
const char* ValueCString(const twval& v) {
    VXString* s = ValueToStringLeaf(v);
    return s ? s->Text() : "";
}

uint8_t ValueKind(const twval& v) {
    if (ValueIsDouble(v)) return kKindNumber;
    switch (v.Tag()) {
        case kTagObject: return kKindObject;
        case kTagPtr: return kKindPtr;
        case kTagInt32: return kKindInt32;
        case kTagHandle: return kKindInt64;
        case kTagLeaf: {
            const TracedGCBase* leaf = LeafPointer(v);
            return leaf ? leaf->kind : static_cast<uint8_t>(kKindNone);
        }
        case kTagSpecial:
            if (ValueIsBool(v)) return kKindBool;
            if (v == kUnset) return kKindUnset;
            if (v == kNull) return kKindNull;
            if (v == kUndefined) return kKindUndefined;
            return kKindNumber;
        default: return kKindNone;
    }
}

const char* ValueTypeName(const twval& v) {
    if (ValueIsDouble(v)) return "number";
    switch (v.Tag()) {
        case kTagObject: {
            const VXObjectBase* o = ValueToObjectOrNull(v);
            return o ? o->TypeName() : "unknown";
        }
        case kTagPtr: return "ptr";
        case kTagInt32: return "int32";
        case kTagHandle: return "int64";
        case kTagSpecial:
            if (v == kNull) return "null";
            if (v == kUndefined) return "undefined";
            if (ValueIsBool(v)) return "bool";
            if (v == kUnset) return "unknown";
            return "number";
        case kTagLeaf: break;
        default: return "unknown";
    }
    // Only leaves get here. The kind picks the name, except that a leaf of object kind is named by
    // its type id.
    const TracedGCBase* leaf = LeafPointer(v);
    switch (leaf ? leaf->kind : static_cast<uint8_t>(kKindNone)) {
        case kKindNumber: return "number";
        case kKindString: return "string";
        case kKindObject: return TypeName(leaf->typeId);
        case kKindInt32: return "int32";
        case kKindUndefined: return "undefined";
        case kKindPtr: return "ptr";
        case kKindInt64: return "int64";
        case kKindNull: return "null";
        case kKindBool: return "bool";
        case kKindNativeClass: return "native_class";
        default: return "unknown";
    }
}

// Bits 32 to 39 hold the type and bits 0 to 15 the index: payload 0x1200000005 is type 0x12, index
// 5. Index 0 is valid, so failure is -1.
int32_t HandleIndex(const twval& v, uint16_t typeId) {
    if (!ValueIsHandle(v)) return -1;
    uint16_t typeByte = static_cast<uint16_t>((v.bits >> 32) & 0xff);
    return TypeIdIsA(typeByte, typeId) ? static_cast<int32_t>(v.bits & 0xffff) : -1;
}

TaggedBase* ValueToTypeOrNull(const twval& v, uint16_t typeId) {
    if (const VXObjectBase* o = ValueToObjectOrNull(v)) {
        // When the slot yields a native object, that object alone decides: a mismatch returns null
        // without trying the script object's own type.
        if (TaggedBase* native = NativeSlotObject(o->nativeSlot))
            return TypeIdIsA(native->typeId, typeId) ? native : nullptr;
        return o->IsOfType(typeId) ? const_cast<VXObjectBase*>(o) : nullptr;
    }
    if (TracedGCBase* leaf = ValueToLeafOrNull(v)) return LeafIsType(leaf, typeId) ? leaf : nullptr;
    return nullptr;
}

VXString* ValueToStringLeaf(const twval& v) {
    return ValueIsString(v) ? static_cast<VXString*>(LeafPointer(v)) : nullptr;
}

VXObjectBase* ExpectObject(const twval& v, const char* message) {
    VXObjectBase* o = ValueToObjectOrNull(v);
    // Passing the message through "%s" keeps any percent sign in it literal.
    if (!o) RaiseErrorF("%s", message);
    return o;
}

VXString* ExpectString(const twval& v, const char* message) {
    VXString* s = ValueToStringLeaf(v);
    if (!s) RaiseError(message);
    return s;
}

// Starts from an unset record, which is also the result for kUnset. Strings cross as
// kKindNativeClass, since they are leaves; kKindString is never produced here.
ValueRecord ValueToRecord(const twval& v) {
    ValueRecord r{0, kKindUnset};
    uint64_t tag = v.Tag();
    // One unsigned comparison finds the doubles: tagged patterns run from 0x7ff9000000000000 to
    // 0x7ffeffffffffffff. 1.0 is 0x3ff0000000000000, so the subtraction wraps to a huge number and
    // passes; 0x7ffb000000000000 leaves 0x0002000000000000 and goes on to the tag tests.
    if (v.bits - 0x7ff9000000000000ull > 0x0005ffffffffffffull) {
        r.kind = kKindNumber;
        r.payload = v.bits;
    } else if (tag == kTagPtr) {
        r = {v.Payload(), kKindPtr};
    } else if (tag == kTagInt32) {
        // Zero-extended, so -1 is stored as 0x00000000ffffffff.
        r = {static_cast<uint32_t>(v.bits), kKindInt32};
    } else if (tag == kTagHandle) {
        // The whole handle payload crosses, type byte included, where Int64KindValue keeps just
        // the index.
        r = {v.Payload(), kKindInt64};
    } else if (tag == kTagLeaf) {
        TracedGCBase* leaf = LeafPointer(v);
        if (leaf && TypeIdIsA(leaf->typeId, OwnedData::StaticTypeId())) {
            // The record carries the wrapper object instead of the leaf, so converting it back
            // gives an object value.
            r = {reinterpret_cast<uintptr_t>(static_cast<OwnedData*>(leaf)->GetWrapper()), kKindObject};
        } else {
            r = {reinterpret_cast<uintptr_t>(leaf), kKindNativeClass};
        }
    } else if (tag == kTagObject) {
        r = {v.Payload(), kKindObject};
    } else if (v == kNull) {
        r.kind = kKindNull;
    } else if (v == kUndefined) {
        r.kind = kKindUndefined;
    } else if (ValueIsBool(v)) {
        // A bool's payload is the bit pattern of 1.0 or 0.0, not an integer; ValueFromRecord reads
        // it back as a double.
        double d = v == kTrue ? 1.0 : 0.0;
        std::memcpy(&r.payload, &d, sizeof d);
        r.kind = kKindBool;
    }
    return r;
}

// The payload is reinterpreted according to the kind, so a wrong kind would turn arbitrary bits
// into a pointer.
twval ValueFromRecord(const ValueRecord& r) {
    double d;
    std::memcpy(&d, &r.payload, sizeof d);
    void* p = reinterpret_cast<void*>(static_cast<uintptr_t>(r.payload));
    // Only the low byte selects the kind; higher bits are ignored.
    switch (r.kind & 0xff) {
        case kKindNumber: return BoxDouble(d);
        case kKindString: return BoxLeaf(p ? static_cast<VXString*>(p) : VXString::Empty());
        // Boxing a null pointer would give an object-tagged value with no object behind it, so it
        // becomes kNull. The native class case maps null to kUndefined instead.
        case kKindObject: return p ? BoxObject(static_cast<VXObjectBase*>(p)) : kNull;
        case kKindInt32: return BoxInt32(static_cast<int32_t>(static_cast<uint32_t>(r.payload)));
        case kKindPtr: return BoxPtr(p);
        case kKindInt64: return BoxInt64(static_cast<int64_t>(r.payload));
        case kKindNull: return kNull;
        case kKindBool: return BoxBool(d != 0.0);
        case kKindNativeClass: {
            auto* traced = static_cast<TracedGCBase*>(p);
            if (!traced) return kUndefined;
            // The type id chooses the tag: script objects need the object tag and other TaggedGC
            // types the leaf tag. Anything else has no boxed form here and becomes undefined.
            if (TypeIdIsA(traced->typeId, VXObjectBase::StaticTypeId()))
                return BoxObject(static_cast<VXObjectBase*>(traced));
            if (TypeIdIsA(traced->typeId, TaggedGC::StaticTypeId())) return BoxLeaf(traced);
            return kUndefined;
        }
        case kKindUndefined: return kUndefined;
        default: return kUnset;
    }
}

}  // namespace tw
