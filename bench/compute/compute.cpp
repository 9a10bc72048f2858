// Compute on the software device against the same kernels in plain C++, the memory bound and Dawn:
// an inclusive prefix sum of 1M u32 words (prefix_sum.wgsl: 256-wide workgroup scans with block
// totals, a scan of the totals, the offsets added back) and a 5x5 blur of a 256x256 rgba8 image
// through a workgroup tile (blur.wgsl). The device's and Dawn's times run from submit to work done,
// the median of 20 after two unmeasured runs; the C++ kernels are a serial scan and the blur on 8
// threads; the bound is the bytes a kernel must move over the memory bandwidth measured here.
// Dawn runs the same WGSL on the same inputs from dawn.mjs (the pinned npm package on llvmpipe).
// Each result is checked: the device's and Dawn's scans against the serial one, their blurs within 1
// of the C++ blur. Targets: within 2x of Dawn and 10x of the C++ kernel.
//
// Usage: compute [--busy N] [--no-dawn] [--only scan|blur] [--threads N]
//   --busy N: N threads spinning beside the measurement; --only: one kernel, for profiling;
//   --threads N: the device's worker threads (default: one a core).
// Built by scripts/bench (build/bench/bench/compute); the three runs the targets are read from: light
// load, `compute --busy 8`, and `taskset -c 0,1 compute` (the device then uses the two cores).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <unistd.h>

#include "../BenchGpu.h"
#include "webgpu/twgpu.h"
#include "webgpu/webgpu.h"

