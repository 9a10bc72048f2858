// The network built-ins' socket table: 1024 slots, each holding the record of one script socket
// (its link, its listener, the server it was accepted by), the operations behind the built-ins, the
// dispatcher callbacks that turn what happens on the links into networking events, and the
// per-frame processing. No VM here: events leave through a sink that the bindings install.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "net/NetBuffer.h"
#include "net/Socket.h"
#include "net/SocketDispatcher.h"

namespace tw::net {

constexpr uint32_t kSocketTableSize = 1024;

// The script-visible socket types (network_socket_*).
constexpr int32_t kSocketTypeTCP = 0;
constexpr int32_t kSocketTypeUDP = 1;
constexpr int32_t kSocketTypeWS = 6;
constexpr int32_t kSocketTypeWSS = 7;

// A record's kind.
enum class SocketKind : uint32_t { TCP = 0, UDP = 1, WS = 2, WSS = 3 };

// The networking event types (network_type_*).
constexpr int32_t kNetEventConnect = 1;
constexpr int32_t kNetEventDisconnect = 2;
constexpr int32_t kNetEventData = 3;
constexpr int32_t kNetEventNonBlockingConnect = 4;

// One networking event as the engine hands it out: its keys in order with an int32 or a text each.
// A data event carries its bytes in `data`, and its "buffer" field is a placeholder for the index
// of the script buffer the sink makes from them.
struct NetEvent {
    using Value = std::variant<int32_t, std::string>;
    std::vector<std::pair<const char*, Value>> fields;
    std::unique_ptr<NetBuffer> data;

    void Add(const char* key, int32_t value) { fields.emplace_back(key, value); }
    void Add(const char* key, std::string value) { fields.emplace_back(key, std::move(value)); }
};
using NetEventSink = std::function<void(NetEvent&)>;
// Until a sink is installed, events are dropped.
void SetNetEventSink(NetEventSink sink);

// Shared by a server socket and the connections its listener accepted.
struct vxServer {
    uint32_t id = 0;
    int32_t max_clients = 0;
    int32_t count = 0;  // accepted connections counted against max_clients
};

struct vxSocket {
    uint32_t id = 0;
    SocketKind kind = SocketKind::TCP;
    bool raw = false;
    std::optional<std::string> ws_protocol;
    std::string host;
    uint16_t port = 0;
    std::unique_ptr<Socket> link;
    TCPSocket* accepted = nullptr;  // the TCP socket at the bottom of an accepted connection's link
    bool connect_pending = false;
    std::unique_ptr<TCPServer> listener;
    std::shared_ptr<vxServer> server;
    bool announced = false;
    // An accepted connection still in its handshake fails when this passes.
    std::chrono::steady_clock::time_point handshake_deadline{};

    // -1 or an id. Log what fails.
    static int32_t CreateSocket(int32_t type, uint16_t port);
    static int32_t CreateServer(int32_t type, uint16_t port, int32_t max_client, bool raw);

    // 0 or -1; `name` is the calling built-in's.
    int32_t Connect(const std::string& url, uint16_t port, bool raw, bool async, const char* name);

    // The send operations over a copy of the bytes: the count, or -1 when the link raised.
    int32_t SendPacket(const uint8_t* bytes, int32_t count);
    int32_t SendRaw(const uint8_t* bytes, int32_t count, std::optional<MessageType> type);
    int32_t SendUDP(const std::string& url, uint16_t port, const uint8_t* bytes, int32_t count);
    int32_t SendUDPRaw(const std::string& url, uint16_t port, const uint8_t* bytes, int32_t count);
    int32_t SendBroadcast(uint16_t port, const uint8_t* bytes, int32_t count);

    void SetAvoidTimeWait();
    void SetMulticast(bool enable);

    // The dispatcher's callbacks (a record may be destroyed inside OnError).
    void OnConnected();
    void OnData(std::unique_ptr<NetBuffer>& buffer);
    void OnError(const std::string& text);
    // A server record's on_accept.
    void handle_connection(std::unique_ptr<Socket>&& socket);

    // An accepted connection (not the server record itself).
    bool IsAccepted() const { return server && !listener; }

private:
    SocketCallbacks Callbacks();
    void Post(NetEvent& event);
    int32_t Send(std::unique_ptr<NetBuffer> buffer, int32_t count);
    int32_t SendTo(std::unique_ptr<NetBuffer> buffer, const Address& to, int32_t count);
};

// The record of an id, or null for an id above 1023 (unsigned) or a free slot.
vxSocket* GetSocket(int32_t id);
// Destroys a record (its accepted connections too, for a server); logs a bad id.
void DestroySocket(int32_t id);

// Whether network_connect and network_connect_raw return at once.
void SetDefaultNonBlocking(bool on);
bool DefaultNonBlocking();

// network_set_config's engine side; the text of a script error to raise, or null.
const char* SetConfig(int32_t option, int32_t setting, const std::string* protocol);

// The address text of a host name, or "" (logged) when it does not resolve. Waits.
std::string Resolve(const std::string& text);

// Runs dispatcher passes while they find work, at most kNetworkProcessingCap; fails accepted
// connections whose handshake has outlived its deadline first.
constexpr std::chrono::nanoseconds kNetworkProcessingCap{32'000'000};
void ProcessNetwork();

// The process's one dispatcher, over a poll sized to twice the table (made on first use).
SocketDispatcher& NetworkDispatcher();

}  // namespace tw::net
