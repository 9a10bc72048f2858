// Compute stages on the shader executor, run directly with hand-bound buffers: the invocation
// built-ins, workgroup memory and barriers across lane batches, every atomic, robust access,
// integer arithmetic as WGSL defines it, storage textures, the instruction budget, and the same
// bytes whether one thread or several run the workgroups.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Internal.h"
#include "TestGpu.h"
#include "webgpu/ComputeStage.h"
#include "webgpu/Executor.h"
#include "wgsl/Program.h"
#include "wgsl/Wgsl.h"

namespace compute_exec_tests {

using Words = std::vector<uint32_t>;

// A compute entry point `main` made runnable, with storage buffers at group 0, bindings 0, 1, ...
struct Kernel {
    // Declared before `owner` and `compute`, so it is destroyed after them; `entry` in the
    // constructor points into it.
    std::shared_ptr<const tw::wgsl::Program> program;
    // The handle MakeComputeProgram returns, and the tests' sign of success: it stays null when
    // checking, finding `main` or building fails, and then `compute` must not be run.
    std::shared_ptr<void> owner;
    tw::gpu::ComputeProgram compute;
    // Text of the first step that failed, for the tests to print or to compare word for word. The
    // constructor reports failure only through this and a null `owner`.
    std::string error;

    // Takes the source through three steps: check the WGSL, find `main`, build the compute
    // program. The first failure fills `error` and returns early, so a test must look at `owner`
    // before it calls Run. `constants` sets values for `override` declarations, keyed by name or
    // by the decimal text of an @id.
    explicit Kernel(const std::string& source, std::vector<WGPUConstantEntry> constants = {}) {
        tw::wgsl::CheckResult checked = tw::wgsl::Check(source);
        if (!checked.ok()) {
            error = checked.FirstError();
            return;
        }
        program = std::shared_ptr<const tw::wgsl::Program>(std::move(checked.program));
        const tw::wgsl::EntryPoint* entry = program->FindEntryPoint("main");
        if (!entry) {
            error = "no entry point main";
            return;
        }
        // Fills `compute` and `error` by reference. The label "test" turns up in run-time
        // messages, and the budget test compares it as part of the exact text.
        owner = tw::gpu::MakeComputeProgram(program, *entry, "test", compute, error, constants.data(),
                                            constants.size());
    }

