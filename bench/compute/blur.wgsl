// A 5x5 blur (weights 1 4 6 4 1 across and down, over 256) of an rgba8 image: each workgroup loads
// its 16x16 tile with a 2-texel border (edges clamped) into workgroup memory once, then every
// invocation sums its 25 neighbours from there.
@group(0) @binding(0) var src: texture_2d<f32>;
@group(0) @binding(1) var dst: texture_storage_2d<rgba8unorm, write>;

const kSide = 20u;  // 16 + 2 on each side
var<workgroup> tile: array<vec4f, 400>;

@compute @workgroup_size(16, 16)
fn main(@builtin(local_invocation_id) lid: vec3u, @builtin(local_invocation_index) l: u32,
        @builtin(workgroup_id) wg: vec3u, @builtin(global_invocation_id) g: vec3u) {
  let origin = vec2i(wg.xy) * 16 - 2;
  let last = vec2i(textureDimensions(src)) - 1;
  for (var i = l; i < kSide * kSide; i += 256u) {
    let p = origin + vec2i(i32(i % kSide), i32(i / kSide));
    tile[i] = textureLoad(src, clamp(p, vec2i(0), last), 0);
  }
  workgroupBarrier();
  let w = array<f32, 5>(1.0, 4.0, 6.0, 4.0, 1.0);
  var sum = vec4f(0.0);
  for (var dy = 0u; dy < 5u; dy++) {
    for (var dx = 0u; dx < 5u; dx++) {
      sum += tile[(lid.y + dy) * kSide + lid.x + dx] * (w[dx] * w[dy]);
    }
  }
  textureStore(dst, g.xy, sum / 256.0);
}
