// The executor's fused instructions and fast paths give what the instructions they stand for give:
// vector loads by a lane's index (all in range, and partly past the buffer's end), loop and switch
// exits taken by some lanes, constant arrays indexed by a loop counter and by lane, and products
// summed in the instruction that follows them. Each kernel runs on the wide lane code and on the
// baseline, against values worked out here.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Internal.h"
#include "webgpu/ComputeStage.h"
#include "webgpu/LaneBuiltins.h"
#include "wgsl/Program.h"
#include "wgsl/Wgsl.h"

namespace executor_fused_tests {

using Words = std::vector<uint32_t>;

// Runs `main` of `source` as one workgroup over storage buffers at group 0, bindings 0, 1, ...; the
// slot sizes are the vectors' byte sizes. Empty text when it ran, else why not.
std::string RunOnce(const std::string& source, std::vector<Words*> buffers) {
    tw::wgsl::CheckResult checked = tw::wgsl::Check(source);
    if (!checked.ok()) return checked.FirstError();
    auto program = std::shared_ptr<const tw::wgsl::Program>(std::move(checked.program));
    const tw::wgsl::EntryPoint* entry = program->FindEntryPoint("main");
    if (!entry) return "no entry point main";
    tw::gpu::ComputeProgram compute;
    std::string error;
    std::shared_ptr<void> owner = tw::gpu::MakeComputeProgram(program, *entry, "fused", compute, error);
    if (!owner) return error;
    auto resources = std::make_unique<TwgpuResources>();
    for (size_t i = 0; i < buffers.size(); ++i) {
        resources->at(0, uint32_t(i)).data = reinterpret_cast<const uint8_t*>(buffers[i]->data());
        resources->at(0, uint32_t(i)).size = buffers[i]->size() * 4;
    }
    tw::gpu::ComputeDispatch dispatch;
    dispatch.resources = resources.get();
    return compute.run(dispatch, 0, 1, compute.user) ? "" : "the run stopped";
}

struct Case {
    const char* name;
    const char* source;  // reads binding 0 (`in`), writes binding 1 (`out`)
    Words in;
    size_t outWords;
    Words (*expected)(const Words& in);
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Lane l reads vector (l * 7) % 13 of `in` and writes its four words.
constexpr const char* kVectorLoads = R"(
    @group(0) @binding(0) var<storage, read> in: array<vec4u>;
    @group(0) @binding(1) var<storage, read_write> out: array<u32>;
    @compute @workgroup_size(64)
    fn main(@builtin(local_invocation_index) l: u32) {
        let v = in[(l * 7u) % 13u];
        out[l * 4u] = v.x;
        out[l * 4u + 1u] = v.y;
        out[l * 4u + 2u] = v.z;
        out[l * 4u + 3u] = v.w;
    })";

Words VectorLoads(const Words& in) {
    Words out(256);
    for (uint32_t l = 0; l < 64; ++l)
        for (uint32_t k = 0; k < 4; ++k) {
            const size_t word = size_t((l * 7) % 13) * 4 + k;
            out[l * 4 + k] = word < in.size() ? in[word] : 0u;  // words past the end read zero
        }
    return out;
}

Words Counting(uint32_t count) {
    Words w(count);
    for (uint32_t i = 0; i < count; ++i) w[i] = 1000 + i;
    return w;
}

// Lane l loops l % 9 times; in a third of the steps the even lanes leave a switch early (and so
// add 1), the odd ones add 2. A lane-dependent break inside an if also ends the loop for lanes
// past 40 after their third step; a while loop then runs a lane-dependent number of times.
constexpr const char* kExits = R"(
    @group(0) @binding(0) var<storage, read> in: array<u32>;
    @group(0) @binding(1) var<storage, read_write> out: array<u32>;
    fn steps(l: u32) -> u32 {
        var total = 0u;
        var i = 0u;
        loop {
            if (i >= l % 9u) { break; }
            var add = 1u;
            switch (i % 3u) {
                case 0u: {
                    if (l % 2u == 0u) { break; }
                    add = 2u;
                }
                default: {}
            }
            total += add;
            i += 1u;
            if (l > 40u) {
                if (i == 3u) { break; }
            }
        }
        var j = 0u;
        while (j < l % 5u) { j += 2u; }
        return total * 16u + i + j * 1024u;
    }
    @compute @workgroup_size(128)
    fn main(@builtin(local_invocation_index) l: u32) {
        _ = &in;
        out[l] = steps(l);
    })";

Words Exits(const Words&) {
    Words out(128);
    for (uint32_t l = 0; l < 128; ++l) {
        uint32_t total = 0, i = 0;
        while (i < l % 9) {
            total += i % 3 == 0 && l % 2 == 1 ? 2 : 1;
            ++i;
            if (l > 40 && i == 3) break;
        }
        uint32_t j = 0;
        while (j < l % 5) j += 2;
        out[l] = total * 16 + i + j * 1024;
    }
    return out;
}

