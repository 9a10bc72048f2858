// Shader resources: a vertex and a fragment stage from the game file's SHDR chunk, each with its code
// (WGSL text, or binary code that this runtime does not run) and the reflection metadata the game
// file carries for it, built into a ShaderProgram and entered in the shader table under its name.
//
// A stage's metadata block, after its u32 length: a 52-byte header (a word not read, the counts of
// uniform blocks, uniforms, textures, samplers, vertex inputs and colour outputs, then the offsets of
// their six tables, all relative to the first byte after the length word) and the tables:
//   uniform block (20 bytes): name, group, binding, a word kept as given, size in bytes;
//   uniform (28 bytes): name, its block's position in the stage, its offset in that block, type (an
//     OpenGL type enumerant), element count (0: not an array), two words kept as given;
//   texture, sampler (12 bytes): name, group, binding;
//   vertex input (20 bytes): name, usage (vertex_usage_*), index among that usage, location, a word;
//   colour output (20 bytes): name, location, three words.
// Names are offsets of [u32 length][bytes][NUL] inside the block.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "twvm/OwnedData.h"
#include "twvm/Value.h"

namespace tw {

class ResourceRefs;
struct LoadedWad;
struct ResourceTable;
struct ShaderProgram;

constexpr int32_t kShaderFormatWgsl = 1;
constexpr int32_t kShaderFormatBinary = 2;

// One stage's metadata as read. Names are zero-terminated copies from the memory manager that stay
// for the life of the process: the program's copies of the tables keep pointing at them.
struct ShaderReflection {
    struct UniformBlock {
        const char* name;
        uint32_t group, binding, extra;
        uint32_t size;  // rounded up to a multiple of 16
    };
    struct Uniform {
        const char* name;
        uint32_t lead[2];  // its block's position, its offset in the block
        uint32_t type;
        uint32_t size;      // UniformTypeSizes()[type], 0 for a type not there
        uint32_t trail[3];  // element count, two words kept as given
    };
    struct Binding {
        const char* name;
        uint32_t group, binding;
    };
    struct Entry {
        const char* name;
        uint32_t words[4];
    };

    int32_t blockCount = 0, uniformCount = 0, textureCount = 0, samplerCount = 0, inputCount = 0, outputCount = 0;
    std::vector<UniformBlock> blocks;
    std::vector<Uniform> uniforms;
    std::vector<Binding> textures;
    std::vector<Binding> samplers;
    std::vector<Entry> inputs;   // vertex inputs
    std::vector<Entry> outputs;  // colour outputs

    // Frees the tables, not the names.
    void Clear();
};

// Byte size by OpenGL type enumerant (66 types).
const std::map<uint32_t, uint32_t>& UniformTypeSizes();

// Reads a metadata block: `block` points at its u32 length, `available` counts the bytes from there
// to the end of the data holding it. A length of 0 gives an empty reflection. False (and an empty
// reflection) when the block, a table or a name does not lie inside it, or a uniform block is larger
// than a uniform buffer binding can be (64 KiB).
bool ParseShaderReflection(ShaderReflection& reflection, const uint8_t* block, uint64_t available);

class CShaderTW : public TaggedInherit<CShaderTW, TWResource> {
public:
    static constexpr const char* kTypeName = "TWShader";

    CShaderTW() = default;
    void TraceChildren() override {}

    // Reads the SHDR record at that absolute offset: the name first (entering the table when the
    // resource names know it, and defining its global), then both stages' metadata and code, and
    // builds the program. False when the record, a block or the code does not lie inside the file.
    static bool LoadFromRecord(CShaderTW* shader, ResourceRefs* refs, int64_t record, LoadedWad* wad);
    // Names the shader and enters it in the table; a shader already there is logged and left alone.
    static void AddToTable(const char* name, uint32_t length, CShaderTW* shader, ResourceRefs* refs);

    // The program drawing selects: the shader's own, or null (the default program) when a stage is
    // binary code, which this runtime does not run.
    ShaderProgram* DrawProgram() const { return binary ? nullptr : program; }

    std::string name;
    ShaderProgram* program = nullptr;  // never freed: shaders live as long as the process
    bool binary = false;
};

ResourceTable& ShaderTable();
// The shader at that index (read as unsigned, so -1 is none), or null.
CShaderTW* GetShader(int32_t index);
// The shader a script value names (its wrapper, or the object itself), or null.
CShaderTW* ValueToShader(const twval& value);
// A shader argument: an object gives its shader's index (-1 for anything else), a number is an
// index (with the deprecation warning unless -1), other values raise "value was not an asset ref".
int32_t ShaderIndexFromValue(const twval& value);

// The shader shader_set selected; null for the default shader (at start and after shader_reset).
CShaderTW*& CurrentShader();

bool ShaderChunkHandler(ResourceRefs* refs, const int32_t* payload, uint32_t size, LoadedWad* wad);
// Registers the SHDR handler (once per process).
void RegisterShaderChunkHandler();

}  // namespace tw
