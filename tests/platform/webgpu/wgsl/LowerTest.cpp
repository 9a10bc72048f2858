// Lowering to the linear form: what is folded, what is dropped, and what cannot run.
#include <gtest/gtest.h>

#include <string>

#include "wgsl/Ir.h"
#include "wgsl/Program.h"
#include "wgsl/Wgsl.h"

namespace lower_tests {

using namespace tw::wgsl;

// The error holds either the checker's first error or the reason lowering gave. The dump is filled
// after a failed lowering too, but stays empty when the check fails.
struct Lowered {
    bool ok = false;
    std::string error, dump;
    ir::Function fn;
};

// Checks, then lowers one entry point. A source that fails the check returns early, before the
// program is dereferenced. The entry must name an entry point of the source, because the lookup
// result is dereferenced without a test.
Lowered LowerEntry(const std::string& source, const char* entry) {
    Lowered out;
    CheckResult checked = Check(source);
    if (!checked.ok()) {
        out.error = checked.FirstError();
        return out;
    }
    out.ok = ir::Lower(*checked.program, *checked.program->FindEntryPoint(entry), out.fn, out.error);
    out.dump = ir::Dump(out.fn);
    return out;
}

// Counts the dump lines that begin with op. The added space stops a match on a longer name with
// the same start, and the line-start test skips matches further along a line.
size_t Count(const std::string& dump, const std::string& op) {
    size_t n = 0;
    for (size_t at = dump.find(op + " "); at != std::string::npos; at = dump.find(op + " ", at + 1))
        if (at == 0 || dump[at - 1] == '\n') ++n;
    return n;
}

TEST(WgslLower, FoldsConstantsAndDropsDeadCode) {
    Lowered l = LowerEntry(R"(
fn unused_helper(x: f32) -> f32 { return sin(x); }
@fragment fn fs(@location(0) v: vec4f) -> @location(0) vec4f {
    let unread = v * 7.0;
    if (false) { return vec4f(sin(v.x)); }
    let k = 2.0;
    let m = k + 1.0;
    if (v.x > 0.0) { return vec4f(v.x * m); }
    return vec4f(0.0);
    return vec4f(sin(v.y));
}
)", "fs");
    ASSERT_TRUE(l.ok) << l.error;
    EXPECT_EQ(Count(l.dump, "Builtin"), 0u) << l.dump;  // no sin: the branch, the unused helper, the dead return
    EXPECT_EQ(Count(l.dump, "AddF"), 0u) << l.dump;     // k + 1.0 folded
    // The one left is v.x * m, with m folded to 3.0.
    EXPECT_EQ(Count(l.dump, "MulF"), 1u) << l.dump;     // v * 7.0 is never read
    // The return under if (false) and the one after the final return are gone, which leaves two of
    // four.
    EXPECT_EQ(Count(l.dump, "Return"), 2u) << l.dump;
}

TEST(WgslLower, InlinesCallsAndKeepsStructuredControlFlow) {
    // The early return in twice must leave only the inlined body, not the entry point or the loop
    // around it.
    Lowered l = LowerEntry(R"(
fn twice(x: f32) -> f32 { if (x < 0.0) { return 0.0; } return x * 2.0; }
@fragment fn fs(@location(0) v: vec4f) -> @location(0) vec4f {
    var s = 0.0;
    for (var i = 0; i < 4; i++) { if (i == 2) { continue; } s += twice(v.x); }
    return vec4f(s);
}
)", "fs");
    ASSERT_TRUE(l.ok) << l.error;
    EXPECT_EQ(Count(l.dump, "Func"), 2u);  // the entry point and the inlined call
    EXPECT_EQ(Count(l.dump, "Loop"), 1u);
    EXPECT_EQ(Count(l.dump, "Continue"), 1u);
    EXPECT_EQ(l.fn.inputs.size(), 1u);
    ASSERT_EQ(l.fn.outputs.size(), 1u);
    EXPECT_EQ(l.fn.outputs[0].location, 0);
    // One leaf for each component of the vec4f.
    EXPECT_EQ(l.fn.outputs[0].leaves, 4u);
}

TEST(WgslLower, RefusesWhatRenderStagesCannotRunWithAReason) {
    struct Case {
        const char* source;
        const char* entry;
        const char* error;
    } cases[] = {
        {"var<private> big: array<f32, 100000>;\n"
         "@fragment fn fs() -> @location(0) vec4f { big[1] = 1.0; return vec4f(big[1]); }",
         "fs", "too many registers"},
        {"@group(0) @binding(0) var<storage, read_write> a: atomic<u32>;\n"
         "@fragment fn fs() -> @location(0) vec4f { return vec4f(f32(atomicAdd(&a, 1u))); }",
         "fs", "'atomicAdd' is not available in render stages"},
    };
    for (const Case& c : cases) {
        Lowered l = LowerEntry(c.source, c.entry);
        EXPECT_FALSE(l.ok) << c.source;
        // A checker error would arrive in the same string, so the text, not just ok being false,
        // shows that the source was refused for the expected reason.
        EXPECT_NE(l.error.find(c.error), std::string::npos) << l.error;
    }
}

}  // namespace lower_tests