namespace {

// Times two kernels on up to three sides and prints one table row per kernel. The C++ side runs
// first, because its outputs are the expected values that DeviceScan, DeviceBlur and RunDawn check
// against. Time drives the C++ and device runs, while Dawn's figures come back from a child
// process through files in a scratch folder. Outcomes travel as Result values, which Row turns
// into ratios and verdicts. Busy threads, when asked for, start after the bandwidth measurement
// and spin until the last kernel has finished.
constexpr uint32_t kWords = 1u << 20;
// The side in pixels. A row is 256 * 4 = 1024 bytes, a multiple of the 256 that WebGPU demands of
// buffer-texture copies, so rows need no padding.
constexpr uint32_t kSide = 256;
// Must stay even and above zero, because Median averages the two middle values.
constexpr int kRuns = 20;
// Splits the 256 rows into eight bands of 32.
constexpr int kBlurThreads = 8;

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes a copy because sorting reorders it. With 20 values it averages those at indexes 9 and 10;
// an empty vector would index out of range.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The median of kRuns timings of `run` after two unmeasured ones.
double Time(const std::function<void()>& run) {
    std::vector<double> times;
    for (int i = 0; i < kRuns + 2; ++i) {
        const auto start = Clock::now();
        run();
        // The clock is read only after run returns, so run must block until its work is complete.
        if (i >= 2) times.push_back(Ms(Clock::now() - start));
    }
    return Median(times);
}

// A file that cannot be opened gives an empty string, just like an empty file. RunDawn relies on
// this: parsing an empty times.txt fails and is reported as Dawn not having run.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The product wraps at 32 bits and the shift keeps its top 10 bits, so values lie in 0 to 1023:
// index 1 gives 535, index 2 gives 47. The total is at most 1048576 * 1023, which still fits in 32
// bits, so the scan does not wrap.
std::vector<uint32_t> ScanInput() {
    std::vector<uint32_t> v(kWords);
    for (uint32_t i = 0; i < kWords; ++i) v[i] = (i * 2246822519u) >> 22;
    return v;
}

// The top byte of a wrapping product gives repeatable noise: byte 1 is 158, byte 2 is 60. Alpha
// gets noise like the other channels.
std::vector<uint8_t> BlurInput() {
    std::vector<uint8_t> v(size_t(kSide) * kSide * 4);
    for (uint32_t i = 0; i < v.size(); ++i) v[i] = uint8_t((i * 2654435761u) >> 24);
    return v;
}

// ---- the C++ kernels ------------------------------------------------------------------------

void SerialScan(const std::vector<uint32_t>& in, std::vector<uint32_t>& out) {
    uint32_t run = 0;
    // The addition happens before the store, so each output includes its own input: 3, 5, 2
    // becomes 3, 8, 10. The output must already have the input's size.
    for (size_t i = 0; i < in.size(); ++i) out[i] = run += in[i];
}

// The blur's rows [y0, y1): the shader's arithmetic in the same order, edges clamped.
void BlurRows(const uint8_t* in, uint8_t* out, uint32_t y0, uint32_t y1) {
    // One axis of the kernel. The weights add up to 16, so the 25 products add up to 256, which is
    // the divisor used when the pixel is written.
    static const float w[5] = {1, 4, 6, 4, 1};
    for (uint32_t y = y0; y < y1; ++y) {
        for (uint32_t x = 0; x < kSide; ++x) {
            float sum[4] = {0, 0, 0, 0};
            for (int dy = 0; dy < 5; ++dy) {
                // Rows beyond the edge repeat the edge row. For y = 0 the offsets -2, -1 and 0 all
                // read row 0, giving it 1 + 4 + 6 = 11 of the 16 shares.
                const int sy = std::clamp(int(y) + dy - 2, 0, int(kSide) - 1);
                for (int dx = 0; dx < 5; ++dx) {
                    const int sx = std::clamp(int(x) + dx - 2, 0, int(kSide) - 1);
                    const uint8_t* t = in + (size_t(sy) * kSide + sx) * 4;
                    const float k = w[dx] * w[dy];
                    // Bytes become 0 to 1 before weighting, the same scale on which a shader reads
                    // an rgba8unorm texture.
                    for (int c = 0; c < 4; ++c) sum[c] += float(t[c]) / 255.0f * k;
                }
            }
            uint8_t* o = out + (size_t(y) * kSide + x) * 4;
            // Adding 0.5 before the truncating cast rounds to nearest: 0.5 becomes 127.5 + 0.5 =
            // 128. The clamp keeps float error from pushing the value outside a byte.
            for (int c = 0; c < 4; ++c) o[c] = uint8_t(std::clamp(sum[c] / 256.0f, 0.0f, 1.0f) * 255.0f + 0.5f);
        }
    }
}

// Eight threads that wait for a round and each blur a band of rows.
class BlurTeam {
public:
    // Threads start in the body, once every member is initialised, since a worker may lock the
    // mutex at once. Both images are borrowed and must outlive the team.
    BlurTeam(const uint8_t* source, uint8_t* target) : in(source), out(target) {
        for (int t = 0; t < kBlurThreads; ++t) threads.emplace_back([this, t] { Work(t); });
    }
    // The flag is set under the lock so that a worker between testing its condition and going to
    // sleep cannot miss the wake-up. Joining here keeps the mutex and conditions alive until the
    // last worker has left.
    ~BlurTeam() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        wake.notify_all();
        for (std::thread& t : threads) t.join();
    }
    // Starts one round and blocks until all bands are written. The count is reset and the round
    // advanced under one lock, so no worker can see the new round with the old count. Waiting
    // releases the mutex, which lets the workers proceed. Meant for one caller at a time.
    void Run() {
        std::unique_lock<std::mutex> lock(mutex);
        done = 0;
        ++round;
        wake.notify_all();
        finished.wait(lock, [this] { return done == kBlurThreads; });
    }

private:
    void Work(int t) {
        // Matches the initial round, so a new thread sleeps until the first Run. A thread that
        // gets going only after that Run has begun finds 1 != 0 and still does its band.
        uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                // Comparing rounds filters out spurious wake-ups and stops a quick worker from
                // blurring its band twice in one round.
                wake.wait(lock, [&] { return stop || round != seen; });
                if (stop) return;
                seen = round;
            }
            // Runs without the lock so that the bands proceed in parallel. They write disjoint
            // rows, for example 96 to 127 for t = 3, and only read the shared input.
            BlurRows(in, out, kSide * t / kBlurThreads, kSide * (t + 1) / kBlurThreads);
            std::lock_guard<std::mutex> lock(mutex);
            // The last worker to finish wakes Run. Counting under the mutex also makes the rows
            // written by each worker visible to Run's caller.
            if (++done == kBlurThreads) finished.notify_one();
        }
    }

    const uint8_t* in;
    uint8_t* out;
    std::vector<std::thread> threads;
    // Guards round, done and stop.
    std::mutex mutex;
    std::condition_variable wake, finished;
    // Counts the calls of Run; each worker compares it with the last round it served.
    uint64_t round = 0;
    int done = 0;
    bool stop = false;
};

