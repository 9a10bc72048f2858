// Constant evaluation and host-shareable layout of the WGSL front end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wgsl/Program.h"
#include "wgsl/Wgsl.h"

namespace tw::wgsl {
namespace {

// Checks the values the front end computes for constant expressions and the offsets it gives to
// struct members. Both tests walk a table, turn each row into a module, run Check on it and fetch
// the declaration of interest by name through Global, which gives the first match or null. Values
// are compared as a flat list of scalars, layouts as size, alignment and member offsets.
const Decl* Global(const Program& p, const std::string& name) {
    for (const Decl* d : p.globals)
        if (d->name == name) return d;
    return nullptr;
}

// A row holds an expression, the type expected for it as TypeName spells it, and its value.
// Unsuffixed literals keep an abstract type, which is why `1.0 / 3.0` and `1.0f / 3.0f` expect
// different numbers.
struct EvalCase {
    const char* expr;
    const char* type;
    // The scalars in order, matrices column by column and bools as 0 or 1. A double holds 32-bit
    // integers exactly, so 4294967295 loses nothing here.
    std::vector<double> leaves;
};

// Many rows sit on an edge. `i32(3e9f)` clamps to 2147483520, the largest f32 below 2^31;
// `f32(16777217)` rounds to 16777216, as 2^24 + 1 has no f32; `extractBits(0x80i, 4u, 4u)` takes
// the bits 1000 and extends the sign to -8. `pack4x8unorm` puts the first component in the lowest
// byte: FF, 00, 80, FF give 0xFF8000FF, or 4286578943.
const EvalCase kEval[] = {
    {"1 + 2", "abstract-int", {3}},
    {"-2147483647i - 1i", "i32", {-2147483648.0}},
    {"0xFFFFFFFFu + 0u", "u32", {4294967295.0}},
    {"7 / -2", "abstract-int", {-3}},
    {"7 % -2", "abstract-int", {1}},
    {"-7 % 2", "abstract-int", {-1}},
    {"1.0f / 3.0f", "f32", {double(1.0f / 3.0f)}},
    {"1.0 / 3.0", "abstract-float", {1.0 / 3.0}},
    {"5.5 % 2.0", "abstract-float", {1.5}},
    {"1 + 0.5", "abstract-float", {1.5}},
    {"1u << 31u", "u32", {2147483648.0}},
    {"1i << 30u", "i32", {1073741824.0}},
    {"-8i >> 1u", "i32", {-4}},
    {"~0u", "u32", {4294967295.0}},
    {"abs(-3)", "abstract-int", {3}},
    {"max(2u, 5u)", "u32", {5}},
    {"clamp(5, 0, 3)", "abstract-int", {3}},
    {"sqrt(2.0)", "abstract-float", {1.4142135623730951}},
    {"sqrt(2.0f)", "f32", {double(1.41421356f)}},
    {"countOneBits(0xF0F0u)", "u32", {8}},
    {"reverseBits(1u)", "u32", {2147483648.0}},
    {"firstLeadingBit(-1i)", "i32", {-1}},
    {"firstLeadingBit(0x10i)", "i32", {4}},
    {"firstTrailingBit(0u)", "u32", {4294967295.0}},
    {"countLeadingZeros(1u)", "u32", {31}},
    {"extractBits(0xF0u, 4u, 4u)", "u32", {15}},
    {"extractBits(0x80i, 4u, 4u)", "i32", {-8}},
    {"insertBits(0u, 7u, 4u, 3u)", "u32", {112}},
    {"dot(vec3(1, 2, 3), vec3(4, 5, 6))", "abstract-int", {32}},
    {"length(vec2(3.0, 4.0))", "abstract-float", {5}},
    {"distance(vec2(1.0, 1.0), vec2(4.0, 5.0))", "abstract-float", {5}},
    {"cross(vec3(1.0, 0.0, 0.0), vec3(0.0, 1.0, 0.0))", "vec3<abstract-float>", {0, 0, 1}},
    {"normalize(vec2(3.0, 4.0))", "vec2<abstract-float>", {0.6, 0.8}},
    {"determinant(mat2x2(1.0, 2.0, 3.0, 4.0))", "abstract-float", {-2}},
    {"transpose(mat2x3(1.0, 2.0, 3.0, 4.0, 5.0, 6.0))", "mat3x2<abstract-float>", {1, 4, 2, 5, 3, 6}},
    {"mat2x2(1.0, 2.0, 3.0, 4.0) * vec2(1.0, 1.0)", "vec2<abstract-float>", {4, 6}},
    {"vec2(1.0, 1.0) * mat2x2(1.0, 2.0, 3.0, 4.0)", "vec2<abstract-float>", {3, 7}},
    {"pack4x8unorm(vec4f(1.0, 0.0, 0.5, 1.0))", "u32", {4286578943.0}},
    {"pack2x16snorm(vec2f(-1.0, 1.0))", "u32", {2147450881.0}},
    {"unpack4x8unorm(0xFF00u)", "vec4<f32>", {0, 1, 0, 0}},
    {"bitcast<u32>(1.0f)", "u32", {1065353216.0}},
    {"bitcast<f32>(0x40000000u)", "f32", {2}},
    {"select(1, 2, true)", "abstract-int", {2}},
    {"select(vec2(1, 2), vec2(3, 4), vec2(true, false))", "vec2<abstract-int>", {3, 2}},
    {"all(vec2(true, false))", "bool", {0}},
    {"any(vec2(true, false))", "bool", {1}},
    {"u32(3.9)", "u32", {3}},
    {"i32(-3.9)", "i32", {-3}},
    {"u32(-1.5f)", "u32", {0}},
    {"i32(3e9f)", "i32", {2147483520.0}},
    {"u32(-1i)", "u32", {4294967295.0}},
    {"f32(16777217)", "f32", {16777216}},
    {"bool(2u)", "bool", {1}},
    {"vec3(1, 2, 3).zy", "vec2<abstract-int>", {3, 2}},
    {"array(1, 2, 3)[2]", "abstract-int", {3}},
    {"vec4(vec2(1.0, 2.0), 3, 4.0)", "vec4<abstract-float>", {1, 2, 3, 4}},
    {"ldexp(1.0, 10)", "abstract-float", {1024}},
    {"smoothstep(0.0, 1.0, 0.5)", "abstract-float", {0.5}},
    {"step(0.5, 0.4)", "abstract-float", {0}},
    {"fract(-1.25)", "abstract-float", {0.75}},
    {"round(2.5)", "abstract-float", {2}},
    {"round(-3.5)", "abstract-float", {-4}},
    {"trunc(-1.5)", "abstract-float", {-1}},
    {"sign(-3)", "abstract-int", {-1}},
    {"min(vec2(1, 5), vec2(3, 2))", "vec2<abstract-int>", {1, 2}},
    {"mix(0.0, 10.0, 0.25)", "abstract-float", {2.5}},
    {"quantizeToF16(1.0009765625f + 0.0001f)", "f32", {1.0009765625}},
    {"(true && false) || true", "bool", {1}},
    {"vec2(1, 2) == vec2(1, 3)", "vec2<bool>", {1, 0}},
    {"3 > 2.5", "bool", {1}},
};

TEST(WgslEval, ConstantExpressionsEvaluateExactly) {
    for (const EvalCase& c : kEval) {
        // The constant is declared without a type, so it takes the type of the expression itself.
        // A written type would convert the value and hide a wrong inference.
        std::string src = std::string("const x = ") + c.expr + ";";
        CheckResult r = Check(src);
        ASSERT_TRUE(r.ok()) << c.expr << ": " << r.FirstError();
        const Decl* x = Global(*r.program, "x");
        ASSERT_NE(x->value, nullptr) << c.expr;
        EXPECT_EQ(TypeName(x->type), c.type) << c.expr;
        // An assertion and not an expectation, because the loop below indexes both lists with the
        // same counter.
        ASSERT_EQ(x->value->leaves.size(), c.leaves.size()) << c.expr;
        // Follows `elem` down to the scalar type, which decides how the leaves are read:
        // vec2<abstract-float> ends at abstract-float.
        const Type* s = x->type;
        while (s->elem) s = s->elem;
        for (size_t i = 0; i < c.leaves.size(); ++i) {
            // Float leaves are read from `f` and the others, bools included, from `i`. The float
            // comparison allows a few units in the last place, so a result such as 0.6 from
            // `normalize` need not match bit for bit.
            if (s->kind == TypeKind::F32 || s->kind == TypeKind::AbstractFloat)
                EXPECT_DOUBLE_EQ(x->value->leaves[i].f, c.leaves[i]) << c.expr << " leaf " << i;
            else
                EXPECT_EQ(double(x->value->leaves[i].i), c.leaves[i]) << c.expr << " leaf " << i;
        }
    }
}

struct LayoutCase {
    const char* source;  // declares struct S
    uint32_t size, align;
    // One offset per member, in declaration order. In the third row `a` ends at 12, `b` is aligned
    // to 16 and ends at 20, and `c` goes to 24, the next multiple of 8. Its @size(32) takes it to
    // 56, and rounding up to the alignment of 16 gives the size 64.
    std::vector<uint32_t> offsets;
};

// Dawn's table (DawnCasesTest) covers the common layouts; these are the cases it cannot write to.
const LayoutCase kLayouts[] = {
    {"struct S { a: u32, data: array<f32> }", 8, 4, {0, 4}},
    {"struct S { a: atomic<u32>, b: array<vec4<i32>, 2> }", 48, 16, {0, 16}},
    {"struct S { a: vec3<u32>, @align(16) b: u32, @size(32) c: vec2f }", 64, 16, {0, 16, 24}},
};

TEST(WgslLayout, StructsGetTheHostShareableLayout) {
    for (const LayoutCase& c : kLayouts) {
        CheckResult r = Check(c.source);
        ASSERT_TRUE(r.ok()) << c.source << ": " << r.FirstError();
        const Decl* s = Global(*r.program, "S");
        ASSERT_NE(s, nullptr);
        // For a struct ending in a runtime-sized array the size counts one element: in the first
        // row 4 bytes for `a` and 4 for a single f32 make 8.
        EXPECT_EQ(s->structType->size, c.size) << c.source;
        EXPECT_EQ(s->structType->align, c.align) << c.source;
        ASSERT_EQ(s->members.size(), c.offsets.size());
        for (size_t i = 0; i < c.offsets.size(); ++i) EXPECT_EQ(s->members[i].offset, c.offsets[i]) << c.source << " member " << i;
    }
}

}  // namespace
}  // namespace tw::wgsl
