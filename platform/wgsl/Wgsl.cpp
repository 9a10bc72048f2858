#include "wgsl/Wgsl.h"

#include "wgsl/Front.h"

namespace tw::wgsl {

CheckResult::CheckResult() = default;
CheckResult::CheckResult(CheckResult&&) noexcept = default;
CheckResult& CheckResult::operator=(CheckResult&&) noexcept = default;
CheckResult::~CheckResult() = default;

std::string CheckResult::FirstError() const {
    for (const Diagnostic& d : diagnostics)
        if (d.severity == Diagnostic::Severity::Error)
            return std::to_string(d.line) + ":" + std::to_string(d.column) + ": " + d.message;
    return {};
}

CheckResult Check(std::string_view source) {
    CheckResult result;
    auto program = std::make_unique<Program>();
    program->source.assign(source);
    std::string_view text = program->source;
    try {
        std::vector<Token> tokens = Lex(text);
        Parse(text, tokens, *program);
    } catch (const CompileError& e) {
        Diagnostic d;
        d.line = e.pos.line;
        d.column = e.pos.column;
        d.offset = e.pos.offset;
        d.length = e.pos.length;
        d.message = e.message;
        result.diagnostics.push_back(std::move(d));
        return result;
    }
    if (Resolve(*program, result.diagnostics)) result.program = std::move(program);
    return result;
}

}  // namespace tw::wgsl
