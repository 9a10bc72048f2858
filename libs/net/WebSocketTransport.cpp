/*
 * Speaks the WebSocket protocol over an inner stream socket, in the server or the client role.
 * connect() is called again and again and carries the handshake from Start through waiting for a
 * request or response to Open or Failed; header bytes are only peeked until they are whole. Then
 * recv() and peek() pull inner bytes into `input`, cut frames from it and gather data payloads in
 * `message`, answering control frames on the way. Sends wrap one buffer into one frame. Once
 * `failure` is set, reads raise that text and sends are refused.
 */
#include "net/WebSocketTransport.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>

#include <utf8proc.h>

#include "base/Base64.h"
#include "base/Log.h"
#include "base/Sha1.h"
#include "base/Well512.h"
#include "net/NetSettings.h"

namespace tw::net {

// Unity builds put several files into one unit: the helpers keep a namespace of their own.
namespace {
namespace ws_wire {

// Request and masking keys for every transport; main thread only.
Well512State gTransportRandom;
bool gRandomSeeded = false;

// Seeds the generator on first use, unless seed_websocket_random() already did.
uint32_t NextRandom() {
    if (!gRandomSeeded) {
        Well512Seed(gTransportRandom, MakeRandomSeed());
        gRandomSeeded = true;
    }
    return Well512Random(gTransportRandom);
}

// Shifts rather than copies, so the byte order is the same on every machine: 0x11223344 becomes 44
// 33 22 11.
void PutLittleEndian(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = uint8_t(value >> (8 * i));
}

// The array also holds a closing NUL, so a search that takes a length must be given 4 and not the
// array's size.
constexpr const char kTerminator[] = "\r\n\r\n";
// A request or response header that is still incomplete at this size is refused.
constexpr size_t kMaxHandshakeHeader = 8192;
// The body of a refused upgrade is kept for the log up to this size.
constexpr size_t kMaxRefusalBody = 65536;
// Frames handled by one read before the rest waits for the next pass (a flood of control frames
// must not hold the main thread).
constexpr int kMaxFramesPerRead = 1024;

// Values from 8 up are control frames; read_one_frame() relies on that split and on text and
// binary being the highest data opcodes.
constexpr uint8_t kOpContinuation = 0, kOpText = 1, kOpBinary = 2, kOpClose = 8, kOpPing = 9, kOpPong = 10;

// Close codes.
constexpr uint16_t kCloseNormal = 1000, kCloseProtocolError = 1002, kCloseInvalidData = 1007, kCloseTooBig = 1009;

// Works on A to Z alone and ignores the locale; bytes above 127 come back unchanged.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

// The result is a view into the same bytes; a string of blanks alone becomes empty.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// True when the comma-separated list holds the token (compared without regard to case).
bool ListHasToken(std::string_view list, std::string_view token) {
    // For "keep-alive, Upgrade" and the token "upgrade", the first piece does not match and is cut
    // off with its comma; " Upgrade" is then trimmed and matches. An empty list holds no token.
    while (!list.empty()) {
        size_t comma = list.find(',');
        if (EqualsNoCase(Trim(list.substr(0, comma)), token)) return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

// The header lines of an HTTP message (without its first line), split at "\r\n".
std::vector<std::string_view> HeaderLines(std::string_view head) {
    // Element 0 is the request or status line, which callers read with front(); their header loops
    // start at index 1. The views point into `head` and die with its buffer.
    std::vector<std::string_view> lines;
    size_t start = 0;
    // With `<=` an empty head still gives one empty line, so front() is valid for callers. For
    // "a\r\nb" the starts are 0 and 3, and the next start, 6, ends the loop.
    while (start <= head.size()) {
        size_t end = head.find("\r\n", start);
        if (end == std::string_view::npos) end = head.size();
        lines.push_back(head.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF), as utf8proc decodes
// it; ASCII runs are skipped without a call.
bool IsValidUtf8(const uint8_t* p, size_t n) {
    size_t i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        utf8proc_int32_t codePoint;
        // The length passed stops at the end of the data, so a character cut off there counts as
        // invalid. Callers must therefore pass whole texts, not fragments.
        const utf8proc_ssize_t length = utf8proc_iterate(p + i, utf8proc_ssize_t(n - i), &codePoint);
        if (length <= 0) return false;
        i += size_t(length);
    }
    return true;
}

// Close codes a peer may put on the wire.
bool IsValidCloseCode(uint32_t code) {
    // The gaps matter: 1005, for example, is refused here, and handle_control() then fails the
    // link with a protocol error.
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

// XOR undoes itself, so the same call masks outgoing payloads and unmasks incoming ones, in place.
void ApplyMask(uint8_t* p, size_t n, const uint8_t key[4]) {
    uint64_t wide = 0;
    // The 4-byte key is laid twice into one 64-bit word, key[0] in the lowest byte, so that eight
    // payload bytes are handled per step.
    for (int i = 0; i < 8; ++i) wide |= uint64_t(key[i & 3]) << (8 * i);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t word;
        // memcpy is used because the payload may start at an address that is not aligned for a
        // 64-bit access.
        std::memcpy(&word, p + i, 8);
        word ^= wide;
        std::memcpy(p + i, &word, 8);
    }
    // Here i is a multiple of 8, so the key continues in step. With 13 bytes, 0 to 7 go through
    // the word and 8 to 12 through this loop.
    for (; i < n; ++i) p[i] ^= key[i & 3];
}

// One frame with FIN set; masked with a fresh key when `masked`.
std::unique_ptr<NetBuffer> WriteFrame(uint8_t opcode, const uint8_t* payload, size_t n, bool masked) {
    // The length field is part of the 2, 4 or 10 header bytes. A payload of 200 bytes takes 4, or
    // 8 with the key, so a masked frame has 208 bytes; its length bytes are 126, 0, 200 with the
    // mask bit added to the first.
    size_t header = n <= 125 ? 2 : n <= 65535 ? 4 : 10;
    // The masking key sits between the length field and the payload, so its offset is the header
    // size before the key is added.
    size_t keyAt = header;
    if (masked) header += 4;
    auto frame = NetBuffer::create(header + n);
    uint8_t* out = frame->bytes();
    out[0] = uint8_t(0x80 | opcode);
    uint8_t maskBit = masked ? 0x80 : 0;
    if (n <= 125) {
        out[1] = uint8_t(maskBit | n);
    } else if (n <= 65535) {
        out[1] = uint8_t(maskBit | 126);
        out[2] = uint8_t(n >> 8);
        out[3] = uint8_t(n);
    } else {
        out[1] = uint8_t(maskBit | 127);
        // The 64-bit length goes out highest byte first: i = 0 takes bits 56 to 63.
        for (int i = 0; i < 8; ++i) out[2 + i] = uint8_t(uint64_t(n) >> (8 * (7 - i)));
    }
    // An empty payload may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (n) std::memcpy(out + header, payload, n);
    if (masked) {
        PutLittleEndian(out + keyAt, NextRandom());
        // Masks the copy inside the frame, so the caller's payload stays as it was.
        ApplyMask(out + header, n, out + keyAt);
    }
    return frame;
}

}  // namespace ws_wire
}  // namespace

// All state of one link. The handshake fields matter until the state is Open; `input`, `message`
// and the flags around them serve the frame reader after that.
struct WebSocket_Transport::Impl {
    std::unique_ptr<Socket> inner;
    bool is_server = true;
    // Kept after the request is sent, because accept_response() looks up in it which subprotocols
    // were asked for.
    HeaderList extra_headers;
    Address address;
    HandshakeState handshake_state = HandshakeState::Start;
    std::string status_line;    // client: status line of a refused upgrade
    std::string response_body;  // client: body of a refused upgrade
    // Payload gathered so far from the frames of the current message. It is never left null:
    // recv() puts an empty buffer in place of the one it hands out.
    std::unique_ptr<NetBuffer> message = NetBuffer::create(0);
    // While this is set no further frame is read, so two messages cannot run together in
    // `message`.
    bool message_complete = false;

    std::string expected_accept;  // client: the Sec-WebSocket-Accept value the key calls for
    bool refused = false;         // client: the server answered with another status than 101
    int status_code = 0;          // client: that status
    size_t request_scanned = 0;   // server: request bytes already searched for the terminator
    // Bytes taken from the inner socket that the frame reader has not consumed yet, from `input_at`.
    std::vector<uint8_t> input;
    // Consumed bytes stay in front of this offset until read_frames() fetches more.
    size_t input_at = 0;
    bool in_fragmented = false;   // a data message has started and waits for continuation frames
    bool frames_waiting = false;  // a read stopped at its frame limit with frames still buffered
    // Set by the first close frame; from then on send() throws and no pong or second close goes
    // out.
    bool close_sent = false;
    bool inner_failed = false;                         // the inner connection raised an error: nothing more goes out
    std::string failure;                               // once set, the link is finished and reads raise this text
    std::optional<std::vector<uint8_t>> pending_pong;  // the latest ping's answer while output is backed up

    void send_request();
    void read_request();
    [[noreturn]] void send_error_response(const char* status, const char* body);
    void read_response();
    void accept_response(const std::vector<std::string_view>& lines, size_t headerEnd);
    void log_refused_response() const;
    [[noreturn]] void fail_handshake(const std::string& text);
    [[noreturn]] void connection_ended();
    void wait_for_more(size_t buffered);

    void read_frames();
    // Reads one frame from `input`: false when it is not complete yet.
    bool read_one_frame();
    void handle_control(uint8_t opcode, uint8_t* payload, size_t n);
    [[noreturn]] void fail_link(uint16_t code, const std::string& text);
    void send_close(uint16_t code, bool withCode);
    // The close frame that ends the link from our side, once; a failing inner socket is left to
    // report itself on the next call.
    void reply_close(uint16_t code, bool withCode) {
        if (close_sent) return;
        try {
            send_close(code, withCode);
        } catch (const std::runtime_error&) {
        }
    }
    void send_pong(const uint8_t* payload, size_t n);
    std::string closed_text() const { return is_server ? "WebSocket connection closed" : "Connection closed"; }
};

// Server role: `is_server` keeps its default, so connect() waits for a request and outgoing frames
// are unmasked.
WebSocket_Transport::WebSocket_Transport(std::unique_ptr<Socket> inner) : impl_(std::make_unique<Impl>()) {
    impl_->inner = std::move(inner);
}

// Client role: connect() sends the request itself, outgoing frames are masked and masked incoming
// ones are refused.
WebSocket_Transport::WebSocket_Transport(std::unique_ptr<Socket> inner, Address address, HeaderList extra_headers)
    : impl_(std::make_unique<Impl>()) {
    impl_->inner = std::move(inner);
    impl_->is_server = false;
    impl_->address = std::move(address);
    impl_->extra_headers = std::move(extra_headers);
}

// Nothing is sent after a recorded failure or an inner error. reply_close() also skips a second
// close and swallows a std::runtime_error from the send, which must not escape a destructor.
WebSocket_Transport::~WebSocket_Transport() {
    // A link that ends on our side tells the peer so (best effort: the inner socket may be gone).
    if (impl_->handshake_state == HandshakeState::Open && impl_->failure.empty() && !impl_->inner_failed &&
        impl_->inner->get_state() == SocketState::Connected)
        impl_->reply_close(ws_wire::kCloseNormal, true);
}

// ---- Handshake ----

void WebSocket_Transport::Impl::send_request() {
    uint8_t keyBytes[16];
    // Four 32-bit draws fill the 16 key bytes, a new key for each request.
    for (int i = 0; i < 4; ++i) ws_wire::PutLittleEndian(keyBytes + 4 * i, ws_wire::NextRandom());
    std::string key = Base64Text(std::string_view(reinterpret_cast<const char*>(keyBytes), sizeof keyBytes));
    // Worked out now because the key itself is not kept; accept_response() compares the server's
    // answer with this value.
    expected_accept = websocket_accept_key(key);

    std::string request;
    request.reserve(1024);
    request += "GET ";
    request += address.path.empty() ? "/" : address.path;
    request += " HTTP/1.1\r\nHost: ";
    // An IPv6 literal is bracketed so that its colons do not read as the port's.
    bool ipv6 = address.host.find(':') != std::string::npos;
    if (ipv6) request += '[';
    request += address.host;
    if (ipv6) request += ']';
    // Host "::1" with port 8080 gives "Host: [::1]:8080"; with port 80 the port is left out.
    if (address.port != 80) request += ":" + std::to_string(address.port);
    request += "\r\nUser-Agent: ";
    request += kUserAgent;
    request += "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: ";
    request += key;
    request += "\r\nSec-WebSocket-Version: 13\r\n";
    for (const auto& [name, value] : extra_headers) request += name + ": " + value + "\r\n";
    // The blank line ends the request, so the extra headers have to come before it.
    request += "\r\n";
    inner->send(NetBuffer::create(request.data(), request.size()));
}

// Never returns, so callers go on without an else. The state turns Failed before the send, so the
// handshake is over even if that send throws.
void WebSocket_Transport::Impl::send_error_response(const char* status, const char* body) {
    std::string reply = std::string("HTTP/1.1 ") + status +
                        "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(std::strlen(body)) +
                        "\r\n\r\n" + body;
    handshake_state = HandshakeState::Failed;
    inner->send(NetBuffer::create(reply.data(), reply.size()));
    throw std::runtime_error("WebSocket client sent an invalid connection request");
}

// Only peeks until the whole header is there; an incomplete request stays in the inner socket and
// is looked at again on the next connect().
void WebSocket_Transport::Impl::read_request() {
    NetBuffer* in = inner->peek();
    if (!in) return;
    // Only the bytes that arrived since the last look can complete the terminator.
    size_t from = request_scanned >= 3 ? request_scanned - 3 : 0;
    // Starting three bytes back finds a terminator split between two reads: with 100 bytes
    // searched before, the search starts at 97, where "\r\n\r" may already stand.
    size_t end = in->find(ws_wire::kTerminator, 4, from);
    if (end == in->size()) {
        request_scanned = in->size();
        // The limit is tested only when no terminator was found, so it bounds how long an
        // unfinished header may grow.
        if (in->size() >= ws_wire::kMaxHandshakeHeader)
            send_error_response("413 Entity Too Large", "Request too large");
        wait_for_more(in->size());
        return;
    }
    std::string_view head(reinterpret_cast<const char*>(in->bytes()), end);
    std::vector<std::string_view> lines = ws_wire::HeaderLines(head);
    std::string_view first = lines.front();
    // 14 is the length of "GET / HTTP/1.1", the shortest line accepted. Testing it first also
    // keeps size() - 9 from going below zero.
    if (first.size() < 14 || first.substr(0, 4) != "GET " || first.substr(first.size() - 9) != " HTTP/1.1")
        send_error_response("400 Bad Request", "This service can only respond to HTTP/1.1 GET requests");

    std::string_view upgrade, connection, key;
    // Lines without a colon are skipped, and a repeated header replaces the earlier value.
    for (size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view name = line.substr(0, colon), value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        if (ws_wire::EqualsNoCase(name, "Upgrade"))
            upgrade = value;
        else if (ws_wire::EqualsNoCase(name, "Connection"))
            connection = value;
        else if (ws_wire::EqualsNoCase(name, "Sec-WebSocket-Key"))
            key = value;
    }
    if (upgrade != "websocket" || connection != "Upgrade")
        send_error_response("426 Upgrade Required", "This service requires the use of the WebSocket protocol");
    if (key.empty()) send_error_response("400 Bad Request", "Sec-WebSocket-Key header missing in request");

    // The reply has to be built before recv() below takes the request, because `key` is a view
    // into those bytes.
    std::string reply =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        websocket_accept_key(key) + "\r\n\r\n";
    inner->send(NetBuffer::create(reply.data(), reply.size()));
    inner->recv(end + 4);  // the request goes; frames sent right behind it stay for the reader
    handshake_state = HandshakeState::Open;
}

// Failed is final: get_state() no longer reports a connecting socket, and another connect() raises
// std::logic_error.
void WebSocket_Transport::Impl::fail_handshake(const std::string& text) {
    handshake_state = HandshakeState::Failed;
    throw std::runtime_error(text);
}

void WebSocket_Transport::Impl::log_refused_response() const {
    log::Write(log::kError, "WebSocket connection to {} failed, response body follows:\n", address.host);
    // Lines end at CR or LF; CR LF ends one line.
    std::string_view body(response_body);
    size_t start = 0;
    while (start < body.size()) {
        size_t end = body.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = body.size();
        log::Write(log::kError, "> {}\n", body.substr(start, end - start));
        // For "a\r\nb" the end is at 1 and moves to 2, so the next line starts at 3. Without this
        // step the LF would log an empty line of its own.
        if (end < body.size() && body[end] == '\r' && end + 1 < body.size() && body[end + 1] == '\n') ++end;
        start = end + 1;
    }
}

// Called while handling an error of the inner socket: the connection ended during the upgrade.
void WebSocket_Transport::Impl::connection_ended() {
    handshake_state = HandshakeState::Failed;
    // After a refusal without a length, what arrived is the body.
    if (refused) {
        // `response_body` was stored by the last read_response(), before it asked for more bytes.
        log_refused_response();
        throw std::runtime_error("Bad HTTP response code from server (" + std::to_string(status_code) + ")");
    }
    // Raises the inner socket's own error again. This form needs an exception in flight, so the
    // function may only be called from a catch block.
    throw;
}

// Asks for more than is buffered, so that the inner socket reads what has arrived and raises its
// failure when the connection has ended (a stream raises only what its buffer cannot answer).
void WebSocket_Transport::Impl::wait_for_more(size_t buffered) {
    try {
        // The result is not used: bytes that arrive here are parsed on the next connect().
        inner->peek(buffered + 1);
    } catch (const std::runtime_error&) {
        // A server has no refusal to report, so the inner error passes on unchanged.
        if (is_server) throw;
        connection_ended();
    }
}

// Parses the answer from its start on each call, since nothing is consumed before a 101 is
// accepted. After a refusal the same header is read again with a longer body behind it.
void WebSocket_Transport::Impl::read_response() {
    NetBuffer* in = nullptr;
    try {
        in = inner->peek();
    } catch (const std::runtime_error&) {
        connection_ended();
    }
    if (!in) return;
    std::string_view data(reinterpret_cast<const char*>(in->bytes()), in->size());
    // Compares only as many bytes as have arrived: "HT" passes and waits for more, while "SSH-"
    // fails at once.
    if (data.substr(0, 5) != std::string_view("HTTP/").substr(0, std::min<size_t>(5, data.size())))
        fail_handshake("WebSocket connection to " + address.host + " failed");
    size_t end = data.find(ws_wire::kTerminator);
    if (end == std::string_view::npos) {
        if (data.size() >= ws_wire::kMaxHandshakeHeader)
            fail_handshake("WebSocket connection to " + address.host + " failed");
        wait_for_more(data.size());
        return;
    }
    std::vector<std::string_view> lines = ws_wire::HeaderLines(data.substr(0, end));
    std::string_view first = lines.front();
    // "HTTP/1.x NNN reason"
    int code = 0;
    size_t space = first.find(' ');
    // The size test makes sure three characters follow the space. In "HTTP/1.1 404 Not Found" the
    // space is at 8 and 9 to 11 give 404. Anything but three digits leaves 0, which counts as a
    // refusal.
    if (space != std::string_view::npos && first.size() >= space + 4) {
        for (size_t i = space + 1; i < space + 4; ++i) {
            if (first[i] < '0' || first[i] > '9') {
                code = 0;
                break;
            }
            code = code * 10 + (first[i] - '0');
        }
    }
    if (code == 101) {
        accept_response(lines, end);
        return;
    }
    // A refusal: keep its body for the log, up to its announced length or the end of the connection.
    refused = true;
    // The refusal is recorded before wait_for_more() below, so that connection_ended() can take
    // the end of the stream as the end of the body.
    status_code = code;
    status_line = std::string(first);
    // Stays without a value when no usable Content-Length is found; the body then runs to the size
    // limit or the end of the connection.
    std::optional<size_t> length;
    for (size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        size_t colon = line.find(':');
        if (colon == std::string_view::npos || !ws_wire::EqualsNoCase(line.substr(0, colon), "Content-Length"))
            continue;
        std::string_view value = ws_wire::Trim(line.substr(colon + 1));
        bool usable = !value.empty();
        size_t n = 0;
        for (char c : value) {
            if (c < '0' || c > '9') {
                usable = false;
                break;
            }
            // Digits stop counting once n is above the limit, so a long number cannot overflow.
            // "99999999" stops at 99999 and is then cut to 65536.
            if (n <= ws_wire::kMaxRefusalBody) n = n * 10 + size_t(c - '0');
        }
        if (usable) length = std::min(n, ws_wire::kMaxRefusalBody);
    }
    std::string_view body = data.substr(end + 4);
    // A copy, because `data` points into the inner socket's buffer and the body may be logged on a
    // later call.
    response_body = std::string(body.substr(0, std::min(body.size(), ws_wire::kMaxRefusalBody)));
    if ((length && body.size() >= *length) || body.size() >= ws_wire::kMaxRefusalBody) {
        // Only ever shortens: the announced length is capped at the same limit and at least that
        // much has arrived here. Bytes after the announced body are dropped.
        if (length) response_body.resize(*length);
        handshake_state = HandshakeState::Failed;
        log_refused_response();
        throw std::runtime_error("Bad HTTP response code from server (" + std::to_string(status_code) + ")");
    }
    wait_for_more(data.size());
}

// A 101 answer: the upgrade stands only when the server agreed to what was asked.
void WebSocket_Transport::Impl::accept_response(const std::vector<std::string_view>& lines, size_t headerEnd) {
    // All of these are views into the inner socket's buffer, so the response is consumed only
    // after the last check.
    std::string_view upgrade, connection, accept, extensions, protocol;
    bool hasProtocol = false;
    for (size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view name = line.substr(0, colon), value = ws_wire::Trim(line.substr(colon + 1));
        if (ws_wire::EqualsNoCase(name, "Upgrade")) upgrade = value;
        if (ws_wire::EqualsNoCase(name, "Connection")) connection = value;
        if (ws_wire::EqualsNoCase(name, "Sec-WebSocket-Accept")) accept = value;
        if (ws_wire::EqualsNoCase(name, "Sec-WebSocket-Extensions")) extensions = value;
        if (ws_wire::EqualsNoCase(name, "Sec-WebSocket-Protocol")) {
            protocol = value;
            hasProtocol = true;
        }
    }
    const std::string prefix = "WebSocket connection to " + address.host + " failed (";
    // Connection may be a list, so "keep-alive, Upgrade" is accepted.
    if (!ws_wire::EqualsNoCase(upgrade, "websocket") || !ws_wire::ListHasToken(connection, "Upgrade"))
        fail_handshake(prefix + "no upgrade to WebSocket in the response)");
    // Base64 depends on case, so this comparison is exact. A missing header leaves `accept` empty
    // and fails here as well.
    if (accept != expected_accept) fail_handshake(prefix + "wrong Sec-WebSocket-Accept)");
    // The frame reader knows no extensions and fails the link on reserved bits, so an agreed
    // extension could not be honoured.
    if (!extensions.empty()) fail_handshake(prefix + "unrequested extension " + std::string(extensions) + ")");
    if (hasProtocol) {
        bool asked = false;
        // A request header "Sec-WebSocket-Protocol: chat, binary" allows the answer "binary", but
        // not "chat, binary" as a whole.
        for (const auto& [name, value] : extra_headers)
            if (ws_wire::EqualsNoCase(name, "Sec-WebSocket-Protocol") && ws_wire::ListHasToken(value, protocol))
                asked = true;
        if (!asked) fail_handshake(prefix + "unrequested subprotocol " + std::string(protocol) + ")");
    }
    // Takes the header and its 4-byte terminator; frames that came right behind it stay for
    // read_frames(). The header views are dead from here on.
    inner->recv(headerEnd + 4);
    handshake_state = HandshakeState::Open;
}

// ---- Frames ----

void WebSocket_Transport::Impl::send_close(uint16_t code, bool withCode) {
    // Set before the send, so a send that throws is not tried a second time.
    close_sent = true;
    // The code goes out high byte first: 1000 is 0x03E8 and becomes 03 E8.
    uint8_t payload[2] = {uint8_t(code >> 8), uint8_t(code)};
    inner->send(ws_wire::WriteFrame(ws_wire::kOpClose, payload, withCode ? 2 : 0, !is_server));
}

void WebSocket_Transport::Impl::fail_link(uint16_t code, const std::string& text) {
    // Recorded before the close frame and the throw, so later reads raise the same text and later
    // sends are refused.
    failure = text;
    in_fragmented = false;
    reply_close(code, true);
    throw std::runtime_error(text);
}

void WebSocket_Transport::Impl::send_pong(const uint8_t* payload, size_t n) {
    // While output is backed up only the latest ping is answered (a flood of pings cannot grow it).
    if (!inner->send_pending()) {
        // Copies the payload, which points into `input` and is gone once more bytes are read. A
        // pong already waiting is replaced.
        pending_pong.emplace(payload, payload + n);
        return;
    }
    // A pong still waiting belongs to an older ping and is dropped in favour of this one.
    pending_pong.reset();
    inner->send(ws_wire::WriteFrame(ws_wire::kOpPong, payload, n, !is_server));
}

// Returns for a ping or a pong; each path for a close frame ends in a throw.
void WebSocket_Transport::Impl::handle_control(uint8_t opcode, uint8_t* payload, size_t n) {
    if (opcode == ws_wire::kOpPing) {
        send_pong(payload, n);
    } else if (opcode == ws_wire::kOpClose) {
        // A close payload is either empty or starts with a 2-byte code. With 1 ruled out here, the
        // test below means an empty payload.
        if (n == 1) fail_link(ws_wire::kCloseProtocolError, "WebSocket protocol error (close frame of 1 byte)");
        if (n < 2) {
            log::Write(log::kInfo, "WebSocket connection closed, no error.\n");
            failure = closed_text();
            reply_close(0, false);
            throw std::runtime_error(failure);
        }
        uint32_t code = (uint32_t(payload[0]) << 8) | payload[1];
        if (!ws_wire::IsValidCloseCode(code))
            fail_link(ws_wire::kCloseProtocolError,
                      "WebSocket protocol error (close code " + std::to_string(code) + ")");
        // The reason starts behind the code; with n = 2 it is empty, which is valid.
        if (!ws_wire::IsValidUtf8(payload + 2, n - 2))
            fail_link(ws_wire::kCloseInvalidData, "WebSocket close reason is not valid UTF-8");
        log::Write(log::kError, "WebSocket connection closed, error code {}\n", code);
        failure = closed_text();
        // The peer's own code is sent back, after the check above has shown that it may go on the
        // wire.
        reply_close(uint16_t(code), true);
        throw std::runtime_error(failure);
    }
    // Pongs need nothing.
}

// Judges the header before the payload is there, so an oversized or malformed frame ends the link
// without being buffered whole. On false `input_at` has not moved, and the same header is parsed
// again when more bytes are there.
bool WebSocket_Transport::Impl::read_one_frame() {
    size_t avail = input.size() - input_at;
    if (avail < 2) return false;
    uint8_t* p = input.data() + input_at;
    const bool fin = p[0] & 0x80;
    const uint8_t opcode = p[0] & 0x0F;
    const bool masked = p[1] & 0x80;
    const uint8_t len7 = p[1] & 0x7F;
    size_t header = len7 == 126 ? 4 : len7 == 127 ? 10 : 2;
    if (avail < header) return false;
    uint64_t length = len7;
    // The lengths are sent high byte first: 126 followed by 01 00 means 256.
    if (len7 == 126) length = (uint64_t(p[2]) << 8) | p[3];
    if (len7 == 127) {
        length = 0;
        for (int i = 0; i < 8; ++i) length = (length << 8) | p[2 + i];
    }

    if (p[0] & 0x70) fail_link(ws_wire::kCloseProtocolError, "WebSocket protocol error (reserved bits set)");
    const bool control = opcode >= 8;
    // Catches 3 to 7 and 11 to 15.
    if (opcode > ws_wire::kOpBinary && opcode != ws_wire::kOpClose && opcode != ws_wire::kOpPing &&
        opcode != ws_wire::kOpPong) {
        log::Write(log::kWarning, "Unknown WebSocket opcode {} (header is {}, length is {})\n", opcode, p[0], length);
        fail_link(ws_wire::kCloseProtocolError,
                  "WebSocket protocol error (unknown opcode " + std::to_string(opcode) + ")");
    }
    if (control && !fin) fail_link(ws_wire::kCloseProtocolError, "WebSocket protocol error (fragmented control frame)");
    if (control && length > 125)
        fail_link(ws_wire::kCloseProtocolError, "WebSocket protocol error (control frame over 125 bytes)");
    if (length >> 63) fail_link(ws_wire::kCloseProtocolError, "WebSocket protocol error (frame length out of range)");
    if (is_server && !masked)
        fail_link(ws_wire::kCloseProtocolError, "WebSocket protocol error (unmasked frame from client)");
    if (!is_server && masked)
        fail_link(ws_wire::kCloseProtocolError, "WebSocket protocol error (masked frame from server)");
    // This test and the next leave control frames alone, because those may come between the
    // fragments of a message.
    if (opcode == ws_wire::kOpContinuation && !in_fragmented)
        fail_link(ws_wire::kCloseProtocolError, "WebSocket protocol error (continuation frame without a message)");
    if ((opcode == ws_wire::kOpText || opcode == ws_wire::kOpBinary) && in_fragmented)
        fail_link(ws_wire::kCloseProtocolError, "WebSocket protocol error (new message inside a fragmented message)");
    const size_t cap = net_settings().max_message;
    // The limit holds for the whole message, not for one frame: with a cap of 1000 and 600 bytes
    // gathered, a frame of 500 is refused. Testing `length` alone first keeps a huge value out of
    // the sum.
    if (!control && (length > cap || message->size() + length > cap))
        fail_link(ws_wire::kCloseTooBig, "WebSocket message too large");

    // The key joins the header only now, since the checks above need no more than the length
    // field.
    if (masked) header += 4;
    // Written as a subtraction because adding a huge length to the header size could wrap round.
    if (avail < header || avail - header < length) return false;
    const size_t n = size_t(length);
    uint8_t* payload = p + header;
    // Unmasks inside `input`. This happens once per frame, because the frame is consumed on the
    // next line.
    if (masked) ws_wire::ApplyMask(payload, n, p + header - 4);
    // Consumed before it is handled: handle_control() may throw, and the frame must not be read a
    // second time.
    input_at += header + n;

    if (control) {
        handle_control(opcode, payload, n);
        return true;
    }
    if (message->size() == 0)
        message->data.assign(payload, payload + n);
    else
        message->append(payload, n);
    // A continuation frame matches neither line, so the message keeps the type of its first frame.
    if (opcode == ws_wire::kOpText) message->message_type = MessageType::Text;
    if (opcode == ws_wire::kOpBinary) message->message_type = MessageType::Binary;
    in_fragmented = !fin;
    if (fin) {
        // Checked on the joined message, because a character may be split between fragments: C3 at
        // the end of one and A9 at the start of the next form one valid character.
        if (message->message_type == MessageType::Text && !ws_wire::IsValidUtf8(message->bytes(), message->size()))
            fail_link(ws_wire::kCloseInvalidData, "WebSocket text message is not valid UTF-8");
        message_complete = true;
    }
    return true;
}

void WebSocket_Transport::Impl::read_frames() {
    // A finished message stops all reading until recv() takes it, so repeated peek() calls return
    // the same one.
    if (message_complete) return;
    if (!failure.empty()) throw std::runtime_error(failure);
    if (handshake_state != HandshakeState::Open) return;  // no frames before the upgrade
    frames_waiting = false;
    int frames = 0;
    for (;;) {
        if (read_one_frame()) {
            if (message_complete) return;
            if (++frames == ws_wire::kMaxFramesPerRead) {
                // A frame header needs at least two bytes; with fewer left there is nothing to do
                // until the socket delivers. get_poll_set() turns this flag into an immediate next
                // pass, as the inner socket may have nothing new to signal.
                frames_waiting = input.size() - input_at >= 2;
                return;
            }
            continue;
        }
        // The buffered bytes hold no whole frame: take what the inner socket has.
        std::unique_ptr<NetBuffer> more;
        try {
            more = inner->recv();
        } catch (const std::runtime_error&) {
            // `failure` stays empty here, so this flag is what keeps the destructor from sending a
            // close frame.
            inner_failed = true;
            throw;
        }
        if (!more || more->size() == 0) return;
        if (input_at == input.size()) {
            // With everything consumed the new buffer is swapped in without a copy.
            input.swap(more->data);
        } else {
            // Otherwise the unfinished frame moves to the front and the new bytes follow it, so
            // that a frame always lies in one piece.
            input.erase(input.begin(), input.begin() + ptrdiff_t(input_at));
            input.insert(input.end(), more->data.begin(), more->data.end());
        }
        input_at = 0;
    }
}

// ---- Socket operations ----

bool WebSocket_Transport::connect() {
    // Does as much of the handshake as the bytes at hand allow and returns true only once the
    // state is Open; false means call again later.
    Impl& s = *impl_;
    switch (s.handshake_state) {
        case HandshakeState::Start:
            // The inner socket is driven only while it is still connecting; one handed over
            // connected goes straight to the upgrade.
            if (s.inner->get_state() == SocketState::Connecting && !s.inner->connect()) return false;
            if (!s.is_server) {
                s.send_request();
                s.handshake_state = HandshakeState::AwaitingResponse;
                return false;
            }
            // The request may have arrived with the connection: look at once.
            s.handshake_state = HandshakeState::AwaitingRequest;
            s.read_request();
            return s.handshake_state == HandshakeState::Open;
        case HandshakeState::AwaitingRequest: s.read_request(); return s.handshake_state == HandshakeState::Open;
        case HandshakeState::AwaitingResponse: s.read_response(); return s.handshake_state == HandshakeState::Open;
        case HandshakeState::Open: return true;
        case HandshakeState::Failed: break;
    }
    throw std::logic_error("Call to tw::net::WebSocket_Transport::connect() when handshake has already failed");
}

std::unique_ptr<NetBuffer> WebSocket_Transport::recv(size_t n) {
    impl_->read_frames();
    if (!impl_->message_complete) return nullptr;
    // The size must match exactly. On a mismatch the message stays in place and can still be taken
    // with recv().
    if (impl_->message->size() != n)
        throw std::runtime_error("Packet size mismatch in tw::net::WebSocket_Transport::recv(size_t)");
    // Reads no further frame, because the message is already complete.
    return recv();
}

std::unique_ptr<NetBuffer> WebSocket_Transport::recv() {
    Impl& s = *impl_;
    s.read_frames();
    if (!s.message_complete) return nullptr;
    auto whole = std::move(s.message);
    s.message = NetBuffer::create(0);
    s.message_complete = false;
    return whole;
}

NetBuffer* WebSocket_Transport::peek(size_t n) {
    impl_->read_frames();
    if (!impl_->message_complete) return nullptr;
    // Unlike recv(size_t), this accepts a longer message. The pointer still belongs to the
    // transport and ends with the recv() that takes the message.
    if (impl_->message->size() < n)
        throw std::runtime_error("Packet size mismatch in tw::net::WebSocket_Transport::peek(size_t)");
    return impl_->message.get();
}

NetBuffer* WebSocket_Transport::peek() {
    impl_->read_frames();
    return impl_->message_complete ? impl_->message.get() : nullptr;
}

bool WebSocket_Transport::send(std::unique_ptr<NetBuffer> buffer) {
    Impl& s = *impl_;
    if (s.handshake_state != HandshakeState::Open || s.close_sent || !s.failure.empty())
        throw std::runtime_error("Attempted to send data on a closed connection");
    // Anything not marked as text goes out as binary.
    const uint8_t opcode = buffer->message_type == MessageType::Text ? ws_wire::kOpText : ws_wire::kOpBinary;
    auto frame = ws_wire::WriteFrame(opcode, buffer->bytes(), buffer->size(), !s.is_server);
    // The frame holds its own copy, so the payload is freed before the send and the two do not
    // stay in memory together.
    buffer.reset();
    return s.inner->send(std::move(frame));
}

bool WebSocket_Transport::sendto(std::unique_ptr<NetBuffer>, const Address&) {
    throw std::logic_error("Invalid call to tw::net::WebSocket_Transport::sendto() - this isn't a UDP socket");
}

bool WebSocket_Transport::send_pending() {
    Impl& s = *impl_;
    bool done = s.inner->send_pending();
    // Sends the pong that send_pong() put aside, once the output has drained. After our close
    // frame none may follow.
    if (done && s.pending_pong && !s.close_sent) {
        std::vector<uint8_t> payload = std::move(*s.pending_pong);
        // Cleared before the send, so a send that throws does not leave the same pong to be sent
        // again.
        s.pending_pong.reset();
        done = s.inner->send(ws_wire::WriteFrame(ws_wire::kOpPong, payload.data(), payload.size(), !s.is_server));
    }
    return done;
}

PollSet WebSocket_Transport::get_poll_set() const {
    const Impl& s = *impl_;
    // A client speaks first: once the inner socket is connected there is nothing to wait for, so
    // an immediate pass is asked for and connect() sends the request.
    if (!s.is_server && s.handshake_state == HandshakeState::Start && s.inner->get_state() == SocketState::Connected) {
        PollSet set;
        set.served_at_once = true;
        return set;
    }
    PollSet set = s.inner->get_poll_set();
    if (s.frames_waiting) set.served_at_once = true;
    return set;
}

SocketState WebSocket_Transport::get_state() const {
    // The inner state counts until that socket is connected. After that the handshake decides, so
    // callers see Connecting until the upgrade is done.
    SocketState innerState = impl_->inner->get_state();
    if (innerState != SocketState::Connected) return innerState;
    switch (impl_->handshake_state) {
        case HandshakeState::Open: return SocketState::Connected;
        case HandshakeState::Failed: return SocketState::Disconnected;
        default: return SocketState::Connecting;
    }
}

HandshakeState WebSocket_Transport::handshake_state() const { return impl_->handshake_state; }

Socket& WebSocket_Transport::inner() { return *impl_->inner; }

std::string websocket_accept_key(std::string_view key) {
    // A fixed text from the WebSocket standard; both ends must append the same one for the accept
    // values to match.
    static constexpr char kGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    SHA1Context sha;
    SHA1_Reset(&sha);
    SHA1_Input(&sha, key.data(), int32_t(key.size()));
    // The minus 1 leaves the closing NUL out of the hash.
    SHA1_Input(&sha, kGuid, int32_t(sizeof kGuid - 1));
    SHA1_Result(&sha);
    char digest[20];
    // Takes each hash word highest byte first: w = 0, i = 0 is the top byte of the first word. The
    // 20 bytes become 28 Base64 characters.
    for (int w = 0; w < 5; ++w)
        for (int i = 0; i < 4; ++i) digest[4 * w + i] = char(sha.intermediateHash[w] >> (8 * (3 - i)));
    return Base64Text(std::string_view(digest, sizeof digest));
}

// The same seed gives the same request and masking keys in the same order. Setting the flag keeps
// NextRandom() from seeding over it.
void seed_websocket_random(uint32_t seed) {
    Well512Seed(ws_wire::gTransportRandom, seed);
    ws_wire::gRandomSeeded = true;
}

}  // namespace tw::net
