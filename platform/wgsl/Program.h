// The checked form of a WGSL module: the syntax tree with every name resolved, every expression
// typed (constant ones carry their value), and every global's address space, access and binding known.
// Nodes live in the program's arenas and point at each other with plain pointers.
#pragma once

#include <cstdint>
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <string>
#include <vector>

#include "wgsl/Wgsl.h"

namespace tw::wgsl {

struct Expr;
struct Stmt;
struct Decl;

struct SourcePos {
    uint32_t line = 1, column = 1, offset = 0, length = 0;
};

enum class TokenKind : uint8_t {
    End,
    Ident,
    IntLiteral,
    FloatLiteral,
    // punctuation
    And, AndAnd, Arrow, At, Slash, Bang, LBracket, RBracket, LBrace, RBrace, Colon, Comma, Equal, EqualEqual,
    NotEqual, Greater, GreaterEqual, ShiftRight, Less, LessEqual, ShiftLeft, Percent, Minus, MinusMinus, Period,
    Plus, PlusPlus, Or, OrOr, LParen, RParen, Semicolon, Star, Tilde, Underscore, Xor, PlusEqual, MinusEqual,
    StarEqual, SlashEqual, PercentEqual, AndEqual, OrEqual, XorEqual, ShiftRightEqual, ShiftLeftEqual,
    TemplateStart, TemplateEnd,
    // keywords
    KwAlias, KwBreak, KwCase, KwConst, KwConstAssert, KwContinue, KwContinuing, KwDefault, KwDiagnostic, KwDiscard,
    KwElse, KwEnable, KwFalse, KwFn, KwFor, KwIf, KwLet, KwLoop, KwOverride, KwRequires, KwReturn, KwStruct,
    KwSwitch, KwTrue, KwVar, KwWhile,
};

const char* TokenText(TokenKind kind);
// The binary operator of a compound assignment (`+=` gives `+`); any other token is its own.
TokenKind CompoundAssignOperator(TokenKind op);

enum class TypeKind : uint8_t {
    Void, Bool, AbstractInt, AbstractFloat, I32, U32, F32, F16,
    Vector, Matrix, Array, Struct, Atomic, Pointer, Reference,
    Sampler, SamplerComparison, Texture, StorageTexture,
};

enum class AddressSpace : uint8_t { None, Function, Private, Workgroup, Uniform, Storage, Handle };
enum class Access : uint8_t { None, Read, Write, ReadWrite };

enum class TextureDim : uint8_t { D1, D2, D2Array, D3, Cube, CubeArray };
enum class TextureKind : uint8_t { Sampled, Multisampled, Depth, DepthMultisampled, Storage };

struct StructMember {
    std::string name;
    SourcePos pos;
    Expr* typeExpr = nullptr;
    const struct Type* type = nullptr;
    // Layout, valid when the struct is host-shareable.
    uint32_t offset = 0, align = 0, size = 0;
    // Stage IO
    int location = -1;
    int builtin = -1;  // a BuiltinValue
    int interpolation = -1, sampling = -1;
    bool invariant = false;
    std::vector<struct Attribute*> attributes;
};

struct Type {
    TypeKind kind = TypeKind::Void;
    const Type* elem = nullptr;  // vector/matrix scalar, array element, atomic scalar, pointee/store type
    uint32_t width = 0;          // vector components; matrix columns
    uint32_t rows = 0;           // matrix rows
    uint32_t count = 0;          // array elements; 0: runtime-sized
    const Decl* countOverride = nullptr;  // workgroup arrays sized by an override
    AddressSpace space = AddressSpace::None;  // pointer, reference
    Access access = Access::None;             // pointer, reference, storage texture
    TextureDim dim = TextureDim::D2;
    TextureKind texture = TextureKind::Sampled;
    uint32_t texelFormat = 0;  // storage textures
    Decl* structDecl = nullptr;
    std::string name;  // as WGSL spells it, for messages
    // Host-shareable layout (0 when not computed)
    uint32_t align = 0, size = 0, stride = 0;

