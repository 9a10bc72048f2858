#!/usr/bin/env python3
"""The table of WGSL modules that the front end's differential test checks against Dawn.

Each case is a module; `expect` is 'valid' or 'invalid' (what the table's author meant; 'dawn' where the
table has no opinion of its own), and invalid
cases may give a part of our own first message. The committed dawn_results.json holds what Dawn says
of each case (accepted, or the line:column of its first error); tools/dawn/wgsl_cases.mjs regenerates it.
Usage: make_cases.py out.json (the build writes tests/wgsl_cases.json; see tools/dawn/wgsl_cases.mjs for Dawn's side)
"""
import json
import sys

CASES = []


def valid(name, source, pipeline=True):
    """pipeline=False: a valid module past the device's limits, whose pipelines must be refused."""
    CASES.append({"name": name, "source": source, "expect": "valid", "pipeline": pipeline})


def invalid(name, source, message=""):
    CASES.append({"name": name, "source": source, "expect": "invalid", "message": message})


# ---- valid modules ----
valid("empty", "")
valid("vertex and fragment", """struct VOut { @builtin(position) pos: vec4f, @location(0) uv: vec2f, @location(1) @interpolate(flat, either) id: u32 }
@group(0) @binding(0) var tex: texture_2d<f32>;
@group(0) @binding(1) var samp: sampler;
@group(0) @binding(2) var<uniform> mvp: mat4x4<f32>;
@vertex fn vs(@location(0) p: vec3f, @builtin(vertex_index) vi: u32) -> VOut {
  var o: VOut;
  o.pos = mvp * vec4(p, 1.0);
  o.uv = p.xy * 0.5 + 0.5;
  o.id = vi;
  return o;
}
@fragment fn fs(i: VOut) -> @location(0) vec4f {
  return textureSample(tex, samp, i.uv) * f32(i.id);
}""")
valid("template disambiguation", """fn f(a: i32, b: i32) -> bool { return a < b && b > a; }
var<private> v: array<vec4<f32>, 2>;
fn g() -> bool { let x = 1; let y = 2; return (x < y) == (y > x); }
const c = array<array<i32, 2>, 2>(array(1, 2), array(3, 4));""")
valid("machine translated style", """var<private> x_10 : vec4<f32>;
var<private> gl_FragCoord : vec4<f32>;
var<private> x_GLF_color : vec4<f32>;
struct buf0 { resolution : vec2<f32>, }
@group(0) @binding(0) var<uniform> x_13 : buf0;
fn func_f1_(x : ptr<function, f32>) -> f32 {
  let x_20 : f32 = *(x);
  return (x_20 * 2.0f);
}
fn main_1() {
  var i : i32;
  var param : f32;
  i = 0i;
  loop {
    let x_31 : i32 = i;
    if ((x_31 < 10i)) { } else { break; }
    param = f32(x_31);
    let x_35 : f32 = func_f1_(&(param));
    x_GLF_color = vec4<f32>(x_35, 0.0f, 0.0f, 1.0f);
    continuing {
      i = (i + 1i);
    }
  }
  return;
}
struct main_out { @location(0) x_GLF_color_1 : vec4<f32>, }
@fragment fn main(@builtin(position) gl_FragCoord_param : vec4<f32>) -> main_out {
  gl_FragCoord = gl_FragCoord_param;
  main_1();
  return main_out(x_GLF_color);
}""")
valid("translated matrices", """struct Uniforms { u_mvp : mat4x4<f32>, u_normal : mat3x3<f32>, u_tint : vec4<f32>, }
@group(0) @binding(0) var<uniform> x_16 : Uniforms;
var<private> a_position : vec3<f32>;
var<private> a_normal : vec3<f32>;
var<private> v_light : f32;
var<private> gl_Position : vec4<f32>;
fn light_f1_(n : ptr<function, vec3<f32>>) -> f32 {
  let x_41 : vec3<f32> = *(n);
  return max(dot(normalize(x_41), vec3<f32>(0.0f, 0.70710677f, 0.70710677f)), 0.0f);
}
fn main_1() {
  var param : vec3<f32>;
  let x_25 : mat4x4<f32> = x_16.u_mvp;
  gl_Position = (x_25 * vec4<f32>(a_position.x, a_position.y, a_position.z, 1.0f));
  param = (x_16.u_normal * a_normal);
  let x_33 : f32 = light_f1_(&(param));
  v_light = x_33;
  return;
}
struct main_out { @builtin(position) gl_Position : vec4<f32>, @location(0) v_light_1 : f32, }
@vertex fn main(@location(0) a_position_param : vec3<f32>, @location(1) a_normal_param : vec3<f32>) -> main_out {
  a_position = a_position_param;
  a_normal = a_normal_param;
  main_1();
  return main_out(gl_Position, v_light);
}""")
valid("translated loops and switch", """var<private> x_GLF_color : vec4<f32>;
fn pick_i1_(k : ptr<function, i32>) -> i32 {
  var r : i32;
  switch(*(k)) {
    case 0i: { r = 3i; }
    case 1i, 2i: { r = 5i; }
    default: { r = -1i; }
  }
  return r;
}
fn main_1() {
  var i : i32;
  var sum : i32;
  var param : i32;
  sum = 0i;
  i = 0i;
  loop {
    if ((i < 4i)) { } else { break; }
    param = i;
    let x_30 : i32 = pick_i1_(&(param));
    sum = (sum + x_30);
    if ((sum > 100i)) { continue; }
    continuing { i = (i + 1i); break if (i >= 1000i); }
  }
  x_GLF_color = vec4<f32>(f32(sum), 0.0f, 0.0f, 1.0f);
  return;
}
struct main_out { @location(0) x_GLF_color_1 : vec4<f32>, }
@fragment fn main() -> main_out { main_1(); return main_out(x_GLF_color); }""")
valid("loop with break if", "fn f() -> i32 { var i = 0; loop { i++; continuing { break if i > 4; } } return i; }")
valid("switch", "fn f(x: u32) -> u32 { switch x { case 0u, 1u: { return 2u; } case 2u { return 3u; } default { } } return 0u; }")
valid("for and while", "fn f() -> f32 { var s = 0.0; for (var i = 0; i < 4; i++) { if i == 2 { continue; } s += f32(i); } while s > 1.0 { s = s / 2.0; } return s; }")
valid("compute with storage and atomics", """struct Data { count: atomic<u32>, values: array<f32> }
@group(0) @binding(0) var<storage, read_write> data: Data;
var<workgroup> tile: array<f32, 64>;
@compute @workgroup_size(64) fn main(@builtin(local_invocation_index) li: u32, @builtin(global_invocation_id) gid: vec3u) {
  tile[li] = data.values[gid.x];
  workgroupBarrier();
  atomicAdd(&data.count, 1u);
  let n = arrayLength(&data.values);
  if gid.x < n { data.values[gid.x] = tile[63u - li]; }
}""")
valid("overrides", """@id(3) override scale: f32 = 2.0;
override count: u32 = 4u;
override half = scale / 2.0;
var<workgroup> buf: array<f32, count>;
@compute @workgroup_size(8, 8) fn main() { buf[0] = half; }""")
valid("alias and const_assert", """alias Vec = vec3<f32>;
const k = 4;
const_assert k * 2 == 8;
fn f() -> Vec { const_assert k > 0; return Vec(1.0, 2, 3); }""")
valid("pointers and composites", """struct S { a: array<vec2f, 3>, m: mat2x2f }
fn put(p: ptr<function, S>) { (*p).a[1].y = 2.0; p.m[0] = vec2f(1.0); }
fn f() -> f32 { var s: S; put(&s); let q = &s.a; return q[1].y + s.m[0][0]; }""")
valid("declaration order is free", """fn a() -> f32 { return b() + K; }
fn b() -> f32 { return K * 2.0; }
const K = 1.5;""")
valid("builtins", """fn f(v: vec3f, m: mat3x3f, u: u32) -> vec4f {
  let n = normalize(cross(v, vec3(0.0, 1.0, 0.0)));
  let d = dot(n, v) + length(v) + distance(v, n);
  let c = clamp(v, vec3(0.0), vec3(1.0));
  let t = transpose(m) * v;
  let b = countOneBits(u) + reverseBits(u) + extractBits(u, 1u, 2u);
  let s = select(0.0, 1.0, d > 0.0);
  let p = unpack4x8unorm(pack4x8unorm(vec4f(c, s)));
  return p + vec4(mix(c, t, 0.5), f32(b)) * determinant(m);
}""")
valid("shadowing", "fn f(x: i32) -> i32 { let min = 3; { let x = 2; } return min + x; }")
valid("comments", "/* outer /* nested */ still */ fn f() {} // trailing")
valid("discard and derivatives", "@fragment fn fs(@location(0) c: vec4f) -> @location(0) vec4f { let d = dpdx(c.x); if c.a < 0.5 { discard; } return c * d; }")
valid("phony assignment", "fn g() -> i32 { return 1; } fn f() { _ = g(); _ = 1.0; }")
valid("multiple entry points share bindings", """@group(0) @binding(0) var<uniform> a: vec4f;
@group(0) @binding(0) var<uniform> b: vec4f;
@fragment fn fa() -> @location(0) vec4f { return a; }
@fragment fn fb() -> @location(0) vec4f { return b; }""")
valid("texture functions", """@group(0) @binding(0) var t2: texture_2d<f32>;
@group(0) @binding(1) var ta: texture_2d_array<f32>;
@group(0) @binding(2) var tc: texture_cube<f32>;
@group(0) @binding(3) var td: texture_depth_2d;
@group(0) @binding(4) var s: sampler;
@group(0) @binding(5) var sc: sampler_comparison;
@group(0) @binding(6) var tu: texture_2d<u32>;
@fragment fn f(@location(0) uv: vec2f) -> @location(0) vec4f {
  var c = textureSample(t2, s, uv, vec2i(1, -1));
  c += textureSampleLevel(ta, s, uv, 1, 0.0);
  c += textureSampleBias(tc, s, vec3f(uv, 1.0), 0.5);
  c += textureSampleGrad(t2, s, uv, vec2f(0.1), vec2f(0.1));
  let d = textureSampleCompare(td, sc, uv, 0.5) + textureSampleCompareLevel(td, sc, uv, 0.5);
  let dims = textureDimensions(t2, 0);
  let texel = textureLoad(tu, vec2i(0), 0);
  let g = textureGather(1, t2, s, uv);
  return c * d + vec4f(f32(dims.x), f32(texel.x), f32(textureNumLevels(t2)), 1.0) + g;
}""")
valid("uniform layout with padding", """struct Light { pos: vec3f, range: f32, colour: vec4f }
struct Globals { count: u32, @align(16) lights: array<Light, 4>, @size(16) fog: f32, tail: vec2f }
@group(0) @binding(0) var<uniform> g: Globals;
@fragment fn f() -> @location(0) vec4f { return g.lights[g.count].colour * g.fog; }""")
valid("vertex with instance", """struct In { @location(0) p: vec2f, @location(1) @interpolate(flat) tint: vec4<u32>, @builtin(instance_index) inst: u32 }
struct Out { @builtin(position) @invariant pos: vec4f, @location(0) @interpolate(linear, centroid) c: vec4f }
@vertex fn v(i: In) -> Out { return Out(vec4f(i.p + f32(i.inst), 0.0, 1.0), vec4f(i.tint) / 255.0); }""")
valid("fragment depth and mask", """struct FOut { @location(0) c: vec4f, @builtin(frag_depth) d: f32, @builtin(sample_mask) m: u32 }
@fragment fn f(@builtin(front_facing) ff: bool, @builtin(position) p: vec4f) -> FOut {
  return FOut(select(vec4f(0.0), vec4f(1.0), ff), p.z, 1u);
}""")
valid("many small functions", "\n".join(
    [f"fn h{i}(x: f32) -> f32 {{ return x * {i}.0 + 1.0; }}" for i in range(40)] +
    ["fn all_of(x: f32) -> f32 { return " + " + ".join(f"h{i}(x)" for i in range(40)) + "; }"]))
