// The compute case table of the software GPU device: each case is a WGSL module, its pipeline
// constants, the buffers and storage textures it binds (with their starting bytes), the dispatches
// it runs and which bindings are read back afterwards. Dawn's output bytes for the table are
// committed as compute-goldens.jsonl, so the comparison needs neither Dawn nor Mesa.
//   node compute_cases.mjs --table OUT.json
//       writes the table as JSON for the device's runner (tests/platform/webgpu/dawn/compute_cases.cpp)
//   EGL_PLATFORM=surfaceless node compute_cases.mjs --dawn OUT.jsonl
//       runs the table on Dawn (OpenGL ES on llvmpipe, compatibility level): the goldens
//   node compute_cases.mjs --compare compute-goldens.jsonl TABLE.json RUNNER
//       runs the table through RUNNER and compares its bytes with the goldens
// Every case runs at the compatibility level. There is no core-level run: the pinned Dawn refuses
// Debian 12's lavapipe (22.3.6) as an adapter ("Vulkan shaderUniform*ArrayDynamicIndexing required"),
// so a case Dawn refused here would be marked refusedByDawn with its reason and run on our side only.
//
// A case:
//   name, code (WGSL), constants ({name or id: number}),
//   bindings: [{ binding, group (0), buffer: 'storage' | 'read-only-storage' | 'uniform', size, data (hex),
//                bindOffset, bindSize } | { binding, group, texture: { format, width, height, access, data } }],
//             with read: 'u32' | 'i32' | 'f32' | 'f16' | 'unorm8' where the binding is read back, and its
//             own ulp where it differs from the case's,
//             dynamic: true for a buffer bound with a dynamic offset (the case then has explicit layouts of
//             its buffers instead of the layouts derived from the shader),
//   steps: [{ entry, dispatch: [x, y, z] } | { entry, indirect: [x, y, z] }], with offsets: the dynamic
//     offsets of the step's bind group, in binding order,
//   ulp, abs: how far a float read-back may be from Dawn's (either bound passes); both sides are held
//     to the standard's accuracy for the built-ins used, so the bound is twice that accuracy,
//   anyOf: for a u32 read-back whose words the standard leaves open (out-of-range access): every word
//     must be one of these values, on both sides,
//   expected: { binding: hex } where Dawn's bytes are wrong: the reference bytes ours are held to,
//     with dawnDiffers saying how Dawn goes wrong (its bytes are kept in the goldens all the same),
//   refuse: why the device must refuse the case (a validation error, nothing read back): both sides must,
//   known: the reason we are expected to differ (our expected failure),
//   refusedByDawn: why Dawn refuses the case here (then only ours is run, and must not refuse it).
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { sceneDigest } from './digest.mjs';

// ---- data helpers ---------------------------------------------------------------------------

const hexOf = (typed) => Buffer.from(typed.buffer, typed.byteOffset, typed.byteLength).toString('hex');
const u32 = (values) => hexOf(Uint32Array.from(values, (v) => v >>> 0));
const i32 = (values) => hexOf(Int32Array.from(values));
const f32 = (values) => hexOf(Float32Array.from(values));
const range = (n, f = (i) => i) => Array.from({ length: n }, (_, i) => f(i));
// A fixed sequence of 32-bit words (xorshift), so inputs are the same on every run.
function words(n, seed) {
  let s = seed >>> 0 || 1;
  return range(n, () => {
    s ^= s << 13; s >>>= 0;
    s ^= s >>> 17;
    s ^= s << 5; s >>>= 0;
    return s;
  });
}

const storage = (binding, size, extra = {}) => ({ binding, buffer: 'storage', size, ...extra });
const input = (binding, data, extra = {}) =>
  ({ binding, buffer: 'read-only-storage', size: data.length / 2, data, ...extra });
const output = (binding, size, read = 'u32', extra = {}) => ({ binding, buffer: 'storage', size, read, ...extra });
const one = (x = 1, y = 1, z = 1) => [{ entry: 'main', dispatch: [x, y, z] }];

// ---- the cases ------------------------------------------------------------------------------

const INT_MIN = -2147483648;

const cases = [];
const add = (c) => cases.push({ constants: {}, steps: one(), ...c });

// Every atomic on storage, from 4 workgroups of 64 on the same words. The order of the
// invocations is open, so each result is one that any order gives: the commutative operations'
// final values, the tickets atomicAdd hands out (each slot written once), exchange's old values
// added up with the final value, and a compare-exchange loop that adds every id once.
add({
  name: 'storage atomics, every operation',
  code: `
struct Counters {
  add: atomic<u32>, sub: atomic<u32>, maxU: atomic<u32>, minU: atomic<u32>,
  andU: atomic<u32>, orU: atomic<u32>, xorU: atomic<u32>, xchg: atomic<u32>,
  cas: atomic<u32>, casWins: atomic<u32>, xchgOld: atomic<u32>, loadStore: atomic<u32>,
  addI: atomic<i32>, subI: atomic<i32>, maxI: atomic<i32>, minI: atomic<i32>,
  andI: atomic<i32>, orI: atomic<i32>, xorI: atomic<i32>, tickets: atomic<u32>,
}
@group(0) @binding(0) var<storage, read_write> c: Counters;
@group(0) @binding(1) var<storage, read_write> slots: array<u32>;
@group(0) @binding(2) var<storage, read_write> result: array<u32, 4>;

@compute @workgroup_size(64)
fn main(@builtin(global_invocation_id) gid: vec3u) {
  let i = gid.x;
  atomicAdd(&c.add, i * 3u + 1u);
  atomicSub(&c.sub, i);
  atomicMax(&c.maxU, i * 2654435761u);
  atomicMin(&c.minU, i * 2654435761u + 17u);
  atomicAnd(&c.andU, ~(1u << (i % 32u)) | (i & 1u));
  atomicOr(&c.orU, 1u << (i % 29u));
  atomicXor(&c.xorU, i * 40503u);
  atomicAdd(&c.xchgOld, atomicExchange(&c.xchg, i + 1u));
  loop {
    let old = atomicLoad(&c.cas);
    let r = atomicCompareExchangeWeak(&c.cas, old, old + i);
    if (r.exchanged) {
      atomicAdd(&c.casWins, 1u);
      break;
    }
  }
  if (i == 100u) { atomicStore(&c.loadStore, 0xC0FFEEu); }
  let s = i32(i);
  atomicAdd(&c.addI, s - 200);
  atomicSub(&c.subI, s * 7);
  atomicMax(&c.maxI, select(-s, s - 300, (i & 1u) == 1u));
  atomicMin(&c.minI, 100 - s * 3);
  atomicAnd(&c.andI, ~(1 << (i % 31u)));
  atomicOr(&c.orI, 1 << (i % 13u));
  atomicXor(&c.xorI, s * -977);
  let ticket = atomicAdd(&c.tickets, 1u);
  slots[ticket] = slots[ticket] + ticket + 1u;
  _ = &result;
}

@compute @workgroup_size(1)
fn finish() {
  _ = &slots;
  result[0] = atomicLoad(&c.xchgOld) + atomicLoad(&c.xchg);
  result[1] = atomicLoad(&c.casWins);
  result[2] = atomicLoad(&c.loadStore);
  result[3] = atomicLoad(&c.tickets);
}`,
  bindings: [
    { binding: 0, buffer: 'storage', size: 80, read: 'u32',
      data: hexOf(new Uint32Array([5, 1000000, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0x5A5A5A5A, 0, 0, 0, 0, 0,
                                   0, 0, INT_MIN >>> 0, 0x7FFFFFFF, 0xFFFFFFFF, 0, 0x12345678, 0])) },
    output(1, 256 * 4),
    output(2, 16),
  ],
  // the final words of the counters other than the exchanged one, which depends on the order
  readWords: { 0: [0, 1, 2, 3, 4, 5, 6, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19] },
  steps: [{ entry: 'main', dispatch: [4, 1, 1] }, { entry: 'finish', dispatch: [1, 1, 1] }],
});

