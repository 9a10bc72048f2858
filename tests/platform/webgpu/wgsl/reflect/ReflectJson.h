// Our reflection of a checked module as JSON the Dawn harness can build pipelines from: for each
// compute entry point, and for a module with one vertex and one fragment entry point, the bind group
// layouts (WebGPU's JavaScript spellings), vertex attributes and colour targets.
#pragma once

#include <string>
#include <vector>

#include "Reflection.h"
#include "wgsl/Program.h"

namespace twtest {

// A binding fills one of the buffer, sampler and texture parts and leaves the others Undefined, so
// the first part that is set decides the key. Visibility stays a number, since the stage bits have
// the same values in JavaScript.
inline std::string LayoutEntryJson(const WGPUBindGroupLayoutEntry& e) {
    std::string s = "{\"binding\":" + std::to_string(e.binding) + ",\"visibility\":" + std::to_string(e.visibility);
    if (e.buffer.type != WGPUBufferBindingType_Undefined) {
        const char* type = e.buffer.type == WGPUBufferBindingType_Uniform   ? "uniform"
                           : e.buffer.type == WGPUBufferBindingType_Storage ? "storage"
                                                                            : "read-only-storage";
        s += ",\"buffer\":{\"type\":\"" + std::string(type) + "\",\"minBindingSize\":" +
             std::to_string(e.buffer.minBindingSize) + "}";
    } else if (e.sampler.type != WGPUSamplerBindingType_Undefined) {
        s += std::string(",\"sampler\":{\"type\":\"") +
             (e.sampler.type == WGPUSamplerBindingType_Comparison ? "comparison" : "filtering") + "\"}";
    } else if (e.texture.sampleType != WGPUTextureSampleType_Undefined) {
        // Both tables are indexed by the webgpu.h enum value, so their order has to follow the
        // enumerators. Slot 0 stands for Undefined.
        static const char* const sample[] = {"", "float", "unfilterable-float", "depth", "sint", "uint"};
        static const char* const dims[] = {"", "1d", "2d", "2d-array", "cube", "cube-array", "3d"};
        s += std::string(",\"texture\":{\"sampleType\":\"") + sample[e.texture.sampleType] + "\",\"viewDimension\":\"" +
             dims[e.texture.viewDimension] + "\",\"multisampled\":" + (e.texture.multisampled ? "true" : "false") + "}";
    }
    return s + "}";
}

// Writes an array of arrays in which the outer position is the group number. A group without
// entries still gives [], which keeps later groups at their own index.
inline std::string GroupsJson(const std::vector<tw::gpu::StageUse>& stages) {
    std::string s = "[";
    auto groups = tw::gpu::ReflectGroups(stages);
    for (size_t g = 0; g < groups.size(); ++g) {
        s += g ? ",[" : "[";
        for (size_t i = 0; i < groups[g].size(); ++i) s += (i ? "," : "") + LayoutEntryJson(groups[g][i]);
        s += "]";
    }
    return s + "]";
}

// Picks the table by scalar type and the entry by component count: a vec3<u32> has n = 3 and gives
// u[2], "uint32x3". A plain scalar counts as 1. Scalars other than f32 and u32 use the signed
// table.
inline const char* VertexFormat(const tw::wgsl::Type* t) {
    using tw::wgsl::TypeKind;
    static const char* const f[] = {"float32", "float32x2", "float32x3", "float32x4"};
    static const char* const u[] = {"uint32", "uint32x2", "uint32x3", "uint32x4"};
    static const char* const i[] = {"sint32", "sint32x2", "sint32x3", "sint32x4"};
    uint32_t n = t->kind == TypeKind::Vector ? t->width : 1;
    TypeKind s = t->Scalar()->kind;
    return (s == TypeKind::F32 ? f : s == TypeKind::U32 ? u : i)[n - 1];
}

// Only the scalar type matters, not the width, because a colour target's format must agree with
// the output in being float, unsigned or signed. A vec2<u32> output gives "rgba32uint".
inline const char* TargetFormat(const tw::wgsl::Type* t) {
    using tw::wgsl::TypeKind;
    TypeKind s = t->Scalar()->kind;
    return s == TypeKind::F32 ? "rgba8unorm" : s == TypeKind::U32 ? "rgba32uint" : "rgba32sint";
}

// Empty when the module has nothing to build a pipeline from.
inline std::string PipelinesJson(const tw::wgsl::Program& p) {
    using tw::wgsl::Stage;
    std::vector<std::string> out;
    const tw::wgsl::EntryPoint *vertex = nullptr, *fragment = nullptr;
    int vertices = 0, fragments = 0;
    for (const auto& e : p.entryPoints) {
        // Every compute entry point gets an object of its own with its own groups, ahead of the
        // render object if there is one.
        if (e.stage == Stage::Compute)
            out.push_back("{\"kind\":\"compute\",\"entry\":\"" + e.function->name +
                          "\",\"groups\":" + GroupsJson({{&e, WGPUShaderStage_Compute}}) + "}");
        // Keeps the last one seen. The pointer is used only when the count is 1, and then it is
        // the only one.
        if (e.stage == Stage::Vertex) vertex = &e, ++vertices;
        if (e.stage == Stage::Fragment) fragment = &e, ++fragments;
    }
    // With several vertex or fragment entry points the pairing would be ambiguous, so no render
    // object is written. A vertex stage alone is enough.
    if (vertices == 1 && fragments <= 1) {
        // Names go in without escaping, since a WGSL identifier cannot contain a quote or a
        // backslash.
        std::string s = "{\"kind\":\"render\",\"vertex\":\"" + vertex->function->name + "\"";
        if (fragment) s += ",\"fragment\":\"" + fragment->function->name + "\"";
        s += ",\"attributes\":[";
        // Tracks the comma by hand: inputs without a location are skipped, so the loop position
        // would not tell which entry is written first.
        bool first = true;
        for (const auto& in : vertex->inputs)
            if (in.location >= 0) {
                s += std::string(first ? "" : ",") + "{\"shaderLocation\":" + std::to_string(in.location) +
                     ",\"format\":\"" + VertexFormat(in.type) + "\"}";
                first = false;
            }
        s += "],\"targets\":[";
        if (fragment) {
            // The position in targets is the location, so gaps are filled with null: outputs at 0
            // and 2 give three entries with null in the middle. Without any located output highest
            // stays -1 and the array is empty.
            int highest = -1;
            for (const auto& o : fragment->outputs) highest = std::max(highest, o.location);
            for (int l = 0; l <= highest; ++l) {
                const tw::wgsl::StageIO* io = nullptr;
                for (const auto& o : fragment->outputs)
                    if (o.location == l) io = &o;
                s += std::string(l ? "," : "") + (io ? "\"" + std::string(TargetFormat(io->type)) + "\"" : "null");
            }
        }
        // Both stages go into one call, since the pipeline has a single set of groups that must
        // serve them together.
        std::vector<tw::gpu::StageUse> stages{{vertex, WGPUShaderStage_Vertex}};
        if (fragment) stages.push_back({fragment, WGPUShaderStage_Fragment});
        s += "],\"groups\":" + GroupsJson(stages) + "}";
        out.push_back(s);
    }
    std::string all;
    for (size_t i = 0; i < out.size(); ++i) all += (i ? "," : "") + out[i];
    return out.empty() ? std::string() : "[" + all + "]";
}

}  // namespace twtest
