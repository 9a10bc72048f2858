/*
 * Holds the table of built-in functions and the work done on it: finding one by name, choosing an
 * overload for the argument types of a call, and folding a call on constant values. The number
 * FindBuiltin returns is a position in kBuiltins, and Builtin, MatchBuiltin and EvalBuiltin take
 * that same number. MatchBuiltin expands the compact rows of kOverloads into concrete signatures
 * through a TypeTable, scores them with ConversionRank and keeps the cheapest. EvalBuiltin works
 * leaf by leaf in double or wide integers, then rounds and range-checks where a result could leave
 * its type. Types compare by address, so those passed in must come from the same TypeTable. The
 * lookup maps are local statics built from the constant tables on first use.
 */
#include "wgsl/Builtins.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace tw::wgsl {
namespace {

// Short names for the flag sets that recur in kBuiltins. Rows that differ by a flag spell it out:
// textureSample adds kBuiltinDerivative to X, and textureStore carries kBuiltinSpecial without
// kBuiltinValue.
constexpr uint32_t C = kBuiltinConst | kBuiltinValue;
constexpr uint32_t D = kBuiltinDerivative | kBuiltinValue;
constexpr uint32_t W = kBuiltinBarrier;
constexpr uint32_t X = kBuiltinSpecial | kBuiltinValue;

// A row's position is the built-in's number, so inserting or moving a row changes the numbers
// FindBuiltin hands out. Rows marked kBuiltinSpecial have no entry in kOverloads, so MatchBuiltin
// reports no match for them; a new row without that flag needs at least one overload there.
const BuiltinInfo kBuiltins[] = {
    {"abs", C}, {"acos", C}, {"acosh", C}, {"asin", C}, {"asinh", C}, {"atan", C}, {"atanh", C}, {"atan2", C},
    {"ceil", C}, {"clamp", C}, {"cos", C}, {"cosh", C}, {"countLeadingZeros", C}, {"countOneBits", C},
    {"countTrailingZeros", C}, {"cross", C}, {"degrees", C}, {"distance", C}, {"dot", C}, {"exp", C},
    {"exp2", C}, {"extractBits", C}, {"faceForward", C}, {"firstLeadingBit", C}, {"firstTrailingBit", C},
    {"floor", C}, {"fma", C}, {"fract", C}, {"insertBits", C}, {"inverseSqrt", C}, {"ldexp", C}, {"length", C},
    {"log", C}, {"log2", C}, {"max", C}, {"min", C}, {"mix", C}, {"normalize", C}, {"pow", C},
    {"quantizeToF16", C}, {"radians", C}, {"reflect", C}, {"refract", C}, {"reverseBits", C}, {"round", C},
    {"saturate", C}, {"sign", C}, {"sin", C}, {"sinh", C}, {"smoothstep", C}, {"sqrt", C}, {"step", C},
    {"tan", C}, {"tanh", C}, {"trunc", C}, {"select", C}, {"all", C}, {"any", C},
    {"pack4x8snorm", C}, {"pack4x8unorm", C}, {"pack2x16snorm", C}, {"pack2x16unorm", C}, {"pack2x16float", C},
    {"unpack4x8snorm", C}, {"unpack4x8unorm", C}, {"unpack2x16snorm", C}, {"unpack2x16unorm", C},
    {"unpack2x16float", C}, {"pack4xI8", C}, {"pack4xU8", C}, {"pack4xI8Clamp", C}, {"pack4xU8Clamp", C},
    {"unpack4xI8", C}, {"unpack4xU8", C}, {"dot4I8Packed", C}, {"dot4U8Packed", C},
    {"dpdx", D}, {"dpdxCoarse", D}, {"dpdxFine", D}, {"dpdy", D}, {"dpdyCoarse", D}, {"dpdyFine", D},
    {"fwidth", D}, {"fwidthCoarse", D}, {"fwidthFine", D},
    {"workgroupBarrier", W}, {"storageBarrier", W}, {"textureBarrier", W},
    {"determinant", X | kBuiltinConst}, {"transpose", X | kBuiltinConst}, {"modf", X | kBuiltinConst},
    {"frexp", X | kBuiltinConst}, {"bitcast", X | kBuiltinConst}, {"arrayLength", X},
    {"atomicLoad", X}, {"atomicStore", kBuiltinSpecial}, {"atomicAdd", kBuiltinSpecial}, {"atomicSub", kBuiltinSpecial}, {"atomicMax", kBuiltinSpecial},
    {"atomicMin", kBuiltinSpecial}, {"atomicAnd", kBuiltinSpecial}, {"atomicOr", kBuiltinSpecial}, {"atomicXor", kBuiltinSpecial}, {"atomicExchange", kBuiltinSpecial},
    {"atomicCompareExchangeWeak", kBuiltinSpecial},
    {"textureDimensions", X}, {"textureLoad", X}, {"textureSample", X | kBuiltinDerivative},
    {"textureSampleBias", X | kBuiltinDerivative}, {"textureSampleCompare", X | kBuiltinDerivative},
    {"textureSampleCompareLevel", X}, {"textureSampleLevel", X}, {"textureSampleGrad", X},
    {"textureSampleBaseClampToEdge", X}, {"textureGather", X}, {"textureGatherCompare", X},
    {"textureNumLayers", X}, {"textureNumLevels", X}, {"textureNumSamples", X},
    {"textureStore", kBuiltinSpecial}, {"workgroupUniformLoad", X | kBuiltinBarrier},
};

// One overload of a table-driven built-in. Parameter and result codes: T is S or vecN<S> (N from
// `shapes`: bit 0 scalar, bits 1..3 vec2..vec4), S the scalar, B/U/I bool/u32/i32 of T's shape, V3
// vec3<S>, or a concrete type name. `scalars` lists S: a abstract-int, A abstract-float, i, u, f, b.
struct Overload {
    // Joins the row to kBuiltins by text, so the spelling must be the same in both tables. Several
    // rows may share a name, as mix and select do.
    const char* name;
    // Comma-separated codes without spaces, since SplitCodes does not trim. No codes means a call
    // without arguments.
    const char* params;
    const char* result;
    // Left empty when the signature names concrete types only; MatchBuiltin then tries the row
    // once, without a scalar.
    const char* scalars;
    uint8_t shapes;
};

// Shape masks for `shapes`: 15 = 1+2+4+8 admits the scalar and vec2 to vec4, 14 = 2+4+8 leaves out
// the scalar, and 1 is the scalar alone.
constexpr uint8_t kAny = 15, kVec = 14, kOne = 1;

// The second rows of mix and select use kVec because at scalar shape they would only repeat the
// first row: with one component, "T,T,S" and "T,T,T" are the same signature.
const Overload kOverloads[] = {
    {"abs", "T", "T", "aAiuf", kAny},
    {"acos", "T", "T", "Af", kAny}, {"acosh", "T", "T", "Af", kAny}, {"asin", "T", "T", "Af", kAny},
    {"asinh", "T", "T", "Af", kAny}, {"atan", "T", "T", "Af", kAny}, {"atanh", "T", "T", "Af", kAny},
    {"atan2", "T,T", "T", "Af", kAny}, {"ceil", "T", "T", "Af", kAny}, {"clamp", "T,T,T", "T", "aAiuf", kAny},
    {"cos", "T", "T", "Af", kAny}, {"cosh", "T", "T", "Af", kAny},
    {"countLeadingZeros", "T", "T", "iu", kAny}, {"countOneBits", "T", "T", "iu", kAny},
    {"countTrailingZeros", "T", "T", "iu", kAny}, {"cross", "V3,V3", "V3", "Af", kOne},
    {"degrees", "T", "T", "Af", kAny}, {"distance", "T,T", "S", "Af", kAny}, {"dot", "T,T", "S", "aAiuf", kVec},
    {"exp", "T", "T", "Af", kAny}, {"exp2", "T", "T", "Af", kAny},
    {"extractBits", "T,u32,u32", "T", "iu", kAny}, {"faceForward", "T,T,T", "T", "Af", kVec},
    {"firstLeadingBit", "T", "T", "iu", kAny}, {"firstTrailingBit", "T", "T", "iu", kAny},
    {"floor", "T", "T", "Af", kAny}, {"fma", "T,T,T", "T", "Af", kAny}, {"fract", "T", "T", "Af", kAny},
    {"insertBits", "T,T,u32,u32", "T", "iu", kAny}, {"inverseSqrt", "T", "T", "Af", kAny},
    {"ldexp", "T,I", "T", "Af", kAny}, {"length", "T", "S", "Af", kAny}, {"log", "T", "T", "Af", kAny},
    {"log2", "T", "T", "Af", kAny}, {"max", "T,T", "T", "aAiuf", kAny}, {"min", "T,T", "T", "aAiuf", kAny},
    {"mix", "T,T,T", "T", "Af", kAny}, {"mix", "T,T,S", "T", "Af", kVec}, {"normalize", "T", "T", "Af", kVec},
    {"pow", "T,T", "T", "Af", kAny}, {"quantizeToF16", "T", "T", "f", kAny}, {"radians", "T", "T", "Af", kAny},
    {"reflect", "T,T", "T", "Af", kVec}, {"refract", "T,T,S", "T", "Af", kVec},
    {"reverseBits", "T", "T", "iu", kAny}, {"round", "T", "T", "Af", kAny}, {"saturate", "T", "T", "Af", kAny},
    {"sign", "T", "T", "aAif", kAny}, {"sin", "T", "T", "Af", kAny}, {"sinh", "T", "T", "Af", kAny},
    {"smoothstep", "T,T,T", "T", "Af", kAny}, {"sqrt", "T", "T", "Af", kAny}, {"step", "T,T", "T", "Af", kAny},
    {"tan", "T", "T", "Af", kAny}, {"tanh", "T", "T", "Af", kAny}, {"trunc", "T", "T", "Af", kAny},
    {"select", "T,T,bool", "T", "aAiufb", kAny}, {"select", "T,T,B", "T", "aAiufb", kVec},
    {"all", "T", "bool", "b", kAny}, {"any", "T", "bool", "b", kAny},
    {"pack4x8snorm", "vec4<f32>", "u32", "", kOne}, {"pack4x8unorm", "vec4<f32>", "u32", "", kOne},
    {"pack2x16snorm", "vec2<f32>", "u32", "", kOne}, {"pack2x16unorm", "vec2<f32>", "u32", "", kOne},
    {"pack2x16float", "vec2<f32>", "u32", "", kOne}, {"unpack4x8snorm", "u32", "vec4<f32>", "", kOne},
    {"unpack4x8unorm", "u32", "vec4<f32>", "", kOne}, {"unpack2x16snorm", "u32", "vec2<f32>", "", kOne},
    {"unpack2x16unorm", "u32", "vec2<f32>", "", kOne}, {"unpack2x16float", "u32", "vec2<f32>", "", kOne},
    {"pack4xI8", "vec4<i32>", "u32", "", kOne}, {"pack4xU8", "vec4<u32>", "u32", "", kOne},
    {"pack4xI8Clamp", "vec4<i32>", "u32", "", kOne}, {"pack4xU8Clamp", "vec4<u32>", "u32", "", kOne},
    {"unpack4xI8", "u32", "vec4<i32>", "", kOne}, {"unpack4xU8", "u32", "vec4<u32>", "", kOne},
    {"dot4I8Packed", "u32,u32", "i32", "", kOne}, {"dot4U8Packed", "u32,u32", "u32", "", kOne},
    {"dpdx", "T", "T", "f", kAny}, {"dpdxCoarse", "T", "T", "f", kAny}, {"dpdxFine", "T", "T", "f", kAny},
    {"dpdy", "T", "T", "f", kAny}, {"dpdyCoarse", "T", "T", "f", kAny}, {"dpdyFine", "T", "T", "f", kAny},
    {"fwidth", "T", "T", "f", kAny}, {"fwidthCoarse", "T", "T", "f", kAny}, {"fwidthFine", "T", "T", "f", kAny},
    {"workgroupBarrier", "", "void", "", kOne}, {"storageBarrier", "", "void", "", kOne},
    {"textureBarrier", "", "void", "", kOne},
};

// Returns null for a letter outside the list. MatchBuiltin relies on that: its placeholder '-' for
// rows without scalars must come back as null.
const Type* ScalarOf(TypeTable& types, char c) {
    switch (c) {
        case 'a': return types.AbstractInt();
        case 'A': return types.AbstractFloat();
        case 'i': return types.I32();
        case 'u': return types.U32();
        case 'f': return types.F32();
        case 'b': return types.Bool();
    }
    return nullptr;
}

// A width of 1 means the scalar itself, as there is no one-component vector type.
const Type* Shaped(TypeTable& types, const Type* s, uint32_t n) { return n == 1 ? s : types.Vec(n, s); }

// Reads concrete type names by position. "vec4<f32>" has nine characters: the width is the digit
// at 3 and the element is the three characters from 5. An element name of another length, such as
// bool, does not fit this form and gives null.
const Type* NamedType(TypeTable& types, std::string_view code) {
    if (code == "bool") return types.Bool();
    if (code == "i32") return types.I32();
    if (code == "u32") return types.U32();
    if (code == "f32") return types.F32();
    if (code == "void") return types.Void();
    if (code.size() == 9 && code.substr(0, 3) == "vec") {
        const Type* s = NamedType(types, code.substr(5, 3));
        return types.Vec(static_cast<uint32_t>(code[3] - '0'), s);
    }
    return nullptr;
}

// Turns one code into a type for the scalar s and width n under trial. With s = f32 and n = 3, "T"
// gives vec3<f32>, "B" gives vec3<bool> and "S" gives f32. Codes that are not shape letters fall
// through to NamedType, which needs neither s nor n, so rows without scalars resolve with s null.
const Type* Resolve(TypeTable& types, std::string_view code, const Type* s, uint32_t n) {
    if (code == "T") return Shaped(types, s, n);
    if (code == "S") return s;
    if (code == "B") return Shaped(types, types.Bool(), n);
    if (code == "U") return Shaped(types, types.U32(), n);
    if (code == "I") return Shaped(types, types.I32(), n);
    if (code == "V3") return types.Vec(3, s);
    return NamedType(types, code);
}

// The pieces are views into the list itself, so the list must outlive them; the literals in
// kOverloads do. "T,u32,u32" gives three pieces and an empty list gives none, which is how the
// barriers match a call with no arguments.
std::vector<std::string_view> SplitCodes(const char* list) {
    std::vector<std::string_view> out;
    std::string_view s(list);
    while (!s.empty()) {
        size_t comma = s.find(',');
        out.push_back(s.substr(0, comma));
        if (comma == std::string_view::npos) break;
        s = s.substr(comma + 1);
    }
    return out;
}

}  // namespace

