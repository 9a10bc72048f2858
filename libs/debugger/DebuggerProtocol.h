// The debugger's wire protocol: after the client's 16-byte handshake record, framed packets (see
// net/Packet.h) carry one JSON object each way. docs/debugger-protocol.md describes every message.
// Replies stay within the packet cap like requests: long lists come in pages ("start", "next")
// and long value texts in pieces (the "text" request).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "twvm/Debugger.h"

namespace tw::net {

// "KRVL", "KDBG", protocol version 1 and 0xDEADC0DE, as four little-endian 32-bit words.
constexpr uint8_t kDebuggerHandshake[16] = {'K', 'R', 'V', 'L', 'K', 'D', 'B', 'G', 1, 0, 0, 0, 0xDE, 0xC0, 0xAD, 0xDE};

// What the protocol drives: the thread's debugger state in the game, a stand-in in tests.
class DebugTarget {
public:
    virtual ~DebugTarget() = default;
    virtual BreakpointResult SetBreakpoint(const std::string& file, int32_t line) = 0;
    virtual bool RemoveBreakpoint(uint16_t id) = 0;
    virtual void ClearBreakpoints() = 0;
    virtual void Continue() = 0;
    virtual void RequestPause() = 0;
    virtual void StepOver() = 0;
    virtual void StepInto() = 0;
    virtual void StepOut() = 0;
    virtual bool Paused() const = 0;
    virtual uint16_t StopBreakpointId() const = 0;
    virtual std::vector<DebugFrame> Stack() const = 0;
    virtual bool FrameVariables(int32_t frame, std::vector<DebugVariable>* variables) = 0;
    virtual bool GlobalVariable(const std::string& name, DebugVariable* variable) = 0;
    virtual bool ObjectProperties(uint32_t handle, std::vector<DebugVariable>* properties) = 0;
    // At most `maxBytes` of a kept value's text from `offset`, ending on a character boundary,
    // and the whole text's length; false for an unknown handle.
    virtual bool ValueText(uint32_t handle, uint64_t offset, size_t maxBytes, std::string* piece, uint64_t* length) = 0;
};

// Why the scripts last resumed, so that a stop without a breakpoint can say why it came.
enum class ResumeKind { kNone, kContinue, kPause, kStep };

// Answers one request payload with one reply payload; never raises for anything the client
// sends. `resumed` is set when the request let stopped scripts run on.
std::string HandleRequest(DebugTarget& target, std::string_view payload, ResumeKind& lastResume, bool& resumed);

// The "stopped" event for the target's present stop.
std::string StoppedEvent(DebugTarget& target, ResumeKind lastResume);

}  // namespace tw::net