valid("const arrays indexed at run time", """const table = array<f32, 4>(0.0, 0.25, 0.5, 1.0);
fn f(i: u32) -> f32 { return table[i & 3u]; }""")
valid("abstract arithmetic", "const big = 0x7fffffff * 2; const f = big / 3.0; fn g() -> f32 { return f32(big) + f; }")
valid("workgroup uniform load", """var<workgroup> n: u32;
@compute @workgroup_size(4) fn c(@builtin(local_invocation_index) i: u32) {
  if i == 0u { n = 5u; }
  if workgroupUniformLoad(&n) > 0u { workgroupBarrier(); }
}""")
valid("storage read in vertex", """@group(0) @binding(0) var<storage> pts: array<vec4f>;
@vertex fn v(@builtin(vertex_index) i: u32) -> @builtin(position) vec4f { return pts[i]; }""")
valid("modf and frexp", "fn f(x: f32) -> f32 { let m = modf(x); let e = frexp(vec2f(x)); return m.fract + m.whole + e.fract.x + f32(e.exp.y); }")
valid("increment and compound assign", "fn f() -> u32 { var a = 1u; a++; a--; a <<= 2u; a |= 1u; a *= 3u; var v = vec2f(1.0); v *= 2.0; v += vec2f(1.0); return a + u32(v.x); }")
valid("enable-free requires", "requires pointer_composite_access;\nfn f() {}")
valid("diagnostic directive", "diagnostic(off, derivative_uniformity);\n@fragment fn f(@location(0) x: f32) -> @location(0) vec4f { if x > 0.5 { return vec4f(dpdx(x)); } return vec4f(); }")
valid("diagnostic attribute on a function", "@diagnostic(off, derivative_uniformity)\n@fragment fn f(@location(0) x: f32) -> @location(0) vec4f { if x > 0.5 { return vec4f(dpdx(x)); } return vec4f(); }")
valid("else if chain", "fn f(x: i32) -> i32 { if x < 0 { return -1; } else if x == 0 { return 0; } else { return 1; } }")
valid("bitcast and packing", "fn f(x: f32) -> u32 { return bitcast<u32>(x) ^ pack2x16float(vec2f(x)) ^ dot4U8Packed(1u, 2u); }")
valid("structs of arrays in storage", """struct Particle { pos: vec3f, vel: vec3f }
struct System { count: u32, particles: array<Particle> }
@group(0) @binding(0) var<storage, read_write> sys: System;
@compute @workgroup_size(32) fn step(@builtin(global_invocation_id) id: vec3u) {
  if id.x >= sys.count { return; }
  sys.particles[id.x].pos += sys.particles[id.x].vel;
}""")

# game shaders with entry points: Dawn also takes pipelines built from our reflection of these
valid("sprite batch", """struct Camera { viewProj: mat4x4f }
@group(0) @binding(0) var<uniform> camera: Camera;
@group(1) @binding(0) var atlas: texture_2d<f32>;
@group(1) @binding(1) var atlasSampler: sampler;
struct VIn { @location(0) pos: vec2f, @location(1) uv: vec2f, @location(2) colour: vec4f }
struct VOut { @builtin(position) pos: vec4f, @location(0) uv: vec2f, @location(1) colour: vec4f }
@vertex fn vs(v: VIn) -> VOut { return VOut(camera.viewProj * vec4f(v.pos, 0.0, 1.0), v.uv, v.colour); }
@fragment fn fs(i: VOut) -> @location(0) vec4f {
  let c = textureSample(atlas, atlasSampler, i.uv) * i.colour;
  if c.a < 0.01 { discard; }
  return c;
}""")
valid("signed distance text", """@group(0) @binding(0) var glyphs: texture_2d<f32>;
@group(0) @binding(1) var smp: sampler;
@group(0) @binding(2) var<uniform> style: vec4f;
struct VOut { @builtin(position) pos: vec4f, @location(0) uv: vec2f }
@vertex fn vs(@location(0) p: vec4f) -> VOut { return VOut(vec4f(p.xy, 0.0, 1.0), p.zw); }
@fragment fn fs(i: VOut) -> @location(0) vec4f {
  let d = textureSample(glyphs, smp, i.uv).r;
  let w = fwidth(d);
  let a = smoothstep(0.5 - w, 0.5 + w, d);
  return vec4f(style.rgb, style.a * a);
}""")
valid("full-screen blur", """@group(0) @binding(0) var src: texture_2d<f32>;
@group(0) @binding(1) var lin: sampler;
struct Params { direction: vec2f, radius: f32, _pad: f32 }
@group(0) @binding(2) var<uniform> params: Params;
struct VOut { @builtin(position) pos: vec4f, @location(0) uv: vec2f }
@vertex fn vs(@builtin(vertex_index) i: u32) -> VOut {
  let uv = vec2f(f32((i << 1u) & 2u), f32(i & 2u));
  return VOut(vec4f(uv * 2.0 - 1.0, 0.0, 1.0), vec2f(uv.x, 1.0 - uv.y));
}
const weights = array<f32, 5>(0.227027, 0.1945946, 0.1216216, 0.054054, 0.016216);
@fragment fn fs(i: VOut) -> @location(0) vec4f {
  let texel = params.direction / vec2f(textureDimensions(src));
  var sum = textureSample(src, lin, i.uv) * weights[0];
  for (var k = 1; k < 5; k++) {
    let o = texel * f32(k) * params.radius;
    sum += textureSampleLevel(src, lin, i.uv + o, 0.0) * weights[k];
    sum += textureSampleLevel(src, lin, i.uv - o, 0.0) * weights[k];
  }
  return sum;
}""")
valid("lit mesh", """struct Scene { viewProj: mat4x4f, lightDir: vec3f, ambient: f32 }
struct Model { world: mat4x4f, normal: mat3x3f }
@group(0) @binding(0) var<uniform> scene: Scene;
@group(1) @binding(0) var<uniform> model: Model;
@group(1) @binding(1) var albedo: texture_2d<f32>;
@group(1) @binding(2) var smp: sampler;
struct VIn { @location(0) pos: vec3f, @location(1) normal: vec3f, @location(2) uv: vec2f }
struct VOut { @builtin(position) pos: vec4f, @location(0) n: vec3f, @location(1) uv: vec2f }
@vertex fn vs(v: VIn) -> VOut {
  return VOut(scene.viewProj * model.world * vec4f(v.pos, 1.0), model.normal * v.normal, v.uv);
}
@fragment fn fs(i: VOut) -> @location(0) vec4f {
  let l = max(dot(normalize(i.n), -scene.lightDir), 0.0) + scene.ambient;
  return vec4f(textureSample(albedo, smp, i.uv).rgb * l, 1.0);
}""")
valid("shadow map compare", """@group(0) @binding(0) var shadow: texture_depth_2d;
@group(0) @binding(1) var cmp: sampler_comparison;
@group(0) @binding(2) var<uniform> lightViewProj: mat4x4f;
struct VOut { @builtin(position) pos: vec4f, @location(0) world: vec3f }
@vertex fn vs(@location(0) p: vec3f) -> VOut { return VOut(lightViewProj * vec4f(p, 1.0), p); }
@fragment fn fs(i: VOut) -> @location(0) vec4f {
  let s = lightViewProj * vec4f(i.world, 1.0);
  let uv = s.xy / s.w * vec2f(0.5, -0.5) + 0.5;
  let lit = textureSampleCompare(shadow, cmp, uv, s.z / s.w - 0.005);
  return vec4f(vec3f(lit), 1.0);
}""")
valid("particle update", """struct Particle { pos: vec2f, vel: vec2f, life: f32, size: f32 }
struct Sim { dt: f32, gravity: f32, count: u32, seed: u32 }
@group(0) @binding(0) var<storage, read_write> particles: array<Particle>;
@group(0) @binding(1) var<uniform> sim: Sim;
fn hash(x: u32) -> u32 { var h = x * 747796405u + 2891336453u; h = ((h >> ((h >> 28u) + 4u)) ^ h) * 277803737u; return (h >> 22u) ^ h; }
@compute @workgroup_size(64) fn update(@builtin(global_invocation_id) id: vec3u) {
  let i = id.x;
  if i >= sim.count { return; }
  var p = particles[i];
  p.vel.y -= sim.gravity * sim.dt;
  p.pos += p.vel * sim.dt;
  p.life -= sim.dt;
  if p.life <= 0.0 {
    let r = hash(i ^ sim.seed);
    p = Particle(vec2f(0.0), vec2f(f32(r & 255u) / 128.0 - 1.0, 2.0), 1.0, 0.05);
  }
  particles[i] = p;
}""")
valid("histogram with atomics", """@group(0) @binding(0) var image: texture_2d<f32>;
@group(0) @binding(1) var<storage, read_write> bins: array<atomic<u32>, 256>;
var<workgroup> local: array<atomic<u32>, 256>;
@compute @workgroup_size(8, 16) fn main(@builtin(global_invocation_id) id: vec3u, @builtin(local_invocation_index) li: u32) {
  atomicStore(&local[li], 0u);
  atomicStore(&local[li + 128u], 0u);
  workgroupBarrier();
  let size = textureDimensions(image);
  if all(id.xy < size) {
    let c = textureLoad(image, id.xy, 0);
    let luma = dot(c.rgb, vec3f(0.2126, 0.7152, 0.0722));
    atomicAdd(&local[u32(clamp(luma, 0.0, 1.0) * 255.0)], 1u);
  }
  workgroupBarrier();
  atomicAdd(&bins[li], atomicLoad(&local[li]));
  atomicAdd(&bins[li + 128u], atomicLoad(&local[li + 128u]));
}""")
valid("reduction with overrides", """override blockSize: u32 = 64u;
@group(0) @binding(0) var<storage, read> input: array<f32>;
@group(0) @binding(1) var<storage, read_write> output: array<f32>;
var<workgroup> partial: array<f32, blockSize>;
@compute @workgroup_size(blockSize) fn reduce(@builtin(local_invocation_index) li: u32, @builtin(workgroup_id) wg: vec3u) {
  partial[li] = input[wg.x * blockSize + li];
  workgroupBarrier();
  for (var stride = blockSize / 2u; stride > 0u; stride /= 2u) {
    if li < stride { partial[li] += partial[li + stride]; }
    workgroupBarrier();
  }
  if li == 0u { output[wg.x] = partial[0]; }
}""")
valid("tile map with integer texture", """@group(0) @binding(0) var tiles: texture_2d<u32>;
@group(0) @binding(1) var sheet: texture_2d_array<f32>;
@group(0) @binding(2) var smp: sampler;
struct VOut { @builtin(position) pos: vec4f, @location(0) cell: vec2f }
@vertex fn vs(@location(0) p: vec2f, @location(1) cell: vec2f) -> VOut { return VOut(vec4f(p, 0.0, 1.0), cell); }
@fragment fn fs(i: VOut) -> @location(0) vec4f {
  let tile = textureLoad(tiles, vec2u(i.cell), 0).r;
  return textureSampleLevel(sheet, smp, fract(i.cell), tile, 0.0);
}""")
valid("skybox cube", """@group(0) @binding(0) var sky: texture_cube<f32>;
@group(0) @binding(1) var smp: sampler;
@group(0) @binding(2) var<uniform> invViewProj: mat4x4f;
struct VOut { @builtin(position) pos: vec4f, @location(0) dir: vec3f }
@vertex fn vs(@builtin(vertex_index) i: u32) -> VOut {
  let p = vec2f(f32(i % 2u) * 4.0 - 1.0, f32(i / 2u) * 4.0 - 1.0);
  let w = invViewProj * vec4f(p, 1.0, 1.0);
  return VOut(vec4f(p, 1.0, 1.0), w.xyz / w.w);
}
@fragment fn fs(i: VOut) -> @location(0) vec4f { return textureSample(sky, smp, normalize(i.dir)); }""")
valid("two colour targets", """struct FOut { @location(0) colour: vec4f, @location(1) @interpolate(flat) id: vec4<u32> }
struct VOut { @builtin(position) pos: vec4f, @location(0) @interpolate(flat, either) id: u32 }
@vertex fn vs(@location(0) p: vec4f, @builtin(instance_index) inst: u32) -> VOut { return VOut(p, inst); }
@fragment fn fs(i: VOut) -> FOut { return FOut(vec4f(1.0), vec4u(i.id, 0u, 0u, 1u)); }""")
valid("depth only pass", """@group(0) @binding(0) var<uniform> mvp: mat4x4f;
@vertex fn vs(@location(0) p: vec3f) -> @builtin(position) vec4f { return mvp * vec4f(p, 1.0); }""")
valid("colour grading", """@group(0) @binding(0) var scene: texture_2d<f32>;
@group(0) @binding(1) var lut: texture_3d<f32>;
@group(0) @binding(2) var lin: sampler;
struct VOut { @builtin(position) pos: vec4f, @location(0) uv: vec2f }
@vertex fn vs(@location(0) p: vec4f) -> VOut { return VOut(vec4f(p.xy, 0.0, 1.0), p.zw); }
@fragment fn fs(i: VOut) -> @location(0) vec4f {
  let c = textureSample(scene, lin, i.uv);
  let graded = textureSampleLevel(lut, lin, saturate(c.rgb), 0.0).rgb;
  return vec4f(mix(c.rgb, graded, 0.8), c.a);
}""")
valid("instanced with storage transforms", """struct Instance { world: mat4x4f, tint: vec4f }
@group(0) @binding(0) var<storage, read> instances: array<Instance>;
@group(0) @binding(1) var<uniform> viewProj: mat4x4f;
struct VOut { @builtin(position) pos: vec4f, @location(0) tint: vec4f }
@vertex fn vs(@location(0) p: vec3f, @builtin(instance_index) i: u32) -> VOut {
  let inst = instances[i];
  return VOut(viewProj * inst.world * vec4f(p, 1.0), inst.tint);
}
@fragment fn fs(@location(0) tint: vec4f) -> @location(0) vec4f { return tint; }""")

