// The WGSL front end: text in, a checked program (or the list of errors) out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tw::wgsl {

struct Diagnostic {
    enum class Severity : uint8_t { Error = 1, Warning = 2, Info = 3 };
    Severity severity = Severity::Error;
    uint32_t line = 0;    // 1-based
    uint32_t column = 0;  // 1-based, in bytes
    uint32_t offset = 0;  // byte offset into the source
    uint32_t length = 0;
    std::string message;
};

struct Program;  // the checked form (wgsl/Program.h)

struct CheckResult {
    std::unique_ptr<Program> program;  // set only when there are no errors
    std::vector<Diagnostic> diagnostics;
    bool ok() const { return program != nullptr; }
    // "line:column: message" of the first error, or an empty text.
    std::string FirstError() const;
    CheckResult();
    CheckResult(CheckResult&&) noexcept;
    CheckResult& operator=(CheckResult&&) noexcept;
    ~CheckResult();
};

// Lexes, parses, resolves and checks a module. Never throws on bad input; every refusal is a diagnostic.
CheckResult Check(std::string_view source);

}  // namespace tw::wgsl
