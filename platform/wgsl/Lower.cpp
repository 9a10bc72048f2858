// Lowering of a checked entry point to the linear form (Ir.h): user functions inlined, constant
// expressions folded to constant registers, branches on constants and code after a jump dropped,
// and instructions whose results nobody reads removed at the end.
#include "wgsl/Ir.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_map>

#include "wgsl/Builtins.h"
#include "wgsl/Program.h"
#include "wgsl/Types.h"

namespace tw::wgsl::ir {

// Named, not anonymous: the library compiles several files as one unit.
namespace lower {

// Thrown by Refuse and by the range checks in RemoveDeadCode, and caught in Lower, which turns it
// into a false return with the message. No step in between catches it, so lowering can stop at any
// depth without passing failure codes back up, and the half-built Function is dropped.
struct LowerError {
    std::string message;
};

// Being noreturn, it can close functions such as EvalRef and Load that must yield a value, with no
// dummy return behind it.
[[noreturn]] void Refuse(const std::string& message) { throw LowerError{message}; }

// Reduces a type to the register kind that picks between float, signed, unsigned and bool opcodes.
// An abstract float counts as F32, an array answers for its element type, and a kind not listed
// here comes out as I32.
ScalarKind KindOf(const Type* t) {
    const Type* s = t->Scalar();
    if (s->kind == TypeKind::Array) s = s->elem->Scalar();
    switch (s->kind) {
        case TypeKind::F32:
        case TypeKind::AbstractFloat: return ScalarKind::F32;
        case TypeKind::U32: return ScalarKind::U32;
        case TypeKind::Bool: return ScalarKind::Bool;
        default: return ScalarKind::I32;
    }
}

// A value: one register per scalar leaf. `borrowed` values are a variable's own registers, which a
// later store may change; they are copied before they are kept.
struct Val {
    // The registers need not be consecutive or even distinct: the swizzle `v.xx` names one
    // register twice, and equal constants share one. Code that hands on only the first register of
    // a value has to go through Own or Contiguous before it does so.
    std::vector<uint32_t> regs;
    const Type* type = nullptr;
    bool borrowed = false;
};

// A memory view: registers of a variable, bytes of a buffer, or a texture or sampler.
struct Ref {
    enum Kind : uint8_t { None, Regs, Buffer, Handle } kind = None;
    const Type* type = nullptr;  // the store type of the view
    uint32_t base = 0;           // Regs: the variable's first register; Buffer: the buffer slot
    // Bounds a dynamic access. Load and StoreTo pass the count of registers left after `offset` to
    // Gather and Scatter, and dead code removal takes that count as the set of registers the
    // instruction may touch.
    uint32_t region = 0;         // Regs: the variable's register count
    uint32_t offset = 0;         // Regs: leaves; Buffer: bytes
    uint32_t dyn = kNoReg;       // a register holding a further offset in the same unit
    // The module-scope declaration itself. It travels with the view through function parameters,
    // so a texture handed to an inlined function is still found under the group and binding of the
    // global.
    const Decl* handle = nullptr;
};

// What a declaration stands for at the current point of lowering: a view for variables, pointers,
// textures and samplers, or plain registers for by-value parameters and `let` names. `isRef` tells
// which of the two members is filled in.
struct Binding {
    bool isRef = false;
    Val val;
    Ref ref;
};

// Counts registers, not bytes, so padding does not appear. In a struct of f32, vec3<f32>, f32 the
// third member starts at leaf 4, while its byte offset in a buffer is 28. Use MemberOffset for
// buffers and this one for register variables.
uint32_t MemberLeafOffset(const Type* st, int index) {
    uint32_t n = 0;
    for (int i = 0; i < index; ++i) n += LeafCount(st->structDecl->members[size_t(i)].type);
    return n;
}

// Columns are laid out like vectors: two 32-bit rows take 8 bytes, while three rows are padded to
// the same 16 bytes as four.
uint32_t MatrixColumnBytes(const Type* m) { return m->rows == 2 ? 8u : 16u; }

// Memory layout: host-shareable types keep the layout the front end gave them. Types that hold
// bool have none (they live only in workgroup memory): bool takes a 4-byte word, and the rest
// follows the same rules.
struct MemoryLayout {
    uint64_t align = 4, size = 4;
};
MemoryLayout LayoutOf(const Type* t);

// Distance in bytes between array elements. Without a stride from the front end it is the element
// size rounded up to the element alignment: a vec3<bool> has size 12 and alignment 16, which gives
// a stride of 16.
uint32_t StrideOf(const Type* array) {
    if (array->stride) return array->stride;
    MemoryLayout e = LayoutOf(array->elem);
    // The sum is done in 64 bits and capped, because a plain cast would wrap a huge element to a
    // small stride and make elements overlap.
    return uint32_t(std::min<uint64_t>((e.size + e.align - 1) / e.align * e.align, 0xFFFFFFFFu));
}

// Byte offset of a member. If the struct has no front-end layout, it walks the members up to
// `index`, aligning each one. The loop has no end test of its own, so `index` must name an
// existing member.
uint32_t MemberOffset(const Type* st, int index) {
    const std::vector<StructMember>& members = st->structDecl->members;
    if (st->size) return members[size_t(index)].offset;
    uint64_t at = 0;
    for (int i = 0;; ++i) {
        MemoryLayout m = LayoutOf(members[size_t(i)].type);
        // Align first, then add the size. For a struct of bool and vec3<bool> the first member
        // ends at 4, the second is aligned to 16, and 16 is returned for index 1.
        at = (at + m.align - 1) / m.align * m.align;
        if (i == index) return uint32_t(std::min<uint64_t>(at, 0xFFFFFFFFu));
        at += m.size;
    }
}

MemoryLayout LayoutOf(const Type* t) {
    // A nonzero size means the front end has already laid the type out, and that result must win
    // so that the shader and the host agree on every offset. The code below only serves types
    // without one.
    if (t->size) return {t->align, t->size};
    switch (t->kind) {
        // A three-component vector is aligned like a four-component one but is only 12 bytes long,
        // so a following 4-byte member may sit in the last word of the 16.
        case TypeKind::Vector: return {uint64_t(t->width == 3 ? 4 : t->width) * 4, uint64_t(t->width) * 4};
        case TypeKind::Array: {
            MemoryLayout e = LayoutOf(t->elem);
            return {e.align, uint64_t(t->count) * StrideOf(t)};
        }
        case TypeKind::Struct: {
            MemoryLayout out{4, 0};
            const std::vector<StructMember>& members = t->structDecl->members;
            for (size_t i = 0; i < members.size(); ++i) {
                MemoryLayout m = LayoutOf(members[i].type);
                out.align = std::max(out.align, m.align);
                // The last round leaves the end of the last member here. The rounding after the
                // loop then pads it to the struct's alignment, so that elements of an array of
                // this struct stay aligned: an end at 28 with alignment 16 becomes 32.
                out.size = uint64_t(MemberOffset(t, int(i))) + m.size;
            }
            out.size = (out.size + out.align - 1) / out.align * out.align;
            return out;
        }
        default: return {};
    }
}

// Byte offset of every leaf of a type in memory.
void LeafBytes(const Type* t, uint32_t base, std::vector<uint32_t>& out) {
    // The order pushed here must match the register order of a value and the order in ScalarsOf,
    // since Load and StoreTo pair leaf i with byte offset i. Matrices go column by column: in a
    // mat3x3<f32> at base 0, column 1, row 2 is leaf 5 at byte 24.
    switch (t->kind) {
        case TypeKind::Vector:
            for (uint32_t i = 0; i < t->width; ++i) out.push_back(base + 4 * i);
            return;
        case TypeKind::Matrix:
            for (uint32_t c = 0; c < t->width; ++c)
                for (uint32_t r = 0; r < t->rows; ++r) out.push_back(base + c * MatrixColumnBytes(t) + 4 * r);
            return;
        case TypeKind::Array: {
            uint32_t stride = StrideOf(t);
            // A runtime-sized array has a count of 0 and so contributes no leaves; its elements
            // are reached by indexing the view, not by loading the whole array.
            for (uint32_t i = 0; i < t->count; ++i) LeafBytes(t->elem, base + i * stride, out);
            return;
        }
        case TypeKind::Struct:
            for (size_t i = 0; i < t->structDecl->members.size(); ++i)
                LeafBytes(t->structDecl->members[i].type, base + MemberOffset(t, int(i)), out);
            return;
        case TypeKind::Atomic: out.push_back(base); return;
        default: out.push_back(base); return;
    }
}

// Registers hold plain 32-bit words. This and BitsF32 reinterpret the bits without converting the
// number: 1.0f becomes 0x3F800000, not 1.
uint32_t F32Bits(float f) { return std::bit_cast<uint32_t>(f); }
float BitsF32(uint32_t w) { return std::bit_cast<float>(w); }

// The word of a constant leaf of a scalar type.
uint32_t LeafWord(const Type* scalar, const Scalar& s) {
    switch (scalar->kind) {
        case TypeKind::F32:
        case TypeKind::AbstractFloat:
        case TypeKind::F16: return F32Bits(float(s.f));
        case TypeKind::Bool: return s.i ? 1u : 0u;
        // A constant leaf carries a float field and an integer field, and the type decides which
        // one counts. Integers keep their low 32 bits, so -1 becomes 0xFFFFFFFF.
        default: return uint32_t(s.i);
    }
}

// Lists the scalar type of each leaf in register order, so that ConstValue and Construct can pair
// leaf i with its type. Vector and matrix leaves all share `elem`; arrays and structs are walked
// recursively.
void ScalarsOf(const Type* t, std::vector<const Type*>& out) {
    switch (t->kind) {
        case TypeKind::Vector:
        case TypeKind::Matrix:
            for (uint32_t i = 0, n = LeafCount(t); i < n; ++i) out.push_back(t->elem);
            return;
        case TypeKind::Array:
            for (uint32_t i = 0; i < t->count; ++i) ScalarsOf(t->elem, out);
            return;
        case TypeKind::Struct:
            for (const StructMember& m : t->structDecl->members) ScalarsOf(m.type, out);
            return;
        default: out.push_back(t); return;
    }
}

// Removes one layer of reference or pointer and passes null through, so expression types that may
// be absent can be given to it directly.
const Type* Unref(const Type* t) {
    return t && (t->kind == TypeKind::Reference || t->kind == TypeKind::Pointer) ? t->elem : t;
}

bool IsHandleType(const Type* t) {
    t = Unref(t);
    return t->kind == TypeKind::Sampler || t->kind == TypeKind::SamplerComparison || t->kind == TypeKind::Texture ||
           t->kind == TypeKind::StorageTexture;
}

// Searches the whole expression, including arguments and operands. A variable's registers are
// written by stores, and inside an expression those can only come from an inlined user function,
// so this is the test for whether a borrowed value could change before it is used.
bool ContainsUserCall(const Expr* e) {
    if (!e) return false;
    if (e->kind == ExprKind::Call && e->decl && e->decl->kind == DeclKind::Function) return true;
    for (const Expr* a : e->args)
        if (ContainsUserCall(a)) return true;
    return ContainsUserCall(e->lhs) || ContainsUserCall(e->rhs);
}

// The entry point's own frame counts as well, so 63 nested user calls fit and the next one is
// refused.
constexpr size_t kMaxCallDepth = 64;

// What a function being inlined returns into.
struct CallFrame {
    const Decl* function = nullptr;
    std::vector<uint32_t> result;  // registers of the returned value
};

// Walks the checked tree once and appends to `fn_` as it goes. Expressions yield a Val (registers)
// or a Ref (a view), and statements emit control flow whose jump targets are patched when the
// matching end is reached. It is meant for one Entry call, since the name and constant tables are
// not reset. The program, output and constants are held by reference and must outlive it.
class Lowerer {
public:
    Lowerer(const Program& program, Function& out, const std::vector<OverrideValue>& constants)
        : prog_(program), fn_(out), constants_(constants) {}

