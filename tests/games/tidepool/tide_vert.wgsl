// shd_tide's vertex stage: the pool's own vertices (a 2D position, a colour and the texture
// coordinates as a custom element), raised and lowered in a wave that moves with u_time.
struct Globals {
    tw_Matrices: array<mat4x4<f32>, 5>,
    u_time: f32,
}

@group(0) @binding(2) var<uniform> globals: Globals;

struct VertexInput {
    @location(0) position: vec2<f32>,
    @location(1) colour: vec4<f32>,
    @location(2) uv: vec2<f32>,
}

struct VertexOutput {
    @builtin(position) position: vec4<f32>,
    @location(0) colour: vec4<f32>,
    @location(1) uv: vec2<f32>,
}

@vertex
fn main(input: VertexInput) -> VertexOutput {
    var output: VertexOutput;
    let wave = sin(input.position.x * 0.15 + globals.u_time) * 4.0;
    output.position = globals.tw_Matrices[4] * vec4<f32>(input.position.x, input.position.y + wave, 0.0, 1.0);
    output.colour = input.colour;
    output.uv = input.uv;
    return output;
}