// Contention across many workgroups, so that several workers run them at once: 32768 tickets from one
// counter (a lost or doubled increment leaves a slot at zero or doubled), and per-slot adds and maxima
// from every workgroup.
add({
  name: 'storage atomics under contention',
  code: `
@group(0) @binding(0) var<storage, read_write> counter: atomic<u32>;
@group(0) @binding(1) var<storage, read_write> slots: array<u32>;
@group(0) @binding(2) var<storage, read_write> buckets: array<atomic<u32>, 64>;
@group(0) @binding(3) var<storage, read_write> peaks: array<atomic<i32>, 64>;

@compute @workgroup_size(64)
fn main(@builtin(global_invocation_id) g: vec3u, @builtin(local_invocation_index) l: u32,
        @builtin(workgroup_id) wg: vec3u) {
  let ticket = atomicAdd(&counter, 1u);
  slots[ticket] = slots[ticket] + ticket + 1u;
  atomicAdd(&buckets[l], wg.x + 1u);
  atomicMax(&peaks[l], i32(wg.x * 7u % 1000u) - 500);
}`,
  bindings: [output(0, 4), output(1, 32768 * 4), output(2, 256), output(3, 256, 'i32')],
  steps: one(512),
});

// The same operations on workgroup memory: starts at zero in every workgroup, results written by
// one invocation after a barrier. 3 workgroups of 128.
add({
  name: 'workgroup atomics, every operation, zeroed memory',
  code: `
var<workgroup> a: array<atomic<u32>, 9>;
var<workgroup> b: array<atomic<i32>, 4>;
var<workgroup> plain: array<u32, 16>;
@group(0) @binding(0) var<storage, read_write> out: array<u32>;

@compute @workgroup_size(128)
fn main(@builtin(local_invocation_index) l: u32, @builtin(workgroup_id) wg: vec3u) {
  let seed = l + wg.x * 1000u;
  atomicAdd(&a[0], seed);
  atomicSub(&a[1], l);
  atomicMax(&a[2], seed * 2246822519u);
  atomicOr(&a[3], 1u << (l % 32u));
  atomicXor(&a[4], seed * 3266489917u);
  atomicAnd(&a[5], 0xFFFFFFFFu);
  if (l == 0u) { atomicStore(&a[6], 0xFFFFFFFFu); }
  atomicAdd(&a[7], atomicExchange(&a[8], l + 1u));
  atomicMin(&b[0], 50 - i32(l));
  atomicMax(&b[1], i32(l) - 1000);
  atomicSub(&b[2], i32(seed));
  atomicAdd(&b[3], select(1, -1, (l & 3u) == 0u));
  workgroupBarrier();
  if (l == 0u) {
    let base = wg.x * 32u;
    for (var k = 0u; k < 7u; k++) { out[base + k] = atomicLoad(&a[k]); }
    out[base + 7u] = atomicLoad(&a[7]) + atomicLoad(&a[8]);
    for (var k = 0u; k < 4u; k++) { out[base + 8u + k] = bitcast<u32>(atomicLoad(&b[k])); }
    for (var k = 0u; k < 16u; k++) { out[base + 12u + k] = plain[k]; }
  }
}`,
  bindings: [output(0, 3 * 32 * 4)],
  steps: one(3),
});

// Tree reductions in workgroup memory with a barrier a level: u32 sums and f32 sums (the same tree
// on both sides, so the same roundings), 4 workgroups of 256.
add({
  name: 'barrier reduction, u32 and f32 sums',
  code: `
var<workgroup> su: array<u32, 256>;
var<workgroup> sf: array<f32, 256>;
@group(0) @binding(0) var<storage, read> inU: array<u32>;
@group(0) @binding(1) var<storage, read> inF: array<f32>;
@group(0) @binding(2) var<storage, read_write> sums: array<u32>;
@group(0) @binding(3) var<storage, read_write> sumsF: array<f32>;

@compute @workgroup_size(256)
fn main(@builtin(local_invocation_index) l: u32, @builtin(global_invocation_id) g: vec3u,
        @builtin(workgroup_id) wg: vec3u) {
  su[l] = inU[g.x];
  sf[l] = inF[g.x];
  workgroupBarrier();
  for (var stride = 128u; stride > 0u; stride >>= 1u) {
    if (l < stride) {
      su[l] += su[l + stride];
      sf[l] += sf[l + stride];
    }
    workgroupBarrier();
  }
  if (l == 0u) {
    sums[wg.x] = su[0];
    sumsF[wg.x] = sf[0];
  }
}`,
  bindings: [
    input(0, u32(words(1024, 7))),
    input(1, f32(range(1024, (i) => Math.sin(i * 0.37) * 1000 + i * 0.001))),
    output(2, 16), output(3, 16, 'f32'),
  ],
  ulp: 0,
  steps: one(4),
});

// Inclusive scan (Hillis-Steele) and exclusive scan (up-sweep, down-sweep) of 256 words a workgroup.
add({
  name: 'workgroup scans, inclusive and exclusive',
  code: `
var<workgroup> t: array<u32, 256>;
var<workgroup> e: array<u32, 256>;
@group(0) @binding(0) var<storage, read> src: array<u32>;
@group(0) @binding(1) var<storage, read_write> inclusive: array<u32>;
@group(0) @binding(2) var<storage, read_write> exclusive: array<u32>;

@compute @workgroup_size(256)
fn main(@builtin(local_invocation_index) l: u32, @builtin(global_invocation_id) g: vec3u) {
  t[l] = src[g.x];
  e[l] = src[g.x];
  workgroupBarrier();
  for (var d = 1u; d < 256u; d <<= 1u) {
    var v = t[l];
    if (l >= d) { v += t[l - d]; }
    workgroupBarrier();
    t[l] = v;
    workgroupBarrier();
  }
  inclusive[g.x] = t[l];
  for (var d = 1u; d < 256u; d <<= 1u) {
    let k = (l + 1u) * d * 2u - 1u;
    if (k < 256u) { e[k] += e[k - d]; }
    workgroupBarrier();
  }
  if (l == 0u) { e[255] = 0u; }
  workgroupBarrier();
  for (var d = 128u; d > 0u; d >>= 1u) {
    let k = (l + 1u) * d * 2u - 1u;
    if (k < 256u) {
      let left = e[k - d];
      e[k - d] = e[k];
      e[k] += left;
    }
    workgroupBarrier();
  }
  exclusive[g.x] = e[l];
}`,
  bindings: [input(0, u32(words(512, 11).map((w) => w % 1000))), output(1, 2048), output(2, 2048)],
  steps: one(2),
});

// A scan of 2048 words in three dispatches: scans of 256, a scan of the block sums, then the blocks'
// offsets added back.
add({
  name: 'three-pass scan with block sums',
  code: `
var<workgroup> t: array<u32, 256>;
@group(0) @binding(0) var<storage, read_write> data: array<u32>;
@group(0) @binding(1) var<storage, read_write> blocks: array<u32>;

fn scan256(l: u32) {
  for (var d = 1u; d < 256u; d <<= 1u) {
    var v = t[l];
    if (l >= d) { v += t[l - d]; }
    workgroupBarrier();
    t[l] = v;
    workgroupBarrier();
  }
}

@compute @workgroup_size(256)
fn local(@builtin(local_invocation_index) l: u32, @builtin(global_invocation_id) g: vec3u,
         @builtin(workgroup_id) wg: vec3u) {
  t[l] = data[g.x];
  workgroupBarrier();
  scan256(l);
  data[g.x] = t[l];
  if (l == 255u) { blocks[wg.x] = t[255]; }
}

@compute @workgroup_size(256)
fn sums(@builtin(local_invocation_index) l: u32) {
  _ = &data;
  t[l] = select(0u, blocks[l], l < arrayLength(&blocks));
  workgroupBarrier();
  scan256(l);
  if (l < arrayLength(&blocks)) { blocks[l] = t[l]; }
}

@compute @workgroup_size(256)
fn addBack(@builtin(global_invocation_id) g: vec3u, @builtin(workgroup_id) wg: vec3u) {
  if (wg.x > 0u) { data[g.x] += blocks[wg.x - 1u]; }
}`,
  bindings: [
    { binding: 0, buffer: 'storage', size: 8192, data: u32(words(2048, 3).map((w) => w & 0xFFFF)), read: 'u32' },
    output(1, 32),
  ],
  steps: [{ entry: 'local', dispatch: [8, 1, 1] }, { entry: 'sums', dispatch: [1, 1, 1] },
          { entry: 'addBack', dispatch: [8, 1, 1] }],
});