    // Runs groups[0] x groups[1] x groups[2] workgroups over the buffers, on `threads` threads each
    // taking every threads-th range of `chunk` workgroups. False when a range stopped.
    bool Run(std::vector<Words*> buffers, const uint32_t groups[3], int threads = 1, uint64_t chunk = 1,
             TwgpuResources* extra = nullptr) {
        // This table serves only when the caller passes no `extra`. A caller with textures to bind
        // hands in its own table, which has to outlive the call.
        auto resources = std::make_unique<TwgpuResources>();
        TwgpuResources* r = extra ? extra : resources.get();
        // Buffers take bindings 0, 1, ... in order, also in `extra`, so whatever else the caller
        // binds must sit at higher numbers. Sizes are in bytes, four per word. The pointer type is
        // const but kernels write through it, so results land straight in the caller's vectors,
        // which must not be resized during the run.
        for (size_t i = 0; i < buffers.size(); ++i) {
            r->at(0, uint32_t(i)).data = reinterpret_cast<const uint8_t*>(buffers[i]->data());
            r->at(0, uint32_t(i)).size = buffers[i]->size() * 4;
        }
        tw::gpu::ComputeDispatch dispatch;
        for (int i = 0; i < 3; ++i) dispatch.groups[i] = groups[i];
        dispatch.resources = r;
        // The first factor is widened so that the product of three 32-bit counts is formed in 64
        // bits.
        const uint64_t total = uint64_t(groups[0]) * groups[1] * groups[2];
        // One int per thread rather than vector<bool>, whose packed bits would make threads write
        // to the same byte. With ints each thread touches only its own element and needs no lock.
        std::vector<int> ok(size_t(threads), 1);
        auto work = [&](int t) {
            // Ranges are dealt out in turn: with 8 threads and chunk 3, thread 0 takes workgroups
            // 0-2, 24-26 and so on, and thread 7 starts at 21. The last range is cut to what
            // remains: of 512 workgroups, the one starting at 510 has two. A stopped range marks
            // the thread as failed, but its later ranges still run.
            for (uint64_t first = uint64_t(t) * chunk; first < total; first += uint64_t(threads) * chunk)
                if (!compute.run(dispatch, first, std::min(chunk, total - first), compute.user)) ok[size_t(t)] = 0;
        };
        // A single thread works on the caller's own thread, which keeps the order of workgroups
        // fixed.
        if (threads == 1) {
            work(0);
        } else {
            std::vector<std::thread> pool;
            // Each thread gets a copy of `work`, but the lambda holds references to `dispatch`,
            // `ok` and `total`, so every thread has to be joined before this function returns.
            for (int t = 0; t < threads; ++t) pool.emplace_back(work, t);
            for (std::thread& th : pool) th.join();
        }
        for (int v : ok)
            if (!v) return false;
        return true;
    }
    // Shorthand for a row of workgroups along x on one thread, one workgroup per range.
    bool Run(std::vector<Words*> buffers, uint32_t groups = 1) {
        const uint32_t g[3] = {groups, 1, 1};
        return Run(std::move(buffers), g);
    }
};

// The word a signed value is stored as in a buffer, modulo 2^32: -1 becomes 0xFFFFFFFF and -2
// becomes 0xFFFFFFFE.
uint32_t Bits(int32_t v) { return uint32_t(v); }

// ---- The invocation built-ins ----

TEST(ComputeExecutor, InvocationBuiltinsNumberEveryInvocationOfEveryWorkgroup) {
    // 4 x 2 x 3 invocations (24: one partial batch) in 3 x 2 x 2 workgroups; each writes its ids
    // at its global linear index.
    Kernel k(R"(
        @group(0) @binding(0) var<storage, read_write> out: array<u32>;
        @compute @workgroup_size(4, 2, 3)
        fn main(@builtin(local_invocation_id) lid: vec3u, @builtin(local_invocation_index) li: u32,
                @builtin(global_invocation_id) gid: vec3u, @builtin(workgroup_id) wid: vec3u,
                @builtin(num_workgroups) n: vec3u) {
            let width = n.x * 4u;
            let height = n.y * 2u;
            let at = ((gid.z * height + gid.y) * width + gid.x) * 4u;
            out[at] = lid.x | (lid.y << 4u) | (lid.z << 8u) | (li << 12u);
            out[at + 1u] = wid.x | (wid.y << 4u) | (wid.z << 8u);
            out[at + 2u] = n.x | (n.y << 4u) | (n.z << 8u);
            out[at + 3u] = 1u + out[at + 3u];
        })");
    ASSERT_TRUE(k.owner) << k.error;
    // The size is read back from the built program, so a swapped or dropped axis shows here before
    // any kernel output is examined.
    EXPECT_EQ(k.compute.workgroupSize[0], 4u);
    EXPECT_EQ(k.compute.workgroupSize[1], 2u);
    EXPECT_EQ(k.compute.workgroupSize[2], 3u);
    const uint32_t groups[3] = {3, 2, 2};
    // Workgroups times workgroup size on each axis: 3 x 4, 2 x 2 and 2 x 3. That makes 288
    // invocations, each with four words of its own in `out`.
    const uint32_t width = 12, height = 4, depth = 6;
    Words out(width * height * depth * 4, 0);
    ASSERT_TRUE(k.Run({&out}, groups));
    for (uint32_t z = 0; z < depth; ++z)
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                uint32_t at = ((z * height + y) * width + x) * 4;
                // Rebuilds the local ids from the global position. At x=7, y=3, z=4 the local id
                // is (3, 1, 1) and the index is 3 + 4 + 8 = 15, so the first word is 0xF113 and
                // the workgroup word below is 0x111. Four bits per id are enough because no id
                // here reaches 16; the index sits on top, where it has room to grow.
                uint32_t lx = x % 4, ly = y % 2, lz = z % 3, li = lx + ly * 4 + lz * 8;
                ASSERT_EQ(out[at], lx | ly << 4 | lz << 8 | li << 12) << x << "," << y << "," << z;
                ASSERT_EQ(out[at + 1], (x / 4) | (y / 2) << 4 | (z / 3) << 8) << x << "," << y << "," << z;
                ASSERT_EQ(out[at + 2], 3u | 2u << 4 | 2u << 8);
                // The kernel adds one to what it finds, and the buffer starts at zero, so an
                // invocation run twice would leave 2 and a skipped one 0.
                ASSERT_EQ(out[at + 3], 1u) << "each invocation runs once";
            }
}

// ---- Kernels over one buffer, as a table ----

struct BufferCase {
    const char* name;
    const char* source;  // binds `buf: array<u32>` (or a struct) at group 0, binding 0
    // Also fixes the bound size, which arrayLength and the out-of-range rows depend on.
    Words input;
    // Workgroups along x; y and z are 1.
    uint32_t groups;
    std::function<Words()> expect;
    // Override values for the pipeline. Rows without overrides leave it out.
    std::vector<WGPUConstantEntry> constants = {};
};

// Builds n consecutive words starting at `from`, so Iota(514, 1) holds 1 to 514.
Words Iota(uint32_t n, uint32_t from = 0) {
    Words w(n);
    for (uint32_t i = 0; i < n; ++i) w[i] = from + i;
    return w;
}