    void Entry(const EntryPoint& entry) {
        const Decl* f = entry.function;
        compute_ = entry.stage == Stage::Compute;
        fn_.usesDerivatives = f->usesDerivative;
        if (compute_) WorkgroupSize(f);
        // Module-scope private variables start at their initial values.
        for (const Decl* g : prog_.globals)
            if (g->kind == DeclKind::Var && g->space == AddressSpace::Private && g->used) DeclareVar(g);
        // Inputs, in the order the front end lists them.
        size_t io = 0;
        std::vector<Binding> params;
        for (const Decl* p : f->params) {
            // A parameter gets one run of registers and each of its members gets a slot pointing
            // into that run. A struct of vec4<f32> and vec2<f32> starting at r10 gives one slot at
            // r10 with 4 leaves and one at r14 with 2.
            Val v = Fresh(p->type);
            uint32_t leaf = 0;
            auto bindIO = [&](const Type* t) {
                if (io >= entry.inputs.size()) Refuse("entry point inputs do not match");
                // `io` runs on across all parameters, so the entry list must hold one item per
                // non-struct parameter or struct member, in declaration order.
                const StageIO& s = entry.inputs[io++];
                IoSlot slot = Slot(s, v.regs[leaf], LeafCount(t), t);
                leaf += LeafCount(t);
                fn_.inputs.push_back(slot);
            };
            if (p->type->kind == TypeKind::Struct)
                for (const StructMember& m : p->type->structDecl->members) bindIO(m.type);
            else
                bindIO(p->type);
            Binding b;
            b.val = v;
            names_[p] = b;
        }
        // The entry point has a frame like any inlined function: Return finds its result registers
        // there, and the recursion check in UserCall sees the entry point too.
        CallFrame frame{f, {}};
        if (f->returnType && f->returnType->kind != TypeKind::Void) frame.result = Fresh(f->returnType).regs;
        Emit(Op::Func);
        frames_.push_back(frame);
        Block(f->body);
        frames_.pop_back();
        Emit(Op::EndFunc);
        if (!frame.result.empty()) {
            size_t out = 0;
            uint32_t leaf = 0;
            auto bindIO = [&](const Type* t) {
                if (out >= entry.outputs.size()) Refuse("entry point outputs do not match");
                const StageIO& s = entry.outputs[out++];
                // Outputs name the registers that Return stores into, so the results need no
                // separate copy at the end of the function.
                fn_.outputs.push_back(Slot(s, frame.result[leaf], LeafCount(t), t));
                leaf += LeafCount(t);
            };
            if (f->returnType->kind == TypeKind::Struct)
                for (const StructMember& m : f->returnType->structDecl->members) bindIO(m.type);
            else
                bindIO(f->returnType);
        }
        // Has to come after the output slots are listed. They are the roots of the liveness scan,
        // and without them the computation of the results would look unread and be removed.
        RemoveDeadCode();
    }

private:
    // The value of an override: the pipeline's constant (by name or @id), else its initial value.
    Val OverrideVal(const Decl* d, const Type* type) {
        // The first entry whose key matches wins. The numeric form of the key is only tried for
        // overrides that have an id, as a negative `overrideId` stands for none.
        for (const OverrideValue& c : constants_)
            if (c.key == d->name || (d->overrideId >= 0 && c.key == std::to_string(d->overrideId))) {
                Value v;
                v.type = type;
                Scalar leaf;
                leaf.f = c.value;
                // Both fields of the leaf are set because the type later decides which one is
                // read. A bool is tested against zero instead of being truncated, so 0.5 counts as
                // true and not as 0.
                leaf.i = type->kind == TypeKind::Bool ? (c.value != 0.0) : int64_t(c.value);
                v.leaves.push_back(leaf);
                return ConstValue(v, type);
            }
        // An initial value may name further overrides. Evaluating it comes back to this function
        // for each of them, so a pipeline constant also changes the overrides derived from it.
        if (d->init) return Eval(d->init);
        return Zero(type);
    }

    // A value lowering must know: an override expression folded to one constant word.
    bool ConstantWord(const Expr* e, uint32_t& word) {
        if (e->stage == EvalStage::Const && e->value) {
            word = uint32_t(e->value->leaves[0].i);
            return true;
        }
        // Uses the ordinary lowering and relies on Leaf to fold: with n = 4, `n * 2u` ends in the
        // constant register for 8. An operation that Fold does not handle leaves a computed
        // register, and the answer is then false.
        Val v = Eval(e);
        return v.regs.size() == 1 && IsConst(v.regs[0], word);
    }

    void WorkgroupSize(const Decl* f) {
        uint64_t invocations = 1;
        for (int i = 0; i < 3; ++i) {
            uint32_t n = f->workgroupSizeValue[i];
            // `n` starts as the value the front end found. An axis that has an expression
            // overwrites it with the value for this pipeline, and an axis without one keeps it.
            if (f->workgroupSize[i] && !ConstantWord(f->workgroupSize[i], n))
                Refuse("the workgroup size is not a constant for this pipeline");
            // Read as signed, so that a size of -1, whose word is 0xFFFFFFFF, is refused as too
            // small and not taken for a huge count.
            if (int32_t(n) < 1) Refuse("a workgroup size must be at least 1, not " + std::to_string(int32_t(n)));
            fn_.workgroupSize[i] = n;
            invocations *= n;
        }
        if (invocations > kMaxWorkgroupInvocations)
            Refuse("the workgroup has " + std::to_string(invocations) + " invocations, more than " +
                   std::to_string(kMaxWorkgroupInvocations));
    }

    // Describes one input or output: which registers it fills and where its data comes from or
    // goes. A location of 0 or more makes it a user-defined slot; a negative one means that the
    // built-in decides.
    IoSlot Slot(const StageIO& s, uint32_t reg, uint32_t leaves, const Type* t) {
        IoSlot slot;
        slot.reg = reg;
        slot.leaves = leaves;
        slot.scalar = KindOf(t);
        slot.location = s.location;
        slot.interpolation = s.interpolation;
        slot.sampling = s.sampling;
        if (s.location >= 0) {
            slot.kind = IoKind::Location;
        } else {
            switch (BuiltinValue(s.builtin)) {
                case BuiltinValue::VertexIndex: slot.kind = IoKind::VertexIndex; break;
                case BuiltinValue::InstanceIndex: slot.kind = IoKind::InstanceIndex; break;
                case BuiltinValue::Position: slot.kind = IoKind::Position; break;
                case BuiltinValue::FrontFacing: slot.kind = IoKind::FrontFacing; break;
                case BuiltinValue::FragDepth: slot.kind = IoKind::FragDepth; break;
                case BuiltinValue::SampleIndex: slot.kind = IoKind::SampleIndex; break;
                case BuiltinValue::SampleMask: slot.kind = IoKind::SampleMask; break;
                case BuiltinValue::LocalInvocationId: slot.kind = IoKind::LocalInvocationId; break;
                case BuiltinValue::LocalInvocationIndex: slot.kind = IoKind::LocalInvocationIndex; break;
                case BuiltinValue::GlobalInvocationId: slot.kind = IoKind::GlobalInvocationId; break;
                case BuiltinValue::WorkgroupId: slot.kind = IoKind::WorkgroupId; break;
                case BuiltinValue::NumWorkgroups: slot.kind = IoKind::NumWorkgroups; break;
                // Built-ins missing from the list stop the lowering instead of getting a slot with
                // a default kind.
                default: Refuse("the built-in value is not available here");
            }
        }
        return slot;
    }

    // ---- Registers and instructions ----

    uint32_t NewRegs(uint32_t n) {
        // The sum is taken in 64 bits, because in 32 bits a large array could wrap around and slip
        // under the limit. Registers are handed out in order and not reused, so each call returns
        // a consecutive run.
        if (uint64_t(fn_.registers) + n > kMaxRegisters) Refuse("the shader needs too many registers");
        uint32_t r = fn_.registers;
        fn_.registers += n;
        return r;
    }
    // A new value whose registers are consecutive and belong to no variable. Callers that pass
    // only the first register to a call record depend on the run being unbroken.
    Val Fresh(const Type* t) {
        Val v;
        v.type = t;
        uint32_t n = LeafCount(t);
        uint32_t base = NewRegs(n);
        for (uint32_t i = 0; i < n; ++i) v.regs.push_back(base + i);
        return v;
    }
    // Returns the index of the new instruction, which callers keep to patch jump targets later.
    // Keep the index and not a reference: the next Emit may move the code vector.
    uint32_t Emit(Op op, uint32_t d = kNoReg, uint32_t a = kNoReg, uint32_t b = kNoReg, uint32_t c = kNoReg,
                  uint32_t imm = 0) {
        if (fn_.code.size() >= kMaxInstructions) Refuse("the shader is too large to run");
        fn_.code.push_back({op, d, a, b, c, imm});
        return uint32_t(fn_.code.size() - 1);
    }
    // One register per distinct word, whatever its type: 0u, false and 0.0f share one, while -0.0f
    // has other bits and gets its own. These registers are filled from the constants list and must
    // not become the target of an instruction, since folding relies on the recorded word.
    uint32_t Const(uint32_t word) {
        auto it = consts_.find(word);
        if (it != consts_.end()) return it->second;
        uint32_t r = NewRegs(1);
        consts_[word] = r;
        constWord_[r] = word;
        fn_.constants.push_back({r, word});
        return r;
    }
    bool IsConst(uint32_t reg, uint32_t& word) const {
        auto it = constWord_.find(reg);
        if (it == constWord_.end()) return false;
        word = it->second;
        return true;
    }
    // An operation on one leaf, folded when both operands are constants.
    uint32_t Leaf(Op op, uint32_t a, uint32_t b = kNoReg) {
        // For a unary operation `wb` stays 0 and Fold ignores it. If Fold declines, the
        // instruction is emitted with the constant registers as ordinary operands, so a missing
        // case there costs speed and not correctness.
        uint32_t wa, wb = 0;
        if (IsConst(a, wa) && (b == kNoReg || IsConst(b, wb))) {
            uint32_t r;
            if (Fold(op, wa, wb, r)) return Const(r);
        }
        uint32_t d = NewRegs(1);
        Emit(op, d, a, b);
        return d;
    }
    // Works out an operation at lowering time on raw words. It returns false for whatever it does
    // not cover, such as float division, float comparisons and shifts, and leaves those to run
    // time.
    static bool Fold(Op op, uint32_t a, uint32_t b, uint32_t& r) {
        float fa = BitsF32(a), fb = BitsF32(b);
        switch (op) {
            case Op::AddF: r = F32Bits(fa + fb); return true;
            case Op::SubF: r = F32Bits(fa - fb); return true;
            case Op::MulF: r = F32Bits(fa * fb); return true;
            // Flips the sign bit, which also turns 0.0 into -0.0; computing 0 - a would give +0.0
            // there.
            case Op::NegF: r = a ^ 0x80000000u; return true;
            case Op::AddI: r = a + b; return true;
            case Op::SubI: r = a - b; return true;
            case Op::MulI: r = a * b; return true;
            case Op::NegI: r = 0u - a; return true;
            case Op::DivU:
                if (b == 0) return false;
                r = a / b;
                return true;
            case Op::DivI:
                // Both cases are undefined for C++ signed division: a zero divisor, and
                // -2147483648 / -1, whose result does not fit. They stay as instructions to be
                // decided at run time.
                if (b == 0 || (a == 0x80000000u && b == ~0u)) return false;
                r = uint32_t(int32_t(a) / int32_t(b));
                return true;
            case Op::And: r = a & b; return true;
            case Op::Or: r = a | b; return true;
            case Op::Xor: r = a ^ b; return true;
            case Op::Not: r = ~a; return true;
            // Bools are held as the words 0 and 1, so flipping the lowest bit negates them.
            case Op::LogicalNot: r = a ^ 1u; return true;
            case Op::EqW: r = a == b; return true;
            case Op::NeW: r = a != b; return true;
            case Op::I2F: r = F32Bits(float(int32_t(a))); return true;
            case Op::U2F: r = F32Bits(float(a)); return true;
            default: return false;
        }
    }

