// The WGSL front end: several errors in one module, input nested too deeply to check, and a table of
// modules with the verdict and first error Dawn gives them (storage textures, uniformity through
// short-circuit operands, where a wrongly typed value is reported, swizzle targets).
// (The generated table of valid and invalid modules, judged against Dawn, is in DawnCasesTest.cpp.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wgsl/Program.h"
#include "wgsl/Wgsl.h"

namespace tw::wgsl {
namespace {

// Runs WGSL sources held in string literals through Check and compares the verdict, the
// diagnostics and, in the last test, the typed syntax tree with fixed expectations. The tests
// share no mutable state and may run in any order, since each makes its own CheckResult. Where a
// test follows pointers into the program or indexes the diagnostics, an assertion on ok() or on
// the count comes first. Lines and columns count from 1, so the spacing and line breaks of a
// source string are part of what is expected.
TEST(WgslCheck, ReportsErrorsOfIndependentDeclarations) {
    CheckResult r = Check("const a: i32 = 1.5;\nconst b = 2;\nconst c: u32 = -1;\nconst d = a + 1;");
    ASSERT_FALSE(r.ok());
    // `d` depends on the failed `a` and adds no error of its own.
    ASSERT_EQ(r.diagnostics.size(), 2u) << r.FirstError();
    // The count asserted above ends the test on a mismatch, so both indexes are in range here. The
    // order matters too: errors are expected in source order.
    EXPECT_EQ(r.diagnostics[0].line, 1u);
    EXPECT_EQ(r.diagnostics[1].line, 3u);
}

TEST(WgslCheck, RefusesDeepNestingWithAnError) {
    // The brackets balance in this source and the next, so depth is the one thing to refuse. In
    // `blocks` the outermost pair is the function body and the other 9999 are nested blocks.
    std::string parens = "const x = " + std::string(10000, '(') + "1" + std::string(10000, ')') + ";";
    std::string blocks = "fn f() " + std::string(10000, '{') + std::string(10000, '}');
    std::string unary = "const x = ";
    // The space keeps the minus signs apart; without it WGSL would read `--` as a single decrement
    // token and the source would fail for another reason.
    for (int i = 0; i < 10000; ++i) unary += "- ";
    unary += "1;";
    std::string chain = "const x = 1";
    // Binary plus groups to the left, so each sum becomes the left operand of the next one. The
    // tree gets 10000 levels deep without a single bracket, which a limit on brackets alone would
    // not catch.
    for (int i = 0; i < 10000; ++i) chain += " + 1";
    chain += ";";
    std::string index = "fn f() { var a: array<i32, 2>; let x = a";
    // The first `[0]` gives an i32 and the second would already be a type error. The test expects
    // the message about nesting, so depth has to be refused before that type error is reported.
    for (int i = 0; i < 10000; ++i) index += "[0]";
    index += "; }";
    for (const std::string* s : {&parens, &blocks, &unary, &chain, &index}) {
        CheckResult r = Check(*s);
        EXPECT_FALSE(r.ok());
        // Only the fragment "nest" is looked for, which leaves the wording free but still fails
        // when the module is refused for an unrelated reason.
        EXPECT_NE(r.FirstError().find("nest"), std::string::npos) << r.FirstError();
    }
    // A long chain of independent statements and a long dependency chain are fine.
    std::string deps;
    // Each constant refers to the one declared after it: c0 = c1 + 1, up to c2999 = c3000 + 1.
    // Resolving c0 therefore has to follow 3000 links before it reaches a value, though every
    // single expression is shallow.
    for (int i = 0; i < 3000; ++i) deps += "const c" + std::to_string(i) + " = c" + std::to_string(i + 1) + " + 1;\n";
    // Ends the chain; without it c2999 would name an undeclared constant and the module would
    // rightly be refused.
    deps += "const c3000 = 0;";
    CheckResult r = Check(deps);
    EXPECT_TRUE(r.ok()) << r.FirstError();
}

// One module with its expected verdict. The name is used only in failure messages, so it should
// tell the rows apart.
struct Case {
    const char* name;
    const char* source;
    // Compared as a prefix of the actual message, so a row may stop early, as "1:37: cannot take
    // the address of" does. The position is part of the prefix and has to be exact.
    const char* firstError;  // "line:column: message", or nullptr when the module is valid
};

// Adjacent literals join into one source, so only `\n` starts a new line, and changing the
// indentation moves the expected column: the two leading spaces of "module const of the wrong
// type" are why it expects 1:3. Concrete type mismatches point at the name for `let` and for
// `const` in a function, but at the keyword for `var`, `override` and `const` at module scope.
// With `let x` indented by four spaces that is column 9, while `var x` gives column 5.
const Case kCases[] = {
    // A storage texture's handle is only read; its texels are written.
    {"storage texture written and measured",
     "@group(0) @binding(0) var t: texture_storage_2d<rgba8unorm, write>;\n"
     "@fragment fn f() {\n"
     "    textureStore(t, vec2i(0), vec4f(1));\n"
     "    _ = textureDimensions(t);\n"
     "}\n",
     nullptr},
    {"storage texture passed to a function",
     "@group(0) @binding(0) var t: texture_storage_2d<r32uint, write>;\n"
     "fn put(s: texture_storage_2d<r32uint, write>, at: vec2u) { textureStore(s, at, vec4u(7)); }\n"
     "@fragment fn f() { put(t, textureDimensions(t) / 2u); }\n",
     nullptr},
    {"write-only texels are not loaded",
     "@group(0) @binding(0) var t: texture_storage_2d<rgba8unorm, write>;\n"
     "@fragment fn f() { _ = textureLoad(t, vec2i(0)); }\n",
     "2:24: no matching call to textureLoad(texture_storage_2d<rgba8unorm, write>, vec2<i32>)"},
    {"texel of the wrong channel type",
     "@group(0) @binding(0) var t: texture_storage_2d<rgba8uint, write>;\n"
     "@fragment fn f() { textureStore(t, vec2i(0), vec4f(1)); }\n",
     "2:20: no matching call to textureStore(texture_storage_2d<rgba8uint, write>, vec2<i32>, vec4<f32>)"},

    // The right operand of && and || runs under the left one's control.
    {"sampling behind a varying && operand",
     "@group(0) @binding(0) var t: texture_2d<f32>;\n"
     "@group(0) @binding(1) var s: sampler;\n"
     "@fragment fn f(@location(0) a: f32) {\n"
     "    if (a > 0.0 && textureSample(t, s, vec2f(0)).x > 0.0) {}\n"
     "}\n",
     "4:20: 'textureSample' must only be called from uniform control flow"},
    {"uniform load behind a varying || operand",
     "var<workgroup> w: u32;\n"
     "@compute @workgroup_size(1) fn f(@builtin(local_invocation_index) i: u32) {\n"
     "    let b = i > 0u;\n"
     "    if (b || workgroupUniformLoad(&w) > 0u) {}\n"
     "}\n",
     "4:14: 'workgroupUniformLoad' must only be called from uniform control flow"},
    {"short-circuit operand needing uniformity reaches the caller",
     "@group(0) @binding(0) var t: texture_2d<f32>;\n"
     "@group(0) @binding(1) var s: sampler;\n"
     "fn g(c: bool) -> bool { return c && textureSample(t, s, vec2f(0)).x > 0.0; }\n"
     "@fragment fn f(@location(0) a: f32) { _ = g(a > 0.0); }\n",
     "3:37: 'textureSample' must only be called from uniform control flow"},
    {"short-circuit under a uniform operand",
     "@group(0) @binding(0) var t: texture_2d<f32>;\n"
     "@group(0) @binding(1) var s: sampler;\n"
     "@group(0) @binding(2) var<uniform> u: f32;\n"
     "@fragment fn f(@location(0) a: f32) {\n"
     "    if (u > 0.0 && textureSample(t, s, vec2f(0)).x > a) {}\n"
     "}\n",
     nullptr},

    // A concrete value of the wrong type is reported at the declaration or statement; an abstract one
    // that does not fit at the value.
    {"let of the wrong type", "fn f() {\n    let x: i32 = 1u;\n}\n",
     "2:9: cannot initialize 'let' of type 'i32' with value of type 'u32'"},
    {"var of the wrong type", "fn f() {\n    var x: i32 = vec2i(1);\n}\n",
     "2:5: cannot initialize 'var' of type 'i32' with value of type 'vec2<i32>'"},
    {"function const of the wrong type", "fn f() {\n    const x: i32 = 1u;\n}\n",
     "2:11: cannot initialize 'const' of type 'i32' with value of type 'u32'"},
    {"module const of the wrong type", "  const x: i32 = 1u;\n",
     "1:3: cannot initialize 'const' of type 'i32' with value of type 'u32'"},
    {"override of the wrong type", "@id(1) override x: i32 = 1u;\n",
     "1:8: cannot initialize 'override' of type 'i32' with value of type 'u32'"},
    {"loop variable of the wrong type", "fn f() {\n    for (var i: i32 = 0u; i < 1; i++) {}\n}\n",
     "2:10: cannot initialize 'var' of type 'i32' with value of type 'u32'"},
    {"abstract value that does not fit", "fn f() {\n    let x: i32 = 1.5;\n}\n",
     "2:18: cannot convert value of type 'abstract-float' to type 'i32'"},
    {"return of the wrong type", "fn f() -> i32 {\n    return 1u;\n}\n",
     "2:5: return statement type must match its function return type, returned 'u32', expected 'i32'"},
    {"return of a value from a void function", "fn f() {\n    return 1;\n}\n",
     "2:5: return statement type must match its function return type, returned 'abstract-int', expected 'void'"},
    {"return of an abstract value that does not fit", "fn f() -> i32 {\n    return 1.5;\n}\n",
     "2:12: cannot convert value of type 'abstract-float' to type 'i32'"},
    {"assignment of the wrong type", "fn f() {\n    var a: array<f32, 2>;\n    a[0] = 1i;\n}\n",
     "3:10: cannot assign 'i32' to 'f32'"},

    // Several vector components are assigned at once, each once.
    {"swizzle targets",
     "fn f() -> vec4f {\n"
     "    var v = vec4f(0);\n"
     "    v.xy = vec2f(1);\n"
     "    v.wz += vec2f(2);\n"
     "    let p = &v;\n"
     "    p.rgb = vec3f(3);\n"
     "    v.zy.x = 4.0;\n"
     "    var a = array<vec3f, 2>();\n"
     "    a[1].zx *= 2.0;\n"
     "    return v;\n"
     "}\n",
     nullptr},
    {"swizzle target naming a component twice", "fn f() { var v = vec4f(0); v.xx = vec2f(1); }",
     "1:28: cannot assign to vector swizzle with duplicate target components"},
    {"swizzle target of another size", "fn f() { var v = vec4f(0); v.xy = vec3f(1); }",
     "1:33: cannot assign 'vec3<f32>' to 'swizzle<function, vec2<f32>, read_write, 4, 2>'"},
    {"swizzle target in a read-only buffer",
     "@group(0) @binding(0) var<uniform> u: vec4f;\nfn f() { u.xy = vec2f(1); }",
     "2:15: cannot store into a read-only type 'swizzle<uniform, vec2<f32>, read, 4, 2>'"},
    {"swizzle target incremented", "fn f() { var v = vec4i(0); v.xy++; }",
     "1:28: cannot modify value of type 'swizzle<function, vec2<i32>, read_write, 4, 2>'"},
    {"address of a swizzle", "fn f() { var v = vec4f(0); let p = &v.xy; }", "1:37: cannot take the address of"},
};

TEST(WgslCheck, JudgesModulesAsDawnDoes) {
    for (const Case& c : kCases) {
        CheckResult r = Check(c.source);
        // A null firstError marks a valid module. The `continue` is needed because the assertions
        // below demand a refusal and would build a string search from the null pointer.
        if (!c.firstError) {
            EXPECT_TRUE(r.ok()) << c.name << ": " << r.FirstError();
            continue;
        }
        // A module accepted by mistake ends the whole test here, so later rows go unjudged,
        // whereas a wrong message or position is only recorded and the loop goes on.
        ASSERT_FALSE(r.ok()) << c.name;
        // Searching backwards from position 0 can match only at the start, so this is a
        // starts-with test: 0 on a match, npos otherwise.
        EXPECT_EQ(r.FirstError().rfind(c.firstError, 0), 0u) << c.name << ": " << r.FirstError();
    }
}

// A uniformity error explains itself in notes, as Dawn gives them: where control flow branched, and
// where the non-uniform value came from (through calls, parameters and variables).
TEST(WgslCheck, UniformityErrorsSayWhy) {
    // Unlike Case, a row lists the full set of diagnostics, because the notes and their order are
    // what is tested here.
    struct Explained {
        const char* source;
        // There is no colon after the column, unlike in Case::firstError; the strings have to
        // match the form built in the loop below.
        std::vector<std::string> diagnostics;  // "line:column message", the error first
    };
    // The notes run from the error back to its cause: the call chain if there is one, the branch,
    // then the source of the value. In the second module the barrier sits in `h`, reached through
    // `g`; the note names the call of `g` in `c` at 4:16, and the call of `h` inside `g` gets no
    // note of its own.
    const Explained cases[] = {
        {"@group(0) @binding(0) var t: texture_2d<f32>;\n"
         "@group(0) @binding(1) var s: sampler;\n"
         "@fragment fn f(@location(0) a: f32) {\n"
         "    if (a > 0.0 && textureSample(t, s, vec2f(0)).x > 0.0) {}\n"
         "}\n",
         {"4:20 'textureSample' must only be called from uniform control flow",
          "4:9 control flow depends on possibly non-uniform value", "4:9 user-defined input 'a' of 'f' may be non-uniform"}},
        {"fn h() { workgroupBarrier(); }\n"
         "fn g() { h(); }\n"
         "@compute @workgroup_size(4) fn c(@builtin(local_invocation_index) i: u32) {\n"
         "  if i == 0u { g(); }\n"
         "}\n",
         {"1:10 'workgroupBarrier' must only be called from uniform control flow", "4:16 called indirectly by 'g' from 'c'",
          "4:3 control flow depends on possibly non-uniform value", "4:6 builtin 'i' of 'c' may be non-uniform"}},
        {"fn g(b: bool) { if b { workgroupBarrier(); } }\n"
         "@compute @workgroup_size(4) fn c(@builtin(local_invocation_index) i: u32) {\n"
         "  g(i == 0u);\n"
         "}\n",
         {"1:24 'workgroupBarrier' must only be called from uniform control flow",
          "1:17 control flow depends on possibly non-uniform value", "1:6 parameter 'b' of 'g' may be non-uniform",
          "3:5 possibly non-uniform value passed here", "3:5 builtin 'i' of 'c' may be non-uniform"}},
        // A variable stored under a non-uniform branch is explained by that branch, even around a loop
        // whose stores feed on the variable itself.
        {"@compute @workgroup_size(4) fn c(@builtin(local_invocation_index) i: u32) {\n"
         "  var x = 0u;\n"
         "  loop {\n"
         "    if x > 0u { x = x + 1u; }\n"
         "    if i > 0u { x = 1u; }\n"
         "    if x > 3u { break; }\n"
         "  }\n"
         "  if x > 0u { workgroupBarrier(); }\n"
         "}\n",
         {"8:15 'workgroupBarrier' must only be called from uniform control flow",
          "5:5 control flow depends on possibly non-uniform value", "5:8 builtin 'i' of 'c' may be non-uniform"}},
        // Stores through pointers: a let of a pointer, and a callee's pointer parameter.
        {"@compute @workgroup_size(4) fn c(@builtin(local_invocation_index) i: u32) {\n"
         "  var x = 0u;\n"
         "  let p = &x;\n"
         "  if i > 0u { *p = 1u; }\n"
         "  if *p > 0u { workgroupBarrier(); }\n"
         "}\n",
         {"5:16 'workgroupBarrier' must only be called from uniform control flow",
          "4:3 control flow depends on possibly non-uniform value", "4:6 builtin 'i' of 'c' may be non-uniform"}},
        {"fn g(p: ptr<function, u32>, v: u32) { *p = v; }\n"
         "@compute @workgroup_size(4) fn c(@builtin(local_invocation_index) i: u32) {\n"
         "  var x = 0u;\n"
         "  g(&x, i);\n"
         "  if x > 0u { workgroupBarrier(); }\n"
         "}\n",
         {"5:15 'workgroupBarrier' must only be called from uniform control flow",
          "5:3 control flow depends on possibly non-uniform value", "4:9 builtin 'i' of 'c' may be non-uniform"}},
        {"fn g(p: ptr<function, u32>) { if *p > 0u { workgroupBarrier(); } }\n"
         "@compute @workgroup_size(4) fn c(@builtin(local_invocation_index) i: u32) {\n"
         "  var x = i;\n"
         "  g(&x);\n"
         "}\n",
         {"1:44 'workgroupBarrier' must only be called from uniform control flow",
          "1:31 control flow depends on possibly non-uniform value", "1:6 parameter 'p' of 'g' may point to a non-uniform value",
          "4:5 possibly non-uniform value passed via pointer here", "3:11 builtin 'i' of 'c' may be non-uniform"}},
        {"@group(0) @binding(0) var<storage, read_write> a: atomic<u32>;\n"
         "@compute @workgroup_size(4) fn c() {\n"
         "  let v = atomicAdd(&a, 1u);\n"
         "  if v > 0u { workgroupBarrier(); }\n"
         "}\n",
         {"4:15 'workgroupBarrier' must only be called from uniform control flow",
          "4:3 control flow depends on possibly non-uniform value", "3:11 return value of 'atomicAdd' may be non-uniform"}},
    };
    for (const Explained& c : cases) {
        CheckResult r = Check(c.source);
        ASSERT_FALSE(r.ok()) << c.source;
        // Flattening the diagnostics to strings lets one comparison cover their number, order,
        // positions and texts, and a failure prints both lists whole.
        std::vector<std::string> got;
        for (const Diagnostic& d : r.diagnostics)
            got.push_back(std::to_string(d.line) + ":" + std::to_string(d.column) + " " + d.message);
        EXPECT_EQ(got, c.diagnostics) << c.source;
        EXPECT_EQ(r.diagnostics[0].severity, Diagnostic::Severity::Error);
        // Starts at 1 because entry 0 is the error itself. A note carrying Error severity would
        // make one mistake look like several.
        for (size_t i = 1; i < r.diagnostics.size(); ++i) EXPECT_EQ(r.diagnostics[i].severity, Diagnostic::Severity::Info);
    }
}

// A swizzle target is a view of the vector it selects from, in its order.
TEST(WgslCheck, SwizzleTargetsAreViewsOfTheirVector) {
    // The components are named out of order on purpose: the store puts 1 into w and 2 into x, so a
    // target that lost the order would be noticed.
    CheckResult r = Check("fn f() { var v = vec4f(0); v.wx = vec2f(1, 2); }");
    ASSERT_TRUE(r.ok()) << r.FirstError();
    const Decl* f = r.program->globals[0];
    // Statement 0 is the `var` and statement 1 the assignment. Adding a statement to the source
    // shifts this index, which the assertion on the kind below catches before `lhs` is read.
    const Stmt* assign = f->body->body[1];
    ASSERT_EQ(assign->kind, StmtKind::Assign);
    const Expr* target = assign->lhs;
    // The target has to be a reference, since a plain vec2 value could not be stored to. Its
    // `elem` is the type of the selected components, not that of the four-component vector.
    ASSERT_EQ(target->type->kind, TypeKind::Reference);
    EXPECT_EQ(TypeName(target->type->elem), "vec2<f32>");
    EXPECT_EQ(target->type->space, AddressSpace::Function);
    // Indexes into the vector with x = 0 and w = 3, in the order written. A sorted {0, 3} would
    // send the 1 to x and the 2 to w.
    EXPECT_EQ(target->swizzle, (std::vector<uint8_t>{3, 0}));
    // Read back, the same expression is a plain value.
    CheckResult read = Check("fn f() -> vec2f { var v = vec4f(0); let a = v.wx; return a; }");
    ASSERT_TRUE(read.ok()) << read.FirstError();
    // Statement 1 is `let a = v.wx`. Its type is the bare vec2, so the reference must have been
    // loaded before the declaration took its type.
    EXPECT_EQ(TypeName(read.program->globals[0]->body->body[1]->decl->type), "vec2<f32>");
}

}  // namespace
}  // namespace tw::wgsl
