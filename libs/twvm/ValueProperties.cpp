#include "twvm/ValueProperties.h"

#include <cmath>

#include "twvm/Accessor.h"
#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Converters.h"
#include "twvm/Function.h"
#include "twvm/Intrinsics.h"
#include "twvm/JS_String.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/Shape.h"
#include "twvm/ThreadContext.h"

namespace tw {

namespace {

VXArray* BareArray(twval v) {
    if (!ValueIsLeafTag(v)) return nullptr;
    auto* leaf = static_cast<TracedGCBase*>(ValuePointer(v));
    return leaf && leaf->typeId == VXArray::StaticTypeId() ? static_cast<VXArray*>(leaf) : nullptr;
}

// The prototype part of the cache for a receiver of this layout (shape, operations, prototype):
// the object holding the member, or null on a miss. As CachedPrototypeHolder, for a receiver that
// need not exist.
VXObjectBase* HolderFor(const ObjectShape* shape, const ObjectOps* ops, VXObjectBase* prototype,
                        const PropertySlotCache* cache) {
    if (shape != cache->protoReceiverShape || ops != cache->protoReceiverOps || !cache->protoHolder) return nullptr;
    VXObjectBase* next = prototype;
    if (cache->protoMiddle) {
        if (next != cache->protoMiddle || next->shape != cache->protoMiddleShape) return nullptr;
        next = ValueToObjectOrNull(next->prototype);
    }
    if (next != cache->protoHolder || next->shape != cache->protoHolderShape ||
        next->shape->LayoutVersion() != cache->protoHolderVersion)
        return nullptr;
    return next;
}

// A data member found through the cache on `o` or above it.
bool CachedRead(VXObjectBase* o, const PropertySlotCache* cache, twval* out) {
    VXObjectBase* holder = o;
    int32_t slot = cache->slot;
    if (!OwnSlotCached(o, cache)) {
        holder = CachedPrototypeHolder(o, cache);
        slot = cache->protoSlot;
    }
    if (!holder || HoldsAccessorRecord(holder->slots[slot])) return false;
    *out = holder->slots[slot];
    return true;
}

bool GetPropOfArray(VXArray* a, uint32_t atom, PropertySlotCache* cache, twval* out) {
    if (atom == gAtomLength) {
        *out = BoxDouble(static_cast<double>(a->Length()));
        return true;
    }
    // An array no script has seen as an object yet would get a wrapper of the root shape whose
    // prototype is %Array.prototype%: a member the cache placed for that layout is read without it.
    if (!a->wrapper && cache && gArrayWrapperClass.prototype) {
        VXObjectBase* holder =
            HolderFor(ObjectShape::Root(), gArrayWrapperClass.ops, gArrayWrapperClass.prototype, cache);
        if (holder && !HoldsAccessorRecord(holder->slots[cache->protoSlot])) {
            *out = holder->slots[cache->protoSlot];
            return true;
        }
    }
    VXObjectBase* w = a->GetWrapper();
    if (cache && CachedRead(w, cache, out)) return true;
    *out = w->OpGetWithCache(atom, cache);
    return true;
}

bool CallerIsKelFunction() {
    VXObjectBase* current = CurrentThread().currentFunction;
    const CScriptRef* f = current ? ObjectFunctionData(current) : nullptr;
    return f && (f->flags & kFunctionKel);
}

// The prototype that holds a primitive's members, or null when reading `atom` needs its wrapper.
VXObjectBase* PrimitivePrototype(twval v) {
    if (ValueIsDouble(v) || ValueIsInt32(v)) return gIntrinsics.numberPrototype;
    if (ValueIsBool(v)) return gIntrinsics.booleanPrototype;
    if (ValueIsString(v)) return gIntrinsics.stringPrototype;
    return nullptr;
}

}  // namespace

bool GetPropOfValue(twval value, uint32_t atom, PropertySlotCache* cache, twval* out) {
    if (VXArray* a = BareArray(value)) return GetPropOfArray(a, atom, cache, out);
    VXObjectBase* prototype = PrimitivePrototype(value);
    // Kel code refuses primitive receivers, which the general path reports.
    if (!prototype || CallerIsKelFunction()) return false;
    if (ValueIsString(value)) {
        if (atom == gAtomLength) {
            const int64_t n = Utf16Length(ValueToStringLeaf(value));
            *out = BoxInt32(static_cast<int32_t>(n < INT32_MAX ? n : INT32_MAX));
            return true;
        }
        // Index keys are the wrapper's own properties.
        if (AtomToIndex(atom)) return false;
    }
    if (cache && CachedRead(prototype, cache, out)) return true;
    // The value itself is the receiver: a getter sees the primitive, as a strict one does, and a
    // sloppy script getter gets its wrapper when it is called.
    *out = prototype->ops->get(prototype, atom, value, cache);
    if (cache && ValueIsString(value)) {
        if (const ObjectShape::Lookup found = prototype->shape->Find(atom);
            found.found && !HoldsAccessorRecord(prototype->slots[found.slot])) {
            cache->stringMemberShape = prototype->shape;
            cache->stringMemberVersion = prototype->shape->LayoutVersion();
            cache->stringMemberSlot = found.slot;
        }
    }
    return true;
}

}  // namespace tw