    // Copies a value into registers of its own, one after another.
    Val Own(const Val& v) {
        // A value is returned as it is only if it is not borrowed, its registers follow one
        // another and none of them is a constant. An all-constant value gets a constant block; the
        // rest is copied leaf by leaf into a fresh run.
        bool consecutive = !v.borrowed;
        for (size_t i = 1; i < v.regs.size() && consecutive; ++i) consecutive = v.regs[i] == v.regs[i - 1] + 1;
        for (uint32_t r : v.regs) {
            uint32_t w;
            if (IsConst(r, w)) consecutive = false;
        }
        if (consecutive) return v;
        if (Val block; ConstBlock(v, block)) return block;
        Val out = Fresh(v.type);
        for (size_t i = 0; i < v.regs.size(); ++i) Emit(Op::Copy, out.regs[i], v.regs[i]);
        return out;
    }
    // A value made only of constants (a constant array indexed by a lane's value, say) gets
    // consecutive constant registers of its own, made once per distinct value: no copy runs.
    bool ConstBlock(const Val& v, Val& out) {
        std::vector<uint32_t> words;
        for (uint32_t r : v.regs) {
            uint32_t w;
            if (!IsConst(r, w)) return false;
            words.push_back(w);
        }
        if (words.empty()) return false;
        // The key is the list of words without the type, so a zero vec2<f32> and a zero vec2<u32>
        // use the same two registers. For three zeros, Const would yield one register three times,
        // whereas this yields a run such as r20, r21, r22 and finds it again next time.
        auto [it, fresh] = constBlocks_.try_emplace(words, 0);
        if (fresh) {
            it->second = NewRegs(uint32_t(words.size()));
            for (size_t i = 0; i < words.size(); ++i) {
                fn_.constants.push_back({it->second + uint32_t(i), words[i]});
                // Recording the words keeps these registers known as constants, so operations on a
                // block's leaves still fold, and calling Own on the block finds the same block
                // again.
                constWord_[it->second + uint32_t(i)] = words[i];
            }
        }
        out.type = v.type;
        for (size_t i = 0; i < words.size(); ++i) out.regs.push_back(it->second + uint32_t(i));
        return true;
    }

    // Turns a folded value into constant registers, choosing the float or integer field per leaf.
    // If the value carries fewer leaves than the type has, the rest become zero, so the result has
    // one register per leaf.
    Val ConstValue(const Value& value, const Type* type) {
        std::vector<const Type*> scalars;
        ScalarsOf(type, scalars);
        Val v;
        v.type = type;
        for (size_t i = 0; i < value.leaves.size() && i < scalars.size(); ++i)
            v.regs.push_back(Const(LeafWord(scalars[i], value.leaves[i])));
        while (v.regs.size() < scalars.size()) v.regs.push_back(Const(0));
        return v;
    }
    Val Zero(const Type* t) {
        Val v;
        v.type = t;
        for (uint32_t i = 0, n = LeafCount(t); i < n; ++i) v.regs.push_back(Const(0));
        return v;
    }

    // ---- Variables and memory ----

    Ref DeclareVar(const Decl* d) {
        Ref r;
        r.kind = Ref::Regs;
        r.type = d->type;
        r.region = LeafCount(d->type);
        r.base = NewRegs(r.region);
        // Evaluated before the name is bound. The copies are emitted where the declaration stands,
        // so a variable declared in a loop body gets its initial value again on each pass, in the
        // same registers.
        Val init = d->init ? Eval(d->init) : Zero(d->type);
        for (uint32_t i = 0; i < r.region; ++i) Emit(Op::Copy, r.base + i, init.regs[i]);
        Binding b;
        b.isRef = true;
        b.ref = r;
        // Keyed by declaration, not by name, so shadowed variables do not mix. Inlining the same
        // function again replaces the entry with new registers.
        names_[d] = b;
        return r;
    }

    // Finds or adds the buffer for a group and binding, so a repeated use gets the same slot.
    // Workgroup entries are left out of the search because they sit in the same list without a
    // group and binding of their own.
    uint32_t BufferSlot(const Decl* d) {
        for (size_t i = 0; i < fn_.buffers.size(); ++i)
            if (fn_.buffers[i].space != BufferSpace::Workgroup && fn_.buffers[i].group == uint32_t(d->group) &&
                fn_.buffers[i].binding == uint32_t(d->binding))
                return uint32_t(i);
        BufferBinding b;
        b.group = uint32_t(d->group);
        b.binding = uint32_t(d->binding);
        b.space = d->space == AddressSpace::Storage ? BufferSpace::Storage : BufferSpace::Uniform;
        fn_.buffers.push_back(b);
        return uint32_t(fn_.buffers.size() - 1);
    }

    // Workgroup variables are laid out one after another in the workgroup's block, each in its
    // memory layout (LayoutOf), so buffer loads, stores and atomics address them.
    uint32_t WorkgroupSlot(const Decl* d) {
        const Type* t = d->type;
        MemoryLayout layout = LayoutOf(t);
        uint64_t size = layout.size;
        // The length depends on a pipeline constant, so the size of the type cannot be used. The
        // count must fold to a constant of at least 1, read as signed, and the size becomes count
        // times stride: 10 elements of stride 16 take 160 bytes.
        if (t->kind == TypeKind::Array && t->countOverride) {
            uint32_t count = 0;
            Val n = OverrideVal(t->countOverride, t->countOverride->type);
            if (n.regs.size() != 1 || !IsConst(n.regs[0], count) || int32_t(count) < 1)
                Refuse("the element count of workgroup array '" + d->name + "' is not a positive constant");
            size = uint64_t(count) * StrideOf(t);
        }
        if (size == 0) Refuse("workgroup variable '" + d->name + "' has no memory layout here");
        uint64_t align = std::max<uint64_t>(layout.align, 4);
        // Rounds the end of the previous variable up to this one's alignment: with 20 bytes in use
        // and alignment 16 the variable starts at 32. The sum is in 64 bits so that the limit
        // check below sees the true size.
        uint64_t at = (uint64_t(fn_.workgroupBytes) + align - 1) / align * align;
        if (at + size > kMaxWorkgroupBytes)
            Refuse("the workgroup variables need more than " + std::to_string(kMaxWorkgroupBytes) + " bytes");
        BufferBinding b;
        b.space = BufferSpace::Workgroup;
        b.offset = uint32_t(at);
        b.size = uint32_t(size);
        fn_.workgroupBytes = uint32_t(at + size);
        fn_.buffers.push_back(b);
        return uint32_t(fn_.buffers.size() - 1);
    }

    // Gives the view of a module-scope variable and remembers it in `names_`. Buffer and workgroup
    // slots are therefore made on first use, and workgroup memory is laid out in the order in
    // which lowering first meets the variables.
    Ref GlobalRef(const Decl* d) {
        auto it = names_.find(d);
        if (it != names_.end() && it->second.isRef) return it->second.ref;
        Ref r;
        r.type = d->type;
        switch (d->space) {
            case AddressSpace::Uniform:
            case AddressSpace::Storage:
                r.kind = Ref::Buffer;
                r.base = BufferSlot(d);
                break;
            case AddressSpace::Handle:
                r.kind = Ref::Handle;
                r.handle = d;
                break;
            case AddressSpace::Workgroup:
                // The workgroup block only has a meaning for compute entry points, so other stages
                // are stopped here before a slot is reserved.
                if (!compute_) Refuse("workgroup memory is not available in render stages");
                r.kind = Ref::Buffer;
                r.base = WorkgroupSlot(d);
                break;
            default: return DeclareVar(d);
        }
        Binding b;
        b.isRef = true;
        b.ref = r;
        names_[d] = b;
        return r;
    }

    // Adds `index` elements of `unit` (leaves or bytes) to a view, clamping the index to `count`
    // elements (runtime-sized arrays: past any buffer, so that the access reads zero).
    void AddIndex(Ref& r, const Expr* index, uint32_t count, uint32_t unit) {
        if (index->stage == EvalStage::Const && index->value) {
            // A negative constant index turns into a huge unsigned number, so the single
            // comparison below clamps it as well: with 4 elements, both -1 and 9 end up at element
            // 3.
            uint64_t i = uint64_t(index->value->leaves[0].i);
            if (count && i >= count) i = count - 1;
            r.offset += uint32_t(i * unit);
            return;
        }
        Val iv = Eval(index);
        // With no known count the limit is chosen so that the scaled index stays within 31 bits:
        // for a stride of 16 it is 0x07FFFFFF, and times 16 that is 0x7FFFFFF0. Without it the
        // multiplication could wrap around to a low offset inside the buffer.
        uint32_t limit = count ? count - 1 : (0x7FFFFFFFu / std::max(unit, 1u));
        uint32_t scaled = NewRegs(1);
        // Clamps and scales in one instruction; `unit` and `limit` are plain numbers, not
        // registers. For `a[i].y` on five vec3<f32> in a buffer, i = 9 is clamped to 4 and scaled
        // to 64, and the member step adds a fixed 4, giving byte 68.
        Emit(Op::ClampScale, scaled, iv.regs[0], kNoReg, unit, limit);
        // Each dynamic index in a chain such as `a[i][j]` adds its scaled part, so one view needs
        // only a single dynamic register however deep it is.
        r.dyn = r.dyn == kNoReg ? scaled : Leaf(Op::AddI, r.dyn, scaled);
    }