// Overrides: the workgroup size from a constant, a constant given by name and one by id, one left
// at its default and one computed from another.
add({
  name: 'overrides of workgroup size and constants',
  code: `
override width: u32 = 64;
override height: u32 = 1;
override scale: f32 = 1.0;
@id(7) override bias: i32 = 5;
override unset: u32 = 40;
override twice = 2u * unset;
var<workgroup> seen: atomic<u32>;
@group(0) @binding(0) var<storage, read_write> out: array<u32>;

@compute @workgroup_size(width, height)
fn main(@builtin(local_invocation_index) l: u32, @builtin(workgroup_id) wg: vec3u,
        @builtin(local_invocation_id) lid: vec3u) {
  atomicAdd(&seen, 1u);
  workgroupBarrier();
  if (l == 0u) {
    let base = wg.x * 8u;
    out[base] = atomicLoad(&seen);
    out[base + 1u] = width;
    out[base + 2u] = height;
    out[base + 3u] = bitcast<u32>(scale * 3.0);
    out[base + 4u] = bitcast<u32>(bias - 10);
    out[base + 5u] = twice;
  }
  if (lid.x == width - 1u && lid.y == height - 1u) { out[wg.x * 8u + 6u] = l; }
}`,
  constants: { width: 24, height: 3, scale: 0.5, 7: -3 },
  bindings: [output(0, 2 * 8 * 4)],
  steps: one(2),
});

// arrayLength of a runtime array after a header, of a whole buffer, and of a binding that covers
// part of its buffer from an offset.
add({
  name: 'arrayLength of whole and partial bindings',
  code: `
struct WithHeader { count: u32, pad: u32, items: array<vec2u> }
@group(0) @binding(0) var<storage, read> a: WithHeader;
@group(0) @binding(1) var<storage, read> b: array<f32>;
@group(0) @binding(2) var<storage, read_write> c: array<u32>;
@group(0) @binding(3) var<storage, read_write> out: array<u32, 4>;

@compute @workgroup_size(1)
fn main() {
  out[0] = arrayLength(&a.items);
  out[1] = arrayLength(&b);
  out[2] = arrayLength(&c);
  out[3] = a.items[arrayLength(&a.items) - 1u].y + u32(b[arrayLength(&b) - 3u]);
}`,
  bindings: [
    input(0, u32(range(2 + 2 * 37))),
    input(1, f32(range(300, (i) => i * 2)), { size: 1200 + 8 }),  // 1208 bytes: 302 whole f32
    { binding: 2, buffer: 'storage', size: 4096, bindOffset: 256, bindSize: 1000 },
    output(3, 16),
  ],
});

// Out-of-range indices the standard leaves open: a read past a runtime array gives a word of the
// array or zero, never the neighbour buffer's; a write past it lands in the array or nowhere.
// Indices into function arrays and vectors stay in them. Every answer is folded into 1 (allowed)
// or 0, so both sides give the same bytes.
add({
  name: 'out-of-range access stays in the binding',
  code: `
@group(0) @binding(0) var<storage, read> small: array<u32>;
@group(0) @binding(1) var<storage, read> neighbour: array<u32>;
@group(0) @binding(2) var<storage, read_write> dst: array<u32>;
@group(0) @binding(3) var<storage, read_write> guard: array<u32>;
@group(0) @binding(4) var<storage, read_write> out: array<u32>;
struct Fixed { a: array<u32, 4>, tail: u32 }
@group(0) @binding(5) var<storage, read> fixed: Fixed;

@compute @workgroup_size(16)
fn main(@builtin(local_invocation_index) l: u32) {
  let far = l * 1000u + 16u;
  let v = small[far];
  out[l * 4u] = select(0u, 1u, v == 0u || v == 7u);
  _ = neighbour[0];
  dst[far] = 9u;
  var lanes = array<u32, 4>(7u, 7u, 7u, 7u);
  let w = lanes[l + 4u];
  let e = vec4u(7u)[l + 5u];
  out[l * 4u + 1u] = select(0u, 1u, w == 7u && e == 7u);
  let f = fixed.a[l + 4u];
  out[l * 4u + 2u] = select(0u, 1u, f == 7u || f == 0u || f == 99u);
  out[l * 4u + 3u] = guard[l];
}`,
  bindings: [
    input(0, u32(range(16, () => 7))),
    input(1, u32(range(64, () => 0xDEADBEEF))),
    { binding: 2, buffer: 'storage', size: 64, data: u32(range(16, () => 3)), read: 'u32' },
    { binding: 3, buffer: 'storage', size: 64, data: u32(range(16, (i) => 0x600D0000 + i)) },
    output(4, 256),
    input(5, u32([7, 7, 7, 7, 99])),
  ],
  anyOf: { 2: [3, 9] },
});

// Integer overflow wraps; shifts take the low five bits of a run-time amount; the bit built-ins at
// their edges (extractBits and insertBits clamp offset and count).
add({
  name: 'integer overflow, shifts and bit built-ins',
  code: `
@group(0) @binding(0) var<storage, read> x: array<i32>;
@group(0) @binding(1) var<storage, read_write> out: array<u32>;

@compute @workgroup_size(8)
fn main(@builtin(local_invocation_index) l: u32) {
  let a = x[l];
  let b = x[(l + 3u) % 8u];
  let u = bitcast<u32>(a);
  let base = l * 24u;
  out[base + 0u] = bitcast<u32>(a + b);
  out[base + 1u] = bitcast<u32>(a - b);
  out[base + 2u] = bitcast<u32>(a * b);
  out[base + 3u] = bitcast<u32>(-a);
  out[base + 4u] = bitcast<u32>(abs(a));
  out[base + 5u] = u * 0xFFFFFFFFu;
  out[base + 6u] = u + 0x80000001u;
  out[base + 7u] = bitcast<u32>(a << (u & 63u));
  out[base + 8u] = bitcast<u32>(a >> (u & 63u));
  out[base + 9u] = u >> (bitcast<u32>(b) & 63u);
  out[base + 10u] = countOneBits(u);
  out[base + 11u] = countLeadingZeros(u);
  out[base + 12u] = countTrailingZeros(u);
  out[base + 13u] = bitcast<u32>(firstLeadingBit(a));
  out[base + 14u] = firstLeadingBit(u);
  out[base + 15u] = firstTrailingBit(u);
  out[base + 16u] = reverseBits(u);
  out[base + 17u] = extractBits(u, l * 5u, 12u);
  out[base + 18u] = bitcast<u32>(extractBits(a, l * 5u, 12u));
  out[base + 19u] = insertBits(u, 0x5555u, l * 5u, 12u);
  let past = l / 100u;  // 0, but not a constant: the clamping happens at run time
  out[base + 20u] = extractBits(u, 40u + past, 8u);
  out[base + 21u] = insertBits(u, 0xFFFFFFFFu, 28u + past, 9u + past);
  out[base + 22u] = bitcast<u32>(min(a, b)) ^ bitcast<u32>(max(a, b));
  out[base + 23u] = bitcast<u32>(clamp(a, -1000, 1000));
}`,
  bindings: [
    input(0, i32([INT_MIN, 0x7FFFFFFF, -1, 0, 1, 65536, -123456789, 0x40000001])),
    output(1, 8 * 24 * 4),
  ],
});

// Division and remainder where the standard defines them: by zero gives the dividend and 0,
// INT_MIN / -1 gives INT_MIN and 0, remainders take the dividend's sign; float to integer
// conversions saturate.
add({
  name: 'integer division, remainder and conversions',
  code: `
@group(0) @binding(0) var<storage, read> pairs: array<vec2i>;
@group(0) @binding(1) var<storage, read> reals: array<f32>;
@group(0) @binding(2) var<storage, read_write> out: array<u32>;

@compute @workgroup_size(12)
fn main(@builtin(local_invocation_index) l: u32) {
  let p = pairs[l];
  let q = bitcast<vec2u>(p);
  let base = l * 8u;
  out[base + 0u] = bitcast<u32>(p.x / p.y);
  out[base + 1u] = bitcast<u32>(p.x % p.y);
  out[base + 2u] = q.x / q.y;
  out[base + 3u] = q.x % q.y;
  let r = reals[l];
  out[base + 4u] = bitcast<u32>(i32(r));
  out[base + 5u] = u32(r);
  var v = vec2i(p.x, INT_MIN_VALUE);
  v /= vec2i(p.y, -1);
  out[base + 6u] = bitcast<u32>(v.x) ^ bitcast<u32>(v.y);
  out[base + 7u] = bitcast<vec2u>(vec2i(p.x, 7) % vec2i(p.y, 0)).y;
}
const INT_MIN_VALUE = i32(-2147483648);`,
  bindings: [
    input(0, i32([7, 2, -7, 2, 7, -2, -7, -2, 5, 0, -5, 0, INT_MIN, -1, INT_MIN, 1, 0x7FFFFFFF, -1,
                  123456, 0, INT_MIN, 0, 100, 7])),
    input(1, f32([3.99, -3.99, 3e9, -3e9, 5e9, -1, 0.5, -0.5, 2147483520, -2147483648, 4294967040, 1e30])),
    output(2, 12 * 8 * 4),
  ],
});

