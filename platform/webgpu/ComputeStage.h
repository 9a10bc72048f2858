// What the device and the shader executor share for compute: a compute entry point made runnable,
// and the dispatch it runs for. The device splits a dispatch into ranges of workgroups and runs
// them on its worker threads, several ranges at once; `run` must give the same bytes whatever the
// split (workgroup memory is per workgroup, atomics on storage are atomic across threads).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "webgpu/twgpu.h"

namespace tw::wgsl {
struct Program;
struct EntryPoint;
}  // namespace tw::wgsl

namespace tw::gpu {

struct ComputeDispatch {
    uint32_t groups[3] = {1, 1, 1};  // workgroups in x, y, z (num_workgroups)
    const TwgpuResources* resources = nullptr;
};

struct ComputeProgram {
    // Runs workgroups first .. first + count - 1 of the dispatch, numbered x fastest, then y, then
    // z. Returns false when the instruction budget of a workgroup ran out: the dispatch stops.
    bool (*run)(const ComputeDispatch& dispatch, uint64_t first, uint64_t count, void* user) = nullptr;
    const char* (*error)(void* user) = nullptr;  // the text of the last failure, or null
    uint32_t workgroupSize[3] = {1, 1, 1};       // after pipeline constants
    uint32_t workgroupStorageBytes = 0;
    void* user = nullptr;
};

// Makes the compute program of an entry point with the pipeline's constants. The returned owner
// keeps the lowered stage and the checked program alive; `program.user` points into it. Null with
// `error` set when the stage cannot run here.
std::shared_ptr<void> MakeComputeProgram(std::shared_ptr<const wgsl::Program> module, const wgsl::EntryPoint& entry,
                                         const std::string& label, ComputeProgram& program, std::string& error,
                                         const WGPUConstantEntry* constants = nullptr, size_t constantCount = 0);

}  // namespace tw::gpu
