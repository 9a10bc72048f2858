#include "kelcore/WeakRefBuiltins.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "twvm/Array.h"
#include "twvm/Errors.h"
#include "twvm/Heap.h"
#include "twvm/Registration.h"
#include "twvm/WeakRef.h"

namespace tw {

namespace {

// The refArray argument: a script array, seen through its wrapper or as itself.
struct WeakRefArray {
    VXArray* array;
};

}  // namespace

template <>
struct ArgumentConverter<WeakRefArray> {
    static WeakRefArray Convert(const twval& v) {
        VXArray* array = ValueAs<VXArray>(v);
        if (!array) RaiseScriptError(kTypeError, "type error");
        return WeakRefArray{array};
    }
};

namespace {

VXObjectBase* gKelWeakRefPrototype = nullptr;

// A weak reference is a CWeakRef object, or an object standing for one through its native slot.
CWeakRef* AsWeakRef(const twval& v) { return ValueAs<CWeakRef>(v); }

CWeakRef* Impl_weak_ref_create(twval elem) {
    if (elem == kUndefined) RaiseError("incorrect number of arguments to weak_ref_create");
    CWeakRef* ref = new CWeakRef();
    VXObjectBase* target = ArgToObject(elem);
    ref->SetTarget(target);
    target->AddWeakRef(ref);
    if (!gKelWeakRefPrototype) RaiseError("weak ref prototype not initialised correctly");
    ref->SetPrototypeRaw(BoxObject(gKelWeakRefPrototype));
    return ref;
}

twval Impl_weak_ref_alive(VXObjectBase* ref) {
    CWeakRef* weak = AsWeakRef(BoxObject(ref));
    return weak ? BoxBool(weak->IsAlive()) : kUndefined;
}

// A real index or length truncated to int32; NaN counts as 0, and values beyond the range stop at
// its ends.
int32_t TruncateToInt32(double d) {
    if (std::isnan(d)) return 0;
    return static_cast<int32_t>(std::clamp(std::trunc(d), -2147483648.0, 2147483647.0));
}

// True when one of the references in the run is alive; never false. An element that is no weak
// reference ends the scan.
twval Impl_weak_ref_any_alive(WeakRefArray refs, Optional<double> index, Optional<double> length) {
    if (!refs.array) RaiseError("array passed to weak_ref_any_alive is invalid");
    const int64_t n = static_cast<int64_t>(refs.array->Length());
    const int64_t start = index.present ? TruncateToInt32(index.value) : 0;
    int64_t wanted = length.present ? TruncateToInt32(length.value) : n;
    const int64_t first = std::max<int64_t>(start, 0);
    if (first >= n) return kUndefined;
    if (start < 0) wanted += start;  // the part before element 0 is not scanned
    const int64_t count = first + wanted < n ? wanted : n - first;
    for (int64_t i = first; i < first + count; i++) {
        CWeakRef* weak = AsWeakRef(refs.array->Get(static_cast<uint64_t>(i)));
        if (!weak) return kUndefined;
        if (weak->IsAlive()) return kTrue;
    }
    return kUndefined;
}

twval RefGetter(twval self, twval, int32_t, twval*) {
    ExpectObject(self, "expected object");
    CWeakRef* weak = AsWeakRef(self);
    return weak && weak->target ? BoxObject(weak->target) : kUndefined;
}

}  // namespace

void DefineWeakRefBuiltins() {
    DefineBuiltin<Impl_weak_ref_create, "weak_ref_create", "elem">();
    DefineBuiltin<Impl_weak_ref_alive, "weak_ref_alive", "ref">();
    DefineBuiltin<Impl_weak_ref_any_alive, "weak_ref_any_alive", "refArray", "index", "length">({.length = 1});
}

void DefineWeakRefPrototype() {
    VXObjectBase* proto = FindOrMakeHiddenPrototype("[[Object]]", "[[KelWeakRef]]", kAttrRegistration);
    GCAddPermanentRoot(proto);
    DefineAccessorProperty(proto, InternAtom("ref"), RefGetter, nullptr, "ref", kAttrRegistration);
    gKelWeakRefPrototype = proto;
}

}  // namespace tw