// Floats: one case per family of built-ins, its bound stated (the standard's accuracy, twice).
const floatInputs = (n, f) => f32(range(n, f));
const floatCase = (name, body, inputs, bounds, count = 64) => add({
  name,
  code: `
@group(0) @binding(0) var<storage, read> x: array<f32>;
@group(0) @binding(1) var<storage, read_write> out: array<f32>;
const K = ${body.split(';').filter((s) => s.trim()).length}u;
@compute @workgroup_size(64)
fn main(@builtin(global_invocation_id) g: vec3u) {
  let i = g.x;
  let a = x[i];
  let b = x[(i + 17u) % ${count}u];
  ${body.split(';').filter((s) => s.trim()).map((s, k) => `out[i * K + ${k}u] = ${s.trim()};`).join('\n  ')}
}`,
  bindings: [input(0, inputs), output(1, count * 4 * body.split(';').filter((s) => s.trim()).length, 'f32')],
  steps: one(Math.ceil(count / 64)),
  ...bounds,
});
// exact in the standard: correctly rounded arithmetic, rounding, selection
floatCase('float exact operations', `a + b; a - b; a * b; floor(a); ceil(a); round(a); trunc(a); abs(a);
  min(a, b); max(a, b); clamp(a, -2.0, 3.0); sign(a); step(a, b); saturate(a); -a; select(a, b, a < b);
  ldexp(a, 3); frexp(a).fract; f32(frexp(a).exp); modf(a).fract; modf(a).whole; quantizeToF16(a)`,
  floatInputs(64, (i) => (i % 2 ? -1 : 1) * (i * 0.25 + (i % 5) * 0.5) + (i === 3 ? 2.5 : 0)), { ulp: 0 });
// x / y within 2.5 ULP; fract is x - floor(x)
floatCase('float division and fract', 'a / b; 1.0 / a; fract(a); fract(a * 7.3)',
  floatInputs(64, (i) => (i - 31.5) * 0.731), { ulp: 5 });
// sqrt from 1 / inverseSqrt: 2 ULP and 2.5 ULP; inverseSqrt 2 ULP
floatCase('float roots', 'sqrt(abs(a)); inverseSqrt(abs(a) + 0.5); pow(abs(a) + 1.0, 0.5)',
  floatInputs(64, (i) => i * i * 0.37 + 0.01), { ulp: 10 });
// exp and exp2 within 3 + 2|x| ULP (|x| <= 8 here); log and log2 within 3 ULP, or 2^-21 absolute in
// [0.5, 2]
floatCase('float exponentials and logarithms', 'exp(a); exp2(a); log(abs(a) + 0.01); log2(abs(a) + 0.01)',
  floatInputs(64, (i) => (i - 32) * 0.25 + 0.01), { ulp: 38, abs: 2 ** -20 });
// sin and cos within 2^-11 absolute on [-pi, pi]
floatCase('float sine and cosine', 'sin(a); cos(a); sin(a * 0.5) * cos(a * 0.5)',
  floatInputs(64, (i) => (i - 32) * 0.098), { abs: 2 ** -10 });
// inherited accuracies (tan as sin / cos, the inverses 4096 ULP or from atan2, the hyperbolics from
// exp): a loose bound that still catches a wrong formula
floatCase('float inverse and hyperbolic trigonometry', `tan(a); atan(a); atan2(a, b + 0.1); asin(a * 0.3);
  acos(a * 0.3); sinh(a); cosh(a); tanh(a); asinh(a); acosh(abs(a) + 1.0); atanh(a * 0.3); degrees(a); radians(a)`,
  floatInputs(64, (i) => (i - 32) * 0.1), { ulp: 8192, abs: 2 ** -9 });
// geometry and mixing: inherited from their formulas
add({
  name: 'float vector built-ins',
  code: `
@group(0) @binding(0) var<storage, read> v: array<vec4f>;
@group(0) @binding(1) var<storage, read_write> out: array<vec4f>;
@compute @workgroup_size(32)
fn main(@builtin(global_invocation_id) g: vec3u) {
  let i = g.x;
  let a = v[i];
  let b = v[(i + 5u) % 32u];
  out[i * 6u] = vec4f(dot(a, b), length(a), distance(a, b), dot(a.xyz, b.xyz));
  out[i * 6u + 1u] = normalize(a);
  out[i * 6u + 2u] = vec4f(cross(a.xyz, b.xyz), faceForward(a, b, a).x);
  out[i * 6u + 3u] = reflect(a, normalize(b));
  out[i * 6u + 4u] = mix(a, b, vec4f(0.25)) + smoothstep(vec4f(-1.0), vec4f(1.0), a);
  out[i * 6u + 5u] = fma(a, b, vec4f(0.5)) + vec4f(refract(normalize(a.xy), normalize(b.xy), 0.7), 0.0, 0.0);
}`,
  bindings: [input(0, f32(range(128, (i) => Math.sin(i * 1.7) * 3))), output(1, 32 * 6 * 16, 'f32')],
  ulp: 64, abs: 2 ** -16,
});
// packing: rounding is specified, unpacking divides
add({
  name: 'pack and unpack built-ins',
  code: `
@group(0) @binding(0) var<storage, read> v: array<vec4f>;
@group(0) @binding(1) var<storage, read_write> packed: array<u32>;
@group(0) @binding(2) var<storage, read_write> unpacked: array<vec4f>;
@compute @workgroup_size(16)
fn main(@builtin(global_invocation_id) g: vec3u) {
  let i = g.x;
  let a = v[i];
  packed[i * 4u] = pack4x8unorm(a);
  packed[i * 4u + 1u] = pack4x8snorm(a);
  packed[i * 4u + 2u] = pack2x16unorm(a.xy);
  packed[i * 4u + 3u] = pack2x16snorm(a.zw);
  unpacked[i * 3u] = unpack4x8unorm(packed[i * 4u]);
  unpacked[i * 3u + 1u] = unpack4x8snorm(packed[i * 4u + 1u]);
  unpacked[i * 3u + 2u] = vec4f(unpack2x16unorm(packed[i * 4u + 2u]), unpack2x16snorm(packed[i * 4u + 3u]));
}`,
  bindings: [input(0, f32(range(64, (i) => (i % 9) * 0.3 - 1.1 + i * 0.001))), output(1, 16 * 4 * 4),
             output(2, 16 * 3 * 16, 'f32')],
  ulp: 2,
});

// Halves: a value between two halves may become either (the standard's conversion rule), so each
// half may be one step from Dawn's, and what unpacking gives back one half's step (2^13 f32 ULP).
add({
  name: 'f16 packing rounds to a neighbouring half',
  code: `
@group(0) @binding(0) var<storage, read> v: array<vec2f>;
@group(0) @binding(1) var<storage, read_write> packed: array<u32>;
@group(0) @binding(2) var<storage, read_write> unpacked: array<vec2f>;
@compute @workgroup_size(32)
fn main(@builtin(global_invocation_id) g: vec3u) {
  let p = pack2x16float(v[g.x]);
  packed[g.x] = p;
  unpacked[g.x] = unpack2x16float(p);
}`,
  bindings: [input(0, f32(range(64, (i) => (i % 9) * 31.7 - 120 + i * 0.013))), output(1, 32 * 4, 'f16', { ulp: 1 }),
             output(2, 32 * 8, 'f32', { ulp: 8192 })],
});

// What the next case computes, worked out here: Dawn's bytes for it are wrong.
function uniformLoadReference(counts) {
  const out = [];
  counts.forEach((n) => {
    let acc = range(64);
    for (let k = 0; k < n; ++k) acc = acc.map((a, l) => (a + acc[(l + 1) % 64]) >>> 0);
    const scratch = acc.map((a) => Math.imul(a, 3) >>> 0);
    for (let l = 0; l < 64; ++l) out.push((scratch[(l + 7) % 64] + n) >>> 0);
  });
  return out;
}