    // Finds the memory an expression names without reading it. The base is resolved first, and
    // each index or member step then adjusts the offset and type of its own copy of the view, so
    // the view stored in `names_` stays as it was.
    Ref EvalRef(const Expr* e) {
        switch (e->kind) {
            case ExprKind::Ident: {
                const Decl* d = e->decl;
                if (!d) Refuse("unresolved name");
                auto it = names_.find(d);
                if (it != names_.end() && it->second.isRef) return it->second.ref;
                if (d->kind == DeclKind::Var) return GlobalRef(d);
                Refuse("'" + d->name + "' is not a memory view here");
            }
            case ExprKind::Unary:
                // Taking an address and following a pointer both leave the view unchanged, because
                // a pointer exists here only as a Ref and has no register value.
                if (e->op == TokenKind::And || e->op == TokenKind::Star) return EvalRef(e->lhs);
                break;
            case ExprKind::Index: {
                Ref r = EvalRef(e->lhs);
                const Type* t = r.type;
                if (r.kind == Ref::Buffer) {
                    if (t->kind == TypeKind::Array) {
                        AddIndex(r, e->rhs, t->count, StrideOf(t));
                    } else if (t->kind == TypeKind::Matrix) {
                        AddIndex(r, e->rhs, t->width, MatrixColumnBytes(t));
                    } else {
                        AddIndex(r, e->rhs, t->width, 4);
                    }
                } else {
                    uint32_t count = t->kind == TypeKind::Array ? t->count : t->width;
                    uint32_t unit = t->kind == TypeKind::Vector ? 1 : t->kind == TypeKind::Matrix ? t->rows
                                                                                               : LeafCount(t->elem);
                    // In register variables a step is counted in leaves: 1 within a vector, the
                    // row count for a matrix column, and the element's leaf count for an array.
                    AddIndex(r, e->rhs, count, unit);
                }
                r.type = t->kind == TypeKind::Matrix ? nullptr : t->elem;
                // The `elem` of a matrix is its scalar, so the column type has to come from the
                // expression, whose reference is stripped.
                if (t->kind == TypeKind::Matrix) r.type = Unref(e->type);
                return r;
            }
            case ExprKind::Member: {
                Ref r = EvalRef(e->lhs);
                const Type* t = r.type;
                if (t->kind == TypeKind::Struct) {
                    const StructMember& m = t->structDecl->members[size_t(e->memberIndex)];
                    // Buffers need the padded byte offset and register variables the packed leaf
                    // offset. Mixing the two would hit the wrong member as soon as a struct
                    // contains padding.
                    r.offset += r.kind == Ref::Buffer ? MemberOffset(t, e->memberIndex) : MemberLeafOffset(t, e->memberIndex);
                    r.type = m.type;
                    return r;
                }
                // One component is still a plain memory location: `.z` adds 2 leaves, or 8 bytes
                // in a buffer. Several components need not lie together and so have no view; Eval
                // loads the vector for them.
                if (e->swizzle.size() == 1) {
                    r.offset += e->swizzle[0] * (r.kind == Ref::Buffer ? 4u : 1u);
                    r.type = t->elem;
                    return r;
                }
                break;
            }
            default: break;
        }
        Refuse("expression is not a memory view");
    }

    Val Load(const Ref& r) {
        Val v;
        v.type = r.type;
        uint32_t n = LeafCount(r.type);
        if (r.kind == Ref::Regs) {
            if (r.dyn == kNoReg) {
                // No instruction is needed for a fixed position: the value is the variable's own
                // registers. It is marked as borrowed because a later store to the variable would
                // show through.
                for (uint32_t i = 0; i < n; ++i) v.regs.push_back(r.base + r.offset + i);
                v.borrowed = true;
                return v;
            }
            uint32_t d = NewRegs(n);
            for (uint32_t i = 0; i < n; ++i) {
                // The last operand is the number of registers from this leaf to the end of the
                // variable. For `a[i].y` on four vec3<f32> at r40, the base is r41 and the window
                // is 11 registers, r41 to r51.
                Emit(Op::Gather, d + i, r.base + r.offset + i, r.dyn, kNoReg, r.region - r.offset - i);
                v.regs.push_back(d + i);
            }
            return v;
        }
        if (r.kind == Ref::Buffer) {
            std::vector<uint32_t> bytes;
            LeafBytes(r.type, r.offset, bytes);
            // The loaded words go into one consecutive run, so a later Own has nothing to copy.
            uint32_t d = NewRegs(uint32_t(bytes.size()));
            for (size_t i = 0; i < bytes.size(); ++i) {
                Emit(Op::LoadBuf, d + uint32_t(i), r.base, r.dyn, kNoReg, bytes[i]);
                v.regs.push_back(d + uint32_t(i));
            }
            return v;
        }
        Refuse("cannot load a texture or sampler");
    }

    void StoreTo(const Ref& r, const Val& value) {
        if (r.kind == Ref::Regs) {
            for (size_t i = 0; i < value.regs.size(); ++i) {
                // A fixed position writes one known register per leaf. With a dynamic index,
                // Scatter gets the same kind of window as Gather in Load, which tells dead code
                // removal how far the write may reach.
                if (r.dyn == kNoReg) Emit(Op::Store, r.base + r.offset + uint32_t(i), value.regs[i]);
                else Emit(Op::Scatter, r.base + r.offset + uint32_t(i), value.regs[i], r.dyn, kNoReg,
                          r.region - r.offset - uint32_t(i));
            }
            return;
        }
        if (r.kind == Ref::Buffer) {
            std::vector<uint32_t> bytes;
            LeafBytes(r.type, r.offset, bytes);
            for (size_t i = 0; i < bytes.size() && i < value.regs.size(); ++i)
                Emit(Op::StoreBuf, r.base, value.regs[i], r.dyn, kNoReg, bytes[i]);
            return;
        }
        Refuse("cannot store to a texture or sampler");
    }

    // ---- Expressions ----

    Val Eval(const Expr* e) {
        // Folded constants are taken first, so no code is produced for their operands. References
        // and pointers are excluded because they need a view and not a value.
        if (e->type && e->type->kind != TypeKind::Reference && e->type->kind != TypeKind::Pointer &&
            e->stage == EvalStage::Const && e->value)
            return ConstValue(*e->value, e->type);
        if (e->type && e->type->kind == TypeKind::Reference) {
            // Multi-component swizzles of a memory view load the vector first.
            if (e->kind == ExprKind::Member && e->swizzle.size() > 1) return Swizzle(Load(EvalRef(e->lhs)), e);
            // An expression of reference type that is used as a value is read here. The cases
            // below therefore deal with values that are not in memory, such as `let` names,
            // parameters and results of calls.
            return Load(EvalRef(e));
        }
        switch (e->kind) {
            case ExprKind::IntLiteral:
            case ExprKind::FloatLiteral:
            case ExprKind::BoolLiteral:
                if (e->value) return ConstValue(*e->value, e->type);
                Refuse("literal without a value");
            case ExprKind::Ident: {
                const Decl* d = e->decl;
                if (!d) Refuse("unresolved name");
                auto it = names_.find(d);
                // Parameters and `let` names were evaluated when they were bound, so a use returns
                // the same registers and emits nothing.
                if (it != names_.end() && !it->second.isRef) return it->second.val;
                if (d->kind == DeclKind::Const && d->value) return ConstValue(*d->value, e->type);
                if (d->kind == DeclKind::Override) return OverrideVal(d, e->type);
                Refuse("'" + d->name + "' has no value here");
            }
            case ExprKind::Call: return Call(e);
            case ExprKind::Unary: return UnaryOp(e);
            case ExprKind::Binary: return BinaryOp(e);
            case ExprKind::Index: {
                Val base = Eval(e->lhs);
                const Type* t = base.type;
                uint32_t count = t->kind == TypeKind::Array ? t->count : t->width;
                uint32_t unit = t->kind == TypeKind::Vector ? 1 : t->kind == TypeKind::Matrix ? t->rows : LeafCount(t->elem);
                Val v;
                v.type = e->type;
                v.borrowed = base.borrowed;
                uint32_t n = LeafCount(e->type);
                if (e->rhs->stage == EvalStage::Const && e->rhs->value) {
                    // The unsigned cast and the minimum send negative and too large indices to the
                    // last element, as AddIndex does for views. Picking registers directly keeps
                    // the index free of instructions.
                    uint64_t i = std::min<uint64_t>(uint64_t(e->rhs->value->leaves[0].i), count ? count - 1 : 0);
                    for (uint32_t k = 0; k < n; ++k) v.regs.push_back(base.regs[size_t(i * unit + k)]);
                    return v;
                }
                // Gather needs its source in one consecutive run. The copy is also made before the
                // index is evaluated, since the index may call a function that writes the
                // variable.
                Val own = Own(base);
                Val iv = Eval(e->rhs);
                uint32_t scaled = NewRegs(1);
                Emit(Op::ClampScale, scaled, iv.regs[0], kNoReg, unit, count ? count - 1 : 0);
                uint32_t d = NewRegs(n);
                for (uint32_t k = 0; k < n; ++k) {
                    // For column i of a mat4x4<f32> the unit is 4, so i = 2 scales to 8 and the
                    // four leaves come from own registers 8 to 11. The window shrinks by one per
                    // leaf (16, 15, 14, 13), so that it ends with the value.
                    Emit(Op::Gather, d + k, own.regs[0] + k, scaled, kNoReg, uint32_t(own.regs.size()) - k);
                    v.regs.push_back(d + k);
                }
                v.borrowed = false;
                return v;
            }
            case ExprKind::Member: {
                Val base = Eval(e->lhs);
                if (base.type->kind == TypeKind::Struct) {
                    uint32_t off = MemberLeafOffset(base.type, e->memberIndex);
                    Val v;
                    v.type = e->type;
                    v.borrowed = base.borrowed;
                    for (uint32_t k = 0, n = LeafCount(e->type); k < n; ++k) v.regs.push_back(base.regs[off + k]);
                    return v;
                }
                return Swizzle(base, e);
            }
        }
        Refuse("unknown expression");
    }

    // Only picks registers, with no instruction: for a vector in r4 to r7, `.wx` is r7, r4. The
    // borrowed mark is passed on, because the picked registers may still be a variable's.
    Val Swizzle(const Val& base, const Expr* e) {
        Val v;
        v.type = Unref(e->type);
        v.borrowed = base.borrowed;
        for (uint8_t c : e->swizzle) v.regs.push_back(base.regs[c]);
        return v;
    }

    Val UnaryOp(const Expr* e) {
        if (e->op == TokenKind::And || e->op == TokenKind::Star) Refuse("pointer used as a value");
        Val x = Eval(e->lhs);
        ScalarKind k = KindOf(x.type);
        // Negating an integer subtracts from zero and a float flips its sign, so minus needs the
        // operand's kind. `!` and `~` are settled by the token alone.
        Op op = e->op == TokenKind::Bang ? Op::LogicalNot
              : e->op == TokenKind::Tilde ? Op::Not
              : k == ScalarKind::F32 ? Op::NegF : Op::NegI;
        Val v;
        v.type = e->type;
        for (uint32_t r : x.regs) v.regs.push_back(Leaf(op, r));
        return v;
    }

    // Picks the opcode from the operator and the kind of the left operand, which also decides for
    // shifts: their right side is unsigned, yet a signed left side must shift in its sign bit.
    // Equality of integers and bools compares words, while floats need their own test because 0.0
    // equals -0.0 with different bits.
    Op ArithOp(TokenKind op, ScalarKind k) {
        bool f = k == ScalarKind::F32, u = k == ScalarKind::U32;
        switch (op) {
            case TokenKind::Plus: return f ? Op::AddF : Op::AddI;
            case TokenKind::Minus: return f ? Op::SubF : Op::SubI;
            case TokenKind::Star: return f ? Op::MulF : Op::MulI;
            case TokenKind::Slash: return f ? Op::DivF : u ? Op::DivU : Op::DivI;
            case TokenKind::Percent: return f ? Op::RemF : u ? Op::RemU : Op::RemI;
            case TokenKind::And: return Op::And;
            case TokenKind::Or: return Op::Or;
            case TokenKind::Xor: return Op::Xor;
            case TokenKind::ShiftLeft: return Op::Shl;
            case TokenKind::ShiftRight: return u ? Op::ShrU : Op::ShrI;
            case TokenKind::EqualEqual: return f ? Op::EqF : Op::EqW;
            case TokenKind::NotEqual: return f ? Op::NeF : Op::NeW;
            case TokenKind::Less: return f ? Op::LtF : u ? Op::LtU : Op::LtI;
            case TokenKind::LessEqual: return f ? Op::LeF : u ? Op::LeU : Op::LeI;
            case TokenKind::Greater: return f ? Op::GtF : u ? Op::GtU : Op::GtI;
            case TokenKind::GreaterEqual: return f ? Op::GeF : u ? Op::GeU : Op::GeI;
            default: Refuse(std::string("operator ") + TokenText(op) + " cannot run here");
        }
    }

