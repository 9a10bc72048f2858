#include "net/NetworkModule.h"

#include "core/CoreHooks.h"
#include "net/HostnameResolver.h"
#include "net/Multicast.h"

namespace tw {

namespace {

// The socket library links no engine code, so its start-up, per-frame and shutdown work is
// entered into the core's hook lists from here.
CoreHookNode gResolverStartup(StartupHooks, 0, net::resolver_startup);
CoreHookNode gResolverShutdown(ShutdownHooks, 0, net::resolver_shutdown);
CoreHookNode gMulticastStartup(StartupHooks, 0, net::multicast_startup);
CoreHookNode gMulticastFrame(FrameListeners, 0, net::multicast_frame);
CoreHookNode gMulticastShutdown(ShutdownHooks, 0, net::multicast_shutdown);

}  // namespace

void NetworkModuleInit() {}

}  // namespace tw