// Bytes a second that a large copy moves (read and written), the best of five.
double Bandwidth() {
    const size_t size = size_t(128) << 20;
    // Filling both vectors touches their pages up front, so first-use page faults stay out of the
    // timed copies.
    std::vector<uint8_t> a(size, 1), b(size, 2);
    double best = 1e30;
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        std::memcpy(b.data(), a.data(), size);
        best = std::min(best, Ms(Clock::now() - start));
        // Exchanges the two buffers without copying bytes, so the next pass copies in the other
        // direction.
        std::swap(a, b);
    }
    // Each byte counts twice, once read and once written, and milliseconds become seconds. A best
    // pass of 20 ms would give 2 * 134217728 / 0.02, about 13.4 GB/s.
    return 2.0 * double(size) / (best / 1000.0);
}

// ---- the device -----------------------------------------------------------------------------

class Device : public BenchDevice {
public:
    Device() {
        // The callback holds a pointer to this object, so a Device must stay at the address where
        // it was constructed.
        wgpuDeviceSetUncapturedErrorCallback(
            device,
            [](WGPUErrorType, const char* message, void* user) {
                auto* self = static_cast<Device*>(user);
                // Later errors are dropped. A missing or empty message is replaced by a word,
                // because the kernels test error.empty() to learn whether anything failed.
                if (self->error.empty()) self->error = message && *message ? message : "error";
            },
            this);
    }

    WGPUBuffer Buffer(WGPUBufferUsageFlags usage, uint64_t size) {
        WGPUBufferDescriptor d{nullptr, nullptr, usage, size, false};
        return wgpuDeviceCreateBuffer(device, &d);
    }
    WGPUTexture Texture(WGPUTextureUsageFlags usage) {
        WGPUTextureDescriptor d{};
        d.usage = usage;
        d.dimension = WGPUTextureDimension_2D;
        d.size = {kSide, kSide, 1};
        d.format = WGPUTextureFormat_RGBA8Unorm;
        d.mipLevelCount = 1;
        d.sampleCount = 1;
        return wgpuDeviceCreateTexture(device, &d);
    }
    // No layout is given, so the pipeline derives its own from the shader. Group therefore has to
    // ask the pipeline for it.
    WGPUComputePipeline Pipeline(WGPUShaderModule module, const char* entry) {
        WGPUComputePipelineDescriptor d{};
        d.label = entry;
        d.compute.module = module;
        d.compute.entryPoint = entry;
        return wgpuDeviceCreateComputePipeline(device, &d);
    }
    // The descriptor points into the string and at the chained WGSL struct, so both must live
    // until the create call returns.
    WGPUShaderModule Module(const std::string& code) {
        WGPUShaderModuleWGSLDescriptor wgsl{{nullptr, WGPUSType_ShaderModuleWGSLDescriptor}, code.c_str()};
        WGPUShaderModuleDescriptor d{&wgsl.chain, nullptr};
        return wgpuDeviceCreateShaderModule(device, &d);
    }
    // In WebGPU a group made from a derived layout fits only the pipeline it came from, which is
    // why DeviceScan makes one group for each of its pipelines. The layout reference taken here is
    // released here; the caller owns the group.
    WGPUBindGroup Group(WGPUComputePipeline pipeline, std::vector<WGPUBindGroupEntry> entries) {
        WGPUBindGroupLayout layout = wgpuComputePipelineGetBindGroupLayout(pipeline, 0);
        WGPUBindGroupDescriptor d{nullptr, nullptr, layout, entries.size(), entries.data()};
        WGPUBindGroup group = wgpuDeviceCreateBindGroup(device, &d);
        if (layout) wgpuBindGroupLayoutRelease(layout);
        return group;
    }