// workgroupUniformLoad: one invocation writes the trip count, all read it as a uniform value and
// loop on it with barriers inside; storageBarrier orders storage writes within the workgroup.
add({
  name: 'workgroupUniformLoad and storageBarrier',
  code: `
var<workgroup> trips: u32;
var<workgroup> acc: array<u32, 64>;
@group(0) @binding(0) var<storage, read> counts: array<u32>;
@group(0) @binding(1) var<storage, read_write> scratch: array<u32>;
@group(0) @binding(2) var<storage, read_write> out: array<u32>;

@compute @workgroup_size(64)
fn main(@builtin(local_invocation_index) l: u32, @builtin(workgroup_id) wg: vec3u,
        @builtin(global_invocation_id) g: vec3u) {
  if (l == 0u) { trips = counts[wg.x]; }
  let n = workgroupUniformLoad(&trips);
  acc[l] = l;
  for (var k = 0u; k < n; k++) {
    workgroupBarrier();
    let v = acc[(l + 1u) % 64u];
    workgroupBarrier();
    acc[l] = acc[l] + v;
  }
  scratch[g.x] = acc[l] * 3u;
  storageBarrier();
  out[g.x] = scratch[wg.x * 64u + (l + 7u) % 64u] + n;
}`,
  bindings: [input(0, u32([0, 1, 5, 13])), storage(1, 256 * 4), output(2, 256 * 4)],
  steps: one(4),
  expected: { 2: u32(uniformLoadReference([0, 1, 5, 13])) },
  dawnDiffers: 'Dawn on llvmpipe (OpenGL ES) lets some lanes past the barriers in the loop: 19 words of ' +
               'workgroups 1 to 3 differ from the reference',
});

// The invocation built-ins over a 3D dispatch of 3 x 2 x 2 workgroups of 4 x 2 x 2.
add({
  name: 'invocation built-ins in a 3D dispatch',
  code: `
@group(0) @binding(0) var<storage, read_write> out: array<vec4u>;
@compute @workgroup_size(4, 2, 2)
fn main(@builtin(global_invocation_id) gid: vec3u, @builtin(local_invocation_id) lid: vec3u,
        @builtin(local_invocation_index) lix: u32, @builtin(workgroup_id) wid: vec3u,
        @builtin(num_workgroups) nwg: vec3u) {
  let size = nwg * vec3u(4u, 2u, 2u);
  let index = gid.x + size.x * (gid.y + size.y * gid.z);
  out[index * 4u] = vec4u(gid, lix);
  out[index * 4u + 1u] = vec4u(lid, index);
  out[index * 4u + 2u] = vec4u(wid, 0xABCDu);
  out[index * 4u + 3u] = vec4u(nwg, 0u);
}`,
  bindings: [output(0, 3 * 2 * 2 * 16 * 4 * 16)],
  steps: one(3, 2, 2),
});

// The dispatch size read from a buffer.
add({
  name: 'indirect dispatch',
  code: `
@group(0) @binding(0) var<storage, read_write> out: array<atomic<u32>>;
@compute @workgroup_size(8)
fn main(@builtin(workgroup_id) wid: vec3u, @builtin(num_workgroups) n: vec3u) {
  atomicAdd(&out[0], 1u);
  atomicMax(&out[1], wid.x + 100u * wid.y + 10000u * wid.z);
  atomicOr(&out[2], n.x | (n.y << 8u) | (n.z << 16u));
}`,
  bindings: [output(0, 12)],
  steps: [{ entry: 'main', indirect: [5, 3, 2] }],
});

// Storage textures: a write-only rgba8unorm written from the invocation ids, an r32float and an
// rgba32uint.
add({
  name: 'storage texture writes',
  code: `
@group(0) @binding(0) var colour: texture_storage_2d<rgba8unorm, write>;
@group(0) @binding(1) var depth: texture_storage_2d<r32float, write>;
@group(0) @binding(2) var ids: texture_storage_2d<rgba32uint, write>;
@compute @workgroup_size(8, 4)
fn main(@builtin(global_invocation_id) g: vec3u) {
  let p = vec2f(g.xy) / vec2f(15.0, 7.0);
  textureStore(colour, g.xy, vec4f(p, 1.0 - p.x * p.y, 0.5));
  textureStore(depth, g.xy, vec4f(p.x * 10.0 - p.y, 0.0, 0.0, 0.0));
  textureStore(ids, g.xy, vec4u(g.x, g.y, g.x * g.y, 0xFFFFFFFFu - g.x));
}`,
  bindings: [
    { binding: 0, texture: { format: 'rgba8unorm', width: 16, height: 8, access: 'write-only' }, read: 'unorm8' },
    { binding: 1, texture: { format: 'r32float', width: 16, height: 8, access: 'write-only' }, read: 'f32' },
    { binding: 2, texture: { format: 'rgba32uint', width: 16, height: 8, access: 'write-only' }, read: 'u32' },
  ],
  ulp: 5,  // the positions divide (2.5 ULP)
  steps: one(2, 2),
});

// Read-only and read-write storage textures: each invocation adds its texel of one to its texel of
// the other.
add({
  name: 'storage texture read and read_write',
  code: `
@group(0) @binding(0) var src: texture_storage_2d<r32uint, read>;
@group(0) @binding(1) var acc: texture_storage_2d<r32uint, read_write>;
@compute @workgroup_size(8, 8)
fn main(@builtin(local_invocation_id) l: vec3u) {
  let v = textureLoad(src, l.xy).x;
  textureStore(acc, l.xy, vec4u(textureLoad(acc, l.xy).x + v * 2u));
}`,
  bindings: [
    { binding: 0, texture: { format: 'r32uint', width: 8, height: 8, access: 'read-only', data: u32(range(64, (i) => i * 3)) } },
    { binding: 1, texture: { format: 'r32uint', width: 8, height: 8, access: 'read-write', data: u32(range(64, (i) => 1000 + i)) },
      read: 'u32' },
  ],
});

// textureBarrier orders each invocation's write before the others' reads of a read_write texture.
add({
  name: 'textureBarrier between storage texture writes and reads',
  code: `
@group(0) @binding(0) var src: texture_storage_2d<r32uint, read>;
@group(0) @binding(1) var acc: texture_storage_2d<r32uint, read_write>;
@compute @workgroup_size(8, 8)
fn main(@builtin(local_invocation_id) l: vec3u) {
  let v = textureLoad(src, l.xy).x;
  textureStore(acc, l.xy, vec4u(textureLoad(acc, l.xy).x + v * 2u));
  textureBarrier();
  let n = textureLoad(acc, vec2u(7u - l.x, l.y)).x;
  textureBarrier();
  textureStore(acc, l.xy, vec4u(n + 1u));
}`,
  bindings: [
    { binding: 0, texture: { format: 'r32uint', width: 8, height: 8, access: 'read-only', data: u32(range(64, (i) => i * 3)) } },
    { binding: 1, texture: { format: 'r32uint', width: 8, height: 8, access: 'read-write', data: u32(range(64, (i) => 1000 + i)) },
      read: 'u32' },
  ],
});

// The largest workgroup the device promises: 256 invocations and 16384 bytes of workgroup memory,
// every word written then read back reversed.
add({
  name: 'largest workgroup and workgroup memory',
  code: `
var<workgroup> big: array<u32, 4096>;
@group(0) @binding(0) var<storage, read_write> out: array<u32>;
@compute @workgroup_size(16, 16)
fn main(@builtin(local_invocation_index) l: u32, @builtin(workgroup_id) wg: vec3u) {
  for (var k = 0u; k < 16u; k++) { big[l * 16u + k] = l * 16u + k + wg.x * 65536u; }
  workgroupBarrier();
  var s = 0u;
  for (var k = 0u; k < 16u; k++) { s += big[4095u - (l * 16u + k)] * (k + 1u); }
  out[wg.x * 256u + l] = s;
}`,
  bindings: [output(0, 2 * 256 * 4)],
  steps: one(2),
});

// Dynamic offsets: one bind group, four dispatches, each reading its own record of a uniform
// buffer and writing its own window of a storage buffer.
add({
  name: 'dynamic offsets across dispatches',
  code: `
struct Params { add: u32, mul: u32 }
@group(0) @binding(0) var<uniform> params: Params;
@group(0) @binding(1) var<storage, read_write> out: array<u32, 8>;
@compute @workgroup_size(8)
fn main(@builtin(local_invocation_index) l: u32) {
  out[l] = out[l] + l * params.mul + params.add;
}`,
  bindings: [
    { binding: 0, buffer: 'uniform', size: 528, bindSize: 16, dynamic: true,
      data: u32([7, 1, 0, 0]) + '00'.repeat(240) + u32([1000, 10, 0, 0]) + '00'.repeat(240) + u32([50000, 100, 0, 0]) },
    output(1, 1024, 'u32', { bindSize: 32, dynamic: true }),
  ],
  steps: [{ entry: 'main', dispatch: [1, 1, 1], offsets: [0, 0] },
          { entry: 'main', dispatch: [1, 1, 1], offsets: [256, 512] },
          { entry: 'main', dispatch: [1, 1, 1], offsets: [512, 512] },
          { entry: 'main', dispatch: [1, 1, 1], offsets: [256, 768] }],
});

