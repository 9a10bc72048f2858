#include "net/NetBuffer.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace tw::net {

std::unique_ptr<NetBuffer> NetBuffer::create(size_t size) {
    auto buffer = std::make_unique<NetBuffer>();
    buffer->data.resize(size);
    return buffer;
}

std::unique_ptr<NetBuffer> NetBuffer::create(const void* bytes, size_t n) {
    auto buffer = std::make_unique<NetBuffer>();
    const auto* p = static_cast<const uint8_t*>(bytes);
    if (n) buffer->data.assign(p, p + n);
    return buffer;
}

std::unique_ptr<NetBuffer> NetBuffer::split_front(size_t n) {
    if (n > data.size())
        throw std::invalid_argument("Invalid size parameter passed to tw::net::NetBuffer::split_front (larger than buffer)");
    auto front = std::make_unique<NetBuffer>();
    if (n > data.size() / 2) {
        // The tail is the smaller part: copy it and hand the original storage out as the front.
        std::vector<uint8_t> tail(data.begin() + static_cast<ptrdiff_t>(n), data.end());
        data.resize(n);
        front->data.swap(data);
        data.swap(tail);
    } else {
        front->data.assign(data.begin(), data.begin() + static_cast<ptrdiff_t>(n));
        discard_front(n);
    }
    return front;
}

void NetBuffer::discard_front(size_t n) {
    if (n > data.size())
        throw std::invalid_argument("Invalid size parameter passed to tw::net::NetBuffer::discard_front (larger than buffer)");
    if (n == 0) return;
    data.erase(data.begin(), data.begin() + static_cast<ptrdiff_t>(n));
}

namespace {

// Inserting a range of the vector's own bytes into it would read them after the insertion moved
// or freed them: such a range is copied first.
void InsertBytes(std::vector<uint8_t>& data, std::vector<uint8_t>::iterator at, const void* bytes, size_t n) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    if (n == 0) return;
    const auto* begin = data.data();
    if (begin && !std::less<const uint8_t*>()(p, begin) && std::less<const uint8_t*>()(p, begin + data.size())) {
        const std::vector<uint8_t> copy(p, p + n);
        data.insert(at, copy.begin(), copy.end());
        return;
    }
    data.insert(at, p, p + n);
}

}  // namespace

void NetBuffer::prepend(const void* bytes, size_t n) { InsertBytes(data, data.begin(), bytes, n); }

void NetBuffer::append(const void* bytes, size_t n) { InsertBytes(data, data.end(), bytes, n); }

void NetBuffer::append(std::unique_ptr<NetBuffer> other) {
    if (!other) return;
    if (data.empty())
        data.swap(other->data);
    else
        data.insert(data.end(), other->data.begin(), other->data.end());
}

size_t NetBuffer::find(const void* pattern, size_t len, size_t from) const {
    // Compared without i + len, which a huge len would wrap.
    if (len > data.size() || from > data.size() - len) return data.size();
    if (len == 0) return from;
    const auto* p = static_cast<const uint8_t*>(pattern);
    for (size_t i = from; i <= data.size() - len; i++)
        if (std::memcmp(data.data() + i, p, len) == 0) return i;
    return data.size();
}

}  // namespace tw::net