    Val Elementwise(Op op, const Val& a, const Val& b, const Type* result) {
        Val v;
        v.type = result;
        // A side with a single register is repeated for each leaf, so `v * 2.0` and `2.0 * v` both
        // work. Otherwise the two sides must have the same number of leaves.
        size_t n = std::max(a.regs.size(), b.regs.size());
        for (size_t i = 0; i < n; ++i)
            v.regs.push_back(Leaf(op, a.regs[a.regs.size() == 1 ? 0 : i], b.regs[b.regs.size() == 1 ? 0 : i]));
        return v;
    }

    // Sum over k of a(k) * b(k), left to right.
    uint32_t DotLeaves(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        // The order of the additions is kept because float addition is not associative and another
        // order can change the last bits.
        uint32_t acc = Leaf(Op::MulF, a[0], b[0]);
        for (size_t k = 1; k < a.size(); ++k) acc = Leaf(Op::AddF, acc, Leaf(Op::MulF, a[k], b[k]));
        return acc;
    }

    Val MatrixOp(const Expr* e, const Val& l, const Val& r) {
        const Type* lt = l.type;
        const Type* rt = r.type;
        bool lm = lt->kind == TypeKind::Matrix, rm = rt->kind == TypeKind::Matrix;
        if (e->op == TokenKind::Plus || e->op == TokenKind::Minus)
            return Elementwise(e->op == TokenKind::Plus ? Op::AddF : Op::SubF, l, r, e->type);
        if (lm && rm) {  // (C x R) * (K x C) = K x R
            Val v;
            v.type = e->type;
            uint32_t rows = lt->rows, inner = lt->width;
            for (uint32_t col = 0; col < rt->width; ++col)
                for (uint32_t row = 0; row < rows; ++row) {
                    std::vector<uint32_t> a, b;
                    for (uint32_t k = 0; k < inner; ++k) {
                        // Values are stored column by column, so stepping k by `rows` walks along
                        // a row of the left matrix. For two mat2x2 values, result column 1, row 0
                        // is l0 * r2 + l2 * r3.
                        a.push_back(l.regs[k * rows + row]);
                        b.push_back(r.regs[col * inner + k]);
                    }
                    v.regs.push_back(DotLeaves(a, b));
                }
            return v;
        }
        if (lm && rt->kind == TypeKind::Vector) {  // sum of columns scaled by the vector
            Val v;
            v.type = e->type;
            for (uint32_t row = 0; row < lt->rows; ++row) {
                std::vector<uint32_t> a, b;
                for (uint32_t k = 0; k < lt->width; ++k) {
                    a.push_back(l.regs[k * lt->rows + row]);
                    b.push_back(r.regs[k]);
                }
                v.regs.push_back(DotLeaves(b, a));
            }
            return v;
        }
        // Here the vector is treated as a row, so the result has one component per matrix column,
        // while matrix times vector above gives one per row.
        if (rm && lt->kind == TypeKind::Vector) {  // dot of the vector with each column
            Val v;
            v.type = e->type;
            for (uint32_t col = 0; col < rt->width; ++col) {
                std::vector<uint32_t> a, b;
                for (uint32_t k = 0; k < rt->rows; ++k) {
                    a.push_back(l.regs[k]);
                    b.push_back(r.regs[col * rt->rows + k]);
                }
                v.regs.push_back(DotLeaves(a, b));
            }
            return v;
        }
        return Elementwise(Op::MulF, l, r, e->type);  // matrix times scalar
    }

    Val BinaryOp(const Expr* e) {
        if (e->op == TokenKind::AndAnd || e->op == TokenKind::OrOr) return ShortCircuit(e);
        Val l = Eval(e->lhs);
        // A variable read on the left keeps its value when the right calls a function that writes it.
        if (l.borrowed && ContainsUserCall(e->rhs)) l = Own(l);
        Val r = Eval(e->rhs);
        if (l.type->kind == TypeKind::Matrix || r.type->kind == TypeKind::Matrix) return MatrixOp(e, l, r);
        return Elementwise(ArithOp(e->op, KindOf(l.type)), l, r, e->type);
    }

    // `a && b` evaluates b only where a holds (b may call a function that writes memory).
    Val ShortCircuit(const Expr* e) {
        bool andAnd = e->op == TokenKind::AndAnd;
        Val l = Eval(e->lhs);
        // With no user call on the right, both sides are evaluated and joined by And or Or on the
        // 0/1 words, which needs no branch.
        if (!ContainsUserCall(e->rhs)) {
            Val r = Eval(e->rhs);
            return Elementwise(andAnd ? Op::And : Op::Or, l, r, e->type);
        }
        uint32_t result = NewRegs(1);
        // The left value is the answer if the branch is not taken: false for `&&`, true for `||`.
        // Copying it to a register of its own also keeps the later Store from writing into the
        // left operand's registers.
        Emit(Op::Copy, result, l.regs[0]);
        uint32_t cond = andAnd ? l.regs[0] : Leaf(Op::LogicalNot, l.regs[0]);
        uint32_t at = Emit(Op::If, kNoReg, cond);
        Val r = Eval(e->rhs);
        Emit(Op::Store, result, r.regs[0]);
        // The right side of an assignment is evaluated before the left, so `fn_.code[at]` is
        // looked up after Emit has possibly moved the vector. The other jump patches in this class
        // depend on the same order.
        fn_.code[at].b = Emit(Op::EndIf);
        Val v;
        v.type = e->type;
        v.regs.push_back(result);
        return v;
    }

    // Converts one leaf between register kinds. Between i32 and u32 the register itself is
    // returned, because only the reading of the word changes and no instruction is needed.
    uint32_t Convert(uint32_t reg, ScalarKind from, ScalarKind to) {
        if (from == to) return reg;
        switch (to) {
            case ScalarKind::F32:
                if (from == ScalarKind::I32) return Leaf(Op::I2F, reg);
                if (from == ScalarKind::U32) return Leaf(Op::U2F, reg);
                return ConvertBool(reg, F32Bits(1.0f));
            case ScalarKind::I32:
                if (from == ScalarKind::F32) return Leaf(Op::F2I, reg);
                if (from == ScalarKind::Bool) return ConvertBool(reg, 1);
                return reg;  // u32 to i32 keeps the bits
            case ScalarKind::U32:
                if (from == ScalarKind::F32) return Leaf(Op::F2U, reg);
                if (from == ScalarKind::Bool) return ConvertBool(reg, 1);
                return reg;
            // Brings the word to 0 or 1, which the rest of the lowering expects of a bool:
            // LogicalNot only flips the lowest bit.
            case ScalarKind::Bool: return Leaf(from == ScalarKind::F32 ? Op::F2Bool : Op::ToBool, reg);
        }
        return reg;
    }
    // Maps true to the word `one` and false to 0, where `one` is 1 for integers and the bits of
    // 1.0f for floats. A constant bool is settled here and needs no Select.
    uint32_t ConvertBool(uint32_t reg, uint32_t one) {
        uint32_t w;
        if (IsConst(reg, w)) return Const(w ? one : 0);
        uint32_t d = NewRegs(1);
        Emit(Op::Select, d, Const(one), Const(0), reg);
        return d;
    }

    // Flattens the arguments into one list of leaves and deals it out over the leaves of the
    // target type, converting each one. `vec4<f32>(p.xy, 0, 1)` gives x, y, 0, 1, and the two
    // integer literals become floats on the way.
    Val Construct(const Expr* e) {
        const Type* t = e->namedType ? e->namedType : e->type;
        if (e->args.empty()) return Zero(t);
        std::vector<uint32_t> leaves;
        std::vector<ScalarKind> kinds;
        for (size_t n = 0; n < e->args.size(); ++n) {
            const Expr* a = e->args[n];
            Val v = Eval(a);
            if (v.borrowed && LaterArgumentCalls(e, n)) v = Own(v);
            std::vector<const Type*> scalars;
            ScalarsOf(v.type, scalars);
            for (size_t i = 0; i < v.regs.size(); ++i) {
                leaves.push_back(v.regs[i]);
                kinds.push_back(KindOf(scalars[i]));
            }
        }
        std::vector<const Type*> want;
        ScalarsOf(t, want);
        Val v;
        v.type = t;
        for (size_t i = 0; i < want.size(); ++i) {
            // A single leaf fills the whole target, so `vec3<f32>(1.0)` reads index 0 three times.
            // The minimum keeps the index within the list if there are fewer leaves than the type
            // wants.
            size_t from = leaves.size() == 1 ? 0 : std::min(i, leaves.size() - 1);
            v.regs.push_back(Convert(leaves[from], kinds[from], KindOf(want[i])));
        }
        return v;
    }

    Val Call(const Expr* e) {
        if (e->builtin >= 0) return BuiltinCallOf(e);
        if (e->decl && e->decl->kind == DeclKind::Function) return UserCall(e);
        return Construct(e);
    }

    Val UserCall(const Expr* e) {
        const Decl* f = e->decl;
        // `frames_` lists the functions being inlined right now, so this catches indirect
        // recursion too. Without the check, inlining would go on until the depth limit stopped it
        // with a less helpful message.
        for (const CallFrame& c : frames_)
            if (c.function == f) Refuse("recursion is not allowed");
        // Calls are inlined by recursion here: bound its depth.
        if (frames_.size() >= kMaxCallDepth) Refuse("function calls nest more than " + std::to_string(kMaxCallDepth) + " deep");
        // The arguments are collected first and bound later. In `f(f(1))` evaluating the outer
        // argument inlines f itself and binds its parameters, which would overwrite bindings made
        // too early.
        std::vector<Binding> args;
        for (size_t i = 0; i < e->args.size() && i < f->params.size(); ++i) {
            Binding b;
            const Type* pt = f->params[i]->type;
            if (pt->kind == TypeKind::Pointer || IsHandleType(pt)) {
                b.isRef = true;
                // Pointers, textures and samplers are passed as views, so the body works on the
                // caller's memory or binding directly and nothing is copied in or out.
                b.ref = EvalRef(e->args[i]);
            } else {
                Val v = Eval(e->args[i]);
                // The function may write the variable that was passed to it, while its parameter
                // must keep the value from the time of the call.
                if (v.borrowed) v = Own(v);
                b.val = v;
            }
            args.push_back(b);
        }
        // Bindings of an earlier inlining of the same function are not visible any more.
        for (size_t i = 0; i < args.size(); ++i) names_[f->params[i]] = args[i];
        CallFrame frame{f, {}};
        // Each call site gets new result registers, so the two results in `f(a) + f(b)` do not
        // overwrite one another.
        if (f->returnType && f->returnType->kind != TypeKind::Void) frame.result = Fresh(f->returnType).regs;
        Emit(Op::Func);
        frames_.push_back(frame);
        Block(f->body);
        frames_.pop_back();
        Emit(Op::EndFunc);
        Val v;
        v.type = f->returnType;
        v.regs = frame.result;
        return v;
    }

    // For call records that keep only the first register of an argument and count on from there.
    std::vector<uint32_t> Contiguous(const Val& v) { return Own(v).regs; }

    // Tells whether an argument after number n runs a user function. A borrowed value has to be
    // copied before that, or the call could change it before the whole argument list is used.
    static bool LaterArgumentCalls(const Expr* call, size_t n) {
        for (size_t k = n + 1; k < call->args.size(); ++k)
            if (ContainsUserCall(call->args[k])) return true;
        return false;
    }

