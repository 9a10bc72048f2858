// The socket library's interfaces: a connection (`Socket`) and a listener (`Server`). No
// operation waits for the network; each does what the system allows at once and returns. The
// dispatcher (net/SocketDispatcher.h) drives every socket from the main thread by asking for its
// poll set and its state and calling connect, send_pending and recv.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "net/NetBuffer.h"

namespace tw::net {

// A descriptor as the poll sees it (a POSIX file descriptor, widened).
using Descriptor = uint64_t;

// Poll event bits.
constexpr uint32_t kPollRead = 1;
constexpr uint32_t kPollWrite = 2;
constexpr uint32_t kPollExcept = 4;  // a failed connect

// What a socket waits for in its present state: at most four descriptors with their events.
struct PollSet {
    struct Entry {
        Descriptor fd = 0;
        uint32_t events = 0;
    };
    std::array<Entry, 4> entries{};
    uint64_t count = 0;
    bool served_at_once = false;  // serve the socket in the next pass whatever is ready

    // ORs the events into the descriptor's entry, or appends one; std::logic_error past four.
    void add(Descriptor fd, uint32_t events);
    // The descriptor's events; 0 when it is absent.
    uint32_t events_for(Descriptor fd) const;
    // Adds every entry of the other set in its order; served_at_once when the other's is set.
    void merge(const PollSet& other);
    static PollSet union_of(const PollSet& a, const PollSet& b);
};

enum class SocketState : uint32_t {
    Connecting = 0,    // the connection is still being made: call connect when due
    Connected = 1,     // data may flow: call send_pending and recv when due
    Disconnected = 2,  // finished; serve it no more
};

// A connection or endpoint. Three families share the operations: streams (recv and peek deal in
// byte counts), messages (whole messages) and datagrams (whole datagrams).
class Socket {
public:
    virtual ~Socket() = default;
    // Starts or advances the connection: false while it is being made, true once it is made.
    // std::runtime_error when the attempt fails.
    virtual bool connect() = 0;
    // Streams: exactly n bytes, or null when fewer are buffered. Messages and datagrams: the next
    // one, which must be n bytes long (std::runtime_error otherwise, and it stays pending).
    virtual std::unique_ptr<NetBuffer> recv(size_t n) = 0;
    // Streams: all buffered bytes; messages and datagrams: the next one; null when none.
    virtual std::unique_ptr<NetBuffer> recv() = 0;
    // As recv(n) would see the input, without taking it; owned by the socket and valid until the
    // next call on it.
    virtual NetBuffer* peek(size_t n) = 0;
    virtual NetBuffer* peek() = 0;
    // Takes the buffer as output and hands out what the transport accepts; true when nothing is
    // left queued. Datagram sockets raise std::logic_error.
    virtual bool send(std::unique_ptr<NetBuffer> buffer) = 0;
    // Queues a datagram for one destination; true when nothing is left queued. Stream and
    // message sockets raise std::logic_error.
    virtual bool sendto(std::unique_ptr<NetBuffer> buffer, const Address& destination) = 0;
    // Hands queued output to the transport as far as it accepts it; true when nothing is left.
    virtual bool send_pending() = 0;
    // No side effects; callable at any time.
    virtual PollSet get_poll_set() const = 0;
    virtual SocketState get_state() const = 0;
};

class StreamSocket : public Socket {};
class MessageSocket : public StreamSocket {};
class WebSocket : public MessageSocket {};
class DatagramSocket : public Socket {};

class TCPSocket : public StreamSocket {
public:
    // The remote address: the one asked for (client) or the peer's (accepted).
    virtual Address get_address() const = 0;
    // std::runtime_error when the system cannot say.
    virtual Address get_local_address() const = 0;
    // On: closing resets the connection at once instead of leaving TIME_WAIT.
    virtual void set_linger(bool on) = 0;
};

class UDPSocket : public DatagramSocket {
public:
    // The bound local address, with the port the system chose for port 0.
    virtual Address get_address() const = 0;
    virtual void enable_multicast(bool on) = 0;
};

class Server {
public:
    virtual ~Server() = default;
    // One waiting connection as a connected socket, or null when none waits; never blocks.
    // std::runtime_error when accepting fails (the server goes on listening).
    virtual std::unique_ptr<Socket> accept() = 0;
    virtual Address get_address() const = 0;
};

class TCPServer : public Server {};

// The host text that makes a UDP sendto a broadcast (IPv4 limited broadcast, and every joined
// IPv6 multicast group while multicast is on).
inline constexpr const char* kBroadcastHost = "<broadcast>";

// A TCP client for the address's host and port: resolves the name without blocking, then
// connects (dual-stack). std::runtime_error when the socket cannot be made.
std::unique_ptr<TCPSocket> create_tcp_client(const Address& address);

// A connected TCP socket around a descriptor that accept returned; takes the descriptor.
std::unique_ptr<TCPSocket> create_accepted_tcp_socket(int fd, const Address& peer);

// A dual-stack TCP listener on a numeric IPv4 or IPv6 address; port 0 lets the system choose.
// std::runtime_error when the socket cannot be set up, std::invalid_argument for a host that is
// not a numeric address.
std::unique_ptr<TCPServer> create_tcp_server(const Address& address);

// A dual-stack UDP socket bound to a numeric address; std::runtime_error when it cannot be set
// up, std::invalid_argument for a host that is not a numeric address.
std::unique_ptr<UDPSocket> create_udp_socket(const Address& local);

}  // namespace tw::net