    // Submits and waits for the queue's work to be done (bounded: a minute).
    bool SubmitAndWait(WGPUCommandBuffer commands) {
        wgpuQueueSubmit(queue, 1, &commands);
        bool done = false;
        wgpuQueueOnSubmittedWorkDone(
            queue, [](WGPUQueueWorkDoneStatus, void* user) { *static_cast<bool*>(user) = true; }, &done);
        // A steady clock is unaffected by changes to the system time. Ticking the device in the
        // loop gives it the chance to run the callback that ends the wait.
        const auto deadline = Clock::now() + std::chrono::minutes(1);
        while (!done && Clock::now() < deadline) wgpuDeviceTick(device);
        return done;
    }

    // Copies a buffer back through a temporary one, since WebGPU lets a MapRead buffer have no
    // usage besides CopyDst. The source needs CopySrc. A failed mapping gives an empty vector,
    // which the callers' size checks then turn into a mismatch.
    std::vector<uint8_t> Read(WGPUBuffer source, uint64_t size) {
        WGPUBuffer read = Buffer(WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, size);
        WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(device, nullptr);
        wgpuCommandEncoderCopyBufferToBuffer(encoder, source, 0, read, 0, size);
        WGPUCommandBuffer commands = wgpuCommandEncoderFinish(encoder, nullptr);
        SubmitAndWait(commands);
        bool mapped = false;
        wgpuBufferMapAsync(
            read, WGPUMapMode_Read, 0, size,
            [](WGPUBufferMapAsyncStatus status, void* user) {
                *static_cast<bool*>(user) = status == WGPUBufferMapAsyncStatus_Success;
            },
            &mapped);
        wgpuDeviceTick(device);
        std::vector<uint8_t> bytes;
        if (const void* p = mapped ? wgpuBufferGetConstMappedRange(read, 0, size) : nullptr) {
            // The mapped pointer is valid only until the unmap, so the bytes are copied out first.
            bytes.assign(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + size);
            wgpuBufferUnmap(read);
        }
        wgpuCommandBufferRelease(commands);
        wgpuCommandEncoderRelease(encoder);
        wgpuBufferRelease(read);
        return bytes;
    }

    std::string error;  // the first error the device reported
};

// The two fields are read together: with a negative time the note says why there is none, and with
// a real time it reports a failed check or error. The time is kept even when the check fails.
struct Result {
    double ms = -1;     // below 0: not run
    std::string note;   // why not, or what the check found
};

// Zeroing the entry leaves the offset at 0 and the sampler and texture view null, so it describes
// a buffer binding only.
WGPUBindGroupEntry BufferEntry(uint32_t binding, WGPUBuffer buffer, uint64_t size) {
    WGPUBindGroupEntry e{};
    e.binding = binding;
    e.buffer = buffer;
    e.size = size;
    return e;
}

