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
    // What identifies a type; the name and layout follow from it.
    struct Key {
        TypeKind kind;
        const void* elem;
        const void* extra;  // array count override, struct declaration
        uint32_t width, rows, count, format;
        uint8_t space, access, dim, texture;
        bool operator==(const Key& o) const {
            return kind == o.kind && elem == o.elem && extra == o.extra && width == o.width && rows == o.rows &&
                   count == o.count && format == o.format && space == o.space && access == o.access && dim == o.dim &&
                   texture == o.texture;
        }
    };
    struct KeyHash {
        size_t operator()(const Key& k) const {
            size_t h = size_t(k.kind) * 0x9E3779B97F4A7C15ull;
            for (size_t v : {size_t(k.elem), size_t(k.extra), size_t(k.width), size_t(k.rows), size_t(k.count),
                             size_t(k.format), size_t(k.space) << 16 | size_t(k.access) << 8 | k.dim, size_t(k.texture)})
                h = (h ^ v) * 0x100000001B3ull;
            return h;
        }
    };
    static Key MakeKey(const Type& t);
    const Type* Find(const Key& key) const {
        auto it = made_.find(key);
        return it == made_.end() ? nullptr : it->second;
    }
    const Type* Basic(TypeKind kind, const char* name);
    const Type* Intern(Type&& t);

    Program& prog_;
    std::unordered_map<Key, const Type*, KeyHash> made_;
};

// Storage textures' texel formats as WGSL spells them; a type's texelFormat indexes this list.
constexpr size_t kTexelFormatCount = 17;
extern const char* const kTexelFormats[kTexelFormatCount];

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
