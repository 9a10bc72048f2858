#include "data/DsList.h"

#include <string>

#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Heap.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"

namespace tw {

CDS_List* CDS_List::Create() { return new CDS_List(); }

void CDS_List::TraceChildren() {
    for (const Entry& entry : entries_) GCMarkValue(entry.value);
}

void CDS_List::Add(const twval& value, uint16_t mark) {
    WriteBarrierValue(this, value);
    entries_.push_back(Entry{value, mark});
}

const CDS_List::Entry* CDS_List::GetEntry(int32_t index) const {
    if (index < 0 || index >= Size()) return nullptr;
    return &entries_[static_cast<size_t>(index)];
}

twval CDS_List::Get(int32_t index) const {
    const Entry* entry = GetEntry(index);
    return entry ? entry->value : kUndefined;
}

void CDS_List::Destroy() {
    entries_.clear();
    entries_.shrink_to_fit();
    destroyed = true;
}

CDS_List* ValueToDSList(const twval& value) {
    const uint16_t listType = CDS_List::StaticTypeId();
    TaggedBase* native = nullptr;
    if (const VXObjectBase* object = ValueToObjectOrNull(value))
        native = NativeSlotObject(object->nativeSlot);
    else if (ValueIsLeafTag(value))
        native = ValueToLeafOrNull(value);
    return native && TypeIdIsA(native->typeId, listType) ? static_cast<CDS_List*>(native) : nullptr;
}

CDS_List* ArgumentConverter<CDS_List*>::Convert(const twval& v) {
    CDS_List* list = ValueToDSList(v);
    if (!list) RaiseScriptError(kTypeError, "type error");
    if (list->destroyed) RaiseError((std::string("Invalid reference to ") + TypeName(list->typeId)).c_str());
    return list;
}

}  // namespace tw
