// What a pipeline learns from its checked WGSL stages: the bind group layouts of layout "auto", and
// the checks of an explicit layout and of the vertex-to-fragment interface.
#pragma once

#include <string>
#include <vector>

#include "Internal.h"
#include "wgsl/Program.h"

namespace tw::gpu {

struct StageUse {
    const tw::wgsl::EntryPoint* entry = nullptr;
    WGPUShaderStageFlags stage = WGPUShaderStage_None;
};

// The entry point a stage names (or the module's only one of that stage when no name is given);
// nullptr with `error` set when there is none.
const tw::wgsl::EntryPoint* FindEntryPoint(const tw::wgsl::Program& program, const char* name,
                                           tw::wgsl::Stage stage, std::string& error);

// The layouts of groups 0 to the highest group the stages use, entries in binding order.
std::vector<std::vector<WGPUBindGroupLayoutEntry>> ReflectGroups(const std::vector<StageUse>& stages);

// The first way an explicit layout fails the stages' resources, or an empty text.
std::string CheckLayout(const WGPUPipelineLayoutImpl& layout, const std::vector<StageUse>& stages);

// The first problem of a stage's pipeline constants: a key that names no override of the module (by
// name or @id), a value its override's type cannot hold, or an override the entry point uses that has
// neither a default nor a constant. Empty when there is none.
std::string CheckConstants(const tw::wgsl::Program& program, const tw::wgsl::EntryPoint& entry,
                           const WGPUConstantEntry* constants, size_t count);

// The first resource or stage variable past the device's limits (bind groups, bindings per group,
// storage buffers and textures per stage, vertex attributes, inter-stage variables, colour
// targets), or an empty text.
std::string CheckLimits(const std::vector<StageUse>& stages);

// The first fragment input that the vertex stage does not provide alike, or an empty text.
std::string CheckInterStage(const tw::wgsl::EntryPoint& vertex, const tw::wgsl::EntryPoint& fragment);

}  // namespace tw::gpu