    Val BuiltinCallOf(const Expr* e) {
        const BuiltinInfo& info = Builtin(e->builtin);
        // Builtins are told apart by name from here on, and the order matters: the texture prefix
        // is tested first, barriers excepted, and what no branch claims goes to the generic
        // Builtin instruction at the end.
        std::string name = info.name;
        // textureBarrier is a barrier, not a texture operation.
        if (name.rfind("texture", 0) == 0 && !(info.flags & kBuiltinBarrier)) return TextureCallOf(e, name);
        if (name == "bitcast") {
            Val v = Eval(e->args[0]);
            // Registers are untyped words, so a bitcast changes only the type attached to them and
            // emits nothing.
            v.type = e->type;
            return v;
        }
        if (name == "select") {  // select(f, t, cond)
            Val f = Eval(e->args[0]), t = Eval(e->args[1]), c = Eval(e->args[2]);
            Val v;
            v.type = e->type;
            for (size_t i = 0; i < f.regs.size() || i < t.regs.size(); ++i) {
                uint32_t d = NewRegs(1);
                // The builtin lists the false value first, whereas the instruction takes the true
                // value, the false value and then the condition. A scalar condition is repeated
                // for each component.
                Emit(Op::Select, d, t.regs[t.regs.size() == 1 ? 0 : i], f.regs[f.regs.size() == 1 ? 0 : i],
                     c.regs[c.regs.size() == 1 ? 0 : i]);
                v.regs.push_back(d);
            }
            return v;
        }
        if (name == "transpose") {
            Val m = Eval(e->args[0]);
            const Type* t = m.type;
            Val v;
            v.type = e->type;
            for (uint32_t r = 0; r < t->rows; ++r)
                for (uint32_t c = 0; c < t->width; ++c) v.regs.push_back(m.regs[c * t->rows + r]);
            return v;
        }
        if (name == "arrayLength") {
            Ref r = EvalRef(e->args[0]);
            if (r.kind != Ref::Buffer) Refuse("arrayLength needs a storage buffer array");
            uint32_t d = NewRegs(1);
            // The operand in place of c is the element stride, a plain number, and the immediate
            // is the byte offset of the array in its buffer. Besides the buffer's size, these are
            // what the element count depends on.
            Emit(Op::ArrayLength, d, r.base, kNoReg, r.type->stride ? r.type->stride : 4, r.offset);
            Val v;
            v.type = e->type;
            v.regs.push_back(d);
            return v;
        }
        if (info.flags & kBuiltinDerivative) {
            static const char* const names[] = {"dpdx", "dpdy", "dpdxFine", "dpdyFine", "dpdxCoarse", "dpdyCoarse",
                                                "fwidth", "fwidthFine", "fwidthCoarse"};
            DerivativeCall call;
            // The position in the table is cast straight to DerivativeKind, so the names must stay
            // in the order of that enum.
            for (int k = 0; k < 9; ++k)
                if (name == names[k]) call.kind = DerivativeKind(k);
            Val a = Eval(e->args[0]);
            // The record holds a first register and a leaf count, so the operand must be one
            // consecutive run.
            call.src = Contiguous(a)[0];
            call.leaves = uint32_t(a.regs.size());
            call.dst = NewRegs(call.leaves);
            fn_.derivatives.push_back(call);
            fn_.usesDerivatives = true;
            Emit(Op::Derivative, call.dst, kNoReg, kNoReg, kNoReg, uint32_t(fn_.derivatives.size() - 1));
            Val v = Fresh(e->type);
            for (uint32_t i = 0; i < call.leaves; ++i) v.regs[i] = call.dst + i;
            return v;
        }
        if (name.rfind("atomic", 0) == 0 || name.rfind("workgroup", 0) == 0 || (info.flags & kBuiltinBarrier)) {
            if (!compute_) Refuse("'" + name + "' is not available in render stages");
            if (name.rfind("atomic", 0) == 0) return AtomicCallOf(e, name);
            // workgroupUniformLoad: every invocation reads the same memory between two barriers.
            Emit(Op::Barrier);
            fn_.usesBarriers = true;
            if (name != "workgroupUniformLoad") return Val{};
            // The view is resolved and loaded after the first barrier and before the second.
            // Barriers are not pure, so both remain even if the loaded value is not used.
            Val v = Load(EvalRef(e->args[0]));
            v.type = e->type;
            Emit(Op::Barrier);
            return v;
        }
        if (e->args.size() > 4) Refuse("too many arguments");
        BuiltinCall call;
        call.builtin = e->builtin;
        call.result = e->type;
        for (size_t n = 0; n < e->args.size(); ++n) {
            const Expr* a = e->args[n];
            Val v = Eval(a);
            if (v.borrowed && LaterArgumentCalls(e, n)) v = Own(v);
            // The argument types are recorded because the call keeps only first registers; Uses
            // multiplies them out again through the leaf count of each type. References are
            // stripped, as the registers hold the loaded value.
            call.params[call.argCount] = Unref(a->type);
            call.args[call.argCount++] = Contiguous(v)[0];
        }
        if (!e->type || e->type->kind == TypeKind::Void) Refuse("'" + name + "' has no value");
        Val out = Fresh(e->type);
        call.dst = out.regs[0];
        fn_.builtins.push_back(call);
        Emit(Op::Builtin, call.dst, kNoReg, kNoReg, kNoReg, uint32_t(fn_.builtins.size() - 1));
        return out;
    }

    Val AtomicCallOf(const Expr* e, const std::string& name) {
        static const std::pair<const char*, AtomicOp> ops[] = {
            {"atomicLoad", AtomicOp::Load}, {"atomicStore", AtomicOp::Store}, {"atomicAdd", AtomicOp::Add},
            {"atomicSub", AtomicOp::Sub}, {"atomicMax", AtomicOp::Max}, {"atomicMin", AtomicOp::Min},
            {"atomicAnd", AtomicOp::And}, {"atomicOr", AtomicOp::Or}, {"atomicXor", AtomicOp::Xor},
            {"atomicExchange", AtomicOp::Exchange}, {"atomicCompareExchangeWeak", AtomicOp::CompareExchange}};
        AtomicCall call;
        bool known = false;
        for (const auto& [n, op] : ops)
            if (name == n) call.op = op, known = true;
        if (!known || e->args.empty()) Refuse("'" + name + "' is not available here");
        Ref r = EvalRef(e->args[0]);
        if (r.kind != Ref::Buffer) Refuse("'" + name + "' needs storage or workgroup memory");
        // A view of an atomic has the Atomic type with the number type inside it. The sign has to
        // be recorded, since min and max order the word 0xFFFFFFFF differently for i32 and u32.
        const Type* scalar = r.type->kind == TypeKind::Atomic ? r.type->elem : r.type;
        call.isSigned = scalar->kind == TypeKind::I32;
        call.slot = r.base;
        call.dyn = r.dyn;
        call.offset = r.offset;
        size_t next = 1;
        // Only compare-exchange has an operand before the value, so in
        // `atomicCompareExchangeWeak(p, c, v)` c is argument 1 and v argument 2, while in
        // `atomicAdd(p, v)` v is argument 1.
        if (call.op == AtomicOp::CompareExchange && next < e->args.size()) call.compare = Eval(e->args[next++]).regs[0];
        if (call.op != AtomicOp::Load && next < e->args.size()) call.value = Eval(e->args[next++]).regs[0];
        Val out;
        out.type = e->type;
        if (e->type && e->type->kind != TypeKind::Void) {
            out = Fresh(e->type);
            call.dst = out.regs[0];
        }
        // The operands live in a side table because they do not fit an instruction; the immediate
        // is the index into that table.
        fn_.atomics.push_back(call);
        Emit(Op::Atomic, call.dst, kNoReg, kNoReg, kNoReg, uint32_t(fn_.atomics.size() - 1));
        return out;
    }

    // Looks in `names_` first, so that a texture or sampler parameter leads to the global the
    // caller passed. A global not used before is recognised by its address space.
    const Decl* HandleOf(const Expr* e) {
        if (e->kind == ExprKind::Ident && e->decl) {
            auto it = names_.find(e->decl);
            if (it != names_.end() && it->second.isRef && it->second.ref.kind == Ref::Handle) return it->second.ref.handle;
            if (e->decl->kind == DeclKind::Var && e->decl->space == AddressSpace::Handle) return e->decl;
        }
        Refuse("texture or sampler expected");
    }

    // One slot per pair of texture and sampler: a texture sampled with two samplers gets two
    // slots, and one used without a sampler gets another, matched by -1 for group and binding.
    uint32_t TextureSlot(const Decl* texture, const Decl* sampler) {
        for (size_t i = 0; i < fn_.textures.size(); ++i) {
            const TextureBinding& t = fn_.textures[i];
            if (t.group == uint32_t(texture->group) && t.binding == uint32_t(texture->binding) &&
                t.samplerGroup == (sampler ? sampler->group : -1) && t.samplerBinding == (sampler ? sampler->binding : -1))
                return uint32_t(i);
        }
        TextureBinding t;
        t.group = uint32_t(texture->group);
        t.binding = uint32_t(texture->binding);
        if (sampler) {
            t.samplerGroup = sampler->group;
            t.samplerBinding = sampler->binding;
        }
        fn_.textures.push_back(t);
        return uint32_t(fn_.textures.size() - 1);
    }

