// The network_* built-ins over the socket table (net/SocketTable.h).
#pragma once

namespace tw {

// Defines network_create_socket ... network_resolve in the module's order.
void RegisterNetworkBuiltins();

}  // namespace tw
