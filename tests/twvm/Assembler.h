// A small assembler for interpreter tests: builds function records straight from instruction words.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "twvm/Atoms.h"
#include "twvm/Function.h"
#include "twvm/FunctionRecord.h"
#include "twvm/Interpreter.h"

namespace tw::test {

// Gathers instruction words, constants and side tables in vectors, which Build copies into a new
// FunctionRecord and registers. Chained calls append in program order, while Const, Global, Here
// and Jump return indices for use in later calls. A forward jump is emitted first and patched once
// Here gives its target. Build leaves the vectors untouched, so calling it or Function again makes
// a separate record from everything gathered so far.
class Assembler {
public:
    explicit Assembler(uint16_t registers) : registers_(registers) {}

    // Returns the constant's index.
    uint16_t Const(twval v) {
        // Equal values are not merged: adding the same value twice gives two indices.
        constants_.push_back(v);
        return static_cast<uint16_t>(constants_.size() - 1);
    }
    // A constant that the function's first call fills from the global object's property.
    uint16_t Global(const char* name) {
        // The unset constant reserves the slot, and the pending entry ties the name to that index.
        const uint16_t k = Const(kUnset);
        globals_.push_back(PendingGlobal{InternAtom(name), k});
        return k;
    }
    uint16_t Here() const { return static_cast<uint16_t>(code_.size()); }

    Assembler& Word(uint32_t w) {
        code_.push_back(w);
        return *this;
    }
    Assembler& Abc(Opcode op, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) {
        // Operands are not masked, so a and b must fit in 8 bits or they spill into the next
        // field. With a = 3 and b = 5 the word is op | 0x50300.
        return Word(op | (a << 8) | (b << 16) | (c << 24));
    }
    Assembler& Aw(Opcode op, uint32_t a, uint32_t w) { return Word(op | (a << 8) | (w << 16)); }

    Assembler& LoadConst(uint8_t r, twval v) { return Aw(kOpLoadConst, r, Const(v)); }
    Assembler& Move(uint8_t a, uint8_t b) { return Abc(kOpMove, a, b); }
    Assembler& Return(uint8_t r) { return Abc(kOpReturn, r); }
    // Returns the index of the jump word so its target can be patched.
    uint16_t Jump(Opcode op, uint16_t target = 0) {
        // Taken before the word is emitted; afterwards Here would already be one past the jump.
        uint16_t at = Here();
        Aw(op, 0, target);
        return at;
    }
    // The low 16 bits keep the opcode and the a operand; only the target half is replaced.
    void Patch(uint16_t at, uint16_t target) { code_[at] = (code_[at] & 0xffff) | (uint32_t(target) << 16); }
    Assembler& StageArgs(std::initializer_list<uint8_t> regs) {
        std::vector<uint8_t> bytes(regs);
        uint32_t n = static_cast<uint32_t>(bytes.size());
        // The first word has room for two registers after the opcode and count, each further word
        // for four. So 2 registers take 1 word, 3 to 6 take 2, and 7 take 3.
        uint32_t words = n <= 2 ? 1 : 1 + (n - 2 + 3) / 4;
        std::vector<uint8_t> raw(words * 4, 0);
        raw[0] = kOpStageArgs;
        raw[1] = static_cast<uint8_t>(n);
        for (uint32_t i = 0; i < n; i++) raw[2 + i] = bytes[i];
        for (uint32_t i = 0; i < words; i++) {
            uint32_t w;
            std::memcpy(&w, raw.data() + 4 * i, 4);
            code_.push_back(w);
        }
        return *this;
    }
    Assembler& CallConst(uint8_t dst, uint8_t self, uint16_t constant) {
        // The constant's index gets a whole word of its own, as 16 bits would not fit in the c
        // operand.
        Abc(kOpCallConst, dst, self);
        return Word(constant);
    }
    // Property instructions: a new cache entry each.
    Assembler& Prop(Opcode op, uint8_t a, uint8_t b, const char* name) {
        Abc(op, a, b);
        Word(InternAtom(name));
        return Word(caches_++);
    }
    Assembler& Index(Opcode op, uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
        Abc(op, a, b, c);
        return Word(d);
    }
    Assembler& Handler(uint16_t start, uint16_t end, uint16_t handler, uint16_t reg) {
        handlers_.push_back(HandlerRange{start, end, handler, reg});
        return *this;
    }
    // The following code belongs to this source line (every word is on line 1 without a call).
    Assembler& Line(int32_t line) {
        // The entry starts at the next word to be emitted, so this goes before the code it
        // describes.
        lines_.push_back(LineEntry{Here(), line});
        return *this;
    }
    Assembler& File(const char* file) {
        file_ = file;
        return *this;
    }
    Assembler& Name(uint16_t reg, const char* name) {
        names_.push_back(RegisterName{InternAtom(name), reg});
        return *this;
    }
    Assembler& ContextSlots(uint16_t n) {
        contextSlots_ = n;
        return *this;
    }

    // The record lives for the rest of the run, like loaded ones.
    FunctionRecord* Build(const char* name = "test") {
        auto* r = new FunctionRecord;
        r->registerCount = registers_;
        r->contextSlotCount = contextSlots_;
        r->code = Copy(code_);
        r->codeLength = code_.size();
        r->constants = Copy(constants_);
        r->constantCount = constants_.size();
        r->propertyCaches = new PropertySlotCache[caches_ ? caches_ : 1];
        r->propertyCacheCount = caches_;
        r->hasPendingGlobals = !globals_.empty();
        r->pendingGlobals = Copy(globals_);
        r->pendingGlobalCount = globals_.size();
        r->handlerRanges = Copy(handlers_);
        r->handlerRangeCount = handlers_.size();
        std::vector<LineEntry> lines = lines_;
        if (lines.empty()) lines.push_back(LineEntry{0, 1});
        // The closing entry sits one past the last word and carries line -1, marking where the
        // code ends.
        lines.push_back(LineEntry{static_cast<uint32_t>(code_.size()), -1});
        r->lineTable = Copy(lines);
        r->lineTableLength = lines.size();
        r->registerNames = Copy(names_);
        r->registerNameCount = names_.size();
        r->nameAtom = InternAtom(name);
        r->fileAtom = InternAtom(file_);
        RegisterFunctionRecord(r);
        return r;
    }
    CScriptRef* Function(const char* name = "test", uint32_t argc = 0) {
        return NewScriptFunction(name, nullptr, argc, Build(name), kFunctionNoPrototype, 0);
    }

private:
    // An empty vector still yields a one-element array, so the pointer is never null; the count
    // stored beside it stays 0.
    template <class T>
    static T* Copy(const std::vector<T>& v) {
        T* out = new T[v.empty() ? 1 : v.size()];
        for (size_t i = 0; i < v.size(); i++) out[i] = v[i];
        return out;
    }

    uint16_t registers_;
    uint16_t contextSlots_ = 0;
    uint32_t caches_ = 0;
    std::vector<uint32_t> code_;
    std::vector<twval> constants_;
    std::vector<PendingGlobal> globals_;
    std::vector<HandlerRange> handlers_;
    std::vector<LineEntry> lines_;
    std::vector<RegisterName> names_;
    const char* file_ = "test.kel";
};

}  // namespace tw::test
