/*
 * Turns a serialized program into functions the interpreter can run, and later runs its entry
 * points. The flatbuffers verifier checks the buffer's structure, then CheckProgram checks the
 * numbers in it, both before any function is made. LoadFunction then builds constants, code and
 * tables in scratch vectors and copies them into a FunctionRecord. The translation indexes blocks,
 * constants and registers without testing them, so it relies on that check having passed. Entry
 * points are rooted and queued until RunEntryPoints calls them and lets them go.
 */
#include "twvm/TwirLoader.h"

#include <flatbuffers/flatbuffers.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/LoadSave.h"
#include "base/MemoryManager.h"
#include "twvm/Atoms.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Interpreter.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/Opcodes.h"
#include "twvm/ThreadContext.h"
#include "twvm/twir_generated.h"

namespace tw {

namespace {

// Program functions are stored on the global object enumerable and writable, but not configurable.
constexpr uint8_t kAttrProgramFunction = 117;
// Marks a handler whose block has no catch info. It cannot clash with a real register: a function
// has at most 65,535 of them, so the highest number is 65,534.
constexpr uint16_t kNoRegister = 0xFFFF;
// Jump targets, handler addresses and block starts are 16-bit word indices.
constexpr uint64_t kCodeLimit = 65536;
// Constant operands are 16 bits wide: entries past this could never be reached.
constexpr uint64_t kConstantLimit = 65536;
// The argument count travels in one byte of the kOpStageArgs word, and 255 is the largest value
// that fits.
constexpr uint32_t kMaxCallArguments = 255;

// How a TWIR instruction becomes interpreter words.
enum class Form : uint8_t {
    Drop,           // accepted and dropped: no word
    Abc,            // [op a b c]
    Ab,             // [op a b 0]
    A,              // [op a 0 0]
    Plain,          // [op 0 0 0]
    Jump,           // [op 0 block:u16]
    Switch,         // [op a n:u16] and the target words
    LoadConst,      // [op a constant:u16]
    Call,           // argument set-up, then [op a b c]
    CallConst,      // argument set-up, then [op a c 0] + [constant:u16]
    Move,           // [34 a b 0], [59 a b:u16] or [58 b a:u16]
    Property,       // [op a b 0] + atom + cache
    ArrayProperty,  // [op a b 0] + atom
    Index,          // [op a b c] + [d 0 0 0]
    Wide,           // [op a w:u16]
    Context,        // [op 0 slot:u16]
};

struct TwirOp {
    // The interpreter's opcode, which goes into the low byte of the emitted word. Moves do not use
    // it: Translate picks one of three move opcodes from the register numbers.
    uint8_t vm;
    // Decides both the words WordsOf counts and the words Translate emits. A new form must be
    // added to both with the same length, or the 16-bit address limit is checked against the wrong
    // total.
    Form form;
    // One letter per operand the instruction needs: r a register (one byte), w a register of a move
    // (16 bits), k a constant, n a name constant, b a block, s a context-save slot, u any value.
    const char* operands;
};

constexpr TwirOp kDropped{0, Form::Drop, ""};

// Indexed by TWIR opcode; opcodes past the table are dropped too.
constexpr TwirOp kTwirOps[] = {
    {kOpAdd, Form::Abc, "rrr"},                     // 0
    {kOpSub, Form::Abc, "rrr"},                     // 1
    {kOpMul, Form::Abc, "rrr"},                     // 2
    {kOpDiv, Form::Abc, "rrr"},                     // 3
    {kOpMod, Form::Abc, "rrr"},                     // 4
    {kOpBitAnd, Form::Abc, "rrr"},                  // 5
    {kOpBitOr, Form::Abc, "rrr"},                   // 6
    {kOpBitXor, Form::Abc, "rrr"},                  // 7
    {kOpNegate, Form::Ab, "rr"},                    // 8
    {kOpPlus, Form::Ab, "rr"},                      // 9
    {kOpNot, Form::Ab, "rr"},                       // 10
    {kOpBitNot, Form::Ab, "rr"},                    // 11
    {kOpShiftLeft, Form::Abc, "rrr"},               // 12
    {kOpShiftRightUnsigned, Form::Abc, "rrr"},      // 13
    {kOpShiftRight, Form::Abc, "rrr"},              // 14
    {kOpJump, Form::Jump, "b"},                     // 15
    {kOpJumpIfTrue, Form::Jump, "b"},               // 16
    {kOpJumpIfFalse, Form::Jump, "b"},              // 17
    {kOpSwitch, Form::Switch, "r"},                 // 18, then the target blocks
    {kOpLoadConst, Form::LoadConst, "rk"},          // 19
    {kOpReturn, Form::A, "r"},                      // 20
    {kOpReturnUndefined, Form::Plain, ""},          // 21
    {kOpCall, Form::Call, "rrr"},                   // 22, then the argument registers
    {kOpCallConst, Form::CallConst, "rkr"},         // 23, then the argument registers
    {kOpCmpLt, Form::Ab, "rr"},                     // 24
    {kOpCmpLe, Form::Ab, "rr"},                     // 25
    {kOpCmpGt, Form::Ab, "rr"},                     // 26
    {kOpCmpGe, Form::Ab, "rr"},                     // 27
    {kOpCmpEq, Form::Ab, "rr"},                     // 28
    {kOpCmpNe, Form::Ab, "rr"},                     // 29
    kDropped,                                       // 30
    kDropped,                                       // 31
    kDropped,                                       // 32
    {kOpMove, Form::Move, "ww"},                    // 33
    {kOpFlagToBool, Form::A, "r"},                  // 34
    {kOpTest, Form::A, "r"},                        // 35
    {kOpIntDiv, Form::Abc, "rrr"},                  // 36
    {kOpGetDeclared, Form::Property, "rrn"},        // 37
    {kOpGetProp, Form::Property, "rrn"},            // 38
    {kOpSetDeclared, Form::Property, "rrn"},        // 39
    {kOpSetProp, Form::Property, "rrn"},            // 40
    {kOpGetIndex, Form::Index, "rrrr"},             // 41
    {kOpSetIndex, Form::Index, "rrrr"},             // 42
    kDropped,                                       // 43
    kDropped,                                       // 44
    {kOpGetArrayProp, Form::ArrayProperty, "rrn"},  // 45
    {kOpGetIndexForWrite, Form::Index, "rrrr"},     // 46
    {kOpToArray, Form::Ab, "rr"},                   // 47
    {kOpLoadCallee, Form::A, "r"},                  // 48
    {kOpLoadOther, Form::A, "r"},                   // 49
    {kOpLoadClosure, Form::A, "r"},                 // 50
    {kOpMakeClosure, Form::Abc, "rrr"},             // 51
    {kOpLoadArg, Form::Wide, "ru"},                 // 52
    {kOpArgCount, Form::A, "r"},                    // 53
    {kOpLoadArgDynamic, Form::Ab, "rr"},            // 54
    {kOpStoreArgDynamic, Form::Ab, "rr"},           // 55
    {kOpThrow, Form::A, "r"},                       // 56
    {kOpSaveContext, Form::Context, "s"},           // 57
    {kOpRestoreContext, Form::Context, "s"},        // 58
    {kOpGetElement, Form::Abc, "rrr"},              // 59: a = b[c]
    {kOpSetElement, Form::Abc, "rrr"},              // 60: b[c] = a
};

// Opcodes from 61 up get the same entry as the gaps in the table, so a program that uses them
// still loads, with those instructions left out.
const TwirOp& OpFor(uint16_t opcode) { return opcode < std::size(kTwirOps) ? kTwirOps[opcode] : kDropped; }

// The opcode sits in the low byte: Bytes(5, 1, 2, 3) is 0x03020105. Each field is cut to eight
// bits, so a register of 256 or more would silently become another one; CheckOperand refuses those
// for 'r' operands.
constexpr uint32_t Bytes(uint32_t op, uint32_t a, uint32_t b, uint32_t c) {
    return (op & 0xff) | (a & 0xff) << 8 | (b & 0xff) << 16 | (c & 0xff) << 24;
}
// Same low half as Bytes, with one 16-bit value on top: Half(7, 1, 0x1234) is 0x12340107.
constexpr uint32_t Half(uint32_t op, uint32_t a, uint32_t w) {
    return (op & 0xff) | (a & 0xff) << 8 | (w & 0xffff) << 16;
}

// Words of the argument set-up before a call of k arguments.
uint64_t StagingWords(uint64_t k) {
    if (k == 0) return 0;
    if (k <= 3) return 1;
    // The first word holds the count and two registers, the rest go four to a word, rounded up.
    // Seven arguments leave five, so 1 + (5 + 3) / 4 = 3 words. EmitArguments must produce the
    // same number.
    return 1 + (k - 2 + 3) / 4;
}

// Words an instruction emits; the check counts them to keep code within 16-bit addresses.
uint64_t WordsOf(const TwirOp& op, uint64_t operandCount) {
    switch (op.form) {
        case Form::Drop: return 0;
        // Four operands are a register and three targets: 1 + 4 / 2 = 3 words, the last one half
        // filled.
        case Form::Switch: return 1 + operandCount / 2;  // n = count - 1 targets, two to a word
        // The subtraction is unsigned and would wrap below three operands, so the instruction must
        // have passed CheckInstruction before its words are counted.
        case Form::Call: return StagingWords(operandCount - 3) + 1;
        case Form::CallConst: return StagingWords(operandCount - 3) + 2;
        case Form::Property: return 3;
        case Form::ArrayProperty:
        case Form::Index: return 2;
        default: return 1;
    }
}

// The lengths are compared first, so memcmp never reads past the shorter string.
bool SameBytes(const flatbuffers::String* a, const flatbuffers::String* b) {
    return a->size() == b->size() && std::memcmp(a->data(), b->data(), a->size()) == 0;
}

// Makes an array of just the vector's length, which the caller then owns. The vector itself is
// left alone, so its storage can serve the next function.
template <class T>
T* ExactCopy(const std::vector<T>& v) {
    // An empty table becomes null, so readers must go by the count stored next to the pointer.
    if (v.empty()) return nullptr;
    T* out = new T[v.size()];
    std::copy(v.begin(), v.end(), out);
    return out;
}

// Makes the table on demand, so a program can be loaded before the thread's context is set up.
// InitThreadContext puts a new table in place of this one, so what must last has to be loaded
// after it.
AtomTable& ThreadAtoms() {
    ThreadContext& t = CurrentThread();
    if (!t.atoms) t.atoms = std::make_unique<AtomTable>();
    return *t.atoms;
}

// The argument set-up before a call: the registers from operand 3 on.
void EmitArguments(std::vector<uint32_t>& code, const flatbuffers::Vector<uint16_t>* operands) {
    // Needs at least three operands, as the check guarantees; with fewer, the unsigned count would
    // wrap.
    uint32_t k = operands->size() - 3;
    auto arg = [operands](uint32_t i) -> uint32_t { return operands->Get(3 + i) & 0xff; };
    switch (k) {
        case 0: return;
        case 1: code.push_back(Bytes(kOpStageArg1, arg(0), 0, 0)); return;
        case 2: code.push_back(Bytes(kOpStageArg2, arg(0), arg(1), 0)); return;
        case 3: code.push_back(Bytes(kOpStageArg3, arg(0), arg(1), arg(2))); return;
        default: break;
    }
    code.push_back(Bytes(kOpStageArgs, k, arg(0), arg(1)));
    // Packs the remaining registers four to a word, the earliest in the low byte. With seven
    // arguments, the first word here takes numbers 2 to 5 and the second takes number 6 alone, its
    // upper bytes left zero.
    for (uint32_t i = 2; i < k; i += 4) {
        uint32_t word = 0;
        for (uint32_t j = 0; j < 4 && i + j < k; j++) word |= arg(i + j) << (8 * j);
        code.push_back(word);
    }
}

// ---- the check: everything the translation relies on, before anything is made ----

class FunctionCheck {
public:
    // Keeps a pointer into the program buffer, which must outlive the check. An object serves for
    // one Run: the block and instruction positions used in messages are not reset at its start.
    FunctionCheck(const twir::FunctionDef* f, uint32_t index) : f_(f), index_(index) {}

