// The unit of data that sockets take and hand out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/Address.h"

namespace tw::net {

// What a WebSocket message carries; other buffers have none.
enum class MessageType : uint32_t { Binary = 0, Text = 1 };

class NetBuffer {
public:
    NetBuffer() = default;

    static std::unique_ptr<NetBuffer> create(size_t size);
    static std::unique_ptr<NetBuffer> create(const void* bytes, size_t n);

    size_t size() const { return data.size(); }
    uint8_t* bytes() { return data.data(); }
    const uint8_t* bytes() const { return data.data(); }

    // Takes the first n bytes out as a new buffer; copies whichever part is smaller.
    std::unique_ptr<NetBuffer> split_front(size_t n);
    void discard_front(size_t n);
    void prepend(const void* bytes, size_t n);
    void append(const void* bytes, size_t n);
    void append(std::unique_ptr<NetBuffer> other);
    // First index at or after `from` where the pattern occurs; size() when none.
    size_t find(const void* pattern, size_t len, size_t from) const;

    std::vector<uint8_t> data;
    Address source;          // the sender of a received datagram; empty otherwise
    Address second_address;  // reserved; always empty
    std::optional<MessageType> message_type;
};

}  // namespace tw::net
