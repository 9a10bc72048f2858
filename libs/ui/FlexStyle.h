// The style keys of flex panel descriptions, read into a layout node and written back.
#pragma once

#include <cstdint>

#include "twvm/Value.h"

struct YGNode;

namespace tw {

class VXObjectBase;

// Interns the atoms of every style key (once per process).
void FlexStyleAtoms();
// Applies one description key; false when the key is no style key.
bool ApplyStyleKey(YGNode* layout, uint32_t atom, twval value);
// Puts the style keys whose values differ from the defaults on the object, in description order.
void WriteStyle(YGNode* layout, VXObjectBase* out);

}  // namespace tw