    // Empty when the function is sound.
    std::string Run() {
        registerCount_ = f_->registers()->size();
        if (registerCount_ < 3) return Fail(fmt::format("{} registers; at least 3 are needed", registerCount_));
        // The limit makes the count fit the record's 16-bit field and leaves 0xFFFF free to mean
        // "no register".
        if (registerCount_ > 0xFFFF) return Fail(fmt::format("{} registers; at most 65,535", registerCount_));
        if (f_->argCount() < 0) return Fail(fmt::format("negative argument count {}", f_->argCount()));
        // Cut to 16 bits exactly as LoadFunction stores it, so slots are checked against the count
        // the record will really have: a declared 65,537 counts as 1.
        slotCount_ = static_cast<uint16_t>(static_cast<uint32_t>(f_->contextSlotCount()));
        const auto* constants = f_->constants();
        const auto* kinds = f_->constants_type();
        if (constants->size() > kConstantLimit)
            return Fail(fmt::format("{} constants; at most 65,536", constants->size()));
        constantCount_ = constants->size();
        kinds_ = kinds;

        const auto* blocks = f_->blocks();
        blockCount_ = blocks->size();
        uint64_t codeLength = 0;
        for (uint32_t b = 0; b < blockCount_; b++) {
            block_ = b;
            // Until the first instruction is reached, a message about this block's handler must
            // not name an instruction of the block before.
            instruction_ = -1;
            const twir::Block* block = blocks->Get(b);
            if (const twir::BlockRef* handler = block->handler()) {
                int32_t h = handler->block();
                if (h < 0 || static_cast<uint32_t>(h) >= blockCount_)
                    return Fail(fmt::format("handler block {} of {} blocks", h, blockCount_));
                // The catch register is stored with the handler block, not with the block it
                // guards, so it can be looked up only once h is known to be in range.
                if (const twir::CatchInfo* c = blocks->Get(static_cast<uint32_t>(h))->catchInfo()) {
                    int32_t r = c->register_();
                    if (r < 0 || static_cast<uint32_t>(r) >= registerCount_)
                        return Fail(
                            fmt::format("handler block {} catches into register {} of {}", h, r, registerCount_));
                }
            }
            const auto* instructions = block->instructions();
            for (uint32_t i = 0; i < instructions->size(); i++) {
                instruction_ = static_cast<int64_t>(i);
                const twir::Instruction* in = instructions->Get(i);
                std::string reason = CheckInstruction(in);
                if (!reason.empty()) return Fail(reason);
                // Counted only after CheckInstruction has accepted the operands, since WordsOf
                // relies on there being enough of them.
                codeLength += WordsOf(OpFor(in->opcode()), in->operands()->size());
                // Stops at 65,536, so an accepted function has at most 65,535 words, and every
                // block start, as well as the end of the last block, fits in 16 bits.
                if (codeLength >= kCodeLimit) return Fail("the code reaches 65,536 words");
            }
        }
        return {};
    }

private:
    // Returns an empty string for a sound instruction. The fixed operands are tested first, one
    // per letter of the table entry; then come the variable tails of switches and calls and the
    // extra rule for moves. Surplus operands of other forms are ignored here and in Translate.
    std::string CheckInstruction(const twir::Instruction* in) {
        uint16_t opcode = in->opcode();
        const TwirOp& op = OpFor(opcode);
        // Dropped instructions emit nothing and their operands are never read, so whatever they
        // carry is accepted.
        if (op.form == Form::Drop) return {};
        const auto* operands = in->operands();
        uint32_t count = operands->size();
        uint32_t needed = static_cast<uint32_t>(std::strlen(op.operands));
        if (count < needed) return fmt::format("opcode {} has {} operands; it needs {}", opcode, count, needed);
        for (uint32_t i = 0; i < needed; i++) {
            std::string reason = CheckOperand(op.operands[i], operands->Get(i), i);
            if (!reason.empty()) return reason;
        }
        switch (op.form) {
            case Form::Switch:
                if (count < 2) return "a switch without targets";
                // The number of targets is stored in the upper 16 bits of the switch word.
                if (count - 1 > 0xFFFF) return fmt::format("a switch of {} targets; at most 65,535", count - 1);
                for (uint32_t i = 1; i < count; i++) {
                    std::string reason = CheckOperand('b', operands->Get(i), i);
                    if (!reason.empty()) return reason;
                }
                break;
            case Form::Call:
            case Form::CallConst:
                // Both call forms need three operands and that was tested above, so count - 3
                // cannot wrap; zero means a call without arguments.
                if (count - 3 > kMaxCallArguments) return fmt::format("a call of {} arguments; at most 255", count - 3);
                for (uint32_t i = 3; i < count; i++) {
                    std::string reason = CheckOperand('r', operands->Get(i), i);
                    if (!reason.empty()) return reason;
                }
                break;
            case Form::Move:
                // A move word has room for one 16-bit register and one 8-bit register. Moving
                // between 300 and 4 works in either direction, while 300 to 400 has no encoding.
                if (operands->Get(0) > 255 && operands->Get(1) > 255)
                    return fmt::format("a move between registers {} and {}: one must be below 256", operands->Get(0),
                                       operands->Get(1));
                break;
            default: break;
        }
        return {};
    }