// Returns the position in kBuiltins, or -1 for a name that is not a built-in. The map keys are
// views of the table's literals, so they stay valid for the life of the program.
int FindBuiltin(std::string_view name) {
    static const std::unordered_map<std::string_view, int> index = [] {
        std::unordered_map<std::string_view, int> m;
        for (size_t i = 0; i < sizeof kBuiltins / sizeof kBuiltins[0]; ++i) m.emplace(kBuiltins[i].name, int(i));
        return m;
    }();
    auto it = index.find(name);
    return it == index.end() ? -1 : it->second;
}

// Does no bounds check: -1 from FindBuiltin has to be handled before calling this.
const BuiltinInfo& Builtin(int index) { return kBuiltins[index]; }

// The cost of an implicit conversion: 0 for the same type, -1 when there is none, and otherwise a
// positive number where lower is preferred. Only abstract scalars convert, alone or as the
// innermost element of a vector, matrix or array; i32 to f32 gives -1.
int ConversionRank(const Type* from, const Type* to) {
    if (from == to) return 0;
    // Different kinds can convert only from an abstract scalar. Two structs with different
    // addresses are different types even though their kinds agree, so they end in -1 here.
    if (from->kind != to->kind || from->kind == TypeKind::Struct) {
        if (from->kind == TypeKind::AbstractFloat)
            return to->kind == TypeKind::F32 ? 1 : -1;
        // The order of these costs decides how an abstract integer settles: i32 before u32, and
        // integers before floats. Where i32 and f32 would both do, 3 beats 6.
        if (from->kind == TypeKind::AbstractInt) {
            switch (to->kind) {
                case TypeKind::I32: return 3;
                case TypeKind::U32: return 4;
                case TypeKind::AbstractFloat: return 5;
                case TypeKind::F32: return 6;
                default: return -1;
            }
        }
        return -1;
    }
    // The kinds agree but the addresses differ, so the shapes must be equal and the element
    // decides. The element's cost is not multiplied by the component count: vec3 of abstract-int
    // to vec3<f32> costs 6, as the scalar does.
    switch (from->kind) {
        case TypeKind::Vector:
            return from->width == to->width ? ConversionRank(from->elem, to->elem) : -1;
        case TypeKind::Matrix:
            return from->width == to->width && from->rows == to->rows ? ConversionRank(from->elem, to->elem) : -1;
        case TypeKind::Array:
            // An array whose size comes from an override has no count to compare here, so it
            // matches only itself, through the address test at the top.
            return from->count == to->count && !from->countOverride && !to->countOverride
                       ? ConversionRank(from->elem, to->elem)
                       : -1;
        default: return -1;
    }
}

