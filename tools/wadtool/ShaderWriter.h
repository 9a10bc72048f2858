// Shaders in a project description and their SHDR chunk.
//
//   "shaders": [ { "name": "shd_wave", "vertexFilename": "wave_vert.wgsl",
//                  "fragmentFilename": "wave_frag.wgsl",
//                  "vertexMetadata": { ... }, "fragmentMetadata": { ... } } ]
//
// A stage's format follows its file's extension: ".wgsl" is WGSL text, ".spv" and ".shdata" binary
// code. The metadata of a WGSL stage is made from its text by the WGSL front end (a text it refuses
// is reported with its line and column) unless the description gives it; a binary stage has the
// metadata the description gives, else none. Written metadata:
//
//   { "blocks":   [ { "name": "$Global", "group": 0, "binding": 2, "size": 352 } ],
//     "uniforms": [ { "name": "u_time", "block": 0, "offset": 320, "type": "f32", "count": 0 } ],
//     "textures": [ { "name": "u_noise", "group": 0, "binding": 5 } ],
//     "samplers": [ { "name": "u_noise", "group": 0, "binding": 4 } ],
//     "inputs":   [ { "name": "position", "usage": "position", "index": 0, "location": 0 } ],
//     "outputs":  [ { "name": "colour", "location": 0 } ] }
//
// A uniform's type is a WGSL type ("f32", "vec4f", "mat4x4<f32>", ...) or an OpenGL type enumerant;
// a usage is a vertex usage name (position, colour, normal, texcoord, blendweight, blendindices,
// psize, tangent, binormal, fog, depth, sample) or its number.
//
// From WGSL: the entry point "main" (else the stage's first) and the resources it uses, in binding
// order. Its uniform variable named "globals" is the block "$Global", whose members are the uniforms
// the shader built-ins reach (other blocks are listed without members); a sampler named after a
// texture plus "Sampler" takes the texture's name, as shader_get_sampler_index looks samplers up
// by texture name. A vertex input's usage comes from its name (position or pos, colour or color,
// normal, texcoord or uv, tangent, binormal, blendweight, blendindices), else texcoord; its index
// counts the inputs of that usage before it.
#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "wad/Wad.h"

namespace wadtool {

struct ShaderMetadata {
    struct Block {
        std::string name;
        uint32_t group = 0, binding = 0, extra = 0, size = 0;
    };
    struct Uniform {
        std::string name;
        uint32_t block = 0, offset = 0, type = 0, count = 0;
    };
    struct Binding {
        std::string name;
        uint32_t group = 0, binding = 0;
    };
    struct Entry {
        std::string name;
        uint32_t words[4] = {0, 0, 0, 0};
    };
    std::vector<Block> blocks;
    std::vector<Uniform> uniforms;
    std::vector<Binding> textures, samplers;
    std::vector<Entry> inputs, outputs;

    // The block's bytes after its length word.
    std::vector<uint8_t> Bytes() const;
};

struct ShaderStageDescription {
    std::string file;           // as the description gives it
    int32_t format = 0;         // 1 WGSL text, 2 binary
    std::vector<uint8_t> code;  // the file's bytes
    bool hasMetadata = false;
    ShaderMetadata metadata;
};

struct ShaderDescription {
    std::string name;
    ShaderStageDescription vertex, fragment;
};

// A fault in the description, thrown with its message ("shaders[1].vertexFilename: ...").
struct ShaderDescriptionError {
    std::string message;
};

// The format by the file name's extension: 1 for ".wgsl", 2 for ".spv" and ".shdata", else 0.
int32_t ShaderFormatOf(const std::string& file);
// The OpenGL type enumerant of a WGSL type name, 0 for one without.
uint32_t UniformTypeOf(const std::string& wgslType);
// Metadata of one stage of a WGSL text (vertex or fragment).
ShaderMetadata ReflectWgsl(const std::string& text, bool fragment, const std::string& where);

// Reads one element of "shaders", its files taken against `base`.
ShaderDescription ReadShader(const rapidjson::Value& v, const std::filesystem::path& base, const std::string& where);

// The SHDR chunk: a record per shader, in description order, each followed by its blobs.
void WriteShaders(tw::WAD& wad, const std::vector<ShaderDescription>& shaders);

}  // namespace wadtool
