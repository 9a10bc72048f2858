// The asset and tag built-ins: resources listed by kind and found by name, and the asset tags.
#pragma once

namespace tw {

// Tells the asset registry how to read each kind's table and defines the built-ins on the global
// object; the runtime module's init calls it.
void RegisterAssetBuiltins();

}  // namespace tw
