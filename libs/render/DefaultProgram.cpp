/*
 * Provides the default shader program and vertex format. The two stages exist twice, as WGSL text
 * and as C++ functions registered under that text, and both read the same uniform blocks.
 * CreateRenderDefaults registers the C++ pair first, then builds the format and the program from
 * the same texts and the reflection tables. A change to a uniform, binding or varying therefore
 * has to be made in the WGSL, the offset constants, the tables and the C++ stage together.
 */
#include "render/DefaultProgram.h"

#include <cmath>
#include <cstring>
#include <iterator>

#include "render/VertexFormat.h"
#include "render/ShaderProgram.h"
#include "webgpu/twgpu.h"

namespace tw {

namespace {

// Light slot i has one colour, used by both its directional and its point term. Fog strength
// leaves this stage unclamped and is limited per pixel in the fragment stage. The matrix indices
// at the top fix the order in the block, which the C++ stage repeats as multiples of 64 bytes.
const char kVertexText[] = R"(// render_vert: the default vertex stage.
const MATRIX_VIEW: u32 = 0u;
const MATRIX_PROJECTION: u32 = 1u;
const MATRIX_WORLD: u32 = 2u;
const MATRIX_WORLD_VIEW: u32 = 3u;
const MATRIX_WORLD_VIEW_PROJECTION: u32 = 4u;
const MATRICES_MAX: u32 = 5u;
const MAX_VS_LIGHTS: u32 = 8u;
const MIRROR_WIN32_LIGHTING_EQUATION: bool = true;

struct Globals {
    tw_Matrices: array<mat4x4<f32>, MATRICES_MAX>,
    tw_LightingEnabled: f32,
    tw_VS_FogEnabled: f32,
    tw_FogStart: f32,
    tw_RcpFogRange: f32,
    tw_AmbientColour: vec4<f32>,
    tw_Lights_Direction: array<vec4<f32>, MAX_VS_LIGHTS>,
    tw_Lights_PosRange: array<vec4<f32>, MAX_VS_LIGHTS>,
    tw_Lights_Colour: array<vec4<f32>, MAX_VS_LIGHTS>,
}

@group(0) @binding(2) var<uniform> globals: Globals;

struct VertexInput {
    @location(0) position: vec3<f32>,
    @location(1) normal: vec3<f32>,
    @location(2) colour: vec4<f32>,
    @location(3) texCoord: vec2<f32>,
}

struct VertexOutput {
    @builtin(position) position: vec4<f32>,
    @location(0) colour: vec4<f32>,
    @location(1) texCoord: vec2<f32>,
    @location(2) fogStrength: f32,
}

fn lighting(colour: vec4<f32>, p: vec4<f32>, normal: vec3<f32>) -> vec4<f32> {
    if (globals.tw_LightingEnabled != 1.0) {
        return colour;
    }
    let world = globals.tw_Matrices[MATRIX_WORLD];
    let n = -normalize((world * vec4<f32>(normal, 0.0)).xyz);
    let worldPos = (world * p).xyz;
    var sum = vec4<f32>(0.0);
    for (var i = 0u; i < MAX_VS_LIGHTS; i++) {
        let d = globals.tw_Lights_Direction[i];
        sum += max(0.0, min(dot(n, d.xyz), d.w)) * globals.tw_Lights_Colour[i];
    }
    for (var i = 0u; i < MAX_VS_LIGHTS; i++) {
        let l = globals.tw_Lights_PosRange[i];
        var v = worldPos - l.xyz;
        let dist = length(v);
        v = v / dist;
        var attenuation = 0.0;
        if (l.w != 0.0) {
            attenuation = 1.0 / (dist / l.w);
            if (dist > l.w) {
                attenuation = 0.0;
            }
        }
        sum += max(0.0, dot(n, v)) * attenuation * globals.tw_Lights_Colour[i];
    }
    let lit = min(sum * colour + globals.tw_AmbientColour, vec4<f32>(1.0));
    return vec4<f32>(lit.rgb, colour.a);
}

@vertex
fn main(input: VertexInput) -> VertexOutput {
    let p = vec4<f32>(input.position, 1.0);
    var output: VertexOutput;
    output.position = globals.tw_Matrices[MATRIX_WORLD_VIEW_PROJECTION] * p;
    output.colour = lighting(input.colour, p, input.normal);
    output.texCoord = input.texCoord;
    output.fogStrength = 0.0;
    if (globals.tw_VS_FogEnabled == 1.0) {
        output.fogStrength = ((globals.tw_Matrices[MATRIX_WORLD_VIEW] * p).z - globals.tw_FogStart) * globals.tw_RcpFogRange;
    }
    return output;
}
)";

// The alpha test runs on texture times vertex colour, before fog, so the fog colour's alpha cannot
// affect which pixels are dropped.
const char kFragmentText[] = R"(// render_frag: the default fragment stage.
struct Globals {
    tw_MipBias: mat2x4<f32>,
    tw_AlphaTestEnabled: f32,
    tw_AlphaRefValue: f32,
    tw_PS_FogEnabled: f32,
    tw_FogColour: vec4<f32>,
}

@group(0) @binding(0) var tw_BaseTextureSampler: sampler;
@group(0) @binding(1) var tw_BaseTexture: texture_2d<f32>;
@group(0) @binding(3) var<uniform> globals: Globals;

struct FragmentInput {
    @location(0) colour: vec4<f32>,
    @location(1) texCoord: vec2<f32>,
    @location(2) fogStrength: f32,
}

@fragment
fn main(input: FragmentInput) -> @location(0) vec4<f32> {
    var colour = textureSampleBias(tw_BaseTexture, tw_BaseTextureSampler, input.texCoord, globals.tw_MipBias[0][0]);
    colour = colour * input.colour;
    if (globals.tw_AlphaTestEnabled == 1.0 && colour.a <= globals.tw_AlphaRefValue) {
        discard;
    }
    if (globals.tw_PS_FogEnabled == 1.0) {
        colour = mix(colour, globals.tw_FogColour, clamp(input.fogStrength, 0.0, 1.0));
    }
    return colour;
}
)";

