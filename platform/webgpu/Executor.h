// The shader executor: runs WGSL entry points, lowered to the linear form (wgsl/Ir.h), over
// batches of 64 lanes (see ShaderLanes.h and docs/shader-executor.md).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "webgpu/ShaderLanes.h"

namespace tw::wgsl {
struct Program;
struct EntryPoint;
}  // namespace tw::wgsl

namespace tw::gpu {

// Instructions one batch may run before its draw is stopped (a shader must not hang a game).
constexpr uint64_t kBatchInstructionBudget = uint64_t(1) << 22;

// Makes the batch program of a vertex entry point and an optional fragment one. The returned owner
// keeps the lowered stages and the checked programs they point into alive; `program.user` points
// into it. Null with `error` set when a stage cannot run here.
std::shared_ptr<void> MakeBatchProgram(std::shared_ptr<const wgsl::Program> vertexModule,
                                       const wgsl::EntryPoint& vertex,
                                       std::shared_ptr<const wgsl::Program> fragmentModule,
                                       const wgsl::EntryPoint* fragment, const std::string& label,
                                       BatchProgram& program, std::string& error,
                                       const WGPUConstantEntry* vertexConstants = nullptr, size_t vertexConstantCount = 0,
                                       const WGPUConstantEntry* fragmentConstants = nullptr,
                                       size_t fragmentConstantCount = 0);

// One vertex or one fragment through a batch program, in the shape of a native program's stage:
// for devices and tests that work a vertex or a pixel at a time. Fragments of one pixel have no
// neighbours: their derivatives are zero.
void RunVertexOne(const BatchProgram& program, const TwgpuVertexInput* input, float position[4], float* varyings);
int RunFragmentOne(const BatchProgram& program, const TwgpuFragmentInput* input, float colours[][4]);

}  // namespace tw::gpu
