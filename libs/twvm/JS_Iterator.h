// The iterator prototypes, the async-from-sync iterator and the Array Iterator.
#pragma once

#include <cstdint>

#include "twvm/Value.h"

namespace tw {

class CScriptRef;
class VXObjectBase;

constexpr int32_t kArrayIterationKeys = 0;
constexpr int32_t kArrayIterationValues = 1;
constexpr int32_t kArrayIterationEntries = 2;

// Makes %ArrayIteratorPrototype%; ArrayInit calls it first. Only the first call makes it.
void ArrayIteratorPrototypeInit();
// A new Array Iterator over the object, at index 0.
VXObjectBase* JS_CreateArrayIterator(VXObjectBase* object, int32_t kind);

// Whether the value is the original %ArrayIteratorPrototype%.next.
bool IsArrayIteratorNext(const twval& f);
// One step of an Array Iterator, as its "next" takes it but without the result object: true once
// the iterator is done (the value is then undefined), else false with the step's value.
bool ArrayIteratorStep(const twval& iterator, twval* value);

// The function that turns the settled value of one async-from-sync step into the iterator result
// { value, done } with the given done flag.
CScriptRef* CreateAsyncFromSyncValueUnwrap(bool done);

}  // namespace tw
