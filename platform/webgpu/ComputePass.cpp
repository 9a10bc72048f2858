// Compute pipelines and compute passes: recording, checking and running dispatches. A dispatch is
// split into ranges of workgroups that the worker threads run at once (docs/gpu-compute.md).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <exception>
#include <mutex>

#include "Internal.h"
#include "Reflection.h"
#include "WorkerPool.h"
#include "wgsl/Program.h"

namespace tw::gpu {

// Turns WebGPU compute calls into work for the worker pool. The C entry points at the end go
// through guarded to the functions in the unnamed namespace, which build pipelines or append
// commands to a pass's record. Ending the pass hands that record to its command encoder, and
// executeComputePass later plays it back, binding pipeline and groups as it goes and running each
// dispatch to its end before the next command. Bad calls while recording report to the device and
// mark the encoder invalid; problems found during playback drop only the dispatch concerned. The
// limit below is in milliseconds and is loaded anew for each dispatch.
std::atomic<uint32_t> gDispatchTimeLimitMs{30000};

namespace {

// The first way a compute program's workgroup is past the limits (its size after the pipeline
// constants, its invocations, its workgroup memory), or an empty text.
std::string computeLimitProblem(const ComputeProgram& program) {
    const WGPULimits limits = deviceLimits();
    const uint32_t* size = program.workgroupSize;
    const uint32_t most[3] = {limits.maxComputeWorkgroupSizeX, limits.maxComputeWorkgroupSizeY,
                              limits.maxComputeWorkgroupSizeZ};
    // Zero is refused on each axis as well as too much, so the product below is never zero.
    for (int i = 0; i < 3; ++i)
        if (size[i] == 0 || size[i] > most[i])
            return "the workgroup size (" + std::to_string(size[0]) + ", " + std::to_string(size[1]) + ", " +
                   std::to_string(size[2]) + ") is outside the limits of (" + std::to_string(most[0]) + ", " +
                   std::to_string(most[1]) + ", " + std::to_string(most[2]) + ")";
    // Multiplied in 64 bits: 2048 x 2048 x 2048 is 2^33, which would wrap to 0 in 32 bits and pass
    // the check.
    const uint64_t invocations = uint64_t(size[0]) * size[1] * size[2];
    if (invocations > limits.maxComputeInvocationsPerWorkgroup)
        return "the workgroup has " + std::to_string(invocations) + " invocations, over the limit of " +
               std::to_string(limits.maxComputeInvocationsPerWorkgroup);
    if (program.workgroupStorageBytes > limits.maxComputeWorkgroupStorageSize)
        return "the workgroup storage of " + std::to_string(program.workgroupStorageBytes) +
               " bytes is over the limit of " + std::to_string(limits.maxComputeWorkgroupStorageSize);
    return {};
}

WGPUComputePipeline createComputePipeline(WGPUDevice device, WGPUComputePipelineDescriptor const* descriptor) {
    // Null comes back only here. Each later return gives a pipeline object, so a failed creation
    // shows in the device error and in runnable staying false, not in the result.
    if (!device || !descriptor) return nullptr;
    auto* p = new WGPUComputePipelineImpl();
    if (descriptor->label) p->label = descriptor->label;
    p->layout = Ref<WGPUPipelineLayoutImpl>(descriptor->layout);
    auto fail = [&](const std::string& problem) {
        device->error("createComputePipeline \"%s\": %s", p->label.c_str(), problem.c_str());
        return p;  // never runnable
    };
    // No layout at all is allowed and means the groups are derived from the shader further down;
    // only a layout that was given can be invalid.
    if (descriptor->layout && !descriptor->layout->valid) return fail("the pipeline layout is invalid");
    const WGPUProgrammableStageDescriptor& stage = descriptor->compute;
    WGPUShaderModuleImpl* module = stage.module;
    if (!module) return fail("no shader module");
    if (!module->checked) return fail("shader module \"" + module->label + "\" is not valid WGSL");
    // A count without an array is refused before CheckConstants and MakeComputeProgram are handed
    // the pair.
    if (stage.constantCount && !stage.constants) return fail("the pipeline constants are missing");
    std::string problem;
    const wgsl::EntryPoint* entry = FindEntryPoint(*module->checked, stage.entryPoint, wgsl::Stage::Compute, problem);
    if (!entry) return fail("shader module \"" + module->label + "\": " + problem);
    const std::vector<StageUse> stages{{entry, WGPUShaderStage_Compute}};
    // From here an empty problem means "fine so far": each check runs only if the ones before it
    // found nothing, so the first problem is the one reported.
    problem = CheckLimits(stages);
    if (problem.empty()) problem = CheckConstants(*module->checked, *entry, stage.constants, stage.constantCount);
    if (problem.empty() && descriptor->layout) problem = CheckLayout(*descriptor->layout, stages);
    if (!problem.empty()) return fail(problem);
    ComputeProgram program{};
    // The program holds a plain pointer, user, into the object that owner keeps alive, so the two
    // must be stored and dropped together.
    std::shared_ptr<void> owner =
        MakeComputeProgram(module->checked, *entry, p->label, program, problem, stage.constants, stage.constantCount);
    if (!owner) return fail(problem.empty() ? "the compute stage cannot run" : problem);
    // Checked only after the program is made, because pipeline constants can change the workgroup
    // size: a size declared through an override has its final value only once the stage is
    // lowered.
    problem = computeLimitProblem(program);
    if (!problem.empty()) return fail(problem);
    // Without a given layout, one bind group layout is made per reflected group. The new object is
    // adopted, so the pipeline becomes its owner; computePipelineGetBindGroupLayout hands out
    // these same objects.
    if (!descriptor->layout)
        for (auto& entries : ReflectGroups(stages)) {
            auto* group = new WGPUBindGroupLayoutImpl();
            group->entries = std::move(entries);
            p->autoGroups.push_back(Ref<WGPUBindGroupLayoutImpl>::adopt(group));
        }
    p->program = program;
    // Moving the shared pointer does not move the shader it owns, so program.user stays valid for
    // as long as the pipeline holds programOwner.
    p->programOwner = std::move(owner);
    // Set last, after every check has passed: runDispatch tests this flag alone before it uses the
    // program.
    p->runnable = true;
    return p;
}

WGPUBindGroupLayout computePipelineGetBindGroupLayout(WGPUComputePipeline pipeline, uint32_t groupIndex) {
    if (!pipeline) return nullptr;
    if (groupIndex < pipeline->groupCount()) {
        auto* layout = const_cast<WGPUBindGroupLayoutImpl*>(pipeline->groupLayout(groupIndex));
        if (layout) {
            // The caller gets a reference of its own to release, as it does with the fresh layout
            // returned at the end, so both results are handled alike.
            addRef(layout);
            return layout;
        }
    }
    return new WGPUBindGroupLayoutImpl();  // a group the stage does not use
}

// The gate each recording call passes first. A null pass is ignored without a report; an ended one
// is reported and spoils its encoder. It also protects the record, which is null once
// computePassEnd has run.
WGPUComputePassEncoderImpl* computePassOpen(WGPUComputePassEncoderImpl* pass) {
    if (!pass) return nullptr;
    if (pass->ended) {
        pass->encoder->device->error("compute pass: the pass has ended");
        pass->encoder->invalid = true;
        return nullptr;
    }
    return pass;
}

WGPUComputePassEncoder beginComputePass(WGPUCommandEncoder encoder, WGPUComputePassDescriptor const* descriptor) {
    if (!encoder) return nullptr;
    auto* pass = new WGPUComputePassEncoderImpl();
    // The pass holds its encoder, so the encoder and its device can be reached for error reports
    // even if the caller lets go of the encoder first.
    pass->encoder = Ref<WGPUCommandEncoderImpl>(encoder);
    // Commands gather in this separate record and reach the encoder only in computePassEnd; a pass
    // that is never ended adds nothing to it.
    pass->record = std::make_shared<ComputePassRecord>();
    if (descriptor && descriptor->label) pass->label = descriptor->label;
    // A refused pass is still returned as an object, but already ended, so later calls on it stop
    // at computePassOpen. passOpen is left as it was, since it may belong to another pass that is
    // still recording.
    if (encoder->finished || encoder->passOpen) {
        encoder->device->error("beginComputePass: %s",
                               encoder->finished ? "the command encoder is finished" : "a pass is open");
        if (!encoder->finished) encoder->invalid = true;
        pass->ended = true;
        return pass;
    }
    // Unlike the refusal above, this leaves the pass open: its calls record as usual without an
    // error for each, while the encoder is already marked invalid.
    if (descriptor && descriptor->timestampWrites) {
        encoder->device->error("beginComputePass \"%s\": timestamp writes need the timestamp-query feature",
                               pass->label.c_str());
        encoder->invalid = true;
    }
    encoder->passOpen = true;
    return pass;
}

void computePassSetPipeline(WGPUComputePassEncoder pass, WGPUComputePipeline pipeline) {
    if (!computePassOpen(pass)) return;
    if (!pipeline) {
        pass->encoder->device->error("compute pass setPipeline: no pipeline");
        pass->encoder->invalid = true;
        return;
    }
    // The command holds a reference, so the caller may release the pipeline before the pass runs.
    // A pipeline that is not runnable is accepted here too, and its dispatches are skipped in
    // runDispatch.
    pass->record->commands.emplace_back(CmdSetComputePipeline{Ref<WGPUComputePipelineImpl>(pipeline)});
}

void computePassSetBindGroup(WGPUComputePassEncoder pass, uint32_t groupIndex, WGPUBindGroup group,
                             size_t dynamicOffsetCount, uint32_t const* dynamicOffsets) {
    if (!computePassOpen(pass)) return;
    CmdSetBindGroup command{};
    // The command is recorded only if bindGroupCommand accepts the index, group and offsets;
    // otherwise the encoder becomes invalid and the earlier binding in the record stays.
    if (!bindGroupCommand(pass->encoder->device.get(), groupIndex, group, dynamicOffsetCount, dynamicOffsets,
                          command)) {
        pass->encoder->invalid = true;
        return;
    }
    pass->record->commands.emplace_back(std::move(command));
}

void computePassDispatch(WGPUComputePassEncoder pass, uint32_t x, uint32_t y, uint32_t z) {
    if (!computePassOpen(pass)) return;
    const uint32_t most = deviceLimits().maxComputeWorkgroupsPerDimension;
    // Each axis is checked by itself, not the product. A count of zero is accepted and recorded,
    // and runDispatch later finds no workgroups to run.
    if (x > most || y > most || z > most) {
        pass->encoder->device->error(
            "dispatchWorkgroups (%u, %u, %u): a count is over the limit of %u workgroups "
            "per dimension",
            x, y, z, most);
        pass->encoder->invalid = true;
        return;
    }
    pass->record->commands.emplace_back(CmdDispatch{x, y, z});
}

void computePassDispatchIndirect(WGPUComputePassEncoder pass, WGPUBuffer buffer, uint64_t offset) {
    if (!computePassOpen(pass)) return;
    WGPUDeviceImpl* device = pass->encoder->device.get();
    // The null test must come first, as the others read the buffer. Destruction is tested again at
    // playback, because the buffer can be destroyed after this call.
    if (!buffer || buffer->destroyed || !(buffer->usage & WGPUBufferUsage_Indirect)) {
        device->error("dispatchWorkgroupsIndirect: the buffer is %s", !buffer ? "missing"
                                                                      : buffer->destroyed
                                                                          ? "destroyed"
                                                                          : "without the indirect usage");
        pass->encoder->invalid = true;
        return;
    }
    // The 12 bytes are the three 32-bit counts x, y and z. In a 16-byte buffer the offsets 0 and 4
    // fit, while 8 would need bytes up to 20.
    if (offset % 4 != 0 || !rangeInside(offset, 12, buffer->size)) {
        device->error(
            "dispatchWorkgroupsIndirect: offset %llu is not a multiple of 4 or its 12 bytes run past "
            "buffer \"%s\" (%llu bytes)",
            static_cast<unsigned long long>(offset), buffer->label.c_str(),
            static_cast<unsigned long long>(buffer->size));
        pass->encoder->invalid = true;
        return;
    }
    // Only the place of the counts is recorded; their values are read when the command runs.
    pass->record->commands.emplace_back(CmdDispatchIndirect{Ref<WGPUBufferImpl>(buffer), offset});
}

void computePassEnd(WGPUComputePassEncoder pass) {
    if (!computePassOpen(pass)) return;
    pass->ended = true;
    WGPUCommandEncoderImpl* encoder = pass->encoder.get();
    // Lets the encoder begin another pass. This happens even if the encoder is already finished,
    // in which case the record is dropped below instead of being added.
    encoder->passOpen = false;
    if (!encoder->finished) encoder->commands.emplace_back(pass->record);
    pass->record.reset();
}

// ---- Running ---------------------------------------------------------------------------------

struct ComputeBound {
    // Plain pointers without references: the commands of the record being played hold the objects,
    // so this state must not outlive that record. Null means not set yet.
    const WGPUComputePipelineImpl* pipeline = nullptr;
    const WGPUBindGroupImpl* groups[TWGPU_MAX_GROUPS] = {};
    // Goes with the group of the same index, and is read only for entries whose dynamicIndex is
    // not negative.
    const uint32_t* offsets[TWGPU_MAX_GROUPS] = {};
};

// What the dispatch's stage sees of the bound groups; false after reporting why it cannot run.
bool computeResources(WGPUDeviceImpl* device, const ComputeBound& b, TwgpuResources& r) {
    // The caller must have made sure a pipeline is set.
    const WGPUComputePipelineImpl* p = b.pipeline;
    for (uint32_t g = 0; g < TWGPU_MAX_GROUPS; ++g) {
        const WGPUBindGroupLayoutImpl* layout = g < p->groupCount() ? p->groupLayout(g) : nullptr;
        const WGPUBindGroupImpl* group = b.groups[g];
        if (!group) {
            // A group may stay unset if the pipeline has no layout for it or its layout has no
            // entries; otherwise the stage would be missing resources.
            if (layout && !layout->entries.empty()) {
                device->error("dispatch: bind group %u is not set", g);
                return false;
            }
            continue;
        }
        if (!group->valid || !group->layout) {
            device->error("dispatch: bind group %u is invalid", g);
            return false;
        }
        // Compatibility is enough; the two layouts need not be the same object, so one group can
        // serve several pipelines.
        if (layout && !groupLayoutsCompatible(*group->layout.get(), *layout)) {
            device->error("dispatch: bind group %u does not match the pipeline's layout", g);
            return false;
        }
        for (const WGPUBindGroupImpl::Entry& e : group->entries) {
            TwgpuResources::Slot& slot = r.at(g, e.binding);
            if (e.buffer) {
                if (e.buffer->destroyed) {
                    device->error("dispatch: bind group %u uses a destroyed buffer", g);
                    return false;
                }
                // Points straight into the buffer's bytes, so shader writes land there directly.
                // An entry at offset 256 with a dynamic offset of 512 starts at byte 768; the
                // dynamic offset moves the start and leaves the size as bound.
                slot.data = e.buffer->data.data() + e.offset + (e.dynamicIndex >= 0 ? b.offsets[g][e.dynamicIndex] : 0);
                slot.size = e.size;
            }
            if (e.view) {
                WGPUTextureImpl* t = e.view->texture.get();
                if (t->destroyed) {
                    device->error("dispatch: bind group %u uses a destroyed texture", g);
                    return false;
                }
                // The stage reads and writes the texels themselves.
                restoreShownFrame(*t);
                materialisePendingClear(*t);
                if (t->info.channel != Channel::Depth && t->levelLayers(e.view->baseMipLevel) > e.view->baseArrayLayer)
                    t->texels(e.view->baseMipLevel, e.view->baseArrayLayer).forgetContents();
                slot.view = e.view.get();
            }
            if (e.sampler) slot.sampler = e.sampler.get();
        }
    }
    return true;
}

// Ranges of workgroups per worker thread: enough that threads finishing early find more. A range
// holds at most kMaxRangeGroups workgroups, so the time limit is looked at often enough; the pool
// is handed at most kRangesPerBatch ranges at a time.
constexpr uint64_t kRangesPerThread = 4;
constexpr uint64_t kMaxRangeGroups = 4096;
// A full batch of full ranges covers 2^20 x 4096 = 2^32 workgroups. The cap also keeps the range
// count within the uint32_t given to the pool, however large the dispatch.
constexpr uint64_t kRangesPerBatch = uint64_t(1) << 20;

void runDispatch(WGPUDeviceImpl* device, const ComputeBound& b, uint32_t x, uint32_t y, uint32_t z) {
    if (!b.pipeline) {
        device->error("dispatch: no compute pipeline is set");
        return;
    }
    const WGPUComputePipelineImpl* p = b.pipeline;
    if (!p->runnable) return;  // reported when the pipeline was made
    TwgpuResources resources;
    // Done before the zero test below, so a missing or invalid group is reported even for a
    // dispatch of no workgroups.
    if (!computeResources(device, b, resources)) return;
    // Widened first, since 2000 x 2000 x 2000 is already 8,000,000,000 and past 32 bits.
    const uint64_t total = uint64_t(x) * y * z;
    // Also needed by the arithmetic below: with a total of 0, wanted would be 0 and the division
    // by it undefined.
    if (total == 0) return;
    ComputeDispatch d;
    d.groups[0] = x;
    d.groups[1] = y;
    d.groups[2] = z;
    d.resources = &resources;
    const ComputeProgram& program = p->program;
    // No more threads than workgroups, and at least one: 3 workgroups on an 8-thread pool use 3.
    const uint32_t threads = uint32_t(std::min<uint64_t>(std::max(1u, threadCount()), total));
    const uint64_t wanted = std::min<uint64_t>(total, uint64_t(threads) * kRangesPerThread);
    // Rounded up, then capped. For 1000 workgroups on 8 threads, wanted is 32, size is 1031 / 32 =
    // 32 and there are 32 ranges. For 1,000,000, the size of 31,250 is cut to 4096, which gives
    // 245 ranges.
    const uint64_t size = std::min(kMaxRangeGroups, (total + wanted - 1) / wanted);  // groups per range
    const uint64_t ranges = (total + size - 1) / size;
    std::chrono::steady_clock::time_point deadline;  // set once the pool is ours
    std::atomic<bool> stopped{false}, late{false};
    std::exception_ptr failure;
    std::mutex failureLock;
    // The workers read this without a lock, so it may change only between pool runs, when no range
    // is in flight.
    uint64_t batch = 0;  // the first range of the pool's current batch
    auto run = [&](uint32_t i) {
        if (stopped.load(std::memory_order_relaxed)) return;
        // Looked at only before a range starts. A range already running is not cut short by the
        // deadline, so a dispatch can overrun by the time its current ranges take.
        if (std::chrono::steady_clock::now() > deadline) {
            late.store(true);
            stopped.store(true);
            return;
        }
        // The last range may be short: with 1000 workgroups in ranges of 32, range 31 starts at
        // 992 and holds 8.
        const uint64_t first = (batch + i) * size, count = std::min(size, total - first);
        try {
            if (!program.run(d, first, count, program.user)) stopped.store(true);
        } catch (...) {
            // An exception is caught on the thread that ran the range and kept for the calling
            // thread. Several ranges can throw at once, so the lock lets just the first be kept.
            std::lock_guard<std::mutex> hold(failureLock);
            if (!failure) failure = std::current_exception();
            stopped.store(true);
        }
    };
    {
        // Held until the last range is done, so dispatches take turns. Time spent waiting for the
        // lock does not count against the limit, as the deadline is set after it.
        std::lock_guard<std::mutex> hold(passLock());
        deadline = std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(gDispatchTimeLimitMs.load(std::memory_order_relaxed));
        for (batch = 0; batch < ranges && !stopped.load(); batch += kRangesPerBatch) {
            const uint32_t n = uint32_t(std::min(kRangesPerBatch, ranges - batch));
            // A single thread runs the ranges in order on the calling thread, without the pool.
            if (threads == 1)
                for (uint32_t i = 0; i < n; ++i) run(i);
            else
                pool().run(n, threads, run);
        }
    }
    // Rethrown after the lock above is released. An exception takes precedence over the time
    // limit, and that over a program that stopped by itself, so one dispatch gives one report.
    if (failure) std::rethrow_exception(failure);  // the submission reports it
    if (late.load()) {
        device->error(
            "dispatch with compute pipeline \"%s\": ran past the time limit of %u ms; the workgroups "
            "not started were dropped",
            p->label.c_str(), gDispatchTimeLimitMs.load());
    } else if (stopped.load()) {
        // Here a range returned false, as RunWorkgroups does when the instruction budget runs out;
        // the program's own text says why, if it has one.
        const char* text = program.error ? program.error(program.user) : nullptr;
        device->error("dispatch with compute pipeline \"%s\": %s", p->label.c_str(),
                      text ? text : "the compute program stopped");
    }
}

}  // namespace

void executeComputePass(WGPUDeviceImpl* device, const ComputePassRecord& pass) {
    // Starts empty for each pass, so nothing bound in one pass carries into the next. Within a
    // pass, bindings stay until replaced: setting a new pipeline keeps the groups.
    ComputeBound b;
    for (const ComputeCommand& command : pass.commands) {
        std::visit(
            [&](const auto& c) {
                using T = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<T, CmdSetComputePipeline>) {
                    b.pipeline = c.pipeline.get();
                } else if constexpr (std::is_same_v<T, CmdSetBindGroup>) {
                    b.groups[c.index] = c.group.get();
                    b.offsets[c.index] = c.offsets;
                } else if constexpr (std::is_same_v<T, CmdDispatch>) {
                    runDispatch(device, b, c.x, c.y, c.z);
                } else if constexpr (std::is_same_v<T, CmdDispatchIndirect>) {
                    // The return leaves only this visit, so the commands after it still run.
                    if (c.buffer->destroyed) {
                        device->error("dispatchWorkgroupsIndirect: the indirect buffer is destroyed");
                        return;
                    }
                    uint32_t counts[3];
                    // Read at this point in the playback, so counts written by an earlier dispatch
                    // of the same pass are the ones used.
                    std::memcpy(counts, c.buffer->data.data() + c.offset, sizeof counts);
                    // Counts past the limit dispatch nothing, as a validated indirect dispatch does.
                    const uint32_t most = deviceLimits().maxComputeWorkgroupsPerDimension;
                    if (counts[0] > most || counts[1] > most || counts[2] > most) return;
                    runDispatch(device, b, counts[0], counts[1], counts[2]);
                }
            },
            command);
    }
}

}  // namespace tw::gpu

