/*
 * Stops running scripts at breakpoints and steps and shows their values to a listener. A
 * breakpoint replaces the first word of an instruction; when it is reached,
 * HandleBreakpointInstruction stops and then hands back a saved copy of the instruction to run.
 * Steps plant nothing: StartStep records a depth and a line, and StepCheck compares instructions
 * with them. Both routes go through Break into Pause, which serves the listener until paused_ is
 * cleared. Values listed during a stop are held by GC roots under numbered handles, which end with
 * the stop.
 */
#include "twvm/Debugger.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/Log.h"
#include "twvm/Accessor.h"
#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/FunctionRecord.h"
#include "twvm/Heap.h"
#include "twvm/Interpreter.h"
#include "twvm/Object.h"
#include "twvm/Opcodes.h"
#include "twvm/ThreadContext.h"
#include "twvm/VM.h"
#include "twvm/ValueText.h"

namespace tw {

namespace {

// A reason for Break carries a kind in bits 16 to 23 and the breakpoint id in the low 16 bits:
// breakpoint 5 gives 0x10005, a finished step gives 0.
constexpr uint32_t kBreakpointReason = 0x10000;
constexpr uint32_t kBreakpointReasonMask = 0xFF0000;
// Arrays show at most this many elements, and a value's text in a listing at most this many bytes
// (the rest is read through the value's text handle), so every listing stays small.
constexpr uint64_t kShownElements = 1000;
constexpr size_t kMaxValueText = 4096;

// An instruction word has its opcode in the low byte and, for the breakpoint opcodes, a 16-bit
// operand in the upper half, which W reads.
inline uint32_t Op(uint32_t w) { return w & 0xff; }
inline uint16_t W(uint32_t w) { return static_cast<uint16_t>(w >> 16); }

// Saved words of removed breakpoints. A frame may still be running the displaced instruction from
// them (a call that was stopped in), so they are kept for the life of the process, like the code.
std::vector<std::unique_ptr<uint32_t[]>>& RetiredWords() {
    // Allocated once and never destroyed, so no destructor at process exit frees words a frame may
    // still point into.
    static auto* words = new std::vector<std::unique_ptr<uint32_t[]>>;
    return *words;
}

// Whether `at` lies in the record's code; a position in a breakpoint's saved words does not.
bool InCode(const FunctionRecord* record, const uint32_t* at) {
    // Compared as integers, because `at` may point into another allocation, where ordering raw
    // pointers is not defined.
    auto begin = reinterpret_cast<uintptr_t>(record->code);
    auto p = reinterpret_cast<uintptr_t>(at);
    return p >= begin && p < begin + record->codeLength * sizeof(uint32_t);
}

// Gives -1 for a position outside the record's code, since subtracting the code's start would be
// meaningless there.
int32_t LineAt(const FunctionRecord* record, const uint32_t* at) {
    return InCode(record, at) ? record->LineForPc(static_cast<uint32_t>(at - record->code)) : -1;
}

// A line set on the frame wins over the computed one. While a displaced instruction runs, pc
// points into saved words that have no line, so resumePc, the place of the breakpoint in the real
// code, is used.
int32_t FrameLine(const InterpreterFrame* f) {
    if (f->line != -1) return f->line;
    return LineAt(f->record, f->resumePc ? f->resumePc : f->pc);
}

// The outermost frame has depth 0; with no frames the result is -1.
int32_t FrameDepth(const InterpreterState& s) { return static_cast<int32_t>(s.debugFrames.size()) - 1; }

// The loose form accepts either path as the tail of the other, and only after a '/', so "game.js"
// does not match "mygame.js".
bool FileMatches(const char* recordFile, const std::string& file, bool exact) {
    std::string_view have(recordFile);
    if (exact) return have == file;
    if (file.empty()) return false;
    // "dir/game.js" names "/home/x/dir/game.js"; "game.js" names "dir/game.js".
    if (have.size() > file.size() && have.ends_with(file) && have[have.size() - file.size() - 1] == '/') return true;
    // The other direction: the client gave a longer path than the one the code was loaded under.
    return file.size() > have.size() && std::string_view(file).ends_with(have) &&
           file[file.size() - have.size() - 1] == '/';
}

// A missing name becomes "", because callers build strings from the result and a null pointer
// would break them.
const char* NameOf(uint32_t atom) {
    const char* name = AtomName(atom);
    return name ? name : "";
}

// The longest start of `text` that has at most `limit` bytes and does not split a character.
size_t CharBoundaryAtMost(std::string_view text, size_t limit) {
    if (text.size() <= limit) return text.size();
    // text[n] is the first byte left out. If it is a UTF-8 continuation byte the cut falls inside
    // a character, so it moves back: for "aé" (3 bytes) and limit 2, text[2] is a continuation
    // byte and the result is 1.
    size_t n = limit;
    while (n > 0 && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80) n--;
    return n;
}

// The text a client sees for a value. Never runs script code: objects show their kind, not what
// their toString would say.
std::string ValueTextOf(twval v) {
    // Objects, arrays and strings are handled before the general conversion below.
    if (v == kUnset) return "unset";
    if (VXObjectBase* o = ValueToObjectOrNull(v)) {
        if (CScriptRef* fn = ValueToFunction(v)) return std::string("function ") + (fn->name ? fn->name : "");
        return std::string("[object ") + o->TypeName() + "]";
    }
    if (ValueIsOfType(v, VXArray::StaticTypeId())) {
        auto* a = static_cast<VXArray*>(ValueToLeafOrNull(v));
        return "array[" + std::to_string(a->Length()) + "]";
    }
    if (ValueIsString(v)) {
        std::string out = "\"";
        out += ValueCString(v);
        out += '"';
        return out;
    }
    // ValueToText may raise a script error. It is caught here and replaced by the type name, so
    // one odd value does not abort a listing, and the builder is freed on both paths.
    StringBuilder sb;
    sb.Init(0);
    std::string out;
    try {
        ValueToText(sb, v);
        out.assign(sb.CStr(), static_cast<size_t>(sb.length));
    } catch (const ScriptException&) {
        out = std::string("[") + ValueTypeName(v) + "]";
    }
    sb.Free();
    return out;
}

// The heap cell behind a value, which is what gets rooted and what identifies the value in
// keptHandles_. Null means there is nothing to keep.
TracedGCBase* HeldBy(twval v) {
    if (VXObjectBase* o = ValueToObjectOrNull(v)) return o;
    return ValueToLeafOrNull(v);
}

// True for values that ObjectProperties can open. A string can be kept for its text but has no
// properties to list.
bool IsInspectable(twval v) { return ValueToObjectOrNull(v) || ValueIsOfType(v, VXArray::StaticTypeId()); }

// Length of the instruction at `pc`, reading a patched instruction's length from its saved words.
uint32_t LengthAt(const DebuggerThreadState& state, const FunctionRecord* record, uint32_t pc) {
    // The saved words are the instruction plus one closing word, hence savedCount - 1. The planted
    // word itself says nothing about the length of what it replaced.
    const uint32_t* at = record->code + pc;
    if (Op(*at) == kOpBreakpoint) {
        if (const DebuggerThreadState::Breakpoint* b = state.FindBreakpoint(W(*at)); b && b->record == record)
            return b->savedCount - 1;
        return 1;
    }
    return InstructionLength(at);
}

// Whether `pc` starts an instruction of the record (found by walking its code from the start).
bool IsInstructionStart(const DebuggerThreadState& state, const FunctionRecord* record, uint32_t pc) {
    // With instructions of 2 and 3 words the starts are 0, 2 and 5; for pc 3 the walk goes 0, 2, 5
    // and passes it, so the answer is false. The instruction must also end within the code.
    uint64_t at = 0;
    while (at < pc && at < record->codeLength) at += LengthAt(state, record, static_cast<uint32_t>(at));
    return at == pc && pc < record->codeLength && pc + LengthAt(state, record, pc) <= record->codeLength;
}

// The debug loop's check before each instruction while a step mode is set.
void StepCheck(InterpreterFrame* frame, const uint32_t* previous) {
    // Runs again for the same instruction after a stop in a caller, because the listener may have
    // asked for another step meanwhile. The debugger state is read afresh on each pass, since it
    // may be gone after a stop.
    ThreadContext& t = CurrentThread();
    InterpreterState& s = t.interpreter;
    for (;;) {
        DebuggerThreadState* state = t.debuggerState;
        // With resumePc set the frame is inside a breakpoint's saved words, at an instruction that
        // was already stopped at.
        if (!state || !s.stepMode || frame->resumePc) return;
        const uint32_t op = Op(*frame->pc);
        // A return is never a stopping place; the step mode stays set, so the stop can come in the
        // caller.
        if (op == kOpReturn || op == kOpReturnUndefined) return;
        const int32_t depth = FrameDepth(s);
        const int32_t line = FrameLine(frame);
        bool stop;
        switch (static_cast<StepMode>(s.stepMode)) {
            case StepMode::kOver:
                stop = !(depth > s.stepTargetDepth || (depth == s.stepTargetDepth && line == s.stepStartLine));
                break;
            case StepMode::kInto: stop = !(depth == s.stepTargetDepth && line == s.stepStartLine); break;
            case StepMode::kOut: stop = depth < s.stepTargetDepth; break;
            case StepMode::kNextInstruction: stop = true; break;
            default: stop = false; break;
        }
        if (!stop) return;
        // Cleared before Break, not after: a step requested by the listener during the stop sets
        // it again and must survive.
        s.stepMode = 0;
        if (depth >= s.stepTargetDepth) {
            // Drops any line override, so the stop reports the line of the instruction about to
            // run.
            frame->line = -1;
            state->Break(0);
            frame->line = -1;
            return;
        }
        // The stepped function has returned: show the caller where the call was.
        frame->line = LineAt(frame->record, previous);
        // A step requested during this stop records the call's line as its start. The override is
        // then removed, and the next pass compares the current instruction's own line with it, so
        // the rest of the call's line does not count as a new line.
        state->Break(0);
        frame->line = -1;
    }
}

}  // namespace

// ---- the state ----

DebuggerThreadState::DebuggerThreadState() = default;

// Planted words must leave the code before the state goes: one reached later would find no state,
// and HandleBreakpointInstruction would raise an error.
DebuggerThreadState::~DebuggerThreadState() {
    text.clear();
    ClearBreakpoints();
    listener_.reset();
    ReleaseKeptValues();
}

// Takes ownership and destroys the previous listener. With a null listener Pause returns at once
// instead of stopping.
void DebuggerThreadState::SetListener(std::unique_ptr<DebuggerInterface> listener) { listener_ = std::move(listener); }

// ---- breakpoints ----

const DebuggerThreadState::Breakpoint* DebuggerThreadState::FindBreakpoint(uint16_t id) const {
    auto it = breakpoints_.find(id);
    return it == breakpoints_.end() ? nullptr : &it->second;
}

// Ids go round from 0xFFFF back to 1, since 0 means failure and an id must fit the 16-bit operand.
// Ids in use are skipped; 0xFFFF tries cover all of them, so 0 is returned when none is free.
uint16_t DebuggerThreadState::NewBreakpointId() {
    for (uint32_t tries = 0; tries < 0xFFFF; tries++) {
        uint16_t id = nextId_;
        nextId_ = nextId_ == 0xFFFF ? 1 : static_cast<uint16_t>(nextId_ + 1);
        if (!breakpoints_.count(id)) return id;
    }
    return 0;
}

// Searches the loaded records for an exact file name first and turns to path tails only if no
// record matched exactly. It plants one breakpoint, at the first usable range for the line, and
// returns its id, or id 0 with a message.
BreakpointResult DebuggerThreadState::SetBreakpoint(const std::string& file, int32_t line) {
    bool anyFile = false;
    for (bool exact : {true, false}) {
        for (uint64_t i = 0, n = LoadedFunctionRecordCount(); i < n; i++) {
            FunctionRecord* r = LoadedFunctionRecord(i);
            if (!r->code || !FileMatches(NameOf(r->fileAtom), file, exact)) continue;
            // Set even if the line is not found in this record, which also selects the error
            // message at the end.
            anyFile = true;
            // The line's first range; the table's last entry only ends the code.
            for (uint64_t e = 0; e + 1 < r->lineTableLength; e++) {
                const LineEntry& entry = r->lineTable[e];
                // A range that ends where it starts holds no instruction: with entries at words 0,
                // 4, 4 and 9, the second one is skipped.
                if (entry.line != line || entry.word >= r->lineTable[e + 1].word) continue;
                const uint32_t pc = entry.word;
                // Planting in the middle of an instruction would overwrite an operand and corrupt
                // the code.
                if (!IsInstructionStart(*this, r, pc)) continue;
                const uint32_t word = r->code[pc];
                // The place already has a breakpoint, so its id is returned. Two requests for one
                // place share that id, and one removal ends both.
                if (Op(word) == kOpBreakpoint) return BreakpointResult{W(word), ""};
                if (Op(word) >= kOpCount || Op(word) == kOpResumeAfterBreakpoint) continue;
                const uint16_t id = NewBreakpointId();
                if (!id) return BreakpointResult{0, "too many breakpoints"};
                // Must be read before the first word is overwritten, as the length comes from the
                // original instruction.
                const uint32_t length = InstructionLength(r->code + pc);
                Breakpoint b{id, r, pc, std::make_unique<uint32_t[]>(length + 1), length + 1};
                for (uint32_t k = 0; k < length; k++) b.saved[k] = r->code[pc + k];
                // The copy ends with a word that leads back to the real code and carries the
                // instruction's length. A 2-word instruction gives 3 saved words, the last with 2
                // in its upper half.
                b.saved[length] = kOpResumeAfterBreakpoint | (length << 16);
                breakpoints_.emplace(id, std::move(b));
                // Just the first word is replaced; operand words stay in place. The breakpoint is
                // already recorded, so a planted word has a record to be found by.
                r->code[pc] = kOpBreakpoint | (static_cast<uint32_t>(id) << 16);
                return BreakpointResult{id, ""};
            }
        }
        if (anyFile) break;  // a file matched exactly: its lines decide
    }
    if (!anyFile) return BreakpointResult{0, "no loaded code from '" + file + "'"};
    return BreakpointResult{0, "no code at line " + std::to_string(line) + " of '" + file + "'"};
}

void DebuggerThreadState::RestoreBreakpoint(Breakpoint& b) {
    // Only a word this breakpoint planted is put back.
    uint32_t* at = b.record->code + b.pc;
    if (Op(*at) == kOpBreakpoint && W(*at) == b.id) b.record->RestoreCode(b.pc, b.saved.get(), b.savedCount);
    // Leaves b.saved empty, so the caller must drop the breakpoint afterwards, as both callers do.
    RetiredWords().push_back(std::move(b.saved));
}

bool DebuggerThreadState::RemoveBreakpoint(uint16_t id) {
    auto it = breakpoints_.find(id);
    if (it == breakpoints_.end()) return false;
    RestoreBreakpoint(it->second);
    breakpoints_.erase(it);
    return true;
}

// Restores all of them first and clears the map afterwards, so the map does not change during the
// loop.
void DebuggerThreadState::ClearBreakpoints() {
    for (auto& [id, b] : breakpoints_) RestoreBreakpoint(b);
    breakpoints_.clear();
}

// ---- running and stopping ----

void DebuggerThreadState::ClearBreak() {
    // Clearing paused_ is what lets the waiting loops in Pause and ServiceFrame end.
    stopBreakpointId_ = 0;
    stoppedAtBreakpoint_ = 0;
    paused_ = 0;
}

void DebuggerThreadState::Continue() {
    CurrentInterpreter().stepMode = 0;
    ClearBreak();
}

// Does not stop by itself: StepCheck stops at the next instruction it accepts.
void DebuggerThreadState::RequestPause() {
    CurrentInterpreter().stepMode = static_cast<uint8_t>(StepMode::kNextInstruction);
}

// Has no effect unless stopped. Records where the step starts, then ends the stop, so the scripts
// run on until StepCheck finds the goal.
void DebuggerThreadState::StartStep(StepMode mode) {
    InterpreterState& s = CurrentInterpreter();
    if (!paused_) return;
    if (s.debugFrames.empty()) {
        // Stopped before any script runs: every step stops at the first instruction.
        s.stepMode = static_cast<uint8_t>(StepMode::kNextInstruction);
    } else {
        // Taken from the innermost frame while it stands still; StepCheck measures later
        // instructions against this pair.
        s.stepTargetDepth = FrameDepth(s);
        s.stepStartLine = FrameLine(s.debugFrames.back());
        s.stepMode = static_cast<uint8_t>(mode);
    }
    ClearBreak();
}

void DebuggerThreadState::StepOver() { StartStep(StepMode::kOver); }
void DebuggerThreadState::StepInto() { StartStep(StepMode::kInto); }
void DebuggerThreadState::StepOut() { StartStep(StepMode::kOut); }

// Just sets a flag, which ends the waiting loops. The state stays alive for the code still running
// in it, and PollScriptDebugger destroys it later.
void DebuggerThreadState::Detach() { detached_ = 1; }

// Marks the thread paused without blocking; the next ServiceFrame does the waiting.
void DebuggerThreadState::HoldStart() {
    if (!detached_) paused_ = 1;
}

// Records why the scripts stopped before the listener is told: 0x10005 means breakpoint 5, while 0
// means no breakpoint.
void DebuggerThreadState::Break(uint32_t reason) {
    if (reason & kBreakpointReasonMask) {
        stoppedAtBreakpoint_ = 1;
        stopBreakpointId_ = static_cast<uint16_t>(reason & 0xFFFF);
    } else {
        stoppedAtBreakpoint_ = 0;
        stopBreakpointId_ = 0;
    }
    Pause();
}

void DebuggerThreadState::Pause() {
    // Without a listener nothing could ever resume the scripts.
    if (detached_ || !listener_) {
        ClearBreak();
        return;
    }
    // Set before the listener hears of the stop, because Keep gives out handles and StartStep
    // accepts steps only while paused.
    paused_ = 1;
    const InterpreterState& s = CurrentInterpreter();
    if (!s.debugFrames.empty()) {
        const InterpreterFrame* f = s.debugFrames.back();
        log::Write(log::kDetail, "Debugger stopped in '{}' at line {}\n", NameOf(f->record->nameAtom), FrameLine(f));
    }
    listener_->Stopped(*this);
    for (;;) {
        // Service comes before Wait, so a request that already resumes the scripts ends the stop
        // without waiting. The listener is tested again on each round, as it may be removed while
        // being served.
        listener_->Service(*this);
        if (!paused_ || detached_ || !listener_) break;
        listener_->Wait(*this);
    }
    // The loop can also end by detaching or losing the listener, with paused_ still set.
    paused_ = 0;
    ReleaseKeptValues();
}

// Serves the listener once, and keeps serving it while paused_ is set, for example after
// HoldStart. Handles given out meanwhile end here.
void DebuggerThreadState::ServiceFrame() {
    if (detached_ || !listener_) return;
    listener_->Service(*this);
    while (paused_ && !detached_ && listener_) {
        listener_->Wait(*this);
        listener_->Service(*this);
    }
    ReleaseKeptValues();
}

// ---- inspection ----

std::vector<DebugFrame> DebuggerThreadState::Stack() const {
    // Innermost frame first, so a position in the result is the frame number FrameVariables takes.
    std::vector<DebugFrame> out;
    const InterpreterState& s = CurrentInterpreter();
    for (auto it = s.debugFrames.rbegin(); it != s.debugFrames.rend(); ++it) {
        const InterpreterFrame* f = *it;
        out.push_back(DebugFrame{NameOf(f->record->nameAtom), NameOf(f->record->fileAtom), FrameLine(f)});
    }
    return out;
}

bool DebuggerThreadState::FrameVariables(int32_t frame, std::vector<DebugVariable>* variables) {
    const InterpreterState& s = CurrentInterpreter();
    if (frame < 0 || static_cast<size_t>(frame) >= s.debugFrames.size()) return false;
    // Frame 0 is the innermost, at the back of the list: with 3 frames, frame 0 is index 2 and
    // frame 2 is index 0.
    const InterpreterFrame* f = s.debugFrames[s.debugFrames.size() - 1 - static_cast<size_t>(frame)];
    const FunctionRecord* r = f->record;
    const uint32_t registers = r->registerCount < 3 ? 3 : r->registerCount;
    variables->clear();
    for (uint64_t i = 0; i < r->registerNameCount; i++) {
        const RegisterName& name = r->registerNames[i];
        // A name whose register lies outside the frame's range is skipped, so nothing is read past
        // it.
        if (name.reg >= registers) continue;
        const twval v = f->registers[name.reg];
        variables->push_back(Describe(NameOf(name.atom), v));
    }
    return true;
}

// Looks in the thread's global object first and then in the user one, so a name in both shows the
// first. False means that neither has it as its own property.
bool DebuggerThreadState::GlobalVariable(const std::string& name, DebugVariable* variable) {
    std::optional<uint32_t> atom = LookupAtom(name.c_str());
    if (!atom) return false;
    for (VXObjectBase* holder : {CurrentThread().globalObject, GetUserGlobalObject()}) {
        if (!holder || !holder->HasOwnPropertyByAtom(*atom)) continue;
        const twval v = holder->GetPropertyByAtom(*atom);
        // An accessor is shown by a label with handle 0, since reading its value would run script
        // code.
        if (HoldsAccessorRecord(v)) {
            *variable = DebugVariable{name, "[accessor]", 0};
        } else {
            *variable = Describe(name, v);
        }
        return true;
    }
    return false;
}

bool DebuggerThreadState::ObjectProperties(uint32_t handle, std::vector<DebugVariable>* properties) {
    const twval kept = KeptValue(handle);
    // Refuses handles that are unknown or were kept just for a long text.
    if (kept == kUnset || !IsInspectable(kept)) return false;
    TracedGCBase* held = HeldBy(kept);
    properties->clear();
    if (held->typeId == VXArray::StaticTypeId()) {
        auto* a = static_cast<VXArray*>(held);
        properties->push_back(DebugVariable{"length", std::to_string(a->Length()), 0});
        // A sparse array lists its length alone.
        if (!a->IsSparse()) {
            for (uint64_t i = 0; i < a->dense.size() && i < kShownElements; i++) {
                const twval v = a->dense[i];
                if (v == kUnset) continue;  // a hole
                properties->push_back(Describe(std::to_string(i), v));
            }
        }
        return true;
    }
    // The cast holds because IsInspectable admits nothing but arrays, handled above, and objects.
    auto* o = static_cast<VXObjectBase*>(held);
    // The shape's list may change if a kept value is added while we walk: copy it.
    const std::vector<uint32_t> atoms = o->OwnAtoms();
    for (uint32_t atom : atoms) {
        if (AtomIsSymbol(atom)) continue;
        const char* text = AtomName(atom);
        if (!text || (text[0] == '[' && text[1] == '[')) continue;  // internal slots
        const twval v = o->GetPropertyByAtom(atom);
        if (HoldsAccessorRecord(v))
            properties->push_back(DebugVariable{text, "[accessor]", 0});
        else
            properties->push_back(Describe(text, v));
    }
    return true;
}

// Builds one listing entry. The handle is 0 unless the value can be opened, and a text too long to
// list gets a separate text handle along with its full length.
DebugVariable DebuggerThreadState::Describe(std::string name, twval v) {
    DebugVariable out{std::move(name), {}, KeepValue(v)};
    if (ValueIsString(v)) {
        // Only the listed start is copied: the string may be large.
        const std::string_view text = ValueCString(v);
        const size_t length = text.size() + 2;
        out.value = "\"";
        // The limit counts both quotes: 4094 bytes of string fit exactly. A 5000-byte string has
        // length 5002 and shows the opening quote and at most 4095 bytes, with no closing quote.
        if (length > kMaxValueText) {
            out.value.append(text.substr(0, CharBoundaryAtMost(text, kMaxValueText - 1)));
            out.length = length;
            out.textHandle = Keep(v);
        } else {
            out.value.append(text);
            out.value += '"';
        }
        return out;
    }
    std::string text = ValueTextOf(v);
    if (text.size() > kMaxValueText) {
        out.length = text.size();
        out.textHandle = Keep(v);
        text.resize(CharBoundaryAtMost(text, kMaxValueText));
    }
    out.value = std::move(text);
    return out;
}

// Reads part of a kept value's full text, with offsets counted in bytes from the opening quote of
// a string. False means an unknown handle; an offset at or past the end succeeds with an empty
// piece.
bool DebuggerThreadState::ValueText(uint32_t handle, uint64_t offset, size_t maxBytes, std::string* piece,
                                    uint64_t* length) const {
    const twval v = KeptValue(handle);
    if (v == kUnset) return false;
    // A string's text is the string in quotes; only the asked-for piece is copied.
    std::string other;
    std::string_view body;
    std::string_view open, close;
    if (ValueIsString(v)) {
        body = ValueCString(v);
        open = close = "\"";
    } else {
        other = ValueTextOf(v);
        body = other;
    }
    *length = open.size() + body.size() + close.size();
    piece->clear();
    if (offset >= *length) return true;
    uint64_t end = std::min<uint64_t>(*length, offset + maxBytes);
    // Treats the three parts as one text: for the string abc, index 0 is the opening quote, 1 to 3
    // the letters and 4 the closing quote.
    auto byteAt = [&](uint64_t i) {
        if (i < open.size()) return open[i];
        i -= open.size();
        return i < body.size() ? body[i] : close[i - body.size()];
    };
    // End on a character boundary, unless no whole character fits.
    uint64_t cut = end;
    while (cut < *length && cut > offset && (static_cast<uint8_t>(byteAt(cut)) & 0xC0) == 0x80) cut--;
    // If moving back reached the offset, the uncut end stays, so a caller asking for 1 byte of a
    // 2-byte character still advances instead of getting an empty piece forever.
    if (cut > offset) end = cut;
    piece->reserve(end - offset);
    for (uint64_t i = offset; i < end; i++) piece->push_back(byteAt(i));
    return true;
}

uint32_t DebuggerThreadState::KeepValue(twval value) { return IsInspectable(value) ? Keep(value) : 0; }

uint32_t DebuggerThreadState::Keep(twval value) {
    // Handles live until the stop ends; outside one nothing would release them.
    if (!paused_) return 0;
    TracedGCBase* held = HeldBy(value);
    if (!held) return 0;
    // One cell gets one handle and one root per stop, however often it is listed, so objects that
    // refer to each other do not pile up.
    auto it = keptHandles_.find(held);
    if (it != keptHandles_.end()) return it->second;
    GCAddRoot(held);
    kept_.push_back(value);
    // Handles are positions counted from 1, leaving 0 to mean none.
    const auto handle = static_cast<uint32_t>(kept_.size());
    keptHandles_.emplace(held, handle);
    return handle;
}

// After a stop the list is empty and numbering starts again, so a client must not carry a handle
// over to the next stop.
twval DebuggerThreadState::KeptValue(uint32_t handle) const {
    if (handle == 0 || handle > kept_.size()) return kUnset;
    return kept_[handle - 1];
}

void DebuggerThreadState::ReleaseKeptValues() {
    // Keep added exactly one root for each entry, and this gives back the same number.
    for (twval v : kept_) GCReleaseRoot(HeldBy(v));
    kept_.clear();
    keptHandles_.clear();
}

// ---- the thread's state ----

DebuggerThreadState* CurrentDebugger() { return CurrentThread().debuggerState; }

// Replaces any earlier state of this thread, and with it that state's breakpoints and listener.
DebuggerThreadState& CreateDebuggerState() {
    DestroyDebuggerState();
    ThreadContext& t = CurrentThread();
    t.debuggerState = new DebuggerThreadState;
    t.interpreter.stepCheck = StepCheck;
    t.interpreter.directCallDepth = 0;
    return *t.debuggerState;
}

void DestroyDebuggerState() {
    ThreadContext& t = CurrentThread();
    DebuggerThreadState* state = t.debuggerState;
    if (!state) return;
    // Cleared before the delete, so code reached from the destructor does not find a
    // half-destroyed state through CurrentDebugger.
    t.debuggerState = nullptr;
    t.interpreter.stepMode = 0;
    t.interpreter.directCallDepth = kMaxCallDepth;
    delete state;
}

void PollScriptDebugger() {
    DebuggerThreadState* state = CurrentDebugger();
    if (!state) return;
    state->ServiceFrame();
    // Read again, because serving the listener may have destroyed or replaced the state.
    state = CurrentDebugger();
    if (state && state->Detached()) DestroyDebuggerState();
}

// Stops at a planted breakpoint and returns the address at which the interpreter goes on: the
// restored instruction itself, or the saved copy, which leaves the planted word in place for the
// next time.
const uint32_t* HandleBreakpointInstruction(InterpreterFrame* frame, const uint32_t* pc) {
    ThreadContext& t = CurrentThread();
    DebuggerThreadState* state = t.debuggerState;
    if (!state) RaiseError("breakpoint reached without a debugger");
    frame->pc = pc;
    // The breakpoint ends a step in progress. This comes before Break, so a step requested during
    // the stop is kept.
    t.interpreter.stepMode = 0;
    frame->line = -1;
    state->Break(kBreakpointReason + W(*pc));
    frame->line = -1;
    // Removed while stopped: the restored instruction runs in place.
    if (Op(*pc) != kOpBreakpoint) return pc;
    // Read again after the stop, as the breakpoint may have been removed and another one planted
    // at the same place.
    const uint16_t id = W(*pc);
    state = t.debuggerState;
    const DebuggerThreadState::Breakpoint* b = state ? state->FindBreakpoint(id) : nullptr;
    if (!b || b->record->code + b->pc != pc) RaiseErrorF("breakpoint %u has no record", static_cast<unsigned>(id));
    // Marks the frame as running from saved words: FrameLine takes the line from here, and
    // StepCheck makes no stop until it is cleared.
    frame->resumePc = pc;
    return b->saved.get();
}

}  // namespace tw
