/*
 * Turns the network_* script calls into calls on the socket table and its records. The connect and
 * send calls look the socket's record up first; an unknown index is logged and answered with -1
 * rather than raised as an error. The send calls then look up the script buffer and trim the
 * requested size to the bytes it holds before handing on pointer and length. Bad configuration and
 * bad send options are raised as errors. No state is kept here between calls.
 */
#include "net/NetworkBuiltins.h"

#include <cstdint>
#include <optional>
#include <string>

#include "base/Log.h"
#include "data/BufferTable.h"
#include "net/SocketTable.h"
#include "twvm/Errors.h"
#include "twvm/Registration.h"
#include "twvm/Value.h"

namespace tw {

namespace {

using net::vxSocket;

// A port argument is an int32 used as its low 16 bits.
uint16_t Port(int32_t port) { return static_cast<uint16_t>(port); }

// ---- sockets ----

int32_t Impl_network_create_socket(int32_t type) { return vxSocket::CreateSocket(type, 0); }
// Port keeps only the low 16 bits, so an out-of-range port wraps instead of failing: 70000 becomes
// 4464 and -1 becomes 65535.
int32_t Impl_network_create_socket_ext(int32_t type, int32_t port) { return vxSocket::CreateSocket(type, Port(port)); }
int32_t Impl_network_create_server(int32_t type, int32_t port, int32_t maxClient) {
    return vxSocket::CreateServer(type, Port(port), maxClient, false);
}
// Differs from network_create_server only in the last argument, which is true here.
int32_t Impl_network_create_server_raw(int32_t type, int32_t port, int32_t maxClient) {
    return vxSocket::CreateServer(type, Port(port), maxClient, true);
}
void Impl_network_destroy(int32_t socket) { net::DestroySocket(socket); }

// The two flags are fixed per built-in at compile time, so the four connect calls share one lookup
// and one failure path. The name is passed along for log text.
template <bool Raw, bool Async>
int32_t ConnectBuiltin(const char* name, int32_t socket, const char* url, int32_t port) {
    vxSocket* record = net::GetSocket(socket);
    if (!record) {
        log::Write(log::kDetail, "{}: Specified socket {} is invalid\n", name, socket);
        return -1;
    }
    // The async built-ins force a non-blocking connect; the plain ones follow the default as it
    // stands at the moment of the call.
    return record->Connect(url, Port(port), Raw, Async || net::DefaultNonBlocking(), name);
}
int32_t Impl_network_connect(int32_t socket, const char* url, int32_t port) {
    return ConnectBuiltin<false, false>("network_connect", socket, url, port);
}
int32_t Impl_network_connect_raw(int32_t socket, const char* url, int32_t port) {
    return ConnectBuiltin<true, false>("network_connect_raw", socket, url, port);
}
int32_t Impl_network_connect_async(int32_t socket, const char* url, int32_t port) {
    return ConnectBuiltin<false, true>("network_connect_async", socket, url, port);
}
int32_t Impl_network_connect_raw_async(int32_t socket, const char* url, int32_t port) {
    return ConnectBuiltin<true, true>("network_connect_raw_async", socket, url, port);
}

// An omitted protocol reaches SetConfig as a null pointer, while one that was passed, even an
// empty string, arrives as a pointer to a string. That string lives only until this function
// returns.
void Impl_network_set_config(int32_t option, int32_t setting, Optional<const char*> protocol) {
    std::optional<std::string> text;
    if (protocol.present) text = protocol.value;
    // The text goes through "%s" so that a percent sign in it is not read as a format directive.
    if (const char* error = net::SetConfig(option, setting, text ? &*text : nullptr)) RaiseErrorF("%s", error);
}

// ---- sending ----

// The first bytes of a script buffer that a send built-in sends.
struct SendBytes {
    // Points into the script buffer's own storage, not a copy, so it must not be used once that
    // buffer is freed or reallocated.
    const uint8_t* bytes = nullptr;
    int32_t size = 0;
};

// Only a missing buffer gives nullopt; a bad size is logged and clamped, and the send goes on.
// With usedSize 10, a size of 25 becomes 10 and a size of -3 becomes 0.
std::optional<SendBytes> GetSendBuffer(int32_t bufferId, int32_t size, const char* name) {
    IBuffer* buffer = GetBuffer(bufferId);
    if (!buffer) {
        log::Write(log::kError, "Invalid buffer {} passed to {}()", bufferId, name);
        return std::nullopt;
    }
    if (size < 0) {
        log::Write(log::kDetail, "Negative size ({}) passed to {}()\n", size, name);
        size = 0;
    }
    // The bound is usedSize, the bytes marked as used, not the space allocated.
    if (size > buffer->usedSize) {
        log::Write(log::kDetail, "Size passed to {}() is larger than buffer size ({} vs {})\n", name, size,
                   buffer->usedSize);
        size = buffer->usedSize;
    }
    return SendBytes{buffer->data, size};
}

// Logs the failure itself, so callers just return -1 on null. They call it before GetSendBuffer,
// so a call with both a bad socket and a bad buffer logs only the socket.
vxSocket* SendTarget(int32_t socket, const char* name) {
    vxSocket* record = net::GetSocket(socket);
    if (!record) log::Write(log::kError, "Invalid socket {} passed to {}()", socket, name);
    return record;
}

int32_t Impl_network_send_packet(int32_t socket, int32_t bufferId, int32_t size) {
    constexpr const char* kName = "network_send_packet";
    vxSocket* record = SendTarget(socket, kName);
    if (!record) return -1;
    const std::optional<SendBytes> send = GetSendBuffer(bufferId, size, kName);
    if (!send) return -1;
    return record->SendPacket(send->bytes, send->size);
}

// The options are examined only after socket and buffer are found, so with either of those invalid
// the call returns -1 and bad options go unreported.
int32_t Impl_network_send_raw(int32_t socket, int32_t bufferId, int32_t size, Optional<int32_t> options) {
    constexpr const char* kName = "network_send_raw";
    vxSocket* record = SendTarget(socket, kName);
    if (!record) return -1;
    const std::optional<SendBytes> send = GetSendBuffer(bufferId, size, kName);
    if (!send) return -1;
    // Stays empty when options is absent or 0, which leaves the message type unspecified for
    // SendRaw.
    std::optional<net::MessageType> type;
    if (options.present) {
        const auto value = static_cast<uint32_t>(options.value);
        // Tests the low two bits before the range, so 3, 7 and -1 (all bits set once unsigned) get
        // the combined-use message, while 4 gets the invalid-parameter one.
        if ((value & 3) == 3)
            RaiseErrorF("network_send_raw() - Invalid combined use of network_send_binary and network_send_text");
        if (value > 3) RaiseErrorF("network_send_raw() - Invalid 'options' parameter");
        if (value == 1) type = net::MessageType::Binary;
        if (value == 2) type = net::MessageType::Text;
    }
    return record->SendRaw(send->bytes, send->size, type);
}

int32_t Impl_network_send_udp(int32_t socket, const char* url, int32_t port, int32_t bufferId, int32_t size) {
    constexpr const char* kName = "network_send_udp";
    vxSocket* record = SendTarget(socket, kName);
    if (!record) return -1;
    const std::optional<SendBytes> send = GetSendBuffer(bufferId, size, kName);
    if (!send) return -1;
    return record->SendUDP(url, Port(port), send->bytes, send->size);
}

int32_t Impl_network_send_udp_raw(int32_t socket, const char* url, int32_t port, int32_t bufferId, int32_t size) {
    constexpr const char* kName = "network_send_udp_raw";
    vxSocket* record = SendTarget(socket, kName);
    if (!record) return -1;
    const std::optional<SendBytes> send = GetSendBuffer(bufferId, size, kName);
    if (!send) return -1;
    return record->SendUDPRaw(url, Port(port), send->bytes, send->size);
}

// Takes no url: the destination is given by the port alone.
int32_t Impl_network_send_broadcast(int32_t socket, int32_t port, int32_t bufferId, int32_t size) {
    constexpr const char* kName = "network_send_broadcast";
    vxSocket* record = SendTarget(socket, kName);
    if (!record) return -1;
    const std::optional<SendBytes> send = GetSendBuffer(bufferId, size, kName);
    if (!send) return -1;
    return record->SendBroadcast(Port(port), send->bytes, send->size);
}

twval Impl_network_resolve(const char* url) { return BoxStdString(net::Resolve(url)); }

}  // namespace

// Each entry binds a function to its script name, followed by the parameter names in the order of
// the function's own parameters. Keep the two in step when a signature changes.
void RegisterNetworkBuiltins() {
    DefineBuiltin<Impl_network_create_socket, "network_create_socket", "type">();
    DefineBuiltin<Impl_network_create_socket_ext, "network_create_socket_ext", "type", "port">();
    DefineBuiltin<Impl_network_create_server, "network_create_server", "type", "port", "max_client">();
    DefineBuiltin<Impl_network_create_server_raw, "network_create_server_raw", "type", "port", "max_client">();
    DefineBuiltin<Impl_network_destroy, "network_destroy", "socket">();
    DefineBuiltin<Impl_network_connect, "network_connect", "socket", "url", "port">();
    DefineBuiltin<Impl_network_connect_raw, "network_connect_raw", "socket", "url", "port">();
    DefineBuiltin<Impl_network_connect_async, "network_connect_async", "socket", "url", "port">();
    DefineBuiltin<Impl_network_connect_raw_async, "network_connect_raw_async", "socket", "url", "port">();
    DefineBuiltin<Impl_network_set_config, "network_set_config", "config_value", "setting", "ws_protocol">();
    // Bound to NoOp with three int32 parameters: the name is defined for scripts, but neither
    // timeout is passed to the socket table here.
    DefineBuiltin<NoOp<int32_t, int32_t, int32_t>, "network_set_timeout", "socket", "read_timeout", "write_timeout">();
    DefineBuiltin<Impl_network_send_packet, "network_send_packet", "socket", "bufferid", "size">();
    DefineBuiltin<Impl_network_send_raw, "network_send_raw", "socket", "bufferid", "size", "options">();
    DefineBuiltin<Impl_network_send_udp, "network_send_udp", "socket", "url", "port", "bufferid", "size">();
    DefineBuiltin<Impl_network_send_udp_raw, "network_send_udp_raw", "socket", "url", "port", "bufferid", "size">();
    DefineBuiltin<Impl_network_send_broadcast, "network_send_broadcast", "socket", "port", "bufferid", "size">();
    DefineBuiltin<Impl_network_resolve, "network_resolve", "url">();
}

}  // namespace tw
