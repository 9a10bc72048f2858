// The script debugger's side in the VM: one DebuggerThreadState per script thread, made by VMInit
// when korvel runs with --debugger and kept in the thread context.
//
// A listener (the debugger connection) talks to the client. The VM calls the listener's Service
// once per frame and, while the scripts are stopped, in a loop with Wait in between; from inside
// those calls the listener reads the stack and values, sets and clears breakpoints, and resumes
// with Continue or one of the steps. Everything runs on the script thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "twvm/Value.h"

namespace tw {

struct FunctionRecord;
struct InterpreterFrame;
class TracedGCBase;
class DebuggerThreadState;

// The connection's side. Service and Wait run on the script thread.
class DebuggerInterface {
public:
    virtual ~DebuggerInterface() = default;
    // Processes what the client sent; may resume the scripts (Continue, the steps).
    virtual void Service(DebuggerThreadState& state) = 0;
    // Idles between Service calls while the scripts are stopped.
    virtual void Wait(DebuggerThreadState& state) = 0;
    // Called once when a stop begins, before the first Service of that stop (for the client's
    // "stopped" event); StopBreakpointId and the stack tell where and why.
    virtual void Stopped(DebuggerThreadState& state) { (void)state; }
};

// Step modes, as the client asks for them.
enum class StepMode : uint8_t { kNone = 0, kOver = 1, kInto = 2, kOut = 3, kNextInstruction = 4 };

// One running script function, innermost first in Stack().
struct DebugFrame {
    std::string function;
    std::string file;
    int32_t line;  // -1 when the line table does not cover the position
};

// A variable as the client sees it: its name, the text of its value and, for an object, the
// handle of the kept value through which its properties can be read (0 for other values). A text
// longer than a listing shows is cut at a character boundary: `length` then gives the whole
// text's size in bytes and `textHandle` the kept value whose whole text ValueText gives.
struct DebugVariable {
    std::string name;
    std::string value;
    uint32_t handle;
    uint64_t length = 0;
    uint32_t textHandle = 0;
};

// What SetBreakpoint gives: an id above 0, or 0 and the reason.
struct BreakpointResult {
    uint16_t id;
    std::string error;
};

class DebuggerThreadState {
public:
    DebuggerThreadState();
    // Puts back every instruction a breakpoint displaced and releases every kept value.
    ~DebuggerThreadState();
    DebuggerThreadState(const DebuggerThreadState&) = delete;
    DebuggerThreadState& operator=(const DebuggerThreadState&) = delete;

    // Takes ownership of the connection; the previous one is destroyed.
    void SetListener(std::unique_ptr<DebuggerInterface> listener);
    DebuggerInterface* Listener() const { return listener_.get(); }

    // ---- breakpoints ----
    // Patches the first instruction of the line's first line-table range in the first loaded
    // function of the file that has code on that line. The file is a loaded function's file text,
    // or its tail after a '/'. Setting one where one already is gives its id.
    BreakpointResult SetBreakpoint(const std::string& file, int32_t line);
    // False when no breakpoint has this id.
    bool RemoveBreakpoint(uint16_t id);
    // Puts back every displaced instruction and forgets every breakpoint.
    void ClearBreakpoints();
    size_t BreakpointCount() const { return breakpoints_.size(); }

    // ---- running and stopping ----
    // Resumes stopped scripts, or lets the start wait end.
    void Continue();
    // Stops at the next instruction that runs.
    void RequestPause();
    // Resume and stop again: at the next line of this function or its caller (over), at the next
    // line anywhere (into), or once the current function has returned (out). Only while stopped.
    void StepOver();
    void StepInto();
    void StepOut();
    // No further stops; the state is destroyed at the next service.
    void Detach();
    bool Detached() const { return detached_ != 0; }
    bool Paused() const { return paused_ != 0; }
    // Set until the client continues: the first service (before the game starts) waits for it.
    void HoldStart();
    // The breakpoint of the current stop, or 0 for a stop after a step or a pause request.
    uint16_t StopBreakpointId() const { return stoppedAtBreakpoint_ ? stopBreakpointId_ : 0; }

    // ---- inspection (while stopped) ----
    std::vector<DebugFrame> Stack() const;  // innermost first
    // The named registers of frame `frame` (0 innermost); false for a frame that does not exist.
    bool FrameVariables(int32_t frame, std::vector<DebugVariable>* variables);
    // A property of the global object (or, failing that, of the game's global variables).
    bool GlobalVariable(const std::string& name, DebugVariable* variable);
    // The own properties of a kept object; false for an unknown handle.
    bool ObjectProperties(uint32_t handle, std::vector<DebugVariable>* properties);
    // A piece of a kept value's whole text (a long string's, which the client reads in pieces):
    // at most `maxBytes` from byte `offset`, ending on a character boundary, and the whole text's
    // length. False for an unknown handle.
    bool ValueText(uint32_t handle, uint64_t offset, size_t maxBytes, std::string* piece, uint64_t* length) const;
    // Keeps an object alive for the client until the stop ends; the same object gives the same
    // handle. 0 for a value that is not an object or array.
    uint32_t KeepValue(twval value);
    twval KeptValue(uint32_t handle) const;  // unset for an unknown handle
    size_t KeptCount() const { return kept_.size(); }

    // A text for the connection's use.
    std::string text;

    // ---- the VM's side ----
    // Stops (reason with bits 0xFF0000: a breakpoint, whose id is the low 16 bits) and serves the
    // client until it resumes.
    void Break(uint32_t reason);
    void Pause();
    // Once per frame: serves the listener, and keeps serving while stopped.
    void ServiceFrame();
    void ClearBreak();

    struct Breakpoint {
        uint16_t id;
        FunctionRecord* record;
        uint32_t pc;
        // The displaced instruction's words and a ResumeAfterBreakpoint word.
        std::unique_ptr<uint32_t[]> saved;
        uint32_t savedCount;
    };
    const Breakpoint* FindBreakpoint(uint16_t id) const;

private:
    // A listed value: its text, cut for the listing, and the handles it needs.
    DebugVariable Describe(std::string name, twval v);
    // Keeps any traced value (a long string too) until the stop ends.
    uint32_t Keep(twval value);
    void ReleaseKeptValues();
    void RestoreBreakpoint(Breakpoint& breakpoint);
    void StartStep(StepMode mode);
    uint16_t NewBreakpointId();

    std::unordered_map<uint16_t, Breakpoint> breakpoints_;
    std::vector<twval> kept_;  // handle n is kept_[n - 1]; each one holds a root
    std::unordered_map<TracedGCBase*, uint32_t> keptHandles_;
    uint8_t detached_ = 0;
    uint8_t paused_ = 0;
    uint16_t stopBreakpointId_ = 0;
    uint8_t stoppedAtBreakpoint_ = 0;
    uint16_t nextId_ = 1;
    std::unique_ptr<DebuggerInterface> listener_;
};

// The per-thread state, or null without --debugger.
DebuggerThreadState* CurrentDebugger();
// Makes the thread's state, destroying one it already had.
DebuggerThreadState& CreateDebuggerState();
// Destroys the thread's state (restoring patched code) and clears the field.
void DestroyDebuggerState();
// Serves the debugger once (a frame's poll); a detached state is then destroyed.
void PollScriptDebugger();

// The interpreter's breakpoint instruction at `pc`: stops, then gives where to go on: `pc` again
// when the breakpoint was removed meanwhile, else the displaced instruction's words.
const uint32_t* HandleBreakpointInstruction(InterpreterFrame* frame, const uint32_t* pc);

}  // namespace tw
