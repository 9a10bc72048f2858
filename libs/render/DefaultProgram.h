// The default shader program ("render_vert" / "render_frag") and the start-up of the render
// defaults.
#pragma once

#include <cstdint>

namespace tw {

struct ShaderProgram;
struct VertexFormat;

// The WGSL texts of the default program's stages.
const char* DefaultVertexShaderText();
const char* DefaultFragmentShaderText();

// Registers the device's native program for the default stages (idempotent).
void RegisterDefaultNativeProgram();

// The default program and vertex format (null until made).
ShaderProgram* GetDefaultShader();
VertexFormat* GetDefaultVertexFormat();
// Where the default format pointer lives (it is made by CreateRenderDefaults).
VertexFormat* const* DefaultVertexFormatSlot();
// Makes the default vertex format and program once (they live for the process).
void CreateRenderDefaults();

}  // namespace tw
