// The socket library's interfaces: a connection (`Socket`) and a listener (`Server`). No
// operation waits for the network; each does what the system allows at once and returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "net/NetBuffer.h"

namespace tw::net {

enum class SocketState : uint32_t {
    Connecting = 0,    // the connection is still being made
    Connected = 1,     // data may flow
    Disconnected = 2,  // finished; serve it no more
};

class Socket {
public:
    virtual ~Socket() = default;
    // Starts or advances the connection: false while it is being made, true once it is made.
    virtual bool connect() = 0;
    // Exactly n bytes (streams), or null when fewer are there.
    virtual std::unique_ptr<NetBuffer> recv(size_t n) = 0;
    // All available bytes (streams), or null when none are there.
    virtual std::unique_ptr<NetBuffer> recv() = 0;
    // The pending input when it holds at least n bytes, without taking it; owned by the socket
    // and valid until the next call on it.
    virtual NetBuffer* peek(size_t n) = 0;
    // Takes the buffer as output and hands out what the system accepts; true when nothing is
    // left queued.
    virtual bool send(std::unique_ptr<NetBuffer> buffer) = 0;
    // Hands queued output to the system as far as it accepts it; true when nothing is left.
    virtual bool send_pending() = 0;
    virtual SocketState get_state() const = 0;
};

class StreamSocket : public Socket {};

class TCPSocket : public StreamSocket {
public:
    virtual Address get_address() const = 0;
};

class Server {
public:
    virtual ~Server() = default;
    // One waiting connection as a connected socket, or null when none waits; never blocks.
    virtual std::unique_ptr<Socket> accept() = 0;
    virtual Address get_address() const = 0;
};

class TCPServer : public Server {};

// A TCP listener on a numeric IPv4 or IPv6 address; port 0 lets the system choose. Raises
// std::runtime_error when the socket cannot be set up, std::invalid_argument for a host that is
// not a numeric address.
std::unique_ptr<TCPServer> create_tcp_server(const Address& address);

}  // namespace tw::net
