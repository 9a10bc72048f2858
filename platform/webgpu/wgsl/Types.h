// The type table of a program: every type is made once, so types compare by address.
#pragma once

#include <string>
#include <unordered_map>

#include "wgsl/Program.h"

namespace tw::wgsl {

class TypeTable {
public:
    explicit TypeTable(Program& program) : prog_(program) {}

    const Type* Void() { return Basic(TypeKind::Void, "void"); }
    const Type* Bool() { return Basic(TypeKind::Bool, "bool"); }
    const Type* AbstractInt() { return Basic(TypeKind::AbstractInt, "abstract-int"); }
    const Type* AbstractFloat() { return Basic(TypeKind::AbstractFloat, "abstract-float"); }
    const Type* I32() { return Basic(TypeKind::I32, "i32"); }
    const Type* U32() { return Basic(TypeKind::U32, "u32"); }
    const Type* F32() { return Basic(TypeKind::F32, "f32"); }
    const Type* Sampler(bool comparison) {
        return comparison ? Basic(TypeKind::SamplerComparison, "sampler_comparison") : Basic(TypeKind::Sampler, "sampler");
    }
    const Type* Vec(uint32_t n, const Type* elem);
    const Type* Mat(uint32_t columns, uint32_t rows, const Type* elem);
    const Type* Array(const Type* elem, uint32_t count, const Decl* countOverride = nullptr);
    const Type* Atomic(const Type* elem);
    const Type* Pointer(AddressSpace space, const Type* store, Access access);
    const Type* Reference(AddressSpace space, const Type* store, Access access);
    const Type* Texture(TextureKind kind, TextureDim dim, const Type* sampled);
    const Type* StorageTexture(TextureDim dim, uint32_t format, Access access);
    const Type* Struct(Decl* decl);  // made once per declaration; layout filled by the caller

    // The same shape with another scalar (vectors, matrices, arrays of scalars); nullptr when none.
    const Type* WithScalar(const Type* type, const Type* scalar);

private:
    const Type* Basic(TypeKind kind, const char* name);
    const Type* Intern(std::string key, Type&& t);

    Program& prog_;
    std::unordered_map<std::string, const Type*> made_;
};

const char* SpaceName(AddressSpace space);
const char* AccessName(Access access);
// Leaves of a value of this type (see Value).
uint32_t LeafCount(const Type* type);
bool IsFloat(const Type* scalar);    // abstract-float, f32
bool IsInteger(const Type* scalar);  // abstract-int, i32, u32
bool IsNumeric(const Type* scalar);
bool IsConstructible(const Type* type);
bool IsHostShareable(const Type* type);
// Fixed-footprint: sized arrays; creation-fixed: no override-sized arrays inside either.
bool HasRuntimeArray(const Type* type);
bool ContainsAtomic(const Type* type);

}  // namespace tw::wgsl