std::vector<BufferCase> BufferCases() {
    // Some rows have constant results. With override 7 set to 6, twelve invocations each read 5
    // and add an array length of 12, giving 17. In the bool row, 5 and 7 contribute 75000 and `on`
    // adds 1; invocation 2 alone reads marks[2] for another 10, and the odd ones read seen[1].y
    // for another 100. The row on zeroed memory starts its buffer at 5, so a zero there was really
    // written, and a leftover 77 would betray memory not cleared between workgroups.
    return {
        {"workgroupBarrier tree reduction over four lane batches",
         R"(@group(0) @binding(0) var<storage, read_write> buf: array<u32>;
            var<workgroup> part: array<u32, 256>;
            @compute @workgroup_size(256)
            fn main(@builtin(local_invocation_index) i: u32, @builtin(workgroup_id) w: vec3u) {
                part[i] = buf[w.x * 256u + i];
                workgroupBarrier();
                for (var s = 128u; s > 0u; s >>= 1u) {
                    if (i < s) { part[i] += part[i + s]; }
                    workgroupBarrier();
                }
                if (i == 0u) { buf[512u + w.x] = part[0]; }
            })",
         [] {
             // Words 0 to 511 hold 1 to 512, half for each workgroup. The last two words are
             // cleared to receive the two sums.
             Words w = Iota(514, 1);
             w[512] = w[513] = 0;
             return w;
         }(),
         2,
         [] {
             // Each halving step adds the upper half onto the lower, and the barrier after it
             // keeps the next step from reading unfinished sums. Workgroup 0 sums 1 to 256, which
             // is 32896; workgroup 1 sums 257 to 512, which is 98432. The inputs stay as they
             // were.
             Words w = Iota(514, 1);
             w[512] = 256 * 257 / 2;
             w[513] = (512 * 513 - 256 * 257) / 2;
             return w;
         }},
        {"inclusive scan through workgroup memory",
         R"(@group(0) @binding(0) var<storage, read_write> buf: array<u32>;
            var<workgroup> a: array<u32, 256>;
            @compute @workgroup_size(256)
            fn main(@builtin(local_invocation_index) i: u32) {
                a[i] = buf[i];
                for (var d = 1u; d < 256u; d *= 2u) {
                    workgroupBarrier();
                    var v = a[i];
                    if (i >= d) { v += a[i - d]; }
                    workgroupBarrier();
                    a[i] = v;
                }
                workgroupBarrier();
                buf[i] = a[i];
            })",
         Iota(256, 1), 1,
         [] {
             // Word i is the sum of 1 to i + 1, so word 2 is 6. In each round one barrier
             // separates the reads from the previous writes, and the other holds back the new
             // writes until everyone has read; without the second, an invocation could add a
             // neighbour's already updated value.
             Words w(256);
             for (uint32_t i = 0; i < 256; ++i) w[i] = (i + 1) * (i + 2) / 2;
             return w;
         }},
        {"barriers inside a called function resume inside it",
         R"(@group(0) @binding(0) var<storage, read_write> buf: array<u32>;
            var<workgroup> ring: array<u32, 192>;
            fn rotate(i: u32) {
                let v = ring[i];
                workgroupBarrier();
                ring[(i + 1u) % 192u] = v;
                workgroupBarrier();
            }
            @compute @workgroup_size(192)
            fn main(@builtin(local_invocation_index) i: u32) {
                ring[i] = i;
                workgroupBarrier();
                for (var k = 0u; k < 3u; k++) { rotate(i); }
                buf[i] = ring[i];
            })",
         Words(192, 0), 1,
         [] {
             // Three calls move each value three slots up, so slot 0 ends with 189. Adding 192
             // first keeps the unsigned subtraction from wrapping, which would give a wrong
             // remainder. The 192 invocations fill three batches of 64, all of which must resume
             // inside `rotate` with their own `v` intact.
             Words w(192);
             for (uint32_t i = 0; i < 192; ++i) w[i] = (i + 192 - 3) % 192;
             return w;
         }},
        {"workgroup memory is zero at the start of every workgroup",
         R"(@group(0) @binding(0) var<storage, read_write> buf: array<u32>;
            var<workgroup> seen: array<u32, 4>;
            @compute @workgroup_size(4)
            fn main(@builtin(local_invocation_index) i: u32, @builtin(workgroup_id) w: vec3u) {
                buf[w.x * 4u + i] = seen[i];
                seen[i] = 77u;
            })",
         Words(12, 5), 3, [] { return Words(12, 0); }},
        {"workgroupUniformLoad gives every invocation the value one wrote",
         R"(@group(0) @binding(0) var<storage, read_write> buf: array<u32>;
            var<workgroup> chosen: u32;
            @compute @workgroup_size(128)
            fn main(@builtin(local_invocation_index) i: u32) {
                if (i == 100u) { chosen = buf[0] * 3u; }
                let v = workgroupUniformLoad(&chosen);
                buf[1u + i] = v + i;
            })",
         [] {
             // Word 0 is the input the chosen value is made from; the 128 words after it receive
             // one result per invocation.
             Words w(129, 0);
             w[0] = 7;
             return w;
         }(),
         1,
         [] {
             // Invocation 100 belongs to the second batch of 64, so its 7 * 3 = 21 has to reach
             // the first batch as well. The load itself synchronises the workgroup, which is why
             // the kernel has no barrier of its own. Results run from 21 to 148.
             Words w(129);
             w[0] = 7;
             for (uint32_t i = 0; i < 128; ++i) w[1 + i] = 21 + i;
             return w;
         }},
        {"an overridden workgroup size of 96 runs a full and a partial batch",
         R"(@group(0) @binding(0) var<storage, read_write> buf: array<u32>;
            override size: u32 = 8u;
            @compute @workgroup_size(size)
            fn main(@builtin(global_invocation_id) g: vec3u) { buf[g.x] = g.x + 1000u; })",
         Words(200, 0), 2,
         [] {
             // Two workgroups of 96 write words 0 to 191, and the last eight must stay zero. With
             // the default size of 8 only 16 words would have been written.
             Words w = Iota(192, 1000);
             w.resize(200, 0);
             return w;
         },
         {{nullptr, "size", 96.0}}},
        {"an override by @id sizes a workgroup array",
         R"(@group(0) @binding(0) var<storage, read_write> buf: array<u32>;
            @id(7) override n: u32 = 2u;
            var<workgroup> slots: array<u32, n>;
            @compute @workgroup_size(n * 2u)
            fn main(@builtin(local_invocation_index) i: u32) {
                slots[i % n] = 5u;
                workgroupBarrier();
                buf[i] = slots[i % n] + arrayLength(&buf);
            })",
         Words(12, 9), 1, [] { return Words(12, 17); },
         {{nullptr, "7", 6.0}}},
        {"workgroup variables holding bool have a layout of their own",
         R"(@group(0) @binding(0) var<storage, read_write> buf: array<u32>;
            struct Flags { on: bool, count: u32, marks: array<bool, 3>, last: u32 }
            var<workgroup> f: Flags;
            var<workgroup> seen: array<vec3<bool>, 2>;
            @compute @workgroup_size(4)
            fn main(@builtin(local_invocation_index) i: u32) {
                if (i == 1u) { f.on = true; f.marks[2] = true; seen[1].y = true; }
                if (i == 0u) { f.count = 5u; f.last = 7u; }
                workgroupBarrier();
                buf[i] = select(0u, 1u, f.on) + select(0u, 10u, f.marks[i % 3u]) +
                         select(0u, 100u, seen[i % 2u].y) + 1000u * f.count + 10000u * f.last;
            })",
         Words(4, 0), 1, [] { return Words{75001, 75101, 75011, 75101}; }},
        {"arrayLength counts whole elements of the bound size",
         R"(struct Head { count: u32, pad: u32, items: array<vec2u> }
            @group(0) @binding(0) var<storage, read_write> buf: Head;
            @compute @workgroup_size(1)
            fn main() { buf.count = arrayLength(&buf.items); })",
         Words(9, 0), 1,
         [] {
             // Nine words are 36 bytes. After the 8-byte head, 28 remain: three whole vec2u and 4
             // bytes that do not count.
             Words w(9, 0);
             w[0] = 3;  // (36 - 8) / 8
             return w;
         }},
        {"out-of-range reads give zero and writes are dropped",
         R"(@group(0) @binding(0) var<storage, read_write> buf: array<u32>;
            var<workgroup> small: array<u32, 4>;
            @compute @workgroup_size(8)
            fn main(@builtin(local_invocation_index) i: u32) {
                let far = buf[i + 4000000000u];
                buf[i + 8u] = 99u;
                small[i] = i + 1u;
                workgroupBarrier();
                buf[i] = far + 10u * small[i];
            })",
         Words(8, 0), 1,
         [] {
             // A fixed-size array's index is clamped to its last element, for stores too: the
             // last lane's store to small[3] is the one that stays.
             return Words{10, 20, 30, 80, 80, 80, 80, 80};
         }},
        {"a whole batch reading and writing next to the end of a buffer",
         R"(@group(0) @binding(0) var<storage, read_write> buf: array<u32>;
            @compute @workgroup_size(64)
            fn main(@builtin(local_invocation_index) i: u32) {
                let v = buf[i + 10u];  // the last four lanes read past the end
                buf[i + 8u] = 0u;      // the last two lanes write past the end
                buf[i + 6u] = v + 1u;
            })",
         Iota(70, 100), 1,
         [] {
             // Words 0 to 5 are never written. Word 6 gets the old word 10 plus one, 111, and the
             // pattern holds up to word 65 with 170. Lanes 60 to 63 read zero and leave 1 in words
             // 66 to 69. Every zero stored by the second statement that lands in range is
             // overwritten by the third.
             Words w = Iota(70, 100);
             for (uint32_t i = 0; i < 64; ++i) w[6 + i] = i + 10 < 70 ? 100 + i + 10 + 1 : 1;
             return w;
         }},
        {"integer overflow wraps and division by zero gives the dividend",
         R"(@group(0) @binding(0) var<storage, read_write> buf: array<i32>;
            @compute @workgroup_size(1)
            fn main() {
                let big = buf[0];   // 2147483647
                let low = buf[1];   // -2147483648
                let zero = buf[2];
                let minus = buf[3]; // -1
                buf[0] = big + 1;
                buf[1] = low / minus;
                buf[2] = big / zero;
                buf[3] = low % minus;
                buf[4] = big % zero;
                buf[5] = big * 2;
                buf[6] = i32(u32(zero) - 1u);
                buf[7] = i32(5u / u32(zero));
            })",
         {0x7FFFFFFFu, 0x80000000u, 0, Bits(-1), 0, 0, 0, 0}, 1,
         [] {
             // In order: the sum wraps to the lowest value; lowest / -1 overflows and gives the
             // dividend; x / 0 gives x; both remainders are 0; doubling wraps to -2; 0 - 1 wraps
             // to all ones; unsigned 5 / 0 gives 5. The operands come from the buffer, so they are
             // not constants the front end could reject, and they are read before the first store
             // replaces them.
             return Words{0x80000000u, 0x80000000u, 0x7FFFFFFFu, 0, 0, Bits(-2), 0xFFFFFFFFu, 5};
         }},
    };
}