// A constant array indexed by a loop counter (one index for every lane) and by lane.
constexpr const char* kConstantArray = R"(
    @group(0) @binding(0) var<storage, read> in: array<u32>;
    @group(0) @binding(1) var<storage, read_write> out: array<u32>;
    @compute @workgroup_size(64)
    fn main(@builtin(local_invocation_index) l: u32) {
        let w = array<u32, 5>(3u, 5u, 7u, 11u, 13u);
        var s = 0u;
        for (var k = 0u; k < 5u; k++) {
            s += w[k] * w[(l + k) % 5u] + in[k];
        }
        out[l] = s;
    })";

Words ConstantArray(const Words& in) {
    const uint32_t w[5] = {3, 5, 7, 11, 13};
    Words out(64);
    for (uint32_t l = 0; l < 64; ++l)
        for (uint32_t k = 0; k < 5; ++k) out[l] += w[k] * w[(l + k) % 5] + in[k];
    return out;
}

// Products added to and subtracted from a third value in both orders, one of them the first value
// of a variable: each step rounds on its own, as the two instructions do.
constexpr const char* kProductSums = R"(
    @group(0) @binding(0) var<storage, read> in: array<u32>;
    @group(0) @binding(1) var<storage, read_write> out: array<u32>;
    @compute @workgroup_size(64)
    fn main(@builtin(local_invocation_index) l: u32) {
        let a = bitcast<f32>(in[l]);
        let b = bitcast<f32>(in[(l + 1u) % 64u]);
        let c = bitcast<f32>(in[(l + 7u) % 64u]);
        var v = a * b + c;
        v += 1.0;
        out[l * 4u] = bitcast<u32>(v);
        out[l * 4u + 1u] = bitcast<u32>(c - a * b);
        out[l * 4u + 2u] = bitcast<u32>(a * b - c);
        out[l * 4u + 3u] = bitcast<u32>(c + b * a);
    })";

Words ProductSums(const Words& in) {
    auto f = [&](uint32_t i) { return std::bit_cast<float>(in[i % 64]); };
    Words out(256);
    for (uint32_t l = 0; l < 64; ++l) {
        const float a = f(l), b = f(l + 1), c = f(l + 7);
        volatile float ab = a * b, ba = b * a;  // rounded before the sum, whatever the compiler's flags
        out[l * 4] = std::bit_cast<uint32_t>((ab + c) + 1.0f);
        out[l * 4 + 1] = std::bit_cast<uint32_t>(c - ab);
        out[l * 4 + 2] = std::bit_cast<uint32_t>(ab - c);
        out[l * 4 + 3] = std::bit_cast<uint32_t>(c + ba);
    }
    return out;
}

// Floats whose products and sums round: thirds and sevenths of both signs and several sizes.
Words Fractions() {
    Words w(64);
    for (uint32_t i = 0; i < 64; ++i)
        w[i] = std::bit_cast<uint32_t>((float(i) - 31.0f) / 3.0f * (i % 2 ? 1e-3f : 7e4f) + 1.0f / 7.0f);
    return w;
}

class ExecutorFused : public ::testing::TestWithParam<Case> {
protected:
    void TearDown() override { tw::gpu::UseWideLaneBuiltins(true); }
};

TEST_P(ExecutorFused, WideAndBaselineGiveTheInstructionsResults) {
    const Case& c = GetParam();
    const Words expected = c.expected(c.in);
    for (bool wide : {true, false}) {
        tw::gpu::UseWideLaneBuiltins(wide);
        Words in = c.in, out(c.outWords, 0xDEADBEEFu);
        ASSERT_EQ(RunOnce(c.source, {&in, &out}), "") << c.name;
        EXPECT_EQ(out, expected) << c.name << (wide ? " (wide)" : " (baseline)");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExecutorFused,
    ::testing::Values(Case{"vector loads within the buffer", kVectorLoads, Counting(52), 256, VectorLoads},
                      // 10 vectors and two words: vector 10 is half there, 11 and 12 are past the end
                      Case{"vector loads past the end", kVectorLoads, Counting(42), 256, VectorLoads},
                      Case{"loop and switch exits", kExits, Counting(4), 128, Exits},
                      Case{"constant array", kConstantArray, Counting(5), 64, ConstantArray},
                      Case{"products added and subtracted", kProductSums, Fractions(), 256, ProductSums}),
    [](const ::testing::TestParamInfo<Case>& info) { return "Case" + std::to_string(info.index); });

}  // namespace executor_fused_tests