// Replaces abstract scalars by their defaults, i32 and f32, at whatever depth they sit in vectors,
// matrices and arrays. The shape is kept, including an array's countOverride, and other types come
// back unchanged.
const Type* Concretize(TypeTable& types, const Type* t) {
    switch (t->kind) {
        case TypeKind::AbstractInt: return types.I32();
        case TypeKind::AbstractFloat: return types.F32();
        case TypeKind::Vector: return types.Vec(t->width, Concretize(types, t->elem));
        case TypeKind::Matrix: return types.Mat(t->width, t->rows, Concretize(types, t->elem));
        case TypeKind::Array: return types.Array(Concretize(types, t->elem), t->count, t->countOverride);
        default: return t;
    }
}

namespace {

// The overloads of each built-in, with their parameter codes split once.
struct OverloadEntry {
    // Points into kOverloads, which has static storage, so the entry owns nothing.
    const Overload* overload;
    std::vector<std::string_view> params;
};
// Groups kOverloads by name once, so a match need not scan or split the whole table. Rows keep
// their table order within a name, which matters for ties in MatchBuiltin. A name without rows
// gets a shared empty list, so the returned reference stays valid either way.
const std::vector<OverloadEntry>& OverloadsOf(std::string_view name) {
    static const std::unordered_map<std::string_view, std::vector<OverloadEntry>> index = [] {
        std::unordered_map<std::string_view, std::vector<OverloadEntry>> m;
        for (const Overload& o : kOverloads) m[o.name].push_back({&o, SplitCodes(o.params)});
        return m;
    }();
    static const std::vector<OverloadEntry> none;
    auto it = index.find(name);
    return it == index.end() ? none : it->second;
}

}  // namespace

