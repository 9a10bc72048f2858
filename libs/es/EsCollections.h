// Map and Set with their iterators, and the weak collections: WeakMap, WeakSet and WeakRef. Each init
// puts its constructor and prototype on the calling thread's global object.
#pragma once

#include "twvm/Function.h"

namespace tw {

void EsMapInit();
void EsSetInit();
void EsWeakMapInit();
void EsWeakSetInit();
void EsWeakRefInit();

// Calls the collection's `adder` with each value of `iterable`, closing the iterator when a call
// throws: the constructors of Set and WeakSet fill themselves so. Returns the collection.
twval AddEachFromIterable(NativeCallScope& call, VXObjectBase* collection, const twval& adder, twval iterable);

}  // namespace tw