    bool IsScalar() const {
        return kind == TypeKind::Bool || kind == TypeKind::AbstractInt || kind == TypeKind::AbstractFloat ||
               kind == TypeKind::I32 || kind == TypeKind::U32 || kind == TypeKind::F32 || kind == TypeKind::F16;
    }
    bool IsAbstract() const;  // abstract scalar or composite of one
    const Type* Scalar() const { return kind == TypeKind::Vector || kind == TypeKind::Matrix ? elem : this; }
};

// A compile-time value: the scalar leaves of the type in order (vectors, matrices column by column,
// arrays, structs member by member).
struct Scalar {
    int64_t i = 0;   // bool, integers
    double f = 0.0;  // floats
};
struct Value {
    const Type* type = nullptr;
    std::vector<Scalar> leaves;
};

struct Attribute {
    std::string name;
    SourcePos pos;
    std::vector<Expr*> args;
    bool derivativeUniformityOff = false;  // @diagnostic(off, derivative_uniformity) and the like
};

enum class ExprKind : uint8_t { IntLiteral, FloatLiteral, BoolLiteral, Ident, Call, Unary, Binary, Index, Member };

// Where an expression's value is known: at shader creation, at pipeline creation, or when running.
enum class EvalStage : uint8_t { Const, Override, Runtime };

enum class IdentRef : uint8_t { None, Decl, Type, Builtin, Enumerant };

struct Expr {
    ExprKind kind = ExprKind::IntLiteral;
    SourcePos pos;
    uint32_t depth = 1;  // height of the tree below, bounded by the parser
    SourcePos textStart{0, 0, 0, 0};  // where the expression's text starts when it is in parentheses (line 0 otherwise)
    // literals
    int64_t intValue = 0;
    double floatValue = 0.0;
    char suffix = 0;  // 'i', 'u', 'f', 'h' or 0 (abstract)
    // identifiers, calls (callee name), members
    std::string name;
    std::vector<Expr*> templateArgs;
    std::vector<Expr*> args;  // call arguments
    // operators, index, member
    TokenKind op = TokenKind::End;
    Expr* lhs = nullptr;
    Expr* rhs = nullptr;

    // Filled by the checker.
    const Type* type = nullptr;  // a Reference type for memory views
    EvalStage stage = EvalStage::Runtime;
    const Value* value = nullptr;  // for Const expressions
    IdentRef ref = IdentRef::None;
    Decl* decl = nullptr;            // identifiers naming a declaration; calls of user functions
    const Type* namedType = nullptr; // identifiers or calls naming a type (constructors)
    int builtin = -1;                // calls of built-in functions (BuiltinFn)
    int enumerant = -1;              // identifiers naming an enumerant
    SourcePos namePos;               // member access: the member's name
    std::vector<uint8_t> swizzle;    // member access of vectors: component indices
    int memberIndex = -1;            // member access of structs
    bool derefPointer = false;       // member or index access through a pointer
};

enum class StmtKind : uint8_t {
    Block, Return, If, Switch, Loop, For, While, Break, BreakIf, Continue, Discard, Decl, Assign, CompoundAssign,
    Increment, Decrement, Call, ConstAssert, Empty,
};

struct SwitchCase {
    std::vector<Expr*> selectors;  // nullptr for `default`
    Stmt* body = nullptr;
    std::vector<int64_t> values;   // checked selector values
    bool hasDefault = false;
};

struct Stmt {
    StmtKind kind = StmtKind::Empty;
    SourcePos pos;
    SourcePos endPos;                // Block: the closing brace
    std::vector<Stmt*> body;         // Block
    Expr* expr = nullptr;            // condition, returned value, call, assigned value, switch selector
    Expr* lhs = nullptr;             // assignment target; nullptr for `_ = e`
    TokenKind op = TokenKind::End;   // compound assignment operator
    Decl* decl = nullptr;            // Decl
    Stmt* then = nullptr;            // If: block
    Stmt* otherwise = nullptr;       // If: else block or else-if
    Stmt* continuing = nullptr;      // Loop: continuing block (may end in BreakIf)
    Stmt* init = nullptr;            // For
    Stmt* update = nullptr;          // For
    std::vector<SwitchCase> cases;   // Switch
};

enum class DeclKind : uint8_t { Var, Let, Const, Override, Param, Function, Struct, Alias, ConstAssert };
enum class Stage : uint8_t { None, Vertex, Fragment, Compute };

enum class BuiltinValue : int {
    VertexIndex, InstanceIndex, Position, FrontFacing, FragDepth, SampleIndex, SampleMask, LocalInvocationId,
    LocalInvocationIndex, GlobalInvocationId, WorkgroupId, NumWorkgroups,
};

struct Decl {
    DeclKind kind = DeclKind::Var;
    std::string name;
    SourcePos pos;         // the name
    SourcePos keywordPos;  // the keyword that starts the declaration
    std::vector<Attribute*> attributes;
    Expr* typeExpr = nullptr;  // declared type, alias target, function return type
    Expr* init = nullptr;      // initializer; const_assert condition
    std::vector<Expr*> varTemplate;  // var<space, access>

