// The built-ins of the stack, queue, list, map, priority and grid families, each registered by its
// own call from the ds module's init at its place in the family order.
#pragma once

namespace tw {

void RegisterDsStackBuiltins();
void RegisterDsQueueBuiltins();
void RegisterDsListBuiltins();
void RegisterDsMapBuiltins();
void RegisterDsPriorityBuiltins();
void RegisterDsGridBuiltins();

}  // namespace tw
