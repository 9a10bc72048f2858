// The register-machine interpreter.
//
// A script function called from script code runs in its caller's dispatch loop; one entered from a
// native (or under the debugger) is a native call of ExecuteBytecode. Frames that the loop enters
// and all registers live in chunks of the thread's register stack, released last-in first-out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "twvm/Opcodes.h"
#include "twvm/Value.h"

namespace tw {

struct FunctionRecord;
struct ScriptFrameInfo;

constexpr uint32_t kRegisterChunkSlots = 4096;
constexpr uint32_t kInlineStagedArgs = 10;
// Deeper script recursion raises a RangeError instead of exhausting the native stack.
constexpr int32_t kMaxCallDepth = 2000;

// Every word of a context slot and of a frame that lives in the register chunk is written whole:
// registers that a frame does not fill start with what the chunk held before, and the collector
// reads those as values (see StartFrame).
struct ContextSlot {
    twval other;
    int64_t nativeDepth;
};

struct InterpreterFrame {
    InterpreterFrame* parent;  // the calling activation, or null
    FunctionRecord* record;
    twval callee;
    // One word, stored whole: the line in its low half and the argument count (below 256 for
    // the frames that live in the register chunk) in its high half, so the word never reads as
    // a reference.
    int32_t line;
    int32_t argc;
    twval* argv;
    const uint32_t* code;
    const uint32_t* pc;
    twval* registers;
    uint32_t registerBase;  // position of registers[0] in the current chunk
    uint8_t flag;
    // Every value this activation and its callers still need is in registers, staged arguments
    // or the frame, so the collector may run at its loop back-edges and at its start.
    bool gcSafe;
    // For a frame that the loop entered for a call instruction: the caller's result register in
    // the low byte and the length of its call instruction in the high byte; zero otherwise.
    // Written with registerBase, flag and gcSafe as one whole word (which reads as a number).
    uint16_t resume;
    // The record's context slots sit in the register chunk just above the registers.
    ContextSlot* ContextSlots() const;
    twval inlineArgs[kInlineStagedArgs];
    // Staging for calls with more arguments than inlineArgs holds; made on first need and freed
    // when the activation ends. Its capacity means nothing while it is null.
    twval* heapArgs;
    uint64_t heapArgCapacity;
    uint64_t stagedCount;
    const uint32_t* resumePc;
    // The staged arguments: inline up to kInlineStagedArgs, else on the heap.
    twval* Staged() { return stagedCount > kInlineStagedArgs ? heapArgs : inlineArgs; }
};

struct RegisterChunk {
    twval* data = nullptr;
    uint32_t capacity = 0;
    uint32_t used = 0;
};

// The interpreter's part of the thread's VM context.
struct InterpreterState {
    InterpreterState() = default;
    ~InterpreterState();
    InterpreterState(const InterpreterState&) = delete;
    InterpreterState& operator=(const InterpreterState&) = delete;

    RegisterChunk chunk;
    std::vector<RegisterChunk> retired;
    InterpreterFrame* top = nullptr;  // innermost activation
    int32_t depth = 0;
    // Call instructions run a script callee in the running loop below this depth: kMaxCallDepth,
    // or 0 while a debugger is attached (its loop keeps one native activation per frame).
    int32_t directCallDepth = kMaxCallDepth;
    // The `this` of a script function called with none: the global object as a value, or
    // undefined. Taken from the thread whenever a native enters the interpreter.
    twval globalThis = kUndefined;
    // Script calls are refused below this address of the native stack (null: no limit known).
    const char* stackFloor = nullptr;
    bool stackFloorKnown = false;
    std::vector<InterpreterFrame*> debugFrames;  // the debug loop's frame list, innermost last
    // The tree shape of the function object whose closure was loaded last, and the slot that
    // holds the environment in it (tree shapes live as long as the process).
    const class ObjectShape* closureShape = nullptr;
    int32_t closureSlot = 0;
    int32_t stepTargetDepth = 0;
    int32_t stepStartLine = 0;
    uint8_t stepMode = 0;
    // The debugger's per-instruction check, run by the debug loop while a step mode is set.
    void (*stepCheck)(InterpreterFrame* frame, const uint32_t* previousPc) = nullptr;
};

InterpreterState& CurrentInterpreter();
// Gives the register stack its first chunk when it has none.
void EnsureInterpreterStack();

// `gcSafe`: the caller holds nothing outside the collector's roots, so collections may run
// inside this activation (see InterpreterFrame::gcSafe).
twval ExecuteBytecode(FunctionRecord* record, twval self, twval callee, int32_t argc, twval* argv,
                      bool gcSafe = false);
// Moves the frame to the handler that covers its position; false when none does.
bool FindHandler(InterpreterFrame* frame, twval exception);

// The running script functions, innermost last, for stack traces.
// Fills `frames` with the running script frames, innermost last (its storage is reused).
void CollectScriptFrames(std::vector<ScriptFrameInfo>& frames);

}  // namespace tw
