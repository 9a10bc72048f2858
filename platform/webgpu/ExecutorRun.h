// The executor's running core, shared by the render stages (Executor.cpp) and the compute stage
// (ComputeExecutor.cpp): registers, the frame stack, and the instruction loop that can stop at a
// barrier and be resumed there.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "webgpu/ShaderLanes.h"
#include "wgsl/Ir.h"

namespace tw::gpu::exec {

struct Stage {
    wgsl::ir::Function fn;
    uint64_t id = 0;  // tells one thread's constant registers of this stage from another's
    std::vector<uint32_t> rows;  // per output (vertex) or input (fragment) slot: its first varying row
};

uint64_t NextStageId();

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
RunEnd Resume(const wgsl::ir::Function& fn, Context& ctx, RunState& state);

// Buffer slots and textures of a stage from the bound resources (workgroup slots stay empty);
// `which` picks the thread's texture table, as for RegistersFor.
void BindResources(const wgsl::ir::Function& fn, const TwgpuResources* resources, Context& ctx, int which);

inline uint32_t* Row(uint32_t* R, uint32_t reg) { return R + size_t(reg) * kLanes; }

}  // namespace tw::gpu::exec
