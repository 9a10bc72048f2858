// The network side of the script debugger: one client on a listener, its handshake record, its
// requests and the replies and events that go back.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "debugger/DebuggerProtocol.h"
#include "net/Socket.h"

namespace tw::net {

// Requests answered per service at most, so that a flooding client cannot hold the frame.
constexpr int kMaxRequestsPerService = 256;
// How long the frame waits for a new client's handshake record before dropping the client.
constexpr std::chrono::milliseconds kHandshakeTimeout{2000};

class DebuggerConnection {
public:
    explicit DebuggerConnection(std::unique_ptr<Server> listener,
                                std::chrono::milliseconds handshakeTimeout = kHandshakeTimeout);

    // Accepts a client (waiting, inside this call, up to the time-out for its handshake record),
    // answers the requests that have arrived and sends queued output. A failed client is dropped
    // with every breakpoint, and stopped scripts run on.
    void Service(DebugTarget& target);
    // Tells the client where and why the scripts have stopped.
    void Stopped(DebugTarget& target);
    // Idles 10 ms while the scripts are stopped.
    void Wait();

    bool HasClient() const { return client_ != nullptr; }
    Server* Listener() const { return listener_.get(); }

private:
    void AcceptClients(DebugTarget& target);
    void Send(const std::string& payload);
    void Drop(DebugTarget& target, const char* reason);

    std::unique_ptr<Server> listener_;
    std::unique_ptr<Socket> client_;
    std::chrono::milliseconds handshakeTimeout_;
    ResumeKind lastResume_ = ResumeKind::kNone;
};

}  // namespace tw::net