    // Checked
    const Type* type = nullptr;  // store type of variables, value type of let/const/override/params
    AddressSpace space = AddressSpace::None;
    Access access = Access::None;
    int group = -1, binding = -1;
    const Value* value = nullptr;  // const
    int overrideId = -1;           // override: @id or assigned
    bool hasOverrideDefault = false;
    // IO attributes of parameters
    int location = -1, builtin = -1, interpolation = -1, sampling = -1;
    bool invariant = false;

    // Functions
    std::vector<Decl*> params;
    std::vector<Attribute*> returnAttributes;
    const Type* returnType = nullptr;  // Void when none
    int returnLocation = -1, returnBuiltin = -1;
    bool returnInvariant = false;
    Stmt* body = nullptr;
    Stage stage = Stage::None;
    Expr* workgroupSize[3] = {nullptr, nullptr, nullptr};
    uint32_t workgroupSizeValue[3] = {1, 1, 1};  // when constant
    bool mustUse = false;
    std::vector<Decl*> calls;    // user functions called
    std::vector<Decl*> globals;  // module-scope variables and overrides used directly
    std::vector<SourcePos> globalUses;  // where each of them is first used
    // The first use of what only some stages may do: derivatives (fragment), barriers (compute), discard.
    bool usesDerivative = false, usesBarrier = false, usesDiscard = false;
    SourcePos derivativePos, barrierPos, discardPos;
    // Uniformity: calling this function needs uniform control flow.
    bool requiresUniformity = false;
    std::string uniformityCall;  // the built-in that needs it, for the message
    SourcePos uniformityPos;

    // Structs
    std::vector<StructMember> members;
    const Type* structType = nullptr;

    bool used = false;
};

struct ResourceBinding {
    const Decl* var = nullptr;
    int group = 0, binding = 0;
};

struct StageIO {
    std::string name;
    const Type* type = nullptr;
    int location = -1;
    int builtin = -1;
    int interpolation = -1, sampling = -1;
};

struct EntryPoint {
    const Decl* function = nullptr;
    Stage stage = Stage::None;
    std::vector<StageIO> inputs, outputs;
    std::vector<ResourceBinding> resources;  // every module-scope resource the call tree uses
    std::vector<const Decl*> overrides;      // overrides the call tree uses
};

// Storage of a program's nodes (expressions, statements, declarations, attributes, types, values):
// each is made in place in large blocks instead of by an allocation of its own, and all are destroyed
// with the program. Checking a module makes thousands of small nodes; one allocation per node was the
// larger part of the checker's time.
class NodeArena {
public:
    NodeArena() = default;
    NodeArena(const NodeArena&) = delete;
    NodeArena& operator=(const NodeArena&) = delete;
    ~NodeArena();

    template <class T, class... Args>
    T* Make(Args&&... args) {
        T* t = new (Allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
        if constexpr (!std::is_trivially_destructible_v<T>)
            destructors_.push_back({t, [](void* x) { static_cast<T*>(x)->~T(); }});
        return t;
    }

private:
    void* Allocate(size_t size, size_t align);

    struct Destructor {
        void* object;
        void (*destroy)(void*);
    };
    std::vector<std::unique_ptr<std::byte[]>> blocks_;
    std::byte* next_ = nullptr;
    std::byte* end_ = nullptr;
    size_t blockSize_ = 16 * 1024;
    std::vector<Destructor> destructors_;
};

struct Program {
    std::string source;
    NodeArena nodes;
    std::vector<Decl*> globals;  // in source order
    std::vector<std::string> enables;
    bool derivativeUniformityOff = false;  // diagnostic(off, derivative_uniformity)
    std::vector<EntryPoint> entryPoints;

    const EntryPoint* FindEntryPoint(std::string_view name) const {
        for (const auto& e : entryPoints)
            if (e.function->name == name) return &e;
        return nullptr;
    }
};

std::string TypeName(const Type* type);

}  // namespace tw::wgsl
