// The iterator prototypes, the async-from-sync iterator and the Array Iterator.
#pragma once

#include <cstdint>

#include "twvm/Value.h"

namespace tw {

class VXObjectBase;

constexpr int32_t kArrayIterationKeys = 0;
constexpr int32_t kArrayIterationValues = 1;
constexpr int32_t kArrayIterationEntries = 2;

// Makes %ArrayIteratorPrototype%; ArrayInit calls it first.
void ArrayIteratorPrototypeInit();
// A new Array Iterator over the object, at index 0.
VXObjectBase* JS_CreateArrayIterator(VXObjectBase* object, int32_t kind);

}  // namespace tw
