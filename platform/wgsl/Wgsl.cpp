/*
 * Takes shader text through lexing, parsing and resolving, and provides the arena that nodes are
 * built in. Check gives the program its own copy of the source before any stage looks at it. The
 * lexer and parser refuse text by throwing CompileError, which ends the run with a single
 * diagnostic. The resolver appends to the diagnostics itself and decides whether the program is
 * handed out.
 */
#include "wgsl/Wgsl.h"

#include <algorithm>
#include <cstdint>

#include "wgsl/Front.h"

namespace tw::wgsl {

NodeArena::~NodeArena() {
    // Last registered goes first, so an object may still use earlier ones while it is destroyed.
    for (size_t i = destructors_.size(); i-- > 0;) destructors_[i].destroy(destructors_[i].object);
}

void* NodeArena::Allocate(size_t size, size_t align) {
    auto at = reinterpret_cast<uintptr_t>(next_);
    // Rounds up to a multiple of align, which must be a power of two: 13 with align 8 gives 20 &
    // ~7 = 16.
    uintptr_t aligned = (at + align - 1) & ~uintptr_t(align - 1);
    if (!next_ || aligned + size > reinterpret_cast<uintptr_t>(end_)) {
        // Blocks double up to 256 KB, so a large module takes a few allocations, a small one one.
        size_t bytes = std::max(blockSize_, size + align);
        blocks_.emplace_back(new std::byte[bytes]);  // left uninitialised: nodes are constructed in place
        next_ = blocks_.back().get();
        end_ = next_ + bytes;
        blockSize_ = std::min<size_t>(blockSize_ * 2, 256 * 1024);
        at = reinterpret_cast<uintptr_t>(next_);
        aligned = (at + align - 1) & ~uintptr_t(align - 1);
    }
    next_ = reinterpret_cast<std::byte*>(aligned + size);
    return reinterpret_cast<void*>(aligned);
}

// Defined here because deleting the unique_ptr needs the complete Program, which the header only
// declares.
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
    // Views the program's copy, not the argument, which may be gone while the program lives on.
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
