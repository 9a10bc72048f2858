// shd_mono's vertex stage: the default vertex format (position, texture coordinates, colour).
struct Globals {
    tw_Matrices: array<mat4x4<f32>, 5>,
}

@group(0) @binding(2) var<uniform> globals: Globals;

struct VertexInput {
    @location(0) position: vec3<f32>,
    @location(1) colour: vec4<f32>,
    @location(2) texcoord: vec2<f32>,
}

struct VertexOutput {
    @builtin(position) position: vec4<f32>,
    @location(0) colour: vec4<f32>,
    @location(1) texcoord: vec2<f32>,
}

@vertex
fn main(input: VertexInput) -> VertexOutput {
    var output: VertexOutput;
    output.position = globals.tw_Matrices[4] * vec4<f32>(input.position, 1.0);
    output.colour = input.colour;
    output.texcoord = input.texcoord;
    return output;
}
