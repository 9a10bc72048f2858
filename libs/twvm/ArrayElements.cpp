#include "twvm/ArrayElements.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <optional>

#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Calls.h"
#include "twvm/JS_Array.h"
#include "twvm/Object.h"
#include "twvm/Ordinary.h"
#include "twvm/Property.h"

namespace tw {

namespace {

constexpr int64_t kMaxSafeLength = (int64_t{1} << 53) - 1;

bool IsOrdinaryForKeys(const VXObjectBase* o) {
    return o->ops->hasProperty == OrdinaryHasProperty && o->ops->getOwnProperty == OrdinaryGetOwnProperty &&
           o->ops->getPrototypeOf == OrdinaryGetPrototypeOf;
}

bool HasOrdinaryDelete(const VXObjectBase* o) {
    return o->ops->deleteProperty == OrdinaryDelete && o->ops->getOwnProperty == OrdinaryGetOwnProperty;
}

}  // namespace

VXArray* ScriptArrayOf(const twval& value) {
    twval native = value;
    if (VXObjectBase* o = ValueToObjectOrNull(value)) native = o->nativeSlot;
    if (!ValueIsLeafTag(native)) return nullptr;
    auto* leaf = static_cast<TracedGCBase*>(ValuePointer(native));
    return leaf && leaf->typeId == VXArray::StaticTypeId() ? static_cast<VXArray*>(leaf) : nullptr;
}

bool DeleteArrayElement(VXArray* array, uint64_t index) {
    PropertyDescriptor d = array->GetOwnElement(index);
    if (!d.absent && !d.Configurable()) return false;
    array->DeleteElement(index);
    return true;
}

ArrayElements::ArrayElements(VXObjectBase* object)
    : object_(object), array_(object->ops == &kArrayObjectOps ? ScriptArrayOf(BoxObject(object)) : nullptr) {}

int64_t ArrayElements::Length() {
    if (array_) return static_cast<int64_t>(std::min<uint64_t>(array_->Length(), kMaxSafeLength));
    return JS_LengthOfArrayLike(BoxObject(object_));
}

bool ArrayElements::Has(uint64_t index) {
    if (!array_) return HasAlongChain(object_, index);
    if (!array_->GetOwnElement(index).absent) return true;
    return HasAlongChain(ValueToObjectOrNull(object_->prototype), index);
}

// [[HasProperty]] from p up the prototype chain. Array objects answer from their storage and
// ordinary objects from their own properties, which an index text that was never interned cannot
// name; any other object is asked through its internal method.
bool ArrayElements::HasAlongChain(VXObjectBase* p, uint64_t index) {
    while (p) {
        if (p->ops == &kArrayObjectOps) {
            VXArray* a = ScriptArrayOf(BoxObject(p));
            if (!a) return p->OpHasProperty(Atom(index));
            if (!a->GetOwnElement(index).absent) return true;
        } else if (IsOrdinaryForKeys(p)) {
            if (std::optional<uint32_t> atom = KnownAtom(index); atom && !p->GetOwnPropertyRecord(*atom).absent)
                return true;
        } else {
            return p->OpHasProperty(Atom(index));
        }
        p = ValueToObjectOrNull(p->prototype);
    }
    return false;
}

// Whether [[Get]] of an ordinary object can find the element anywhere along its chain, when its
// index text names no atom: only array storage, or an object that is not ordinary, might hold it.
bool ArrayElements::MayFindWithoutAtom(uint64_t index) {
    for (VXObjectBase* p = object_; p; p = ValueToObjectOrNull(p->prototype)) {
        if (p->ops->getOwnProperty == OrdinaryGetOwnProperty) continue;
        if (p->ops != &kArrayObjectOps) return true;
        VXArray* a = ScriptArrayOf(BoxObject(p));
        if (!a || !a->GetOwnElement(index).absent) return true;
    }
    return false;
}

twval ArrayElements::Get(uint64_t index) {
    if (array_) return array_->Get(index);
    if (object_->ops->get == OrdinaryGet && !KnownAtom(index) && !MayFindWithoutAtom(index)) return kUndefined;
    return object_->OpGet(Atom(index));
}

bool ArrayElements::GetIfPresent(uint64_t index, twval* value) {
    if (!array_) {
        if (!Has(index)) return false;
        *value = Get(index);
        return true;
    }
    const PropertyDescriptor own = array_->GetOwnElement(index);
    if (own.absent) {
        if (!HasAlongChain(ValueToObjectOrNull(object_->prototype), index)) return false;
        *value = kUndefined;  // what [[Get]] reads for a hole
        return true;
    }
    // An accessor element is read through its getter, as [[Get]] does.
    *value = ValueIsLeafTag(own.value) && DescriptorAccessor(own.value) ? array_->Get(index) : own.value;
    return true;
}

bool ArrayElements::Set(uint64_t index, twval value) {
    if (array_) return array_->Set(static_cast<int64_t>(index), value);
    return object_->OpSet(Atom(index), value);
}

void ArrayElements::Delete(uint64_t index) {
    if (array_)
        DeleteArrayElement(array_, index);
    else if (!HasOrdinaryDelete(object_) || KnownAtom(index))
        object_->OpDelete(Atom(index));  // an ordinary object has no own property of a name never interned
}

void ArrayElements::SetLength(uint64_t length) {
    const twval value = BoxDouble(static_cast<double>(length));
    if (array_)
        array_->SetLengthFromValue(value);
    else
        object_->OpSet(gAtomLength, value);
}

std::optional<uint32_t> ArrayElements::KnownAtom(uint64_t index) {
    if (index == atomIndex_) return atom_;
    char text[24];
    std::snprintf(text, sizeof text, "%" PRIu64, index);
    std::optional<uint32_t> atom = LookupAtom(text);
    if (atom) {
        atom_ = *atom;
        atomIndex_ = index;
    }
    return atom;
}

uint32_t ArrayElements::Atom(uint64_t index) {
    if (index != atomIndex_) {
        atom_ = InternAtomFromValue(static_cast<int64_t>(index));
        atomIndex_ = index;
    }
    return atom_;
}

}  // namespace tw
