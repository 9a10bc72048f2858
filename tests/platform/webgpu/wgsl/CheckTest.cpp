// The WGSL front end: several errors in one module, and input nested too deeply to check.
// (The table of valid and invalid modules, judged against Dawn, is in DawnCasesTest.cpp.)
#include <gtest/gtest.h>

#include <string>

#include "wgsl/Program.h"
#include "wgsl/Wgsl.h"

namespace tw::wgsl {
namespace {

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
