// An inclusive prefix sum of u32 words in three dispatches: 256-wide workgroup scans that also write
// each block's total, a scan of the block totals by one workgroup, then each block's offset added.
@group(0) @binding(0) var<storage, read> src: array<u32>;
@group(0) @binding(1) var<storage, read_write> data: array<u32>;
@group(0) @binding(2) var<storage, read_write> blocks: array<u32>;

var<workgroup> t: array<u32, 256>;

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
fn scanBlocks(@builtin(local_invocation_index) l: u32, @builtin(global_invocation_id) g: vec3u,
              @builtin(workgroup_id) wg: vec3u) {
  t[l] = src[g.x];
  workgroupBarrier();
  scan256(l);
  data[g.x] = t[l];
  if (l == 255u) { blocks[wg.x] = t[255]; }
}

// Each invocation scans a run of consecutive totals; the runs' sums are scanned across the workgroup.
@compute @workgroup_size(256)
fn scanTotals(@builtin(local_invocation_index) l: u32) {
  _ = &src;
  _ = &data;
  let n = arrayLength(&blocks);
  let per = (n + 255u) / 256u;
  var run = 0u;
  for (var k = 0u; k < per; k++) {
    let i = l * per + k;
    if (i < n) {
      run += blocks[i];
      blocks[i] = run;
    }
  }
  t[l] = run;
  workgroupBarrier();
  scan256(l);
  var offset = 0u;
  if (l > 0u) { offset = t[l - 1u]; }
  for (var k = 0u; k < per; k++) {
    let i = l * per + k;
    if (i < n) { blocks[i] += offset; }
  }
}

@compute @workgroup_size(256)
fn addOffsets(@builtin(global_invocation_id) g: vec3u, @builtin(workgroup_id) wg: vec3u) {
  _ = &src;
  if (wg.x > 0u) { data[g.x] += blocks[wg.x - 1u]; }
}