TEST(ComputeExecutor, BufferKernels) {
    for (const BufferCase& c : BufferCases()) {
        SCOPED_TRACE(c.name);
        Kernel k(c.source, c.constants);
        // ASSERT leaves the whole test, so a row that fails to build or stops early keeps later
        // rows from running; a wrong result below only marks the failure and goes on.
        ASSERT_TRUE(k.owner) << k.error;
        // A copy, because the kernel writes its results over its input.
        Words buf = c.input;
        ASSERT_TRUE(k.Run({&buf}, c.groups));
        EXPECT_EQ(buf, c.expect());
    }
}

// ---- Atomics ----

const char* const kAtomicKernel = R"(
        struct Counters {
            add: atomic<u32>, sub: atomic<u32>, maxu: atomic<u32>, minu: atomic<u32>,
            maxi: atomic<i32>, mini: atomic<i32>, and_: atomic<u32>, or_: atomic<u32>,
            xor_: atomic<u32>, exch: atomic<u32>, cas: atomic<u32>, stored: atomic<u32>,
            loaded: u32, wgsum: u32, winners: u32, pad: u32,
        }
        @group(0) @binding(0) var<storage, read_write> c: Counters;
        @group(0) @binding(1) var<storage, read_write> olds: array<u32>;
        var<workgroup> wg: atomic<u32>;
        var<workgroup> won: atomic<u32>;
        @compute @workgroup_size(256)
        fn main(@builtin(local_invocation_index) i: u32) {
            olds[i] = atomicAdd(&c.add, i);
            atomicSub(&c.sub, 2u);
            atomicMax(&c.maxu, i * 7u);
            atomicMin(&c.minu, 1000u - i);
            atomicMax(&c.maxi, i32(i) - 300);
            atomicMin(&c.mini, 5 - i32(i));
            atomicAnd(&c.and_, ~(1u << (i % 32u)));
            atomicOr(&c.or_, 1u << (i % 16u));
            atomicXor(&c.xor_, i);
            atomicExchange(&c.exch, i + 1u);
            let r = atomicCompareExchangeWeak(&c.cas, 0u, i + 100u);
            if (r.exchanged) { atomicAdd(&won, 1u); }
            if (i == 3u) { atomicStore(&c.stored, 4242u); }
            atomicAdd(&wg, 1u);
            workgroupBarrier();
            if (i == 0u) {
                c.wgsum = atomicLoad(&wg);
                c.winners = atomicLoad(&won);
                c.loaded = atomicLoad(&c.add);
            }
        })";

