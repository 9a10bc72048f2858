#include "debugger/DebuggerConnection.h"

#include <chrono>
#include <cstring>
#include <stdexcept>

#include "base/Log.h"
#include "net/TwkTransport.h"
#include "os/Timer.h"

namespace tw::net {

namespace {

constexpr uint64_t kIdleMicroseconds = 10'000;

// Waits for the client's 16-byte record; nothing is sent back. The game's frame waits meanwhile,
// so a connection that never sends it is given up after `timeout`.
void Handshake(Socket& socket, std::chrono::milliseconds timeout) {
    const int64_t deadline = MonotonicMicroseconds() + std::chrono::microseconds(timeout).count();
    std::unique_ptr<NetBuffer> record;
    while (!(record = socket.recv(sizeof kDebuggerHandshake))) {
        if (MonotonicMicroseconds() >= deadline) throw std::runtime_error("Handshake timed out");
        SleepMicroseconds(kIdleMicroseconds);
    }
    if (std::memcmp(record->bytes(), kDebuggerHandshake, sizeof kDebuggerHandshake) != 0)
        throw std::runtime_error("Malformed handshake packet");
}

}  // namespace

DebuggerConnection::DebuggerConnection(std::unique_ptr<Server> listener, std::chrono::milliseconds handshakeTimeout)
    : listener_(std::move(listener)), handshakeTimeout_(handshakeTimeout) {}

void DebuggerConnection::Service(DebugTarget& target) {
    if (!listener_) return;
    try {
        AcceptClients(target);
        if (!client_) return;
        for (int i = 0; i < kMaxRequestsPerService; i++) {
            auto packet = ReadPacket(*client_, "client");
            if (!packet) break;
            bool resumed = false;
            std::string_view text(reinterpret_cast<const char*>(packet->bytes()), packet->size());
            Send(HandleRequest(target, text, lastResume_, resumed));
            // Later requests find the scripts running, at the next frame or stop.
            if (resumed) break;
        }
        client_->send_pending();
    } catch (const std::runtime_error& e) {
        Drop(target, e.what());
    }
}

void DebuggerConnection::Stopped(DebugTarget& target) {
    if (!client_) return;
    try {
        Send(StoppedEvent(target, lastResume_));
    } catch (const std::runtime_error& e) {
        Drop(target, e.what());
    }
}

void DebuggerConnection::Wait() { SleepMicroseconds(kIdleMicroseconds); }

void DebuggerConnection::AcceptClients(DebugTarget& target) {
    while (auto socket = listener_->accept()) {
        if (client_) {
            log::Write(log::kError, "Korvel Debugger: already have client; discarding incoming connection\n");
            continue;  // the new socket closes here
        }
        Handshake(*socket, handshakeTimeout_);
        log::Write(log::kInfo, "Connected to debugger!\n");
        client_ = std::move(socket);
        lastResume_ = ResumeKind::kNone;
        // A client that arrives while the scripts wait (before the game starts) learns so at once.
        if (target.Paused()) Send(StoppedEvent(target, lastResume_));
    }
}

void DebuggerConnection::Send(const std::string& payload) {
    auto buffer = NetBuffer::create(payload.data(), payload.size());
    TWK_Transport::prepend_header(*buffer);
    client_->send(std::move(buffer));
}

void DebuggerConnection::Drop(DebugTarget& target, const char* reason) {
    log::Write(log::kError, "Korvel Debugger disconnected: {}\n", reason && *reason ? reason : "Unknown exception");
    bool hadClient = client_ != nullptr;
    client_.reset();
    target.ClearBreakpoints();
    // Nobody is left to resume stopped scripts. A handshake that failed leaves the start wait
    // alone: the game still waits for a debugger.
    if (hadClient) target.Continue();
}

}  // namespace tw::net
