// Objects that natives make many of, with the same property names in the same order (a layout
// query's answer, say): the first is built property by property and the shape it ends in is kept;
// later ones start in that shape with their values stored straight into their slots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "twvm/Value.h"

namespace tw {

class ObjectShape;
class VXObjectBase;

class FixedObjectLayout {
public:
    // At most 16 names (the slots an object holds inline); each names one property.
    FixedObjectLayout(std::initializer_list<const char*> names);

    size_t Count() const { return names_.size(); }
    // A new ordinary object with one property per name in order (writable, enumerable and
    // configurable), property i holding values[i].
    VXObjectBase* Make(const twval* values);

private:
    std::vector<const char*> names_;
    std::vector<uint32_t> atoms_;
    uint32_t generation_ = 0;  // of the atom table atoms_ and shape_ belong to
    ObjectShape* shape_ = nullptr;
};

}  // namespace tw