// Storage texture writes past the edge: dropped or landing on some texel, never outside.
add({
  name: 'storage texture writes past the edge',
  code: `
@group(0) @binding(0) var img: texture_storage_2d<r32uint, write>;
@group(0) @binding(1) var<storage, read_write> guard: array<u32>;
@compute @workgroup_size(8, 8)
fn main(@builtin(local_invocation_id) l: vec3u) {
  textureStore(img, l.xy + vec2u(4u, 0u), vec4u(5u));
  textureStore(img, vec2u(l.x, 100u + l.y), vec4u(9u));
  guard[l.x + 8u * l.y] = guard[l.x + 8u * l.y] + 1u;
}`,
  bindings: [
    { binding: 0, texture: { format: 'r32uint', width: 8, height: 8, access: 'write-only' }, read: 'u32' },
    output(1, 256, 'u32'),
  ],
  anyOf: { 0: [0, 5, 9] },
});

// Workgroup memory of every shape starts at zero in every workgroup, whatever the last one left.
add({
  name: 'workgroup memory of every shape starts zeroed',
  code: `
struct Shapes { a: vec3f, flag: bool, b: array<vec2i, 3>, m: mat2x2f, n: atomic<u32>, tail: array<u32, 5> }
var<workgroup> w: Shapes;
var<workgroup> flags: array<bool, 4>;
@group(0) @binding(0) var<storage, read_write> out: array<u32>;
@compute @workgroup_size(16)
fn main(@builtin(local_invocation_index) l: u32, @builtin(workgroup_id) wg: vec3u) {
  let base = wg.x * 24u;
  if (l == 0u) {
    out[base] = bitcast<u32>(w.a.x) | bitcast<u32>(w.a.y) | bitcast<u32>(w.a.z);
    out[base + 1u] = select(0u, 1u, w.flag) + select(0u, 2u, flags[3]);
    for (var k = 0u; k < 3u; k++) { out[base + 2u + k] = bitcast<u32>(w.b[k].x | w.b[k].y); }
    out[base + 5u] = bitcast<u32>(w.m[0].x + w.m[1].y);
    out[base + 6u] = atomicLoad(&w.n);
    for (var k = 0u; k < 5u; k++) { out[base + 7u + k] = w.tail[k]; }
  }
  workgroupBarrier();
  // leave everything dirty for the next workgroup that runs on this worker
  if (l == 1u) {
    w.a = vec3f(1.0, 2.0, 3.0);
    w.flag = true;
    flags[3] = true;
    w.b[2] = vec2i(-1, 5);
    w.m = mat2x2f(4.0, 4.0, 4.0, 4.0);
    w.tail[4] = 77u;
  }
  atomicAdd(&w.n, 1u);
  workgroupBarrier();
  if (l == 2u) { out[base + 12u] = atomicLoad(&w.n) + w.tail[4]; }
}`,
  bindings: [output(0, 64 * 24 * 4)],
  steps: one(64),
});

// A workgroup array sized by an override, given at pipeline creation.
add({
  name: 'workgroup array sized by an override',
  code: `
override lanes: u32 = 64;
override slots = lanes * 2u;
var<workgroup> tile: array<u32, slots>;
@group(0) @binding(0) var<storage, read_write> out: array<u32>;
@compute @workgroup_size(lanes)
fn main(@builtin(local_invocation_index) l: u32, @builtin(workgroup_id) wg: vec3u) {
  tile[l] = l * 3u;
  tile[l + lanes] = l + 1000u;
  workgroupBarrier();
  out[wg.x * slots + l] = tile[slots - 1u - l];
  out[wg.x * slots + lanes + l] = tile[(l * 7u) % slots];
}`,
  constants: { lanes: 48 },
  bindings: [output(0, 2 * 96 * 4)],
  steps: one(2),
});

// The edges of a dispatch: no workgroups (nothing runs), and the most in one dimension, 65535.
add({
  name: 'empty and widest dispatches',
  code: `
@group(0) @binding(0) var<storage, read_write> seen: array<atomic<u32>, 4>;
@compute @workgroup_size(1)
fn main(@builtin(workgroup_id) wid: vec3u, @builtin(num_workgroups) n: vec3u) {
  atomicAdd(&seen[0], 1u);
  atomicMax(&seen[1], wid.x);
  atomicAdd(&seen[2], wid.x);
  atomicOr(&seen[3], n.x);
}`,
  bindings: [output(0, 16)],
  steps: [{ entry: 'main', dispatch: [0, 1, 1] }, { entry: 'main', dispatch: [65535, 1, 1] },
          { entry: 'main', dispatch: [3, 0, 2] }],
});

// Every binding the device promises one stage at once: eight storage buffers and four storage
// textures.
add({
  name: 'eight storage buffers and four storage textures in one stage',
  code: `
@group(0) @binding(0) var<storage, read> b0: array<u32>;
@group(0) @binding(1) var<storage, read> b1: array<u32>;
@group(0) @binding(2) var<storage, read> b2: array<u32>;
@group(0) @binding(3) var<storage, read> b3: array<u32>;
@group(0) @binding(4) var<storage, read> b4: array<u32>;
@group(0) @binding(5) var<storage, read> b5: array<u32>;
@group(0) @binding(6) var<storage, read> b6: array<u32>;
@group(0) @binding(7) var<storage, read_write> sum: array<u32>;
@group(1) @binding(0) var t0: texture_storage_2d<r32uint, write>;
@group(1) @binding(1) var t1: texture_storage_2d<r32uint, write>;
@group(1) @binding(2) var t2: texture_storage_2d<r32uint, write>;
@group(1) @binding(3) var t3: texture_storage_2d<r32uint, write>;
@compute @workgroup_size(16)
fn main(@builtin(local_invocation_index) l: u32) {
  let v = b0[l] + b1[l] * 2u + b2[l] * 3u + b3[l] * 4u + b4[l] * 5u + b5[l] * 6u + b6[l] * 7u;
  sum[l] = v;
  let p = vec2u(l % 4u, l / 4u);
  textureStore(t0, p, vec4u(v));
  textureStore(t1, p, vec4u(v + 1u));
  textureStore(t2, p, vec4u(v * 2u));
  textureStore(t3, p, vec4u(l));
}`,
  bindings: [
    ...range(7, (k) => input(k, u32(range(16, (i) => i * (k + 1) + 100 * k)))),
    output(7, 64),
    ...range(4, (k) => ({ group: 1, binding: k, texture: { format: 'r32uint', width: 4, height: 4, access: 'write-only' },
                          read: 'u32' })),
  ],
});

// What both devices refuse: past the limits of a dispatch, a workgroup and its memory, and a dynamic
// offset off its alignment.
const counting = `
@group(0) @binding(0) var<storage, read_write> seen: atomic<u32>;
@compute @workgroup_size(size)
fn main() { atomicAdd(&seen, 1u); }
override size: u32 = 1;`;
add({ name: 'refused: 65536 workgroups in one dimension', code: counting, refuse: 'past maxComputeWorkgroupsPerDimension',
      bindings: [output(0, 4)], steps: one(1, 65536, 1) });
add({ name: 'refused: 257 invocations in a workgroup', code: counting, constants: { size: 257 },
      refuse: 'past maxComputeInvocationsPerWorkgroup', bindings: [output(0, 4)] });
add({
  name: 'refused: 16400 bytes of workgroup memory',
  code: `
var<workgroup> big: array<u32, 4100>;
@group(0) @binding(0) var<storage, read_write> out: array<u32>;
@compute @workgroup_size(1)
fn main() { big[0] = 1u; out[0] = big[0]; }`,
  refuse: 'past maxComputeWorkgroupStorageSize', bindings: [output(0, 4)],
});
add({
  name: 'refused: a dynamic offset off its alignment',
  code: `
@group(0) @binding(0) var<storage, read_write> out: array<u32, 4>;
@compute @workgroup_size(1)
fn main() { out[0] = 1u; }`,
  refuse: 'dynamic offsets are multiples of 256', bindings: [output(0, 1024, 'u32', { bindSize: 16, dynamic: true })],
  steps: [{ entry: 'main', dispatch: [1, 1, 1], offsets: [4] }],
});

