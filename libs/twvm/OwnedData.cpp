#include "twvm/OwnedData.h"

#include "twvm/Heap.h"
#include "twvm/Object.h"

namespace tw {

namespace {
enum class SlotForm { kTraced, kUntraced };

// Pairs a freshly made wrapper with its native object. The native-to-wrapper edge goes through
// the barrier before the wrapper's slot points back, so a young wrapper of an old native object
// is remembered.
void Attach(TracedGCBase* native, VXObjectBase* w, SlotForm form) {
    GCWriteBarrier(native, w);
    if (form == SlotForm::kTraced)
        w->SetNativeLeaf(native);
    else
        w->SetNativePointer(native);
}

void Adopt(TracedGCBase* native, VXObjectBase*& wrapper, VXObjectBase* w) {
    // The old wrapper becomes a plain object that no cast accepts.
    if (wrapper && wrapper != w) wrapper->ClearNativeData();
    if (w) w->SetNativePointer(native);
    wrapper = w;
}
}  // namespace

// ---- OwnedData ----

OwnedData::OwnedData() : TaggedInherit(kTracedNativeData) {}

OwnedData::OwnedData(VXObjectBase* w) : TaggedInherit(kTracedNativeData), wrapper(w) {
    if (w) Attach(this, w, SlotForm::kTraced);
}

VXObjectBase* OwnedData::GetWrapper() {
    if (!wrapper) Attach(this, wrapper = CreateWrapper(), SlotForm::kTraced);
    return wrapper;
}

VXObjectBase* OwnedData::GetWrapperUntraced() {
    if (!wrapper) Attach(this, wrapper = CreateWrapper(), SlotForm::kUntraced);
    return wrapper;
}

void OwnedData::AdoptWrapper(VXObjectBase* w) { Adopt(this, wrapper, w); }

VXObjectBase* OwnedData::CreateWrapper() { return NewEmptyObject(); }

void OwnedData::Trace() {
    if (wrapper) GCMarkObject(wrapper);
    TraceChildren();
}

// ---- ResourceGC ----

ResourceGC::ResourceGC() : TaggedInherit(kTracedOther) {}

VXObjectBase* ResourceGC::GetWrapper() {
    if (!wrapper) Attach(this, wrapper = CreateWrapper(), SlotForm::kTraced);
    return wrapper;
}

VXObjectBase* ResourceGC::GetWrapperUntraced() {
    if (!wrapper) Attach(this, wrapper = CreateWrapper(), SlotForm::kUntraced);
    return wrapper;
}

void ResourceGC::AdoptWrapper(VXObjectBase* w) { Adopt(this, wrapper, w); }

VXObjectBase* ResourceGC::CreateWrapper() { return NewEmptyObject(); }

void ResourceGC::Trace() {
    if (wrapper) GCMarkObject(wrapper);
    TraceChildren();
}

}  // namespace tw
