/*
 * Derives WebGPU bind group layouts from the resources that WGSL entry points use, and checks
 * pipeline descriptions against those entry points. Both the derivation and the layout check
 * describe a shader variable through the same EntryFor conversion, so a derived layout and a
 * supplied one are judged by one rule. The Check functions stop at the first problem and return it
 * as a message; an empty string means that nothing was found. Nothing is kept between calls: the
 * functions read the parsed program and hand back new values or pointers into it.
 */
#include "Reflection.h"

#include <algorithm>
#include <cmath>

namespace tw::gpu {
namespace {

using namespace tw::wgsl;

// With no default case, compilers that warn about unhandled enumerators can point here when
// TextureDim grows. The final return covers a value outside the listed cases.
WGPUTextureViewDimension ViewDimension(TextureDim d) {
    switch (d) {
        case TextureDim::D1: return WGPUTextureViewDimension_1D;
        case TextureDim::D2: return WGPUTextureViewDimension_2D;
        case TextureDim::D2Array: return WGPUTextureViewDimension_2DArray;
        case TextureDim::D3: return WGPUTextureViewDimension_3D;
        case TextureDim::Cube: return WGPUTextureViewDimension_Cube;
        case TextureDim::CubeArray: return WGPUTextureViewDimension_CubeArray;
    }
    return WGPUTextureViewDimension_2D;
}

// The layout entry a resource variable asks for, visible to no stage yet.
WGPUBindGroupLayoutEntry EntryFor(const Decl& var) {
    // Zeroing matters because just one of the buffer, sampler, texture and storageTexture parts
    // gets filled in below, and Mismatch finds the kind of resource by looking for the part that
    // is not Undefined.
    WGPUBindGroupLayoutEntry e{};
    e.binding = uint32_t(var.binding);
    const Type* t = var.type;
    if (var.space == AddressSpace::Uniform || var.space == AddressSpace::Storage) {
        // Storage counts as writable only for ReadWrite access; whatever other access the variable
        // carries gives a read-only binding.
        e.buffer.type = var.space == AddressSpace::Uniform       ? WGPUBufferBindingType_Uniform
                        : var.access == Access::ReadWrite ? WGPUBufferBindingType_Storage
                                                          : WGPUBufferBindingType_ReadOnlyStorage;
        // The variable's type size becomes the smallest buffer range that may be bound, and
        // Mismatch holds it against the layout's own minimum.
        e.buffer.minBindingSize = t->size;
    } else if (t->kind == TypeKind::Sampler || t->kind == TypeKind::SamplerComparison) {
        e.sampler.type = t->kind == TypeKind::Sampler ? WGPUSamplerBindingType_Filtering : WGPUSamplerBindingType_Comparison;
    } else if (t->kind == TypeKind::Texture) {
        bool multisampled = t->texture == TextureKind::Multisampled || t->texture == TextureKind::DepthMultisampled;
        e.texture.multisampled = multisampled;
        e.texture.viewDimension = ViewDimension(t->dim);
        // Depth kinds are settled before the element type is read. For the rest, i32 and u32
        // elements give Sint and Uint, and anything else is a float texture. A multisampled float
        // texture must be unfilterable, since WebGPU does not allow the filterable type there.
        if (t->texture == TextureKind::Depth || t->texture == TextureKind::DepthMultisampled)
            e.texture.sampleType = WGPUTextureSampleType_Depth;
        else if (t->elem->kind == TypeKind::I32)
            e.texture.sampleType = WGPUTextureSampleType_Sint;
        else if (t->elem->kind == TypeKind::U32)
            e.texture.sampleType = WGPUTextureSampleType_Uint;
        else
            e.texture.sampleType = multisampled ? WGPUTextureSampleType_UnfilterableFloat : WGPUTextureSampleType_Float;
    } else if (t->kind == TypeKind::StorageTexture) {
        e.storageTexture.access = t->access == Access::Write  ? WGPUStorageTextureAccess_WriteOnly
                                  : t->access == Access::Read ? WGPUStorageTextureAccess_ReadOnly
                                                              : WGPUStorageTextureAccess_ReadWrite;
        e.storageTexture.viewDimension = ViewDimension(t->dim);
    }
    return e;
}

// Expects a single stage bit. A combined mask equals neither constant and would be reported as
// "compute".
const char* StageName(WGPUShaderStageFlags s) {
    return s == WGPUShaderStage_Vertex ? "vertex" : s == WGPUShaderStage_Fragment ? "fragment" : "compute";
}

// Whether a layout entry can hold what the shader's variable wants.
const char* Mismatch(const WGPUBindGroupLayoutEntry& have, const WGPUBindGroupLayoutEntry& want) {
    if (want.buffer.type != WGPUBufferBindingType_Undefined) {
        // The returned texts are sentence endings: CheckLayout puts "the layout entry" in front of
        // them. A null result means the entry fits.
        if (have.buffer.type != want.buffer.type) return "is not the buffer binding type the shader uses";
        // A layout minimum of 0 means none was declared, so it passes. If the shader's variable
        // needs 64 bytes, a declared 64 or 80 passes and 16 is refused.
        if (have.buffer.minBindingSize != 0 && have.buffer.minBindingSize < want.buffer.minBindingSize)
            return "has a minBindingSize smaller than the shader's variable";
        return nullptr;
    }
    if (want.sampler.type != WGPUSamplerBindingType_Undefined) {
        // Only comparison against non-comparison is tested, because a plain WGSL sampler does not
        // say whether it filters. A NonFiltering layout entry therefore matches the Filtering type
        // that EntryFor wrote.
        bool comparison = want.sampler.type == WGPUSamplerBindingType_Comparison;
        if (have.sampler.type == WGPUSamplerBindingType_Undefined ||
            (have.sampler.type == WGPUSamplerBindingType_Comparison) != comparison)
            return "is not the sampler type the shader uses";
        return nullptr;
    }
    if (want.texture.sampleType != WGPUTextureSampleType_Undefined) {
        WGPUTextureSampleType h = have.texture.sampleType;
        WGPUTextureSampleType w = want.texture.sampleType;
        // Filterable and unfilterable float are interchangeable here, as the shader's type cannot
        // tell them apart. Integer types have to match exactly.
        bool floaty = w == WGPUTextureSampleType_Float || w == WGPUTextureSampleType_UnfilterableFloat;
        bool ok = h == w || (floaty && (h == WGPUTextureSampleType_Float || h == WGPUTextureSampleType_UnfilterableFloat)) ||
                  (w == WGPUTextureSampleType_Depth && h == WGPUTextureSampleType_UnfilterableFloat);
        if (!ok) return "is not the texture sample type the shader uses";
        // WebGPU reads an unset view dimension as 2D, so the layout's value is resolved first. The
        // wanted side needs no such step because ViewDimension has already set it.
        WGPUTextureViewDimension hd = have.texture.viewDimension == WGPUTextureViewDimension_Undefined
                                          ? WGPUTextureViewDimension_2D
                                          : have.texture.viewDimension;
        if (hd != want.texture.viewDimension) return "is not the texture view dimension the shader uses";
        if (bool(have.texture.multisampled) != bool(want.texture.multisampled))
            return "does not match the shader's multisampling";
        return nullptr;
    }
    if (want.storageTexture.access != WGPUStorageTextureAccess_Undefined) {
        if (have.storageTexture.access != want.storageTexture.access) return "is not the storage texture access the shader uses";
        return nullptr;
    }
    // Reached when EntryFor filled in no part, which leaves nothing to compare.
    return nullptr;
}

}  // namespace

// Given a name, returns the first entry point of that stage bearing it; without one, the stage
// must have exactly one entry point. On failure the result is null and error is set; on success
// error is left untouched. The pointer refers into program and must not outlive it.
const EntryPoint* FindEntryPoint(const Program& program, const char* name, Stage stage, std::string& error) {
    const EntryPoint* found = nullptr;
    int count = 0;
    for (const EntryPoint& e : program.entryPoints) {
        // Stage is tested before name, so a fragment function called "main" does not satisfy a
        // request for a vertex "main".
        if (e.stage != stage) continue;
        if (name && e.function->name == name) return &e;
        if (!name) {
            found = &e;
            ++count;
        }
    }
    const char* stageName = stage == Stage::Vertex ? "vertex" : stage == Stage::Fragment ? "fragment" : "compute";
    if (name)
        error = std::string("the module has no ") + stageName + " entry point \"" + name + "\"";
    else if (count != 1)
        error = std::string("the module has ") + (count ? "several " : "no ") + stageName +
                " entry points and the stage names none";
    // A named match has already returned from the loop, so a name at this point means failure.
    // With two unnamed candidates, found holds the second but count is 2, and the result is still
    // null.
    return name || count != 1 ? nullptr : found;
}

// The outer index is the group number and each inner list ends up sorted by binding. A binding
// used by several stages yields one entry whose visibility combines them.
std::vector<std::vector<WGPUBindGroupLayoutEntry>> ReflectGroups(const std::vector<StageUse>& stages) {
    std::vector<std::vector<WGPUBindGroupLayoutEntry>> groups;
    for (const StageUse& s : stages) {
        for (const ResourceBinding& r : s.entry->resources) {
            // If group 2 is met first, the list grows to three and groups 0 and 1 stay empty
            // unless a later resource fills them. Growing has to come before taking the reference
            // below, since a resize can move the inner vectors.
            if (size_t(r.group) >= groups.size()) groups.resize(size_t(r.group) + 1);
            auto& entries = groups[size_t(r.group)];
            auto it = std::find_if(entries.begin(), entries.end(),
                                   [&](const WGPUBindGroupLayoutEntry& e) { return e.binding == uint32_t(r.binding); });
            if (it == entries.end()) {
                entries.push_back(EntryFor(*r.var));
                // push_back may reallocate and invalidate the iterator, so it is taken afresh.
                it = entries.end() - 1;
            }
            // EntryFor leaves visibility at zero, so new and existing entries alike gain the stage
            // here.
            it->visibility |= s.stage;
        }
    }
    // Entries sit in order of discovery until now: bindings 0 and 3 from one stage followed by 1
    // from the next become 0, 1, 3.
    for (auto& entries : groups)
        std::sort(entries.begin(), entries.end(),
                  [](const WGPUBindGroupLayoutEntry& a, const WGPUBindGroupLayoutEntry& b) { return a.binding < b.binding; });
    return groups;
}

// Walks the shader's resources rather than the layout's entries, so a layout may hold entries that
// no stage uses.
std::string CheckLayout(const WGPUPipelineLayoutImpl& layout, const std::vector<StageUse>& stages) {
    for (const StageUse& s : stages) {
        for (const ResourceBinding& r : s.entry->resources) {
            std::string where = "@group(" + std::to_string(r.group) + ") @binding(" + std::to_string(r.binding) +
                                ") of the " + StageName(s.stage) + " stage (\"" + r.var->name + "\")";
            // The size test guards the index after it. A null slot inside the range counts as a
            // missing group too.
            if (size_t(r.group) >= layout.groups.size() || !layout.groups[size_t(r.group)])
                return where + " has no bind group in the pipeline layout";
            const auto& entries = layout.groups[size_t(r.group)]->entries;
            auto it = std::find_if(entries.begin(), entries.end(),
                                   [&](const WGPUBindGroupLayoutEntry& e) { return e.binding == uint32_t(r.binding); });
            if (it == entries.end()) return where + " has no entry in the bind group layout";
            if (!(it->visibility & s.stage)) return where + ": the layout entry is not visible to that stage";
            // The entry made by EntryFor dies with this condition, but Mismatch returns string
            // literals, so problem stays valid.
            if (const char* problem = Mismatch(*it, EntryFor(*r.var))) return where + ": the layout entry " + problem;
        }
    }
    return {};
}

// Works in two passes. Every supplied constant must name an override of the module and fit its
// type; then every override this entry point uses must have an initializer or a supplied constant.
// The first pass searches all module globals, so a constant for an override that this entry point
// does not use is accepted.
std::string CheckConstants(const Program& program, const EntryPoint& entry, const WGPUConstantEntry* constants,
                           size_t count) {
    // An override answers to its name or to its id in plain decimal: id 7 matches "7" but not
    // "07". A negative overrideId means it has no id.
    auto named = [&](const Decl* o, const char* key) {
        return o->name == key || (o->overrideId >= 0 && std::to_string(o->overrideId) == key);
    };
    for (size_t i = 0; i < count; ++i) {
        // A null key is turned into an empty string because comparing std::string with a null
        // pointer is undefined.
        const char* key = constants[i].key ? constants[i].key : "";
        const Decl* o = nullptr;
        for (const Decl* g : program.globals)
            if (g->kind == DeclKind::Override && named(g, key)) o = g;
        if (!o) return std::string("pipeline constant \"") + key + "\" is not an override of the module";
        double v = constants[i].value;
        bool fits = true;
        switch (o->type->kind) {
            // A double holds every 32-bit integer exactly, so these bounds are precise. 2.5 fails
            // the trunc test, NaN fails because it never equals itself, and infinity fails the
            // range.
            case TypeKind::I32: fits = v == std::trunc(v) && v >= -2147483648.0 && v <= 2147483647.0; break;
            case TypeKind::U32: fits = v == std::trunc(v) && v >= 0.0 && v <= 4294967295.0; break;
            // Only magnitude counts: 1e39 is refused, while 0.1 passes although it gets rounded as
            // an f32.
            case TypeKind::F32: fits = std::isfinite(v) && std::fabs(v) <= 3.40282346638528859812e+38; break;
            default: fits = std::isfinite(v); break;
        }
        if (!fits) return std::string("pipeline constant \"") + key + "\" cannot be represented as '" + o->type->name + "'";
    }
    for (const Decl* o : entry.overrides) {
        if (o->hasOverrideDefault) continue;
        bool given = false;
        for (size_t i = 0; i < count; ++i) given = given || named(o, constants[i].key ? constants[i].key : "");
        if (!given) return "override \"" + o->name + "\" has no initializer and no pipeline constant";
    }
    return {};
}

std::string CheckLimits(const std::vector<StageUse>& stages) {
    for (const StageUse& s : stages) {
        for (const ResourceBinding& r : s.entry->resources) {
            // Group and binding numbers start at zero, so a number equal to the limit is already
            // one too many.
            if (r.group >= TWGPU_MAX_GROUPS)
                return "@group(" + std::to_string(r.group) + ") of \"" + r.var->name + "\" is over the limit of " +
                       std::to_string(TWGPU_MAX_GROUPS) + " bind groups";
            if (r.binding >= TWGPU_MAX_BINDINGS)
                return "@binding(" + std::to_string(r.binding) + ") of \"" + r.var->name + "\" is over the limit of " +
                       std::to_string(TWGPU_MAX_BINDINGS) + " bindings per group";
        }
        // Storage buffers and storage textures per stage, as the device's limits allow.
        uint32_t storageBuffers = 0, storageTextures = 0;
        for (const ResourceBinding& r : s.entry->resources) {
            // Each comparison adds 0 or 1. Read-only and read-write storage buffers count alike,
            // as access is not looked at.
            storageBuffers += r.var->space == AddressSpace::Storage;
            storageTextures += r.var->type && r.var->type->kind == TypeKind::StorageTexture;
        }
        const WGPULimits limits = deviceLimits();
        if (storageBuffers > limits.maxStorageBuffersPerShaderStage)
            return std::string("the ") + StageName(s.stage) + " stage uses " + std::to_string(storageBuffers) +
                   " storage buffers, over the limit of " + std::to_string(limits.maxStorageBuffersPerShaderStage);
        if (storageTextures > limits.maxStorageTexturesPerShaderStage)
            return std::string("the ") + StageName(s.stage) + " stage uses " + std::to_string(storageTextures) +
                   " storage textures, over the limit of " + std::to_string(limits.maxStorageTexturesPerShaderStage);
        // Returns the first location at or past the limit as a message, or an empty string.
        // Negative locations, which CheckInterStage skips, pass.
        auto check = [&](const std::vector<StageIO>& list, int limit, const char* what) -> std::string {
            for (const StageIO& io : list)
                if (io.location >= limit)
                    return std::string("@location(") + std::to_string(io.location) + ") of the " + StageName(s.stage) +
                           " stage is over the limit of " + std::to_string(limit) + " " + what;
            return {};
        };
        std::string problem;
        if (s.stage == WGPUShaderStage_Vertex) {
            problem = check(s.entry->inputs, TWGPU_MAX_LOCATIONS, "vertex attributes");
            // Vertex outputs and fragment inputs share one limit, found by integer division: a
            // TWGPU_MAX_VARYINGS of 64 would allow locations 0 to 15. The second check runs only
            // when the first found nothing, so an earlier message is not overwritten.
            if (problem.empty()) problem = check(s.entry->outputs, TWGPU_MAX_VARYINGS / 4, "inter-stage variables");
        } else if (s.stage == WGPUShaderStage_Fragment) {
            problem = check(s.entry->inputs, TWGPU_MAX_VARYINGS / 4, "inter-stage variables");
            if (problem.empty()) problem = check(s.entry->outputs, TWGPU_MAX_COLOR_TARGETS, "colour targets");
        }
        if (!problem.empty()) return problem;
    }
    return {};
}

// Driven by the fragment inputs, so a vertex output that the fragment stage never reads is
// accepted.
std::string CheckInterStage(const EntryPoint& vertex, const EntryPoint& fragment) {
    for (const StageIO& in : fragment.inputs) {
        if (in.location < 0) continue;
        const StageIO* out = nullptr;
        for (const StageIO& o : vertex.outputs)
            if (o.location == in.location) out = &o;
        std::string where = "the fragment input at @location(" + std::to_string(in.location) + ")";
        if (!out) return where + " has no vertex output";
        // The stages may come from two modules, each with its own type table: compare the types' names.
        if (out->type != in.type && TypeName(out->type) != TypeName(in.type))
            return where + " is " + TypeName(in.type) + " but the vertex output is " + TypeName(out->type);
        // interpolation defaults to perspective, center
        int ti = in.interpolation < 0 ? 0 : in.interpolation, to = out->interpolation < 0 ? 0 : out->interpolation;
        // flat sampling defaults to first, the others to center
        int si = in.sampling >= 0 ? in.sampling : ti == 2 ? 3 : 0;
        // Each side's default follows its own interpolation type before the two are compared. A
        // flat input without sampling and a flat output that spells out 3 both become (2, 3) and
        // match; flat against nothing is (2, 3) against (0, 0) and is refused.
        int so = out->sampling >= 0 ? out->sampling : to == 2 ? 3 : 0;
        if (ti != to || si != so) return where + " does not interpolate as the vertex output does";
    }
    return {};
}

}  // namespace tw::gpu