// A uniform buffer's struct layout read in compute, at a group other than 0.
add({
  name: 'uniform struct in group 1',
  code: `
struct Params { scale: vec3f, count: u32, offsets: array<vec4i, 2>, m: mat2x2f }
@group(1) @binding(3) var<uniform> params: Params;
@group(0) @binding(0) var<storage, read_write> out: array<f32>;
@compute @workgroup_size(4)
fn main(@builtin(local_invocation_index) l: u32) {
  let o = params.offsets[l / 2u];
  let mv = params.m * vec2f(f32(l), 1.0);
  out[l * 4u] = params.scale[l % 3u] * f32(params.count);
  out[l * 4u + 1u] = f32(o[l]);
  out[l * 4u + 2u] = mv.x;
  out[l * 4u + 3u] = mv.y;
}`,
  bindings: [
    output(0, 64, 'f32'),
    { group: 1, binding: 3, buffer: 'uniform', size: 80,
      data: f32([1.5, -2, 0.25, 0]).slice(0, 24) + u32([3]) + i32([1, -2, 3, -4, 5, -6, 7, -8]) +
            f32([0.5, 2, -1, 3]) },
  ],
  ulp: 0,
});

export const computeCases = cases;

// ---- running on Dawn ------------------------------------------------------------------------

// The limits our device gives, which the compatibility level lowers unless asked for.
const kLimits = {
  maxComputeWorkgroupStorageSize: 16384, maxComputeInvocationsPerWorkgroup: 256, maxComputeWorkgroupSizeX: 256,
  maxComputeWorkgroupSizeY: 256, maxComputeWorkgroupSizeZ: 64, maxStorageBuffersPerShaderStage: 8,
  maxStorageTexturesPerShaderStage: 4,
};

const readKinds = { u32: 4, i32: 4, f32: 4, f16: 2, unorm8: 1 };
const texelBytes = { rgba8unorm: 4, r32float: 4, r32uint: 4, r32sint: 4, rgba32uint: 16, rgba32float: 16, rgba32sint: 16 };

async function runOnDawn(device, c) {
  const usage = {
    storage: GPUBufferUsage.STORAGE, 'read-only-storage': GPUBufferUsage.STORAGE, uniform: GPUBufferUsage.UNIFORM,
  };
  const resources = [];
  const readBacks = [];
  const encoder = device.createCommandEncoder();
  for (const b of c.bindings) {
    if (b.texture) {
      const t = b.texture;
      const texture = device.createTexture({ size: [t.width, t.height], format: t.format,
        usage: GPUTextureUsage.STORAGE_BINDING | GPUTextureUsage.COPY_SRC | GPUTextureUsage.COPY_DST });
      if (t.data) {
        device.queue.writeTexture({ texture }, Buffer.from(t.data, 'hex'),
                                  { bytesPerRow: t.width * texelBytes[t.format] }, [t.width, t.height]);
      }
      resources.push({ b, resource: texture.createView() });
      if (b.read) readBacks.push({ b, texture });
      continue;
    }
    const buffer = device.createBuffer({ size: Math.ceil(b.size / 4) * 4,
      usage: usage[b.buffer] | GPUBufferUsage.COPY_SRC | GPUBufferUsage.COPY_DST });
    if (b.data) {
      const bytes = Buffer.from(b.data, 'hex');
      const padded = new Uint8Array(Math.ceil(bytes.length / 4) * 4);
      padded.set(bytes);
      device.queue.writeBuffer(buffer, 0, padded);
    }
    resources.push({ b, resource: { buffer, offset: b.bindOffset ?? 0, size: b.bindSize } });
    if (b.read) readBacks.push({ b, buffer });
  }
  const module = device.createShaderModule({ code: c.code });
  const groups = [...new Set(resources.map((r) => r.b.group ?? 0))].sort();
  // explicit layouts of the buffers where a binding has a dynamic offset
  let explicit = null;
  if (c.bindings.some((b) => b.dynamic)) {
    explicit = new Map(groups.map((g) => [g, device.createBindGroupLayout({ entries:
      c.bindings.filter((b) => (b.group ?? 0) === g).map((b) => ({ binding: b.binding, visibility: GPUShaderStage.COMPUTE,
        buffer: { type: b.buffer, hasDynamicOffset: !!b.dynamic } })) })]));
  }
  const layout = explicit ? device.createPipelineLayout({ bindGroupLayouts: groups.map((g) => explicit.get(g)) }) : 'auto';
  for (const step of c.steps) {
    const pipeline = device.createComputePipeline({
      layout, compute: { module, entryPoint: step.entry, constants: c.constants },
    });
    const pass = encoder.beginComputePass();
    pass.setPipeline(pipeline);
    for (const g of groups) {
      pass.setBindGroup(g, device.createBindGroup({
        layout: explicit ? explicit.get(g) : pipeline.getBindGroupLayout(g),
        entries: resources.filter((r) => (r.b.group ?? 0) === g).map((r) => ({ binding: r.b.binding, resource: r.resource })),
      }), step.offsets ?? []);
    }
    if (step.indirect) {
      const args = device.createBuffer({ size: 12, usage: GPUBufferUsage.INDIRECT | GPUBufferUsage.COPY_DST });
      device.queue.writeBuffer(args, 0, new Uint32Array(step.indirect));
      pass.dispatchWorkgroupsIndirect(args, 0);
    } else {
      pass.dispatchWorkgroups(...step.dispatch);
    }
    pass.end();
  }
  const maps = readBacks.map((r) => {
    if (r.texture) {
      const t = r.b.texture;
      const row = t.width * texelBytes[t.format];
      const pitch = Math.ceil(row / 256) * 256;
      const read = device.createBuffer({ size: pitch * t.height, usage: GPUBufferUsage.MAP_READ | GPUBufferUsage.COPY_DST });
      encoder.copyTextureToBuffer({ texture: r.texture }, { buffer: read, bytesPerRow: pitch }, [t.width, t.height]);
      return { read, row, pitch, rows: t.height };
    }
    const size = Math.ceil(r.b.size / 4) * 4;
    const read = device.createBuffer({ size, usage: GPUBufferUsage.MAP_READ | GPUBufferUsage.COPY_DST });
    encoder.copyBufferToBuffer(r.buffer, 0, read, 0, size);
    return { read, row: size, pitch: size, rows: 1 };
  });
  device.queue.submit([encoder.finish()]);
  const outputs = [];
  for (const m of maps) {
    await m.read.mapAsync(GPUMapMode.READ);
    const bytes = new Uint8Array(m.read.getMappedRange());
    const packed = new Uint8Array(m.row * m.rows);
    for (let y = 0; y < m.rows; ++y) packed.set(bytes.subarray(y * m.pitch, y * m.pitch + m.row), y * m.row);
    m.read.unmap();
    outputs.push(Buffer.from(packed).toString('hex'));
  }
  return outputs;
}

async function dawnGoldens(outPath) {
  const { create, globals } = await import('webgpu');
  Object.assign(globalThis, globals);
  const gpu = create(['backend=opengles']);
  const adapter = await gpu.requestAdapter({ featureLevel: 'compatibility' });
  if (!adapter) {
    console.error('no Dawn adapter on the OpenGL ES back end');
    return 77;
  }
  const requiredLimits = {};
  for (const [name, value] of Object.entries(kLimits)) {
    if (adapter.limits[name] !== undefined) requiredLimits[name] = Math.min(value, adapter.limits[name]);
  }
  for (const name of ['maxStorageTexturesInComputeStage', 'maxStorageBuffersInComputeStage']) {
    if (adapter.limits[name] !== undefined) requiredLimits[name] = adapter.limits[name];
  }
  const device = await adapter.requestDevice({ requiredLimits });
  const lines = [];
  for (const c of cases) {
    device.pushErrorScope('out-of-memory');
    device.pushErrorScope('validation');
    let outputs = null;
    let thrown = null;
    try {
      outputs = await runOnDawn(device, c);
    } catch (e) {
      thrown = String(e?.message ?? e);
    }
    const validation = await device.popErrorScope();
    const memory = await device.popErrorScope();
    const error = thrown ?? validation?.message ?? memory?.message ?? null;
    // words left out of the comparison depend on the order of the invocations: zero them, so the
    // goldens change only when a case does
    readBackBindings(c).forEach((b, k) => {
      const only = c.readWords?.[b.binding];
      if (!outputs || !only) return;
      const bytes = Buffer.from(outputs[k], 'hex');
      for (let i = 0; i + 4 <= bytes.length; i += 4) if (!only.includes(i / 4)) bytes.writeUInt32LE(0, i);
      outputs[k] = bytes.toString('hex');
    });
    const line = { name: c.name, case: sceneDigest(c), refused: error !== null };
    if (!error && c.refuse) console.error(`Dawn runs ${c.name}, which the table says must be refused`);
    if (error) line.error = error.split('\n')[0];
    else line.outputs = outputs;
    lines.push(JSON.stringify(line));
    if (error && !c.refusedByDawn && !c.refuse) console.error(`Dawn refuses ${c.name}, which the table does not expect: ${line.error}`);
    if (!error && c.expected) {
      const agrees = readBackBindings(c).every((b, k) => !c.expected[b.binding] || c.expected[b.binding] === outputs[k]);
      if (agrees) console.error(`Dawn now gives the reference bytes of ${c.name}: drop its expected bytes`);
    }
    if (!error) {
      const problems = anyOfProblems(c, outputs);
      if (problems.length) console.error(`Dawn's output breaks the table's anyOf rule in ${c.name}: ${problems[0]}`);
    }
  }
  device.destroy();
  fs.writeFileSync(outPath, lines.join('\n') + '\n');
  return 0;
}