// Tries the rows of this name with their listed scalars and admitted widths, adds up the
// conversion costs of the arguments, and keeps the cheapest signature. For atan2(1, 2.0),
// abstract-float costs 5 + 0 and f32 costs 6 + 1, so the call stays abstract. Returns false when
// nothing fits, and match is then left as it was.
bool MatchBuiltin(TypeTable& types, int builtin, const std::vector<const Type*>& args, BuiltinMatch& match) {
    int bestRank = -1;
    for (const OverloadEntry& entry : OverloadsOf(kBuiltins[builtin].name)) {
        const Overload& o = *entry.overload;
        const std::vector<std::string_view>& params = entry.params;
        if (params.size() != args.size()) continue;
        // The placeholder makes the scalar loop run once for rows that list no scalars; without
        // it, fixed signatures such as pack4x8snorm would not be tried.
        std::string_view scalars = *o.scalars ? o.scalars : "-";
        for (char sc : scalars) {
            const Type* s = ScalarOf(types, sc);
            for (uint32_t n = 1; n <= 4; ++n) {
                // Width n is admitted by bit n - 1: width 3 tests the value 4, which is set in
                // kVec (14) but not in kOne (1).
                if (!(o.shapes & (1u << (n - 1)))) continue;
                std::vector<const Type*> ptypes;
                int rank = 0;
                for (size_t i = 0; i < params.size(); ++i) {
                    const Type* p = Resolve(types, params[i], s, n);
                    // A code that does not resolve counts as a mismatch, so ConversionRank is not
                    // handed a null type.
                    int r = p ? ConversionRank(args[i], p) : -1;
                    if (r < 0) {
                        rank = -1;
                        break;
                    }
                    rank += r;
                    ptypes.push_back(p);
                }
                if (rank < 0) continue;
                // Strictly less, so on equal cost the earlier candidate wins: rows in table order,
                // then scalars in listed order, then width. Changing the order of letters in a row
                // can therefore change the result of a tie.
                if (bestRank < 0 || rank < bestRank) {
                    bestRank = rank;
                    match.params = ptypes;
                    // Resolved with the same scalar and width as the parameters, so the result
                    // follows the winning candidate and not the types of the arguments as written.
                    match.result = Resolve(types, o.result, s, n);
                }
                if (!s) break;  // fixed signature: shapes do not matter
            }
        }
    }
    return bestRank >= 0;
}

// Rejects infinities and NaN for every scalar. An f32 must also lie within the largest finite
// float; an abstract-float may be any finite double.
bool Representable(const Type* scalar, double v) {
    if (!std::isfinite(v)) return false;
    if (scalar->kind == TypeKind::F32) return std::fabs(v) <= double(std::numeric_limits<float>::max());
    return true;
}

// Takes 128 bits so that a result can be checked before it is narrowed: u32 4294967295 + 1 or the
// negation of the lowest 64-bit integer arrives exact and is refused here instead of wrapping.
bool RepresentableInt(const Type* scalar, __int128 v) {
    switch (scalar->kind) {
        case TypeKind::I32: return v >= INT32_MIN && v <= INT32_MAX;
        case TypeKind::U32: return v >= 0 && v <= UINT32_MAX;
        case TypeKind::AbstractInt: return v >= INT64_MIN && v <= INT64_MAX;
        default: return true;
    }
}

namespace {

// Reads the low 32 bits as the scalar's own type and widens them to the 64-bit form in which
// integer leaves are stored. 0xFFFFFFFF becomes -1 for i32 and 4294967295 for u32; another scalar
// keeps its 64 bits.
int64_t FromBits(const Type* s, uint64_t v) {
    if (s->kind == TypeKind::I32) return int64_t(int32_t(uint32_t(v)));
    if (s->kind == TypeKind::U32) return int64_t(uint32_t(v));
    return int64_t(v);
}

// Folding runs in double, so an f32 result is rounded to float before it is stored; otherwise
// later folds would see digits that an f32 cannot hold. An abstract-float keeps full double
// precision.
double RoundF(const Type* s, double v) { return s->kind == TypeKind::F32 ? double(float(v)) : v; }

float HalfRound(float v) {
    // Drops the bits an f16 cannot hold (toward zero, as Dawn does); past the f16 range is infinite.
    if (!std::isfinite(v) || v == 0.0f) return v;
    // Works on the magnitude and puts the sign back at the end, so both signs truncate toward zero
    // alike.
    float a = std::fabs(v);
    // Values between 65504 and 65536 do not stop here: 65535 is cut to 2047 * 32 = 65504, the
    // largest finite f16.
    if (a >= 65536.0f) return std::copysign(INFINITY, v);
    int e;
    std::frexp(a, &e);
    // The weight of the last bit kept. An f16 has 11 significant bits, so that is 2^(e-11), but
    // not below 2^-24, the step of its subnormals. For 2049, e is 12 and shift is 1: 1024.5 is cut
    // to 1024 and scaled back to 2048.
    int shift = std::max(e - 11, -24);
    float q = std::ldexp(std::trunc(std::ldexp(a, -shift)), shift);
    return std::copysign(q, v);
}

// The bits of an f16 value that HalfRound produced (finite, in range).
uint16_t HalfBits(float v) {
    // signbit rather than a comparison with zero, so that negative zero keeps its sign and packs
    // as 0x8000.
    uint16_t sign = std::signbit(v) ? 0x8000 : 0;
    float a = std::fabs(v);
    if (a == 0.0f) return sign;
    int e;
    float m = std::frexp(a, &e);  // a = m * 2^e, m in [0.5, 1)
    if (e - 1 < -14) return uint16_t(sign | uint16_t(std::ldexp(a, 24)));  // subnormal: a / 2^-24
    // frexp's exponent is one above the usual one, because m is below 1, and f16 exponents are
    // biased by 15. For 1.0, e is 1 and the field is 15, which gives 0x3C00.
    uint32_t exponent = uint32_t(e - 1 + 15);
    // Drops the implied leading one and scales the fraction to ten bits: 1.5 has m = 0.75, so 0.5
    // * 1024 = 512 and the half is 0x3E00. HalfRound has already removed lower bits, so the
    // conversion loses nothing.
    uint32_t mantissa = uint32_t(std::ldexp(m * 2.0f - 1.0f, 10));
    return uint16_t(sign | (exponent << 10) | mantissa);
}

// The reverse of HalfBits, which also accepts infinities and NaN. A normal value gets its implied
// bit 0x400 back: 0x3C00 has exponent 15, so 1024 * 2^(15-25) = 1. Exponent 0 has no implied bit
// and counts in steps of 2^-24.
double HalfValue(uint16_t h) {
    int exponent = (h >> 10) & 0x1F;
    int mantissa = h & 0x3FF;
    double v = exponent == 0    ? std::ldexp(double(mantissa), -24)
               : exponent == 31 ? (mantissa ? NAN : INFINITY)
                                : std::ldexp(double(mantissa | 0x400), exponent - 25);
    return (h & 0x8000) ? -v : v;
}

}  // namespace

