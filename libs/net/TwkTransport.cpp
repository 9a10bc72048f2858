#include "net/TwkTransport.h"

#include <stdexcept>
#include <string>

#include "net/NetSettings.h"
#include "net/Socket.h"

namespace tw::net {

namespace {

uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void WriteU32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

}  // namespace

int64_t TWK_Transport::packet_length(const NetBuffer& buffer) {
    if (buffer.size() < kPacketHeaderSize) return 0;
    const uint8_t* p = buffer.bytes();
    auto length = static_cast<int32_t>(ReadU32(p + 8));
    if (ReadU32(p) != kPacketMagic || ReadU32(p + 4) != kPacketHeaderSize || length < 0) return -1;
    return int64_t(length) + kPacketHeaderSize;
}

void TWK_Transport::strip_header(NetBuffer& buffer) {
    int64_t length = packet_length(buffer);
    if (length <= 0 || uint64_t(length) != buffer.size())
        throw std::logic_error("Invalid TWK packet passed to tw::net::TWK_Transport::strip_header()");
    buffer.discard_front(kPacketHeaderSize);
}

bool TWK_Transport::strip_datagram_header(NetBuffer& buffer) {
    int64_t length = packet_length(buffer);
    if (length <= 0 || uint64_t(length) != buffer.size()) return false;
    buffer.discard_front(kPacketHeaderSize);
    return true;
}

void TWK_Transport::prepend_header(NetBuffer& buffer) {
    if (buffer.size() > INT32_MAX) throw std::invalid_argument("Packet too large for its header");
    uint8_t header[kPacketHeaderSize];
    WriteU32(header, kPacketMagic);
    WriteU32(header + 4, kPacketHeaderSize);
    WriteU32(header + 8, static_cast<uint32_t>(buffer.size()));
    buffer.prepend(header, sizeof header);
}

std::unique_ptr<NetBuffer> ReadPacket(Socket& socket, const char* peerName, size_t maxPayload) {
    NetBuffer* head = socket.peek(kPacketHeaderSize);
    if (!head) return nullptr;
    int64_t total = TWK_Transport::packet_length(*head);
    if (total < 0) throw std::runtime_error(std::string("Received invalid data from ") + peerName);
    if (uint64_t(total) - kPacketHeaderSize > maxPayload)
        throw std::runtime_error("Packet of " + std::to_string(total - kPacketHeaderSize) +
                                 " bytes exceeds the limit of " + std::to_string(maxPayload) + " bytes");
    auto packet = socket.recv(static_cast<size_t>(total));
    if (!packet) return nullptr;
    TWK_Transport::strip_header(*packet);
    return packet;
}

namespace {

// The three handshake messages. Their contents only have to be the same at both ends; a peer that
// does not send exactly these bytes does not speak the format.
constexpr uint8_t kGreeting[18] = {'K', 'O', 'R', 'V', 'E', 'L', '-', 'T', 'W',
                                   'K', '-', 'G', 'R', 'E', 'E', 'T', '1', 0};
constexpr uint64_t kClientAnswerWords[2] = {0x3152574e4b575454ull, 0x0d0a1a0a4b574e54ull};
constexpr uint64_t kServerAnswerWord = 0x3153574e4b575454ull;
constexpr uint32_t kServerAnswerTail = 0x0a0d4b4fu;

std::unique_ptr<NetBuffer> ClientAnswer() {
    auto b = NetBuffer::create(16);
    for (int w = 0; w < 2; w++) {
        WriteU32(b->bytes() + 8 * w, uint32_t(kClientAnswerWords[w]));
        WriteU32(b->bytes() + 8 * w + 4, uint32_t(kClientAnswerWords[w] >> 32));
    }
    return b;
}

std::unique_ptr<NetBuffer> ServerAnswer() {
    auto b = NetBuffer::create(12);
    WriteU32(b->bytes(), uint32_t(kServerAnswerWord));
    WriteU32(b->bytes() + 4, uint32_t(kServerAnswerWord >> 32));
    WriteU32(b->bytes() + 8, kServerAnswerTail);
    return b;
}

bool SameBytes(const NetBuffer& got, const NetBuffer& expected) { return got.data == expected.data; }

}  // namespace

TWK_Transport::TWK_Transport(std::unique_ptr<Socket> inner, bool server) : inner_(std::move(inner)), server_(server) {}

TWK_Transport::~TWK_Transport() = default;

// Takes the next handshake message of n bytes from the inner socket. Over a message socket a
// message of another length is unexpected data like wrong bytes, not a size error.
std::unique_ptr<NetBuffer> TWK_Transport::take_handshake(size_t n) {
    if (dynamic_cast<MessageSocket*>(inner_.get())) {
        NetBuffer* next = inner_->peek();
        if (!next) return nullptr;
        if (next->size() != n) handshake_failed();
    }
    return inner_->recv(n);
}

void TWK_Transport::handshake_failed() {
    state_ = 5;
    throw std::runtime_error(server_ ? "Connection handshake failed (unexpected data from client)"
                                     : "Connection handshake failed (unexpected data from server)");
}

bool TWK_Transport::connect() {
    bool done;
    try {
        done = handshake_step();
    } catch (const std::runtime_error&) {
        state_ = 5;  // the inner socket's failures end the handshake too; their texts pass through
        throw;
    }
    // A peer gone before the handshake ended: whatever the inner socket still held did not finish
    // it, so the connection fails rather than waiting for bytes that cannot come.
    if (!done && inner_->get_state() == SocketState::Disconnected) {
        state_ = 5;
        throw std::runtime_error("Connection closed");
    }
    return done;
}

bool TWK_Transport::handshake_step() {
    switch (state_) {
        case 0:
            if (inner_->get_state() == SocketState::Connecting && !inner_->connect()) return false;
            if (!server_) {
                state_ = 1;
                return handshake_step();  // the greeting may be there already
            }
            state_ = 3;
            inner_->send(NetBuffer::create(kGreeting, sizeof kGreeting));
            return false;
        case 1: {
            auto greeting = take_handshake(sizeof kGreeting);
            if (!greeting) return false;
            if (!SameBytes(*greeting, *NetBuffer::create(kGreeting, sizeof kGreeting))) handshake_failed();
            state_ = 2;
            inner_->send(ClientAnswer());
            return handshake_step();
        }
        case 2: {
            auto answer = take_handshake(12);
            if (!answer) return false;
            if (!SameBytes(*answer, *ServerAnswer())) handshake_failed();
            state_ = 4;
            return true;
        }
        case 3: {
            auto answer = take_handshake(16);
            if (!answer) return false;
            if (!SameBytes(*answer, *ClientAnswer())) handshake_failed();
            state_ = 4;
            inner_->send(ServerAnswer());
            return true;
        }
        case 4: return true;
        default: throw std::logic_error("Call to tw::net::TWK_Transport::connect() when handshake has already failed");
    }
}

void TWK_Transport::read_packet() {
    // Before the handshake has ended the inner bytes are handshake messages, not packets.
    if (pending_ || state_ != 4) return;
    try {
        NetBuffer* head = inner_->peek(kPacketHeaderSize);
        if (head) {
            int64_t total = packet_length(*head);
            // A length past the message cap is as bad as a broken header: buffering it would let
            // a peer claim up to 2 GiB of memory per connection.
            if (total < 0 || uint64_t(total) - kPacketHeaderSize > net_settings().max_message)
                throw std::runtime_error(server_ ? "Received invalid data from client"
                                                 : "Received invalid data from server");
            pending_ = inner_->recv(static_cast<size_t>(total));
            if (pending_) {
                strip_header(*pending_);
                return;
            }
        }
        // Packets still buffered when the peer went are delivered first; then the close is raised
        // (the inner socket raises its own text when it can say more).
        if (inner_->get_state() == SocketState::Disconnected) throw std::runtime_error("Connection closed");
    } catch (const std::runtime_error&) {
        // Once the close has been raised the transport is finished.
        if (inner_->get_state() == SocketState::Disconnected) state_ = 5;
        throw;
    }
}

std::unique_ptr<NetBuffer> TWK_Transport::recv(size_t n) {
    read_packet();
    if (pending_ && pending_->size() != n)
        throw std::runtime_error("Packet size mismatch in tw::net::TWK_Transport::recv(size_t)");
    return std::move(pending_);
}

std::unique_ptr<NetBuffer> TWK_Transport::recv() {
    read_packet();
    return std::move(pending_);
}

NetBuffer* TWK_Transport::peek(size_t n) {
    read_packet();
    if (pending_ && pending_->size() < n)
        throw std::runtime_error("Packet size mismatch in tw::net::TWK_Transport::peek(size_t)");
    return pending_.get();
}

NetBuffer* TWK_Transport::peek() {
    read_packet();
    return pending_.get();
}

bool TWK_Transport::send(std::unique_ptr<NetBuffer> buffer) {
    prepend_header(*buffer);
    return inner_->send(std::move(buffer));
}

bool TWK_Transport::sendto(std::unique_ptr<NetBuffer> buffer, const Address& destination) {
    prepend_header(*buffer);
    return inner_->sendto(std::move(buffer), destination);
}

bool TWK_Transport::send_pending() { return inner_->send_pending(); }

PollSet TWK_Transport::get_poll_set() const {
    SocketState inner = inner_->get_state();
    PollSet set;
    if (state_ == 5) return set;
    // The server speaks first: its greeting goes out in the next pass. A closed inner socket
    // waits for nothing, so the transport asks to be called and raises the close.
    if ((server_ && state_ == 0 && inner == SocketState::Connected) || inner == SocketState::Disconnected) {
        set.served_at_once = true;
        return set;
    }
    return inner_->get_poll_set();
}

SocketState TWK_Transport::get_state() const {
    if (state_ == 5) return SocketState::Disconnected;
    if (state_ == 4) return SocketState::Connected;  // until a recv has raised the close
    return SocketState::Connecting;
}

}  // namespace tw::net
