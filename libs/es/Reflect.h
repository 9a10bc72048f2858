// The Reflect namespace object.
#pragma once

namespace tw {

// Registers Reflect, an ordinary object inheriting from Object.prototype, and its functions on the
// global object (an existing "Reflect" object is reused).
void EsReflectInit();

}  // namespace tw
