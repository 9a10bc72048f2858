// The executor's running core, shared by the render stages (Executor.cpp) and the compute stage
// (ComputeExecutor.cpp): registers, the frame stack, and the instruction loop that can stop at a
// barrier and be resumed there.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "webgpu/LaneBuiltins.h"
#include "webgpu/ShaderLanes.h"
#include "wgsl/Ir.h"

namespace tw::gpu::exec {

struct Stage {
    wgsl::ir::Function fn;
    // What runs: fn.code with common sequences fused into the executor's own instructions (Prepare).
    std::vector<wgsl::ir::Inst> code;
    // Per register, how many places may read it (an over-count: register fields that are not read
    // count too); 0: nothing reads it.
    std::vector<uint32_t> reads;
    uint64_t id = 0;  // tells one thread's constant registers of this stage from another's
    std::vector<uint32_t> rows;  // per output (vertex) or input (fragment) slot: its first varying row
    std::vector<LaneCallShape> builtinShapes;  // per fn.builtins entry, found by Prepare
    std::vector<uint8_t> sampledChannels;      // per fn.textureCalls entry: bit k, result row k is read
};

uint64_t NextStageId();

// Instructions the executor makes from sequences of the linear form, numbered past its own.
namespace fused {
// a: bool register. The lanes where it is set leave the innermost loop or switch: `If a; Break;
// EndIf` in one.
constexpr wgsl::ir::Op BreakWhere = wgsl::ir::Op(uint8_t(wgsl::ir::Op::Barrier) + 1);
// d .. d + 3 = the words at bytes b[lane] + imm, + 4, + 8, + 12 of buffer slot a: four LoadBufs of
// a vector in one.
constexpr wgsl::ir::Op LoadBuf4 = wgsl::ir::Op(uint8_t(wgsl::ir::Op::Barrier) + 2);
// a: bool register. The lanes where it is clear leave: `LogicalNot t a; If t; Break; EndIf` in one,
// when nothing else reads t.
constexpr wgsl::ir::Op BreakUnless = wgsl::ir::Op(uint8_t(wgsl::ir::Op::Barrier) + 3);
// d = a * b then added to or subtracted from c, rounded after each step as the two instructions
// were: imm bit 0 puts c first (c + p, c - p), bit 1 subtracts. A MulF whose product only the
// following AddF or SubF reads.
constexpr wgsl::ir::Op MulThenAddF = wgsl::ir::Op(uint8_t(wgsl::ir::Op::Barrier) + 4);
}  // namespace fused

// Makes stage.code from stage.fn. Every EndLoop's imm holds the instructions its loop spans in
// fn.code, so the instruction budget counts the same whatever was fused.
void Prepare(Stage& stage);

// A thread's register files: 0 vertex, 1 fragment, 2 .. 2 + kComputeFiles - 1 the lane batches of
// one compute workgroup. Constants are written when the thread first runs the stage in that file.
constexpr int kComputeFiles = int(wgsl::ir::kMaxWorkgroupInvocations / kLanes);
uint32_t* RegistersFor(const Stage& stage, int which);

enum class FrameKind : uint8_t { If, Loop, Switch, Func };
struct Frame {
    FrameKind kind;
    LaneMask saved;  // lanes that continue after the construct
    LaneMask other;  // If: the lanes that took the then-branch; Loop: the lanes of this iteration
    uint32_t pc;
};

struct Context {
    uint32_t* R = nullptr;
    LaneMask writable = ~LaneMask(0);  // lanes that may write memory (not helper lanes)
    LaneMask discarded = 0;
    uint32_t quads = 16;
    const uint8_t* buffers[64];
    uint64_t bufferSizes[64];
    LaneTexture* textures = nullptr;
};

// Where a lane batch stands: a run stopped at a barrier resumes from here.
struct RunState {
    std::vector<Frame> frames;
    uint32_t pc = 0;
    LaneMask cur = 0;
    uint64_t budget = 0;

    void Start(LaneMask lanes);
};

enum class RunEnd : uint8_t { Done, Barrier, Budget };

// Runs from the state's point to the end, to the next barrier (the state then points past it), or
// until the instruction budget runs out.
RunEnd Resume(const Stage& stage, Context& ctx, RunState& state);
// Resume's form for this processor (the wide or the baseline lane code), for callers that resume
// many times: picked once, not at every barrier.
using ResumeFn = RunEnd (*)(const Stage& stage, Context& ctx, RunState& state);
ResumeFn PickResume();

// Buffer slots and textures of a stage from the bound resources (workgroup slots stay empty);
// `which` picks the thread's texture table, as for RegistersFor.
void BindResources(const wgsl::ir::Function& fn, const TwgpuResources* resources, Context& ctx, int which);

inline uint32_t* Row(uint32_t* R, uint32_t reg) { return R + size_t(reg) * kLanes; }

}  // namespace tw::gpu::exec
