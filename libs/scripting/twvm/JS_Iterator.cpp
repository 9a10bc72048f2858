/*
 * Supplies empty prototype set-up steps and an array-iterator factory that yields null.
 */
#include "twvm/JS_Iterator.h"

#include "twvm/EsLibrary.h"

namespace tw {

void IteratorPrototypesInit() {}
void ArrayIteratorPrototypeInit() {}
VXObjectBase* JS_CreateArrayIterator(VXObjectBase*, int32_t) { return nullptr; }

}  // namespace tw
