// The shader executor run directly on fragment batches: control flow over divergent lanes, memory,
// robust access, arithmetic as WGSL defines it, and the instruction budget.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Internal.h"
#include "webgpu/Executor.h"
#include "wgsl/Program.h"
#include "wgsl/Wgsl.h"

namespace exec_tests {

using tw::gpu::kLanes;

// A module with a pass-through vertex stage and the fragment body under test; the fragment input
// `v` is (lane, lane % 4, 0.5, 1).
std::string Module(const std::string& globals, const std::string& body) {
    // The globals land at module scope and the body inside fs, so a body must return a vec4f on
    // its own. The vertex stage is there to complete the pair that MakeBatchProgram is given; the
    // runner below never runs it and fills the varyings itself.
    return globals +
           "\nstruct VOut { @builtin(position) p: vec4f, @location(0) v: vec4f }\n"
           "@vertex fn vs(@location(0) a: vec4f) -> VOut { var o: VOut; o.p = a; o.v = a; return o; }\n"
           "@fragment fn fs(@location(0) v: vec4f) -> @location(0) vec4f {\n" +
           body + "\n}\n";
}

// What one fragment batch left behind. The error text is filled in only when the run failed, and
// bit l of kept stands for lane l.
struct ExecRan {
    bool ok = false;
    std::string error;
    tw::gpu::LaneMask kept = 0;
    std::vector<std::array<float, 4>> colour;  // per lane
};

// Compiles a module once and can then run its fragment stage. If checking or building fails, owner
// stays null and error says why, so tests look at owner before they call Fragment.
struct ExecRunner {
    std::shared_ptr<const tw::wgsl::Program> program;
    std::shared_ptr<void> owner;
    tw::gpu::BatchProgram batch;
    std::string error;

    explicit ExecRunner(const std::string& source) {
        tw::wgsl::CheckResult checked = tw::wgsl::Check(source);
        if (!checked.ok()) {
            error = checked.FirstError();
            return;
        }
        // Takes the program out of the check result and shares it, because both stages are built
        // from the same program and the runner keeps it for as long as the batch.
        program = std::shared_ptr<const tw::wgsl::Program>(std::move(checked.program));
        const tw::wgsl::EntryPoint* vs = program->FindEntryPoint("vs");
        const tw::wgsl::EntryPoint* fs = program->FindEntryPoint("fs");
        // Both entry points are dereferenced or passed on without a test, which relies on the
        // source coming from Module. The name "test" turns up in the text of run-time errors.
        owner = tw::gpu::MakeBatchProgram(program, *vs, program, fs, "test", batch, error);
    }

