// Bad input for the executor: every module of the case table, and mutants of them that the front
// end accepts, are lowered and run over a batch of lanes (no resources bound): a refusal with a
// reason or a run, never a crash or a hang.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <bit>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "webgpu/Executor.h"
#include "wgsl/Program.h"
#include "wgsl/Wgsl.h"

namespace executor_fuzz {

using namespace tw;

// Drives the executor with modules from the case table, random edits of them and a few extreme
// programs. Sources come from Seeds, pass through Mutate, and go to LowerAndRun, which checks
// them, builds a batch program for each vertex or fragment entry point and hands it to RunBatches.
// Shader results are not looked at: a run passes by returning, and a refusal passes when it gives
// a reason. The random numbers start from a fixed state, so the same table yields the same
// mutants.
struct Rng {
    // Must not start at zero: shifts and xors turn 0 into 0 again, and every number drawn would
    // then be 0.
    uint64_t state;
    uint64_t Next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        // The multiplication scrambles only the number handed out; the stored state keeps the
        // plain xorshift sequence.
        return state * 2685821657736338717ull;
    }
    // Gives a number from 0 to n - 1, and 0 for n = 0 to avoid a division by zero. A caller that
    // indexes with it still has to rule out an empty list.
    size_t Below(size_t n) { return n ? size_t(Next() % n) : 0; }
};

std::vector<std::string> Seeds() {
    std::ifstream in(WGSL_CASES_JSON);
    std::stringstream text;
    text << in.rdbuf();
    rapidjson::Document doc;
    doc.Parse(text.str().c_str());
    std::vector<std::string> seeds;
    // The length is passed along so that a source with a NUL character inside is not cut short
    // there.
    for (const auto& c : doc["cases"].GetArray()) seeds.emplace_back(c["source"].GetString(), c["source"].GetStringLength());
    return seeds;
}

// Token-level edits that keep many mutants valid: swapped numbers, operators and comparisons.
std::string Mutate(const std::string& seed, Rng& rng) {
    // Matching is on plain text, so a swap can land inside a longer token: the 0 of `10` may
    // become `17`. The last two pairs push integers to their limits; adding 4294967295u wraps
    // around and amounts to subtracting 1.
    static const char* const kSwaps[][2] = {{"+", "-"}, {"*", "/"}, {"<", ">="}, {"0", "7"}, {"1", "-1"},
                                            {"2", "0"}, {"break", "continue"}, {"&&", "||"}, {"==", "!="},
                                            {"%", "/"}, {"u)", "u + 4294967295u)"}, {"i)", "i - 2147483647i)"}};
    std::string s = seed;
    // Makes one to three edits, each on the result of the one before. A swap whose text does not
    // occur uses up its turn, so a mutant can equal its seed.
    for (int e = 1 + int(rng.Below(3)); e > 0; --e) {
        const auto& swap = kSwaps[rng.Below(sizeof kSwaps / sizeof kSwaps[0])];
        std::vector<size_t> at;
        for (size_t p = s.find(swap[0]); p != std::string::npos; p = s.find(swap[0], p + 1)) at.push_back(p);
        if (at.empty()) continue;
        s.replace(at[rng.Below(at.size())], std::strlen(swap[0]), swap[1]);
    }
    return s;
}

// A vertex stage that writes what the fragment entry point reads.
std::string FeedingVertexStage(const wgsl::EntryPoint& fragment) {
    std::string members = "@builtin(position) p: vec4f,";
    for (const wgsl::StageIO& in : fragment.inputs) {
        // A negative location cannot be written as @location(n), so such an input gets no member
        // in the struct.
        if (in.location < 0) continue;
        // Looks for the letters i or u in the type name: `vec2<i32>` has one, `vec4<f32>` has
        // neither. WGSL demands flat interpolation for integers passed between stages, and the
        // generated module would be refused without it.
        bool integer = wgsl::TypeName(in.type).find('i') != std::string::npos ||
                       wgsl::TypeName(in.type).find('u') != std::string::npos;
        members += " @location(" + std::to_string(in.location) + ")" + (integer ? " @interpolate(flat)" : "") + " m" +
                   std::to_string(in.location) + ": " + wgsl::TypeName(in.type) + ",";
    }
    return "struct FeedOut { " + members + " }\n@vertex fn feed() -> FeedOut { var o: FeedOut; return o; }\n";
}

void RunBatches(const gpu::BatchProgram& p) {
    auto vin = std::make_unique<gpu::VertexBatch>();
    auto vout = std::make_unique<gpu::VertexResults>();
    std::memset(static_cast<void*>(vin.get()), 0, sizeof *vin);
    vin->count = gpu::kLanes;
    for (uint32_t l = 0; l < gpu::kLanes; ++l) {
        vin->vertexIndex[l] = l;
        // Only attribute 0 gets values, rising by 1 per lane from -7.5, so lanes differ and both
        // signs occur. The other attributes stay zero.
        for (uint32_t c = 0; c < 4; ++c) vin->attributes[0][c][l] = float(l) - 7.5f;
    }
    p.vertex(*vin, *vout, p.user);
    // A program built from a vertex entry point alone has no fragment function to call.
    if (!p.fragment) return;
    auto fin = std::make_unique<gpu::FragmentBatch>();
    auto fout = std::make_unique<gpu::FragmentResults>();
    std::vector<float> varyings(TWGPU_MAX_VARYINGS * gpu::kLanes);
    // Runs from -60 * 0.37 = -22.2 to 70 * 0.37 = 25.9 and passes through 0, so comparisons on
    // varyings split the lanes.
    for (size_t i = 0; i < varyings.size(); ++i) varyings[i] = float(int(i % 131) - 60) * 0.37f;
    fin->quads = 16;
    // Bits 0 to 3 and bit 63 are clear, so the program runs with a partly filled mask and not just
    // with every lane on.
    fin->live = 0x7FFF'FFFF'FFFF'FFF0ull;
    for (uint32_t l = 0; l < gpu::kLanes; ++l) {
        // Lanes cover an 8 by 8 block of pixel centres; lane 10 gets x = 2.5 and y = 1.5.
        fin->x[l] = float(l % 8) + 0.5f;
        fin->y[l] = float(l / 8) + 0.5f;
        fin->z[l] = 0.5f;
        fin->w[l] = 1.0f;
    }
    // The batch only borrows this pointer, so `varyings` has to outlive the fragment call.
    fin->varyings = varyings.data();
    p.fragment(*fin, *fout, p.user);
}

