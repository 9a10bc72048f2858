/*
 * Builds the types of a WGSL program and answers questions about them. The TypeTable builders
 * share one path: fill in the fields that identify a type, look the key up with Find, and only on
 * a miss work out name and layout and hand the result to Intern. A repeated request therefore
 * gives back the same pointer, and composite keys can hold their element by address. Layout flows
 * upward from the scalars, with a size of zero meaning that none is known. The free functions at
 * the end walk finished types through elem and structDecl and change nothing.
 */
#include "wgsl/Types.h"

#include <algorithm>
#include <cstdio>

namespace tw::wgsl {
namespace {

// Rounds n up to a multiple of k, so RoundUp(16, 12) is 16; a k of 0 leaves n alone and avoids
// dividing by zero.
uint32_t RoundUp(uint32_t k, uint32_t n) { return k == 0 ? n : (n + k - 1) / k * k; }

// Saturating product for sizes of huge arrays; layouts past 4 GiB are refused elsewhere.
uint32_t MulSat(uint64_t a, uint64_t b) {
    uint64_t p = a * b;
    // The b != 0 test must come first because it guards the division. Dividing back catches a
    // product that wrapped in 64 bits, and the second test catches one that merely exceeds 32
    // bits.
    return b != 0 && (p / b != a || p > 0xFFFFFFFFull) ? 0xFFFFFFFFu : static_cast<uint32_t>(p);
}

const char* DimSuffix(TextureDim d) {
    switch (d) {
        case TextureDim::D1: return "1d";
        case TextureDim::D2: return "2d";
        case TextureDim::D2Array: return "2d_array";
        case TextureDim::D3: return "3d";
        case TextureDim::Cube: return "cube";
        case TextureDim::CubeArray: return "cube_array";
    }
    return "";
}

}  // namespace

const char* SpaceName(AddressSpace space) {
    switch (space) {
        case AddressSpace::None: return "none";
        case AddressSpace::Function: return "function";
        case AddressSpace::Private: return "private";
        case AddressSpace::Workgroup: return "workgroup";
        case AddressSpace::Uniform: return "uniform";
        case AddressSpace::Storage: return "storage";
        case AddressSpace::Handle: return "handle";
    }
    return "";
}

const char* AccessName(Access access) {
    switch (access) {
        case Access::None: return "none";
        case Access::Read: return "read";
        case Access::Write: return "write";
        case Access::ReadWrite: return "read_write";
    }
    return "";
}

// Accepts null, unlike the predicates below, which dereference their argument at once.
std::string TypeName(const Type* type) { return type ? type->name : "<none>"; }

// Peels off vectors, matrices and arrays until another kind is reached, so an array of vectors of
// AbstractInt counts as abstract. Structs are not entered.
bool Type::IsAbstract() const {
    const Type* t = this;
    while (t->kind == TypeKind::Vector || t->kind == TypeKind::Matrix || t->kind == TypeKind::Array) t = t->elem;
    return t->kind == TypeKind::AbstractInt || t->kind == TypeKind::AbstractFloat;
}

// Holds just what tells types apart. Name, size, align and stride are left out because the
// builders call this before computing them; a new identifying field in Type must be added here, or
// distinct types would share one entry.
TypeTable::Key TypeTable::MakeKey(const Type& t) {
    Key k{};
    k.kind = t.kind;
    k.elem = t.elem;
    // One slot serves two kinds of pointer; kind is also in the key, so a struct and an
    // override-sized array cannot be confused.
    k.extra = t.kind == TypeKind::Struct ? static_cast<const void*>(t.structDecl) : t.countOverride;
    k.width = t.width;
    k.rows = t.rows;
    k.count = t.count;
    k.format = t.texelFormat;
    k.space = uint8_t(t.space);
    k.access = uint8_t(t.access);
    k.dim = uint8_t(t.dim);
    k.texture = uint8_t(t.texture);
    return k;
}

const Type* TypeTable::Intern(Type&& t) {
    // Taken before the move below, which may empty t.
    Key key = MakeKey(t);
    Type& stored = *prog_.nodes.Make<Type>(std::move(t));
    // made_ keeps the address of the node held in prog_.nodes, so nodes must not move once made.
    made_.emplace(key, &stored);
    return &stored;
}

const Type* TypeTable::Basic(TypeKind kind, const char* name) {
    Type t;
    t.kind = kind;
    if (const Type* found = Find(MakeKey(t))) return found;
    t.name = name;
    // Other basic kinds keep their default layout, and composites of an element without a size
    // skip their own layout too.
    if (kind == TypeKind::I32 || kind == TypeKind::U32 || kind == TypeKind::F32) t.align = t.size = 4;
    return Intern(std::move(t));
}

const Type* TypeTable::Vec(uint32_t n, const Type* elem) {
    Type t;
    t.kind = TypeKind::Vector;
    t.width = n;
    t.elem = elem;
    if (const Type* found = Find(MakeKey(t))) return found;
    t.name = "vec" + std::to_string(n) + "<" + elem->name + ">";
    if (elem->size) {
        t.size = n * elem->size;
        // A three-component vector aligns like one of four: vec3<f32> has size 12 but alignment
        // 16.
        t.align = (n == 3 ? 4 : n) * elem->size;
    }
    return Intern(std::move(t));
}

const Type* TypeTable::Mat(uint32_t columns, uint32_t rows, const Type* elem) {
    Type t;
    t.kind = TypeKind::Matrix;
    t.width = columns;
    t.rows = rows;
    t.elem = elem;
    if (const Type* found = Find(MakeKey(t))) return found;
    t.name = "mat" + std::to_string(columns) + "x" + std::to_string(rows) + "<" + elem->name + ">";
    if (elem->size) {
        // The layout is that of an array of column vectors. For mat3x3<f32> the column has size 12
        // and alignment 16, giving a stride of 16 and a size of 48.
        const Type* column = Vec(rows, elem);
        t.align = column->align;
        t.stride = RoundUp(column->align, column->size);
        t.size = columns * t.stride;
    }
    return Intern(std::move(t));
}

// A count of 0 without countOverride means runtime-sized. The element's layout must be complete
// before the first call, since later calls return the stored array without recomputing it.
const Type* TypeTable::Array(const Type* elem, uint32_t count, const Decl* countOverride) {
    Type t;
    t.kind = TypeKind::Array;
    t.elem = elem;
    t.count = count;
    t.countOverride = countOverride;
    if (const Type* found = Find(MakeKey(t))) return found;
    if (countOverride)
        t.name = "array<" + elem->name + ", " + countOverride->name + ">";
    else if (count)
        t.name = "array<" + elem->name + ", " + std::to_string(count) + ">";
    else
        t.name = "array<" + elem->name + ">";
    if (elem->size) {
        t.align = elem->align;
        // The stride includes padding between elements: array<vec3<f32>, 4> has stride 16 and size
        // 64, not 48.
        t.stride = RoundUp(elem->align, elem->size);
        // A runtime-sized array counts one element: the smallest buffer that can be bound to it.
        t.size = count == 0 && !countOverride ? t.stride : MulSat(count, t.stride);
    }
    return Intern(std::move(t));
}

const Type* TypeTable::Atomic(const Type* elem) {
    Type t;
    t.kind = TypeKind::Atomic;
    t.elem = elem;
    if (const Type* found = Find(MakeKey(t))) return found;
    t.name = "atomic<" + elem->name + ">";
    t.align = t.size = 4;
    return Intern(std::move(t));
}

const Type* TypeTable::Pointer(AddressSpace space, const Type* store, Access access) {
    Type t;
    t.kind = TypeKind::Pointer;
    t.space = space;
    t.elem = store;
    t.access = access;
    if (const Type* found = Find(MakeKey(t))) return found;
    t.name = std::string("ptr<") + SpaceName(space) + ", " + store->name;
    // Access is always part of the key but is spelled out only for storage, so pointers in another
    // space that differ in access alone share a name while remaining distinct types.
    if (space == AddressSpace::Storage) t.name += std::string(", ") + AccessName(access);
    t.name += ">";
    return Intern(std::move(t));
}

const Type* TypeTable::Reference(AddressSpace space, const Type* store, Access access) {
    Type t;
    t.kind = TypeKind::Reference;
    t.space = space;
    t.elem = store;
    t.access = access;
    if (const Type* found = Find(MakeKey(t))) return found;
    t.name = std::string("ref<") + SpaceName(space) + ", " + store->name + ", " + AccessName(access) + ">";
    return Intern(std::move(t));
}

const Type* TypeTable::Texture(TextureKind kind, TextureDim dim, const Type* sampled) {
    Type t;
    t.kind = TypeKind::Texture;
    t.texture = kind;
    t.dim = dim;
    // The depth kinds never read sampled for their name; the two sampled kinds dereference it.
    t.elem = sampled;
    if (const Type* found = Find(MakeKey(t))) return found;
    switch (kind) {
        case TextureKind::Sampled:
            t.name = std::string("texture_") + DimSuffix(dim) + "<" + sampled->name + ">";
            break;
        case TextureKind::Multisampled: t.name = "texture_multisampled_2d<" + sampled->name + ">"; break;
        case TextureKind::Depth: t.name = std::string("texture_depth_") + DimSuffix(dim); break;
        case TextureKind::DepthMultisampled: t.name = "texture_depth_multisampled_2d"; break;
        case TextureKind::Storage: break;
    }
    return Intern(std::move(t));
}

// The position in this list is the number kept in texelFormat, so reordering entries changes what
// existing format numbers mean.
const char* const kTexelFormats[kTexelFormatCount] = {
    "rgba8unorm", "rgba8snorm", "rgba8uint", "rgba8sint", "rgba16uint", "rgba16sint", "rgba16float",
    "r32uint",    "r32sint",    "r32float",  "rg32uint",  "rg32sint",   "rg32float",  "rgba32uint",
    "rgba32sint", "rgba32float", "bgra8unorm",
};

const Type* TypeTable::StorageTexture(TextureDim dim, uint32_t format, Access access) {
    Type t;
    t.kind = TypeKind::StorageTexture;
    t.texture = TextureKind::Storage;
    t.dim = dim;
    t.texelFormat = format;
    t.access = access;
    if (const Type* found = Find(MakeKey(t))) return found;
    // The format indexes the table unchecked, so it must be below kTexelFormatCount.
    t.name = std::string("texture_storage_") + DimSuffix(dim) + "<" + kTexelFormats[format] + ", " + AccessName(access) + ">";
    return Intern(std::move(t));
}

// Identity is the declaration, not the name: two declarations with equal names give two types. No
// layout is computed here.
const Type* TypeTable::Struct(Decl* decl) {
    Type t;
    t.kind = TypeKind::Struct;
    t.structDecl = decl;
    if (const Type* found = Find(MakeKey(t))) return found;
    t.name = decl->name;
    return Intern(std::move(t));
}

// Swaps the innermost scalar and keeps the shape, so array<vec3<AbstractFloat>, 2> with f32
// becomes array<vec3<f32>, 2>. Null means there was no scalar to replace, and it passes up through
// enclosing arrays.
const Type* TypeTable::WithScalar(const Type* type, const Type* scalar) {
    switch (type->kind) {
        case TypeKind::Vector: return Vec(type->width, scalar);
        case TypeKind::Matrix: return Mat(type->width, type->rows, scalar);
        case TypeKind::Array: {
            const Type* e = WithScalar(type->elem, scalar);
            return e ? Array(e, type->count, type->countOverride) : nullptr;
        }
        default: return type->IsScalar() ? scalar : nullptr;
    }
}

// Counts scalars after flattening: array<mat4x4<f32>, 3> gives 48. A runtime-sized array gives 0,
// and kinds not listed count as one leaf.
uint32_t LeafCount(const Type* type) {
    switch (type->kind) {
        case TypeKind::Vector: return type->width;
        case TypeKind::Matrix: return type->width * type->rows;
        case TypeKind::Array: {
            // Both factors fit in 32 bits, so the 64-bit product cannot wrap before it is clamped.
            uint64_t n = uint64_t(type->count) * LeafCount(type->elem);
            return n > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(n);
        }
        case TypeKind::Struct: {
            uint64_t n = 0;
            for (const auto& m : type->structDecl->members) n += LeafCount(m.type);
            return n > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(n);
        }
        default: return 1;
    }
}

// Looks at the type itself, so a vector of f32 is not a float here; callers must pass the element.
bool IsFloat(const Type* s) { return s->kind == TypeKind::AbstractFloat || s->kind == TypeKind::F32; }
bool IsInteger(const Type* s) {
    return s->kind == TypeKind::AbstractInt || s->kind == TypeKind::I32 || s->kind == TypeKind::U32;
}
bool IsNumeric(const Type* s) { return IsFloat(s) || IsInteger(s); }

bool IsConstructible(const Type* t) {
    switch (t->kind) {
        case TypeKind::Bool:
        case TypeKind::AbstractInt:
        case TypeKind::AbstractFloat:
        case TypeKind::I32:
        case TypeKind::U32:
        case TypeKind::F32:
        case TypeKind::Vector:
        case TypeKind::Matrix: return true;
        // The size must be a fixed number, which rules out runtime-sized and override-sized
        // arrays.
        case TypeKind::Array: return t->count != 0 && !t->countOverride && IsConstructible(t->elem);
        case TypeKind::Struct:
            for (const auto& m : t->structDecl->members)
                if (!IsConstructible(m.type)) return false;
            return true;
        default: return false;
    }
}

bool IsHostShareable(const Type* t) {
    switch (t->kind) {
        case TypeKind::I32:
        case TypeKind::U32:
        case TypeKind::F32:
        case TypeKind::Atomic: return true;
        case TypeKind::Vector:
        // The element decides, so a vector of bool is refused although IsConstructible accepts it.
        case TypeKind::Matrix: return IsHostShareable(t->elem);
        // Runtime-sized arrays pass here, unlike in IsConstructible; override-sized ones do not.
        case TypeKind::Array: return !t->countOverride && IsHostShareable(t->elem);
        case TypeKind::Struct:
            for (const auto& m : t->structDecl->members)
                if (!IsHostShareable(m.type)) return false;
            return true;
        default: return false;
    }
}

// Follows only the last member of each struct, so a runtime-sized array placed earlier, or one
// inside an array's element, is not reported.
bool HasRuntimeArray(const Type* t) {
    if (t->kind == TypeKind::Array) return t->count == 0 && !t->countOverride;
    if (t->kind == TypeKind::Struct && !t->structDecl->members.empty())
        return HasRuntimeArray(t->structDecl->members.back().type);
    return false;
}

// Searches array elements and all struct members at any depth; a pointer to an atomic does not
// count, because pointers are not followed.
bool ContainsAtomic(const Type* t) {
    if (t->kind == TypeKind::Atomic) return true;
    if (t->kind == TypeKind::Array) return ContainsAtomic(t->elem);
    if (t->kind == TypeKind::Struct)
        for (const auto& m : t->structDecl->members)
            if (ContainsAtomic(m.type)) return true;
    return false;
}

}  // namespace tw::wgsl
