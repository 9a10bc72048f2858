// shd_tide's fragment stage: the base texture darkened by a noise pattern on sampler stage 1 and
// lifted by u_tint.
struct Globals {
    u_tint: vec4<f32>,
}

@group(0) @binding(0) var tw_BaseTextureSampler: sampler;
@group(0) @binding(1) var tw_BaseTexture: texture_2d<f32>;
@group(0) @binding(3) var<uniform> globals: Globals;
@group(0) @binding(4) var u_noiseSampler: sampler;
@group(0) @binding(5) var u_noise: texture_2d<f32>;

@fragment
fn main(@location(0) colour: vec4<f32>, @location(1) uv: vec2<f32>) -> @location(0) vec4<f32> {
    let base = textureSample(tw_BaseTexture, tw_BaseTextureSampler, uv);
    let noise = textureSample(u_noise, u_noiseSampler, uv * 2.0);
    let lit = base.rgb * colour.rgb * (0.5 + 0.5 * noise.r) + globals.u_tint.rgb * 0.25;
    return vec4<f32>(min(lit, vec3<f32>(1.0)), base.a * colour.a);
}
