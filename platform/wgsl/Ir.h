// The linear form of one entry point, made from the checked tree for the executor.
//
// Registers are scalar leaves: register r is a row of 64 lane words (f32 bits, i32, u32, or bool as
// 0/1). A vector, matrix, array or struct value is its leaves in consecutive registers. Every user
// function is inlined at its call, so an entry point is one instruction list with structured
// control flow (If/Else/EndIf, Loop/Continuing/EndLoop, Switch, Func), in which lanes leave and
// rejoin through masks. Arithmetic runs on every lane; only the writes that outlive an
// instruction (variable stores, buffer and texture writes, outputs) honour the mask. Constants live
// in registers of their own, written once per program. A later compiling tier takes the same list:
// operand types are in the opcodes, control flow is structured, and nothing is decided at run time
// that the list does not say.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tw::wgsl {
struct Program;
struct EntryPoint;
struct Type;
}  // namespace tw::wgsl

namespace tw::wgsl::ir {

constexpr uint32_t kNoReg = 0xFFFFFFFFu;

enum class Op : uint8_t {
    // d = a
    Copy,
    // d = mask ? a : d (a variable write)
    Store,
    // d = c[lane] ? a : b
    Select,
    // f32
    AddF, SubF, MulF, DivF, RemF, NegF,
    EqF, NeF, LtF, LeF, GtF, GeF,
    // i32 (wrapping); division and remainder as WGSL defines them for zero and INT_MIN / -1
    AddI, SubI, MulI, DivI, RemI, NegI, LtI, LeI, GtI, GeI, ShrI,
    // u32
    DivU, RemU, LtU, LeU, GtU, GeU, ShrU,
    // bit patterns (i32, u32 and bool alike)
    And, Or, Xor, Not, Shl, EqW, NeW, LogicalNot,
    // conversions
    F2I, F2U, I2F, U2F, ToBool,  // ToBool: d = a != 0 (integers and float bits of ±0 alike)
    F2Bool,
    // d = min(a as u32, imm) * c: a clamped element index scaled to leaves or bytes
    ClampScale,
    // d = R[a + b[lane]][lane]: a load through a dynamic index into consecutive registers
    Gather,
    // R[d + b[lane]][lane] = a[lane] under the mask
    Scatter,
    // d = the 32-bit word at byte (b[lane] or 0 when b is kNoReg) + imm of buffer slot a; zero past its end
    LoadBuf,
    // buffer slot d at byte (b[lane] or 0) + imm = a[lane] under the mask; dropped past its end
    StoreBuf,
    // d = (size of buffer slot a - imm) / c: the element count of a runtime-sized array
    ArrayLength,
    // extra[imm]: a built-in over lanes, a derivative, a texture operation, an atomic operation
    Builtin, Derivative, Texture, Atomic,
    // Structured control flow; `b` holds the index of the matching Else/EndIf/EndLoop instruction.
    If,          // a: bool register
    Else,
    EndIf,
    Loop,        // b: EndLoop
    Continuing,  // lanes that continued rejoin
    BreakIf,     // a: bool register
    EndLoop,     // back to the Loop's body while lanes remain
    Break, Continue, Return, Discard,
    Switch,      // a frame that `break` leaves
    EndSwitch,
    Func,        // an inlined call: `return` leaves up to here
    EndFunc,
    // Every lane batch of the workgroup arrives here before any goes on (compute stages).
    Barrier,
};

struct Inst {
    Op op = Op::Copy;
    uint32_t d = kNoReg, a = kNoReg, b = kNoReg, c = kNoReg;
    uint32_t imm = 0;
};

// A built-in call over lanes: arguments and result in consecutive registers.
struct BuiltinCall {
    int builtin = -1;
    const Type* result = nullptr;
    const Type* params[4] = {};
    uint32_t args[4] = {kNoReg, kNoReg, kNoReg, kNoReg};
    uint32_t argCount = 0;
    uint32_t dst = kNoReg;
};

enum class DerivativeKind : uint8_t { X, Y, XFine, YFine, XCoarse, YCoarse, Width, WidthFine, WidthCoarse };
struct DerivativeCall {
    DerivativeKind kind = DerivativeKind::X;
    uint32_t src = kNoReg, dst = kNoReg, leaves = 1;
};

enum class TextureOp : uint8_t {
    Sample, SampleBias, SampleLevel, SampleGrad, SampleCompare, SampleCompareLevel, SampleBaseClampToEdge,
    Load, Store, Dimensions, NumLevels, NumLayers, NumSamples,
};
struct TextureCall {
    TextureOp op = TextureOp::Sample;
    uint32_t binding = 0;     // index into Function::textures
    uint32_t coord = kNoReg;  // consecutive registers
    uint32_t coordCount = 0;
    uint32_t layer = kNoReg;  // i32 or u32
    uint32_t lod = kNoReg;    // level (f32 for sampling, integer for loads), or bias
    bool lodIsInt = false;
    uint32_t ddx = kNoReg, ddy = kNoReg;
    uint32_t depthRef = kNoReg;
    uint32_t value = kNoReg;  // textureStore: 4 registers
    int32_t offset[3] = {};
    uint32_t dst = kNoReg;
    uint32_t dstLeaves = 4;
    bool depthTexture = false;  // results are one f32
    bool resultInt = false;     // integer texel results (i32/u32 words as they are)
    bool storeInt = false;      // textureStore of integer values
};

// An atomic read-modify-write on one 32-bit word of a buffer slot (storage or workgroup memory),
// done lane by lane in lane order.
enum class AtomicOp : uint8_t { Load, Store, Add, Sub, Max, Min, And, Or, Xor, Exchange, CompareExchange };
struct AtomicCall {
    AtomicOp op = AtomicOp::Load;
    bool isSigned = false;   // atomic<i32>: Max and Min compare signed
    uint32_t slot = 0;       // buffer slot
    uint32_t dyn = kNoReg;   // lane-varying byte offset, or none
    uint32_t offset = 0;     // static byte offset
    uint32_t value = kNoReg, compare = kNoReg;
    uint32_t dst = kNoReg;   // the old value; CompareExchange: old value then `exchanged`
};

// Workgroup memory is a buffer slot too: `offset` and `size` place it in the workgroup's block.
enum class BufferSpace : uint8_t { Uniform, Storage, Workgroup };
struct BufferBinding {
    uint32_t group = 0, binding = 0;
    BufferSpace space = BufferSpace::Uniform;
    uint32_t offset = 0, size = 0;  // workgroup memory only
};
struct TextureBinding {
    uint32_t group = 0, binding = 0;
    int samplerGroup = -1, samplerBinding = -1;  // the sampler it is sampled with, if any
};

// Where an entry point's input comes from or its output goes.
enum class IoKind : uint8_t {
    Location, VertexIndex, InstanceIndex, Position, FrontFacing, FragDepth, SampleIndex, SampleMask,
    LocalInvocationId, LocalInvocationIndex, GlobalInvocationId, WorkgroupId, NumWorkgroups,
};
enum class ScalarKind : uint8_t { F32, I32, U32, Bool };
struct IoSlot {
    IoKind kind = IoKind::Location;
    int location = -1;
    uint32_t reg = kNoReg;
    uint32_t leaves = 1;
    ScalarKind scalar = ScalarKind::F32;
    int interpolation = -1, sampling = -1;  // as the front end gives them
};

struct Function {
    std::vector<Inst> code;
    uint32_t registers = 0;
    std::vector<std::pair<uint32_t, uint32_t>> constants;  // register, word
    std::vector<BuiltinCall> builtins;
    std::vector<DerivativeCall> derivatives;
    std::vector<TextureCall> textureCalls;
    std::vector<AtomicCall> atomics;
    std::vector<BufferBinding> buffers;
    std::vector<TextureBinding> textures;
    std::vector<IoSlot> inputs, outputs;
    bool usesDerivatives = false;
    bool discards = false;
    // Compute stages: the workgroup's size after pipeline constants, and the bytes of its memory.
    uint32_t workgroupSize[3] = {1, 1, 1};
    uint32_t workgroupBytes = 0;
    bool usesBarriers = false;
};

// Workgroup bounds the executor runs: invocations (up to 4 lane batches) and memory.
constexpr uint32_t kMaxWorkgroupInvocations = 256;
constexpr uint32_t kMaxWorkgroupBytes = 16384;

// Bounds that keep lowering and running any accepted module small.
constexpr uint32_t kMaxRegisters = 1u << 16;
constexpr uint32_t kMaxInstructions = 1u << 18;

// A pipeline constant: the override's name or its @id as text, and its value.
struct OverrideValue {
    std::string key;
    double value = 0.0;
};

// Lowers an entry point and its call tree; false with `error` set when it cannot run here.
// Overrides take the pipeline's constants, else their initial values.
bool Lower(const Program& program, const EntryPoint& entry, Function& out, std::string& error,
           const std::vector<OverrideValue>& constants = {});

// Text form, one instruction a line, for tests and debugging.
std::string Dump(const Function& function);

}  // namespace tw::wgsl::ir
