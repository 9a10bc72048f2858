// The WGSL front end: modules it accepts, and where it places the first error of those it refuses.
#include <gtest/gtest.h>

#include <string>

#include "wgsl/Program.h"
#include "wgsl/Wgsl.h"

namespace tw::wgsl {
namespace {

struct ValidCase {
    const char* name;
    const char* source;
};

const ValidCase kValid[] = {
    {"empty", ""},
    {"vertex and fragment",
     R"(struct VOut { @builtin(position) pos: vec4f, @location(0) uv: vec2f, @location(1) @interpolate(flat) id: u32 }
@group(0) @binding(0) var tex: texture_2d<f32>;
@group(0) @binding(1) var samp: sampler;
@group(0) @binding(2) var<uniform> mvp: mat4x4<f32>;
@vertex fn vs(@location(0) p: vec3f, @builtin(vertex_index) vi: u32) -> VOut {
  var o: VOut;
  o.pos = mvp * vec4(p, 1.0);
  o.uv = p.xy * 0.5 + 0.5;
  o.id = vi;
  return o;
}
@fragment fn fs(i: VOut) -> @location(0) vec4f {
  return textureSample(tex, samp, i.uv) * f32(i.id);
})"},
    {"template disambiguation",
     R"(fn f(a: i32, b: i32) -> bool { return a < b && b > a; }
var<private> v: array<vec4<f32>, 2>;
fn g() -> bool { let x = 1; let y = 2; return (x < y) == (y > x); }
const c = array<array<i32, 2>, 2>(array(1, 2), array(3, 4));)"},
    {"machine translated style",
     R"(var<private> x_10 : vec4<f32>;
var<private> gl_FragCoord : vec4<f32>;
var<private> x_GLF_color : vec4<f32>;
struct buf0 { resolution : vec2<f32>, }
@group(0) @binding(0) var<uniform> x_13 : buf0;
fn func_f1_(x : ptr<function, f32>) -> f32 {
  let x_20 : f32 = *(x);
  return (x_20 * 2.0f);
}
fn main_1() {
  var i : i32;
  var param : f32;
  i = 0i;
  loop {
    let x_31 : i32 = i;
    if ((x_31 < 10i)) { } else { break; }
    param = f32(x_31);
    let x_35 : f32 = func_f1_(&(param));
    x_GLF_color = vec4<f32>(x_35, 0.0f, 0.0f, 1.0f);
    continuing {
      i = (i + 1i);
    }
  }
  return;
}
struct main_out { @location(0) x_GLF_color_1 : vec4<f32>, }
@fragment fn main(@builtin(position) gl_FragCoord_param : vec4<f32>) -> main_out {
  gl_FragCoord = gl_FragCoord_param;
  main_1();
  return main_out(x_GLF_color);
})"},
    {"loop with break if",
     R"(fn f() -> i32 { var i = 0; loop { i++; continuing { break if i > 4; } } return i; })"},
    {"switch",
     R"(fn f(x: u32) -> u32 { switch x { case 0u, 1u: { return 2u; } case 2u { return 3u; } default { } } return 0u; })"},
    {"for and while",
     R"(fn f() -> f32 { var s = 0.0; for (var i = 0; i < 4; i++) { if i == 2 { continue; } s += f32(i); } while s > 1.0 { s = s / 2.0; } return s; })"},
    {"compute with storage and atomics",
     R"(struct Data { count: atomic<u32>, values: array<f32> }
@group(0) @binding(0) var<storage, read_write> data: Data;
var<workgroup> tile: array<f32, 64>;
@compute @workgroup_size(64) fn main(@builtin(local_invocation_index) li: u32, @builtin(global_invocation_id) gid: vec3u) {
  tile[li] = data.values[gid.x];
  workgroupBarrier();
  atomicAdd(&data.count, 1u);
  let n = arrayLength(&data.values);
  if gid.x < n { data.values[gid.x] = tile[63u - li]; }
})"},
    {"overrides",
     R"(@id(3) override scale: f32 = 2.0;
override count: u32;
override half = scale / 2.0;
var<workgroup> buf: array<f32, count>;
@compute @workgroup_size(8, 8) fn main() { buf[0] = half; })"},
    {"alias and const_assert",
     R"(alias Vec = vec3<f32>;
const k = 4;
const_assert k * 2 == 8;
fn f() -> Vec { const_assert k > 0; return Vec(1.0, 2, 3); })"},
    {"pointers and composites",
     R"(struct S { a: array<vec2f, 3>, m: mat2x2f }
fn put(p: ptr<function, S>) { (*p).a[1].y = 2.0; p.m[0] = vec2f(1.0); }
fn f() -> f32 { var s: S; put(&s); let q = &s.a; return q[1].y + s.m[0][0]; })"},
    {"declaration order is free",
     R"(fn a() -> f32 { return b() + K; }
fn b() -> f32 { return K * 2.0; }
const K = 1.5;)"},
    {"builtins",
     R"(fn f(v: vec3f, m: mat3x3f, u: u32) -> vec4f {
  let n = normalize(cross(v, vec3(0.0, 1.0, 0.0)));
  let d = dot(n, v) + length(v) + distance(v, n);
  let c = clamp(v, vec3(0.0), vec3(1.0));
  let t = transpose(m) * v;
  let b = countOneBits(u) + reverseBits(u) + extractBits(u, 1u, 2u);
  let s = select(0.0, 1.0, d > 0.0);
  let p = unpack4x8unorm(pack4x8unorm(vec4f(c, s)));
  return p + vec4(mix(c, t, 0.5), f32(b)) * determinant(m);
})"},
    {"shadowing", R"(fn f(x: i32) -> i32 { let min = 3; { let x = 2; } return min + x; })"},
    {"comments", "/* outer /* nested */ still */ fn f() {} // trailing"},
    {"discard and derivatives",
     R"(@fragment fn fs(@location(0) c: vec4f) -> @location(0) vec4f { let d = dpdx(c.x); if c.a < 0.5 { discard; } return c * d; })"},
    {"phony assignment", R"(fn g() -> i32 { return 1; } fn f() { _ = g(); _ = 1.0; })"},
    {"multiple entry points share bindings",
     R"(@group(0) @binding(0) var<uniform> a: vec4f;
@group(0) @binding(0) var<uniform> b: vec4f;
@fragment fn fa() -> @location(0) vec4f { return a; }
@fragment fn fb() -> @location(0) vec4f { return b; })"},
};

TEST(WgslCheck, AcceptsValidModules) {
    for (const ValidCase& c : kValid) {
        CheckResult r = Check(c.source);
        EXPECT_TRUE(r.ok()) << c.name << ": " << r.FirstError();
    }
}

struct InvalidCase {
    const char* name;
    const char* source;
    uint32_t line, column;
    const char* message;  // a part of the first error's text
};

const InvalidCase kInvalid[] = {
    // lexing
    {"bad character", "fn f() { let x = 1 $ 2; }", 1, 20, "invalid character"},
    {"unterminated comment", "fn f() {}\n/* open", 2, 1, "unterminated block comment"},
    {"i32 literal too large", "const x = 2147483648i;", 1, 11, "cannot be represented as 'i32'"},
    {"abstract int too large", "const x = 9223372036854775808;", 1, 11, "abstract-int"},
    {"float literal too large", "const x = 1e39f;", 1, 11, "'f32'"},
    {"leading zero", "const x = 012;", 1, 11, "leading zero"},
    {"f16 literal", "const x = 1h;", 1, 11, "f16"},
    // parsing
    {"missing semicolon", "const x = 1\nconst y = 2;", 2, 1, "expected ';'"},
    {"module let", "let x = 1;", 1, 1, "module-scope 'let'"},
    {"reserved word", "fn f() { let class = 1; }", 1, 14, "reserved word"},
    {"keyword as name", "fn f() { var loop = 1; }", 1, 14, "keyword"},
    {"double underscore", "const __x = 1;", 1, 7, "underscores"},
    {"break if outside continuing", "fn f() { loop { break if true; } }", 1, 23, "break if"},
    {"continuing not last", "fn f() { loop { continuing { } let x = 1; } }", 1, 32, "continuing"},
    {"missing brace", "fn f() {", 1, 9, "'}'"},
    {"mixed bitwise", "fn f() { let x = 1 & 2 | 3; }", 1, 24, "expected ';'"},
    {"directive after declaration", "const x = 1;\nenable f16;", 2, 1, "directives"},
    {"unknown extension", "enable foo;", 1, 8, "unknown extension"},
    // names and types
    {"unresolved value", "fn f() -> i32 { return y; }", 1, 24, "unresolved value 'y'"},
    {"unresolved type", "var<private> x: flaot;", 1, 17, "unresolved type 'flaot'"},
    {"redeclaration", "const a = 1;\nconst a = 2;", 2, 7, "redeclaration"},
    {"type mismatch", "fn f() { var x: i32 = 1.5; }", 1, 23, "cannot convert"},
    {"u32 from negative", "const x: u32 = -1;", 1, 16, "cannot be represented as 'u32'"},
    {"no matching operator", "fn f() { let x = vec2f(1.0) + vec3f(1.0); }", 1, 29, "no matching overload"},
    {"assign to let", "fn f() { let x = 1; x = 2; }", 1, 21, "cannot assign to let"},
    {"missing return", "fn f() -> i32 { if true { return 1; } }", 1, 15, "missing return"},
    {"wrong argument count", "fn g(a: i32) {} fn f() { g(); }", 1, 26, "too few arguments"},
    {"no builtin overload", "fn f() { let x = sqrt(1i); }", 1, 18, "no matching call to sqrt"},
    {"struct member not found", "struct S { a: f32 }\nfn f(s: S) -> f32 { return s.b; }", 2, 30, "not found"},
    {"swizzle out of range", "fn f(v: vec2f) -> f32 { return v.z; }", 1, 34, "swizzle"},
    {"constant index out of bounds", "fn f() -> f32 { var a: array<f32, 4>; return a[4]; }", 1, 48, "out of bounds"},
    {"array count zero", "var<private> a: array<f32, 0>;", 1, 28, "greater than 0"},
    {"must use", "fn f() { max(1, 2); }", 1, 10, "must_use"},
    {"break outside loop", "fn f() { break; }", 1, 10, "break statement"},
    {"continue in continuing", "fn f() { loop { continuing { continue; } } }", 1, 30, "continue"},
    {"recursion", "fn f() { f(); }", 1, 10, "recursion"},
    {"cyclic constants", "const a = b;\nconst b = a;", 2, 11, "cyclic dependency"},
    {"const_assert failed", "const_assert 1 > 2;", 1, 1, "const assertion failed"},
    {"switch without default", "fn f(x: i32) { switch x { case 1 { } } }", 1, 16, "default"},
    {"duplicate case", "fn f(x: i32) { switch x { case 1, 1 { } default { } } }", 1, 35, "duplicate"},
    // const-expression overflow
    {"i32 add overflow", "const x = 2147483647i + 1i;", 1, 23, "cannot be represented as 'i32'"},
    {"abstract mul overflow", "const x = 9223372036854775807 * 2;", 1, 31, "abstract-int"},
    {"division by zero", "const x = 1 / 0;", 1, 13, "division by zero"},
    {"shift too far", "const x = 1u << 32u;", 1, 14, "shift amount"},
    {"float overflow", "const x = 3e38f * 10.0f;", 1, 17, "cannot be represented as 'f32'"},
    {"sqrt of negative", "const x = sqrt(-1.0);", 1, 11, "sqrt"},
    {"bad clamp bounds", "const x = clamp(1, 3, 2);", 1, 11, "clamp"},
    // address spaces, layout and bindings
    {"module var without space", "var x: f32;", 1, 5, "address space"},
    {"uniform array stride", "@group(0) @binding(0) var<uniform> u: array<f32, 4>;", 1, 39, "aligned to 16 bytes"},
    {"uniform nested struct offset", "struct I { x: f32 }\nstruct O { a: f32, b: I }\n@group(0) @binding(0) var<uniform> u: O;",
     2, 20, "multiple of 16"},
    {"runtime array not last", "struct S { a: array<f32>, b: f32 }", 1, 12, "last member"},
    {"resource without binding", "@group(0) var<uniform> u: vec4f;", 1, 24, "@group and @binding"},
    {"storage write access", "@group(0) @binding(0) var<storage, write> s: array<f32>;", 1, 36, "write"},
    {"duplicate binding in entry point",
     "@group(0) @binding(1) var<uniform> a: vec4f;\n@group(0) @binding(1) var<uniform> b: vec4f;\n@fragment fn f() -> @location(0) vec4f { return a + b; }",
     2, 36, "same resource binding"},
    {"atomics in read-only storage", "@group(0) @binding(0) var<storage> a: atomic<u32>;", 1, 36, "read_write"},
    // entry points and IO
    {"vertex without position", "@vertex fn v() -> @location(0) vec4f { return vec4f(); }", 1, 12, "position"},
    {"compute without workgroup size", "@compute fn c() {}", 1, 13, "workgroup_size"},
    {"missing IO attribute", "@fragment fn f(x: vec4f) -> @location(0) vec4f { return x; }", 1, 16, "missing entry point IO"},
    {"integer output not flat", "@vertex fn v() -> @location(0) u32 { return 1u; }", 1, 32, "flat"},
    {"location out of range", "@fragment fn f() -> @location(8) vec4f { return vec4f(); }", 1, 34, "over the limit"},
    {"builtin wrong type", "@vertex fn v(@builtin(vertex_index) i: i32) -> @builtin(position) vec4f { return vec4f(); }", 1, 37, "vertex_index"},
    {"builtin wrong stage", "@fragment fn f(@builtin(vertex_index) i: u32) -> @location(0) vec4f { return vec4f(); }", 1, 39, "vertex_index"},
    {"workgroup size too large", "@compute @workgroup_size(512) fn c() {}", 1, 26, "over the limit"},
    {"group over limit", "@group(4) @binding(0) var<uniform> u: vec4f;\n@fragment fn f() -> @location(0) vec4f { return u; }", 1, 36, "bind groups"},
};

TEST(WgslCheck, RefusesInvalidModulesAtTheFirstError) {
    for (const InvalidCase& c : kInvalid) {
        CheckResult r = Check(c.source);
        ASSERT_FALSE(r.ok()) << c.name;
        ASSERT_FALSE(r.diagnostics.empty()) << c.name;
        const Diagnostic& d = r.diagnostics[0];
        EXPECT_EQ(d.line, c.line) << c.name << ": " << r.FirstError();
        EXPECT_EQ(d.column, c.column) << c.name << ": " << r.FirstError();
        EXPECT_NE(d.message.find(c.message), std::string::npos) << c.name << ": " << r.FirstError();
    }
}

TEST(WgslCheck, ReportsErrorsOfIndependentDeclarations) {
    CheckResult r = Check("const a: i32 = 1.5;\nconst b = 2;\nconst c: u32 = -1;\nconst d = a + 1;");
    ASSERT_FALSE(r.ok());
    // `d` depends on the failed `a` and adds no error of its own.
    ASSERT_EQ(r.diagnostics.size(), 2u) << r.FirstError();
    EXPECT_EQ(r.diagnostics[0].line, 1u);
    EXPECT_EQ(r.diagnostics[1].line, 3u);
}

TEST(WgslCheck, RefusesDeepNestingWithAnError) {
    std::string parens = "const x = " + std::string(10000, '(') + "1" + std::string(10000, ')') + ";";
    std::string blocks = "fn f() " + std::string(10000, '{') + std::string(10000, '}');
    std::string unary = "const x = ";
    for (int i = 0; i < 10000; ++i) unary += "- ";
    unary += "1;";
    std::string chain = "const x = 1";
    for (int i = 0; i < 10000; ++i) chain += " + 1";
    chain += ";";
    std::string index = "fn f() { var a: array<i32, 2>; let x = a";
    for (int i = 0; i < 10000; ++i) index += "[0]";
    index += "; }";
    for (const std::string* s : {&parens, &blocks, &unary, &chain, &index}) {
        CheckResult r = Check(*s);
        EXPECT_FALSE(r.ok());
        EXPECT_NE(r.FirstError().find("nest"), std::string::npos) << r.FirstError();
    }
    // A long chain of independent statements and a long dependency chain are fine.
    std::string deps;
    for (int i = 0; i < 3000; ++i) deps += "const c" + std::to_string(i) + " = c" + std::to_string(i + 1) + " + 1;\n";
    deps += "const c3000 = 0;";
    CheckResult r = Check(deps);
    EXPECT_TRUE(r.ok()) << r.FirstError();
}

}  // namespace
}  // namespace tw::wgsl