TEST(ComputeExecutor, EveryAtomicOnStorageAndWorkgroupMemory) {
    // 256 invocations (four batches) hit the same words; each old value also goes out per lane
    // where the final order is fixed (lane order within a batch, batches in order).
    Kernel k(kAtomicKernel);
    ASSERT_TRUE(k.owner) << k.error;
    // Sixteen words match `Counters` member for member, so the indices below follow the order of
    // the struct. Members not set here start at zero.
    Words c(16, 0);
    c[1] = 1000;                 // sub
    // A minimum needs a start above its candidates; from zero it would never move.
    c[3] = 0xFFFFFFFFu;          // minu
    // The candidates run from -300 to -45, all negative, so a start of zero would win and hide the
    // result.
    c[4] = Bits(-1000);          // maxi
    c[5] = Bits(1000);           // mini
    c[6] = 0xFFFFFFFFu;          // and
    Words olds(256, 0);
    ASSERT_TRUE(k.Run({&c, &olds}));
    uint32_t xorAll = 0;
    for (uint32_t i = 0; i < 256; ++i) xorAll ^= i;
    EXPECT_EQ(c[0], 255u * 256 / 2) << "add";
    // Each of the 256 invocations takes 2 away, leaving 488.
    EXPECT_EQ(c[1], 1000u - 512) << "sub";
    EXPECT_EQ(c[2], 255u * 7) << "max u32";
    EXPECT_EQ(c[3], 1000u - 255) << "min u32";
    EXPECT_EQ(c[4], Bits(255 - 300)) << "max i32 compares signed";
    // Signed order reaches -250 at the last invocation. Compared as unsigned words, the 0 from
    // invocation 5 would be the smallest and would stay.
    EXPECT_EQ(c[5], Bits(5 - 255)) << "min i32 compares signed";
    // Bit i % 32 is cleared each time, so 256 invocations go over all 32 bits eight times; the OR
    // below uses i % 16 and so sets just the low half.
    EXPECT_EQ(c[6], 0u) << "and";
    EXPECT_EQ(c[7], 0xFFFFu) << "or";
    EXPECT_EQ(c[8], xorAll) << "xor";
    EXPECT_EQ(c[9], 256u) << "the last exchange in invocation order";
    // Invocation 0 finds 0 and stores 100. From then on the word is not 0, so all the others fail
    // and `won` counts one.
    EXPECT_EQ(c[10], 100u) << "the first compare-exchange wins";
    EXPECT_EQ(c[11], 4242u) << "store";
    // Read after the barrier, when every batch has finished its additions; the two workgroup
    // counters below are copied out at the same point.
    EXPECT_EQ(c[12], 255u * 256 / 2) << "load";
    EXPECT_EQ(c[13], 256u) << "workgroup atomics";
    EXPECT_EQ(c[14], 1u) << "one winner";
    // Lane i sees the sum of 0 to i - 1. Lane 64, the first of the second batch, must see 2016,
    // the full total of the batch before. For i = 0 the unsigned i - 1 wraps, but the product is
    // still 0.
    for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(olds[i], i * (i - 1) / 2) << "old value of lane " << i;
}

