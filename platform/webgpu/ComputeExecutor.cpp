// Compute entry points on the shader executor. A workgroup of up to 256 invocations is up to four
// lane batches; each batch has its own registers and frame stack. The batches run one after
// another up to the next barrier, where each stops with its state saved; when all have arrived,
// each resumes from there. Workgroup memory is one zeroed block per workgroup, addressed like a
// buffer. Every thread keeps its own registers and block, so several threads run ranges of one
// dispatch at once and share only the storage buffers (atomics on them are atomic words).
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "webgpu/ComputeStage.h"
#include "webgpu/Executor.h"
#include "webgpu/ExecutorRun.h"
#include "webgpu/Internal.h"
#include "wgsl/Program.h"

namespace tw::gpu {

namespace exec {

struct ComputeShader {
    std::shared_ptr<const wgsl::Program> module;
    Stage stage;
    std::string label;
    uint32_t invocations = 1, batches = 1;
    // Per batch, the rows of local_invocation_id x, y, z and local_invocation_index: the same for
    // every workgroup, so made once.
    std::vector<uint32_t> local;
    std::mutex errorMutex;
    std::string error;
    std::atomic<bool> failed{false};

    void FailBudget() {
        std::lock_guard<std::mutex> lock(errorMutex);
        if (failed.load()) return;
        error = "shader \"" + label + "\": the compute stage ran past its instruction budget (" +
                std::to_string(kBatchInstructionBudget) + " instructions per batch of 64 lanes); the dispatch stops there";
        failed.store(true);
    }
};

struct ComputeOwner {
    ComputeShader shader;
};

struct FreeWorkgroupBlock {
    void operator()(uint8_t* p) const { std::free(p); }
};

// A thread's workgroup block and batch states, kept for its next range.
struct ComputeThreadState {
    std::unique_ptr<uint8_t, FreeWorkgroupBlock> block;
    uint32_t blockBytes = 0;
    RunState states[kComputeFiles];
};
thread_local ComputeThreadState tCompute;

void FillRow(uint32_t* row, uint32_t value) { std::fill_n(row, kLanes, value); }

// The invocation built-ins of one lane batch of workgroup (wx, wy, wz).
void ComputeInputs(const ComputeShader& shader, const ComputeDispatch& dispatch, const uint32_t wid[3],
                   uint32_t batch, uint32_t* R) {
    const uint32_t* size = shader.stage.fn.workgroupSize;
    const uint32_t* local = shader.local.data() + size_t(batch) * 4 * kLanes;
    const std::vector<uint32_t>& reads = shader.stage.reads;
    for (const wgsl::ir::IoSlot& s : shader.stage.fn.inputs) {
        uint32_t* d = Row(R, s.reg);
        // Components nothing reads (the y and z of an id used for x alone) are not filled.
        auto read = [&](uint32_t c) { return size_t(s.reg) + c >= reads.size() || reads[s.reg + c] != 0; };
        using wgsl::ir::IoKind;
        switch (s.kind) {
            case IoKind::WorkgroupId:
                for (uint32_t c = 0; c < 3 && c < s.leaves; ++c)
                    if (read(c)) FillRow(d + c * kLanes, wid[c]);
                break;
            case IoKind::NumWorkgroups:
                for (uint32_t c = 0; c < 3 && c < s.leaves; ++c)
                    if (read(c)) FillRow(d + c * kLanes, dispatch.groups[c]);
                break;
            case IoKind::LocalInvocationIndex: std::memcpy(d, local + 3 * kLanes, kLanes * 4); break;
            case IoKind::LocalInvocationId:
                std::memcpy(d, local, size_t(std::min(s.leaves, 3u)) * kLanes * 4);
                break;
            case IoKind::GlobalInvocationId:
                for (uint32_t c = 0; c < 3 && c < s.leaves; ++c) {
                    if (!read(c)) continue;
                    const uint32_t base = wid[c] * size[c];
                    for (uint32_t l = 0; l < kLanes; ++l) d[c * kLanes + l] = base + local[c * kLanes + l];
                }
                break;
            default: std::memset(d, 0, size_t(kLanes) * 4 * s.leaves); break;
        }
    }
}

bool RunWorkgroups(const ComputeDispatch& dispatch, uint64_t first, uint64_t count, void* user) {
    auto* shader = static_cast<ComputeShader*>(user);
    const wgsl::ir::Function& fn = shader->stage.fn;
    ComputeThreadState& t = tCompute;
    if (fn.workgroupBytes > t.blockBytes) {
        size_t bytes = (size_t(fn.workgroupBytes) + 63) & ~size_t(63);
        t.block.reset(static_cast<uint8_t*>(std::aligned_alloc(64, bytes)));
        t.blockBytes = uint32_t(bytes);
    }
    Context ctx[kComputeFiles];
    BindResources(fn, dispatch.resources, ctx[0], 2);
    for (size_t i = 0; i < fn.buffers.size() && i < 64; ++i)
        if (fn.buffers[i].space == wgsl::ir::BufferSpace::Workgroup) {
            ctx[0].buffers[i] = t.block.get() + fn.buffers[i].offset;
            ctx[0].bufferSizes[i] = fn.buffers[i].size;
        }
    for (uint32_t b = 0; b < shader->batches; ++b) {
        if (b) ctx[b] = ctx[0];
        ctx[b].R = RegistersFor(shader->stage, 2 + int(b));
    }
    const ResumeFn resume = PickResume();
    const uint64_t gx = dispatch.groups[0], gxy = gx * dispatch.groups[1];
    if (gxy == 0 || dispatch.groups[2] == 0) return true;
    for (uint64_t g = first; g < first + count; ++g) {
        const uint32_t wid[3] = {uint32_t(g % gx), uint32_t(g % gxy / gx), uint32_t(g / gxy)};
        if (fn.workgroupBytes) std::memset(t.block.get(), 0, fn.workgroupBytes);
        bool done[kComputeFiles] = {};
        for (uint32_t b = 0; b < shader->batches; ++b) {
            ComputeInputs(*shader, dispatch, wid, b, ctx[b].R);
            uint32_t lanes = std::min(kLanes, shader->invocations - b * kLanes);
            t.states[b].Start(lanes >= kLanes ? ~LaneMask(0) : (LaneMask(1) << lanes) - 1);
        }
        // Each pass takes every batch still running to its next barrier or its end.
        for (bool running = true; running;) {
            running = false;
            for (uint32_t b = 0; b < shader->batches; ++b) {
                if (done[b]) continue;
                RunEnd end = resume(shader->stage, ctx[b], t.states[b]);
                if (end == RunEnd::Budget) {
                    shader->FailBudget();
                    return false;
                }
                done[b] = end == RunEnd::Done;
                running = running || !done[b];
            }
        }
    }
    return true;
}

const char* ComputeErrorOf(void* user) {
    auto* shader = static_cast<ComputeShader*>(user);
    if (!shader->failed.load()) return nullptr;
    std::lock_guard<std::mutex> lock(shader->errorMutex);
    return shader->error.c_str();
}

}  // namespace exec

std::shared_ptr<void> MakeComputeProgram(std::shared_ptr<const wgsl::Program> module, const wgsl::EntryPoint& entry,
                                         const std::string& label, ComputeProgram& program, std::string& error,
                                         const WGPUConstantEntry* constants, size_t constantCount) {
    using namespace exec;
    if (entry.stage != wgsl::Stage::Compute) {
        error = "the entry point is not a compute stage";
        return nullptr;
    }
    auto owner = std::make_shared<ComputeOwner>();
    ComputeShader& shader = owner->shader;
    shader.module = module;
    shader.label = label;
    std::vector<wgsl::ir::OverrideValue> values;
    for (size_t i = 0; constants && i < constantCount; ++i)
        if (constants[i].key) values.push_back({constants[i].key, constants[i].value});
    if (!wgsl::ir::Lower(*module, entry, shader.stage.fn, error, values)) {
        error = "compute stage: " + error;
        return nullptr;
    }
    if (shader.stage.fn.buffers.size() > 64) {
        error = "the compute stage uses more than 64 buffers";
        return nullptr;
    }
    shader.stage.id = NextStageId();
    Prepare(shader.stage);
    const uint32_t* size = shader.stage.fn.workgroupSize;
    shader.invocations = size[0] * size[1] * size[2];
    shader.batches = (shader.invocations + kLanes - 1) / kLanes;
    shader.local.assign(size_t(shader.batches) * 4 * kLanes, 0);
    for (uint32_t i = 0; i < shader.batches * kLanes; ++i) {
        uint32_t* rows = shader.local.data() + size_t(i / kLanes) * 4 * kLanes + i % kLanes;
        rows[0] = i % size[0];
        rows[kLanes] = i / size[0] % size[1];
        rows[2 * kLanes] = i / (size[0] * size[1]);
        rows[3 * kLanes] = i;
    }
    ComputeProgram p;
    p.run = RunWorkgroups;
    p.error = ComputeErrorOf;
    for (int i = 0; i < 3; ++i) p.workgroupSize[i] = size[i];
    p.workgroupStorageBytes = shader.stage.fn.workgroupBytes;
    p.user = &shader;
    program = p;
    return owner;
}

}  // namespace tw::gpu