    // Tests one operand against the limit its letter stands for; the position serves only the
    // message. A letter without a case, such as 'u', accepts any value.
    std::string CheckOperand(char kind, uint16_t value, uint32_t position) {
        switch (kind) {
            case 'r':
                // Register 300 of a function with 400 registers exists but is still refused here:
                // one byte would cut it to 44 and the code would touch the wrong register.
                if (value > 255 || value >= registerCount_)
                    return fmt::format("operand {} names register {} of {}{}", position, value, registerCount_,
                                       value > 255 ? " (only moves reach registers above 255)" : "");
                return {};
            case 'w':
                if (value >= registerCount_)
                    return fmt::format("operand {} names register {} of {}", position, value, registerCount_);
                return {};
            case 'k':
                if (value >= constantCount_)
                    return fmt::format("operand {} names constant {} of {}", position, value, constantCount_);
                return {};
            case 'n':
                if (value >= constantCount_)
                    return fmt::format("operand {} names constant {} of {}", position, value, constantCount_);
                // Translate copies the low 32 bits of this constant into the code as an atom, so a
                // number or string here would be taken for some unrelated name. The range test
                // above has to come first, because the kinds are indexed by the same value.
                if (kinds_->Get(value) != twir::Constant_NameConstant)
                    return fmt::format("operand {} names constant {}, which is not a name", position, value);
                return {};
            case 'b':
                if (value >= blockCount_)
                    return fmt::format("operand {} names block {} of {}", position, value, blockCount_);
                return {};
            case 's':
                if (value >= slotCount_)
                    return fmt::format("operand {} names context slot {} of {}", position, value, slotCount_);
                return {};
            default: return {};
        }
    }

