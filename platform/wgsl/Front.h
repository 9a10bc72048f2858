// Pieces of the front end shared by its source files.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wgsl/Program.h"

namespace tw::wgsl {

// Deepest nesting the parser accepts (blocks, parentheses, calls, unary operators); deeper input is an
// error, so no later pass can recurse past it.
constexpr int kMaxNesting = 128;
// Tallest expression tree (long left-leaning operator chains are built without parser recursion).
constexpr uint32_t kMaxExprDepth = 512;

struct Token {
    TokenKind kind = TokenKind::End;
    SourcePos pos;
    int64_t intValue = 0;
    double floatValue = 0.0;
    char suffix = 0;
};

// Thrown inside a pass to stop at its first error; the pass turns it into a Diagnostic.
struct CompileError {
    SourcePos pos;
    std::string message;
    // Notes that explain the error (reported as information after it), in order.
    std::vector<std::pair<SourcePos, std::string>> notes = {};
};

[[noreturn]] void Fail(const SourcePos& pos, std::string message);

// Splits the source into tokens and marks template brackets; the last token is End.
std::vector<Token> Lex(std::string_view source);

// Parses tokens into the program's declarations.
void Parse(std::string_view source, const std::vector<Token>& tokens, Program& program);

// Resolves and checks a parsed program; appends errors and returns false when there are any.
bool Resolve(Program& program, std::vector<Diagnostic>& diagnostics);

// The uniformity analysis of checked functions; throws CompileError.
void AnalyseUniformity(Program& program);

bool IsReservedWord(std::string_view word);

}  // namespace tw::wgsl
