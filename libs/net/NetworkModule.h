// The network module: the socket table's built-ins, the hooks of the socket library (name
// resolution, multicast refresh, the frame's network processing) and its event delivery.
#pragma once

namespace tw {

// Registers the network_* built-ins; one of the module inits of the registration master.
void NetworkModuleInit();

}  // namespace tw
