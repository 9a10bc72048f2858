/*
 * Connects a thread's debugger state to the network protocol and opens the port that clients use.
 * AttachScriptDebugger creates the listener and hands it to the state inside a
 * CompatibilityDebugger. The state then calls back through Service, Wait and Stopped, which pass
 * the work to the connection. Requests travel the other way through StateTarget, which forwards
 * each protocol operation to the same state.
 */
#include "debugger/CompatibilityDebugger.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "base/Log.h"
#include "debugger/ScriptDebugger.h"

namespace tw {

namespace {

// The protocol's view of the thread's debugger state.
class StateTarget final : public net::DebugTarget {
public:
    explicit StateTarget(DebuggerThreadState& state) : state_(state) {}

    BreakpointResult SetBreakpoint(const std::string& file, int32_t line) override { return state_.SetBreakpoint(file, line); }
    bool RemoveBreakpoint(uint16_t id) override { return state_.RemoveBreakpoint(id); }
    void ClearBreakpoints() override { state_.ClearBreakpoints(); }
    void Continue() override { state_.Continue(); }
    void RequestPause() override { state_.RequestPause(); }
    void StepOver() override { state_.StepOver(); }
    void StepInto() override { state_.StepInto(); }
    void StepOut() override { state_.StepOut(); }
    bool Paused() const override { return state_.Paused(); }
    uint16_t StopBreakpointId() const override { return state_.StopBreakpointId(); }
    std::vector<DebugFrame> Stack() const override { return state_.Stack(); }
    bool FrameVariables(int32_t frame, std::vector<DebugVariable>* variables) override {
        return state_.FrameVariables(frame, variables);
    }
    bool GlobalVariable(const std::string& name, DebugVariable* variable) override {
        return state_.GlobalVariable(name, variable);
    }
    bool ObjectProperties(uint32_t handle, std::vector<DebugVariable>* properties) override {
        return state_.ObjectProperties(handle, properties);
    }
    bool ValueText(uint32_t handle, uint64_t offset, size_t maxBytes, std::string* piece, uint64_t* length) override {
        return state_.ValueText(handle, offset, maxBytes, piece, length);
    }

private:
    // Borrowed, so the state must outlive the target; the same holds for targets from
    // MakeStateTarget.
    DebuggerThreadState& state_;
};

}  // namespace

std::unique_ptr<net::DebugTarget> MakeStateTarget(DebuggerThreadState& state) {
    return std::make_unique<StateTarget>(state);
}

CompatibilityDebugger::CompatibilityDebugger(std::unique_ptr<net::Server> listener) : connection_(std::move(listener)) {}

void CompatibilityDebugger::Service(DebuggerThreadState& state) {
    // A temporary target is enough, since the connection uses it only during the call and keeps
    // its client and last resume kind itself.
    StateTarget target(state);
    connection_.Service(target);
}

// Sleeps for 10 milliseconds and reads no requests, so a waiting caller has to alternate it with
// Service.
void CompatibilityDebugger::Wait(DebuggerThreadState&) { connection_.Wait(); }

void CompatibilityDebugger::Stopped(DebuggerThreadState& state) {
    StateTarget target(state);
    connection_.Stopped(target);
}

uint16_t DebuggerPortFromEnvironment() {
    const char* text = std::getenv("KORVEL_DEBUGGER_PORT");
    // Unset and empty both mean the default, without a warning.
    if (!text || !*text) return kDefaultDebuggerPort;
    unsigned port = 0;
    const char* end = text + std::strlen(text);
    auto [at, error] = std::from_chars(text, end, port);
    // The whole text must be a decimal number: "80x" stops before the end, "-1" and " 80" do not
    // parse, and 70000 is above the range. 0 passes.
    if (error != std::errc() || at != end || port > 65535) {
        log::Write(log::kWarning, "Korvel Debugger: KORVEL_DEBUGGER_PORT '{}' is not a port number; using {}\n", text,
                   kDefaultDebuggerPort);
        return kDefaultDebuggerPort;
    }
    return static_cast<uint16_t>(port);
}

void AttachScriptDebugger() {
    DebuggerThreadState* state = CurrentDebugger();
    // A thread without debugger state opens no port.
    if (!state) return;
    std::unique_ptr<net::Server> listener;
    try {
        // Loopback only: a debugger reads and patches the running program.
        listener = net::create_tcp_server({"127.0.0.1", DebuggerPortFromEnvironment()});
        // The port is asked of the listener, because a requested port of 0 is replaced by one the
        // system picks.
        log::Write(log::kInfo, "Korvel Debugger listening on 127.0.0.1:{}\n", listener->get_address().port);
    } catch (const std::exception& e) {
        log::Write(log::kError, "Korvel Debugger connection failed: {}\n", e.what());
        // No client could ever end the start wait: run the game without the debugger.
        state->Detach();
    }
    // Also reached after a failure. If the server could not be created, listener is still null,
    // and Service and Stopped return at once.
    state->SetListener(std::make_unique<CompatibilityDebugger>(std::move(listener)));
}

}  // namespace tw
