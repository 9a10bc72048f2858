// Map and Set with their iterators, and the weak collections: WeakMap, WeakSet and WeakRef. Each init
// puts its constructor and prototype on the calling thread's global object.
#pragma once

namespace tw {

void EsMapInit();
void EsSetInit();
void EsWeakMapInit();
void EsWeakSetInit();
void EsWeakRefInit();

}  // namespace tw