TEST(ComputeExecutor, AtomicsStayAtomicAndResultsMatchAcrossThreads) {
    // 512 workgroups: a histogram by atomics and a plain per-invocation result. One thread and
    // eight give the same bytes.
    Kernel k(R"(
        @group(0) @binding(0) var<storage, read_write> bins: array<atomic<u32>, 16>;
        @group(0) @binding(1) var<storage, read_write> out: array<u32>;
        var<workgroup> local: array<u32, 64>;
        @compute @workgroup_size(64)
        fn main(@builtin(global_invocation_id) g: vec3u, @builtin(local_invocation_index) i: u32) {
            let h = (g.x * 2654435761u) >> 28u;
            atomicAdd(&bins[h], 1u);
            local[i] = h;
            workgroupBarrier();
            out[g.x] = local[63u - i] * 3u + 1u;
        })");
    ASSERT_TRUE(k.owner) << k.error;
    const uint32_t groups[3] = {512, 1, 1};
    // Each run has its own pair of buffers. `bins` is shared by all threads and relies on atomics,
    // while every word of `out` is written by just one invocation. The kernel's shift by 28 leaves
    // four bits, so the bin number is always 0 to 15.
    Words bins1(16, 0), out1(512 * 64, 0), bins8(16, 0), out8(512 * 64, 0);
    // One range holding all 512 workgroups, the plain reference run.
    ASSERT_TRUE(k.Run({&bins1, &out1}, groups, 1, 512));
    // Chunks of 3 do not divide 512, so the eight threads take 171 ranges, the last with only two
    // workgroups.
    ASSERT_TRUE(k.Run({&bins8, &out8}, groups, 8, 3));
    uint64_t total = 0;
    for (uint32_t b : bins8) total += b;
    EXPECT_EQ(total, 512u * 64) << "no increment lost";
    // The total alone would not notice an increment that went to the wrong bin, so the bins are
    // compared one by one as well.
    EXPECT_EQ(bins1, bins8);
    EXPECT_EQ(out1, out8);
}

// ---- Storage textures ----