# ---- invalid modules: lexing ----
invalid("bad character", "fn f() { let x = 1 $ 2; }", "invalid character")
invalid("unterminated comment", "fn f() {}\n/* open", "unterminated block comment")
invalid("i32 literal too large", "const x = 2147483648i;", "cannot be represented as 'i32'")
invalid("abstract int too large", "const x = 9223372036854775808;", "abstract-int")
invalid("float literal too large", "const x = 1e39f;", "'f32'")
invalid("leading zero", "const x = 012;", "leading zero")
invalid("f16 literal", "const x = 1h;", "f16")
# parsing
invalid("missing semicolon", "const x = 1\nconst y = 2;", "expected ';'")
invalid("module let", "let x = 1;", "module-scope 'let'")
invalid("reserved word", "fn f() { let class = 1; }", "reserved word")
invalid("keyword as name", "fn f() { var loop = 1; }", "keyword")
invalid("double underscore", "const __x = 1;", "underscores")
invalid("break if outside continuing", "fn f() { loop { break if true; } }", "break if")
invalid("continuing not last", "fn f() { loop { continuing { } let x = 1; } }", "continuing")
invalid("missing brace", "fn f() {", "'}'")
invalid("mixed bitwise", "fn f() { let x = 1 & 2 | 3; }", "requires parenthesis")
invalid("mixed logical", "const x = true && false || true;", "requires parenthesis")
invalid("directive after declaration", "const x = 1;\nenable f16;", "directives")
invalid("unknown extension", "enable foo;", "unknown extension")
valid("double negation", "fn f() { var x = 1; let y = --x; }")
invalid("function named like a type", "fn f32(x: f32) -> f32 { return x; }", "cyclic dependency")
# names and types
invalid("unresolved value", "fn f() -> i32 { return y; }", "unresolved value 'y'")
invalid("unresolved type", "var<private> x: flaot;", "unresolved type 'flaot'")
invalid("redeclaration", "const a = 1;\nconst a = 2;", "redeclaration")
invalid("type mismatch", "fn f() { var x: i32 = 1.5; }", "cannot convert")
invalid("u32 from negative", "const x: u32 = -1;", "cannot be represented as 'u32'")
invalid("no matching operator", "fn f() { let x = vec2f(1.0) + vec3f(1.0); }", "no matching overload")
invalid("assign to let", "fn f() { let x = 1; x = 2; }", "cannot assign to let")
invalid("missing return", "fn f() -> i32 { if true { return 1; } }", "missing return")
invalid("wrong argument count", "fn g(a: i32) {} fn f() { g(); }", "too few arguments")
invalid("no builtin overload", "fn f() { let x = sqrt(1i); }", "no matching call to sqrt")
invalid("struct member not found", "struct S { a: f32 }\nfn f(s: S) -> f32 { return s.b; }", "not found")
invalid("swizzle out of range", "fn f(v: vec2f) -> f32 { return v.z; }", "swizzle")
invalid("constant index out of bounds", "fn f() -> f32 { var a: array<f32, 4>; return a[4]; }", "out of bounds")
invalid("array count zero", "var<private> a: array<f32, 0>;", "greater than 0")
invalid("must use", "fn f() { max(1, 2); }", "must_use")
invalid("break outside loop", "fn f() { break; }", "break statement")
invalid("continue in continuing", "fn f() { loop { continuing { continue; } } }", "continue")
invalid("recursion", "fn f() { f(); }", "cyclic dependency")
invalid("cyclic constants", "const a = b;\nconst b = a;", "cyclic dependency")
invalid("const_assert failed", "const_assert 1 > 2;", "const assertion failed")
invalid("switch without default", "fn f(x: i32) { switch x { case 1 { } } }", "default")
invalid("duplicate case", "fn f(x: i32) { switch x { case 1, 1 { } default { } } }", "duplicate")
invalid("call entry point", "@fragment fn e() -> @location(0) vec4f { return vec4f(); }\nfn f() { _ = e(); }", "entry point")
invalid("assign to uniform", "@group(0) @binding(0) var<uniform> u: vec4f;\nfn f() { u = vec4f(); }", "read-only")
invalid("address of vector component", "fn f() { var v = vec2f(); let p = &v.x; }", "vector component")
invalid("if condition not bool", "fn f() { if 1 { } }", "bool")
invalid("runtime array in function", "fn f() { var a: array<f32>; }", "constructible")
invalid("too many swizzle letters", "fn f(v: vec4f) { _ = v.xyzwx; }", "swizzle")
invalid("mixed swizzle sets", "fn f(v: vec4f) { _ = v.xg; }", "swizzle")
# const-expression overflow and domains
valid("i32 arithmetic wraps", "const x = 2147483647i + 1i;\nconst_assert x == -2147483647i - 1i;")
invalid("i32 conversion overflow", "const x: i32 = 2147483647 + 1;", "cannot be represented as 'i32'")
invalid("abstract mul overflow", "const x = 9223372036854775807 * 2;", "abstract-int")
invalid("division by zero", "const x = 1 / 0;", "division by zero")
invalid("shift too far", "const x = 1u << 32u;", "shift amount")
invalid("float overflow", "const x = 3e38f * 10.0f;", "cannot be represented as 'f32'")
invalid("sqrt of negative", "const x = sqrt(-1.0);", "sqrt")
invalid("bad clamp bounds", "const x = clamp(1, 3, 2);", "clamp")
invalid("abstract float to f32 overflow", "const x: f32 = 1e300;", "cannot be represented as 'f32'")
valid("negating the smallest abstract int", "const x = -(-9223372036854775807 - 1);")
# address spaces, layout and bindings
invalid("module var without space", "var x: f32;", "address space")
valid("uniform array of scalars", "@group(0) @binding(0) var<uniform> u: array<f32, 4>;")
valid("uniform nested struct at offset 4", "struct I { x: f32 }\nstruct O { a: f32, b: I }\n@group(0) @binding(0) var<uniform> u: O;")
invalid("runtime array not last", "struct S { a: array<f32>, b: f32 }", "last member")
invalid("resource without binding", "@group(0) var<uniform> u: vec4f;", "@group and @binding")
invalid("storage write access", "@group(0) @binding(0) var<storage, write> s: array<f32>;", "write")
invalid("duplicate binding in entry point", "@group(0) @binding(1) var<uniform> a: vec4f;\n@group(0) @binding(1) var<uniform> b: vec4f;\n@fragment fn f() -> @location(0) vec4f { return a + b; }", "same resource binding")
invalid("atomics in read-only storage", "@group(0) @binding(0) var<storage> a: atomic<u32>;", "read_write")
invalid("private with binding", "@group(0) @binding(0) var<private> p: f32;", "non-resource")
invalid("bad align", "struct S { @align(3) a: f32 }", "power of two")
invalid("size too small", "struct S { @size(2) a: f32 }", "@size")
# entry points and IO
invalid("vertex without position", "@vertex fn v() -> @location(0) vec4f { return vec4f(); }", "position")
invalid("compute without workgroup size", "@compute fn c() {}", "workgroup_size")
invalid("missing IO attribute", "@fragment fn f(x: vec4f) -> @location(0) vec4f { return x; }", "missing entry point IO")
invalid("integer output not flat", "@vertex fn v() -> @location(0) u32 { return 1u; }", "flat")
invalid("builtin wrong type", "@vertex fn v(@builtin(vertex_index) i: i32) -> @builtin(position) vec4f { return vec4f(); }", "vertex_index")
invalid("builtin wrong stage", "@fragment fn f(@builtin(vertex_index) i: u32) -> @location(0) vec4f { return vec4f(); }", "vertex_index")
invalid("duplicate location", "struct O { @location(0) a: vec4f, @location(0) b: vec4f }\n@fragment fn f() -> O { return O(); }", "multiple times")
invalid("workgroup size zero", "@compute @workgroup_size(0) fn c() {}", "at least 1")
invalid("two stages", "@vertex @fragment fn f() -> @builtin(position) vec4f { return vec4f(); }", "stage")
invalid("workgroup variable in a fragment stage", "var<workgroup> a: f32;\n@fragment fn f() -> @location(0) vec4f { return vec4f(a); }", "cannot be used by fragment pipeline stage")
invalid("read-write storage in a vertex stage", "@group(0) @binding(0) var<storage, read_write> a: array<vec4f>;\n@vertex fn v() -> @builtin(position) vec4f { return a[0]; }", "cannot be used by vertex pipeline stage")
invalid("workgroup variable used by a helper of a vertex stage", "var<workgroup> w: vec4f;\nfn helper() -> vec4f { return w; }\n@vertex fn v() -> @builtin(position) vec4f { return helper(); }", "cannot be used by vertex pipeline stage")
invalid("derivative in a vertex stage", "@vertex fn v() -> @builtin(position) vec4f {\n  let x = dpdx(1.0);\n  return vec4f(x);\n}", "vertex pipeline stage")
invalid("barrier in a fragment stage", "@fragment fn f() -> @location(0) vec4f {\n  workgroupBarrier();\n  return vec4f();\n}", "fragment pipeline stage")
invalid("derivative in a helper of a compute stage", "fn g(x: f32) -> f32 { return dpdx(x); }\n@compute @workgroup_size(1) fn c() {\n  _ = g(1.0);\n}", "compute pipeline stage")
invalid("discard in a helper of a vertex stage", "fn g() { discard; }\n@vertex fn v() -> @builtin(position) vec4f {\n  g();\n  return vec4f();\n}", "vertex pipeline stage")
invalid("sampling in a compute stage", "@group(0) @binding(0) var t: texture_2d<f32>;\n@group(0) @binding(1) var s: sampler;\n@compute @workgroup_size(1) fn c() {\n  _ = textureSample(t, s, vec2f());\n}", "compute pipeline stage")
invalid("discard does not end a vertex stage", "@vertex fn v() -> @builtin(position) vec4f {\n  discard;\n}", "missing return")
# device limits are the pipeline's to check: the modules themselves are valid
valid("location 8 of a fragment output", "@fragment fn f() -> @location(8) vec4f { return vec4f(); }", pipeline=False)
valid("location 16 of a vertex input", "@vertex fn v(@location(16) x: vec4f) -> @builtin(position) vec4f { return x; }", pipeline=False)
valid("group 4", "@group(4) @binding(0) var<uniform> u: vec4f;\n@fragment fn f() -> @location(0) vec4f { return u; }", pipeline=False)
valid("workgroup size 512", "@compute @workgroup_size(512) fn c() {}", pipeline=False)
valid("32 KiB of workgroup storage", "var<workgroup> a: array<f32, 8192>;\n@compute @workgroup_size(1) fn c() { a[0] = 1.0; }", pipeline=False)
# uniformity
invalid("barrier under a non-uniform condition", "@compute @workgroup_size(4) fn c(@builtin(local_invocation_index) i: u32) {\n  if i > 0u { workgroupBarrier(); }\n}", "uniform control flow")
invalid("derivative under a varying condition", "@fragment fn f(@location(0) x: f32) -> @location(0) vec4f {\n  if x > 0.5 { return vec4f(dpdx(x)); }\n  return vec4f();\n}", "uniform control flow")
invalid("barrier in helper called non-uniformly", "fn g() { workgroupBarrier(); }\n@compute @workgroup_size(4) fn c(@builtin(local_invocation_index) i: u32) {\n  if i == 0u { g(); }\n}", "uniform control flow")
invalid("barrier after a non-uniform return", "@compute @workgroup_size(4) fn c(@builtin(local_invocation_index) i: u32) {\n  if i > 0u { return; }\n  workgroupBarrier();\n}", "uniform control flow")
invalid("barrier in a loop with a non-uniform break", "@compute @workgroup_size(4) fn c(@builtin(local_invocation_index) i: u32) {\n  loop { if i > 1u { break; }\n  workgroupBarrier(); }\n}", "uniform control flow")
invalid("sampling under a storage value", """@group(0) @binding(0) var t: texture_2d<f32>;
@group(0) @binding(1) var s: sampler;
@group(0) @binding(2) var<storage, read_write> flag: u32;
@fragment fn f() -> @location(0) vec4f {
  var c = vec4f();
  if flag == 1u { c = textureSample(t, s, vec2f()); }
  return c;
}""", "uniform control flow")
invalid("parameter that must be uniform", "fn g(b: bool) { if b { workgroupBarrier(); } }\n@compute @workgroup_size(4) fn c(@builtin(local_invocation_index) i: u32) {\n  g(i == 0u);\n}", "uniform control flow")
valid("variable made non-uniform only after the loop", "@compute @workgroup_size(4) fn c(@builtin(local_invocation_index) i: u32) {\n  var n = 0u;\n  for (var k = 0u; k < n; k++) { workgroupBarrier(); }\n  n = i;\n}")
invalid("variable made non-uniform in the loop", "@compute @workgroup_size(4) fn c(@builtin(local_invocation_index) i: u32) {\n  var n = 0u;\n  for (var k = 0u; k < n; k++) { workgroupBarrier(); n = i; }\n}", "uniform control flow")
valid("barrier under a uniform buffer condition", "@group(0) @binding(0) var<uniform> u: u32;\n@compute @workgroup_size(4) fn c() { if u > 0u { workgroupBarrier(); } }")
valid("barrier under a workgroup id condition", "@compute @workgroup_size(4) fn c(@builtin(workgroup_id) w: vec3u) { if w.x > 0u { workgroupBarrier(); } }")
valid("barrier with a uniform argument", "fn g(b: bool) { if b { workgroupBarrier(); } }\n@compute @workgroup_size(4) fn c() { g(true); }")
valid("non-uniform value without control flow", "@compute @workgroup_size(4) fn c(@builtin(local_invocation_index) i: u32) { let x = i * 2u; workgroupBarrier(); _ = x; }")

