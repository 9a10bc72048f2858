// Limits that keep a hostile peer from taking the runtime's memory or slots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tw::net {

struct NetSettings {
    // The largest message a transport assembles: a framed packet's payload, a WebSocket message
    // (or a single frame). Past it the framed transport fails with its invalid-data text and the
    // WebSocket closes with 1009.
    size_t max_message = size_t(64) << 20;
    // An accepted connection whose handshake (framed or WebSocket) is not done in this time fails.
    uint32_t handshake_timeout_ms = 10000;
    // Certificate authorities for wss, a PEM file; empty uses the system's store.
    std::string ca_file;
};

// The process's settings; main thread.
NetSettings& net_settings();

}  // namespace tw::net