// ---- comparing ------------------------------------------------------------------------------

// A float's bits as an ordered integer, so that adjacent floats are one apart.
const orderedF32 = (bits) => (bits >= 0x80000000 ? -(bits - 0x80000000) : bits);
const orderedF16 = (bits) => (bits >= 0x8000 ? -(bits - 0x8000) : bits);

function readBackBindings(c) {
  return c.bindings.filter((b) => b.read);
}

function anyOfProblems(c, outputs) {
  const problems = [];
  readBackBindings(c).forEach((b, k) => {
    const allowed = c.anyOf?.[b.binding];
    if (!allowed) return;
    const bytes = Buffer.from(outputs[k], 'hex');
    for (let i = 0; i + 4 <= bytes.length; i += 4) {
      const w = bytes.readUInt32LE(i);
      if (!allowed.includes(w)) problems.push(`binding ${b.binding} word ${i / 4}: ${w} is none of ${allowed.join(', ')}`);
    }
  });
  return problems;
}

// Problems of one read-back against Dawn's: integers exactly, floats within the case's bounds,
// unorm8 texels within 1, words under an anyOf rule by that rule.
function outputProblems(c, b, ours, golden) {
  const a = Buffer.from(ours, 'hex');
  const g = Buffer.from(golden, 'hex');
  if (a.length !== g.length) return [`binding ${b.binding}: ${a.length} bytes, Dawn ${g.length}`];
  const problems = [];
  const step = readKinds[b.read];
  const onlyWords = c.readWords?.[b.binding];
  for (let i = 0; i < a.length; i += step) {
    if (onlyWords && !onlyWords.includes(i / 4)) continue;
    if (c.anyOf?.[b.binding]) continue;  // checked by anyOfProblems
    let ok;
    let x;
    let y;
    const ulp = b.ulp ?? c.ulp ?? 0;
    if (b.read === 'unorm8') {
      x = a[i]; y = g[i];
      ok = Math.abs(x - y) <= 1;
    } else if (b.read === 'f16') {
      x = a.readUInt16LE(i); y = g.readUInt16LE(i);
      ok = Math.abs(orderedF16(x) - orderedF16(y)) <= ulp;
    } else if (b.read === 'f32') {
      x = a.readFloatLE(i); y = g.readFloatLE(i);
      ok = (Number.isNaN(x) && Number.isNaN(y)) || x === y ||
           Math.abs(orderedF32(a.readUInt32LE(i)) - orderedF32(g.readUInt32LE(i))) <= ulp ||
           Math.abs(x - y) <= (c.abs ?? 0);
    } else {
      x = b.read === 'i32' ? a.readInt32LE(i) : a.readUInt32LE(i);
      y = b.read === 'i32' ? g.readInt32LE(i) : g.readUInt32LE(i);
      ok = x === y;
    }
    if (!ok) problems.push(`binding ${b.binding} element ${i / step}: ours ${x}, Dawn ${y}`);
  }
  return problems;
}

function compare(goldensPath, tablePath, runner) {
  if (!goldensPath || !tablePath || !runner) {
    console.error('usage: node compute_cases.mjs --compare compute-goldens.jsonl table.json runner');
    return 2;
  }
  const parse = (text) => new Map(text.split('\n').filter((l) => l.trim()).map((l) => {
    const r = JSON.parse(l);
    return [r.name, r];
  }));
  const goldens = parse(fs.readFileSync(goldensPath, 'utf8'));
  const run = spawnSync(runner, [tablePath], { encoding: 'utf8', maxBuffer: 256 << 20 });
  const ours = parse(run.stdout ?? '');
  let passed = 0;
  let failed = 0;
  let known = 0;
  for (const c of cases) {
    const g = goldens.get(c.name);
    const a = ours.get(c.name);
    let problems = [];
    if (!g || g.case !== sceneDigest(c)) {
      problems.push('no golden for this form of the case: regenerate compute-goldens.jsonl with ' +
                    'tools/dawn/compute_cases.mjs --dawn');
    } else if (!a) {
      problems.push(`missing from our output (runner status ${run.status}, signal ${run.signal})` +
                    (run.stderr ? `: ${run.stderr.trim().split('\n').slice(-3).join(' ')}` : ''));
    } else if (c.refuse) {
      if (!a.refused) problems.push(`we run it: it must be refused (${c.refuse})`);
      if (!g.refused) problems.push(`Dawn runs it: the table's reason to refuse it (${c.refuse}) is wrong`);
    } else if (a.refused) {
      problems.push(`we refuse it: ${a.error}`);
    } else if (g.refused) {
      // Dawn cannot run it here: ours must still run it, and keep to the anyOf rules
      if (!c.refusedByDawn) problems.push(`Dawn refused it: ${g.error}`);
      problems.push(...anyOfProblems(c, a.outputs));
    } else {
      problems.push(...anyOfProblems(c, a.outputs));
      readBackBindings(c).forEach((b, k) => {
        const reference = c.expected?.[b.binding] ?? g.outputs[k];
        problems.push(...outputProblems(c, b, a.outputs[k], reference));
      });
    }
    const stale = !g || g.case !== sceneDigest(c);
    if (problems.length && c.known && !stale) {
      ++known;
      console.log(`expected failure ${c.name}: ${c.known}`);
    } else if (problems.length) {
      ++failed;
      console.log(`FAIL ${c.name}`);
      for (const p of problems.slice(0, 12)) console.log(`  ${p}`);
      if (problems.length > 12) console.log(`  ... and ${problems.length - 12} more`);
    } else {
      ++passed;
      const note = c.refuse ? ` (both refuse: ${a.error.split('\n')[0]})`
        : g.refused ? ` (ours only: Dawn here ${c.refusedByDawn})`
        : c.expected ? ` (held to the reference: ${c.dawnDiffers})` : '';
      const gone = c.known ? ' (passes now: drop its expected failure in the table)' : '';
      console.log(`ok   ${c.name}${note}${gone}`);
    }
  }
  // a runner that printed every line and then failed (a sanitizer's report at exit) fails too
  if (run.status !== 0) {
    ++failed;
    console.log(`FAIL the runner exited with status ${run.status} (signal ${run.signal}):`);
    for (const line of (run.stderr ?? '').trim().split('\n').slice(-12)) console.log(`  ${line}`);
  }
  console.log(`${passed} passed, ${failed} failed, ${known} expected failures`);
  return failed ? 1 : 0;
}

// ---- command line ---------------------------------------------------------------------------

const isMain = process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url);
if (isMain) {
  const [mode, ...args] = process.argv.slice(2);
  if (mode === '--table' && args[0]) {
    fs.writeFileSync(args[0], JSON.stringify({ cases }) + '\n');
  } else if (mode === '--dawn' && args[0]) {
    process.exit(await dawnGoldens(args[0]));
  } else if (mode === '--compare') {
    process.exit(compare(...args));
  } else {
    console.error('usage: node compute_cases.mjs --table OUT.json | --dawn OUT.jsonl | ' +
                  '--compare compute-goldens.jsonl TABLE.json RUNNER');
    process.exit(2);
  }
}