# ---- constant evaluation: each case asserts its value, so Dawn accepting it confirms the value ----
CONST_EVAL = [
    ("1 + 2", "3"),
    ("-2147483647i - 1i", "i32(-2147483647) - 1i"),
    ("0xFFFFFFFFu + 0u", "4294967295u"),
    ("7 / -2", "-3"),
    ("7 % -2", "1"),
    ("-7 % 2", "-1"),
    ("1.0f / 3.0f", "0.3333333432674407958984375f"),
    ("1.0 / 3.0", "0.333333333333333314829616256247390992939472198486328125"),
    ("5.5 % 2.0", "1.5"),
    ("1u << 31u", "2147483648u"),
    ("-8i >> 1u", "-4i"),
    ("~0u", "4294967295u"),
    ("2147483647i * 2i", "-2i"),
    ("0u - 1u", "4294967295u"),
    ("abs(-3)", "3"),
    ("abs(-2147483647i - 1i)", "-2147483647i - 1i"),
    ("max(2u, 5u)", "5u"),
    ("clamp(5, 0, 3)", "3"),
    ("sqrt(2.0)", "1.4142135623730951"),
    ("sqrt(2.0f)", "1.41421353816986083984375f"),
    ("countOneBits(0xF0F0u)", "8u"),
    ("reverseBits(1u)", "2147483648u"),
    ("firstLeadingBit(-1i)", "-1i"),
    ("firstLeadingBit(0x10i)", "4i"),
    ("firstLeadingBit(-16i)", "3i"),
    ("firstTrailingBit(0u)", "4294967295u"),
    ("countLeadingZeros(1u)", "31u"),
    ("countTrailingZeros(8i)", "3i"),
    ("extractBits(0xF0u, 4u, 4u)", "15u"),
    ("extractBits(0x80i, 4u, 4u)", "-8i"),
    ("insertBits(0u, 7u, 4u, 3u)", "112u"),
    ("dot(vec3(1, 2, 3), vec3(4, 5, 6))", "32"),
    ("length(vec2(3.0, 4.0))", "5.0"),
    ("distance(vec2(1.0, 1.0), vec2(4.0, 5.0))", "5.0"),
    ("cross(vec3(1.0, 0.0, 0.0), vec3(0.0, 1.0, 0.0))", "vec3(0.0, 0.0, 1.0)"),
    ("determinant(mat2x2(1.0, 2.0, 3.0, 4.0))", "-2.0"),
    ("determinant(mat3x3(2.0, 0.0, 0.0, 0.0, 3.0, 0.0, 1.0, 1.0, 4.0))", "24.0"),
    ("(mat2x2(1.0, 2.0, 3.0, 4.0) * vec2(1.0, 1.0))", "vec2(4.0, 6.0)"),
    ("(vec2(1.0, 1.0) * mat2x2(1.0, 2.0, 3.0, 4.0))", "vec2(3.0, 7.0)"),
    ("transpose(mat2x3(1.0, 2.0, 3.0, 4.0, 5.0, 6.0))[1]", "vec2(2.0, 5.0)"),
    ("pack4x8unorm(vec4f(1.0, 0.0, 0.5, 1.0))", "0xFF8000FFu"),
    ("pack4x8snorm(vec4f(1.0, -1.0, 0.5, 0.0))", "0x0040817Fu"),
    ("pack2x16snorm(vec2f(-1.0, 1.0))", "0x7FFF8001u"),
    ("unpack4x8unorm(0xFF00u)", "vec4f(0.0, 1.0, 0.0, 0.0)"),
    ("bitcast<u32>(1.0f)", "0x3F800000u"),
    ("bitcast<f32>(0x40000000u)", "2.0f"),
    ("bitcast<i32>(0xFFFFFFFFu)", "-1i"),
    ("select(1, 2, true)", "2"),
    ("select(vec2(1, 2), vec2(3, 4), vec2(true, false))", "vec2(3, 2)"),
    ("u32(3.9)", "3u"),
    ("i32(-3.9)", "-3i"),
    ("u32(-1.5f)", "0u"),
    ("i32(3e9f)", "2147483520i"),
    ("u32(-1i)", "4294967295u"),
    ("f32(16777217)", "16777216.0f"),
    ("bool(2u)", "true"),
    ("vec3(1, 2, 3).zy", "vec2(3, 2)"),
    ("array(1, 2, 3)[2]", "3"),
    ("ldexp(1.0, 10)", "1024.0"),
    ("smoothstep(0.0, 1.0, 0.25)", "0.15625"),
    ("step(0.5, 0.4)", "0.0"),
    ("fract(-1.25)", "0.75"),
    ("round(2.5)", "2.0"),
    ("round(-3.5)", "-4.0"),
    ("trunc(-1.5)", "-1.0"),
    ("sign(-3)", "-1"),
    ("min(vec2(1, 5), vec2(3, 2))", "vec2(1, 2)"),
    ("mix(0.0, 10.0, 0.25)", "2.5"),
    ("quantizeToF16(1.0001f)", "1.0f"),
    ("quantizeToF16(1.0009f)", "1.0f"),
    ("modf(-2.75f).fract", "-0.75f"),
    ("modf(vec2f(2.5, -1.25)).whole", "vec2f(2.0, -1.0)"),
    ("frexp(12.0f).exp", "4i"),
    ("frexp(vec2f(12.0, -0.375)).fract", "vec2f(0.75, -0.75)"),
    ("quantizeToF16(-3.14159f)", "-3.140625f"),
    ("degrees(3.141592653589793)", "180.0"),
    ("exp2(10.0)", "1024.0"),
    ("0x1p-1074 * 2.0", "0x1p-1073"),
    ("(true && false) || true", "true"),
    ("pack2x16float(vec2f(1.0, -2.5))", "0xC1003C00u"),
    ("unpack2x16float(0x3C00C100u)", "vec2f(-2.5, 1.0)"),
    ("pack2x16float(vec2f(0.0001, 65504.0))", "0x7BFF068Du"),
    ("unpack2x16float(0x00000001u)", "vec2f(0x1p-24, 0.0)"),
    ("pack4xI8(vec4i(-1, 2, 300, -129))", "0x7F2C02FFu"),
    ("pack4xU8Clamp(vec4u(1u, 255u, 256u, 7u))", "0x07FFFF01u"),
    ("pack4xI8Clamp(vec4i(-200, 200, 5, -5))", "0xFB057F80u"),
    ("unpack4xI8(0x80FF7F01u)", "vec4i(1, 127, -1, -128)"),
    ("unpack4xU8(0x80FF7F01u)", "vec4u(1u, 127u, 255u, 128u)"),
    ("dot4I8Packed(0xFF020304u, 0x01020304u)", "28i"),
    ("dot4U8Packed(0xFF020304u, 0x01020304u)", "284u"),
]


def const_source(expr, expected):
    vector = expected.startswith("vec")
    cond = f"all(({expr}) == ({expected}))" if vector else f"({expr}) == ({expected})"
    return f"const_assert {cond};"


for expr, expected in CONST_EVAL:
    valid("const " + expr, const_source(expr, expected))

# ---- generated cases: every built-in over its overloads, every operator over scalar, vector and
# matrix operands, control-flow shapes, address spaces and access modes. Each generated case says
# what the table expects; Dawn's verdict is what the test holds us to, and a case whose expectation
# Dawn contradicts points at a mistake in the tables below.
SCALARS = ["f32", "i32", "u32", "bool"]
SHORT = {"f32": "f", "i32": "i", "u32": "u"}


def vec(n, s):
    if n == 1:
        return s
    return f"vec{n}{SHORT[s]}" if s in SHORT else f"vec{n}<{s}>"


def fam(*scalars, widths=(1, 2, 3, 4)):
    return [vec(n, s) for s in scalars for n in widths]


def width(t):
    return int(t[3]) if t.startswith("vec") else 1


def elem(t):
    if t.startswith("vec"):
        return {"f": "f32", "i": "i32", "u": "u32"}.get(t[4:], t[5:-1])
    return t


def with_elem(t, s):
    return vec(width(t), s)


def gen(name, source, ok, message=""):
    if ok:
        valid(name, source)
    else:
        invalid(name, source, message)


def call_case(fn, args, ok, template=""):
    params = ", ".join(f"{chr(97 + i)}: {t}" for i, t in enumerate(args))
    call = f"{fn}{template}({', '.join(chr(97 + i) for i in range(len(args)))})"
    gen(f"builtin {fn}{template}({', '.join(args)})", f"fn f({params}) {{\n  _ = {call};\n}}", ok)


F, I, U, B = fam("f32"), fam("i32"), fam("u32"), fam("bool")
FV = fam("f32", widths=(2, 3, 4))
PROBES = ["f32", "i32", "u32", "bool", "vec2f", "vec3f", "vec4f", "vec2i", "vec3u", "vec4i", "vec4u", "vec2<bool>",
          "mat2x2f"]