// Lowers and runs every vertex and fragment entry point of an accepted module.
void LowerAndRun(const std::string& source) {
    wgsl::CheckResult checked = wgsl::Check(source);
    if (!checked.ok()) return;
    // The move empties `checked`, so from here on the module is reached through `program`, which
    // can be shared with the batch program.
    std::shared_ptr<const wgsl::Program> program(std::move(checked.program));
    for (const wgsl::EntryPoint& e : program->entryPoints) {
        gpu::BatchProgram batch;
        std::string error;
        std::shared_ptr<void> owner;
        if (e.stage == wgsl::Stage::Vertex) {
            owner = gpu::MakeBatchProgram(program, e, nullptr, nullptr, "fuzz", batch, error);
        } else if (e.stage == wgsl::Stage::Fragment) {
            // A fragment entry point is built together with a vertex stage, so one is generated to
            // match its inputs. If the front end refuses that stage, the entry point is skipped.
            wgsl::CheckResult feed = wgsl::Check(FeedingVertexStage(e));
            if (!feed.ok()) continue;
            std::shared_ptr<const wgsl::Program> vs(std::move(feed.program));
            // Entry point 0 is `feed`, the only one in the generated module.
            owner = gpu::MakeBatchProgram(vs, vs->entryPoints[0], program, &e, "fuzz", batch, error);
        } else {
            continue;
        }
        // A null owner means the program was refused. Otherwise it stays in scope until RunBatches
        // has returned.
        if (!owner) {
            EXPECT_FALSE(error.empty()) << source;
            continue;
        }
        RunBatches(batch);
    }
}

TEST(ExecutorFuzz, CaseModulesAndTheirMutantsLowerAndRun) {
    std::vector<std::string> seeds = Seeds();
    // With no seeds the test would check nothing, and the loop below would index an empty list.
    ASSERT_FALSE(seeds.empty());
    for (const std::string& s : seeds) LowerAndRun(s);
    Rng rng{0xD1B54A32D192ED03ull};
    for (int i = 0; i < 1500; ++i) {
        LowerAndRun(Mutate(seeds[rng.Below(seeds.size())], rng));
        if (HasFatalFailure()) return;
    }
}

TEST(ExecutorFuzz, PathologicalProgramsEndInARefusalOrARun) {
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    // Calls that double at every level: inlining stops at the size bound.
    std::string doubling;
    // Each of the 40 levels calls the next one twice, so expanding every call would make 2^40
    // copies of `d40` from a few kilobytes of source.
    for (int i = 0; i < 40; ++i)
        doubling += "fn d" + std::to_string(i) + "(x: f32) -> f32 { return d" + std::to_string(i + 1) + "(x) + d" +
                    std::to_string(i + 1) + "(x * 2.0); }\n";
    doubling += "fn d40(x: f32) -> f32 { return x; }\n";
    std::string chain;
    // Here each function calls the next just once, so the code grows slowly but the calls go 500
    // levels deep.
    for (int i = 0; i < 500; ++i)
        chain += "fn g" + std::to_string(i) + "(x: f32) -> f32 { return g" + std::to_string(i + 1) + "(x + 1.0); }\n";
    chain += "fn g500(x: f32) -> f32 { return x; }\n";
    // The nested loops end because x only grows: at p.x = 2.5 the third loop breaks at x = 3, then
    // the two around it at 4 and 5, so lanes leave at different depths. The last two programs
    // index far out of range; in the storage one, element 1073741824 of 16 bytes lies at 2^34,
    // which would wrap to 0 in a 32-bit offset.
    const std::vector<std::string> cases = {
        doubling + "@fragment fn fs() -> @location(0) vec4f { return vec4f(d0(1.0)); }",
        chain + "@fragment fn fs() -> @location(0) vec4f { return vec4f(g0(1.0)); }",
        "@fragment fn fs(@builtin(position) p: vec4f) -> @location(0) vec4f { var x = 0.0; " +
            repeat("loop { x += 1.0; if (x > p.x) { break; } ", 8) + repeat("}", 8) + " return vec4f(x); }",
        "@fragment fn fs(@builtin(position) p: vec4f) -> @location(0) vec4f { var a: array<f32, 8>; "
        "a[i32(p.x) - 100] = 1.0; return vec4f(a[u32(p.y) * 4000000000u], a[i32(p.y) - 9], 0.0, 1.0); }",
        "@group(0) @binding(0) var<storage, read_write> s: array<vec4f>;\n"
        "@fragment fn fs(@builtin(position) p: vec4f) -> @location(0) vec4f { s[u32(p.x) * 1073741824u] = p;"
        " return s[4294967295u] + vec4f(f32(arrayLength(&s))); }",
    };
    // LowerAndRun returns quietly when Check refuses a source, so a new row has to be valid WGSL
    // to reach the executor at all.
    for (const std::string& s : cases) LowerAndRun(s);
}

}  // namespace executor_fuzz