using namespace tw::gpu;

extern "C" {

WGPUComputePipeline wgpuDeviceCreateComputePipeline(WGPUDevice device,
                                                    WGPUComputePipelineDescriptor const* descriptor) {
    return guarded(device, "createComputePipeline", [&] { return createComputePipeline(device, descriptor); });
}

WGPUBindGroupLayout wgpuComputePipelineGetBindGroupLayout(WGPUComputePipeline pipeline, uint32_t groupIndex) {
    return guarded(nullptr, "computePipelineGetBindGroupLayout",
                   [&] { return computePipelineGetBindGroupLayout(pipeline, groupIndex); });
}

static WGPUDeviceImpl* computeDeviceOf(WGPUComputePassEncoder pass) {
    // Runs while guarded's arguments are evaluated, before the null test in computePassOpen, so it
    // has to accept a null pass itself.
    return pass && pass->encoder ? pass->encoder->device.get() : nullptr;
}

WGPUComputePassEncoder wgpuCommandEncoderBeginComputePass(WGPUCommandEncoder encoder,
                                                          WGPUComputePassDescriptor const* descriptor) {
    return guarded(encoder ? encoder->device.get() : nullptr, "beginComputePass",
                   [&] { return beginComputePass(encoder, descriptor); });
}

void wgpuComputePassEncoderSetPipeline(WGPUComputePassEncoder pass, WGPUComputePipeline pipeline) {
    guarded(computeDeviceOf(pass), "computePassSetPipeline", [&] { computePassSetPipeline(pass, pipeline); });
}

void wgpuComputePassEncoderSetBindGroup(WGPUComputePassEncoder pass, uint32_t groupIndex, WGPUBindGroup group,
                                        size_t dynamicOffsetCount, uint32_t const* dynamicOffsets) {
    guarded(computeDeviceOf(pass), "computePassSetBindGroup",
            [&] { computePassSetBindGroup(pass, groupIndex, group, dynamicOffsetCount, dynamicOffsets); });
}

void wgpuComputePassEncoderDispatchWorkgroups(WGPUComputePassEncoder pass, uint32_t workgroupCountX,
                                              uint32_t workgroupCountY, uint32_t workgroupCountZ) {
    guarded(computeDeviceOf(pass), "dispatchWorkgroups",
            [&] { computePassDispatch(pass, workgroupCountX, workgroupCountY, workgroupCountZ); });
}

void wgpuComputePassEncoderDispatchWorkgroupsIndirect(WGPUComputePassEncoder pass, WGPUBuffer indirectBuffer,
                                                      uint64_t indirectOffset) {
    guarded(computeDeviceOf(pass), "dispatchWorkgroupsIndirect",
            [&] { computePassDispatchIndirect(pass, indirectBuffer, indirectOffset); });
}

void wgpuComputePassEncoderEnd(WGPUComputePassEncoder pass) {
    guarded(computeDeviceOf(pass), "computePassEnd", [&] { computePassEnd(pass); });
}

// Debug groups and markers leave no trace in what runs; an ended pass still refuses them.
void wgpuComputePassEncoderInsertDebugMarker(WGPUComputePassEncoder pass, char const*) { computePassOpen(pass); }
void wgpuComputePassEncoderPopDebugGroup(WGPUComputePassEncoder pass) { computePassOpen(pass); }
void wgpuComputePassEncoderPushDebugGroup(WGPUComputePassEncoder pass, char const*) { computePassOpen(pass); }

void wgpuComputePassEncoderAddRef(WGPUComputePassEncoder o) { addRef(o); }
void wgpuComputePassEncoderRelease(WGPUComputePassEncoder o) { release(o); }
void wgpuComputePassEncoderSetLabel(WGPUComputePassEncoder o, char const* label) {
    // A null label clears the name; assigning a null pointer to the string would be undefined.
    if (o) guarded(nullptr, "setLabel", [&] { o->label = label ? label : ""; });
}
void wgpuComputePipelineAddRef(WGPUComputePipeline o) { addRef(o); }
void wgpuComputePipelineRelease(WGPUComputePipeline o) { release(o); }
void wgpuComputePipelineSetLabel(WGPUComputePipeline o, char const* label) {
    if (o) guarded(nullptr, "setLabel", [&] { o->label = label ? label : ""; });
}

}  // extern "C"