    Val TextureCallOf(const Expr* e, const std::string& name) {
        static const std::pair<const char*, TextureOp> ops[] = {
            {"textureSample", TextureOp::Sample}, {"textureSampleBias", TextureOp::SampleBias},
            {"textureSampleLevel", TextureOp::SampleLevel}, {"textureSampleGrad", TextureOp::SampleGrad},
            {"textureSampleCompare", TextureOp::SampleCompare},
            {"textureSampleCompareLevel", TextureOp::SampleCompareLevel},
            {"textureSampleBaseClampToEdge", TextureOp::SampleBaseClampToEdge}, {"textureLoad", TextureOp::Load},
            {"textureStore", TextureOp::Store}, {"textureDimensions", TextureOp::Dimensions},
            {"textureNumLevels", TextureOp::NumLevels}, {"textureNumLayers", TextureOp::NumLayers},
            {"textureNumSamples", TextureOp::NumSamples}};
        TextureCall call;
        bool known = false;
        for (const auto& [n, op] : ops)
            if (name == n) call.op = op, known = true;
        if (!known) Refuse("'" + name + "' is not available here");
        const Decl* texture = HandleOf(e->args[0]);
        const Type* tt = Unref(texture->type);
        // Relies on the enum listing the operations that take a sampler first, ending with
        // SampleBaseClampToEdge. A new sampling operation must be placed before it.
        bool sampled = call.op <= TextureOp::SampleBaseClampToEdge;
        const Decl* sampler = sampled ? HandleOf(e->args[1]) : nullptr;
        call.binding = TextureSlot(texture, sampler);
        call.depthTexture = tt->kind == TypeKind::Texture &&
                            (tt->texture == TextureKind::Depth || tt->texture == TextureKind::DepthMultisampled);
        bool arrayed = tt->dim == TextureDim::D2Array || tt->dim == TextureDim::CubeArray;
        // `next` walks the arguments in order: texture, sampler if any, coordinates, layer for
        // array textures, operands of the operation, offset. For `textureSampleLevel(t, s, uv,
        // layer, level, offset)` these are 2 for uv, 3 for the layer, 4 for the level and 5 for
        // the offset.
        size_t next = sampled ? 2 : 1;
        auto regsOf = [&](const Expr* a) { return Contiguous(Eval(a)); };
        if (call.op == TextureOp::Dimensions || call.op == TextureOp::NumLevels || call.op == TextureOp::NumLayers ||
            call.op == TextureOp::NumSamples) {
            if (e->args.size() > 1) {
                call.lod = regsOf(e->args[1])[0];
                call.lodIsInt = true;
            }
        } else {
            Val coord = Eval(e->args[next++]);
            call.coord = Contiguous(coord)[0];
            call.coordCount = uint32_t(coord.regs.size());
            if (arrayed && next < e->args.size()) call.layer = regsOf(e->args[next++])[0];
            // Takes the next argument if there is one, as the first of consecutive registers, and
            // kNoReg otherwise. Each use moves `next`, so the calls below must stay in argument
            // order.
            auto take = [&]() { return next < e->args.size() ? regsOf(e->args[next++])[0] : kNoReg; };
            switch (call.op) {
                case TextureOp::SampleBias:
                case TextureOp::SampleLevel: call.lod = take(); break;
                case TextureOp::SampleGrad:
                    call.ddx = take();
                    call.ddy = take();
                    break;
                case TextureOp::SampleCompare:
                case TextureOp::SampleCompareLevel: call.depthRef = take(); break;
                case TextureOp::Load:
                    // The last argument is optional because not each kind of texture takes one. It
                    // is stored as an integer `lod`, whatever the texture calls it; for a
                    // multisampled texture it is the sample index.
                    if (next < e->args.size()) {
                        call.lod = take();
                        call.lodIsInt = true;
                    }
                    break;
                case TextureOp::Store: {
                    const Expr* value = e->args[next++];
                    call.value = regsOf(value)[0];
                    call.storeInt = KindOf(Unref(value->type)) != ScalarKind::F32;
                    break;
                }
                default: break;
            }
            // The level may be given as an integer, as depth textures have it, while this
            // operation reads a float. `next - 1` is still the level's argument here, because only
            // `take` has moved on since.
            if (call.op == TextureOp::SampleLevel && call.lod != kNoReg && e->args[next - 1]->type &&
                KindOf(Unref(e->args[next - 1]->type)) != ScalarKind::F32)
                call.lod = Convert(call.lod, KindOf(Unref(e->args[next - 1]->type)), ScalarKind::F32);
            if (sampled && next < e->args.size()) {  // a constant texel offset
                const Expr* off = e->args[next];
                if (off->value)
                    for (size_t i = 0; i < off->value->leaves.size() && i < 3; ++i)
                        call.offset[i] = int32_t(off->value->leaves[i].i);
            }
        }
        // These operations pick the mip level from how the coordinates change between neighbouring
        // pixels, so the function needs derivatives even if it does not call a derivative builtin
        // itself.
        if (call.op == TextureOp::Sample || call.op == TextureOp::SampleBias || call.op == TextureOp::SampleCompare)
            fn_.usesDerivatives = true;
        Val out;
        out.type = e->type;
        if (e->type && e->type->kind != TypeKind::Void) {
            out = Fresh(e->type);
            call.dst = out.regs[0];
            call.dstLeaves = uint32_t(out.regs.size());
            call.resultInt = KindOf(e->type) != ScalarKind::F32;
        }
        fn_.textureCalls.push_back(call);
        Emit(Op::Texture, call.dst, kNoReg, kNoReg, kNoReg, uint32_t(fn_.textureCalls.size() - 1));
        return out;
    }

    // ---- Statements ----

    // Lowers a block; returns true when it always leaves through a jump (the rest is dead).
    bool Block(const Stmt* s) {
        // A missing block counts as an empty one that does not leave. A single statement is
        // accepted as well, so bodies need no braces in the tree.
        if (!s) return false;
        if (s->kind != StmtKind::Block) return Statement(s);
        for (const Stmt* b : s->body)
            if (Statement(b)) return true;
        return false;
    }

    bool Statement(const Stmt* s) {
        switch (s->kind) {
            case StmtKind::Block: return Block(s);
            case StmtKind::Return: {
                if (s->expr) {
                    Val v = Eval(s->expr);
                    // Fetched after Eval on purpose: evaluating the expression may inline calls,
                    // which push onto `frames_` and could move its elements.
                    const CallFrame& f = frames_.back();
                    for (size_t i = 0; i < f.result.size() && i < v.regs.size(); ++i)
                        Emit(Op::Store, f.result[i], v.regs[i]);
                }
                Emit(Op::Return);
                return true;
            }
            case StmtKind::If: return If(s);
            case StmtKind::Switch: return Switch(s);
            case StmtKind::Loop: return LoopOf(nullptr, s->then ? s->then : s, s->continuing, nullptr);
            case StmtKind::For: {
                // Emitted ahead of the Loop instruction, so it runs once and not on each pass.
                if (s->init) Statement(s->init);
                return LoopOf(s->expr, s->then, nullptr, s->update);
            }
            case StmtKind::While: return LoopOf(s->expr, s->then, nullptr, nullptr);
            case StmtKind::Break: Emit(Op::Break); return true;
            case StmtKind::Continue: Emit(Op::Continue); return true;
            case StmtKind::BreakIf: {
                Val c = Eval(s->expr);
                Emit(Op::BreakIf, kNoReg, c.regs[0]);
                // Execution may go on after a BreakIf, so the statements behind it are still
                // lowered.
                return false;
            }
            case StmtKind::Discard:
                fn_.discards = true;
                Emit(Op::Discard);
                return true;
            case StmtKind::Decl: {
                const Decl* d = s->decl;
                if (d->kind == DeclKind::Var) {
                    DeclareVar(d);
                } else if (d->kind == DeclKind::Let) {
                    Binding b;
                    if (d->type && d->type->kind == TypeKind::Pointer) {
                        b.isRef = true;
                        // The view is fixed here, including the register with a dynamic offset.
                        // After `let p = &a[i]`, changing i does not move p, because the scaled
                        // index sits in a register of its own.
                        b.ref = EvalRef(d->init);
                    } else {
                        b.val = Eval(d->init);
                        // For `let a = v;` the value is the variable's own registers; without the
                        // copy a later store to v would change a.
                        if (b.val.borrowed) b.val = Own(b.val);
                    }
                    names_[d] = b;
                }
                return false;
            }
            case StmtKind::Assign: {
                if (!s->lhs) {  // `_ = e` evaluates e for what it does
                    if (s->expr->type && s->expr->type->kind != TypeKind::Pointer && !IsHandleType(s->expr->type))
                        Eval(s->expr);
                    return false;
                }
                Val v = Eval(s->expr);
                if (!v.borrowed) {
                    StoreTo(EvalRef(s->lhs), v);
                    return false;
                }
                // A variable's registers go to memory as they are unless the destination's own
                // expression may change them first (a call) or it is registers the leaf stores could
                // overwrite while still reading them.
                if (ContainsUserCall(s->lhs)) v = Own(v);
                Ref r = EvalRef(s->lhs);
                if (r.kind != Ref::Buffer && v.borrowed) v = Own(v);
                StoreTo(r, v);
                return false;
            }
            case StmtKind::CompoundAssign:
            case StmtKind::Increment:
            case StmtKind::Decrement: {
                // The destination is resolved once and used for both the read and the write, so a
                // call in an index such as `a[f()] += 1` runs a single time.
                Ref r = EvalRef(s->lhs);
                Val cur = Load(r);
                Val rhs;
                TokenKind op = s->op;
                if (s->kind == StmtKind::CompoundAssign) {
                    rhs = Eval(s->expr);
                } else {
                    rhs.type = r.type;
                    // One integer 1 is enough: Elementwise sees a single register, and Plus or
                    // Minus then gives an ordinary add or subtract.
                    rhs.regs.push_back(Const(1));
                    op = s->kind == StmtKind::Increment ? TokenKind::Plus : TokenKind::Minus;
                }
                Val v;
                if (cur.type->kind == TypeKind::Matrix || rhs.type->kind == TypeKind::Matrix) {
                    // MatrixOp reads only the operator and the result type from its expression, so
                    // a temporary one with these two fields serves for `m *= s` and the like.
                    Expr fake;
                    fake.op = CompoundAssignOperator(op);
                    fake.type = cur.type;
                    v = MatrixOp(&fake, cur, rhs);
                } else {
                    v = Elementwise(ArithOp(CompoundAssignOperator(op), KindOf(cur.type)), cur, rhs, cur.type);
                }
                StoreTo(r, Own(v));
                return false;
            }
            case StmtKind::Call: Eval(s->expr); return false;
            default: return false;
        }
    }

    bool If(const Stmt* s) {
        // Only the chosen branch is lowered, so the other one takes no registers, buffers or
        // workgroup memory. The return value is that of the chosen branch: a constant-true `if`
        // ending in a return also makes the code after it dead.
        if (s->expr->stage == EvalStage::Const && s->expr->value) {
            if (s->expr->value->leaves[0].i) return Block(s->then);
            return s->otherwise ? Statement(s->otherwise) : false;
        }
        Val c = Eval(s->expr);
        uint32_t at = Emit(Op::If, kNoReg, c.regs[0]);
        bool thenLeaves = Block(s->then);
        if (s->otherwise) {
            uint32_t els = Emit(Op::Else);
            // If points to its Else when there is one and to its EndIf otherwise, while Else
            // points to EndIf. RemoveDeadCode remaps exactly these `b` fields.
            fn_.code[at].b = els;
            bool elseLeaves = Statement(s->otherwise);
            fn_.code[els].b = Emit(Op::EndIf);
            // Code after the statement is dead only if both sides leave. Without an `else` the
            // condition may fail, so that case returns false.
            return thenLeaves && elseLeaves;
        }
        fn_.code[at].b = Emit(Op::EndIf);
        return false;
    }

    // Lowered to a chain of If and Else, each further case nested in the Else of the one before.
    // The Switch and EndSwitch pair around it marks the range that a `break` in a case leaves.
    bool Switch(const Stmt* s) {
        Val sel = Eval(s->expr);
        uint32_t selector = sel.regs[0];
        Emit(Op::Switch);
        const SwitchCase* fallback = nullptr;
        std::vector<uint32_t> open;  // Else instructions whose EndIf comes at the end
        for (const SwitchCase& c : s->cases) {
            if (c.hasDefault) {
                // The default body is put off to the innermost Else, wherever it stands in the
                // source. Values listed along with `default` need no test, since a selector equal
                // to one of them matches no other case and arrives there anyway.
                fallback = &c;
                continue;
            }
            uint32_t cond = kNoReg;
            for (int64_t v : c.values) {
                // `case 1, 2` becomes (selector == 1) or (selector == 2). The cast keeps the bits,
                // so a case of -1 matches the word of an i32 selector.
                uint32_t eq = Leaf(Op::EqW, selector, Const(uint32_t(v)));
                cond = cond == kNoReg ? eq : Leaf(Op::Or, cond, eq);
            }
            if (cond == kNoReg) continue;
            uint32_t at = Emit(Op::If, kNoReg, cond);
            Block(c.body);
            uint32_t els = Emit(Op::Else);
            fn_.code[at].b = els;
            open.push_back(els);
        }
        if (fallback) Block(fallback->body);
        // Three cases leave three Else parts open, and these are closed from the inside out so
        // that each Else gets the EndIf of its own level.
        for (auto it = open.rbegin(); it != open.rend(); ++it) fn_.code[*it].b = Emit(Op::EndIf);
        Emit(Op::EndSwitch);
        return false;
    }

