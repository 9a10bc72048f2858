// The network built-ins' tests: calls as a script makes them, the networking events (68) the
// frame's listeners post, recorded as they are delivered, and a fixture that leaves the socket
// table empty.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// ScriptCalls.h first: the fixture's namespace tw::testing would hide GoogleTest's inside it.
#include "ScriptCalls.h"
// (keep the order)
#include "LogCapture.h"
#include "core/AsyncEvents.h"
#include "core/CoreHooks.h"
#include "data/BufferTable.h"
#include "data/DsMap.h"
#include "net/SocketTable.h"
#include "twvm/Converters.h"

namespace tw::nettest {

using test::CallGlobal;
using test::Str;

// One delivered event: its number, its map's keys in walk order with their values as text, and
// the bytes of its buffer, read while the event runs.
struct Event {
    int32_t number = 0;
    std::vector<std::string> keys;
    std::vector<std::string> values;
    std::vector<bool> strings;  // which values are strings
    std::string bytes;
    bool bufferAlive = false;

    std::string Text(const std::string& key) const {
        for (size_t i = 0; i < keys.size(); i++)
            if (keys[i] == key) return values[i];
        return "<missing>";
    }
    int Number(const std::string& key) const { return std::stoi(Text(key)); }
    bool IsString(const std::string& key) const {
        for (size_t i = 0; i < keys.size(); i++)
            if (keys[i] == key) return strings[i];
        return false;
    }
    int Type() const { return Number("type"); }
};

inline std::vector<Event>& Events() {
    static std::vector<Event> events;
    return events;
}

inline std::string Plain(twval v) {
    if (ValueIsString(v)) return std::string(ValueToStringLeaf(v)->View());
    if (ValueIsInt32(v)) return std::to_string(ValueInt32(v));
    return "<not an int32: " + std::to_string(ArgToReal(v)) + ">";
}

inline void Record(int32_t number) {
    Event e;
    e.number = number;
    if (CDS_Map* map = ValueAs<CDS_Map>(GetAsyncLoad())) {
        for (int32_t n = map->First(); n >= 0; n = map->Next(n)) {
            const CDS_Map::Entry& entry = map->At(n);
            e.keys.push_back(Plain(entry.key));
            e.values.push_back(Plain(entry.value));
            e.strings.push_back(ValueIsString(entry.value));
            if (e.keys.back() == "buffer" && ValueIsInt32(entry.value)) {
                if (IBuffer* buffer = GetBuffer(ValueInt32(entry.value))) {
                    e.bufferAlive = true;
                    e.bytes.assign(reinterpret_cast<const char*>(buffer->data), static_cast<size_t>(buffer->usedSize));
                }
            }
        }
    }
    Events().push_back(std::move(e));
}

// The keys of a map made with that size hint and filled in that order, as a script walks them.
inline std::vector<std::string> WalkOrder(int32_t hint, const std::vector<std::string>& keys) {
    CDS_Map* map = CDS_Map::CreateSized(hint);
    for (const std::string& k : keys) map->AddReal(k.c_str(), 0);
    std::vector<std::string> order;
    for (int32_t n = map->First(); n >= 0; n = map->Next(n)) order.push_back(Plain(map->At(n).key));
    map->Destroy();
    return order;
}

// Runs the frame's listeners (the network processing among them) and delivers the queued events.
inline void Frame() {
    FrameListeners.Run();
    if (AsyncEventQueue* queue = GetAsyncEventQueue()) queue->Process(Record);
}

// Frames until `done` says so or 20 seconds have passed.
inline bool PumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        Frame();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

inline size_t CountOf(int type) {
    size_t n = 0;
    for (const Event& e : Events())
        if (e.number == 68 && e.Type() == type) n++;
    return n;
}

inline const Event* FirstOf(int type) {
    for (const Event& e : Events())
        if (e.number == 68 && e.Type() == type) return &e;
    return nullptr;
}

inline int32_t CallInt(const char* name, std::vector<twval> args) { return ArgToInt32(CallGlobal(name, std::move(args))); }
inline twval I(int32_t v) { return BoxInt32(v); }

// A port nothing listens on: bound once by the system's choice, then given back.
inline uint16_t ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    socklen_t length = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    close(fd);
    return ntohs(local.sin_port);
}

// The port a server socket listens on.
inline uint16_t ServerPort(int32_t server) { return net::GetSocket(server)->listener->get_address().port; }

// A fixed buffer holding the bytes, used size included.
inline int32_t BufferOf(const std::string& bytes) {
    const int32_t index = CreateBuffer(static_cast<int32_t>(bytes.size()), kBufferFixed, 1);
    if (!bytes.empty()) std::memcpy(GetBuffer(index)->data, bytes.data(), bytes.size());
    GetBuffer(index)->usedSize = static_cast<int32_t>(bytes.size());
    return index;
}

class NetBuiltinTest : public ::testing::Test {
protected:
    void SetUp() override {
        Events().clear();
        if (AsyncEventQueue* queue = GetAsyncEventQueue()) queue->Clear();
    }
    void TearDown() override {
        for (int32_t id = 0; id < static_cast<int32_t>(net::kSocketTableSize); ++id)
            if (net::GetSocket(id)) net::DestroySocket(id);
        net::SetDefaultNonBlocking(false);
        if (AsyncEventQueue* queue = GetAsyncEventQueue()) queue->Clear();
        for (int32_t b : buffers_) FreeBufferSlot(b);
        Events().clear();
    }
    int32_t Buffer(const std::string& bytes) {
        buffers_.push_back(BufferOf(bytes));
        return buffers_.back();
    }

    std::vector<int32_t> buffers_;
};

}  // namespace tw::nettest