    ExecRan Fragment(const TwgpuResources* resources = nullptr) {
        auto in = std::make_unique<tw::gpu::FragmentBatch>();
        auto out = std::make_unique<tw::gpu::FragmentResults>();
        // One row of kLanes floats per component, so component c of lane l is at c * kLanes + l.
        // With 64 lanes, lane 5 has its x at 5 and its y at 69. The batch keeps just a pointer to
        // this, so the vector must live until the call returns.
        std::vector<float> varyings(4 * kLanes);
        for (uint32_t l = 0; l < kLanes; ++l) {
            varyings[l] = float(l);
            varyings[kLanes + l] = float(l % 4);
            varyings[2 * kLanes + l] = 0.5f;
            varyings[3 * kLanes + l] = 1.0f;
            in->x[l] = in->y[l] = in->z[l] = in->w[l] = 0.0f;
        }
        // 16 quads of four fragments fill all 64 lanes, and the live mask below switches every one
        // of them on.
        in->quads = 16;
        in->live = ~tw::gpu::LaneMask(0);
        in->varyings = varyings.data();
        in->resources = resources;
        ExecRan r;
        r.ok = batch.fragment(*in, *out, batch.user);
        // The error pointer is tested first because a failed run may have no text to copy.
        if (!r.ok && batch.error(batch.user)) r.error = batch.error(batch.user);
        r.kept = out->kept;
        r.colour.resize(kLanes);
        // Colours are indexed by target, component and lane, and are stored as raw 32-bit words. A
        // float output therefore has to be read back through its bits and not converted.
        for (uint32_t l = 0; l < kLanes; ++l)
            for (int c = 0; c < 4; ++c) r.colour[l][size_t(c)] = std::bit_cast<float>(out->colours[0][c][l]);
        return r;
    }
};

struct ExecCase {
    const char* name;
    const char* globals;
    const char* body;
    std::function<std::array<float, 4>(int lane)> expect;
};

int LoopCase(int lane) {  // the loop/continuing case, as C++
    unsigned i = 0, n = 0;
    // The shader's "break if" comes after the increment, so the body runs at least once: lane 0
    // still ends with i = 1 and gives 1.
    do {
        // The shader's continue jumps to the continuing block, so i goes from 3 to 5 in one step
        // and neither 3 nor 4 is added to n. Lane 5 adds 0, 1 and 2, ends with i = 5 and gives
        // 3005.
        if (i == 3) ++i;
        else n += i;
        ++i;
    } while (!(i >= unsigned(lane)));
    // Packs both counters into one float. The largest value, for lane 63, is 1946063, well below
    // 2^24, so the float holds it exactly.
    return int(n) * 1000 + int(i);
}

TEST(ShaderExecutor, RunsControlFlowAndArithmeticPerLane) {
    // Each expectation works out in plain C++ what one lane should return. Conditions and loop
    // counts mostly depend on v, so lanes of the same batch take different paths and a mask that
    // is wrong or not restored shows up in some lane.
    const ExecCase cases[] = {
        {"arithmetic", "", "return vec4f(v.x * 2.0 + 1.0, v.y - v.x, v.x / 4.0, 1.0);",
         [](int l) { return std::array<float, 4>{l * 2.0f + 1, float(l % 4) - l, l / 4.0f, 1}; }},
        {"if chain", "",
         "var c = vec4f(0.0); if (v.x < 10.0) { c.x = 1.0; } else if (v.x < 20.0) { c.y = 1.0; } else { c.z = 1.0; }"
         " return c;",
         [](int l) { return std::array<float, 4>{l < 10 ? 1.f : 0.f, l >= 10 && l < 20 ? 1.f : 0.f, l >= 20 ? 1.f : 0.f, 0}; }},
        {"for with break and continue", "",
         "var s = 0.0; for (var i = 0; i < 100; i++) { if (f32(i) >= v.x) { break; } if (i % 2 == 0) { continue; }"
         " s += f32(i); } return vec4f(s, 0.0, 0.0, 1.0);",
         [](int l) {
             // The shader skips even i and leaves at i >= lane, which is the sum of the odd
             // numbers below the lane: lane 6 gives 1 + 3 + 5 = 9.
             float s = 0;
             for (int i = 1; i < l; i += 2) s += float(i);
             return std::array<float, 4>{s, 0, 0, 1};
         }},
        {"loop with continuing and break if", "",
         "var i = 0u; var n = 0u; loop { if (i == 3u) { i++; continue; } n += i;"
         " continuing { i++; break if i >= u32(v.x); } } return vec4f(f32(n * 1000u + i), 0.0, 0.0, 1.0);",
         [](int l) { return std::array<float, 4>{float(LoopCase(l)), 0, 0, 1}; }},
        {"switch", "",
         "var c = 0.0; switch (u32(v.x) % 4u) { case 0u: { return vec4f(9.0); } case 1u, 2u: { c = 2.0; }"
         " default: { c = 3.0; if (v.x > 30.0) { break; } c = 4.0; } } return vec4f(c, 0.0, 0.0, 1.0);",
         [](int l) {
             // Lanes divisible by 4 return from inside the switch, so they must not be touched by
             // the code after it. Lane 27 reaches the end of the default case and gives 4, while
             // lane 31 breaks out before that and keeps 3.
             if (l % 4 == 0) return std::array<float, 4>{9, 9, 9, 9};
             float c = l % 4 == 3 ? (l > 30 ? 3.f : 4.f) : 2.f;
             return std::array<float, 4>{c, 0, 0, 1};
         }},
        {"function with a pointer and an early return",
         "fn bump(p: ptr<function, f32>, k: f32) -> f32 { if (k > 5.0) { return 100.0; } *p = *p + k; return 1.0; }",
         "var a = 1.0; let r = bump(&a, v.x); return vec4f(a, r, 0.0, 1.0);",
         [](int l) { return l > 5 ? std::array<float, 4>{1, 100, 0, 1} : std::array<float, 4>{1.f + l, 1, 0, 1}; }},
        {"a read before a call that writes the variable keeps its value",
         "fn grow(p: ptr<function, f32>) -> f32 { *p = *p + 10.0; return 1.0; }",
         "var x = v.x; let s = x + grow(&x); let t = vec2f(x, grow(&x)); return vec4f(s, t.x, x, 1.0);",
         [](int l) { return std::array<float, 4>{l + 1.0f, l + 10.0f, l + 20.0f, 1}; }},
        {"private array written and read through lane indices",
         "var<private> g: array<f32, 4> = array<f32, 4>(10.0, 20.0, 30.0, 40.0);",
         "g[u32(v.y)] = 5.0; let i = u32(v.x); return vec4f(g[0], g[1], g[i % 4u], g[i]);",
         [](int l) {  // an index past the end reads the last element, one robust access allows
             // Lane 9 writes 5 to g[1], then reads g[0] = 10, g[1] = 5, g[1] again and, for index
             // 9, the last element 40. Each lane needs its own copy of the array, or the writes
             // would mix.
             float g[4] = {10, 20, 30, 40};
             g[l % 4] = 5;
             return std::array<float, 4>{g[0], g[1], g[l % 4], g[std::min(l, 3)]};
         }},
        {"structs and matrices", "struct S { a: f32, b: vec2f }",
         "let m = mat2x2f(1.0, 2.0, 3.0, 4.0); let r = m * vec2f(v.x, 1.0); var s = S(v.x, vec2f(2.0, 3.0));"
         " s.b.y = s.a; let t = vec2f(1.0, v.x) * m; return vec4f(r.x + s.b.x, r.y, s.b.y, t.y);",
         [](int l) { return std::array<float, 4>{1.f * l + 3 + 2, 2.f * l + 4, float(l), 3 + 4.f * l}; }},
        {"integer division as WGSL defines it", "",
         "let a = i32(v.x) - 32; let z = i32(v.w) - 1; let m = -2147483647 - i32(v.w);"
         " return vec4f(f32(a / z), f32(a % z), f32(m / (z - 1)), f32(7 / (i32(v.y) - 1)));",
         [](int l) {
             // The divisors come from v, so the divisions happen at run time. WGSL gives a / 0 = a
             // and a % 0 = 0, and the smallest i32 divided by -1 stays as it is. Lane 0 divides 7
             // by -1, and lane 1 divides by zero and gets 7, which C++ must handle apart because
             // it leaves that division undefined.
             int d = l % 4 - 1;
             return std::array<float, 4>{float(l - 32), 0, -2147483648.0f, float(d == 0 ? 7 : 7 / d)};
         }},
        {"conversions saturate", "",
         "return vec4f(f32(u32(-v.x)), f32(i32(v.x * 1e10)), f32(bool(v.y)), f32(vec2u(v.xy).y));",
         [](int l) {
             // A negative float becomes 0 as u32. Lane 1 turns 1e10 into an i32, which stops at
             // 2147483520, the largest float below 2^31; lane 0 has nothing to clamp.
             return std::array<float, 4>{0, l ? 2147483520.0f : 0.f, l % 4 ? 1.f : 0.f, float(l % 4)};
         }},
    };
    for (const ExecCase& c : cases) {
        ExecRunner r(Module(c.globals, c.body));
        // Must come before the run: without an owner the batch has no program to call. The message
        // carries the checker's or builder's error.
        ASSERT_TRUE(r.owner) << c.name << ": " << r.error;
        ExecRan ran = r.Fragment();
        ASSERT_TRUE(ran.ok) << c.name;
        for (int l = 0; l < int(kLanes); ++l)
            ASSERT_EQ(ran.colour[size_t(l)], c.expect(l)) << c.name << " lane " << l;
    }
}

TEST(ShaderExecutor, DiscardKeepsTheOtherLanes) {
    ExecRunner r(Module("", "if (v.y == 2.0) { discard; } return v;"));
    ASSERT_TRUE(r.owner) << r.error;
    ExecRan ran = r.Fragment();
    ASSERT_TRUE(ran.ok);
    // v.y is lane % 4, so lanes 2, 6, 10 and so on are discarded. That is bit 2 of every group of
    // four, a hexadecimal 4 in each digit, and the kept mask is its complement.
    EXPECT_EQ(ran.kept, ~0x4444444444444444ull);
    EXPECT_EQ(ran.colour[5][0], 5.0f);
}

TEST(ShaderExecutor, BuffersReadZeroAndDropWritesPastTheirEnd) {
    const char* globals =
        "struct U { scale: f32, m: mat3x3f }\n"
        "@group(0) @binding(0) var<uniform> u: U;\n"
        "@group(0) @binding(1) var<storage, read_write> out: array<u32>;\n";
    // Every lane writes its own word, so lanes from 16 on aim past the bound range. The read at i
    // + 100 is out of range for all lanes, and the last term indexes a matrix column by lane.
    const char* body =
        "let i = u32(v.x); out[i] = i * 3u + 1u;\n"
        "return vec4f(u.scale * v.x + u.m[1][2], f32(arrayLength(&out)), f32(out[i + 100u]), f32(u.m[i][0]));";
    ExecRunner r(Module(globals, body));
    ASSERT_TRUE(r.owner) << r.error;
    // The uniform block: scale at 0, the matrix's columns at 16, 32, 48 (16 bytes apart).
    float uniform[16] = {2.0f};
    // Float 4 is byte 16, where the first column starts. A mat3x3f column has 12 bytes of data but
    // takes 16, so columns begin at floats 4, 8 and 12, and m[1][2] is float 10.
    uniform[4 + 0] = 7.0f;  // m[0][0]
    uniform[8 + 0] = 8.0f;  // m[1][0]
    uniform[8 + 2] = 0.5f;  // m[1][2]
    uniform[12 + 0] = 9.0f;
    std::vector<uint32_t> storage(20, 0xABCDu);  // 16 words bound, 4 guard words after them
    auto resources = std::make_unique<TwgpuResources>();
    resources->at(0, 0).data = reinterpret_cast<const uint8_t*>(uniform);
    resources->at(0, 0).size = sizeof uniform;
    resources->at(0, 1).data = reinterpret_cast<const uint8_t*>(storage.data());
    // The size is in bytes and leaves out the four guard words. The shader's arrayLength comes
    // from it, 64 / 4 = 16.
    resources->at(0, 1).size = 16 * 4;
    ExecRan ran = r.Fragment(resources.get());
    ASSERT_TRUE(ran.ok);
    // The shader wrote straight into the vector, so it can be checked here without copying
    // anything back. Lane 15, for example, left 46.
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(storage[i], i * 3 + 1) << i;
    // The guard words lie right behind the bound range, so a write that was not dropped would show
    // here first.
    for (uint32_t i = 16; i < 20; ++i) EXPECT_EQ(storage[i], 0xABCDu) << i;
    for (int l = 0; l < int(kLanes); ++l) {
        // Matrix columns past the third are clamped to the last one: some column of the matrix.
        float column = l == 0 ? 7.0f : l == 1 ? 8.0f : 9.0f;
        // The first component is scale * lane plus m[1][2], the second is the array's length in
        // words, and the third is the out-of-range read, which gives 0.
        EXPECT_EQ(ran.colour[size_t(l)], (std::array<float, 4>{2.0f * l + 0.5f, 16, 0, column})) << l;
    }
}

TEST(ShaderExecutor, AnEndlessLoopStopsAtTheBudgetWithItsError) {
    // v.x is at most 63, so no lane ever leaves the loop. The condition still depends on an input,
    // so the loop does have an exit.
    ExecRunner r(Module("", "var n = 0u; loop { n += 1u; if (v.x > 1000.0) { break; } } return vec4f(f32(n));"));
    ASSERT_TRUE(r.owner) << r.error;
    ExecRan ran = r.Fragment();
    EXPECT_FALSE(ran.ok);
    EXPECT_NE(ran.error.find("shader \"test\": the fragment stage ran past its instruction budget"), std::string::npos)
        << ran.error;
    // A bounded loop of the same shape is not stopped.
    ExecRunner bounded(Module("", "var n = 0u; loop { n += 1u; if (n > 1000u) { break; } } return vec4f(f32(n));"));
    ExecRan fine = bounded.Fragment();
    EXPECT_TRUE(fine.ok);
    // The break comes after the increment, so n is 1001 when the test n > 1000 first holds.
    EXPECT_EQ(fine.colour[0][0], 1001.0f);
}

TEST(ShaderExecutor, VertexOutputsFillVaryingRowsByLocationAndOverridesTakeThePipelineConstants) {
    const char* source = R"(
override scale: f32 = 1.0;
@id(3) override shift: u32 = 0u;
struct VOut {
    @location(2) @interpolate(flat) id: u32,
    @builtin(position) p: vec4f,
    @location(0) uv: vec2f,
}
@vertex fn vs(@builtin(vertex_index) v: u32, @builtin(instance_index) i: u32, @location(1) a: vec2f) -> VOut {
    var o: VOut;
    o.p = vec4f(a * scale, 0.0, 1.0);
    o.uv = vec2f(f32(v), f32(i));
    o.id = v + shift;
    return o;
}
@fragment fn fs(@location(0) uv: vec2f, @location(2) @interpolate(flat) id: u32) -> @location(0) vec4u {
    return vec4u(u32(uv.x), u32(uv.y), id, 7u);
}
)";
    tw::wgsl::CheckResult checked = tw::wgsl::Check(source);
    ASSERT_TRUE(checked.ok()) << checked.FirstError();
    std::shared_ptr<const tw::wgsl::Program> program(std::move(checked.program));
    tw::gpu::BatchProgram batch;
    std::string error;
    // An override without an id is set by its name. One with an @id is set by that number written
    // as text, hence "3" for shift.
    WGPUConstantEntry constants[2] = {{nullptr, "scale", 2.0}, {nullptr, "3", 100.0}};
    auto owner = tw::gpu::MakeBatchProgram(program, *program->FindEntryPoint("vs"), program,
                                           program->FindEntryPoint("fs"), "io", batch, error, constants, 2);
    ASSERT_TRUE(owner) << error;
    // Location 0 takes rows 0-1, location 2 row 2; the integer row is flat.
    ASSERT_EQ(batch.varyingCount, 3u);
    EXPECT_EQ(batch.interpolation[0], tw::gpu::Interpolation::Perspective);
    EXPECT_EQ(batch.interpolation[2], tw::gpu::Interpolation::Flat);
    auto in = std::make_unique<tw::gpu::VertexBatch>();
    auto out = std::make_unique<tw::gpu::VertexResults>();
    // Clears the whole batch, so attributes and lanes that are not filled in below are zero and
    // not leftover memory.
    std::memset(static_cast<void*>(in.get()), 0, sizeof *in);
    // Three vertices are enough, and results are read for those lanes only, although the inputs
    // are filled for all.
    in->count = 3;
    for (uint32_t l = 0; l < kLanes; ++l) {
        in->vertexIndex[l] = l + 10;
        in->instanceIndex[l] = 4;
        // Attributes are indexed by location, component and lane, so this is the x of
        // @location(1).
        in->attributes[1][0][l] = float(l);
        in->attributes[1][1][l] = 0.5f;
    }
    batch.vertex(*in, *out, batch.user);
    for (uint32_t l = 0; l < 3; ++l) {
        // The attribute is (lane, 0.5) and scale is 2 instead of its default 1, so x becomes 2 *
        // lane and y becomes 1.
        EXPECT_EQ(out->position[0][l], 2.0f * l);  // scaled by the pipeline's constant
        EXPECT_EQ(out->position[1][l], 1.0f);
        EXPECT_EQ(out->varyings[0][l], float(l + 10));
        EXPECT_EQ(out->varyings[1][l], 4.0f);
        EXPECT_EQ(std::bit_cast<uint32_t>(out->varyings[2][l]), l + 110);  // the bits of the u32, shifted by @id(3)
    }
    // The fragment stage reads the same rows and writes the integers as they are.
    auto fin = std::make_unique<tw::gpu::FragmentBatch>();
    auto fout = std::make_unique<tw::gpu::FragmentResults>();
    std::vector<float> rows(3 * kLanes);
    for (uint32_t l = 0; l < kLanes; ++l) {
        rows[l] = 3.0f;
        rows[kLanes + l] = 5.0f;
        // Varying rows are floats, so an integer travels as its bit pattern. Converting the number
        // to a float would change the bits that the shader reads back as u32.
        rows[2 * kLanes + l] = std::bit_cast<float>(0x12345u + l);
    }
    fin->quads = 16;
    fin->live = ~tw::gpu::LaneMask(0);
    fin->varyings = rows.data();
    ASSERT_TRUE(batch.fragment(*fin, *fout, batch.user));
    // The target is a vec4u, so the stored words are the integers themselves and need no cast.
    // Lane 9 has 3 and 5 from the uv rows, its own id from the flat row and the constant 7.
    EXPECT_EQ(fout->colours[0][0][9], 3u);
    EXPECT_EQ(fout->colours[0][1][9], 5u);
    EXPECT_EQ(fout->colours[0][2][9], 0x12345u + 9);
    EXPECT_EQ(fout->colours[0][3][9], 7u);
}

}  // namespace exec_tests
