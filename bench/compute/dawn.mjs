// Dawn's side of bench/compute: the same WGSL kernels on the same inputs through the pinned npm
// package (OpenGL ES on Mesa's llvmpipe, compatibility level), timed from submit to work done,
// median of 20 after two unmeasured runs. Writes to OUT_DIR (Dawn prints its warnings on standard
// output): times.txt ("scan <ms> <last word>" and "blur <ms>") and blur.bin (the blurred texels).
//   EGL_PLATFORM=surfaceless node dawn.mjs OUT_DIR
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const { create, globals } = await import(path.join(here, '../../tools/dawn/node_modules/webgpu/index.js'));
Object.assign(globalThis, globals);

const outDir = process.argv[2];
const kWords = 1 << 20;
const kSide = 256;
const kRuns = 20;

const gpu = create(['backend=opengles']);
const adapter = await gpu.requestAdapter({ featureLevel: 'compatibility' });
if (!adapter) {
  console.error('no Dawn adapter on the OpenGL ES back end');
  process.exit(77);
}
const device = await adapter.requestDevice({ requiredLimits: {
  maxComputeInvocationsPerWorkgroup: 256, maxComputeWorkgroupSizeX: 256, maxComputeWorkgroupSizeY: 256,
  maxStorageBuffersInComputeStage: adapter.limits.maxStorageBuffersInComputeStage,
  maxStorageTexturesInComputeStage: adapter.limits.maxStorageTexturesInComputeStage,
} });
device.addEventListener?.('uncapturederror', (e) => { console.error(e.error.message); process.exit(1); });

async function median(encode) {
  const times = [];
  for (let i = 0; i < kRuns + 2; ++i) {
    const commands = encode();
    const start = process.hrtime.bigint();
    device.queue.submit([commands]);
    await device.queue.onSubmittedWorkDone();
    if (i >= 2) times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  times.sort((a, b) => a - b);
  return (times[kRuns / 2 - 1] + times[kRuns / 2]) / 2;
}

async function readBuffer(buffer, offset, size) {
  const read = device.createBuffer({ size, usage: GPUBufferUsage.MAP_READ | GPUBufferUsage.COPY_DST });
  const encoder = device.createCommandEncoder();
  encoder.copyBufferToBuffer(buffer, offset, read, 0, size);
  device.queue.submit([encoder.finish()]);
  await read.mapAsync(GPUMapMode.READ);
  const bytes = new Uint8Array(read.getMappedRange().slice(0));
  read.unmap();
  return bytes;
}

// the prefix sum
const scanModule = device.createShaderModule({ code: fs.readFileSync(path.join(here, 'prefix_sum.wgsl'), 'utf8') });
const input = new Uint32Array(kWords);
for (let i = 0; i < kWords; ++i) input[i] = Math.imul(i, 2246822519 | 0) >>> 22;
const src = device.createBuffer({ size: kWords * 4, usage: GPUBufferUsage.STORAGE | GPUBufferUsage.COPY_DST });
device.queue.writeBuffer(src, 0, input);
const data = device.createBuffer({ size: kWords * 4, usage: GPUBufferUsage.STORAGE | GPUBufferUsage.COPY_SRC });
const blocks = device.createBuffer({ size: (kWords / 256) * 4, usage: GPUBufferUsage.STORAGE });
const scanPipelines = ['scanBlocks', 'scanTotals', 'addOffsets'].map((entryPoint) =>
  device.createComputePipeline({ layout: 'auto', compute: { module: scanModule, entryPoint } }));
const scanGroups = scanPipelines.map((p) => device.createBindGroup({ layout: p.getBindGroupLayout(0), entries: [
  { binding: 0, resource: { buffer: src } }, { binding: 1, resource: { buffer: data } },
  { binding: 2, resource: { buffer: blocks } }] }));
const scanMs = await median(() => {
  const encoder = device.createCommandEncoder();
  [kWords / 256, 1, kWords / 256].forEach((groups, k) => {
    const pass = encoder.beginComputePass();
    pass.setPipeline(scanPipelines[k]);
    pass.setBindGroup(0, scanGroups[k]);
    pass.dispatchWorkgroups(groups);
    pass.end();
  });
  return encoder.finish();
});
const last = new Uint32Array((await readBuffer(data, kWords * 4 - 4, 4)).buffer)[0];

// the blur
const blurModule = device.createShaderModule({ code: fs.readFileSync(path.join(here, 'blur.wgsl'), 'utf8') });
const texels = new Uint8Array(kSide * kSide * 4);
for (let i = 0; i < texels.length; ++i) texels[i] = Math.imul(i, 2654435761 | 0) >>> 24;
const picture = device.createTexture({ size: [kSide, kSide], format: 'rgba8unorm',
  usage: GPUTextureUsage.TEXTURE_BINDING | GPUTextureUsage.COPY_DST });
device.queue.writeTexture({ texture: picture }, texels, { bytesPerRow: kSide * 4 }, [kSide, kSide]);
const blurred = device.createTexture({ size: [kSide, kSide], format: 'rgba8unorm',
  usage: GPUTextureUsage.STORAGE_BINDING | GPUTextureUsage.COPY_SRC });
const blurPipeline = device.createComputePipeline({ layout: 'auto', compute: { module: blurModule, entryPoint: 'main' } });
const blurGroup = device.createBindGroup({ layout: blurPipeline.getBindGroupLayout(0), entries: [
  { binding: 0, resource: picture.createView() }, { binding: 1, resource: blurred.createView() }] });
const blurMs = await median(() => {
  const encoder = device.createCommandEncoder();
  const pass = encoder.beginComputePass();
  pass.setPipeline(blurPipeline);
  pass.setBindGroup(0, blurGroup);
  pass.dispatchWorkgroups(kSide / 16, kSide / 16);
  pass.end();
  return encoder.finish();
});
const image = device.createBuffer({ size: kSide * kSide * 4, usage: GPUBufferUsage.COPY_DST | GPUBufferUsage.COPY_SRC });
const encoder = device.createCommandEncoder();
encoder.copyTextureToBuffer({ texture: blurred }, { buffer: image, bytesPerRow: kSide * 4 }, [kSide, kSide]);
device.queue.submit([encoder.finish()]);
fs.writeFileSync(path.join(outDir, 'blur.bin'), await readBuffer(image, 0, kSide * kSide * 4));
fs.writeFileSync(path.join(outDir, 'times.txt'), `scan ${scanMs} ${last}\nblur ${blurMs}\n`);
device.destroy();
process.exit(0);