// Folds one call. False means the call is an error and `error` says why; true with `supported`
// false means there is no evaluation for this name, so `supported` must be read before `out`.
// Arguments are read without conversion, so they must already have the parameter types of the
// chosen overload. On failure `out` may hold some of its leaves.
bool EvalBuiltin(TypeTable& types, int builtin, const std::vector<const Value*>& args, const Type* result,
                 Value& out, std::string& error, bool& supported) {
    std::string_view name = kBuiltins[builtin].name;
    supported = true;
    out.type = result;
    out.leaves.clear();
    // The scalar of the result drives rounding and range checks below, whatever the shape.
    const Type* rs = result->Scalar();
    // Returns false itself, so a branch can set the message and leave in one statement.
    auto fail = [&](const std::string& what) {
        error = what;
        return false;
    };
    auto checkF = [&](double v) -> bool {
        if (!Representable(rs, v)) {
            error = std::string(name) + "(...) cannot be represented as '" + rs->name + "'";
            return false;
        }
        return true;
    };

    // Component-wise float functions of one, two or three arguments.
    using F1 = double (*)(double);
    // Functions applied to one component at a time in double. The lambdas give overloaded library
    // functions one plain pointer type. round uses nearbyint, which under the default rounding
    // mode takes ties to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    static const std::unordered_map<std::string_view, F1> unary = {
        {"acos", [](double x) { return std::acos(x); }},   {"acosh", [](double x) { return std::acosh(x); }},
        {"asin", [](double x) { return std::asin(x); }},   {"asinh", [](double x) { return std::asinh(x); }},
        {"atan", [](double x) { return std::atan(x); }},   {"atanh", [](double x) { return std::atanh(x); }},
        {"ceil", [](double x) { return std::ceil(x); }},   {"cos", [](double x) { return std::cos(x); }},
        {"cosh", [](double x) { return std::cosh(x); }},   {"degrees", [](double x) { return x * (180.0 / M_PI); }},
        {"exp", [](double x) { return std::exp(x); }},     {"exp2", [](double x) { return std::exp2(x); }},
        {"floor", [](double x) { return std::floor(x); }}, {"fract", [](double x) { return x - std::floor(x); }},
        {"inverseSqrt", [](double x) { return 1.0 / std::sqrt(x); }}, {"log", [](double x) { return std::log(x); }},
        {"log2", [](double x) { return std::log2(x); }},   {"radians", [](double x) { return x * (M_PI / 180.0); }},
        {"round", [](double x) { return std::nearbyint(x); }},
        {"saturate", [](double x) { return std::fmin(std::fmax(x, 0.0), 1.0); }},
        {"sin", [](double x) { return std::sin(x); }},     {"sinh", [](double x) { return std::sinh(x); }},
        {"sqrt", [](double x) { return std::sqrt(x); }},   {"tan", [](double x) { return std::tan(x); }},
        {"tanh", [](double x) { return std::tanh(x); }},   {"trunc", [](double x) { return std::trunc(x); }},
        {"quantizeToF16", [](double x) { return double(HalfRound(float(x))); }},
    };
    auto leafF = [&](const Value* v, size_t i) { return v->leaves[i].f; };
    // Component-wise functions have as many argument leaves as result leaves, so n also bounds
    // their reads. Branches that reduce a vector to a scalar count the leaves of the argument
    // instead.
    size_t n = LeafCount(result);

    if (auto it = unary.find(name); it != unary.end()) {
        for (size_t i = 0; i < n; ++i) {
            double x = leafF(args[0], i);
            // Domains where the function has no value are errors too.
            if ((name == "acos" || name == "asin") && std::fabs(x) > 1.0) return fail(std::string(name) + "(" + std::to_string(x) + ") has no value");
            // The domain tests come before the call so that the message names the offending input;
            // the range check afterwards would speak only of the result.
            if (name == "acosh" && x < 1.0) return fail("acosh(" + std::to_string(x) + ") has no value");
            if (name == "atanh" && std::fabs(x) >= 1.0) return fail("atanh(" + std::to_string(x) + ") has no value");
            if ((name == "log" || name == "log2" || name == "sqrt") && x < 0.0) return fail(std::string(name) + "(" + std::to_string(x) + ") has no value");
            // Catches zero, which the line above lets through. sqrt is missing here because
            // sqrt(0) is 0, while log(0) and inverseSqrt(0) have no finite value.
            if ((name == "log" || name == "log2" || name == "inverseSqrt") && x <= 0.0) return fail(std::string(name) + "(" + std::to_string(x) + ") has no value");
            // Rounded before the checks, so they judge the value that will be stored.
            double r = RoundF(rs, it->second(x));
            // HalfRound answers infinity from 65536 on. Testing for it first gives a message about
            // f16 instead of the general one from checkF.
            if (name == "quantizeToF16" && !std::isfinite(r)) return fail("quantizeToF16 of a value past the f16 range");
            if (!checkF(r)) return false;
            Scalar s;
            s.f = r;
            out.leaves.push_back(s);
        }
        return true;
    }

    // Null for a call without arguments. Otherwise the first argument decides whether the shared
    // branches below run their float or integer form; the result cannot, since functions such as
    // all return another scalar than they take.
    const Type* as = args.empty() ? nullptr : args[0]->type->Scalar();
    bool isF = as && IsFloat(as);
    // Rounds, checks and appends one float leaf. On false the message is already set, so the
    // caller only has to return.
    auto pushF = [&](double r) {
        r = RoundF(rs, r);
        if (!checkF(r)) return false;
        Scalar s;
        s.f = r;
        out.leaves.push_back(s);
        return true;
    };
    // The integer counterpart: the exact 128-bit result is checked against the result scalar
    // first, so the narrowing that follows keeps its value.
    auto pushI = [&](__int128 r) {
        if (!RepresentableInt(rs, r)) {
            error = std::string(name) + "(...) cannot be represented as '" + rs->name + "'";
            return false;
        }
        Scalar s;
        s.i = int64_t(r);
        out.leaves.push_back(s);
        return true;
    };

    if (name == "abs" || name == "sign" || name == "min" || name == "max" || name == "clamp") {
        for (size_t i = 0; i < n; ++i) {
            if (isF) {
                double a = args[0]->leaves[i].f, r = 0;
                if (name == "abs") r = std::fabs(a);
                else if (name == "sign") r = a > 0 ? 1.0 : a < 0 ? -1.0 : 0.0;
                else if (name == "min") r = std::fmin(a, args[1]->leaves[i].f);
                else if (name == "max") r = std::fmax(a, args[1]->leaves[i].f);
                else r = std::fmin(std::fmax(a, args[1]->leaves[i].f), args[2]->leaves[i].f);
                if (!pushF(r)) return false;
            } else {
                // 128 bits make the negation exact. abs of the lowest abstract-int becomes 2^63,
                // which pushI refuses, whereas i32 wraps by the special case further down.
                __int128 a = args[0]->leaves[i].i, r = 0;
                if (name == "abs") r = a < 0 ? -a : a;
                else if (name == "sign") r = a > 0 ? 1 : a < 0 ? -1 : 0;
                else if (name == "min") r = std::min<__int128>(a, args[1]->leaves[i].i);
                else if (name == "max") r = std::max<__int128>(a, args[1]->leaves[i].i);
                else {
                    __int128 lo = args[1]->leaves[i].i, hi = args[2]->leaves[i].i;
                    // Checked for each component, before min and max could hide the inverted
                    // bounds behind a plausible number.
                    if (lo > hi) return fail("clamp's low bound is greater than its high bound");
                    r = std::min(std::max(a, lo), hi);
                }
                // abs of the most negative i32 wraps to itself
                if (name == "abs" && rs->kind == TypeKind::I32 && r > INT32_MAX) r = INT32_MIN;
                if (!pushI(r)) return false;
            }
        }
        // Float bounds are tested after the loop, so `out` is already filled when this fails and
        // the false return is what counts.
        if (name == "clamp" && isF)
            for (size_t i = 0; i < n; ++i)
                if (args[1]->leaves[i].f > args[2]->leaves[i].f)
                    return fail("clamp's low bound is greater than its high bound");
        return true;
    }
    if (name == "atan2" || name == "pow" || name == "step" || name == "fma" || name == "mix" ||
        name == "smoothstep" || name == "ldexp") {
        // The leaf count of the last argument. It is 1 when mix takes one blend factor for a whole
        // vector.
        size_t bn = LeafCount(args[args.size() - 1]->type);
        for (size_t i = 0; i < n; ++i) {
            double a = args[0]->leaves[i].f;
            double b = args.size() > 1 ? args[1]->leaves[i].f : 0;
            double r = 0;
            if (name == "atan2") r = std::atan2(a, b);
            else if (name == "pow") {
                // A negative base is refused even for whole exponents, and a zero base needs a
                // positive exponent: pow(0, 2) folds to 0, pow(0, 0) is an error.
                if (a < 0 || (a == 0 && b <= 0)) return fail("pow(" + std::to_string(a) + ", " + std::to_string(b) + ") has no value");
                // In step, below, the first argument is the edge and the comparison includes it:
                // step(0.5, 0.5) is 1.
                r = std::pow(a, b);
            } else if (name == "step") r = b >= a ? 1.0 : 0.0;
            else if (name == "ldexp") {
                // ldexp's second argument is an integer, so its exponent is read here and b plays
                // no part.
                int64_t e = args[1]->leaves[i].i;
                if (e > 1024) return fail("ldexp's exponent is too large");
                // The lower bound leaves f32 results alone: an f32 scaled by 2^-2000 is already
                // zero in double.
                r = std::ldexp(a, int(std::max<int64_t>(e, -2000)));
            } else {
                // Reuses the single factor for each component when the last argument is a scalar,
                // and otherwise takes the matching one.
                double c = args[2]->leaves[bn == 1 ? 0 : i].f;
                if (name == "fma") r = a * b + c;
                else if (name == "mix") r = a * (1 - c) + b * c;
                else {
                    // Equal edges would divide by zero in the next step.
                    if (a == b) return fail("smoothstep's edges are equal");
                    // The position of c between the edges, held to 0..1, then smoothed.
                    // smoothstep(0, 4, 1) has t = 0.25 and gives 0.0625 * 2.5 = 0.15625.
                    double t = std::fmin(std::fmax((c - a) / (b - a), 0.0), 1.0);
                    r = t * t * (3 - 2 * t);
                }
            }
            if (!pushF(r)) return false;
        }
        return true;
    }
    if (name == "dot" || name == "length" || name == "distance") {
        // The result is one scalar here, so the loops run over the argument's leaves and not over
        // n.
        size_t m = LeafCount(args[0]->type);
        if (isF) {
            // Summing in double keeps f32 squares in range: the length of a vector with a
            // component of 1e30 passes through 1e60, too large for f32, and still comes out near
            // 1e30.
            double acc = 0;
            for (size_t i = 0; i < m; ++i) {
                double a = args[0]->leaves[i].f;
                if (name == "dot") acc += a * args[1]->leaves[i].f;
                else if (name == "length") acc += a * a;
                else {
                    double d = a - args[1]->leaves[i].f;
                    acc += d * d;
                }
            }
            // length and distance gathered squares, so the root is theirs alone: length of (3, 4)
            // is sqrt(25) = 5.
            return pushF(name == "dot" ? acc : std::sqrt(acc));
        }
        // Reached by dot alone, as length and distance take floats. Only the final sum is checked:
        // for i32 (2147483647, 2147483647) and (2, -2), the first product is past i32 but the
        // total 0 is accepted.
        __int128 acc = 0;
        for (size_t i = 0; i < m; ++i) acc += __int128(args[0]->leaves[i].i) * args[1]->leaves[i].i;
        return pushI(acc);
    }
    if (name == "cross") {
        const auto& a = args[0]->leaves;
        const auto& b = args[1]->leaves;
        // && runs left to right, so x, y and z are appended in that order and the first one out of
        // range stops the rest.
        return pushF(a[1].f * b[2].f - a[2].f * b[1].f) && pushF(a[2].f * b[0].f - a[0].f * b[2].f) &&
               pushF(a[0].f * b[1].f - a[1].f * b[0].f);
    }
    if (name == "normalize") {
        double acc = 0;
        for (size_t i = 0; i < n; ++i) acc += args[0]->leaves[i].f * args[0]->leaves[i].f;
        double len = std::sqrt(acc);
        // Must come before the division, which would otherwise give NaN for each component.
        if (len == 0) return fail("normalize of a zero vector");
        for (size_t i = 0; i < n; ++i)
            if (!pushF(args[0]->leaves[i].f / len)) return false;
        return true;
    }
    // Subtracts twice the projection on the second argument, which is used as given and not
    // normalized. (1, -1) against (0, 1) has d = -1 and gives (1, 1).
    if (name == "reflect") {
        double d = 0;
        for (size_t i = 0; i < n; ++i) d += args[0]->leaves[i].f * args[1]->leaves[i].f;
        for (size_t i = 0; i < n; ++i)
            if (!pushF(args[0]->leaves[i].f - 2 * d * args[1]->leaves[i].f)) return false;
        return true;
    }
    if (name == "faceForward") {
        double d = 0;
        for (size_t i = 0; i < n; ++i) d += args[1]->leaves[i].f * args[2]->leaves[i].f;
        // The sign comes from the second and third arguments, the value from the first. A dot
        // product of exactly zero takes the negated side.
        for (size_t i = 0; i < n; ++i)
            if (!pushF(d < 0 ? args[0]->leaves[i].f : -args[0]->leaves[i].f)) return false;
        return true;
    }
    if (name == "select") {
        size_t cn = LeafCount(args[2]->type);
        // The first argument is the value for false and the second for true. A single bool serves
        // all components. Leaves are copied whole, so one line covers floats, integers and bools,
        // and no range check is needed.
        for (size_t i = 0; i < n; ++i) out.leaves.push_back(args[2]->leaves[cn == 1 ? 0 : i].i ? args[1]->leaves[i] : args[0]->leaves[i]);
        return true;
    }
    if (name == "all" || name == "any") {
        // The result is a single bool, so the width must come from the argument.
        size_t m = LeafCount(args[0]->type);
        bool all = true, any = false;
        for (size_t i = 0; i < m; ++i) {
            all = all && args[0]->leaves[i].i;
            any = any || args[0]->leaves[i].i;
        }
        Scalar s;
        s.i = name == "all" ? all : any;
        out.leaves.push_back(s);
        return true;
    }
    if (name == "countOneBits" || name == "countLeadingZeros" || name == "countTrailingZeros" ||
        name == "reverseBits" || name == "firstLeadingBit" || name == "firstTrailingBit") {
        for (size_t i = 0; i < n; ++i) {
            // Integer leaves are 64 bits wide and a negative i32 is sign-extended; cutting to 32
            // bits keeps the upper half out of the counts.
            uint32_t v = uint32_t(uint64_t(args[0]->leaves[i].i) & 0xFFFFFFFFu);
            uint64_t r = 0;
            // Zero needs its own answer in the counting functions, because __builtin_clz and
            // __builtin_ctz are undefined for it: 32 for the counts, all ones for the position
            // searches.
            if (name == "countOneBits") r = __builtin_popcount(v);
            else if (name == "countLeadingZeros") r = v ? __builtin_clz(v) : 32;
            else if (name == "countTrailingZeros") r = v ? __builtin_ctz(v) : 32;
            else if (name == "reverseBits") {
                for (int b = 0; b < 32; ++b)
                    if (v & (1u << b)) r |= 1ull << (31 - b);
            } else if (name == "firstTrailingBit") r = v ? __builtin_ctz(v) : 0xFFFFFFFFu;
            else {
                // For a negative i32 the wanted bit is the highest one that differs from the sign,
                // found by inverting. -2 becomes 1 and gives position 0; -1 becomes 0 and gives
                // all ones, which FromBits turns into -1.
                uint32_t x = rs->kind == TypeKind::I32 && (v & 0x80000000u) ? ~v : v;
                r = x ? 31 - __builtin_clz(x) : 0xFFFFFFFFu;
            }
            Scalar s;
            s.i = FromBits(rs, r);
            out.leaves.push_back(s);
        }
        return true;
    }
    if (name == "extractBits" || name == "insertBits") {
        bool insert = name == "insertBits";
        // Offset and count are single u32 values that apply to every component. insertBits has the
        // new bits as an extra argument, which moves both along by one.
        uint64_t offset = uint64_t(args[insert ? 2 : 1]->leaves[0].i), count = uint64_t(args[insert ? 3 : 2]->leaves[0].i);
        uint64_t o = std::min<uint64_t>(offset, 32), c = std::min<uint64_t>(count, 32 - o);
        if (offset + count > 32) return fail(std::string(name) + ": offset + count is greater than 32");
        // A mask of c low bits: c = 4 gives 0xF, and c = 0 gives no bits, so extractBits then
        // yields 0 and insertBits returns its input.
        uint64_t m = c == 32 ? 0xFFFFFFFFull : ((1ull << c) - 1);
        for (size_t i = 0; i < n; ++i) {
            // Cutting to 32 bits drops the sign extension, so the right shift below brings in
            // zeros.
            uint64_t e = uint64_t(args[0]->leaves[i].i) & 0xFFFFFFFFu, r;
            if (insert) {
                uint64_t newbits = uint64_t(args[1]->leaves[i].i) & 0xFFFFFFFFu;
                // Clears the field, then fills it with the low bits of the new value. Inserting 0
                // into 0xFF at offset 4 with count 2 clears 0x30 and leaves 0xCF.
                r = (e & ~(m << o)) | ((newbits & m) << o);
            } else {
                r = (e >> o) & m;
                // Extends the sign of the extracted field for i32. Bits 4 to 7 of 0xF0 read as
                // 0xF, whose top bit is set, so the result is -1. The test c > 0 keeps the shift
                // count from going below zero.
                if (rs->kind == TypeKind::I32 && c > 0 && (r >> (c - 1)) & 1) r |= ~m;
            }
            Scalar s;
            s.i = FromBits(rs, r & 0xFFFFFFFFu);
            out.leaves.push_back(s);
        }
        return true;
    }
    if (name == "pack4x8unorm" || name == "pack4x8snorm" || name == "pack2x16unorm" || name == "pack2x16snorm") {
        bool snorm = name.find("snorm") != std::string_view::npos;
        // The character after "pack" tells four 8-bit lanes from two 16-bit ones.
        bool four = name[4] == '4';
        uint32_t bits = four ? 8 : 16, r = 0;
        for (uint32_t i = 0; i < (four ? 4u : 2u); ++i) {
            double x = args[0]->leaves[i].f;
            // The largest lane value: 127 or 32767 for snorm, 255 or 65535 for unorm.
            double scale = snorm ? double((1u << (bits - 1)) - 1) : double((1u << bits) - 1);
            double c = snorm ? std::fmin(std::fmax(x, -1.0), 1.0) : std::fmin(std::fmax(x, 0.0), 1.0);
            // Rounds to the nearest step with halves going up: unorm 0.5 is 127.5 and packs as
            // 128, snorm -0.5 is -63.5 and packs as -63.
            int64_t q = int64_t(std::floor(0.5 + scale * c));
            // The mask cuts a negative value to its lane, so its sign bits do not spill into the
            // lanes above: -127 becomes 0x81. The first component takes the lowest bits.
            r |= (uint32_t(q) & ((1u << bits) - 1)) << (i * bits);
        }
        Scalar s;
        s.i = r;
        out.leaves.push_back(s);
        return true;
    }
    if (name == "unpack4x8unorm" || name == "unpack4x8snorm" || name == "unpack2x16unorm" ||
        name == "unpack2x16snorm") {
        bool snorm = name.find("snorm") != std::string_view::npos;
        bool four = name[6] == '4';
        uint32_t bits = four ? 8 : 16, v = uint32_t(args[0]->leaves[0].i);
        for (uint32_t i = 0; i < (four ? 4u : 2u); ++i) {
            uint32_t raw = (v >> (i * bits)) & ((1u << bits) - 1);
            double r;
            if (snorm) {
                // Moves the lane to the top of the word and back, so that the signed shift copies
                // its sign bit down: lane 0x80 becomes -128.
                int32_t sv = int32_t(raw << (32 - bits)) >> (32 - bits);
                // The lowest lane value lies just beyond -1, as -128 / 127, so it is raised to -1.
                r = std::fmax(double(sv) / double((1u << (bits - 1)) - 1), -1.0);
            } else {
                r = double(raw) / double((1u << bits) - 1);
            }
            if (!pushF(r)) return false;
        }
        return true;
    }
    if (name == "pack2x16float") {
        uint32_t r = 0;
        for (uint32_t i = 0; i < 2; ++i) {
            float h = HalfRound(float(args[0]->leaves[i].f));
            // Has to stand between the two helpers, since HalfBits handles finite values only.
            if (!std::isfinite(h)) return fail("pack2x16float of a value past the f16 range");
            r |= uint32_t(HalfBits(h)) << (16 * i);
        }
        Scalar sc;
        sc.i = r;
        out.leaves.push_back(sc);
        return true;
    }
    if (name == "unpack2x16float") {
        uint32_t v = uint32_t(args[0]->leaves[0].i);
        for (uint32_t i = 0; i < 2; ++i) {
            double h = HalfValue(uint16_t(v >> (16 * i)));
            // Exponent 31 in a half decodes to infinity or NaN. pushF would refuse it too, but
            // with a less precise message.
            if (!std::isfinite(h)) return fail("unpack2x16float of an infinite or NaN half");
            if (!pushF(h)) return false;
        }
        return true;
    }
    if (name == "pack4xI8" || name == "pack4xU8" || name == "pack4xI8Clamp" || name == "pack4xU8Clamp") {
        // The names without "Clamp" have eight characters, so a longer one means clamping.
        bool clampIt = name.size() > 8;
        bool isSigned = name[6] == 'I';  // pack4xI8...
        uint32_t r = 0;
        for (uint32_t i = 0; i < 4; ++i) {
            int64_t x = args[0]->leaves[i].i;
            // Without clamping the mask below keeps the low byte, so 300 packs as 44;
            // pack4xU8Clamp gives 255.
            if (clampIt) x = isSigned ? std::clamp<int64_t>(x, -128, 127) : std::clamp<int64_t>(x, 0, 255);
            r |= (uint32_t(x) & 0xFFu) << (8 * i);
        }
        Scalar sc;
        sc.i = r;
        out.leaves.push_back(sc);
        return true;
    }
    if (name == "unpack4xI8" || name == "unpack4xU8") {
        uint32_t v = uint32_t(args[0]->leaves[0].i);
        for (uint32_t i = 0; i < 4; ++i) {
            uint32_t b = (v >> (8 * i)) & 0xFFu;
            Scalar sc;
            // The cast through int8_t applies the sign: byte 0xFF gives -1 in the signed form and
            // 255 in the unsigned one. Both fit the result scalar, so no range check follows.
            sc.i = name == "unpack4xI8" ? int64_t(int8_t(uint8_t(b))) : int64_t(b);
            out.leaves.push_back(sc);
        }
        return true;
    }
    if (name == "dot4I8Packed" || name == "dot4U8Packed") {
        uint32_t a = uint32_t(args[0]->leaves[0].i), b = uint32_t(args[1]->leaves[0].i);
        int64_t acc = 0;
        for (uint32_t i = 0; i < 4; ++i) {
            uint32_t x = (a >> (8 * i)) & 0xFFu, y = (b >> (8 * i)) & 0xFFu;
            // Bytes 0xFF and 0x02 add -2 in the signed form and 510 in the unsigned one. Four
            // products reach at most 4 * 255 * 255 = 260100, so the sum fits 32 bits unchecked.
            acc += name == "dot4I8Packed" ? int64_t(int8_t(uint8_t(x))) * int8_t(uint8_t(y)) : int64_t(x) * int64_t(y);
        }
        Scalar sc;
        sc.i = acc;
        out.leaves.push_back(sc);
        return true;
    }
    if (name == "transpose") {
        const Type* m = args[0]->type;
        // Matrix leaves lie column after column, with `width` columns of `rows` leaves. Result
        // column c collects source row c: for two columns of three, a b c d e f becomes a d b e c
        // f.
        for (uint32_t c = 0; c < m->rows; ++c)
            for (uint32_t r = 0; r < m->width; ++r) out.leaves.push_back(args[0]->leaves[r * m->rows + c]);
        return true;
    }
    if (name == "determinant") {
        const auto& l = args[0]->leaves;
        // The matrix must be square, because k serves both as the number of columns and as the
        // distance between them.
        uint32_t k = args[0]->type->width;
        auto at = [&](uint32_t c, uint32_t r) { return l[c * k + r].f; };
        double d;
        if (k == 2) d = at(0, 0) * at(1, 1) - at(1, 0) * at(0, 1);
        else if (k == 3)
            d = at(0, 0) * (at(1, 1) * at(2, 2) - at(2, 1) * at(1, 2)) - at(1, 0) * (at(0, 1) * at(2, 2) - at(2, 1) * at(0, 2)) +
                at(2, 0) * (at(0, 1) * at(1, 2) - at(1, 1) * at(0, 2));
        else {
            // Size 4 expands along row 0: each entry there is multiplied by the determinant of the
            // 3x3 that remains without its row and column, with alternating signs.
            d = 0;
            for (uint32_t c = 0; c < 4; ++c) {
                double minor[9];
                int w = 0;
                for (uint32_t cc = 0; cc < 4; ++cc) {
                    if (cc == c) continue;
                    // Starts at row 1 because row 0 supplies the factors. w counts the columns
                    // copied so far, so the minor stays packed when column c is skipped.
                    for (uint32_t r = 1; r < 4; ++r) minor[w * 3 + (r - 1)] = at(cc, r);
                    ++w;
                }
                auto mt = [&](int cc, int r) { return minor[cc * 3 + r]; };
                double m3 = mt(0, 0) * (mt(1, 1) * mt(2, 2) - mt(2, 1) * mt(1, 2)) -
                            mt(1, 0) * (mt(0, 1) * mt(2, 2) - mt(2, 1) * mt(0, 2)) +
                            mt(2, 0) * (mt(0, 1) * mt(1, 2) - mt(1, 1) * mt(0, 2));
                d += (c % 2 ? -1.0 : 1.0) * at(c, 0) * m3;
            }
        }
        return pushF(d);
    }
    (void)types;
    // Names without a branch above, such as refract, modf and bitcast, end here. This is not an
    // error: the return is true, `error` is untouched and `out` has its type but no leaves.
    supported = false;
    return true;
}

}  // namespace tw::wgsl