# name -> list of valid argument tuples
OVERLOADS = {}
for fn in ["acos", "acosh", "asin", "asinh", "atan", "atanh", "ceil", "cos", "cosh", "degrees", "exp", "exp2",
           "floor", "fract", "inverseSqrt", "log", "log2", "quantizeToF16", "radians", "round", "saturate", "sin",
           "sinh", "sqrt", "tan", "tanh", "trunc", "frexp", "modf", "dpdx", "dpdxCoarse", "dpdxFine", "dpdy",
           "dpdyCoarse", "dpdyFine", "fwidth", "fwidthCoarse", "fwidthFine", "length"]:
    OVERLOADS[fn] = [(t,) for t in F]
OVERLOADS["abs"] = [(t,) for t in F + I + U]
OVERLOADS["sign"] = [(t,) for t in F + I]
OVERLOADS["normalize"] = [(t,) for t in FV]
for fn in ["countLeadingZeros", "countOneBits", "countTrailingZeros", "firstLeadingBit", "firstTrailingBit",
           "reverseBits"]:
    OVERLOADS[fn] = [(t,) for t in I + U]
OVERLOADS["all"] = OVERLOADS["any"] = [(t,) for t in B]
for fn in ["atan2", "pow", "step", "distance"]:
    OVERLOADS[fn] = [(t, t) for t in F]
OVERLOADS["min"] = OVERLOADS["max"] = [(t, t) for t in F + I + U]
OVERLOADS["clamp"] = [(t, t, t) for t in F + I + U]
OVERLOADS["fma"] = OVERLOADS["smoothstep"] = [(t, t, t) for t in F]
OVERLOADS["mix"] = [(t, t, t) for t in F] + [(t, t, "f32") for t in FV]
OVERLOADS["dot"] = [(t, t) for t in fam("f32", "i32", "u32", widths=(2, 3, 4))]
OVERLOADS["cross"] = [("vec3f", "vec3f")]
OVERLOADS["faceForward"] = [(t, t, t) for t in FV]
OVERLOADS["reflect"] = [(t, t) for t in FV]
OVERLOADS["refract"] = [(t, t, "f32") for t in FV]
OVERLOADS["ldexp"] = [(t, with_elem(t, "i32")) for t in F]
OVERLOADS["extractBits"] = [(t, "u32", "u32") for t in I + U]
OVERLOADS["insertBits"] = [(t, t, "u32", "u32") for t in I + U]
OVERLOADS["select"] = [(t, t, "bool") for t in F + I + U + B] + \
    [(t, t, with_elem(t, "bool")) for t in fam("f32", "i32", "u32", "bool", widths=(2, 3, 4))]
OVERLOADS["determinant"] = [(f"mat{n}x{n}f",) for n in (2, 3, 4)]
OVERLOADS["transpose"] = [(f"mat{c}x{r}f",) for c in (2, 3, 4) for r in (2, 3, 4)]
for fn in ["pack4x8snorm", "pack4x8unorm"]:
    OVERLOADS[fn] = [("vec4f",)]
for fn in ["pack2x16snorm", "pack2x16unorm", "pack2x16float"]:
    OVERLOADS[fn] = [("vec2f",)]
OVERLOADS["pack4xI8"] = OVERLOADS["pack4xI8Clamp"] = [("vec4i",)]
OVERLOADS["pack4xU8"] = OVERLOADS["pack4xU8Clamp"] = [("vec4u",)]
for fn in ["unpack4x8snorm", "unpack4x8unorm", "unpack2x16snorm", "unpack2x16unorm", "unpack2x16float",
           "unpack4xI8", "unpack4xU8"]:
    OVERLOADS[fn] = [("u32",)]
OVERLOADS["dot4U8Packed"] = OVERLOADS["dot4I8Packed"] = [("u32", "u32")]


def alternatives(t):
    """Wrong arguments for a slot of type t: its shape with other scalars, other widths, a matrix."""
    out = []
    if t.startswith("mat"):
        return ["f32", "vec4f", "mat2x3f" if t != "mat2x3f" else "mat3x3f"]
    for s in SCALARS:
        if s != elem(t):
            out.append(with_elem(t, s))
    for n in (1, 2, 3, 4):
        if n != width(t) and abs(n - width(t)) <= 2:
            out.append(vec(n, elem(t)))
    return out


for fn, tuples in OVERLOADS.items():
    good = set(tuples)
    for args in tuples:
        call_case(fn, list(args), True)
    tried = set(good)
    if len(tuples[0]) == 1:
        probes = [(p,) for p in PROBES + ["mat3x3f", "mat2x3f"]]
    else:
        # one argument at a time replaced in the overloads of f32, i32 and vec3f shapes
        probes = []
        for args in tuples:
            if width(args[0]) not in (1, 3) and not args[0].startswith("mat"):
                continue
            for k in range(len(args)):
                for alt in alternatives(args[k]):
                    probes.append(args[:k] + (alt,) + args[k + 1:])
    for args in probes:
        if args in tried:
            continue
        tried.add(args)
        call_case(fn, list(args), args in good)
    # arity: one argument short and one too many
    first = tuples[0]
    if len(first) > 1:
        call_case(fn, list(first[:-1]), False)
    call_case(fn, list(first) + [first[-1]], False)

# bitcast between 32-bit shapes
BIT32 = ["f32", "i32", "u32"]
for n in (1, 2, 3, 4):
    for src in BIT32:
        for dst in BIT32:
            call_case("bitcast", [vec(n, src)], True, f"<{vec(n, dst)}>")
for src, dst in [("bool", "u32"), ("u32", "bool"), ("vec2f", "vec3f"), ("vec4u", "u32"), ("u32", "vec2u"),
                 ("mat2x2f", "vec4f"), ("vec2<bool>", "vec2u"), ("f32", "vec2u")]:
    call_case("bitcast", [src], False, f"<{dst}>")

# a value built-in called as a statement: its result must be used
for fn, args in [("abs", "1.0"), ("max", "1, 2"), ("dot", "vec2f(), vec2f()"), ("pack4x8unorm", "vec4f()"),
                 ("bitcast<u32>", "1.0f"), ("select", "1, 2, true")]:
    invalid(f"builtin {fn} result ignored", f"fn f() {{\n  {fn}({args});\n}}")

# texture built-ins: the bindings below, then each call in a fragment shader
TEXTURE_BINDINGS = """@group(0) @binding(0) var t2: texture_2d<f32>;
@group(0) @binding(1) var t2u: texture_2d<u32>;
@group(0) @binding(2) var t2i: texture_2d<i32>;
@group(0) @binding(3) var ta: texture_2d_array<f32>;
@group(0) @binding(4) var tc: texture_cube<f32>;
@group(0) @binding(5) var t3: texture_3d<f32>;
@group(0) @binding(6) var td: texture_depth_2d;
@group(0) @binding(7) var tda: texture_depth_2d_array;
@group(0) @binding(8) var s: sampler;
@group(0) @binding(9) var sc: sampler_comparison;
@group(0) @binding(10) var t1: texture_1d<f32>;
@group(0) @binding(11) var tm: texture_multisampled_2d<f32>;
@group(0) @binding(12) var ts: texture_storage_2d<rgba8unorm, write>;
@group(0) @binding(13) var tca: texture_cube_array<f32>;
"""
TEXTURE_CALLS = [
    ("textureSample(t2, s, uv)", True), ("textureSample(t1, s, uv.x)", True), ("textureSample(t3, s, uvw)", True),
    ("textureSample(tc, s, uvw)", True), ("textureSample(ta, s, uv, 1)", True), ("textureSample(ta, s, uv, 1u)", True),
    ("textureSample(td, s, uv)", True), ("textureSample(tda, s, uv, 0)", True), ("textureSample(tca, s, uvw, 0)", True),
    ("textureSample(t2, s, uv, vec2i(1, 2))", True), ("textureSample(t2, s, uv, vec2i(8, -9))", False),
    ("textureSample(t2, s, uv, vec2i(i))", False), ("textureSample(t3, s, uvw, vec3i(1))", True),
    ("textureSample(tc, s, uvw, vec3i(1))", False), ("textureSample(t2u, s, uv)", False),
    ("textureSample(t2, sc, uv)", False), ("textureSample(t2, s, uvw)", False), ("textureSample(t2, s, vec2i(0))", False),
    ("textureSample(tm, s, uv)", False), ("textureSample(t2, s)", False), ("textureSample(ts, s, uv)", False),
    ("textureSampleBias(t2, s, uv, 0.5)", True), ("textureSampleBias(t2, s, uv, 1)", True),
    ("textureSampleBias(tc, s, uvw, 0.5)", True), ("textureSampleBias(td, s, uv, 0.5)", False),
    ("textureSampleBias(ta, s, uv, 0, 0.5, vec2i(1))", True),
    ("textureSampleLevel(t2, s, uv, 0.0)", True), ("textureSampleLevel(t2, s, uv, x)", True),
    ("textureSampleLevel(t2, s, uv, i)", False), ("textureSampleLevel(td, s, uv, i)", True),
    ("textureSampleLevel(td, s, uv, 0.0)", False), ("textureSampleLevel(t3, s, uvw, 1.0, vec3i(0))", True),
    ("textureSampleLevel(tca, s, uvw, 1, 0.0)", True),
    ("textureSampleGrad(t2, s, uv, uv, uv)", True), ("textureSampleGrad(tc, s, uvw, uvw, uvw)", True),
    ("textureSampleGrad(t2, s, uv, uvw, uv)", False),
    ("textureSampleCompare(td, sc, uv, 0.5)", True), ("textureSampleCompare(td, s, uv, 0.5)", False),
    ("textureSampleCompare(t2, sc, uv, 0.5)", False), ("textureSampleCompare(tda, sc, uv, 1, 0.5)", True),
    ("textureSampleCompareLevel(td, sc, uv, 0.5)", True), ("textureSampleCompareLevel(td, sc, uv, 0.5, vec2i(1))", True),
    ("textureSampleBaseClampToEdge(t2, s, uv)", True), ("textureSampleBaseClampToEdge(ta, s, uv)", False),
    ("textureGather(0, t2, s, uv)", True), ("textureGather(3, t2, s, uv)", True), ("textureGather(4, t2, s, uv)", False),
    ("textureGather(i, t2, s, uv)", False), ("textureGather(1u, tc, s, uvw)", True), ("textureGather(td, s, uv)", True),
    ("textureGather(t2, s, uv)", False), ("textureGather(0, t2u, s, uv)", True), ("textureGather(0, t3, s, uvw)", False),
    ("textureGatherCompare(td, sc, uv, 0.5)", True), ("textureGatherCompare(t2, sc, uv, 0.5)", False),
    ("textureLoad(t2, vec2i(0), 0)", True), ("textureLoad(t2, vec2u(0), 0u)", True), ("textureLoad(t2u, vec2i(0), i)", True),
    ("textureLoad(t2, vec2i(0))", False), ("textureLoad(t2, uv, 0)", False), ("textureLoad(t1, 0, 0)", True),
    ("textureLoad(t3, vec3i(0), 0)", True), ("textureLoad(ta, vec2i(0), 1, 0)", True), ("textureLoad(td, vec2i(0), 0)", True),
    ("textureLoad(tm, vec2i(0), 0)", True), ("textureLoad(tc, vec3i(0), 0)", False), ("textureLoad(t2, vec2i(0), 0.0)", False),
    ("textureDimensions(t2)", True), ("textureDimensions(t2, 1)", True), ("textureDimensions(t2, 1u)", True),
    ("textureDimensions(t1)", True), ("textureDimensions(t3)", True), ("textureDimensions(tc)", True),
    ("textureDimensions(tm)", True), ("textureDimensions(tm, 0)", False), ("textureDimensions(ts)", True),
    ("textureDimensions(s)", False), ("textureNumLayers(ta)", True), ("textureNumLayers(t2)", False),
    ("textureNumLevels(t2)", True), ("textureNumLevels(tm)", False), ("textureNumSamples(tm)", True),
    ("textureNumSamples(t2)", False),
]
for k, (call, ok) in enumerate(TEXTURE_CALLS):
    body = (f"@fragment fn main(@location(0) uv: vec2f, @location(1) uvw: vec3f, @location(2) x: f32,\n"
            f"    @location(3) @interpolate(flat) i: i32) -> @location(0) vec4f {{\n  _ = {call};\n  return vec4f();\n}}")
    gen(f"builtin {call}", TEXTURE_BINDINGS + body, ok)
