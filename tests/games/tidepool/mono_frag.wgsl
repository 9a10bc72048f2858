// shd_mono's fragment stage: what the layer draws, in grey.
@group(0) @binding(0) var tw_BaseTextureSampler: sampler;
@group(0) @binding(1) var tw_BaseTexture: texture_2d<f32>;

@fragment
fn main(@location(0) colour: vec4<f32>, @location(1) texcoord: vec2<f32>) -> @location(0) vec4<f32> {
    let c = textureSample(tw_BaseTexture, tw_BaseTextureSampler, texcoord) * colour;
    let grey = dot(c.rgb, vec3<f32>(0.299, 0.587, 0.114));
    return vec4<f32>(grey, grey, grey, c.a);
}
