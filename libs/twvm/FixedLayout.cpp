#include "twvm/FixedLayout.h"

#include "twvm/Atoms.h"
#include "twvm/Errors.h"
#include "twvm/Heap.h"
#include "twvm/Object.h"
#include "twvm/Property.h"
#include "twvm/Shape.h"
#include "twvm/ThreadContext.h"

namespace tw {

FixedObjectLayout::FixedObjectLayout(std::initializer_list<const char*> names) : names_(names) {
    if (names_.empty() || names_.size() > VXObjectBase::kInlineSlots) RaiseError("a fixed layout holds 1 to 16 names");
}

VXObjectBase* FixedObjectLayout::Make(const twval* values) {
    VXObjectBase* o = NewEmptyObject();
    const uint32_t count = static_cast<uint32_t>(names_.size());
    // A new atom table (a VM started again) names things anew: the kept atoms and shape go with it.
    const AtomTable* table = CurrentThread().atoms.get();
    const uint32_t generation = table ? table->Generation() : 0;
    if (shape_ && generation == generation_ && generation != 0) {
        for (uint32_t i = 0; i < count; i++) {
            WriteBarrierValue(o, values[i]);
            o->slots[i] = values[i];
        }
        o->slotCount = count;
        o->shape = shape_;
        return o;
    }
    if (generation != generation_ || atoms_.empty()) {
        atoms_.clear();
        for (const char* name : names_) atoms_.push_back(InternAtom(name));
        generation_ = generation;
        shape_ = nullptr;
    }
    for (uint32_t i = 0; i < count; i++) o->PutOwnProperty(atoms_[i], values[i], kAttrDefault);
    // Only a tree shape lives on unchanged; repeated names leave fewer slots than names.
    if (o->slotCount == count && o->shape->IsCacheable()) shape_ = o->shape;
    return o;
}

}  // namespace tw