for call, ok in [("textureStore(ts, vec2i(0), vec4f(1.0))", True), ("textureStore(ts, vec2u(0), vec4f(1.0))", True),
                 ("textureStore(ts, vec2i(0), vec4u(1u))", False), ("textureStore(ts, vec2f(0.0), vec4f(1.0))", False),
                 ("textureStore(t2, vec2i(0), vec4f(1.0))", False)]:
    gen(f"builtin {call}", TEXTURE_BINDINGS + f"@fragment fn main() {{\n  {call};\n}}", ok)

# atomics and barriers (compute): each atomic built-in over i32 and u32 atomics in both address spaces,
# and the arguments it refuses
ATOMIC_DECLS = """var<workgroup> wi: atomic<i32>;
var<workgroup> wu: atomic<u32>;
var<workgroup> plain: u32;
@group(0) @binding(0) var<storage, read_write> si: atomic<i32>;
@group(0) @binding(1) var<storage, read_write> su: atomic<u32>;
"""
for fn in ["atomicAdd", "atomicSub", "atomicMax", "atomicMin", "atomicAnd", "atomicOr", "atomicXor", "atomicExchange"]:
    for args, ok in [("&wi, 1i", True), ("&wu, 1u", True), ("&si, -1", True), ("&su, 2u", True), ("&wi, 1u", False),
                     ("wu, 1u", False), ("&plain, 1u", False), ("&wu", False), ("&wu, 1.0", False)]:
        gen(f"builtin {fn}({args})", ATOMIC_DECLS + f"@compute @workgroup_size(1) fn main() {{\n  _ = {fn}({args});\n}}", ok)
for call, ok in [("atomicLoad(&wu)", True), ("atomicLoad(&si)", True), ("atomicLoad(wu)", False), ("atomicLoad(&plain)", False),
                 ("atomicCompareExchangeWeak(&wu, 1u, 2u).old_value", True),
                 ("atomicCompareExchangeWeak(&si, 1, 2).exchanged", True),
                 ("atomicCompareExchangeWeak(&wu, 1i, 2u)", False), ("workgroupUniformLoad(&plain)", True),
                 ("workgroupUniformLoad(&wu)", True), ("workgroupUniformLoad(plain)", False)]:
    gen(f"builtin {call}", ATOMIC_DECLS + f"@compute @workgroup_size(1) fn main() {{\n  _ = {call};\n}}", ok)
for stmt, ok in [("atomicStore(&wu, 1u);", True), ("atomicStore(&si, 1i);", True), ("atomicStore(&wu, 1i);", False),
                 ("workgroupBarrier();", True), ("storageBarrier();", True), ("textureBarrier();", True),
                 ("_ = workgroupBarrier();", False), ("workgroupBarrier(1u);", False)]:
    gen(f"builtin {stmt}", ATOMIC_DECLS + f"@compute @workgroup_size(1) fn main() {{\n  {stmt}\n}}", ok)

# ---- operators over scalar, vector and matrix operands (run-time values, so no constant folding) ----
OPERANDS = ["bool", "i32", "u32", "f32", "vec2<bool>", "vec3i", "vec3u", "vec2f", "vec3f", "mat2x2f", "mat3x2f",
            "mat2x3f", "mat3x3f"]


def mat_dims(t):
    return (int(t[3]), int(t[5])) if t.startswith("mat") else None


def binary_ok(op, a, b):
    ma, mb = mat_dims(a), mat_dims(b)
    if ma or mb:
        if op in ("+", "-"):
            return a == b
        if op != "*":
            return False
        if ma and mb:
            return ma[0] == mb[1]
        if ma:
            return b == "f32" or b == vec(ma[0], "f32")
        return a == "f32" or a == vec(mb[1], "f32")
    ea, eb, wa, wb = elem(a), elem(b), width(a), width(b)
    if op in ("&&", "||"):
        return a == b == "bool"
    if op in ("<<", ">>"):
        return ea in ("i32", "u32") and eb == "u32" and wa == wb
    if ea != eb:
        return False
    if op in ("==", "!="):
        return wa == wb
    if op in ("<", "<=", ">", ">="):
        return wa == wb and ea != "bool"
    if op in ("&", "|", "^"):
        return wa == wb and (ea in ("i32", "u32") or ea == "bool" and op != "^")
    # arithmetic: numeric, same width or one of them a scalar
    return ea != "bool" and (wa == wb or wa == 1 or wb == 1)


for op in ["+", "-", "*", "/", "%", "==", "!=", "<", "<=", ">", ">=", "&&", "||", "&", "|", "^", "<<", ">>"]:
    for a in OPERANDS:
        for b in OPERANDS:
            # only pairs that share a scalar or a shape: the rest are refused for the same reason
            if elem(a) != elem(b) and width(a) != width(b) and not (mat_dims(a) or mat_dims(b)):
                continue
            if (mat_dims(a) or mat_dims(b)) and "bool" in (elem(a), elem(b)):
                continue
            gen(f"op {a} {op} {b}", f"fn f(a: {a}, b: {b}) {{\n  _ = a {op} b;\n}}", binary_ok(op, a, b))
for op in ["-", "!", "~"]:
    for a in OPERANDS:
        if op == "-":
            ok = elem(a) in ("i32", "f32") or a.startswith("mat") and False
        elif op == "!":
            ok = elem(a) == "bool"
        else:
            ok = elem(a) in ("i32", "u32")
        gen(f"op {op}{a}", f"fn f(a: {a}) {{\n  _ = {op}a;\n}}", ok and not a.startswith("mat"))
# compound assignment and increments on a variable of the left operand's type
for op in ["+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="]:
    for a, b in [("i32", "i32"), ("u32", "u32"), ("f32", "f32"), ("vec3f", "f32"), ("f32", "vec3f"), ("vec3i", "vec3i"),
                 ("vec2<bool>", "vec2<bool>"), ("bool", "bool"), ("i32", "u32"), ("mat2x2f", "mat2x2f"),
                 ("mat2x2f", "f32"), ("vec2f", "mat2x2f")]:
        plain = op[:-1]
        ok = binary_ok(plain, a, b)
        # the result must also be assignable to the left operand
        if ok and (width(b) > width(a) and not mat_dims(b) or mat_dims(a) and mat_dims(b) and plain == "*" and a != b):
            ok = False
        gen(f"op {a} {op} {b}", f"fn f(b: {b}) {{\n  var a: {a};\n  a {op} b;\n}}", ok)
for a in ["i32", "u32", "f32", "vec2i", "bool"]:
    for op in ["++", "--"]:
        gen(f"op {a}{op}", f"fn f() {{\n  var a: {a};\n  a{op};\n}}", a in ("i32", "u32"))
# indexing and swizzles
for expr, ok in [("v[1]", True), ("v[i]", True), ("v[u]", True), ("v[f]", False), ("v.zyx", True), ("v.rgba", False),
                 ("v.xg", False), ("v.w", False), ("m[1]", True), ("m[1][0]", True), ("m[u].y", True),
                 ("m.x", False), ("arr[2]", True), ("arr[i]", True), ("arr[3]", False), ("arr[-1]", False),
                 ("v.xxxx", True), ("v.xyzwx", False), ("m[2]", False), ("v[3]", False), ("(&v).x", True),
                 ("(&arr)[1]", True)]:
    gen(f"index {expr}", "fn f(i: i32, u: u32, f: f32) {\n  var v: vec3f;\n  var m: mat2x3f;\n"
                        f"  var arr: array<f32, 3>;\n  _ = {expr};\n}}", ok)
# conversions and constructors
for target in ["f32", "i32", "u32", "bool"]:
    for src in ["f32", "i32", "u32", "bool", "vec2f"]:
        gen(f"convert {target}({src})", f"fn f(a: {src}) {{\n  _ = {target}(a);\n}}", src != "vec2f")
for expr, ok in [("vec3f(a, a, a)", True), ("vec3f(a)", True), ("vec3f(a, a)", False), ("vec3f(v2, a)", True),
                 ("vec3f(a, v2)", True), ("vec4f(v2, v2)", True), ("vec4f(v2, a)", False), ("vec3f(v2, i)", False),
                 ("vec3(a, a, a)", True), ("vec3(a, i, a)", False), ("vec3i(v3)", True), ("vec2f(v3)", False),
                 ("mat2x2f(a, a, a, a)", True), ("mat2x2f(v2, v2)", True), ("mat2x2f(a, a, a)", False),
                 ("mat2x2f(v2)", False), ("mat2x2(v2, v2)", True), ("mat3x2f(v2, v2, v2)", True),
                 ("mat2x2f(m)", True), ("mat2x2f()", True), ("array(a, a)", True), ("array(a, i)", False),
                 ("array<f32, 2>(a)", False), ("array<f32, 2>(a, a)", True), ("array<f32>(a)", False),
                 ("S(a, i)", True), ("S(i, a)", False), ("S(a)", False), ("S()", True), ("S(a, i, a)", False)]:
    gen(f"construct {expr}", "struct S { x: f32, y: i32 }\nfn f(a: f32, i: i32, v2: vec2f, v3: vec3u, m: mat2x2f) {\n"
                             f"  _ = {expr};\n}}", ok)

