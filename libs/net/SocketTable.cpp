/*
 * Holds numbered sockets and servers in a fixed table and turns what the dispatcher reports about
 * them into events for one sink. A record owns its link or listener while the dispatcher keeps
 * plain pointers, so either is taken out of the dispatcher before it is destroyed. Connections
 * accepted by a server get records of their own and share its client count. ProcessNetwork does
 * the regular work: it fails overdue handshakes, then runs passes until one finds nothing to do or
 * the time is up. The table, sink and dispatcher are shared without locks, so one thread must make
 * all the calls.
 */
#include "net/SocketTable.h"

#include <array>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "base/Log.h"
#include "net/HostnameResolver.h"
#include "net/NetSettings.h"
#include "net/SocketPoll.h"
#include "net/TwkTransport.h"
#include "net/WebSocketClient.h"
#include "net/WebSocketTransport.h"

namespace tw::net {

namespace {

// Records left at exit are not destroyed: their links may need what is already gone by then.
std::array<vxSocket*, kSocketTableSize> gTable{};
bool gDefaultNonBlocking = false;
NetEventSink gSink;
std::unique_ptr<SocketDispatcher> gDispatcher;

// The lowest free id, or -1.
int32_t LowestFreeSlot() {
    // A freed id is handed out again at the next chance: with 0 and 2 taken, the next socket gets
    // 1.
    for (uint32_t i = 0; i < kSocketTableSize; ++i)
        if (!gTable[i]) return static_cast<int32_t>(i);
    return -1;
}

// The slot is not reserved. It stays free until Store, so a caller can give up by just returning,
// but must not let another socket be created in between.
int32_t FindSlot() {
    const int32_t slot = LowestFreeSlot();
    if (slot < 0) log::Write(log::kError, "Cannot allocate any more sockets");
    return slot;
}

void Store(std::unique_ptr<vxSocket> record) {
    const uint32_t id = record->id;
    gTable[id] = record.release();
}

// Destroys the record in a slot and frees it.
void FreeSlot(uint32_t id) {
    // The dispatcher is not told here; the caller has to take the link and listener out of it
    // first. The slot is cleared before the delete, so a lookup during destruction finds no
    // half-destroyed record.
    vxSocket* record = gTable[id];
    gTable[id] = nullptr;
    delete record;
}

bool IsWebSocketKind(SocketKind kind) { return kind == SocketKind::WS || kind == SocketKind::WSS; }

}  // namespace

void SetNetEventSink(NetEventSink sink) { gSink = std::move(sink); }

SocketDispatcher& NetworkDispatcher() {
    if (!gDispatcher) gDispatcher = std::make_unique<SocketDispatcher>(create_socket_poll(2 * kSocketTableSize));
    return *gDispatcher;
}

vxSocket* GetSocket(int32_t id) {
    // The cast lets one comparison reject negative ids too: -1 becomes 4294967295, which is past
    // the table.
    const auto index = static_cast<uint32_t>(id);
    return index < kSocketTableSize ? gTable[index] : nullptr;
}

void SetDefaultNonBlocking(bool on) { gDefaultNonBlocking = on; }
bool DefaultNonBlocking() { return gDefaultNonBlocking; }

// ---- creation ----

int32_t vxSocket::CreateSocket(int32_t type, uint16_t port) {
    // Only a UDP socket gets its link here and uses the port; the other kinds stay unconnected
    // until Connect. A failure returns -1 and leaves the slot empty, as the record dies with its
    // unique_ptr.
    const int32_t slot = FindSlot();
    if (slot < 0) return -1;
    auto record = std::make_unique<vxSocket>();
    record->id = static_cast<uint32_t>(slot);
    switch (type) {
        case kSocketTypeTCP:
            record->kind = SocketKind::TCP;
            break;
        case kSocketTypeWS:
            record->kind = SocketKind::WS;
            break;
        case kSocketTypeWSS:
            record->kind = SocketKind::WSS;
            break;
        case kSocketTypeUDP:
            record->kind = SocketKind::UDP;
            try {
                record->link = create_udp_socket(Address("0.0.0.0", port));
                // The callbacks hold the record's address, which stays the same when Store takes
                // it over. On a poll error add_socket leaves nothing registered, so the record can
                // be dropped.
                NetworkDispatcher().add_socket(record->link.get(), record->Callbacks());
            } catch (const std::runtime_error& e) {
                log::Write(log::kDetail, "Error creating UDP socket: {}\n", e.what());
                return -1;
            }
            break;
        default:
            log::Write(log::kError, "Socket type {} not implemented", type);
            return -1;
    }
    Store(std::move(record));
    return slot;
}

int32_t vxSocket::CreateServer(int32_t type, uint16_t port, int32_t max_client, bool raw) {
    if (type == kSocketTypeUDP) return CreateSocket(type, port);
    const int32_t slot = FindSlot();
    if (slot < 0) return -1;
    auto record = std::make_unique<vxSocket>();
    record->id = static_cast<uint32_t>(slot);
    if (type == kSocketTypeTCP) {
        record->kind = SocketKind::TCP;
    } else if (type == kSocketTypeWS) {
        record->kind = SocketKind::WS;
    } else {
        log::Write(log::kError, "Socket type {} not implemented", type);
        return -1;
    }
    try {
        record->listener = create_tcp_server(Address("0.0.0.0", port));
    } catch (const std::runtime_error& e) {
        log::Write(log::kDetail, "Error creating TCP server: {}\n", e.what());
        return -1;
    }
    // Each accepted connection shares this object, so all of them change the same count, and
    // DestroySocket recognises a server's clients by the pointer.
    record->server = std::make_shared<vxServer>(vxServer{record->id, max_client, 0});
    record->raw = raw;
    vxSocket* self = record.get();
    NetworkDispatcher().add_server(
        record->listener.get(), [self](std::unique_ptr<Socket>&& socket) { self->handle_connection(std::move(socket)); },
        [self](const std::string& text) { self->OnError(text); });
    Store(std::move(record));
    return slot;
}

// Every callback captures this, so the link must leave the dispatcher before the record is freed.
SocketCallbacks vxSocket::Callbacks() {
    return SocketCallbacks{[this] { OnConnected(); }, [this](std::unique_ptr<NetBuffer>& buffer) { OnData(buffer); },
                           [this](const std::string& text) { OnError(text); }};
}

// ---- connecting ----

int32_t vxSocket::Connect(const std::string& url, uint16_t portNumber, bool rawLink, bool async, const char* name) {
    // Returns 0 once connected, or at once with async set, and -1 on failure. The new link is
    // built completely before the old one is touched, so a malformed url leaves the present
    // connection in place.
    if (kind == SocketKind::UDP) {
        log::Write(log::kError, "{}() called on a UDP socket - unsupported\n", name);
        return -1;
    }
    std::unique_ptr<Socket> made;
    try {
        if (kind == SocketKind::TCP) {
            made = create_tcp_client(Address(url, portNumber));
        } else {
            // A malformed url is bad_address, a runtime error like any other failure here.
            Address address = Address::from_url(url, kind == SocketKind::WS ? 1 : 2);
            // A port of 0 keeps the one taken from the url; any other value replaces it.
            if (portNumber != 0) address.port = portNumber;
            HeaderList headers;
            if (ws_protocol) headers.emplace_back("Sec-WebSocket-Protocol", *ws_protocol);
            made = create_websocket_client(address, std::move(headers));
        }
        if (!rawLink) made = std::make_unique<TWK_Transport>(std::move(made), false);
    } catch (const std::runtime_error& e) {
        log::Write(log::kError, "Error connecting to {} port {}: {}\n", url, portNumber, e.what());
        return -1;
    }
    if (link) {
        NetworkDispatcher().remove_socket(link.get());
        link.reset();
        // An accepted connection connected again is a client from now on: it leaves its server.
        if (IsAccepted()) server->count--;
    }
    if (IsAccepted()) {
        server.reset();
        announced = false;
    }
    // This pointed into the link destroyed above, so it has to go with it.
    accepted = nullptr;
    connect_pending = false;
    raw = rawLink;
    host = url;
    port = portNumber;
    // The link is the record's once the dispatcher has it: whatever the registration raises, no
    // unregistered link stays behind.
    try {
        NetworkDispatcher().add_socket(made.get(), Callbacks());
    } catch (const std::runtime_error& e) {
        // The poll could not take the socket: it is dropped as if its connection had failed.
        log::Write(log::kError, "Error connecting to {} port {}: {}\n", url, portNumber, e.what());
        return -1;
    }
    link = std::move(made);
    // Set after registering, which loses nothing because add_socket runs no callback. A blocking
    // connect leaves it false, so neither OnConnected nor OnError posts a connect event and the
    // return value is the only answer.
    connect_pending = async;
    if (async) return 0;
    // Passes run back to back; they serve every socket, so other sockets' events may be posted.
    // A peer that takes the connection but never finishes the handshake must not hold the game:
    // the wait ends at the handshake time-out, as an accepted connection's does.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(net_settings().handshake_timeout_ms);
    for (;;) {
        if (!link) return -1;
        const SocketState state = link->get_state();
        if (state == SocketState::Connecting) {
            if (std::chrono::steady_clock::now() >= deadline) {
                log::Write(log::kError, "Error connecting to {} port {}: Connection handshake timed out\n", url,
                           portNumber);
                NetworkDispatcher().remove_socket(link.get());
                link.reset();
                return -1;
            }
            // A blocking connect must be made outside the dispatcher's callbacks, because step
            // throws std::logic_error when a pass is already running. A failure during the pass
            // reaches OnError, which drops the link; the check at the top of the loop then sees
            // it.
            NetworkDispatcher().step();
            continue;
        }
        return state == SocketState::Connected ? 0 : -1;
    }
}

// ---- sending ----

int32_t vxSocket::Send(std::unique_ptr<NetBuffer> buffer, int32_t count) {
    // Returns count as given, or -1 when sending raised an error; the link stays in place after an
    // error. A full poll met while signalling counts as such an error too.
    try {
        if (!link->send(std::move(buffer))) NetworkDispatcher().signal_socket(link.get());
    } catch (const std::runtime_error& e) {
        log::Write(log::kDetail, "Error sending packet on socket {} ({})\n", id, e.what());
        return -1;
    }
    return count;
}

int32_t vxSocket::SendTo(std::unique_ptr<NetBuffer> buffer, const Address& to, int32_t count) {
    try {
        if (!link->sendto(std::move(buffer), to)) NetworkDispatcher().signal_socket(link.get());
    } catch (const std::runtime_error& e) {
        log::Write(log::kDetail, "Error sending packet on socket {} ({})\n", id, e.what());
        return -1;
    }
    return count;
}

// Calling this on the wrong kind of socket, or on one that is not connected, is only logged and
// still returns count; -1 is kept for an error raised by the send itself.
int32_t vxSocket::SendPacket(const uint8_t* bytes, int32_t count) {
    if (kind == SocketKind::UDP) {
        log::Write(log::kDetail, "network_send_packet() called on UDP socket - unsupported\n");
        return count;
    }
    if (!link || link->get_state() != SocketState::Connected) {
        log::Write(log::kDetail, "network_send_packet() called on disconnected socket\n");
        return count;
    }
    if (raw) {
        log::Write(log::kError, "network_send_packet() called on RAW socket - you appear to be mixing raw/non-raw APIs.");
        return count;
    }
    return Send(NetBuffer::create(bytes, static_cast<size_t>(count)), count);
}

int32_t vxSocket::SendRaw(const uint8_t* bytes, int32_t count, std::optional<MessageType> type) {
    if (kind == SocketKind::UDP) {
        log::Write(log::kDetail, "network_send_raw() called on UDP socket - unsupported\n");
        return count;
    }
    if (!raw) {
        log::Write(log::kError, "network_send_raw() called on NON-RAW socket - you appear to be mixing raw/non-raw APIs.");
        return count;
    }
    if (!link || link->get_state() != SocketState::Connected) {
        log::Write(log::kDetail, "network_send_packet() called on disconnected socket\n");
        return count;
    }
    auto buffer = NetBuffer::create(bytes, static_cast<size_t>(count));
    buffer->message_type = type;
    return Send(std::move(buffer), count);
}

int32_t vxSocket::SendUDP(const std::string& url, uint16_t toPort, const uint8_t* bytes, int32_t count) {
    if (kind != SocketKind::UDP) {
        log::Write(log::kError, "network_send_udp() called on NON-UDP socket");
        return count;
    }
    if (!link) {
        log::Write(log::kDetail, "network_send_udp() called on closed socket\n");
        return count;
    }
    auto buffer = NetBuffer::create(bytes, static_cast<size_t>(count));
    // OnData strips this header again on arrival, so a receiver running this code sees just the
    // payload.
    TWK_Transport::prepend_header(*buffer);
    return SendTo(std::move(buffer), Address(url, toPort), count);
}

int32_t vxSocket::SendUDPRaw(const std::string& url, uint16_t toPort, const uint8_t* bytes, int32_t count) {
    if (kind != SocketKind::UDP) {
        log::Write(log::kError, "network_send_udp_raw() called on NON-UDP socket");
        return count;
    }
    if (!link) {
        log::Write(log::kDetail, "network_send_udp_raw() called on closed socket\n");
        return count;
    }
    return SendTo(NetBuffer::create(bytes, static_cast<size_t>(count)), Address(url, toPort), count);
}

int32_t vxSocket::SendBroadcast(uint16_t toPort, const uint8_t* bytes, int32_t count) {
    if (kind != SocketKind::UDP) {
        log::Write(log::kError, "network_send_broadcast() called on NON-UDP socket");
        return count;
    }
    if (!link) return count;
    return SendTo(NetBuffer::create(bytes, static_cast<size_t>(count)), Address(kBroadcastHost, toPort), count);
}

// ---- options ----

void vxSocket::SetAvoidTimeWait() {
    // The option is set on the TCP socket itself, which accepted still reaches beneath the
    // websocket and framing layers that link may hold.
    if (kind != SocketKind::UDP && link && IsAccepted() && accepted) {
        accepted->set_linger(true);
        return;
    }
    log::Write(log::kWarning, "Invalid use of network_config_avoid_time_wait on socket {}\n", id);
}

void vxSocket::SetMulticast(bool enable) {
    if (kind != SocketKind::UDP) {
        log::Write(log::kWarning, "Invalid use of {} on socket {}\n",
                   enable ? "network_config_enable_multicast" : "network_config_disable_multicast", id);
        return;
    }
    if (!link) return;
    try {
        // The cast holds because a UDP record gets its link only in CreateSocket: Connect refuses
        // this kind.
        static_cast<UDPSocket*>(link.get())->enable_multicast(enable);
    } catch (const std::runtime_error& e) {
        log::Write(log::kError, "Error on socket {}: {}\n", id, e.what());
    }
}

// Returns null when the option was handled or the problem merely logged, and otherwise an error
// text for the caller. The meaning of setting depends on the option: a flag for 1, a socket id for
// 4 to 7.
const char* SetConfig(int32_t option, int32_t setting, const std::string* protocol) {
    if (static_cast<uint32_t>(option) > 7) {
        log::Write(log::kError, "network_set_config: Unrecognised config_value parameter {}\n", option);
        return nullptr;
    }
    switch (option) {
        case 0:  // connect timeout: nothing
        case 3:  // reliable UDP off: nothing
            return nullptr;
        case 1:
            gDefaultNonBlocking = setting != 0;
            return nullptr;
        case 2:
            return "Reliable UDP is not implemented in Korvel";
        default:
            break;
    }
    vxSocket* record = GetSocket(setting);
    if (!record) {
        log::Write(log::kDetail, "network_set_config: Specified socket {} is invalid\n", setting);
        return nullptr;
    }
    switch (option) {
        case 4:
            record->SetAvoidTimeWait();
            return nullptr;
        case 5:
            if (!protocol) return "network_set_config: Missing WebSocket protocol argument";
            if (!IsWebSocketKind(record->kind)) return "Attempt to set WebSocket protocol on a non-WebSocket socket";
            if (record->listener) return "Attempt to set WebSocket protocol on a WebSocket server";
            // The protocol is read only while Connect builds the handshake headers, so setting it
            // later would have no effect on this link.
            if (record->link) return "Attempt to set WebSocket protocol after starting WebSocket connection";
            record->ws_protocol = *protocol;
            return nullptr;
        default:
            // Only 6 and 7 get this far: 6 turns multicast on and 7 turns it off.
            record->SetMulticast(option == 6);
            return nullptr;
    }
}

// ---- destruction ----

void DestroySocket(int32_t id) {
    vxSocket* record = GetSocket(id);
    if (!record) {
        log::Write(log::kDetail, "network_destroy: Specified socket {} is invalid\n", id);
        return;
    }
    if (record->link) NetworkDispatcher().remove_socket(record->link.get());
    // A connection the script lets go gives its place back, as one that fails does.
    if (record->IsAccepted()) record->server->count--;
    // Destroying a server destroys its clients too. Each nested call removes one client and lowers
    // the shared count; clients have no listener, so the recursion goes one level deep.
    if (record->listener) {
        NetworkDispatcher().remove_server(record->listener.get());
        for (uint32_t other = 0; other < kSocketTableSize; ++other)
            if (other != record->id && gTable[other] && gTable[other]->server == record->server)
                DestroySocket(static_cast<int32_t>(other));
    }
    FreeSlot(record->id);
}

// ---- name resolution ----

std::string Resolve(const std::string& text) {
    // Blocks until the resolver is done. Gives the address as text, or an empty string after
    // logging the reason.
    std::string error;
    try {
        std::unique_ptr<HostnameResolver> resolver = create_resolver(text, nullptr);
        resolver->wait();
        if (resolver->succeeded()) {
            if (resolver->get_family() == 4) {
                IPv4Address address;
                const uint32_t value = resolver->result_ipv4();
                std::memcpy(address.bytes.data(), &value, 4);
                return address.to_string();
            }
            if (resolver->get_family() == 6) return resolver->result_ipv6().to_string();
        }
        error = resolver->get_error();
    } catch (const std::runtime_error& e) {
        error = e.what();
    }
    log::Write(log::kError, "Error resolving '{}' in network_resolve ({})\n", text, error);
    return std::string();
}

// ---- events ----

void vxSocket::Post(NetEvent& event) {
    if (gSink) gSink(event);
}

// Called by the dispatcher when a connection is made, and by handle_connection for one that is
// already connected. An async client reports its own id; an accepted connection reports the
// server's id, with its own under socket. A client connecting in blocking mode posts nothing.
void vxSocket::OnConnected() {
    if (connect_pending) {
        connect_pending = false;
        NetEvent event;
        event.Add("type", kNetEventNonBlockingConnect);
        event.Add("id", static_cast<int32_t>(id));
        event.Add("succeeded", 1);
        if (IsWebSocketKind(kind)) {
            event.Add("ip", std::string());
            event.Add("port", 0);
        } else {
            event.Add("ip", host);
            event.Add("port", port);
        }
        Post(event);
    }
    if (IsAccepted()) {
        NetEvent event;
        event.Add("type", kNetEventConnect);
        event.Add("id", static_cast<int32_t>(server->id));
        event.Add("ip", host);
        event.Add("port", port);
        event.Add("socket", static_cast<int32_t>(id));
        // From here on ProcessNetwork no longer times the connection out, and OnError will post a
        // disconnect event to match this connect. Set before posting, so it already holds while
        // the sink runs.
        announced = true;
        Post(event);
    }
}

void vxSocket::OnData(std::unique_ptr<NetBuffer>& buffer) {
    // A datagram that is one whole framed packet loses its header, whichever built-in sent it.
    if (kind == SocketKind::UDP) TWK_Transport::strip_datagram_header(*buffer);
    NetEvent event;
    event.Add("type", kNetEventData);
    event.Add("id", static_cast<int32_t>(id));
    event.Add("buffer", -1);
    // Read after a datagram's header is stripped and before the buffer is moved away below.
    event.Add("size", static_cast<int32_t>(buffer->size()));
    if (IsWebSocketKind(kind)) {
        event.Add("message_type", buffer->message_type == MessageType::Text ? 2 : 1);
        event.Add("ip", std::string());
        event.Add("port", 0);
    } else if (kind == SocketKind::UDP) {
        event.Add("ip", buffer->source.host);
        event.Add("port", buffer->source.port);
    } else {
        event.Add("ip", host);
        event.Add("port", port);
    }
    event.data = std::move(buffer);
    Post(event);
}

// Serves a failed link and a failed listener. A client keeps its record without a link, so the id
// stays valid and can connect again; an accepted connection is destroyed with its record. A failed
// server only loses its listener, and the connections it accepted go on.
void vxSocket::OnError(const std::string& text) {
    log::Write(log::kError, "Error on socket {}: {}\n", id, text);
    if (link) {
        NetworkDispatcher().remove_socket(link.get());
        link.reset();
        accepted = nullptr;
        if (connect_pending) {
            connect_pending = false;
            NetEvent event;
            event.Add("type", kNetEventNonBlockingConnect);
            event.Add("id", static_cast<int32_t>(id));
            event.Add("ip", host);
            event.Add("port", port);
            event.Add("succeeded", 0);
            Post(event);
        }
        if (IsAccepted()) {
            server->count--;
            // A connection the sink never heard of ends without an event.
            if (announced) {
                NetEvent event;
                event.Add("type", kNetEventDisconnect);
                event.Add("id", static_cast<int32_t>(server->id));
                event.Add("ip", host);
                event.Add("port", port);
                event.Add("socket", static_cast<int32_t>(id));
                Post(event);
            }
            // Announced or not, a failed connection gives back its slot: silent clients must not
            // hold slots until the server goes.
            FreeSlot(id);
            // FreeSlot has deleted this object, so no member may be touched from here on.
            return;
        }
    }
    if (listener) {
        NetworkDispatcher().remove_server(listener.get());
        listener.reset();
    }
}

void vxSocket::handle_connection(std::unique_ptr<Socket>&& socket) {
    // Taken before the layers below wrap the socket, because afterwards its TCP address and linger
    // option are out of reach through link.
    auto* tcp = dynamic_cast<TCPSocket*>(socket.get());
    const Address peer = tcp ? tcp->get_address() : Address();
    const int32_t slot = LowestFreeSlot();
    auto record = std::make_unique<vxSocket>();
    // TCP even on a websocket server, so OnData reports the peer's ip and port and no message type
    // for accepted connections.
    record->kind = SocketKind::TCP;
    record->host = peer.host;
    record->port = peer.port;
    record->accepted = tcp;
    record->raw = raw;
    record->server = server;
    std::unique_ptr<Socket> connection = std::move(socket);
    // With max_clients at 2, two stored connections bring count to 2 and a third is refused, since
    // 2 >= 2.
    if (slot < 0 || server->count >= server->max_clients) {
        log::Write(log::kDetail, "Client Refused: {}\n", record->host);
        return;  // closing the connection
    }
    record->id = static_cast<uint32_t>(slot);
    // The order matters: a packet is framed first and then goes out as websocket data, so framing
    // must be the outer layer.
    if (kind == SocketKind::WS) connection = std::make_unique<WebSocket_Transport>(std::move(connection));
    if (!raw) connection = std::make_unique<TWK_Transport>(std::move(connection), true);
    record->link = std::move(connection);
    try {
        NetworkDispatcher().add_socket(record->link.get(), record->Callbacks());
    } catch (const std::runtime_error& e) {
        log::Write(log::kError, "Error on socket {}: {}\n", id, e.what());
        log::Write(log::kDetail, "Client Refused: {}\n", record->host);
        return;
    }
    vxSocket* stored = record.get();
    Store(std::move(record));
    // Counted only once registered and stored, so the refusals above have nothing to give back.
    server->count++;
    // The dispatcher calls on_connect only for a socket it has seen connecting, so one that is
    // already connected is announced here.
    if (stored->link->get_state() == SocketState::Connected) {
        stored->OnConnected();
    } else {
        stored->handshake_deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(net_settings().handshake_timeout_ms);
    }
}

// ---- per frame ----

void ProcessNetwork() {
    if (!gDispatcher) return;  // no socket was ever made
    // Accepted connections whose handshake is overdue fail first, giving back their places.
    const auto now = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < kSocketTableSize; ++i) {
        // For an overdue connection OnError frees this record, so the pointer must not be used
        // after that call.
        vxSocket* record = gTable[i];
        if (record && record->link && !record->announced && record->IsAccepted() && now >= record->handshake_deadline)
            record->OnError("Connection handshake timed out");
    }
    const auto deadline = std::chrono::steady_clock::now() + kNetworkProcessingCap;
    // A pass takes at most one buffer from each socket and one connection from each server, so
    // passes repeat while there is work. The time is checked only between passes, so at least one
    // runs.
    while (gDispatcher->step()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            log::Write(log::kDetail, "Warning: vxSocket network processing is taking too long, interrupting!\n");
            return;
        }
    }
}

}  // namespace tw::net