    // Common form of all loops: condition at the top, body, then a continuing part that holds
    // either the `continuing` block or the `for` update. It returns false even for a constant-true
    // condition, since a break in the body may still reach what follows.
    bool LoopOf(const Expr* cond, const Stmt* body, const Stmt* continuing, const Stmt* update) {
        uint32_t at = Emit(Op::Loop);
        bool leaves = false;
        if (cond) {
            if (cond->stage == EvalStage::Const && cond->value) {
                if (!cond->value->leaves[0].i) {
                    // The condition is false from the start, so the body is not lowered. The loop
                    // frame stays, and Break leaves it at once. A constant-true condition needs no
                    // test at all.
                    Emit(Op::Break);
                    leaves = true;
                }
            } else {
                Val c = Eval(cond);
                // There is only an If that runs on true, so the condition is inverted and guards a
                // Break. It is evaluated inside the loop and so again on each pass.
                uint32_t notc = Leaf(Op::LogicalNot, c.regs[0]);
                uint32_t i = Emit(Op::If, kNoReg, notc);
                Emit(Op::Break);
                fn_.code[i].b = Emit(Op::EndIf);
            }
        }
        if (!leaves) Block(body);
        Emit(Op::Continuing);
        if (continuing) Block(continuing);
        // Placed behind Continuing, so that a `continue` in the body does not skip the update.
        if (update) Statement(update);
        // The pair is linked both ways: Loop holds the index of EndLoop in `b`, and EndLoop holds
        // the index of Loop in `c`.
        fn_.code[at].b = Emit(Op::EndLoop, kNoReg, kNoReg, kNoReg, at);
        return false;
    }

    // ---- Dead code ----

    // Registers an instruction reads and writes (for the liveness of pure instructions).
    void Uses(const Inst& in, std::vector<uint32_t>& reads, std::vector<uint32_t>& writes, bool& pure) const {
        // Unused operands are kNoReg and are skipped, so the cases below need not ask which
        // optional operands a call has.
        auto range = [](std::vector<uint32_t>& v, uint32_t r, uint32_t n) {
            if (r == kNoReg) return;
            for (uint32_t i = 0; i < n; ++i) v.push_back(r + i);
        };
        // Pure means that the instruction does nothing except write registers, so it may go once
        // none of them is read. Stores to variables count as pure, because variables are registers
        // too; buffer and texture writes, atomics, barriers and control flow do not.
        pure = true;
        switch (in.op) {
            case Op::Builtin: {
                const BuiltinCall& c = fn_.builtins[in.imm];
                for (uint32_t i = 0; i < c.argCount; ++i) range(reads, c.args[i], LeafCount(c.params[i]));
                if (c.result) range(writes, c.dst, LeafCount(c.result));
                return;
            }
            case Op::Derivative: {
                const DerivativeCall& c = fn_.derivatives[in.imm];
                range(reads, c.src, c.leaves);
                range(writes, c.dst, c.leaves);
                return;
            }
            case Op::Texture: {
                const TextureCall& c = fn_.textureCalls[in.imm];
                range(reads, c.coord, c.coordCount);
                range(reads, c.layer, 1);
                range(reads, c.lod, 1);
                range(reads, c.ddx, c.coordCount);
                range(reads, c.ddy, c.coordCount);
                range(reads, c.depthRef, 1);
                // The value written to a texture has four components in consecutive registers, of
                // which the record names only the first.
                range(reads, c.value, 4);
                range(writes, c.dst, c.dstLeaves);
                pure = c.op != TextureOp::Store;
                return;
            }
            case Op::Atomic: {
                const AtomicCall& c = fn_.atomics[in.imm];
                range(reads, c.dyn, 1);
                range(reads, c.value, 1);
                range(reads, c.compare, 1);
                // Compare-exchange yields two leaves, the old value and whether the exchange took
                // place; the other atomics yield at most one.
                range(writes, c.dst, c.op == AtomicOp::CompareExchange ? 2 : 1);
                pure = false;
                return;
            }
            case Op::Barrier: pure = false; return;
            case Op::Gather:
                // The index is not known, so each register of the window counts as read. This
                // keeps the stores to all elements of an array that is read with a dynamic index.
                range(reads, in.a, in.imm);
                range(reads, in.b, 1);
                writes.push_back(in.d);
                return;
            case Op::Scatter:
                range(reads, in.a, 1);
                range(reads, in.b, 1);
                range(writes, in.d, in.imm);
                return;
            case Op::Store:
                reads.push_back(in.a);
                writes.push_back(in.d);
                return;
            case Op::StoreBuf:
                // `d` is the buffer slot for this instruction, not a register, and must not be
                // listed; `b` is the dynamic offset.
                range(reads, in.a, 1);
                range(reads, in.b, 1);
                pure = false;
                return;
            case Op::ClampScale:  // c is the scale, not a register
                range(reads, in.a, 1);
                writes.push_back(in.d);
                return;
            case Op::LoadBuf:
            case Op::ArrayLength:
                // `a` is the buffer slot. The stride of ArrayLength in `c` and the offset in the
                // immediate are plain numbers, so neither is reported as read.
                range(reads, in.b, 1);
                writes.push_back(in.d);
                return;
            case Op::If:
            case Op::BreakIf:
                reads.push_back(in.a);
                pure = false;
                return;
            case Op::Else: case Op::EndIf: case Op::Loop: case Op::Continuing: case Op::EndLoop: case Op::Break:
            case Op::Continue: case Op::Return: case Op::Discard: case Op::Switch: case Op::EndSwitch: case Op::Func:
            case Op::EndFunc:
                pure = false;
                return;
            default:
                // Ordinary arithmetic, Copy, Select, Gather's index-free relatives and the
                // conversions end up here, with up to three register operands. A new opcode that
                // keeps a slot, a scale or a jump target in a, b or c needs a case of its own
                // above.
                range(reads, in.a, 1);
                range(reads, in.b, 1);
                range(reads, in.c, 1);
                writes.push_back(in.d);
                return;
        }
    }

    void RemoveDeadCode() {
        std::vector<Inst>& code = fn_.code;
        std::vector<char> live(code.size(), 1);
        // Repeats until a round removes nothing, since dropping an instruction may leave its
        // operands unread. In a chain a, b, c with c unread, the first round drops c, the second b
        // and the third a.
        for (bool changed = true; changed;) {
            changed = false;
            // Rebuilt each round from the outputs and the live instructions. It ignores order and
            // branches: one read anywhere keeps all writes to that register. A counter updated as
            // `i = i + 1` keeps itself, which may leave extra code but drops nothing needed.
            std::vector<char> read(fn_.registers, 0);
            for (const IoSlot& o : fn_.outputs)
                for (uint32_t i = 0; i < o.leaves; ++i) read[o.reg + i] = 1;
            std::vector<uint32_t> reads, writes;
            for (size_t i = 0; i < code.size(); ++i) {
                if (!live[i]) continue;
                reads.clear();
                writes.clear();
                bool pure;
                Uses(code[i], reads, writes, pure);
                for (uint32_t r : reads)
                    if (r < read.size()) read[r] = 1;
                    else throw LowerError{"internal: register out of range in " + std::to_string(int(code[i].op))};
            }
            for (size_t i = 0; i < code.size(); ++i) {
                if (!live[i]) continue;
                reads.clear();
                writes.clear();
                bool pure;
                Uses(code[i], reads, writes, pure);
                // Instructions without a written register are kept, since there is nothing by
                // which to judge them unused.
                if (!pure || writes.empty()) continue;
                bool used = false;
                for (uint32_t w : writes) {
                    // A register beyond the count means that an instruction and its case in Uses
                    // disagree, for example a slot taken for a register. The error ends the
                    // lowering before the index goes past the end of `read`.
                    if (w >= read.size()) throw LowerError{"internal: written register out of range in " + std::to_string(int(code[i].op))};
                    used = used || read[w];
                }
                if (!used) {
                    live[i] = 0;
                    changed = true;
                }
            }
        }
        std::vector<uint32_t> remap(code.size() + 1, 0);
        std::vector<Inst> kept;
        for (size_t i = 0; i < code.size(); ++i) {
            // Maps an old index to the new place of that instruction, or of the next one kept.
            // Jump targets are control flow and so not removed, which makes their mapping exact.
            remap[i] = uint32_t(kept.size());
            if (live[i]) kept.push_back(code[i]);
        }
        remap[code.size()] = uint32_t(kept.size());
        for (Inst& in : kept) {
            switch (in.op) {
                // Only these fields hold instruction indices. A new opcode with a jump target has
                // to be added here, or it would point to the wrong place after the first removal.
                case Op::If: case Op::Else: case Op::Loop: in.b = remap[in.b]; break;
                case Op::EndLoop: in.c = remap[in.c]; break;
                default: break;
            }
        }
        code = std::move(kept);
    }

    const Program& prog_;
    Function& fn_;
    const std::vector<OverrideValue>& constants_;
    // Current meaning of each declaration. Entries are overwritten when a function is inlined
    // again, so they are valid only for the inlining in progress.
    std::unordered_map<const Decl*, Binding> names_;
    // The first map leads from a word to its shared register, the second from any constant
    // register, block registers included, back to its word. Folding looks only at the second.
    std::unordered_map<uint32_t, uint32_t> consts_, constWord_;
    std::map<std::vector<uint32_t>, uint32_t> constBlocks_;  // constant values and their registers
    // Functions being inlined, the entry point first. Return writes to the last one.
    std::vector<CallFrame> frames_;
    bool compute_ = false;
};

// Name of an opcode for Dump. The table is indexed by the enum value, so a new opcode must be
// inserted at the same place in both; the assertion below compares only the number of entries.
const char* OpName(Op op) {
    static const char* const names[] = {
        "Copy", "Store", "Select", "AddF", "SubF", "MulF", "DivF", "RemF", "NegF", "EqF", "NeF", "LtF", "LeF", "GtF",
        "GeF", "AddI", "SubI", "MulI", "DivI", "RemI", "NegI", "LtI", "LeI", "GtI", "GeI", "ShrI", "DivU", "RemU",
        "LtU", "LeU", "GtU", "GeU", "ShrU", "And", "Or", "Xor", "Not", "Shl", "EqW", "NeW", "LogicalNot", "F2I",
        "F2U", "I2F", "U2F", "ToBool", "F2Bool", "ClampScale", "Gather", "Scatter", "LoadBuf", "StoreBuf",
        "ArrayLength", "Builtin", "Derivative", "Texture", "Atomic", "If", "Else", "EndIf", "Loop", "Continuing", "BreakIf",
        "EndLoop", "Break", "Continue", "Return", "Discard", "Switch", "EndSwitch", "Func", "EndFunc", "Barrier"};
    static_assert(sizeof names / sizeof names[0] == size_t(Op::Barrier) + 1);
    return names[size_t(op)];
}

}  // namespace lower

// Lowers one entry point into `out`, which is cleared first. On a refusal it returns false, sets
// `error` and clears `out` again, so no partly lowered function gets out. On success `error` is
// left as it was. Only LowerError is caught here.
bool Lower(const Program& program, const EntryPoint& entry, Function& out, std::string& error,
           const std::vector<OverrideValue>& constants) {
    using namespace lower;
    out = Function{};
    try {
        Lowerer(program, out, constants).Entry(entry);
        return true;
    } catch (const LowerError& e) {
        error = e.message;
        out = Function{};
        return false;
    }
}

// Writes one line per instruction: name, d, a, b, c and the immediate, for example `AddF r5 r3 r4
// - #0`. Each operand is printed like a register, so the jump target of an If and the slot of a
// LoadBuf appear as `r12` or `r0` as well. The constants and call tables are not listed.
std::string Dump(const Function& f) {
    using namespace lower;
    std::string s;
    auto reg = [](uint32_t r) { return r == kNoReg ? std::string("-") : "r" + std::to_string(r); };
    for (const Inst& in : f.code) {
        s += OpName(in.op);
        s += " " + reg(in.d) + " " + reg(in.a) + " " + reg(in.b) + " " + reg(in.c) + " #" + std::to_string(in.imm) + "\n";
    }
    return s;
}

}  // namespace tw::wgsl::ir