# ---- control-flow shapes ----
FLOW = [
    ("if else returns", "if c { return 1; } else { return 2; }", True),
    ("if without else misses a return", "if c { return 1; }", False),
    ("else if chain returns", "if c { return 1; } else if !c { return 2; } else { return 3; }", True),
    ("else if chain without else", "if c { return 1; } else if !c { return 2; }", False),
    ("if on an integer", "if n { return 1; }\n  return 0;", False),
    ("if on a vector of bool", "if vec2(c) { return 1; }\n  return 0;", False),
    ("loop without break returns", "loop { if c { return 1; } }", True),
    ("loop with break misses a return", "loop { if c { break; } }", False),
    ("loop with break then return", "loop { if c { break; } }\n  return 0;", True),
    ("loop with continuing", "var i = 0;\n  loop { if i > n { break; }\n  continuing { i++; } }\n  return i;", True),
    ("break if at the end of continuing", "var i = 0;\n  loop { continuing { i++; break if i > n; } }\n  return i;", True),
    ("break if not last", "var i = 0;\n  loop { continuing { break if i > n; i++; } }\n  return i;", False),
    ("break if on an integer", "var i = 0;\n  loop { continuing { i++; break if i; } }\n  return i;", False),
    ("return in continuing", "loop { continuing { return 1; } }", False),
    ("break in continuing", "loop { continuing { break; } }\n  return 0;", False),
    ("continue in continuing", "loop { if c { break; } continuing { continue; } }\n  return 0;", False),
    ("break if inside an if of continuing", "loop { continuing { if c { break if c; } } }\n  return 0;", False),
    ("break outside a loop", "break;\n  return 0;", False),
    ("continue outside a loop", "continue;\n  return 0;", False),
    ("break in a switch", "switch n { case 0 { break; } default { } }\n  return 0;", True),
    ("continue in a switch outside a loop", "switch n { case 0 { continue; } default { } }\n  return 0;", False),
    ("continue in a switch inside a loop", "loop { switch n { case 0 { continue; } default { break; } } }\n  return 0;", False),
    ("continue in a switch inside a for", "for (var i = 0; i < n; i++) { switch i { case 0 { continue; } default { } } }\n  return 0;", True),
    ("switch returning from every clause", "switch n { case 0 { return 1; } default { return 2; } }", True),
    ("switch without default", "switch n { case 0 { return 1; } }\n  return 0;", False),
    ("switch with two defaults", "switch n { default { } default { } }\n  return 0;", False),
    ("switch with default among cases", "switch n { case 1, default { return 1; } }", True),
    ("switch with default in a case list twice", "switch n { case default, 2, default { } }\n  return 0;", False),
    ("switch with duplicate case values", "switch n { case 1 { } case 1 { } default { } }\n  return 0;", False),
    ("switch with duplicate values in one clause", "switch n { case 1, 1 { } default { } }\n  return 0;", False),
    ("switch on u32 with i32 cases", "switch u32(n) { case 1i { } default { } }\n  return 0;", False),
    ("switch on u32 with abstract cases", "switch u32(n) { case 1, 2 { } default { } }\n  return 0;", True),
    ("switch on f32", "switch f32(n) { default { } }\n  return 0;", False),
    ("switch on bool", "switch c { default { } }\n  return 0;", False),
    ("switch case on a constant expression", "switch n { case K + 1 { } default { } }\n  return 0;", True),
    ("switch case on a run-time value", "switch n { case m { } default { } }\n  return 0;", False),
    ("switch with a trailing comma and colon", "switch n { case 1, 2,: { } default: { } }\n  return 0;", True),
    ("switch with attributes", "switch n @diagnostic(off, derivative_uniformity) { default { } }\n  return 0;", True),
    ("for with all parts", "var s = 0;\n  for (var i = 0; i < n; i++) { s += i; }\n  return s;", True),
    ("for with no parts", "for (;;) { return 1; }", True),
    ("for with a call as initializer", "var s = 0;\n  for (g(); s < n; s++) { }\n  return s;", True),
    ("for with a let initializer", "for (let i = 0; i < n; ) { return i; }\n  return 0;", True),
    ("for condition not bool", "for (var i = 0; i; i++) { }\n  return 0;", False),
    ("for update declares", "for (var i = 0; i < n; let j = 1) { }\n  return 0;", False),
    ("for loop variable leaks", "for (var i = 0; i < n; i++) { }\n  return i;", False),
    ("while", "var i = 0;\n  while i < n { i++; }\n  return i;", True),
    ("while on an integer", "while n { }\n  return 0;", False),
    ("while with parentheses", "var i = 0;\n  while (i < n) { i++; }\n  return i;", True),
    ("nested loops with breaks", "var s = 0;\n  for (var i = 0; i < n; i++) { loop { s++; if s > i { break; } } if s > 9 { break; } }\n  return s;", True),
    ("code after return", "return 1;\n  return 2;", True),
    ("declaration after return", "return 1;\n  let x = 2;", True),
    ("return without a value", "return;", False),
    ("return of the wrong type", "return 1u;", False),
    ("return of a float literal", "return 1.0;", False),
    ("return of an abstract int", "return 1;", True),
    ("discard outside a fragment function", "if c { discard; }\n  return 0;", True),
    ("block scopes", "{ let x = 1; { let x = 2; _ = x; } _ = x; }\n  return 0;", True),
    ("name used outside its block", "{ let x = 1; }\n  return x;", False),
    ("redeclaration in one scope", "let x = 1;\n  let x = 2;\n  return x;", False),
    ("let without initializer", "let x: i32;\n  return 0;", False),
    ("var with inferred type", "var x = 1u;\n  return i32(x);", True),
    ("const in a function", "const x = 3;\n  return x;", True),
    ("const from a run-time value", "const x = n;\n  return x;", False),
    ("assignment to a let", "let x = 1;\n  x = 2;\n  return x;", False),
    ("assignment to a parameter", "n = 2;\n  return n;", False),
    ("assignment of the wrong type", "var x = 1;\n  x = 1u;\n  return x;", False),
    ("call of an undeclared function", "return h();", False),
    ("recursion", "return f(c, n, m);", False),
    ("call with too few arguments", "return f2(1);", False),
    ("call of a function without a value in an expression", "return g();", False),
    ("call statement", "g();\n  return 0;", True),
    ("phony assignment of a void call", "_ = g();\n  return 0;", False),
    ("while with continue", "var i = 0;\n  while i < n { i++; if i == 2 { continue; } }\n  return i;", True),
    ("loop ending in break if with continue", "var i = 0;\n  loop { i++; if i < 2 { continue; } continuing { break if i > n; } }\n  return i;", True),
    ("continue that skips a declaration used in continuing", "var i = 0;\n  loop { if c { continue; } let x = 1;\n  continuing { i += x; break if i > n; } }\n  return i;", False),
]
for name, body, ok in FLOW:
    gen(f"flow {name}", "const K = 3;\nfn g() {}\nfn f2(a: i32, b: i32) -> i32 { return a + b; }\n"
                        f"fn f(c: bool, n: i32, m: i32) -> i32 {{\n  {body}\n}}", ok)

# ---- address spaces and access modes ----
# module-scope declarations, alone (with a use in a fragment entry point where a resource needs one)
SPACES = [
    ("var<private> p: f32;", True), ("var<private> p: f32 = 1.0;", True), ("var<private> p: array<f32>;", False),
    ("var<private> p: atomic<u32>;", False), ("var<private> p: texture_2d<f32>;", False),
    ("var<workgroup> w: f32;", True), ("var<workgroup> w: f32 = 1.0;", False), ("var<workgroup> w: atomic<u32>;", True),
    ("var<workgroup> w: array<f32>;", False), ("var<workgroup> w: sampler;", False),
    ("var<function> x: f32;", False), ("var x: f32;", False), ("var<handle> h: f32;", False),
    ("var<uniform> u: f32;", False),
    ("@group(0) @binding(0) var<uniform> u: vec4f;", True), ("@group(0) @binding(0) var<uniform> u: vec4f = vec4f();", False),
    ("@group(0) @binding(0) var<uniform> u: array<vec4f>;", False), ("@group(0) @binding(0) var<uniform> u: bool;", False),
    ("@group(0) @binding(0) var<uniform> u: atomic<u32>;", False), ("@group(0) @binding(0) var<uniform, read> u: f32;", False),
    ("@group(0) @binding(0) var<uniform> u: array<f32, 4>;", True), ("@group(0) @binding(0) var<uniform> u: array<vec4f, 4>;", True),
    ("@group(0) @binding(0) var<uniform> u: array<vec2f, 4>;", True),
    ("@group(0) @binding(0) var<storage> s: array<f32>;", True), ("@group(0) @binding(0) var<storage, read> s: array<f32, 4>;", True),
    ("@group(0) @binding(0) var<storage, read_write> s: array<f32>;", True),
    ("@group(0) @binding(0) var<storage, write> s: f32;", False), ("@group(0) @binding(0) var<storage, readwrite> s: f32;", False),
    ("@group(0) @binding(0) var<storage> s: bool;", False), ("@group(0) @binding(0) var<storage> s: array<bool, 2>;", False),
    ("@group(0) @binding(0) var<storage, read_write> s: atomic<i32>;", True), ("@group(0) @binding(0) var<storage> s: mat3x3f;", True),
    ("var<storage> s: f32;", False), ("@group(0) var<storage> s: f32;", False), ("@binding(0) var<storage> s: f32;", False),
    ("@group(0) @binding(0) var<private> p: f32;", False), ("@group(0) @binding(0) var t: texture_2d<f32>;", True),
    ("@group(0) @binding(0) var<handle> t: texture_2d<f32>;", False), ("@group(0) @binding(0) var<private> t: texture_2d<f32>;", False),
    ("@group(0) @binding(0) var t: texture_storage_2d<rgba8unorm, write>;", True),
    ("@group(0) @binding(0) var t: texture_storage_2d<rgba8unorm, read>;", True),
    ("@group(0) @binding(0) var t: texture_storage_2d<rgba8unorm, read_write>;", True),
    ("@group(0) @binding(0) var t: texture_storage_2d<rgba8unorm>;", False),
    ("@group(0) @binding(0) var t: texture_storage_2d<rgb8unorm, write>;", False),
    ("@group(0) @binding(0) var t: texture_storage_2d<r32float, write>;", True),
    ("@group(0) @binding(0) var t: texture_storage_2d<rgba32uint, write>;", True),
    ("@group(0) @binding(0) var t: texture_storage_2d<bgra8unorm, write>;", True),
    ("@group(0) @binding(0) var t: texture_storage_3d<rgba16float, write>;", True),
    ("@group(0) @binding(0) var t: texture_storage_2d_array<r32sint, write>;", True),
    ("@group(0) @binding(0) var t: texture_storage_1d<rgba8snorm, write>;", True),
    ("@group(0) @binding(0) var s: sampler;", True), ("@group(0) @binding(0) var s: sampler = sampler();", False),
    ("@group(0) @binding(0) var t: texture_2d<bool>;", False), ("@group(0) @binding(0) var t: texture_2d<vec4f>;", False),
    ("@group(0) @binding(0) var t: texture_depth_2d<f32>;", False), ("@group(0) @binding(0) var t: texture_multisampled_2d<u32>;", True),
    ("@group(0) @binding(0) var t: texture_depth_multisampled_2d;", True), ("@group(0) @binding(0) var t: texture_external;", True),
    ("const c: f32 = 1.0;", True), ("const c: f32;", False), ("override o: f32;", True), ("override o: vec2f;", False),
    ("override o: i32 = 1.5;", False), ("let l = 1;", False),
]
for k, (decl, ok) in enumerate(SPACES):
    gen(f"space {decl}", decl, ok)
# uses inside functions: reads and writes through each space
USES = [
    ("write private", "var<private> p: f32;", "p = 1.0;", True),
    ("write uniform", "@group(0) @binding(0) var<uniform> u: f32;", "u = 1.0;", False),
    ("write read-only storage", "@group(0) @binding(0) var<storage> s: array<f32>;", "s[0] = 1.0;", False),
    ("write read storage", "@group(0) @binding(0) var<storage, read> s: array<f32>;", "s[0] = 1.0;", False),
    ("write read_write storage", "@group(0) @binding(0) var<storage, read_write> s: array<f32>;", "s[0] = 1.0;", True),
    ("write a texture", "@group(0) @binding(0) var t: texture_2d<f32>;", "t = t;", False),
    ("copy a sampler into a let", "@group(0) @binding(0) var s: sampler;", "let x = s; _ = x;", True),
    ("copy a sampler into a var", "@group(0) @binding(0) var s: sampler;", "var x = s;", False),
    ("pointer to private", "var<private> p: f32;", "let q: ptr<private, f32> = &p; *q = 1.0;", True),
    ("pointer to private as function", "var<private> p: f32;", "let q: ptr<function, f32> = &p;", False),
    ("pointer to uniform", "@group(0) @binding(0) var<uniform> u: vec4f;", "let q: ptr<uniform, vec4f> = &u; _ = q.x;", True),
    ("pointer to read storage written", "@group(0) @binding(0) var<storage> s: array<f32>;",
     "let q: ptr<storage, array<f32>, read> = &s; (*q)[0] = 1.0;", False),
    ("pointer to read_write storage", "@group(0) @binding(0) var<storage, read_write> s: array<f32>;",
     "let q: ptr<storage, array<f32>, read_write> = &s; q[0] = 1.0;", True),
    ("pointer with the wrong access", "@group(0) @binding(0) var<storage, read_write> s: array<f32>;",
     "let q: ptr<storage, array<f32>, read> = &s;", False),
    ("pointer to function with access", "", "var x = 1.0; let q: ptr<function, f32, read_write> = &x;", False),
    ("pointer to function with read access", "", "var x = 1.0; let q: ptr<function, f32, read> = &x;", False),
    ("pointer to a let", "", "let x = 1.0; let q = &x;", False),
    ("pointer to a texture", "@group(0) @binding(0) var t: texture_2d<f32>;", "let q = &t;", False),
    ("pointer to a vector component", "", "var v = vec3f(); let q = &v.x; *q = 1.0;", False),
    ("pointer to a swizzle", "", "var v = vec3f(); let q = &v.xy;", False),
    ("var of pointer type", "", "var x = 1.0; var q = &x;", False),
    ("address of an address", "", "var x = 1.0; let q = &(&x);", False),
    ("dereference of a value", "", "let x = 1.0; _ = *x;", False),
    ("arrayLength of storage", "@group(0) @binding(0) var<storage> s: array<f32>;", "_ = arrayLength(&s);", True),
    ("arrayLength of a struct member", "struct B { n: u32, a: array<f32> }\n@group(0) @binding(0) var<storage> s: B;",
     "_ = arrayLength(&s.a);", True),
    ("arrayLength of a fixed array", "var<private> a: array<f32, 4>;", "_ = arrayLength(&a);", False),
    ("arrayLength of a value", "@group(0) @binding(0) var<storage> s: array<f32>;", "_ = arrayLength(s);", False),
    ("runtime array copied", "@group(0) @binding(0) var<storage> s: array<f32>;", "let x = s;", False),
    ("atomic in private", "var<workgroup> a: atomic<u32>;", "atomicAdd(&a, 1u);", True),
    ("atomic read directly", "var<workgroup> a: atomic<u32>;", "let x = a;", False),
    ("workgroup write", "var<workgroup> w: array<f32, 4>;", "w[1] = 2.0;", True),
    ("store to a vector component", "var<private> v: vec4f;", "v.y = 1.0;", True),
    ("store to a swizzle", "var<private> v: vec4f;", "v.xy = vec2f(1.0);", True),
    ("store to a matrix column", "var<private> m: mat2x2f;", "m[1] = vec2f(1.0);", True),
    ("store to a struct member of a uniform", "struct U { a: f32 }\n@group(0) @binding(0) var<uniform> u: U;", "u.a = 1.0;", False),
]
for name, decl, body, ok in USES:
    gen(f"space use {name}", (decl + "\n" if decl else "") + f"fn f() {{\n  {body}\n}}", ok)
