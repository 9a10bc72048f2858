// The built-ins of the list and map families, each registered by its own call from the ds
// module's init at its place in the family order.
#pragma once

namespace tw {

void RegisterDsListBuiltins();
void RegisterDsMapBuiltins();

}  // namespace tw