// Uniform block layouts of the two stages.
constexpr uint32_t kVertexBlockSize = 736;
// The matrix takes 32 bytes and three floats end at 44; a vec4 must start on a multiple of 16, so
// the fog colour sits at 48 and the block ends at 64.
constexpr uint32_t kFragmentBlockSize = 64;
constexpr uint32_t kOffMatrices = 0;
// Five matrices of 64 bytes come first, 5 * 64 = 320. Four single floats then fill 320 to 335,
// which leaves the ambient colour aligned at 336.
constexpr uint32_t kOffLightingEnabled = 320;
constexpr uint32_t kOffVSFogEnabled = 324;
constexpr uint32_t kOffFogStart = 328;
constexpr uint32_t kOffRcpFogRange = 332;
constexpr uint32_t kOffAmbient = 336;
// Each light array holds 8 vec4 values, 128 bytes: 352, 480 and 608, ending at the block size of
// 736.
constexpr uint32_t kOffLightDirection = 352;
constexpr uint32_t kOffLightPosRange = 480;
constexpr uint32_t kOffLightColour = 608;
constexpr uint32_t kOffMipBias = 0;
constexpr uint32_t kOffAlphaTestEnabled = 32;
constexpr uint32_t kOffAlphaRefValue = 36;
constexpr uint32_t kOffPSFogEnabled = 40;
constexpr uint32_t kOffFogColour = 48;

// These four numbers must equal the @binding values in the WGSL texts; all of them are in group 0.
constexpr uint32_t kVertexBinding = 2;
constexpr uint32_t kFragmentBinding = 3;
constexpr uint32_t kSamplerBinding = 0;
constexpr uint32_t kTextureBinding = 1;

