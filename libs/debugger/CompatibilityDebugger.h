// The debugger connection as the thread's debugger state sees it: its listener.
#pragma once

#include <memory>

#include "debugger/DebuggerConnection.h"
#include "twvm/Debugger.h"

namespace tw {

class CompatibilityDebugger final : public DebuggerInterface {
public:
    // A null listener makes a connection that never has a client.
    explicit CompatibilityDebugger(std::unique_ptr<net::Server> listener);

    void Service(DebuggerThreadState& state) override;
    void Wait(DebuggerThreadState& state) override;
    void Stopped(DebuggerThreadState& state) override;

    net::DebuggerConnection& Connection() { return connection_; }

private:
    net::DebuggerConnection connection_;
};

// The protocol's view of a debugger state (what the connection drives).
std::unique_ptr<net::DebugTarget> MakeStateTarget(DebuggerThreadState& state);

// KORVEL_DEBUGGER_PORT when it holds a port number (0 lets the system choose), else the default.
uint16_t DebuggerPortFromEnvironment();

}  // namespace tw
