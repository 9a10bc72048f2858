#include <flatbuffers/flatbuffers.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Thrown.h"
#include "twvm/Atoms.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/FunctionRecord.h"
#include "twvm/Heap.h"
#include "HeapTestPeer.h"
#include "twvm/Intrinsics.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/Opcodes.h"
#include "twvm/ThreadContext.h"
#include "twvm/TwirLoader.h"
#include "twvm/twir_generated.h"

using namespace tw;

namespace {

// ---- instruction words ----

constexpr uint32_t W(uint32_t op, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) {
    return op | a << 8 | b << 16 | c << 24;
}
constexpr uint32_t H(uint32_t op, uint32_t a, uint32_t half) { return op | a << 8 | half << 16; }

// ---- programs built in the test ----

using ConstantMaker = std::function<flatbuffers::Offset<void>(flatbuffers::FlatBufferBuilder&)>;

struct Const {
    uint8_t kind;
    ConstantMaker make;
};

Const Number(double d) {
    return {twir::Constant_NumberConstant, [d](auto& b) { return twir::CreateNumberConstant(b, d).Union(); }};
}
Const NumberBits(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return Number(d);
}
Const Int32(int32_t v) {
    return {twir::Constant_Int32Constant, [v](auto& b) { return twir::CreateInt32Constant(b, v).Union(); }};
}
Const Int64(int64_t v) {
    return {twir::Constant_Int64Constant, [v](auto& b) { return twir::CreateInt64Constant(b, v).Union(); }};
}
// The stored byte itself, which a writer may set to any value.
Const BoolByte(uint8_t byte) {
    return {twir::Constant_BoolConstant, [byte](flatbuffers::FlatBufferBuilder& b) {
                auto start = b.StartTable();
                b.AddElement<uint8_t>(twir::BoolConstant::VT_VALUE, byte, 0);
                return flatbuffers::Offset<void>(b.EndTable(start));
            }};
}
Const String(std::string s) {
    return {twir::Constant_StringConstant,
            [s](auto& b) { return twir::CreateStringConstant(b, b.CreateString(s)).Union(); }};
}
Const Name(std::string s) {
    return {twir::Constant_NameConstant,
            [s](auto& b) { return twir::CreateNameConstant(b, b.CreateString(s)).Union(); }};
}
// A value of 0 is the default, so the table is written without its field.
Const Special(int8_t v) {
    return {twir::Constant_SpecialConstant, [v](auto& b) { return twir::CreateSpecialConstant(b, v).Union(); }};
}
Const GlobalRef(std::string s) {
    return {twir::Constant_GlobalRefConstant,
            [s](auto& b) { return twir::CreateGlobalRefConstant(b, b.CreateString(s)).Union(); }};
}
Const GlobalRefAlt(std::string s) {
    return {twir::Constant_GlobalRefAltConstant,
            [s](auto& b) { return twir::CreateGlobalRefAltConstant(b, b.CreateString(s)).Union(); }};
}
// A kind byte that names no member; its table is never looked at.
Const UnknownKind(uint8_t kind) {
    return {kind, [](auto& b) { return twir::CreateSpecialConstant(b, 0).Union(); }};
}

struct Ins {
    uint16_t opcode = 0;
    std::vector<uint16_t> operands;
    int32_t line = 1;
    std::string file = "t.kel";
    bool located = true;  // false: the required location is left out
};

Ins Op(uint16_t opcode, std::vector<uint16_t> operands) { return Ins{opcode, std::move(operands)}; }
Ins Ret() { return Op(21, {}); }

struct Blk {
    std::vector<Ins> instructions;
    std::optional<int32_t> handler = std::nullopt;
    std::optional<int32_t> catchRegister = std::nullopt;
};

struct Fn {
    std::string name = "tw_f";
    std::optional<std::string> displayName;
    int32_t flags = 0;
    int32_t argCount = 0;
    int32_t contextSlots = 0;
    std::vector<std::optional<std::string>> registers = std::vector<std::optional<std::string>>(4);
    std::vector<Const> constants;
    std::vector<Blk> blocks;
    int32_t line = 1;
    std::string file = "t.kel";
};

struct Prog {
    int32_t functionTag = 0;
    std::vector<Fn> functions;
    std::vector<uint64_t> entryPoints;
};

flatbuffers::Offset<twir::Instruction> BuildInstruction(flatbuffers::FlatBufferBuilder& b, const Ins& in) {
    auto operands = b.CreateVector(in.operands);
    if (!in.located) {
        // The generated builder refuses to leave out a required field; write the table by hand.
        auto start = b.StartTable();
        b.AddElement<uint16_t>(twir::Instruction::VT_OPCODE, in.opcode, 0);
        b.AddOffset(twir::Instruction::VT_OPERANDS, operands);
        return flatbuffers::Offset<twir::Instruction>(b.EndTable(start));
    }
    auto location = twir::CreateSourceLocation(b, in.line, b.CreateString(in.file));
    return twir::CreateInstruction(b, in.opcode, operands, location);
}

flatbuffers::Offset<twir::FunctionDef> BuildFunction(flatbuffers::FlatBufferBuilder& b, const Fn& f) {
    std::vector<flatbuffers::Offset<twir::Register>> registers;
    for (const auto& name : f.registers) registers.push_back(twir::CreateRegister(b, name ? b.CreateString(*name) : 0));
    std::vector<uint8_t> kinds;
    std::vector<flatbuffers::Offset<void>> constants;
    for (const Const& c : f.constants) {
        kinds.push_back(c.kind);
        constants.push_back(c.make(b));
    }
    std::vector<flatbuffers::Offset<twir::Block>> blocks;
    for (const Blk& blk : f.blocks) {
        std::vector<flatbuffers::Offset<twir::Instruction>> instructions;
        for (const Ins& in : blk.instructions) instructions.push_back(BuildInstruction(b, in));
        auto list = b.CreateVector(instructions);
        auto catchInfo = blk.catchRegister ? twir::CreateCatchInfo(b, *blk.catchRegister) : 0;
        auto handler = blk.handler ? twir::CreateBlockRef(b, *blk.handler) : 0;
        blocks.push_back(twir::CreateBlock(b, catchInfo, handler, list));
    }
    auto location = twir::CreateSourceLocation(b, f.line, b.CreateString(f.file));
    return twir::CreateFunctionDef(b, b.CreateString(f.name), f.displayName ? b.CreateString(*f.displayName) : 0,
                                   f.flags, f.argCount, f.contextSlots, b.CreateVector(registers),
                                   b.CreateVector(kinds), b.CreateVector(constants), b.CreateVector(blocks), location);
}

std::vector<uint8_t> Build(const Prog& p) {
    flatbuffers::FlatBufferBuilder b;
    std::vector<flatbuffers::Offset<twir::FunctionDef>> functions;
    for (const Fn& f : p.functions) functions.push_back(BuildFunction(b, f));
    b.Finish(twir::CreateProgram(b, p.functionTag, b.CreateVector(functions), b.CreateVector(p.entryPoints)));
    return std::vector<uint8_t>(b.GetBufferPointer(), b.GetBufferPointer() + b.GetSize());
}

Prog OneFunction(Fn f) {
    Prog p;
    p.functions.push_back(std::move(f));
    return p;
}

// ---- loading and looking ----

struct LoadResult {
    bool ok;
    std::string output;
};

LoadResult LoadInto(TwirLoader& loader, const std::vector<uint8_t>& buffer) {
    testing::internal::CaptureStdout();
    bool ok = loader.LoadTwirBuffer(buffer.data(), buffer.size());
    return LoadResult{ok, testing::internal::GetCapturedStdout()};
}

LoadResult Load(const Prog& p) {
    TwirLoader loader;
    return LoadInto(loader, Build(p));
}

std::string FixturePath(const char* name) { return std::string(TWIR_TEST_DATA) + "/" + name; }

std::vector<uint8_t> ReadFixture(const char* name) {
    std::ifstream in(FixturePath(name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

CScriptRef* GlobalFunction(const char* name) {
    return ValueToFunction(CurrentThread().globalObject->GetPropertyByName(name));
}

FunctionRecord* RecordOf(const char* name) {
    CScriptRef* f = GlobalFunction(name);
    return f && f->kind == kFunctionBytecode ? static_cast<FunctionRecord*>(f->code) : nullptr;
}

std::vector<uint32_t> Code(const FunctionRecord* r) { return std::vector<uint32_t>(r->code, r->code + r->codeLength); }

std::vector<std::pair<uint32_t, int32_t>> Lines(const FunctionRecord* r) {
    std::vector<std::pair<uint32_t, int32_t>> lines;
    for (uint64_t i = 0; i < r->lineTableLength; i++) lines.emplace_back(r->lineTable[i].word, r->lineTable[i].line);
    return lines;
}

struct Range {
    uint16_t start, end, handler, reg;
    friend bool operator==(const Range&, const Range&) = default;
};
std::vector<Range> Ranges(const FunctionRecord* r) {
    std::vector<Range> ranges;
    for (uint64_t i = 0; i < r->handlerRangeCount; i++) {
        const HandlerRange& h = r->handlerRanges[i];
        ranges.push_back(Range{h.start, h.end, h.handler, h.reg});
    }
    return ranges;
}
void PrintTo(const Range& r, std::ostream* os) {
    *os << "{" << r.start << ", " << r.end << ", " << r.handler << ", " << r.reg << "}";
}

uint32_t Atom(const char* name) { return InternAtom(name); }

// Records are never freed, and every collection scans their constants, the collections of other
// tests' collectors included. Each test clears the constants of the records it loaded, so that none
// of its values stays reachable that way once it is over.
class TwirLoad : public ::testing::Test {
protected:
    void SetUp() override { first_ = CurrentThread().atoms->FunctionRecords().size(); }
    void TearDown() override {
        const auto& records = CurrentThread().atoms->FunctionRecords();
        for (size_t i = first_; i < records.size(); i++)
            for (uint64_t c = 0; c < records[i]->constantCount; c++) records[i]->constants[c] = kUndefined;
    }

private:
    size_t first_ = 0;
};

// ---- the word forms ----

TEST_F(TwirLoad, FixtureWordsAreByteExact) {
    TwirLoader loader;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(loader.LoadTwirFile(FixturePath("words.twir").c_str()));
    ASSERT_EQ(testing::internal::GetCapturedStdout(), "");
    const FunctionRecord* r = RecordOf("words");
    ASSERT_NE(r, nullptr);

    uint32_t x = Atom("x");
    std::vector<uint32_t> expected = {
        W(5, 3, 4, 5),
        H(18, 3, 3),
        4 | 8 << 16,
        15,  // no opcode is an Add; the dropped 31 emits nothing
        W(3, 4, 5, 6),
        W(7, 1),
        W(19, 3, 4, 0),
        H(15, 0, 15),
        W(39, 3, 4, 0),
        x,
        0,
        W(41, 5, 4, 0),
        x,
        1,
        H(17, 0, 4),
        W(33, 3, 0, 0),
        2,
        W(20, 3),
    };
    EXPECT_EQ(Code(r), expected);
    // One word past the code returns, so running off the end leaves the function.
    EXPECT_EQ(r->code[r->codeLength], W(kOpReturnUndefined));

    EXPECT_EQ(r->registerCount, 8);
    ASSERT_EQ(r->propertyCacheCount, 2u);
    for (uint64_t i = 0; i < r->propertyCacheCount; i++) {
        EXPECT_EQ(r->propertyCaches[i].shape, nullptr);
        EXPECT_EQ(r->propertyCaches[i].slot, -1);
    }
    ASSERT_EQ(r->constantCount, 3u);
    EXPECT_EQ(r->constants[0], twval{x});  // a name: its atom in the low half, the high half zero
    EXPECT_EQ(r->constants[1], BoxDouble(1.5));
    EXPECT_EQ(r->constants[2], kUnset);
    ASSERT_EQ(r->pendingGlobalCount, 1u);
    EXPECT_EQ(r->pendingGlobals[0].atom, Atom("show"));
    EXPECT_EQ(r->pendingGlobals[0].constant, 2);
    EXPECT_TRUE(r->hasPendingGlobals);

    std::vector<std::pair<uint32_t, uint16_t>> names;
    for (uint64_t i = 0; i < r->registerNameCount; i++)
        names.emplace_back(r->registerNames[i].atom, r->registerNames[i].reg);
    std::vector<std::pair<uint32_t, uint16_t>> expectedNames = {
        {Atom("this"), 0}, {Atom("other"), 1}, {Atom("global"), 2}, {Atom("a"), 3}, {Atom("c"), 5}};
    EXPECT_EQ(names, expectedNames);
    EXPECT_EQ(r->nameAtom, Atom("words"));
    EXPECT_EQ(r->fileAtom, Atom("words.kel"));
}

constexpr uint32_t kAtomWord = 0xA7A7A7A7;  // stands for the atom of "p" in the table below

struct OpCase {
    uint16_t opcode;
    std::vector<uint16_t> operands;
    std::vector<uint32_t> words;
};

// Every TWIR opcode in a block of its own, followed by blocks 1 and 2 of one word each; block 2
// starts one word after block 1. Operands past those an opcode uses are ignored.
const OpCase kOpCases[] = {
    {0, {1, 2, 3}, {W(5, 1, 2, 3)}},
    {1, {1, 2, 3}, {W(6, 1, 2, 3)}},
    {2, {1, 2, 3}, {W(7, 1, 2, 3)}},
    {3, {1, 2, 3}, {W(8, 1, 2, 3)}},
    {4, {1, 2, 3}, {W(22, 1, 2, 3)}},
    {5, {1, 2, 3}, {W(23, 1, 2, 3)}},
    {6, {1, 2, 3}, {W(24, 1, 2, 3)}},
    {7, {1, 2, 3}, {W(25, 1, 2, 3)}},
    {8, {1, 2, 3}, {W(26, 1, 2)}},
    {9, {1, 2, 3}, {W(27, 1, 2)}},
    {10, {1, 2, 3}, {W(28, 1, 2)}},
    {11, {1, 2, 3}, {W(29, 1, 2)}},
    {12, {1, 2, 3}, {W(30, 1, 2, 3)}},
    {13, {1, 2, 3}, {W(31, 1, 2, 3)}},
    {14, {1, 2, 3}, {W(32, 1, 2, 3)}},
    {15, {2}, {H(15, 0, 2)}},  // block 2 starts at word 2
    {16, {2, 9}, {H(16, 0, 2)}},
    {17, {1}, {H(17, 0, 1)}},
    {18, {3, 2, 1}, {H(18, 3, 2), 3 | 2 << 16}},  // two words, so block 1 starts at 2
    {18, {3, 1, 1, 2}, {H(18, 3, 3), 3 | 3 << 16, 4}},
    {19, {4, 1}, {H(4, 4, 1)}},
    {20, {5, 6}, {W(20, 5)}},
    {21, {7}, {W(21)}},
    {22, {1, 2, 3}, {W(19, 1, 2, 3)}},
    {22, {1, 2, 3, 4}, {W(0, 4), W(19, 1, 2, 3)}},
    {22, {1, 2, 3, 4, 5}, {W(1, 4, 5), W(19, 1, 2, 3)}},
    {22, {1, 2, 3, 4, 5, 6}, {W(2, 4, 5, 6), W(19, 1, 2, 3)}},
    {22, {1, 2, 3, 4, 5, 6, 7}, {W(3, 4, 4, 5), W(6, 7), W(19, 1, 2, 3)}},
    {22, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {W(3, 7, 4, 5), W(6, 7, 8, 9), W(10), W(19, 1, 2, 3)}},
    {23, {1, 1, 2}, {W(33, 1, 2), 1}},
    {23, {1, 0, 2, 4, 5}, {W(1, 4, 5), W(33, 1, 2), 0}},
    {24, {1, 2, 3}, {W(9, 1, 2)}},
    {25, {1, 2}, {W(10, 1, 2)}},
    {26, {1, 2}, {W(11, 1, 2)}},
    {27, {1, 2}, {W(12, 1, 2)}},
    {28, {1, 2}, {W(13, 1, 2)}},
    {29, {1, 2}, {W(14, 1, 2)}},
    {30, {1, 2, 3}, {}},
    {31, {}, {}},
    {32, {999}, {}},
    {33, {1, 2}, {W(34, 1, 2)}},
    {33, {2, 300}, {H(59, 2, 300)}},
    {33, {300, 2}, {H(58, 2, 300)}},
    {33, {256, 255}, {H(58, 255, 256)}},
    {34, {1}, {W(35, 1)}},
    {35, {1}, {W(36, 1)}},
    {36, {1, 2, 3}, {W(37, 1, 2, 3)}},
    {37, {1, 2, 0}, {W(38, 1, 2), kAtomWord, 0}},
    {38, {1, 2, 0}, {W(39, 1, 2), kAtomWord, 0}},
    {39, {1, 2, 0}, {W(40, 1, 2), kAtomWord, 0}},
    {40, {1, 2, 0}, {W(41, 1, 2), kAtomWord, 0}},
    {41, {1, 2, 3, 4}, {W(42, 1, 2, 3), 4}},
    {42, {1, 2, 3, 4}, {W(43, 1, 2, 3), 4}},
    {43, {1, 2, 3, 4}, {}},
    {44, {}, {}},
    {45, {1, 2, 0}, {W(44, 1, 2), kAtomWord}},
    {46, {1, 2, 3, 4}, {W(45, 1, 2, 3), 4}},
    {47, {1, 2}, {W(46, 1, 2)}},
    {48, {1}, {W(47, 1)}},
    {49, {1}, {W(48, 1)}},
    {50, {1}, {W(49, 1)}},
    {51, {1, 2, 3}, {W(50, 1, 2, 3)}},
    {52, {1, 700}, {H(51, 1, 700)}},
    {53, {1}, {W(52, 1)}},
    {54, {1, 2}, {W(53, 1, 2)}},
    {55, {1, 2}, {W(54, 1, 2)}},
    {56, {1}, {W(55, 1)}},
    {57, {1}, {H(56, 0, 1)}},
    {58, {0}, {H(57, 0, 0)}},
    {59, {1, 2, 3}, {W(63, 1, 2, 3)}},
    {60, {1, 2, 3}, {W(64, 1, 2, 3)}},
    {61, {1, 2, 3}, {}},
    {1000, {}, {}},
    {65535, {}, {}},
};

TEST_F(TwirLoad, EveryOpcodeBecomesItsWords) {
    for (const OpCase& c : kOpCases) {
        SCOPED_TRACE(testing::Message() << "TWIR opcode " << c.opcode << " with " << c.operands.size() << " operands");
        Fn f;
        f.name = "tw_opcode";
        f.registers.resize(301);
        f.contextSlots = 2;
        f.constants = {Name("p"), Number(1)};
        f.blocks = {Blk{{Op(c.opcode, c.operands)}}, Blk{{Ret()}}, Blk{{Ret()}}};
        LoadResult loaded = Load(OneFunction(f));
        ASSERT_TRUE(loaded.ok) << loaded.output;
        std::vector<uint32_t> expected = c.words;
        for (uint32_t& w : expected)
            if (w == kAtomWord) w = Atom("p");
        // The words of the next blocks follow at once: a dropped opcode leaves no gap.
        expected.push_back(W(21));
        expected.push_back(W(21));
        EXPECT_EQ(Code(RecordOf("tw_opcode")), expected);
    }
}

TEST_F(TwirLoad, PropertyInstructionsNumberTheirCachesInCodeOrder) {
    Fn f;
    f.name = "tw_caches";
    f.constants = {Name("p"), Name("q")};
    f.blocks = {Blk{{Op(38, {1, 2, 0}), Op(45, {1, 2, 1})}}, Blk{{Op(40, {1, 2, 1}), Op(37, {1, 2, 0})}}};
    ASSERT_TRUE(Load(OneFunction(f)).ok);
    const FunctionRecord* r = RecordOf("tw_caches");
    std::vector<uint32_t> expected = {W(39, 1, 2), Atom("p"), 0,           W(44, 1, 2), Atom("q"), W(41, 1, 2),
                                      Atom("q"),   1,         W(38, 1, 2), Atom("p"),   2};
    EXPECT_EQ(Code(r), expected);
    EXPECT_EQ(r->propertyCacheCount, 3u);  // the array-property form takes none
}

// ---- constants ----

TEST_F(TwirLoad, ConstantsTakeTheEncodingOfTheirKind) {
    Fn f;
    f.name = "tw_constants";
    f.constants = {
        Number(1.5),                        // 0
        NumberBits(0x7ff8000000000123ull),  // 1: a quiet NaN with a payload
        NumberBits(0xfff0000000000001ull),  // 2: a negative signalling NaN
        Int32(0),                           // 3: no field written: the int32 0
        Int32(-7),                          // 4
        Int64(-5000000000),                 // 5
        BoolByte(0),                        // 6
        BoolByte(1),                        // 7
        BoolByte(2),                        // 8
        String("hi there"),                 // 9
        Name("tw_some_name"),               // 10
        Special(0),                         // 11: no field written: null
        Special(1),                         // 12
        Special(2),                         // 13
        Special(3),                         // 14
        Special(-1),                        // 15
        GlobalRef("tw_g1"),                 // 16
        GlobalRefAlt("tw_g2"),              // 17
        UnknownKind(0),                     // 18
        UnknownKind(10),                    // 19
        UnknownKind(255),                   // 20
    };
    f.blocks = {Blk{{Ret()}}};
    LoadResult loaded = Load(OneFunction(f));
    ASSERT_TRUE(loaded.ok) << loaded.output;
    const FunctionRecord* r = RecordOf("tw_constants");
    ASSERT_EQ(r->constantCount, 21u);
    const twval* k = r->constants;

    EXPECT_EQ(k[0], BoxDouble(1.5));
    EXPECT_EQ(k[1].bits, 0x7ff8000000000000ull);
    // The quiet NaN of the same sign; keeping only the sign and quiet bits would give -infinity.
    EXPECT_EQ(k[2].bits, 0xfff8000000000000ull);
    EXPECT_EQ(k[3], BoxInt32(0));
    EXPECT_EQ(k[4], BoxInt32(-7));
    ASSERT_EQ(ValueKind(k[5]), kKindInt64);
    EXPECT_EQ(UnboxInt64(k[5]), -5000000000);
    EXPECT_EQ(k[6], kFalse);
    EXPECT_EQ(k[7], kTrue);
    EXPECT_EQ(k[8], kTrue);
    ASSERT_TRUE(ValueIsString(k[9]));
    EXPECT_STREQ(ValueCString(k[9]), "hi there");
    EXPECT_EQ(k[10], twval{Atom("tw_some_name")});
    EXPECT_EQ(k[11], kNull);
    EXPECT_EQ(k[12], kUndefined);
    EXPECT_EQ(k[13], kUnset);
    EXPECT_EQ(k[14], kUndefined);
    EXPECT_EQ(k[15], kUndefined);
    EXPECT_EQ(k[16], kUnset);
    EXPECT_EQ(k[17], kUnset);
    EXPECT_EQ(k[18], kUndefined);
    EXPECT_EQ(k[19], kUndefined);
    EXPECT_EQ(k[20], kUndefined);

    ASSERT_EQ(r->pendingGlobalCount, 2u);
    EXPECT_EQ(r->pendingGlobals[0].atom, Atom("tw_g1"));
    EXPECT_EQ(r->pendingGlobals[0].constant, 16);
    EXPECT_EQ(r->pendingGlobals[1].atom, Atom("tw_g2"));
    EXPECT_EQ(r->pendingGlobals[1].constant, 17);
}

TEST_F(TwirLoad, StringConstantsKeepEveryByte) {
    Fn f;
    f.name = "tw_bytes";
    f.constants = {String(std::string("a\0b", 3)), String("")};
    f.blocks = {Blk{{Ret()}}};
    ASSERT_TRUE(Load(OneFunction(f)).ok);
    const FunctionRecord* r = RecordOf("tw_bytes");
    EXPECT_EQ(ValueToStringLeaf(r->constants[0])->View(), std::string("a\0b", 3));
    EXPECT_EQ(ValueToStringLeaf(r->constants[1])->Length(), 0u);
}

// ---- handler ranges ----

TEST_F(TwirLoad, HandlerRangesMergeAcrossConsecutiveBlocks) {
    TwirLoader loader;
    ASSERT_TRUE(loader.LoadTwirFile(FixturePath("handlers.twir").c_str()));
    const FunctionRecord* r = RecordOf("handlers");
    ASSERT_EQ(r->codeLength, 8u);
    std::vector<Range> expected = {{1, 5, 6, 3}, {5, 6, 7, 0xFFFF}, {7, 8, 6, 3}};
    EXPECT_EQ(Ranges(r), expected);
}

TEST_F(TwirLoad, HandlersThatShareAnAddressButNotARegisterStayApart) {
    // Block 2 is an empty handler: it starts where block 3 does, but catches into another register.
    Fn f;
    f.name = "tw_catch_registers";
    f.blocks = {Blk{{Op(0, {3, 3, 3})}, 2}, Blk{{Op(0, {3, 3, 3})}, 3}, Blk{{}, std::nullopt, 1},
                Blk{{Op(20, {3})}, std::nullopt, 3}};
    ASSERT_TRUE(Load(OneFunction(f)).ok);
    std::vector<Range> expected = {{0, 1, 2, 1}, {1, 2, 2, 3}};
    EXPECT_EQ(Ranges(RecordOf("tw_catch_registers")), expected);
}

TEST_F(TwirLoad, AHandlerMayBeItsOwnBlock) {
    Fn f;
    f.name = "tw_self_handler";
    f.blocks = {Blk{{Op(0, {3, 3, 3}), Ret()}, 0, 3}};
    ASSERT_TRUE(Load(OneFunction(f)).ok);
    std::vector<Range> expected = {{0, 2, 0, 3}};
    EXPECT_EQ(Ranges(RecordOf("tw_self_handler")), expected);
}

// ---- line tables ----

TEST_F(TwirLoad, LineTablesRecordChangesAndBlockStarts) {
    TwirLoader loader;
    ASSERT_TRUE(loader.LoadTwirFile(FixturePath("lines.twir").c_str()));
    using LineList = std::vector<std::pair<uint32_t, int32_t>>;
    EXPECT_EQ(Lines(RecordOf("lines")), (LineList{{0, 10}, {2, 12}, {4, 12}, {6, 13}, {6, 14}, {7, 0}, {8, -1}}));
    EXPECT_EQ(Lines(RecordOf("flat")), (LineList{{0, 5}, {2, 5}, {3, 5}, {4, -1}}));
    EXPECT_EQ(Lines(RecordOf("hollow")), (LineList{{0, 7}, {0, -1}}));
    EXPECT_EQ(Lines(RecordOf("elsewhere")), (LineList{{0, 3}, {1, -1}}));
}

TEST_F(TwirLoad, LineForPc) {
    TwirLoader loader;
    ASSERT_TRUE(loader.LoadTwirFile(FixturePath("lines.twir").c_str()));
    const FunctionRecord* lines = RecordOf("lines");
    const std::pair<uint32_t, int32_t> cases[] = {
        {0, 10}, {1, 10}, {2, 12}, {3, 12},
        {4, 12}, {5, 12}, {6, 14},  // the dropped instruction's entry covers no word
        {7, 0},  {8, -1}, {9, -1}, {0xFFFFFFFF, -1},
    };
    for (auto [pc, line] : cases) EXPECT_EQ(lines->LineForPc(pc), line) << "pc " << pc;
    const FunctionRecord* hollow = RecordOf("hollow");
    for (uint32_t pc : {0u, 1u, 100u}) EXPECT_EQ(hollow->LineForPc(pc), -1) << "pc " << pc;
}

// ---- refusals ----

struct RefusalCase {
    const char* what;
    std::function<void(Prog&)> spoil;
    const char* message;  // part of the reason
};

// A sound program: every case below spoils one thing in it.
Prog SoundProgram() {
    Fn f;
    f.name = "tw_refused";
    f.contextSlots = 1;
    f.constants = {Name("p"), Number(2)};
    f.blocks = {Blk{{Op(0, {3, 3, 3}), Op(17, {1})}, 1}, Blk{{Op(57, {0}), Op(20, {3})}, std::nullopt, 3}};
    Prog p = OneFunction(f);
    p.entryPoints = {0};
    return p;
}

Fn& F(Prog& p) { return p.functions[0]; }
std::vector<Ins>& Block0(Prog& p) { return F(p).blocks[0].instructions; }

const RefusalCase kRefusals[] = {
    {"too few registers", [](Prog& p) { F(p).registers.resize(2); }, "2 registers; at least 3 are needed"},
    {"too many registers", [](Prog& p) { F(p).registers.resize(65536); }, "65536 registers; at most 65,535"},
    {"negative argument count", [](Prog& p) { F(p).argCount = -1; }, "negative argument count -1"},
    {"register beyond the frame",
     [](Prog& p) {
         Block0(p)[0] = Op(0, {3, 4, 3});
     },
     "operand 1 names register 4 of 4"},
    {"wide register outside a move",
     [](Prog& p) {
         F(p).registers.resize(300);
         Block0(p)[0] = Op(0, {3, 3, 256});
     },
     "only moves reach registers above 255"},
    {"move beyond the frame",
     [](Prog& p) {
         Block0(p)[0] = Op(33, {3, 4});
     },
     "register 4 of 4"},
    {"move between two wide registers",
     [](Prog& p) {
         F(p).registers.resize(300);
         Block0(p)[0] = Op(33, {256, 257});
     },
     "one must be below 256"},
    {"too few operands",
     [](Prog& p) {
         Block0(p)[0] = Op(0, {3, 3});
     },
     "opcode 0 has 2 operands; it needs 3"},
    {"no operands for a return", [](Prog& p) { Block0(p)[0] = Op(20, {}); }, "it needs 1"},
    {"constant beyond the table",
     [](Prog& p) {
         Block0(p)[0] = Op(19, {3, 2});
     },
     "names constant 2 of 2"},
    {"call through a missing constant",
     [](Prog& p) {
         Block0(p)[0] = Op(23, {3, 9, 0});
     },
     "constant 9 of 2"},
    {"property named by a number",
     [](Prog& p) {
         Block0(p)[0] = Op(38, {3, 3, 1});
     },
     "constant 1, which is not a name"},
    {"array property beyond the table",
     [](Prog& p) {
         Block0(p)[0] = Op(45, {3, 3, 5});
     },
     "constant 5 of 2"},
    {"jump beyond the blocks", [](Prog& p) { Block0(p)[1] = Op(15, {2}); }, "names block 2 of 2"},
    {"switch target beyond the blocks",
     [](Prog& p) {
         Block0(p)[1] = Op(18, {3, 0, 7});
     },
     "operand 2 names block 7"},
    {"switch without targets", [](Prog& p) { Block0(p)[1] = Op(18, {3}); }, "a switch without targets"},
    {"switch of too many targets",
     [](Prog& p) {
         std::vector<uint16_t> operands(65537, 0);
         operands[0] = 3;
         Block0(p)[1] = Op(18, operands);
     },
     "a switch of 65536 targets"},
    {"call argument beyond the frame",
     [](Prog& p) {
         Block0(p)[0] = Op(22, {3, 3, 0, 1, 9});
     },
     "operand 4 names register 9"},
    {"call of 256 arguments", [](Prog& p) { Block0(p)[0] = Op(22, std::vector<uint16_t>(3 + 256, 1)); },
     "a call of 256 arguments; at most 255"},
    {"context slot beyond the count", [](Prog& p) { F(p).contextSlots = 0; }, "context slot 0 of 0"},
    {"handler beyond the blocks", [](Prog& p) { F(p).blocks[0].handler = 2; }, "handler block 2 of 2 blocks"},
    {"negative handler", [](Prog& p) { F(p).blocks[0].handler = -1; }, "handler block -1"},
    {"catch register beyond the frame", [](Prog& p) { F(p).blocks[1].catchRegister = 4; },
     "handler block 1 catches into register 4 of 4"},
    {"negative catch register", [](Prog& p) { F(p).blocks[1].catchRegister = -1; }, "register -1"},
    {"entry point beyond the functions",
     [](Prog& p) {
         p.entryPoints = {0, 1};
     },
     "entry point 1 names function 1 of 1"},
    {"too many constants", [](Prog& p) { F(p).constants.resize(65537, Special(1)); },
     "65537 constants; at most 65,536"},
    {"instruction without a location", [](Prog& p) { Block0(p)[0].located = false; },
     "not a well-formed program buffer"},
};

TEST_F(TwirLoad, UnsoundProgramsAreRefusedAndLoadNothing) {
    {
        LoadResult sound = Load(SoundProgram());
        ASSERT_TRUE(sound.ok) << sound.output;
    }
    CurrentThread().globalObject->DeleteOwnPropertyByAtom(Atom("tw_refused"));
    for (const RefusalCase& c : kRefusals) {
        SCOPED_TRACE(c.what);
        Prog p = SoundProgram();
        c.spoil(p);
        size_t records = CurrentThread().atoms->FunctionRecords().size();
        TwirLoader loader;
        LoadResult loaded = LoadInto(loader, Build(p));
        EXPECT_FALSE(loaded.ok);
        EXPECT_EQ(loaded.output.rfind("Invalid IR buffer: ", 0), 0u) << loaded.output;
        EXPECT_NE(loaded.output.find(c.message), std::string::npos) << loaded.output;
        EXPECT_EQ(CurrentThread().atoms->FunctionRecords().size(), records);
        EXPECT_FALSE(CurrentThread().globalObject->HasOwnPropertyByName("tw_refused"));
        EXPECT_EQ(loader.PendingEntryPoints(), 0u);
    }
}

TEST_F(TwirLoad, ARefusalNamesTheFunctionBlockAndInstruction) {
    Prog p = SoundProgram();
    F(p).blocks[1].instructions[1] = Op(20, {7});
    LoadResult loaded = Load(p);
    EXPECT_FALSE(loaded.ok);
    EXPECT_EQ(loaded.output,
              "Invalid IR buffer: function 0 'tw_refused', block 1, instruction 1: operand 0 names register 7 of 4\n");
}

TEST_F(TwirLoad, ALaterBadFunctionKeepsTheEarlierOnesFromLoading) {
    Prog p = SoundProgram();
    F(p).name = "tw_sound_first";
    Fn bad;
    bad.name = "tw_bad_second";
    bad.blocks = {Blk{{Op(15, {4})}}};
    p.functions.push_back(bad);
    EXPECT_FALSE(Load(p).ok);
    EXPECT_FALSE(CurrentThread().globalObject->HasOwnPropertyByName("tw_sound_first"));
}

// The code is addressed by 16-bit word indices: 65,535 words load, 65,536 do not.
TEST_F(TwirLoad, CodeMustStayBelow65536Words) {
    auto program = [](uint32_t secondTargets) {
        std::vector<uint16_t> big(1 + 65535, 0), rest(1 + secondTargets, 0);
        big[0] = rest[0] = 3;
        Fn f;
        f.name = "tw_big";
        f.blocks = {Blk{{Op(18, big), Op(18, rest)}}};  // 32,769 words, then 1 + ceil(n / 2)
        return OneFunction(f);
    };
    LoadResult fits = Load(program(65530));
    EXPECT_TRUE(fits.ok) << fits.output;
    EXPECT_EQ(RecordOf("tw_big")->codeLength, 65535u);
    LoadResult over = Load(program(65531));
    EXPECT_FALSE(over.ok);
    EXPECT_NE(over.output.find("the code reaches 65,536 words"), std::string::npos) << over.output;
}

TEST_F(TwirLoad, BuffersThatAreNotProgramsAreRefused) {
    TwirLoader loader;
    const std::vector<std::pair<std::vector<uint8_t>, const char*>> cases = {
        {{}, "Invalid IR buffer: the program is empty\n"},
        {{1, 2, 3}, "Invalid IR buffer: not a well-formed program buffer\n"},
        {std::vector<uint8_t>(64, 0xff), "Invalid IR buffer: not a well-formed program buffer\n"},
        {std::vector<uint8_t>(64, 0), "Invalid IR buffer: not a well-formed program buffer\n"},
    };
    for (const auto& [bytes, message] : cases) {
        LoadResult loaded = LoadInto(loader, bytes);
        EXPECT_FALSE(loaded.ok);
        EXPECT_EQ(loaded.output, message);
    }
}

TEST_F(TwirLoad, AFileRefusalNamesTheFile) {
    std::string path = testing::TempDir() + "tw_empty.twir";
    std::fclose(std::fopen(path.c_str(), "wb"));
    TwirLoader loader;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(loader.LoadTwirFile(path.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid IR file '" + path + "': the program is empty\n");
    std::remove(path.c_str());
}

TEST_F(TwirLoad, AMissingFileIsReportedWithoutALineBreakAndTheRunGoesOn) {
    // A folder opens as no file either.
    const std::string folder = testing::TempDir();
    for (const std::string& path : {std::string("no/such/x.twir"), folder}) {
        TwirLoader loader;
        testing::internal::CaptureStdout();
        EXPECT_TRUE(loader.LoadTwirFile(path.c_str()));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Could not open IR file '" + path + "'.");
        EXPECT_EQ(loader.PendingEntryPoints(), 0u);
    }
}

// A file that opens but cannot be read whole is refused with the file layer's reason.
TEST_F(TwirLoad, AFileTooLargeToReadIsRefused) {
    const std::string path = testing::TempDir() + "tw_huge.twir";
    std::fclose(std::fopen(path.c_str(), "wb"));
    std::filesystem::resize_file(path, uint64_t{1} << 31);  // sparse: nothing is read
    TwirLoader loader;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(loader.LoadTwirFile(path.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Invalid IR file '" + path + "': too large: a file to read whole must stay below 2 GiB\n");
    std::remove(path.c_str());
}

TEST_F(TwirLoad, AMisalignedBufferLoadsLikeAnAlignedOne) {
    std::vector<uint8_t> bytes = ReadFixture("words.twir");
    ASSERT_FALSE(bytes.empty());
    std::vector<uint8_t> shifted(bytes.size() + 1);
    std::memcpy(shifted.data() + 1, bytes.data(), bytes.size());
    TwirLoader loader;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(loader.LoadTwirBuffer(shifted.data() + 1, bytes.size()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(RecordOf("words")->codeLength, 18u);
}

// The verifier checks the alignment of the length of a vector but not of its elements, so a
// program can place its 64-bit entry points at an address that is 4 mod 8.
TEST_F(TwirLoad, MisalignedEntryPointsAreRefused) {
    std::vector<uint8_t> bytes = ReadFixture("first.twir");
    ASSERT_FALSE(bytes.empty());
    const twir::Program* root = twir::GetProgram(bytes.data());
    const uint64_t firstEntry = root->entryPoints()->Get(0);
    const auto* table = reinterpret_cast<const flatbuffers::Table*>(root);
    const auto* field = reinterpret_cast<const uint8_t*>(root) +
                        table->GetOptionalFieldOffset(twir::Program::VT_ENTRYPOINTS);
    const size_t fieldAt = static_cast<size_t>(field - bytes.data());
    while (bytes.size() % 8 != 0) bytes.push_back(0);
    const size_t vectorAt = bytes.size();
    const uint32_t count = 1;
    bytes.resize(vectorAt + 4 + 8);
    std::memcpy(bytes.data() + vectorAt, &count, 4);
    std::memcpy(bytes.data() + vectorAt + 4, &firstEntry, 8);
    const auto offset = static_cast<uint32_t>(vectorAt - fieldAt);
    std::memcpy(bytes.data() + fieldAt, &offset, 4);

    TwirLoader loader;
    LoadResult loaded = LoadInto(loader, bytes);
    EXPECT_FALSE(loaded.ok);
    EXPECT_EQ(loaded.output, "Invalid IR buffer: the entry points are not aligned to 8 bytes\n");
    EXPECT_EQ(loader.PendingEntryPoints(), 0u);
}

// Cut and damaged copies of sound programs are refused or load; they never read outside the
// buffer (AddressSanitizer watches the reads).
TEST_F(TwirLoad, DamagedBuffersNeverReadOutsideThemselves) {
    std::mt19937 random(20240611);
    int loaded = 0, refused = 0;
    for (const char* name : {"words.twir", "handlers.twir", "lines.twir", "first.twir"}) {
        const std::vector<uint8_t> sound = ReadFixture(name);
        ASSERT_FALSE(sound.empty()) << name;
        for (int variant = 0; variant < 1000; variant++) {
            std::vector<uint8_t> bytes = sound;
            switch (random() % 3) {
                case 0: bytes.resize(random() % bytes.size()); break;
                case 1:
                    for (uint32_t flips = 1 + random() % 4; flips > 0; flips--)
                        bytes[random() % bytes.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
                    break;
                default:
                    for (uint32_t writes = 1 + random() % 3; writes > 0; writes--)
                        bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
                    break;
            }
            // Each copy in an allocation of its own size, so that any read past its end is caught.
            std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() + (bytes.empty() ? 1 : 0)]);
            if (!bytes.empty()) std::memcpy(exact.get(), bytes.data(), bytes.size());
            TwirLoader loader;
            testing::internal::CaptureStdout();
            bool ok = loader.LoadTwirBuffer(exact.get(), bytes.size());
            testing::internal::GetCapturedStdout();
            (ok ? loaded : refused)++;
        }
    }
    // Both ways out are taken: some damage passes every check, most does not.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
}

// ---- functions, globals and entry points ----

struct Call {
    CScriptRef* function;
    twval self;
};
std::vector<Call> gCalls;

twval RecordCall(twval self, twval callee, int32_t, twval*) {
    gCalls.push_back(Call{ValueToFunction(callee), self});
    return kUndefined;
}

twval ThrowFromEntry(twval, twval, int32_t, twval*) { ThrowScriptValue(BoxInt32(99)); }

// Loads the two fixture programs, first then second.
void LoadFirstAndSecond(TwirLoader& loader) {
    testing::internal::CaptureStdout();
    ASSERT_TRUE(loader.LoadTwirFile(FixturePath("first.twir").c_str()));
    ASSERT_TRUE(loader.LoadTwirFile(FixturePath("second.twir").c_str()));
    ASSERT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(TwirLoad, FunctionObjectsCarryTheirDefinitions) {
    TwirLoader loader;
    size_t before = CurrentThread().atoms->FunctionRecords().size();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(loader.LoadTwirFile(FixturePath("first.twir").c_str()));
    testing::internal::GetCapturedStdout();
    CScriptRef* first = GlobalFunction("tw_dup");
    EXPECT_STREQ(ValueCString(first->GetPropertyByName("name")), "dup (first)");
    EXPECT_STREQ(first->name, "tw_dup");
    EXPECT_EQ(first->GetPropertyByName("length"), BoxInt32(2));
    EXPECT_EQ(first->argumentCount, 2u);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(loader.LoadTwirFile(FixturePath("second.twir").c_str()));
    testing::internal::GetCapturedStdout();
    const auto& records = CurrentThread().atoms->FunctionRecords();
    ASSERT_EQ(records.size(), before + 4);  // both "tw_dup" records stay

    CScriptRef* main = GlobalFunction("tw_first_main");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->kind, kFunctionBytecode);
    EXPECT_EQ(main->code, records[before]);
    EXPECT_EQ(main->functionTag, 11);
    EXPECT_EQ(main->flags, kFunctionKel);
    EXPECT_STREQ(main->name, "tw_first_main");
    EXPECT_STREQ(ValueCString(main->GetPropertyByName("name")), "tw_first_main");
    EXPECT_EQ(main->GetPropertyByName("prototype"), BoxObject(main));  // a Kel function is its own prototype

    CScriptRef* helper = GlobalFunction("tw_second_helper");
    EXPECT_EQ(helper->functionTag, 22);
    EXPECT_FALSE(helper->HasOwnPropertyByName("prototype"));

    // The second "tw_dup" replaced the first as the global; the first still has its display name.
    CScriptRef* dup = GlobalFunction("tw_dup");
    EXPECT_EQ(dup->code, records[before + 3]);
    EXPECT_STREQ(ValueCString(dup->GetPropertyByName("name")), "tw_dup");
    const FunctionRecord* firstDup = records[before + 1];
    EXPECT_EQ(firstDup->nameAtom, Atom("tw_dup"));
    EXPECT_EQ(firstDup->fileAtom, Atom("first.kel"));

    PropertyDescriptor d = CurrentThread().globalObject->GetOwnPropertyRecord(Atom("tw_dup"));
    EXPECT_EQ(d.attributes, 117);  // enumerable and writable, not configurable
}

TEST_F(TwirLoad, EntryPointsRunInLoadOrderWithTheirOwnFunctionObjects) {
    VXObjectBase* savedUserGlobal = gIntrinsics.userGlobalObject;
    VXObjectBase* userGlobal = VXObjectBase::Create();
    gIntrinsics.userGlobalObject = userGlobal;

    TwirLoader loader;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(loader.LoadTwirFile(FixturePath("first.twir").c_str()));
    testing::internal::GetCapturedStdout();
    CScriptRef* firstMain = GlobalFunction("tw_first_main");
    CScriptRef* firstDup = GlobalFunction("tw_dup");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(loader.LoadTwirFile(FixturePath("second.twir").c_str()));
    testing::internal::GetCapturedStdout();
    CScriptRef* secondDup = GlobalFunction("tw_dup");
    ASSERT_NE(firstDup, secondDup);
    EXPECT_EQ(loader.PendingEntryPoints(), 4u);

    for (CScriptRef* f : {firstMain, firstDup, secondDup}) f->callEntry = RecordCall;
    gCalls.clear();
    loader.RunEntryPoints();
    ASSERT_EQ(gCalls.size(), 4u);
    // An entry point listed twice runs twice; a replaced global still runs its own program's function.
    EXPECT_EQ(gCalls[0].function, firstMain);
    EXPECT_EQ(gCalls[1].function, firstDup);
    EXPECT_EQ(gCalls[2].function, firstMain);
    EXPECT_EQ(gCalls[3].function, secondDup);
    // Kel functions run with the user global object as this, others with the global object.
    EXPECT_EQ(gCalls[0].self, BoxObject(userGlobal));
    EXPECT_EQ(gCalls[1].self, BoxObject(CurrentThread().globalObject));
    EXPECT_EQ(loader.PendingEntryPoints(), 0u);

    gCalls.clear();
    loader.RunEntryPoints();  // the queue was emptied
    EXPECT_TRUE(gCalls.empty());
    gIntrinsics.userGlobalObject = savedUserGlobal;
}

TEST_F(TwirLoad, GlobalReferencesResolveAtTheFirstCallOnly) {
    TwirLoader loader;
    LoadFirstAndSecond(loader);
    FunctionRecord* main = RecordOf("tw_first_main");
    ASSERT_TRUE(main->hasPendingGlobals);
    EXPECT_EQ(main->constants[0], kUnset);

    // The helper comes from the program loaded after the one that refers to it.
    main->ResolveGlobalRefs();
    EXPECT_FALSE(main->hasPendingGlobals);
    EXPECT_EQ(main->constants[0], BoxObject(GlobalFunction("tw_second_helper")));
    EXPECT_EQ(main->constants[1], BoxObject(GlobalFunction("tw_dup")));
    EXPECT_EQ(main->constants[2], BoxInt32(5));

    twval helper = main->constants[0];
    CurrentThread().globalObject->SetPropertyByName("tw_second_helper", BoxInt32(1));
    main->ResolveGlobalRefs();  // once only: a later change is not seen
    EXPECT_EQ(main->constants[0], helper);
}

TEST_F(TwirLoad, AGlobalThatDoesNotExistAtTheFirstCallStaysUnset) {
    Fn f;
    f.name = "tw_reads_missing";
    f.constants = {GlobalRef("tw_never_defined")};
    f.blocks = {Blk{{Ret()}}};
    ASSERT_TRUE(Load(OneFunction(f)).ok);
    FunctionRecord* r = RecordOf("tw_reads_missing");
    r->ResolveGlobalRefs();
    EXPECT_EQ(r->constants[0], kUnset);
    CurrentThread().globalObject->SetPropertyByName("tw_never_defined", BoxInt32(3));
    r->ResolveGlobalRefs();
    EXPECT_EQ(r->constants[0], kUnset);
}

TEST_F(TwirLoad, AnEntryPointErrorStopsTheRunAndKeepsTheLoader) {
    Fn thrower;
    thrower.name = "tw_throws";
    thrower.blocks = {Blk{{Ret()}}};
    Fn after = thrower;
    after.name = "tw_after_throw";
    Prog p;
    p.functions = {thrower, after};
    p.entryPoints = {0, 1};
    std::vector<uint8_t> buffer = Build(p);

    AtomTable& atoms = *CurrentThread().atoms;
    ASSERT_EQ(atoms.Program(), nullptr);
    ASSERT_TRUE(atoms.LoadProgramBuffer(buffer.data(), buffer.size()));
    GlobalFunction("tw_throws")->callEntry = ThrowFromEntry;
    GlobalFunction("tw_after_throw")->callEntry = RecordCall;
    gCalls.clear();
    try {
        RunTwirTopLevel();
        ADD_FAILURE() << "the error did not reach the caller";
    } catch (const ScriptException& e) {
        EXPECT_EQ(e.value, BoxInt32(99));
    }
    EXPECT_TRUE(gCalls.empty());
    EXPECT_NE(atoms.Program(), nullptr);
    ResetTwirLoader();
    EXPECT_EQ(atoms.Program(), nullptr);
}

TEST_F(TwirLoad, TheProgramHolderCollectsProgramsUntilTheRun) {
    AtomTable& atoms = *CurrentThread().atoms;
    ASSERT_EQ(atoms.Program(), nullptr);
    atoms.RunProgram();  // nothing loaded: nothing happens

    std::vector<uint8_t> first = ReadFixture("first.twir");
    ASSERT_TRUE(atoms.LoadProgramBuffer(first.data(), first.size()));
    TwirLoader* loader = atoms.Program();
    ASSERT_NE(loader, nullptr);
    CScriptRef* firstDup = GlobalFunction("tw_dup");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(LoadTwirIntoProgramHolder(FixturePath("second.twir").c_str()));
    EXPECT_TRUE(LoadTwirIntoProgramHolder("missing.twir"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Could not open IR file 'missing.twir'.");
    EXPECT_EQ(atoms.Program(), loader);  // one loader for every load before the run
    EXPECT_EQ(loader->PendingEntryPoints(), 4u);

    // The first program's "tw_dup" is no longer a global; only the run list knows it.
    CScriptRef* secondDup = GlobalFunction("tw_dup");
    for (CScriptRef* f : {GlobalFunction("tw_first_main"), firstDup, secondDup}) f->callEntry = RecordCall;
    gCalls.clear();
    RunTwirTopLevel();
    EXPECT_EQ(atoms.Program(), nullptr);
    ASSERT_EQ(gCalls.size(), 4u);
    EXPECT_EQ(gCalls[1].function, firstDup);
    EXPECT_EQ(gCalls[3].function, secondDup);
}

TEST_F(TwirLoad, RunningSomethingThatIsNotAFunctionIsATypeError) {
    try {
        RunFunctionWithGlobalThis(BoxInt32(1));
        ADD_FAILURE() << "no error";
    } catch (const ScriptException& e) {
        EXPECT_EQ(tw::test::ThrownText(e.value), "Invalid call target");
    }
}

// ---- the collector ----

std::set<int> gFreed;

class TwirProbe : public TaggedInherit<TwirProbe, VXObjectBase> {
public:
    static constexpr const char* kTypeName = "TwirProbe";
    explicit TwirProbe(int i) : id(i) {}
    ~TwirProbe() override { gFreed.insert(id); }
    int id;
};

// A collector of the test's own, with a global object of its own in it.
class TwirGc : public TwirLoad {
protected:
    void SetUp() override {
        TwirLoad::SetUp();
        savedHeap_ = gGCHeap;
        savedGlobal_ = CurrentThread().globalObject;
        gGCHeap = new GCHeap;
        gFreed.clear();
        // Records loaded by other tests are roots too and mark objects of the old collector, whose
        // table indices would then shield objects here; fillers keep the test's objects past them.
        for (size_t i = 0; i < GCHeapTestPeer(savedHeap_).objects().size(); i++) new VXInt64(0);
        global_ = VXObjectBase::Create();
        GCAddRoot(global_);
        CurrentThread().globalObject = global_;
    }
    void TearDown() override {
        TwirLoad::TearDown();
        CurrentThread().globalObject = savedGlobal_;
        gGCHeap->FinalCollect();
        delete gGCHeap;
        gGCHeap = savedHeap_;
    }
    VXObjectBase* global_ = nullptr;

private:
    GCHeap* savedHeap_ = nullptr;
    VXObjectBase* savedGlobal_ = nullptr;
};

TEST_F(TwirGc, AResolvedGlobalOutlivesItsReplacement) {
    Fn f;
    f.name = "tw_gc_reader";
    f.flags = kFunctionNoPrototype;
    f.constants = {GlobalRef("tw_gc_target")};
    f.blocks = {Blk{{Ret()}}};
    ASSERT_TRUE(Load(OneFunction(f)).ok);
    FunctionRecord* r = RecordOf("tw_gc_reader");

    auto* held = new TwirProbe(1);
    auto* dropped = new TwirProbe(2);
    global_->SetPropertyByName("tw_gc_target", BoxObject(held));
    global_->SetPropertyByName("tw_gc_other", BoxObject(dropped));
    r->ResolveGlobalRefs();
    ASSERT_EQ(r->constants[0], BoxObject(held));

    global_->SetPropertyByName("tw_gc_target", BoxInt32(0));
    global_->SetPropertyByName("tw_gc_other", BoxInt32(0));
    gGCHeap->CollectFull();
    EXPECT_TRUE(gFreed.count(2));   // the collection ran
    EXPECT_FALSE(gFreed.count(1));  // the record's constant holds it
    EXPECT_EQ(r->constants[0], BoxObject(held));
}

TEST_F(TwirGc, AQueuedEntryPointSurvivesTheLossOfItsGlobal) {
    Fn f;
    f.name = "tw_gc_entry";
    f.flags = kFunctionNoPrototype;
    f.blocks = {Blk{{Ret()}}};
    Prog p = OneFunction(f);
    p.entryPoints = {0};
    {
        TwirLoader loader;
        ASSERT_TRUE(LoadInto(loader, Build(p)).ok);
        CScriptRef* queued = GlobalFunction("tw_gc_entry");
        ASSERT_TRUE(LoadInto(loader, Build(p)).ok);  // replaces the global
        ASSERT_NE(GlobalFunction("tw_gc_entry"), queued);

        gGCHeap->CollectFull();
        queued->callEntry = RecordCall;  // ASan reports it here if it was freed
        GlobalFunction("tw_gc_entry")->callEntry = RecordCall;
        gCalls.clear();
        loader.RunEntryPoints();
        ASSERT_EQ(gCalls.size(), 2u);
        EXPECT_EQ(gCalls[0].function, queued);
    }
}

}  // namespace