// Varyings: colour (4), texCoord (2), fog strength (1).
constexpr uint32_t kColourVarying = 0;
// Varying positions count floats, not WGSL locations: colour fills 0 to 3, the texture coordinate
// 4 and 5, fog 6.
constexpr uint32_t kUvVarying = 4;
constexpr uint32_t kFogVarying = 6;
constexpr uint32_t kVaryingCount = 7;

const UniformBlockInfo kVertexBlocks[] = {{kGlobalBlockName, 0, kVertexBinding, kVertexBlockSize}};
// Names and byte offsets must agree with the Globals struct of the vertex text, since uniforms are
// described to the program by this table.
const UniformInfo kVertexUniforms[] = {
    {"tw_Matrices", 0, kOffMatrices, 0, 0, -1},
    {"tw_LightingEnabled", 0, kOffLightingEnabled, 0, 0, -1},
    {"tw_VS_FogEnabled", 0, kOffVSFogEnabled, 0, 0, -1},
    {"tw_FogStart", 0, kOffFogStart, 0, 0, -1},
    {"tw_RcpFogRange", 0, kOffRcpFogRange, 0, 0, -1},
    {"tw_AmbientColour", 0, kOffAmbient, 0, 0, -1},
    {"tw_Lights_Direction", 0, kOffLightDirection, 0, 0, -1},
    {"tw_Lights_PosRange", 0, kOffLightPosRange, 0, 0, -1},
    {"tw_Lights_Colour", 0, kOffLightColour, 0, 0, -1},
};
// The last number of each entry is the @location in VertexInput, and the C++ stage uses the same
// number to index its attributes.
const VertexInputInfo kVertexInputs[] = {
    {"input._in_Position", kVertexUsagePosition, 0, 0},
    {"input._in_Normal", kVertexUsageNormal, 0, 1},
    {"input._in_Colour", kVertexUsageColour, 0, 2},
    {"input._in_TextureCoord", kVertexUsageTexcoord, 0, 3},
};
const UniformBlockInfo kFragmentBlocks[] = {{kGlobalBlockName, 0, kFragmentBinding, kFragmentBlockSize}};
const UniformInfo kFragmentUniforms[] = {
    {"tw_MipBias", 1, kOffMipBias, 0, 0, -1},
    {"tw_AlphaTestEnabled", 1, kOffAlphaTestEnabled, 0, 0, -1},
    {"tw_AlphaRefValue", 1, kOffAlphaRefValue, 0, 0, -1},
    {"tw_PS_FogEnabled", 1, kOffPSFogEnabled, 0, 0, -1},
    {"tw_FogColour", 1, kOffFogColour, 0, 0, -1},
};
// Texture and sampler carry the same name and are told apart by their bindings, 0 for the sampler
// and 1 for the texture.
const SamplerInfo kFragmentSamplers[] = {{"tw_BaseTexture", 0, kSamplerBinding}};
const TextureInfo kFragmentTextures[] = {{"tw_BaseTexture", 0, kTextureBinding}};

// ---- The native program that runs the two stages ----

float ReadFloat(const uint8_t* block, uint32_t offset) {
    // Copies the bytes instead of casting the pointer, so the read is valid whatever the block's
    // alignment.
    float f;
    std::memcpy(&f, block + offset, 4);
    return f;
}

// Row-vector product with row-major storage: out_k = sum_i p_i * m[4i + k].
void Transform(const float* m, const float p[4], float out[4]) {
    // This equals the WGSL matrix * vector, whose columns are stored one after another. Floats 12
    // to 14 act as the translation and count only when p[3] is not 0. The output must not overlap
    // p, which is read again for each component.
    for (int k = 0; k < 4; ++k) out[k] = p[0] * m[k] + p[1] * m[4 + k] + p[2] * m[8 + k] + p[3] * m[12 + k];
}

