// A stream socket over memory: the test feeds the bytes that "arrive" and reads what was sent.
#pragma once

#include <stdexcept>
#include <string>

#include "net/Socket.h"

namespace tw::net::testing {

// Each read looks at input first, so bytes that arrived before closed was set are still delivered.
// Only a read that input cannot answer reaches FailOrNull, which gives null while open and throws
// once closed.
class MemorySocket : public StreamSocket {
public:
    void Arrive(const void* bytes, size_t n) { input.append(bytes, n); }
    void Arrive(const std::string& text) { Arrive(text.data(), text.size()); }

    bool connect() override { return true; }
    std::unique_ptr<NetBuffer> recv(size_t n) override {
        if (input.size() < n) return FailOrNull();
        return input.split_front(n);
    }
    std::unique_ptr<NetBuffer> recv() override {
        if (input.size() == 0) return FailOrNull();
        auto taken = std::make_unique<NetBuffer>();
        // Swapping with the new, empty buffer hands over all the bytes uncopied and leaves input
        // empty.
        taken->data.swap(input.data);
        return taken;
    }
    NetBuffer* peek(size_t n) override {
        // The second test matters for peek(0), which would otherwise return an empty input. The
        // pointer returned is the whole of input, still owned by the socket, and may hold more
        // than n bytes.
        if (input.size() < n || input.size() == 0) return FailOrNull().release();
        return &input;
    }
    NetBuffer* peek() override { return peek(1); }
    bool sendto(std::unique_ptr<NetBuffer>, const Address&) override {
        throw std::logic_error("Invalid call to sendto() on a memory socket");
    }
    PollSet get_poll_set() const override { return {}; }
    bool send(std::unique_ptr<NetBuffer> buffer) override {
        sent.append(buffer->bytes(), buffer->size());
        return true;
    }
    bool send_pending() override { return true; }
    SocketState get_state() const override { return closed ? SocketState::Disconnected : SocketState::Connected; }

    NetBuffer input;
    NetBuffer sent;
    bool closed = false;

private:
    std::unique_ptr<NetBuffer> FailOrNull() {
        if (closed) throw std::runtime_error("Connection to memory closed by remote host");
        return nullptr;
    }
};

}  // namespace tw::net::testing