// Uploads the input, times the three kernels as one submission, then compares the result word for
// word with the serial scan. Integer sums leave no rounding, so the match must be exact.
Result DeviceScan(Device& d, const std::vector<uint32_t>& input, const std::vector<uint32_t>& expected) {
    Result r;
    WGPUShaderModule module = d.Module(ReadFile(COMPUTE_BENCH_DIR "/prefix_sum.wgsl"));
    // The order is the algorithm's order: totals need the scanned blocks, and offsets need the
    // scanned totals.
    const char* entries[3] = {"scanBlocks", "scanTotals", "addOffsets"};
    // 1048576 / 256 = 4096 groups, each taking one block; a single group handles the 4096 totals.
    const uint32_t groups[3] = {kWords / 256, 1, kWords / 256};
    WGPUComputePipeline pipelines[3];
    for (int k = 0; k < 3; ++k) pipelines[k] = d.Pipeline(module, entries[k]);
    // The error text is tested as well as the handles, because WebGPU can return a non-null handle
    // for an object that failed validation.
    if (!pipelines[0] || !pipelines[1] || !pipelines[2] || !d.error.empty()) {
        r.note = "no pipeline: " + (d.error.empty() ? std::string("compute pipelines are not made") : d.error);
        for (WGPUComputePipeline p : pipelines) {
            if (p) wgpuComputePipelineRelease(p);
        }
        if (module) wgpuShaderModuleRelease(module);
        return r;
    }
    const uint64_t bytes = uint64_t(kWords) * 4;
    WGPUBuffer src = d.Buffer(WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst, bytes);
    WGPUBuffer data = d.Buffer(WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc, bytes);
    // One word per block: 4194304 / 256 = 16384 bytes for 4096 totals. It is not copied in or out,
    // so storage is its only usage.
    WGPUBuffer blocks = d.Buffer(WGPUBufferUsage_Storage, bytes / 256);
    wgpuQueueWriteBuffer(d.queue, src, 0, input.data(), bytes);
    WGPUBindGroup bindGroups[3];
    for (int k = 0; k < 3; ++k) {
        bindGroups[k] = d.Group(pipelines[k], {BufferEntry(0, src, bytes), BufferEntry(1, data, bytes),
                                               BufferEntry(2, blocks, bytes / 256)});
    }
    bool finished = true;
    r.ms = Time([&] {
        WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(d.device, nullptr);
        // The three passes go into one command buffer, so a timing covers the whole scan with a
        // single submit.
        for (int k = 0; k < 3; ++k) {
            WGPUComputePassEncoder pass = wgpuCommandEncoderBeginComputePass(encoder, nullptr);
            wgpuComputePassEncoderSetPipeline(pass, pipelines[k]);
            wgpuComputePassEncoderSetBindGroup(pass, 0, bindGroups[k], 0, nullptr);
            wgpuComputePassEncoderDispatchWorkgroups(pass, groups[k], 1, 1);
            wgpuComputePassEncoderEnd(pass);
            wgpuComputePassEncoderRelease(pass);
        }
        WGPUCommandBuffer commands = wgpuCommandEncoderFinish(encoder, nullptr);
        // The call stands on the left of && so that it still runs after an earlier run has timed
        // out; one failure keeps the flag false.
        finished = d.SubmitAndWait(commands) && finished;
        wgpuCommandBufferRelease(commands);
        wgpuCommandEncoderRelease(encoder);
    });
    std::vector<uint8_t> out = d.Read(data, bytes);
    // A timeout or device error is reported ahead of a mismatch, as it is the likelier cause of
    // one. In the next test the size comes first, so memcmp cannot read past a short or empty
    // result.
    if (!finished || !d.error.empty()) {
        r.note = finished ? d.error : "the work never finished";
    } else if (out.size() != bytes || std::memcmp(out.data(), expected.data(), bytes) != 0) {
        r.note = "WRONG: differs from the serial scan";
    }
    for (int k = 0; k < 3; ++k) {
        wgpuBindGroupRelease(bindGroups[k]);
        wgpuComputePipelineRelease(pipelines[k]);
    }
    wgpuBufferRelease(src);
    wgpuBufferRelease(data);
    wgpuBufferRelease(blocks);
    wgpuShaderModuleRelease(module);
    return r;
}

// Whether two images are within 1 of each other in every channel.
bool Close(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // An empty image from a failed read ends here as a mismatch.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Values 10 and 11 pass, 10 and 12 fail.
        if (std::abs(int(a[i]) - int(b[i])) > 1) return false;
    }
    return true;
}

