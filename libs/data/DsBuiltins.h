// The built-ins of the stack, queue, list, map, priority and grid families, each registered by its
// own call from the ds module's init at its place in the family order.
#pragma once

namespace tw {

void RegisterDsStackBuiltins();
void RegisterDsQueueBuiltins();
void RegisterDsListBuiltins();
void RegisterDsMapBuiltins();
// ds_map_secure_save and its kin, which follow the map family's others.
void RegisterDsMapSecureBuiltins();
void RegisterDsPriorityBuiltins();
void RegisterDsGridBuiltins();

}  // namespace tw