# pointer parameters in each address space
for space, decl, arg, ok in [
        ("function", "", "var x: f32; g(&x);", True),
        ("private", "var<private> p: f32;", "g(&p);", True),
        ("workgroup", "var<workgroup> w: f32;", "g(&w);", True),
        ("uniform", "@group(0) @binding(0) var<uniform> u: f32;", "_ = g(&u);", True),
        ("storage", "@group(0) @binding(0) var<storage> s: f32;", "_ = g(&s);", True),
        ("storage, read_write", "@group(0) @binding(0) var<storage, read_write> s: f32;", "g(&s);", True)]:
    pointer = "ptr<storage, f32, read_write>" if space == "storage, read_write" else f"ptr<{space}, f32>"
    sig = f"fn g(q: {pointer}) -> f32 {{ return *q; }}" if space in ("uniform", "storage") \
        else f"fn g(q: {pointer}) {{ *q = 2.0; }}"
    gen(f"space pointer parameter in {space}", (decl + "\n" if decl else "") + sig + f"\nfn f() {{\n  {arg}\n}}", ok)
gen("space pointer argument of the wrong space", "var<private> p: f32;\nfn g(q: ptr<function, f32>) {}\nfn f() {\n  g(&p);\n}",
    False)
gen("space pointer argument to a member", "struct S { a: f32 }\nfn g(q: ptr<function, f32>) {}\n"
    "fn f() {\n  var s: S;\n  g(&s.a);\n}", True)


# uniformity: sampling and barriers under each shape of non-uniform control, short-circuit operands included
UNIFORM_FRAGMENT = """@group(0) @binding(0) var t: texture_2d<f32>;
@group(0) @binding(1) var s: sampler;
@group(0) @binding(2) var<uniform> u: vec4f;
@group(0) @binding(3) var<storage, read_write> rw: array<f32, 4>;
fn sample() -> f32 { return textureSample(t, s, vec2f()).x; }
@fragment fn main(@location(0) x: f32, @builtin(position) p: vec4f) -> @location(0) vec4f {
  var r = 0.0;
  """
for name, body, ok in [
        ("sampling after a uniform condition", "if u.x > 0.5 { r = sample(); }", True),
        ("sampling under a varying condition", "if x > 0.5 { r = sample(); }", False),
        ("sampling in the right operand of &&", "let b = x > 0.5 && sample() > 0.0;", False),
        ("sampling in the right operand of ||", "let b = x > 0.5 || sample() > 0.0;", False),
        ("sampling in the left operand of &&", "let b = sample() > 0.0 && x > 0.5;", True),
        ("sampling in the right operand of a uniform &&", "let b = u.x > 0.5 && sample() > 0.0;", True),
        ("sampling in a nested short-circuit", "let b = u.x > 0.5 && (x > 0.5 || sample() > 0.0);", False),
        ("sampling with & on bools", "let b = (x > 0.5) & (sample() > 0.0);", True),
        ("sampling after a varying discard", "if x > 0.5 { discard; }\n  r = sample();", True),
        ("sampling after a varying return", "if x > 0.5 { return vec4f(); }\n  r = sample();", False),
        ("sampling in a loop with a varying break", "loop { if x > r { break; }\n  r += sample(); }", False),
        ("sampling in a loop with a uniform break", "for (var i = 0; i < 4; i++) { r += sample(); }", True),
        ("sampling in a varying switch", "switch i32(x) { case 0 { r = sample(); } default { } }", False),
        ("sampling under a read_write storage value", "if rw[0] > 0.0 { r = sample(); }", False),
        ("sampling under a position value", "if p.x > 2.0 { r = sample(); }", False),
        ("sampling under a varying value made uniform again", "var c = x; c = u.y;\n  if c > 0.5 { r = sample(); }", True),
        ("textureSampleLevel under a varying condition", "if x > 0.5 { r = textureSampleLevel(t, s, vec2f(), 0.0).x; }", True),
        ("derivative under a varying condition", "if x > 0.5 { r = dpdx(x); }", False),
        ("fwidth in a varying select", "r = select(0.0, fwidth(x), x > 0.5);", True)]:
    gen(f"uniformity {name}", UNIFORM_FRAGMENT + body + "\n  return vec4f(r);\n}", ok)
for name, body, ok in [
        ("workgroupUniformLoad in the right operand of ||", "let b = i > 0u || workgroupUniformLoad(&w) > 0u;", False),
        ("workgroupUniformLoad in the right operand of &&", "let b = i > 0u && workgroupUniformLoad(&w) > 0u;", False),
        ("workgroupUniformLoad in the left operand", "let b = workgroupUniformLoad(&w) > 0u || i > 0u;", True),
        ("barrier under workgroupUniformLoad", "if workgroupUniformLoad(&w) > 0u { workgroupBarrier(); }", True),
        ("barrier under a workgroup value", "if w > 0u { workgroupBarrier(); }", False)]:
    gen(f"uniformity {name}", "var<workgroup> w: u32;\n@compute @workgroup_size(4) fn main(@builtin(local_invocation_index) i: u32) {\n  "
        + body + "\n}", ok)
# first-error positions of mismatched declarations
for name, body in [("let of the wrong type", "let x: i32 = 1u;"), ("var of the wrong type", "var x: i32 = 1u;"),
                   ("const of the wrong type", "const x: i32 = 1u;"), ("let of a vector of the wrong type", "let x: vec2f = vec2u();")]:
    invalid(f"position {name}", f"fn f() {{\n  {body}\n}}")


# ---- host-shareable layouts: struct S as a storage buffer array; a compute shader run by Dawn marks
# the first scalar of every member of element 1, which gives the array stride and the member offsets.
# Each member is (name, type, path to its first scalar, scalar type).
LAYOUTS = [
    ("scalar vec3 scalar", "struct S { a: f32, b: vec3f, c: f32 }",
     [("a", "", "f32"), ("b", ".x", "f32"), ("c", "", "f32")]),
    ("vec2 pairs", "struct S { a: vec2f, b: vec2<u32>, c: f32 }",
     [("a", ".x", "f32"), ("b", ".x", "u32"), ("c", "", "f32")]),
    ("mat3x3 between scalars", "struct S { a: f32, m: mat3x3f, b: f32 }",
     [("a", "", "f32"), ("m", "[0].x", "f32"), ("b", "", "f32")]),
    ("mat2x2 after u32", "struct S { a: u32, m: mat2x2f }", [("a", "", "u32"), ("m", "[0].x", "f32")]),
    ("array of vec3", "struct S { a: f32, arr: array<vec3f, 3>, b: u32 }",
     [("a", "", "f32"), ("arr", "[0].x", "f32"), ("b", "", "u32")]),
    ("align and size attributes", "struct S { a: f32, @align(32) b: f32, @size(20) c: f32, d: f32 }",
     [("a", "", "f32"), ("b", "", "f32"), ("c", "", "f32"), ("d", "", "f32")]),
    ("nested struct", "struct T { x: vec3f }\nstruct S { a: f32, t: T, b: f32 }",
     [("a", "", "f32"), ("t", ".x.x", "f32"), ("b", "", "f32")]),
    ("vec4 of i32 array", "struct S { a: u32, b: array<vec4<i32>, 2>, c: vec2f }",
     [("a", "", "u32"), ("b", "[0].x", "i32"), ("c", ".x", "f32")]),
    ("mat4x2 and vec3", "struct S { m: mat4x2f, v: vec3f, w: f32, z: vec3<u32> }",
     [("m", "[0].x", "f32"), ("v", ".x", "f32"), ("w", "", "f32"), ("z", ".x", "u32")]),
]


# Generated layouts: structs of two to five members drawn (with a fixed seed) from the host-shareable
# types, some with @align or @size. Each also goes into the case table as a uniform buffer, whose
# stricter rules (16-byte array strides, 16-byte alignment after a struct) Dawn judges.
LAYOUT_MEMBERS = [("f32", "", "f32", 4, 4), ("u32", "", "u32", 4, 4), ("i32", "", "i32", 4, 4),
                  ("vec2f", ".x", "f32", 8, 8), ("vec3f", ".x", "f32", 16, 12), ("vec4f", ".x", "f32", 16, 16),
                  ("vec3u", ".x", "u32", 16, 12), ("vec2i", ".x", "i32", 8, 8), ("mat2x2f", "[0].x", "f32", 8, 16),
                  ("mat3x3f", "[0].x", "f32", 16, 48), ("mat4x4f", "[0].x", "f32", 16, 64),
                  ("mat2x3f", "[0].x", "f32", 16, 32), ("mat3x2f", "[0].x", "f32", 8, 24),
                  ("mat4x3f", "[0].x", "f32", 16, 64), ("mat2x4f", "[0].x", "f32", 16, 32),
                  ("array<f32, 3>", "[0]", "f32", 4, 12), ("array<vec3f, 2>", "[0].x", "f32", 16, 32),
                  ("array<vec2u, 3>", "[0].x", "u32", 8, 24), ("array<vec4f, 2>", "[0].x", "f32", 16, 32),
                  ("T", ".x.x", "f32", 16, 16), ("P", ".a", "f32", 8, 16)]
LAYOUT_TYPES = "struct T { x: vec3f }\nstruct P { a: f32, b: vec2f }\n"


def generated_layouts(count, seed=57):
    import random
    rng = random.Random(seed)
    out = []
    for k in range(count):
        members, fields = [], []
        for m in range(rng.randint(2, 5)):
            ty, path, scalar, align, size = rng.choice(LAYOUT_MEMBERS)
            attr = ""
            roll = rng.random()
            if roll < 0.15:
                attr = f"@align({max(align, 4) * rng.choice([2, 4])}) "
            elif roll < 0.3:
                attr = f"@size({size + 4 * rng.randint(1, 5)}) "
            name = f"m{m}"
            members.append((name, path, scalar))
            fields.append(f"{attr}{name}: {ty}")
        out.append((f"generated {k}: " + ", ".join(fields), LAYOUT_TYPES + "struct S { " + ", ".join(fields) + " }",
                    members))
    return out


GENERATED_LAYOUTS = generated_layouts(80)
LAYOUTS += GENERATED_LAYOUTS
for name, structs, _ in GENERATED_LAYOUTS:
    # no expectation of our own: Dawn decides
    CASES.append({"name": "uniform layout " + name, "expect": "dawn",
                  "source": structs + "\n@group(0) @binding(0) var<uniform> u: S;\n"
                            "@fragment fn main() -> @location(0) vec4f { _ = u; return vec4f(); }"})


def layout_shader(structs, members):
    lines = [structs, "@group(0) @binding(0) var<storage, read_write> out: array<S, 2>;",
             "@compute @workgroup_size(1) fn main() {"]
    for k, (name, path, scalar) in enumerate(members):
        lines.append(f"  out[1].{name}{path} = bitcast<{scalar}>({0xA0000000 + k + 1}u);")
    lines.append("}")
    return "\n".join(lines)


LAYOUT_CASES = [{"name": name, "structs": structs, "members": [m[0] for m in members],
                 "shader": layout_shader(structs, members)} for name, structs, members in LAYOUTS]


def main():
    with open(sys.argv[1], "w", encoding="utf-8") as f:
        json.dump({"cases": CASES, "layouts": LAYOUT_CASES}, f, indent=1, ensure_ascii=False)
        f.write("\n")


if __name__ == "__main__":
    main()