// C++ counterpart of the WGSL lighting function, without its enabled test, which the caller makes.
void Lighting(const uint8_t* u, const float colour[4], const float p[4], const float normal[3], float out[4]) {
    float world[16];
    // The world matrix has index 2, so it starts 128 bytes into the block.
    std::memcpy(world, u + kOffMatrices + 2 * 64, sizeof world);
    // A w of 0 keeps the world translation out of the normal; only rotation and scale reach it.
    float n4[4] = {normal[0], normal[1], normal[2], 0.0f};
    float wn[4], wp[4];
    Transform(world, n4, wn);
    Transform(world, p, wp);
    float len = std::sqrt(wn[0] * wn[0] + wn[1] * wn[1] + wn[2] * wn[2]);
    float n[3] = {0, 0, 0};
    // A zero normal leaves n at 0. Every dot product is then 0, and the vertex gets just the
    // ambient colour with its own alpha, without a division by zero.
    if (len > 0)
        for (int c = 0; c < 3; ++c) n[c] = -wn[c] / len;
    float sum[4] = {0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) {
        float d[4], lc[4];
        std::memcpy(d, u + kOffLightDirection + 16 * i, 16);
        std::memcpy(lc, u + kOffLightColour + 16 * i, 16);
        float dot = n[0] * d[0] + n[1] * d[1] + n[2] * d[2];
        // The light's w caps its strength: a dot of 0.7 with w 1 gives 0.7, and w 0 switches the
        // slot off. Surfaces facing away are held at 0.
        float k = std::fmax(0.0f, std::fmin(dot, d[3]));
        for (int c = 0; c < 4; ++c) sum[c] += k * lc[c];
    }
    for (int i = 0; i < 8; ++i) {
        float l[4], lc[4];
        std::memcpy(l, u + kOffLightPosRange + 16 * i, 16);
        std::memcpy(lc, u + kOffLightColour + 16 * i, 16);
        if (l[3] == 0.0f) continue;  // no point light: attenuation 0
        float v[3] = {wp[0] - l[0], wp[1] - l[1], wp[2] - l[2]};
        float dist = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // The negated test catches a distance of 0 and NaN alike, before either is used as a
        // divisor. Beyond its range a light adds nothing.
        if (!(dist > 0.0f) || dist > l[3]) continue;
        // Range over distance: with range 100, a distance of 50 gives 2 and a distance of 100
        // gives 1, after which the light cuts off.
        float attenuation = 1.0f / (dist / l[3]);
        float dot = (n[0] * v[0] + n[1] * v[1] + n[2] * v[2]) / dist;
        float k = std::fmax(0.0f, dot) * attenuation;
        for (int c = 0; c < 4; ++c) sum[c] += k * lc[c];
    }
    // Ambient is added after the vertex colour is multiplied in, so it is not tinted by it: 0.5 *
    // 0.8 + 0.1 gives 0.5. Only the upper end is limited.
    for (int c = 0; c < 3; ++c) out[c] = std::fmin(sum[c] * colour[c] + ReadFloat(u, kOffAmbient + 4 * c), 1.0f);
    out[3] = colour[3];
}

