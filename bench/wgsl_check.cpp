// Checking a game-sized WGSL module (4.8 KB: a lit, textured vertex + fragment pair with point and
// directional lights, normal mapping and fog, the shape of a typical game shader) from text to the
// checked program, as the device does when a shader module is made. The goal is under 1 ms a module.
#include <benchmark/benchmark.h>

#include <string>

#include "wgsl/Wgsl.h"

namespace {

// Times tw::wgsl::Check on one fixed shader module and supplies the program's main. The module is
// a raw string, so the comments inside it are part of the WGSL being checked and count towards its
// size. Its vertex entry fills VertexOutput, and its fragment entry reads FragmentInput, which
// repeats locations 0 to 6 with the same types and leaves out the position; a change to one struct
// has to be made in the other. The benchmark copies the text into a string, checks it repeatedly
// and reports its length. Nothing is drawn: the shader is only text here.
const char kLitTextured[] = R"(// A lit, textured surface: per-vertex fog, per-fragment lights.
const MAX_LIGHTS: u32 = 8u;
const PI: f32 = 3.14159265;

struct Light {
    position: vec4<f32>,   // w: range (0 for a directional light)
    direction: vec4<f32>,  // w: cosine of the spot cone (-1: no cone)
    colour: vec4<f32>,     // a: intensity
}

struct Scene {
    viewProjection: mat4x4<f32>,
    world: mat4x4<f32>,
    normalMatrix: mat3x3<f32>,
    cameraPosition: vec4<f32>,
    ambient: vec4<f32>,
    fogColour: vec4<f32>,
    fogStart: f32,
    fogEnd: f32,
    lightCount: u32,
    time: f32,
    lights: array<Light, MAX_LIGHTS>,
}

@group(0) @binding(0) var<uniform> scene: Scene;
@group(0) @binding(1) var baseSampler: sampler;
@group(0) @binding(2) var baseTexture: texture_2d<f32>;
@group(0) @binding(3) var normalTexture: texture_2d<f32>;

struct VertexInput {
    @location(0) position: vec3<f32>,
    @location(1) normal: vec3<f32>,
    @location(2) tangent: vec4<f32>,
    @location(3) colour: vec4<f32>,
    @location(4) texCoord: vec2<f32>,
}

struct VertexOutput {
    @builtin(position) position: vec4<f32>,
    @location(0) worldPosition: vec3<f32>,
    @location(1) normal: vec3<f32>,
    @location(2) tangent: vec3<f32>,
    @location(3) bitangent: vec3<f32>,
    @location(4) colour: vec4<f32>,
    @location(5) texCoord: vec2<f32>,
    @location(6) fog: f32,
}

fn fogAmount(distance: f32) -> f32 {
    if (scene.fogEnd <= scene.fogStart) {
        return 0.0;
    }
    return clamp((distance - scene.fogStart) / (scene.fogEnd - scene.fogStart), 0.0, 1.0);
}

@vertex
fn vs_main(input: VertexInput) -> VertexOutput {
    var output: VertexOutput;
    let world = scene.world * vec4<f32>(input.position, 1.0);
    output.position = scene.viewProjection * world;
    output.worldPosition = world.xyz;
    let n = normalize(scene.normalMatrix * input.normal);
    let t = normalize(scene.normalMatrix * input.tangent.xyz);
    output.normal = n;
    output.tangent = t;
    output.bitangent = cross(n, t) * input.tangent.w;
    output.colour = input.colour;
    output.texCoord = input.texCoord;
    output.fog = fogAmount(distance(world.xyz, scene.cameraPosition.xyz));
    return output;
}

fn attenuation(light: Light, toLight: vec3<f32>) -> f32 {
    let range = light.position.w;
    if (range == 0.0) {
        return 1.0;
    }
    let d = length(toLight);
    let falloff = clamp(1.0 - pow(d / range, 4.0), 0.0, 1.0);
    var a = falloff * falloff / (d * d + 1.0);
    if (light.direction.w > -1.0) {
        let cosAngle = dot(normalize(-toLight), normalize(light.direction.xyz));
        a = a * smoothstep(light.direction.w, min(light.direction.w + 0.1, 1.0), cosAngle);
    }
    return a;
}

fn lightDirection(light: Light, worldPosition: vec3<f32>) -> vec3<f32> {
    if (light.position.w == 0.0) {
        return -light.direction.xyz;
    }
    return light.position.xyz - worldPosition;
}

fn shade(n: vec3<f32>, v: vec3<f32>, worldPosition: vec3<f32>, albedo: vec3<f32>) -> vec3<f32> {
    var diffuse = vec3<f32>(0.0);
    var specular = vec3<f32>(0.0);
    let count = min(scene.lightCount, MAX_LIGHTS);
    for (var i = 0u; i < count; i++) {
        let light = scene.lights[i];
        let toLight = lightDirection(light, worldPosition);
        let l = normalize(toLight);
        let h = normalize(l + v);
        let a = attenuation(light, toLight);
        let radiance = light.colour.rgb * light.colour.a * a;
        let nDotL = max(dot(n, l), 0.0);
        diffuse += radiance * nDotL;
        let shininess = 32.0;
        let normalisation = (shininess + 8.0) / (8.0 * PI);
        specular += radiance * normalisation * pow(max(dot(n, h), 0.0), shininess) * nDotL;
    }
    return albedo * (scene.ambient.rgb + diffuse) + specular * 0.25;
}

struct FragmentInput {
    @location(0) worldPosition: vec3<f32>,
    @location(1) normal: vec3<f32>,
    @location(2) tangent: vec3<f32>,
    @location(3) bitangent: vec3<f32>,
    @location(4) colour: vec4<f32>,
    @location(5) texCoord: vec2<f32>,
    @location(6) fog: f32,
}

@fragment
fn fs_main(input: FragmentInput) -> @location(0) vec4<f32> {
    let base = textureSample(baseTexture, baseSampler, input.texCoord) * input.colour;
    let packed = textureSample(normalTexture, baseSampler, input.texCoord).xyz;
    if (base.a < 0.01) {
        discard;
    }
    let tbn = mat3x3<f32>(normalize(input.tangent), normalize(input.bitangent), normalize(input.normal));
    let n = normalize(tbn * (packed * 2.0 - vec3<f32>(1.0)));
    let v = normalize(scene.cameraPosition.xyz - input.worldPosition);
    var colour = shade(n, v, input.worldPosition, base.rgb);
    let rim = pow(1.0 - max(dot(n, v), 0.0), 3.0) * 0.1;
    colour += vec3<f32>(rim) * (0.5 + 0.5 * sin(scene.time));
    colour = mix(colour, scene.fogColour.rgb, input.fog);
    return vec4<f32>(colour, base.a);
}
)";