    // Adds as much of the position as is known. A fault in the function's header gives "function 2
    // 'f': ...", one in a block's handler adds the block, and one in an instruction adds both.
    std::string Fail(const std::string& what) const {
        std::string where = fmt::format("function {} '{}'", index_, f_->name()->c_str());
        if (instruction_ >= 0)
            where += fmt::format(", block {}, instruction {}", block_, instruction_);
        else if (block_ >= 0)
            where += fmt::format(", block {}", block_);
        return where + ": " + what;
    }

    const twir::FunctionDef* f_;
    uint32_t index_;
    uint32_t registerCount_ = 0;
    uint16_t slotCount_ = 0;
    uint32_t constantCount_ = 0;
    uint32_t blockCount_ = 0;
    const flatbuffers::Vector<uint8_t>* kinds_ = nullptr;
    // Signed and 64 bits wide, so -1 can mean "not there yet" beside any 32-bit block number.
    int64_t block_ = -1;
    int64_t instruction_ = -1;
};

// Gives the reason for the first fault found, or an empty string. All functions are checked before
// the first is made, so a refused program leaves no functions behind.
std::string CheckProgram(const twir::Program* root) {
    // The verifier checks where a vector's length lies but not its elements: 64-bit entries are
    // read in place and must lie on 8 bytes.
    const auto* entries = root->entryPoints();
    if (entries->size() > 0 && reinterpret_cast<uintptr_t>(entries->Data()) % alignof(uint64_t) != 0)
        return "the entry points are not aligned to 8 bytes";
    const auto* functions = root->functions();
    for (uint32_t i = 0; i < functions->size(); i++) {
        std::string reason = FunctionCheck(functions->Get(i), i).Run();
        if (!reason.empty()) return reason;
    }
    for (uint32_t i = 0; i < entries->size(); i++) {
        // Compared at the full 64 bits; LoadTwirProgram later uses the value as an index without
        // another test.
        if (entries->Get(i) >= functions->size())
            return fmt::format("entry point {} names function {} of {}", i, entries->Get(i), functions->size());
    }
    return {};
}

// A null name means the program came from memory and has no path to report.
void Refuse(const char* name, const std::string& reason) {
    if (name)
        fmt::print(stdout, "Invalid IR file '{}': {}\n", name, reason);
    else
        fmt::print(stdout, "Invalid IR buffer: {}\n", reason);
    std::fflush(stdout);
}

}  // namespace

// ---- the loader ----

// The programs' frames will need the register stack.
TwirLoader::TwirLoader() { EnsureInterpreterStack(); }

TwirLoader::~TwirLoader() {
    // Only entry points still waiting are left here; RunEntryPoints releases and removes those it
    // has run.
    for (CScriptRef* f : runList_) GCReleaseRoot(f);
}

// Returns false when the file was opened but could not be read, or when its contents were refused.
// A file that cannot be opened is reported on stdout and still gives true, so true does not prove
// that anything was loaded.
bool TwirLoader::LoadTwirFile(const char* path) {
    int32_t size = 0;
    FileReadError error;
    uint8_t* data = LoadSave_ReadWholeFile(path, &size, &error);
    if (!data && !error.opened) {
        fmt::print(stdout, "Could not open IR file '{}'.", path);
        std::fflush(stdout);
        return true;
    }
    if (!data) {
        Refuse(path, error.text);
        return false;
    }
    // Nothing loaded keeps a pointer into the file's bytes: they go when the load ends, however it ends.
    const std::unique_ptr<uint8_t, void (*)(uint8_t*)> owned(data, [](uint8_t* p) { TW_FREE(p); });
    return LoadTwirBuffer(data, static_cast<size_t>(size), path);
}

// Tests the size, aligns the bytes, verifies the structure and only then reads the program. Each
// refusal prints its reason and returns false before any function is made.
bool TwirLoader::LoadTwirBuffer(const uint8_t* data, size_t size, const char* name) {
    if (size == 0) {
        Refuse(name, "the program is empty");
        return false;
    }
    if (size >= FLATBUFFERS_MAX_BUFFER_SIZE) {
        Refuse(name, "the program is too large");
        return false;
    }
    // Scalars are read in place, so the buffer must be aligned like the doubles and 64-bit integers
    // it holds; a block cut out of a larger file may not be.
    std::vector<uint64_t> aligned;
    if (reinterpret_cast<uintptr_t>(data) % alignof(uint64_t) != 0) {
        // Rounded up to whole 8-byte words: 13 bytes take (13 + 7) / 8 = 2 words. The verifier is
        // still given the real size, so the padding is never read as part of the program.
        aligned.resize((size + 7) / 8);
        std::memcpy(aligned.data(), data, size);
        // From here on the program is read from the copy, which lives until this call returns; the
        // load is over by then.
        data = reinterpret_cast<const uint8_t*>(aligned.data());
    }
    flatbuffers::Verifier::Options options;
    // The verifier counts every visit of a table, and each visit goes through an offset of its own,
    // so a program whose tables are not shared stays below this. A buffer whose tables refer to the
    // same tables over and over is cut short before its check grows long.
    options.max_tables = static_cast<flatbuffers::uoffset_t>(std::max<size_t>(1000000, size / 2));
    flatbuffers::Verifier verifier(data, size, options);
    // This proves that offsets, tables and strings lie inside the buffer. Whether a register,
    // block or constant number makes sense is left to CheckProgram.
    if (!twir::VerifyProgramBuffer(verifier)) {
        Refuse(name, "not a well-formed program buffer");
        return false;
    }
    return LoadTwirProgram(twir::GetProgram(data), name);
}

// Expects a program the verifier has accepted. Either the whole program loads or CheckProgram
// refuses it before the first function.
bool TwirLoader::LoadTwirProgram(const twir::Program* root, const char* name) {
    std::string reason = CheckProgram(root);
    if (!reason.empty()) {
        Refuse(name, reason);
        return false;
    }
    const auto* functions = root->functions();
    fileFunctions_.clear();
    fileFunctions_.reserve(functions->size());
    // Loaded in file order, so a function's place in fileFunctions_ is its number in the program,
    // which is what the entry points refer to.
    for (uint32_t i = 0; i < functions->size(); i++) LoadFunction(functions->Get(i), root->functionTag());
    for (uint64_t index : *root->entryPoints()) {
        CScriptRef* f = fileFunctions_[index];
        // Each queue entry takes a root of its own, matched by one release in RunEntryPoints or
        // the destructor. A function listed twice is queued, rooted, run and released twice.
        GCAddRoot(f);
        runList_.push_back(f);
    }
    fileFunctions_.clear();
    return true;
}

// Builds one function in member vectors, then copies them into a record of exact size. Most of the
// steps append to those vectors, so they must be emptied first, or this function would inherit
// jumps, names and handlers from the one before.
void TwirLoader::LoadFunction(const twir::FunctionDef* f, int32_t functionTag) {
    code_.clear();
    blockStarts_.clear();
    constants_.clear();
    propertyCaches_.clear();
    handlerRanges_.clear();
    pendingGlobals_.clear();
    lineTable_.clear();
    registerNames_.clear();
    calleeNames_.clear();

    // The order matters. Translate reads name atoms out of the constants, FixJumps needs the start
    // of every block because jumps may go forward, and the handler ranges need those starts and
    // the full code length.
    LoadConstants(f);
    Translate(f);
    FixJumps();
    MakeHandlerRanges(f);

    const auto* registers = f->registers();
    // Only named registers get an entry, so the table can be shorter than the register count; each
    // entry carries its register number.
    for (uint32_t j = 0; j < registers->size(); j++) {
        if (const flatbuffers::String* name = registers->Get(j)->name())
            registerNames_.push_back(RegisterName{InternAtom(name->c_str()), static_cast<uint16_t>(j)});
    }

    auto* record = new FunctionRecord;
    record->registerCount = static_cast<uint16_t>(registers->size());
    record->contextSlotCount = static_cast<uint16_t>(static_cast<uint32_t>(f->contextSlotCount()));
    record->hasPendingGlobals = !pendingGlobals_.empty();
    // One word past the code returns: running off the end of the last block, or jumping to an empty
    // last block, leaves the function instead of reading past the code.
    record->code = new uint32_t[code_.size() + 1];
    std::copy(code_.begin(), code_.end(), record->code);
    record->code[code_.size()] = Bytes(kOpReturnUndefined, 0, 0, 0);
    // The added return word is not counted, so the array is one word longer than codeLength says.
    record->codeLength = code_.size();
    record->constants = ExactCopy(constants_);
    record->constantCount = constants_.size();
    record->propertyCaches = ExactCopy(propertyCaches_);
    record->propertyCacheCount = propertyCaches_.size();
    record->handlerRanges = ExactCopy(handlerRanges_);
    record->handlerRangeCount = handlerRanges_.size();
    record->pendingGlobals = ExactCopy(pendingGlobals_);
    record->pendingGlobalCount = pendingGlobals_.size();
    record->lineTable = ExactCopy(lineTable_);
    record->lineTableLength = lineTable_.size();
    record->registerNames = ExactCopy(registerNames_);
    record->registerNameCount = registerNames_.size();
    record->calleeNames = ExactCopy(calleeNames_);
    record->calleeNameCount = calleeNames_.size();
    record->nameAtom = InternAtom(f->name()->c_str());
    record->fileAtom = InternAtom(f->location()->file()->c_str());

    const flatbuffers::String* displayName = f->displayName();
    // The function keeps its name pointer: the atom table's copy lives as long as the thread.
    CScriptRef* function =
        NewScriptFunction(AtomName(record->nameAtom), displayName ? displayName->c_str() : nullptr,
                          static_cast<uint32_t>(f->argCount()), record, static_cast<uint32_t>(f->flags()), functionTag);
    fileFunctions_.push_back(function);
    // Without a global object the function is still made and can still be an entry point, but it
    // is not stored under its name.
    if (VXObjectBase* global = CurrentThread().globalObject)
        global->PutOwnProperty(record->nameAtom, BoxObject(function), kAttrProgramFunction);

    ThreadAtoms().AddFunctionRecord(record);
    RegisterFunctionRecord(record);
}

void TwirLoader::LoadConstants(const twir::FunctionDef* f) {
    const auto* constants = f->constants();
    const auto* kinds = f->constants_type();
    // Sized up front so that each constant keeps its number: the emitted code refers to constants
    // by index.
    constants_.assign(constants->size(), twval{0});
    for (uint32_t i = 0; i < constants->size(); i++) {
        const void* table = constants->Get(i);
        twval& slot = constants_[i];
        switch (kinds->Get(i)) {
            case twir::Constant_NumberConstant:
                // NaNs become the quiet NaN of their sign, so no payload can read as a tag.
                slot = BoxDouble(static_cast<const twir::NumberConstant*>(table)->value());
                break;
            case twir::Constant_Int32Constant:
                slot = BoxInt32(static_cast<const twir::Int32Constant*>(table)->value());
                break;
            case twir::Constant_Int64Constant: {
                auto* leaf = new VXInt64(static_cast<const twir::Int64Constant*>(table)->value());
                // Until the record is filled, the new leaf is referred to only from a plain
                // vector. The root is kept after the load as well, since the record goes on using
                // the value.
                GCAddRoot(leaf);
                slot = BoxLeaf(leaf);
                break;
            }
            case twir::Constant_BoolConstant:
                slot = BoxBool(static_cast<const twir::BoolConstant*>(table)->value());
                break;
            case twir::Constant_StringConstant: {
                const flatbuffers::String* text = static_cast<const twir::StringConstant*>(table)->value();
                // The length goes along with the bytes, whereas the names passed to InternAtom are
                // plain C strings and end at their first zero byte.
                VXString* leaf = VXString::FromBytes(text->c_str(), text->size());
                GCAddRoot(leaf);
                slot = BoxLeaf(leaf);
                break;
            }
            case twir::Constant_NameConstant:
                // The interpreter takes property names from the low 32 bits of such slots.
                slot = twval{InternAtom(static_cast<const twir::NameConstant*>(table)->value()->c_str())};
                break;
            case twir::Constant_SpecialConstant: {
                int8_t special = static_cast<const twir::SpecialConstant*>(table)->value();
                // 0 gives null and 2 gives the unset value; every other number gives undefined.
                slot = special == 0 ? kNull : special == 2 ? kUnset : kUndefined;
                break;
            }
            case twir::Constant_GlobalRefConstant:
            case twir::Constant_GlobalRefAltConstant: {
                // Both kinds share one layout.
                const flatbuffers::String* name = static_cast<const twir::GlobalRefConstant*>(table)->name();
                // The global is not looked up now, so it need not exist while the program loads.
                // Its name and slot number are noted and the slot holds kUnset meanwhile. The slot
                // number fits 16 bits because the check allows at most 65,536 constants.
                pendingGlobals_.push_back(PendingGlobal{InternAtom(name->c_str()), static_cast<uint16_t>(i)});
                slot = kUnset;
                break;
            }
            default: slot = kUndefined; break;
        }
    }
}

// Emits the words of all blocks one after another and notes where each block starts. Jumps and
// switches still carry block numbers afterwards; FixJumps turns them into addresses.
void TwirLoader::Translate(const twir::FunctionDef* f) {
    int32_t line = f->location()->line();
    const flatbuffers::String* file = f->location()->file();
    // Numbers the property instructions through the whole function. Each has a cache of its own,
    // and the final count sizes propertyCaches_ below.
    uint32_t cacheCounter = 0;

    for (const twir::Block* block : *f->blocks()) {
        // Taken before the block emits anything, so a block without words starts where the next
        // one does.
        blockStarts_.push_back(static_cast<uint16_t>(code_.size()));
        // Reset for each block, so the first instruction of a block always writes a line entry,
        // even if the line is the same as before.
        int32_t recorded = -1;
        for (const twir::Instruction* in : *block->instructions()) {
            // The position before anything is emitted, so a call's line entry also covers its
            // argument set-up.
            uint32_t w = static_cast<uint32_t>(code_.size());
            const TwirOp& op = OpFor(in->opcode());
            const auto* operands = in->operands();
            auto x = [operands](uint32_t i) -> uint32_t { return i < operands->size() ? operands->Get(i) : 0; };

            switch (op.form) {
                case Form::Drop: break;
                case Form::Abc: code_.push_back(Bytes(op.vm, x(0), x(1), x(2))); break;
                case Form::Ab: code_.push_back(Bytes(op.vm, x(0), x(1), 0)); break;
                case Form::A: code_.push_back(Bytes(op.vm, x(0), 0, 0)); break;
                case Form::Plain: code_.push_back(Bytes(op.vm, 0, 0, 0)); break;
                case Form::Jump: code_.push_back(Half(op.vm, 0, x(0))); break;  // a block index until FixJumps
                case Form::LoadConst:
                case Form::Wide: code_.push_back(Half(op.vm, x(0), x(1))); break;
                case Form::Context: code_.push_back(Half(op.vm, 0, x(0))); break;
                case Form::Switch: {
                    uint32_t n = operands->size() - 1;
                    code_.push_back(Half(op.vm, x(0), n));
                    // Targets to blocks 5, 6 and 7 become two words: 5 with 6 in the upper half,
                    // then 7 with the upper half zero.
                    for (uint32_t t = 0; t < n; t += 2) code_.push_back(x(1 + t) | (t + 1 < n ? x(2 + t) << 16 : 0));
                    break;
                }
                case Form::Call:
                case Form::CallConst: {
                    // Must come first: the callee name below is recorded at the current end of the
                    // code, which is then the call word and not its set-up.
                    EmitArguments(code_, operands);
                    if (const flatbuffers::String* callee = in->callee())
                        calleeNames_.push_back(
                            CalleeName{static_cast<uint32_t>(code_.size()), InternAtom(callee->c_str())});
                    if (op.form == Form::Call) {
                        code_.push_back(Bytes(op.vm, x(0), x(1), x(2)));
                    } else {
                        code_.push_back(Bytes(op.vm, x(0), x(2), 0));
                        // The constant's number may need 16 bits and the call word has only bytes
                        // to offer, so it gets a word of its own.
                        code_.push_back(x(1));
                    }
                    break;
                }
                case Form::Move: {
                    // The destination is a and the source is b. With a = 4 and b = 300 the wide
                    // slot holds the source; with a = 300 and b = 4 the opcode changes and the two
                    // swap places. The check has ruled out both being above 255.
                    uint32_t a = x(0), b = x(1);
                    if (a <= 255 && b <= 255)
                        code_.push_back(Bytes(kOpMove, a, b, 0));
                    else if (a <= 255)
                        code_.push_back(Half(kOpMoveFromWide, a, b));
                    else
                        code_.push_back(Half(kOpMoveToWide, b, a));
                    break;
                }
                case Form::Property:
                case Form::ArrayProperty:
                    code_.push_back(Bytes(op.vm, x(0), x(1), 0));
                    code_.push_back(static_cast<uint32_t>(constants_[x(2)].bits));  // the name's atom
                    if (op.form == Form::Property) code_.push_back(cacheCounter++);
                    break;
                case Form::Index:
                    code_.push_back(Bytes(op.vm, x(0), x(1), x(2)));
                    // The three byte fields of the first word are taken, so the fourth register
                    // follows in the low byte of a second word.
                    code_.push_back(x(3) & 0xff);
                    break;
            }

            // An instruction from another file (inlined code) keeps the line in force.
            const twir::SourceLocation* at = in->location();
            if (SameBytes(at->file(), file)) line = at->line();
            // Written only when the line changes, so an entry holds up to the address of the next
            // one.
            if (line != recorded) {
                lineTable_.push_back(LineEntry{w, line});
                recorded = line;
            }
        }
    }
    // A function without instructions still gets one entry, with the line of the function itself.
    if (lineTable_.empty()) lineTable_.push_back(LineEntry{0, line});
    // The closing entry sits at the end of the code with line -1, so the last real entry has an
    // end as well.
    lineTable_.push_back(LineEntry{static_cast<uint32_t>(code_.size()), -1});
    propertyCaches_.assign(cacheCounter, PropertySlotCache{});
}

// Replaces block numbers in jumps and switches by word addresses, in place. It may run only once
// per function: a second pass would take the addresses for block numbers.
void TwirLoader::FixJumps() {
    uint32_t* code = code_.data();
    // Steps by whole instructions, because the words that follow an opcode hold atoms, cache
    // numbers or registers whose low byte could look like a jump.
    for (size_t pc = 0; pc < code_.size(); pc += InstructionLength(code + pc)) {
        uint32_t w = code[pc];
        switch (w & 0xff) {
            case kOpJump:
            case kOpJumpIfTrue:
            // The low half with the opcode stays. If block 3 starts at word 40, the upper half
            // changes from 3 to 40.
            case kOpJumpIfFalse: code[pc] = (w & 0xffff) | uint32_t{blockStarts_[w >> 16]} << 16; break;
            case kOpSwitch: {
                uint32_t n = w >> 16;
                for (uint32_t t = 0; t < n; t++) {
                    // Targets sit two to a word, the lower-numbered in the low half.
                    uint32_t& word = code[pc + 1 + t / 2];
                    uint32_t shift = (t % 2) * 16;
                    uint32_t block = (word >> shift) & 0xffff;
                    word = (word & ~(0xffffu << shift)) | uint32_t{blockStarts_[block]} << shift;
                }
                break;
            }
            default: break;
        }
    }
}

// Turns the handler named by each block into address ranges. Blocks are visited in code order, so
// the ranges come out sorted by start address.
void TwirLoader::MakeHandlerRanges(const twir::FunctionDef* f) {
    const auto* blocks = f->blocks();
    uint32_t count = blocks->size();
    for (uint32_t b = 0; b < count; b++) {
        const twir::BlockRef* handler = blocks->Get(b)->handler();
        if (!handler) continue;
        uint32_t h = static_cast<uint32_t>(handler->block());
        uint16_t start = blockStarts_[b];
        // The end is exclusive. The last block has no successor and ends at the code length, which
        // leaves out the return word added later.
        uint16_t end = b + 1 < count ? blockStarts_[b + 1] : static_cast<uint16_t>(code_.size());
        uint16_t address = blockStarts_[h];
        const twir::CatchInfo* c = blocks->Get(h)->catchInfo();
        uint16_t reg = c ? static_cast<uint16_t>(c->register_()) : kNoRegister;
        // Consecutive blocks with one handler share a range. The register must match too: an empty
        // handler block starts where the next block does, but catches into its own register.
        if (!handlerRanges_.empty()) {
            HandlerRange& last = handlerRanges_.back();
            // With one handler and register, blocks at words 0 to 4 and 4 to 9 become a single
            // range 0 to 9. Code between them that has no handler leaves a gap, and a new range
            // starts after it.
            if (last.end == start && last.handler == address && last.reg == reg) {
                last.end = end;
                continue;
            }
        }
        handlerRanges_.push_back(HandlerRange{start, end, address, reg});
    }
}

void TwirLoader::RunEntryPoints() {
    // By index: an entry point may queue more (a program it loads), which run after it.
    for (size_t i = 0; i < runList_.size(); i++) RunFunctionWithGlobalThis(BoxObject(runList_[i]), true);
    // The roots are given up only after the whole queue has run, so functions still waiting stay
    // alive while earlier ones execute.
    for (CScriptRef* f : runList_) GCReleaseRoot(f);
    runList_.clear();
}

// ---- the thread's program holder ----

void ResetTwirLoader(std::unique_ptr<TwirLoader> loader) { ThreadAtoms().SetProgram(std::move(loader)); }

// The program is held by the calling thread's atom table, so it must be loaded and run on the same
// thread.
bool LoadTwirIntoProgramHolder(const char* path) { return ThreadAtoms().LoadProgramFile(path); }

void RunTwirTopLevel() { ThreadAtoms().RunProgram(); }

}  // namespace tw