TEST(ComputeExecutor, StorageTexturesAreWrittenAndReadBack) {
    WGPUInstance instance;
    WGPUAdapter adapter = nullptr;
    WGPUDevice device;
    WGPUQueue queue;
    std::vector<std::string> errors;
    OpenTestGpu(instance, adapter, device, queue, errors);
    // All three textures share one 4 x 2 shape, matching the kernel's workgroup size so that each
    // invocation owns one texel. CopyDst is there for the upload into `seed`.
    auto texture = [&](WGPUTextureFormat format) {
        WGPUTextureDescriptor d{};
        d.usage = WGPUTextureUsage_StorageBinding | WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst;
        d.dimension = WGPUTextureDimension_2D;
        d.size = {4, 2, 1};
        d.format = format;
        d.mipLevelCount = 1;
        d.sampleCount = 1;
        return wgpuDeviceCreateTexture(device, &d);
    };
    WGPUTexture colour = texture(WGPUTextureFormat_RGBA8Unorm);
    WGPUTexture counts = texture(WGPUTextureFormat_R32Uint);
    WGPUTexture seed = texture(WGPUTextureFormat_R32Uint);
    // Texel value is 1000 plus its index, so a swapped row or column shows up in the result.
    const uint32_t seedTexels[8] = {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007};
    WGPUImageCopyTexture to{nullptr, seed, 0, {0, 0, 0}, WGPUTextureAspect_All};
    // 16 bytes per row: four texels of 4 bytes, with no padding between the two rows.
    WGPUTextureDataLayout layout{nullptr, 0, 16, 2};
    WGPUExtent3D extent{4, 2, 1};
    wgpuQueueWriteTexture(queue, &to, seedTexels, sizeof seedTexels, &layout, &extent);
    // Run calls the kernel on this thread and not through the queue, so nothing else would make it
    // wait for the upload.
    tw::gpu::fence(device);  // the kernel reads the texels directly
    WGPUTextureView colourView = wgpuTextureCreateView(colour, nullptr);
    WGPUTextureView countsView = wgpuTextureCreateView(counts, nullptr);
    WGPUTextureView seedView = wgpuTextureCreateView(seed, nullptr);
    Kernel k(R"(
        @group(0) @binding(0) var<storage, read_write> buf: array<u32>;
        @group(0) @binding(1) var image: texture_storage_2d<rgba8unorm, write>;
        @group(0) @binding(2) var tally: texture_storage_2d<r32uint, read_write>;
        @group(0) @binding(3) var given: texture_storage_2d<r32uint, read>;
        @compute @workgroup_size(4, 2)
        fn main(@builtin(local_invocation_id) p: vec3u) {
            textureStore(image, p.xy, vec4f(f32(p.x) / 3.0, f32(p.y), 0.0, 1.0));
            textureStore(image, vec2u(9u, 0u), vec4f(1.0));  // outside: dropped
            let was = textureLoad(tally, p.xy).x;
            textureStore(tally, p.xy, vec4u(was + p.x + 10u * p.y, 0u, 0u, 0u));
            buf[p.y * 4u + p.x] = textureLoad(tally, p.xy).x + 10000u * textureLoad(given, p.xy).x;
        })");
    ASSERT_TRUE(k.owner) << k.error;
    auto resources = std::make_unique<TwgpuResources>();
    // Bindings 1 to 3 only; Run puts the single buffer at binding 0 of this same table.
    resources->at(0, 1).view = colourView;
    resources->at(0, 2).view = countsView;
    resources->at(0, 3).view = seedView;
    Words buf(8, 0);
    const uint32_t one[3] = {1, 1, 1};
    // Run twice on purpose: the first pass leaves x + 10y in `tally`, and the second adds the same
    // again. `buf` is overwritten each time, so it shows the second pass.
    ASSERT_TRUE(k.Run({&buf}, one, 1, 1, resources.get()));
    ASSERT_TRUE(k.Run({&buf}, one, 1, 1, resources.get()));
    // Reads the texture's own memory as tightly packed rows of four RGBA8 texels, without a copy
    // back through the queue.
    const uint8_t* texels = colour->colour.data();
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            const uint8_t* t = texels + (y * 4 + x) * 4;
            // x / 3 in unorm8 is x * 85 exactly, since 255 / 3 = 85, so no rounding tolerance is
            // needed.
            EXPECT_EQ(t[0], uint8_t(x * 85)) << x << "," << y;
            EXPECT_EQ(t[1], y ? 255 : 0);
            // Also guards the dropped store: had the white texel at x = 9 been clamped to the
            // edge, texel (3, 0) would show 255 here.
            EXPECT_EQ(t[2], 0);
            EXPECT_EQ(t[3], 255);
            // For x = 3, y = 1 this is 2 * 13 + 10000 * 1007 = 10070026.
            EXPECT_EQ(buf[y * 4 + x], 2 * (x + 10 * y) + 10000 * (1000 + y * 4 + x))
                << "read_write kept the first run's value; the read-only texture gives its texels";
        }
    EXPECT_TRUE(errors.empty());
    wgpuTextureViewRelease(colourView);
    wgpuTextureViewRelease(countsView);
    wgpuTextureViewRelease(seedView);
    wgpuTextureRelease(seed);
    wgpuTextureRelease(colour);
    wgpuTextureRelease(counts);
    wgpuQueueRelease(queue);
    wgpuDeviceRelease(device);
    wgpuAdapterRelease(adapter);
    wgpuInstanceRelease(instance);
}

// ---- The budget and refusals ----

TEST(ComputeExecutor, ARunawayLoopStopsAtTheBudgetWithItsError) {
    Kernel k(R"(
        @group(0) @binding(0) var<storage, read_write> buf: array<u32>;
        @compute @workgroup_size(128)
        fn main(@builtin(local_invocation_index) i: u32) {
            for (var n = 0u; n < 0xFFFFFFFFu; n++) {
                workgroupBarrier();
                buf[1] += 1u;
            }
        })");
    ASSERT_TRUE(k.owner) << k.error;
    Words buf(2, 0);
    // The barrier suspends both batches on every pass, after only a few instructions. The count
    // therefore has to carry on across resumptions; started afresh each time, it would never reach
    // the limit.
    EXPECT_FALSE(k.Run({&buf}, 1));
    // Checked for null first, because building a std::string from a null pointer is undefined.
    ASSERT_TRUE(k.compute.error(k.compute.user));
    EXPECT_EQ(std::string(k.compute.error(k.compute.user)),
              "shader \"test\": the compute stage ran past its instruction budget (4194304 instructions per batch "
              "of 64 lanes); the dispatch stops there");
}