// An edit that makes the shader invalid shows up as a failed benchmark carrying the checker's
// first message, not as a misleadingly short time.
void BM_CheckLitTextured(benchmark::State& state) {
    // The copy is made ahead of the loop and so stays out of the measurement. Building a string
    // from a char array stops at the terminating zero, which is therefore not part of size().
    const std::string source = kLitTextured;
    // The library picks the number of passes; the setup above and the counter below run once per
    // call of this function.
    for (auto _ : state) {
        // Each pass makes its own result from the same unchanged text. The result is destroyed at
        // the end of the loop body, so the measured time covers freeing it as well as building it.
        tw::wgsl::CheckResult r = tw::wgsl::Check(source);
        if (!r.ok()) {
            // This marks the run as failed but does not end a range-based loop, so the break has
            // to follow.
            state.SkipWithError(r.FirstError().c_str());
            break;
        }
        // Without this use of the result the compiler could treat the work behind it as unneeded
        // and drop what it can prove has no effect.
        benchmark::DoNotOptimize(r);
    }
    // A plain value and not a rate: the length is the same in every pass, so it is set once.
    // Unlike Run in bench/wgsl_bench.cpp, no processed bytes are reported here, so there is no
    // throughput figure.
    state.counters["bytes"] = double(source.size());
}
// In this unit the goal of 1 ms reads as 1000.
BENCHMARK(BM_CheckLitTextured)->Unit(benchmark::kMicrosecond);

}  // namespace

// This defines main, so it stands outside the unnamed namespace and may appear only once in a
// program; a second one among the linked files would be a duplicate definition.
BENCHMARK_MAIN();