// Writes the clip position and all seven varyings on both paths.
void DefaultVertex(const TwgpuVertexInput* in, float position[4], float* varyings, void*) {
    uint64_t size = 0;
    const auto* u = static_cast<const uint8_t*>(twgpuUniformData(in->resources, 0, kVertexBinding, &size));
    const float* pos = in->attributes[0];
    float p[4] = {pos[0], pos[1], pos[2], 1.0f};
    const float* colour = in->attributes[2];
    // With no uniform block, or one too short to hold every field, the position goes out as clip
    // coordinates, the colour passes unlit and fog is 0. The size test covers all reads below.
    if (!u || size < kVertexBlockSize) {
        std::memcpy(position, p, sizeof p);
        std::memcpy(varyings + kColourVarying, colour, 16);
        varyings[kUvVarying] = in->attributes[3][0];
        varyings[kUvVarying + 1] = in->attributes[3][1];
        varyings[kFogVarying] = 0.0f;
        return;
    }
    float wvp[16];
    // Index 4 is the combined world-view-projection matrix, 256 bytes into the block.
    std::memcpy(wvp, u + kOffMatrices + 4 * 64, sizeof wvp);
    Transform(wvp, p, position);
    // Switches are floats compared exactly with 1, as in the WGSL, so any other value counts as
    // off.
    if (ReadFloat(u, kOffLightingEnabled) == 1.0f)
        Lighting(u, colour, p, in->attributes[1], varyings + kColourVarying);
    else
        std::memcpy(varyings + kColourVarying, colour, 16);
    varyings[kUvVarying] = in->attributes[3][0];
    varyings[kUvVarying + 1] = in->attributes[3][1];
    float fog = 0.0f;
    if (ReadFloat(u, kOffVSFogEnabled) == 1.0f) {
        float wv[16], q[4];
        std::memcpy(wv, u + kOffMatrices + 3 * 64, sizeof wv);
        Transform(wv, p, q);
        // Fog grows with view-space depth: start 100 and reciprocal range 0.01 give 0.5 at depth
        // 150. Values below 0 or above 1 are passed on.
        fog = (q[2] - ReadFloat(u, kOffFogStart)) * ReadFloat(u, kOffRcpFogRange);
    }
    varyings[kFogVarying] = fog;
}

// Null for a missing or short block, so callers can read any offset of a non-null result.
const uint8_t* FragmentUniforms(const TwgpuResources* r) {
    uint64_t size = 0;
    const void* u = twgpuUniformData(r, 0, kFragmentBinding, &size);
    return u && size >= kFragmentBlockSize ? static_cast<const uint8_t*>(u) : nullptr;
}

// Returns 1 to keep the pixel and 0 where the WGSL would discard it.
int DefaultFragment(const TwgpuFragmentInput* in, float colours[][4], void*) {
    float t[4];
    const float* v = in->varyings;
    twgpuSample(in->resources, 0, kTextureBinding, 0, kSamplerBinding, v[kUvVarying], v[kUvVarying + 1], t);
    for (int c = 0; c < 4; ++c) colours[0][c] = t[c] * v[kColourVarying + c];
    const uint8_t* u = FragmentUniforms(in->resources);
    // Without uniforms there is neither alpha test nor fog, and the sampled and tinted colour
    // stands.
    if (!u) return 1;
    // Equality also drops the pixel: a reference of 0 removes fully transparent pixels. This must
    // precede the fog, which changes alpha too.
    if (ReadFloat(u, kOffAlphaTestEnabled) == 1.0f && colours[0][3] <= ReadFloat(u, kOffAlphaRefValue)) return 0;
    if (ReadFloat(u, kOffPSFogEnabled) == 1.0f) {
        float f = v[kFogVarying];
        f = f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;  // NaN stays NaN, as mix would give
        for (int c = 0; c < 4; ++c) {
            float fogC = ReadFloat(u, kOffFogColour + 4 * c);
            colours[0][c] = colours[0][c] * (1.0f - f) + fogC * f;  // mix as WGSL defines it
        }
    }
    return 1;
}

// Quads take the device's span path unless fog is on (the span path only samples times colour).
int DefaultSpriteSetup(const TwgpuResources* r, float* alphaRef, void*) {
    // Reads the same uniforms as the fragment stage, so its conditions have to follow any change
    // made there.
    const uint8_t* u = FragmentUniforms(r);
    if (!u) {
        *alphaRef = -1.0f;
        return 1;
    }
    // Returning 0 turns the span path down and leaves these quads to the full fragment function.
    if (ReadFloat(u, kOffPSFogEnabled) == 1.0f) return 0;
    *alphaRef = ReadFloat(u, kOffAlphaTestEnabled) == 1.0f ? ReadFloat(u, kOffAlphaRefValue) : -1.0f;
    // A reference of -1 stands for no alpha test, since an alpha of 0 or more is never at or below
    // it.
    return 1;
}