TEST(ComputeExecutor, RefusesWhatCannotRun) {
    struct Refusal {
        const char* source;
        std::vector<WGPUConstantEntry> constants;
        const char* error;
    };
    // Each row breaks one rule: 16 x 16 x 2 = 512 invocations; an override that replaces a valid
    // default of 4 with 0; 5000 words, or 20000 bytes, of workgroup memory; and a `main` that is
    // found but belongs to the vertex stage.
    const Refusal cases[] = {
        {"@compute @workgroup_size(16, 16, 2) fn main() {}", {},
         "compute stage: the workgroup has 512 invocations, more than 256"},
        {"override n: u32 = 4u; @compute @workgroup_size(n) fn main() {}", {{nullptr, "n", 0.0}},
         "compute stage: a workgroup size must be at least 1, not 0"},
        {"var<workgroup> big: array<u32, 5000>;\n"
         "@compute @workgroup_size(1) fn main() { big[0] = 1u; }",
         {},
         "compute stage: the workgroup variables need more than 16384 bytes"},
        {"@vertex fn main() -> @builtin(position) vec4f { return vec4f(0.0); }", {},
         "the entry point is not a compute stage"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.source);
        Kernel k(c.source, c.constants);
        EXPECT_FALSE(k.owner);
        // Compares the full text, so rewording a message means changing it here too.
        EXPECT_EQ(k.error, c.error);
    }
}

// ---- Bad input ----

// Mutants of the kernels above that the front end accepts, with random workgroup sizes and small
// or missing buffers: each is refused with a reason or runs (stopping at the budget at worst),
// never a crash.
TEST(ComputeExecutor, MutatedKernelsRunOrAreRefused) {
    // Pairs of text to find and text to put in its place. They match as plain substrings, not
    // tokens, so "0u" also hits the end of "1000u" and turns it into 1007u.
    static const char* const kSwaps[][2] = {
        {"+", "-"}, {"<", ">="}, {"0u", "7u"}, {"1u", "4294967295u"}, {"256", "255"}, {"128", "3"},
        {"i]", "i * 977u]"}, {"i +", "i * 65536u +"}, {"workgroupBarrier();", ""}, {"==", "!="}, {"% ", "/ "},
        {"atomicAdd", "atomicMax"}, {"4u", "4000000000u"}, {"part[i]", "part[i - 1u]"}};
    std::vector<std::string> seeds = {kAtomicKernel};
    for (const BufferCase& c : BufferCases()) seeds.emplace_back(c.source);
    // A fixed seed gives the same mutants on every run, so a failure can be repeated. Adding or
    // reordering table rows changes which mutants come out.
    std::mt19937 rng(20261217);
    int ran = 0, refused = 0;
    for (int n = 0; n < 160; ++n) {
        std::string s = seeds[rng() % seeds.size()];
        // One to three edits, each applied to the text the previous one left.
        for (int e = 1 + int(rng() % 3); e > 0; --e) {
            const auto& swap = kSwaps[rng() % (sizeof kSwaps / sizeof kSwaps[0])];
            std::vector<size_t> at;
            for (size_t p = s.find(swap[0]); p != std::string::npos; p = s.find(swap[0], p + 1)) at.push_back(p);
            // A pattern that does not occur is skipped, which also avoids a remainder by zero; a
            // seed may thus go through unchanged.
            if (!at.empty()) s.replace(at[rng() % at.size()], std::strlen(swap[0]), swap[1]);
        }
        // Prints the whole mutated source with any failure, since nothing else identifies the
        // mutant.
        SCOPED_TRACE(s);
        const double sizes[] = {0, 1, 3, 64, 96, 300, 1e9, -5};
        // Both constants go to every mutant, though no seed declares both. The count of runs
        // demanded at the end therefore needs a constant that matches no override to be tolerated.
        Kernel k(s, {{nullptr, "size", sizes[rng() % 8]}, {nullptr, "7", sizes[rng() % 8]}});
        if (!k.owner) {
            ++refused;
            continue;
        }
        // Zero-filled and often smaller than the kernel expects, sometimes empty, so many accesses
        // fall outside.
        Words a(rng() % 24), b(rng() % 300);
        const uint32_t groups[3] = {1 + uint32_t(rng() % 3), 1, 1};
        std::vector<Words*> bound = {&a, &b};
        if (rng() % 4 == 0) bound.clear();  // nothing bound: every access is out of range
        // Mutants have no expected output, so the buffers are not compared; a run that stops only
        // has to give a reason.
        if (!k.Run(bound, groups)) {
            EXPECT_NE(k.compute.error(k.compute.user), nullptr);
        }
        ++ran;
    }
    // Keeps the test from passing emptily, with every mutant refused or none.
    EXPECT_GT(ran, 20);
    EXPECT_GT(refused, 0);
}

}  // namespace compute_exec_tests
