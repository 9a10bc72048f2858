/*
 * Tells script arrays from other values by testing the value itself, then the native slot of the
 * object it refers to.
 */
#include "twvm/JS_Array.h"

#include "twvm/Array.h"
#include "twvm/EsLibrary.h"
#include "twvm/Object.h"

namespace tw {

void ArrayInit() {}

bool JS_IsArray(const twval& value) {
    if (ValueAs<VXArray>(value)) return true;
    VXObjectBase* o = ValueToObjectOrNull(value);
    return o && ValueAs<VXArray>(o->nativeSlot);
}

}  // namespace tw