// Names where the span path finds its inputs: the first float of the texture coordinate and of the
// colour, then group and binding of the texture and of the sampler.
const TwgpuSpriteTraits kSpriteTraits{kUvVarying, kColourVarying, 0, kTextureBinding, 0, kSamplerBinding,
                                      DefaultSpriteSetup};

// Both stay null until CreateRenderDefaults has run, and then keep the same objects for later
// calls.
ShaderProgram* gDefaultProgram = nullptr;
VertexFormat* gDefaultFormat = nullptr;

}  // namespace

// Returns the very text that the native functions are registered under.
const char* DefaultVertexShaderText() { return kVertexText; }
const char* DefaultFragmentShaderText() { return kFragmentText; }

// Registers one program, holding both stage functions, under each of the two texts.
void RegisterDefaultNativeProgram() {
    TwgpuNativeProgram program{DefaultVertex, DefaultFragment, kVaryingCount, &kSpriteTraits, nullptr};
    twgpuRegisterNativeProgram(kVertexText, &program);
    twgpuRegisterNativeProgram(kFragmentText, &program);
}

// Null before CreateRenderDefaults, so callers must not use the result earlier.
ShaderProgram* GetDefaultShader() { return gDefaultProgram; }
VertexFormat* GetDefaultVertexFormat() { return gDefaultFormat; }
// The slot's address is fixed, so it can be kept before the format exists and will show the format
// once it is made.
VertexFormat* const* DefaultVertexFormatSlot() { return &gDefaultFormat; }

// Repeated calls are allowed: the native functions are registered again, but the format and the
// program are each made only while their pointer is null.
void CreateRenderDefaults() {
    RegisterDefaultNativeProgram();
    if (!gDefaultFormat) {
        gDefaultFormat = new VertexFormat();
        gDefaultFormat->id = NextVertexFormatId();
        // Memory order is position, texture coordinate, colour, which differs from the shader's
        // location order. There is no normal element, although the shader declares one.
        gDefaultFormat->AddElement(kVertexTypeFloat3, kVertexUsagePosition, 1);
        gDefaultFormat->AddElement(kVertexTypeFloat2, kVertexUsageTexcoord, 2);
        gDefaultFormat->AddElement(kVertexTypeColour, kVertexUsageColour, 4);
        // Registered only after its id and elements are set, so the format is complete when it
        // becomes known.
        RegisterVertexFormat(gDefaultFormat);
    }
    if (!gDefaultProgram) {
        // The reflection structs are locals, but the tables they point to are file constants that
        // live as long as the process.
        StageReflection v;
        v.blockCount = 1;
        v.blocks = kVertexBlocks;
        v.uniformCount = int32_t(std::size(kVertexUniforms));
        v.uniforms = kVertexUniforms;
        v.inputCount = int32_t(std::size(kVertexInputs));
        v.inputs = kVertexInputs;
        StageReflection f;
        f.blockCount = 1;
        f.blocks = kFragmentBlocks;
        f.uniformCount = int32_t(std::size(kFragmentUniforms));
        f.uniforms = kFragmentUniforms;
        f.samplerCount = 1;
        f.samplers = kFragmentSamplers;
        f.textureCount = 1;
        f.textures = kFragmentTextures;
        // The fragment stage writes one colour, matching its single @location(0) output.
        f.colourOutputCount = 1;
        // The code size counts the terminating NUL.
        gDefaultProgram = CreateShaderProgram(kVertexText, "render_vert", uint32_t(sizeof kVertexText), kCodeKindWgsl,
                                              kFragmentText, "render_frag", uint32_t(sizeof kFragmentText),
                                              kCodeKindWgsl, v, f);
    }
}

}  // namespace tw