// Follows the same path as DeviceScan, but the result is a texture and needs an extra copy before
// it can be read. Float rounding may differ between implementations, hence the tolerance in Close.
Result DeviceBlur(Device& d, const std::vector<uint8_t>& input, const std::vector<uint8_t>& expected) {
    Result r;
    WGPUShaderModule module = d.Module(ReadFile(COMPUTE_BENCH_DIR "/blur.wgsl"));
    WGPUComputePipeline pipeline = d.Pipeline(module, "main");
    if (!pipeline || !d.error.empty()) {
        r.note = "no pipeline: " + (d.error.empty() ? std::string("compute pipelines are not made") : d.error);
        if (pipeline) wgpuComputePipelineRelease(pipeline);
        if (module) wgpuShaderModuleRelease(module);
        return r;
    }
    WGPUTexture picture = d.Texture(WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
    WGPUTexture blurred = d.Texture(WGPUTextureUsage_StorageBinding | WGPUTextureUsage_CopySrc);
    WGPUImageCopyTexture dst{nullptr, picture, 0, {0, 0, 0}, WGPUTextureAspect_All};
    WGPUTextureDataLayout layout{nullptr, 0, kSide * 4, kSide};
    WGPUExtent3D size{kSide, kSide, 1};
    wgpuQueueWriteTexture(d.queue, &dst, input.data(), input.size(), &layout, &size);
    WGPUTextureView views[2] = {wgpuTextureCreateView(picture, nullptr), wgpuTextureCreateView(blurred, nullptr)};
    WGPUBindGroupEntry entries[2]{};
    for (uint32_t k = 0; k < 2; ++k) {
        // The index is the binding number: 0 is the source picture, 1 the blurred output.
        entries[k].binding = k;
        entries[k].textureView = views[k];
    }
    WGPUBindGroup group = d.Group(pipeline, {entries[0], entries[1]});
    bool finished = true;
    r.ms = Time([&] {
        WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(d.device, nullptr);
        WGPUComputePassEncoder pass = wgpuCommandEncoderBeginComputePass(encoder, nullptr);
        wgpuComputePassEncoderSetPipeline(pass, pipeline);
        wgpuComputePassEncoderSetBindGroup(pass, 0, group, 0, nullptr);
        // 256 / 16 = 16 groups each way, so each group has to cover 16x16 pixels. This divisor and
        // the shader's workgroup size must change together.
        wgpuComputePassEncoderDispatchWorkgroups(pass, kSide / 16, kSide / 16, 1);
        wgpuComputePassEncoderEnd(pass);
        wgpuComputePassEncoderRelease(pass);
        WGPUCommandBuffer commands = wgpuCommandEncoderFinish(encoder, nullptr);
        finished = d.SubmitAndWait(commands) && finished;
        wgpuCommandBufferRelease(commands);
        wgpuCommandEncoderRelease(encoder);
    });
    const uint64_t bytes = uint64_t(kSide) * kSide * 4;
    // Textures cannot be mapped, so the pixels go from the texture to this buffer and from there
    // to the one in Read. It is the target of the first copy and the source of the second, hence
    // both usages.
    WGPUBuffer image = d.Buffer(WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst, bytes);
    WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(d.device, nullptr);
    WGPUImageCopyTexture src{nullptr, blurred, 0, {0, 0, 0}, WGPUTextureAspect_All};
    WGPUImageCopyBuffer to{nullptr, {nullptr, 0, kSide * 4, kSide}, image};
    wgpuCommandEncoderCopyTextureToBuffer(encoder, &src, &to, &size);
    WGPUCommandBuffer commands = wgpuCommandEncoderFinish(encoder, nullptr);
    d.SubmitAndWait(commands);
    std::vector<uint8_t> out = d.Read(image, bytes);
    if (!finished || !d.error.empty()) {
        r.note = finished ? d.error : "the work never finished";
    } else if (!Close(out, expected)) {
        r.note = "WRONG: more than 1 from the C++ blur";
    }
    wgpuCommandBufferRelease(commands);
    wgpuCommandEncoderRelease(encoder);
    wgpuBufferRelease(image);
    wgpuBindGroupRelease(group);
    wgpuTextureViewRelease(views[0]);
    wgpuTextureViewRelease(views[1]);
    wgpuTextureRelease(picture);
    wgpuTextureRelease(blurred);
    wgpuComputePipelineRelease(pipeline);
    wgpuShaderModuleRelease(module);
    return r;
}

// ---- Dawn -----------------------------------------------------------------------------------

void RunDawn(Result& scan, Result& blur, uint32_t expectedLast, const std::vector<uint8_t>& expectedBlur) {
    char dir[] = "/tmp/compute-bench-XXXXXX";
    // Replaces the X characters in place, so the path has to be a writable array.
    if (!mkdtemp(dir)) {
        scan.note = blur.note = "no scratch folder";
        return;
    }
    const std::string out = dir;
    // The script gets the scratch folder as its argument and leaves its results there. Both output
    // streams go to a log, which is quoted if the run fails.
    const std::string command = "EGL_PLATFORM=surfaceless node '" COMPUTE_BENCH_DIR "/dawn.mjs' '" + out +
                                "' > '" + out + "/log.txt' 2>&1";
    const int status = std::system(command.c_str());
    std::string times = ReadFile(out + "/times.txt");
    double scanMs = -1, blurMs = -1;
    unsigned last = 0;
    // All three values must parse, as in "scan 0.8 1234 blur 0.2"; a partial line counts as a
    // failed run even when the exit status is 0.
    if (status != 0 || std::sscanf(times.c_str(), "scan %lf %u blur %lf", &scanMs, &last, &blurMs) != 3) {
        std::string log = ReadFile(out + "/log.txt");
        scan.note = blur.note = "Dawn did not run (status " + std::to_string(status) + "): " +
                                log.substr(log.size() > 200 ? log.size() - 200 : 0);
    } else {
        scan.ms = scanMs;
        blur.ms = blurMs;
        // Only the last word comes back from Dawn. In an inclusive scan that is the sum of the
        // whole input.
        if (last != expectedLast) scan.note = "WRONG: last word " + std::to_string(last);
        std::string image = ReadFile(out + "/blur.bin");
        if (!Close(std::vector<uint8_t>(image.begin(), image.end()), expectedBlur)) {
            blur.note = "WRONG: more than 1 from the C++ blur";
        }
    }
    // Reached on success and failure alike, after the files have been read.
    std::system(("rm -rf '" + out + "'").c_str());
}

std::string Cell(const Result& r) {
    char text[32];
    if (r.ms < 0) return "none";
    std::snprintf(text, sizeof text, "%.3f", r.ms);
    return text;
}

std::string Ratio(const Result& a, double b) {
    char text[32];
    // A side that did not run has -1 as its time, so this test also keeps a missing Dawn result
    // out of the division.
    if (a.ms < 0 || b <= 0) return "-";
    std::snprintf(text, sizeof text, "%.2fx", a.ms / b);
    return text;
}

void Row(const char* name, const Result& ours, const Result& dawn, double cpp, double bound) {
    // Compares times only; a failed check shows in the note. With a factor of 2, 3.9 ms against a
    // peer's 2.0 ms is met because the limit is 4.0. A missing time on either side gives a dash.
    auto verdict = [&](double peer, double times) { return ours.ms < 0 || peer < 0 ? "-" : ours.ms <= times * peer ? "met" : "missed"; };
    std::printf("%-22s %11s %11s %11.3f %11.4f %9s %9s %7s %7s  %s\n", name, Cell(ours).c_str(), Cell(dawn).c_str(), cpp,
                bound, Ratio(ours, dawn.ms).c_str(), Ratio(ours, cpp).c_str(), verdict(dawn.ms, 2), verdict(cpp, 10),
                ours.ms < 0 ? "" : ours.note.c_str());
    // Without a time the note is the reason and gets its own line; otherwise it was already
    // printed at the end of the row.
    if (ours.ms < 0) std::printf("  korvel: %s\n", ours.note.c_str());
    if (!dawn.note.empty()) std::printf("  Dawn: %s\n", dawn.note.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    int busy = 0;
    bool dawn = true, scan = true, blur = true;
    for (int i = 1; i < argc; ++i) {
        // An option lacking its value fails the i + 1 test, falls through to the usage text and
        // exits with 2.
        if (std::strcmp(argv[i], "--busy") == 0 && i + 1 < argc) {
            busy = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--no-dawn") == 0) {
            dawn = false;
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            ++i;
            // Any word other than scan or blur switches both device kernels off.
            scan = std::strcmp(argv[i], "scan") == 0;
            blur = std::strcmp(argv[i], "blur") == 0;
        } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
            // Takes effect before the Device is made. Text that is not a number parses as 0 and is
            // raised to 1.
            twgpuSetThreadCount(uint32_t(std::max(1, std::atoi(argv[++i]))));
        } else {
            std::fprintf(stderr, "usage: compute [--busy N] [--no-dawn] [--only scan|blur] [--threads N]\n");
            return 2;
        }
    }
    const double bandwidth = Bandwidth();  // the machine's, before any busy loop starts
    // Relaxed loads are enough, because the flag publishes no other data.
    std::atomic<bool> spin{true};
    std::vector<std::thread> spinners;
    for (int i = 0; i < busy; ++i) {
        spinners.emplace_back([&spin] {
            while (spin.load(std::memory_order_relaxed)) {
            }
        });
    }

    const std::vector<uint32_t> scanIn = ScanInput();
    std::vector<uint32_t> scanOut(kWords);
    // The C++ kernels run whatever --only says, since Dawn's check and both table rows need their
    // results.
    const double cppScan = Time([&] { SerialScan(scanIn, scanOut); });
    const std::vector<uint8_t> blurIn = BlurInput();
    std::vector<uint8_t> blurOut(blurIn.size());
    double cppBlur;
    {
        // The inner block joins the team's threads before the device is timed.
        BlurTeam team(blurIn.data(), blurOut.data());
        cppBlur = Time([&] { team.Run(); });
    }

    Result ourScan, ourBlur;
    {
        // The block destroys the device before Dawn starts, so the two do not exist side by side.
        Device device;
        if (scan) ourScan = DeviceScan(device, scanIn, scanOut);
        // An error left over from the scan would otherwise make DeviceBlur give up at its first
        // check.
        device.error.clear();
        if (blur) ourBlur = DeviceBlur(device, blurIn, blurOut);
        if (!scan) ourScan.note = "not run (--only)";
        if (!blur) ourBlur.note = "not run (--only)";
    }
    Result dawnScan, dawnBlur;
    if (dawn) {
        // Dawn is given no kernel choice, so --only does not shorten this step.
        RunDawn(dawnScan, dawnBlur, scanOut.back(), blurOut);
    } else {
        dawnScan.note = dawnBlur.note = "not run (--no-dawn)";
    }
    // Must come before the joins, as the loops end only when they see the flag cleared.
    spin = false;
    for (std::thread& t : spinners) t.join();

    cpu_set_t cpus;
    // Counts the cores this process may use, not those of the machine, so a run under taskset -c
    // 0,1 reports 2. A failed call reports 0.
    const int cores = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
    std::printf("compute: %d cores, %u device threads, %d busy loops, memory %.1f GB/s; medians of %d, ms\n", cores,
                twgpuGetThreadCount(), busy, bandwidth / 1e9, kRuns);
    std::printf("%-22s %11s %11s %11s %11s %9s %9s %7s %7s\n", "kernel", "korvel", "Dawn", "C++", "bound", "/Dawn",
                "/C++", "2x Dawn", "10x C++");
    // The scan moves 2 * 1048576 * 4 = 8388608 bytes and the blur 524288. At 10 GB/s the bounds
    // would be about 0.839 ms and 0.052 ms.
    const double scanBytes = 2.0 * kWords * 4, blurBytes = 2.0 * kSide * kSide * 4;
    Row("prefix sum 1M u32", ourScan, dawnScan, cppScan, scanBytes / bandwidth * 1000);
    Row("blur 5x5 256x256 rgba8", ourBlur, dawnBlur, cppBlur, blurBytes / bandwidth * 1000);
    std::printf("(C++: the scan serial, the blur on %d threads; bound: bytes read and written once over the "
                "bandwidth; targets: within 2x of Dawn and 10x of C++)\n", kBlurThreads);
    // Missed targets and failed checks show only in the printed table and do not change the exit
    // code.
    return 0;
}
