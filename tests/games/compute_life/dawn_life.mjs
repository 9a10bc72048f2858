// Dawn's run of the game's two kernels, for the transcript's numbers: Life over the same soup for 64
// generations with the population every 8, and the prefix sum's last and first elements. The WGSL
// is read out of life_create.js, so both run the same text. Prints the lines transcript.out holds
// (without the refusals' and the drawing's).
//   EGL_PLATFORM=surfaceless node tests/games/compute_life/dawn_life.mjs
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const { create, globals } = await import(path.join(here, '../../../tools/dawn/node_modules/webgpu/index.js'));
Object.assign(globalThis, globals);

const script = fs.readFileSync(path.join(here, 'life_create.js'), 'utf8');
const wgsl = (name) => script.match(new RegExp(`const ${name} = \`([^\`]*)\``))[1];

const gpu = create(['backend=opengles']);
const adapter = await gpu.requestAdapter({ featureLevel: 'compatibility' });
if (!adapter) {
  console.error('no Dawn adapter on the OpenGL ES back end');
  process.exit(77);
}
const device = await adapter.requestDevice({ requiredLimits: {
  maxComputeInvocationsPerWorkgroup: 256, maxComputeWorkgroupSizeX: 256,
  maxStorageBuffersInComputeStage: adapter.limits.maxStorageBuffersInComputeStage,
} });
device.addEventListener?.('uncapturederror', (e) => { console.error(e.error.message); process.exit(1); });

async function readBack(buffer, size, View) {
  const staging = device.createBuffer({ size, usage: GPUBufferUsage.MAP_READ | GPUBufferUsage.COPY_DST });
  const encoder = device.createCommandEncoder();
  encoder.copyBufferToBuffer(buffer, 0, staging, 0, size);
  device.queue.submit([encoder.finish()]);
  await staging.mapAsync(GPUMapMode.READ);
  const values = new View(staging.getMappedRange().slice(0));
  staging.unmap();
  return values;
}

const side = 128;
const cells = new Uint32Array(side * side);
let seed = 12345;
for (let i = 0; i < cells.length; i++) {
  seed = (seed * 75 + 74) % 65537;
  cells[i] = seed % 8 < 3 ? 1 : 0;
}
const usage = GPUBufferUsage.STORAGE | GPUBufferUsage.COPY_DST | GPUBufferUsage.COPY_SRC;
const boards = [0, 1].map(() => device.createBuffer({ size: cells.byteLength, usage }));
device.queue.writeBuffer(boards[0], 0, cells);
const life = device.createComputePipeline({ layout: 'auto',
  compute: { module: device.createShaderModule({ code: wgsl('LIFE_WGSL') }), entryPoint: 'main' } });
const population = async (b) => (await readBack(b, cells.byteLength, Uint32Array)).reduce((a, v) => a + v, 0);
console.log(`generation 0 population ${await population(boards[0])}`);
for (let generation = 1; generation <= 64; generation++) {
  const group = device.createBindGroup({ layout: life.getBindGroupLayout(0), entries: [
    { binding: 0, resource: { buffer: boards[(generation - 1) % 2] } },
    { binding: 1, resource: { buffer: boards[generation % 2] } }] });
  const encoder = device.createCommandEncoder();
  const pass = encoder.beginComputePass();
  pass.setPipeline(life);
  pass.setBindGroup(0, group);
  pass.dispatchWorkgroups(side / 8, side / 8);
  pass.end();
  device.queue.submit([encoder.finish()]);
  if (generation % 8 == 0) console.log(`generation ${generation} population ${await population(boards[generation % 2])}`);
}

const scan = device.createComputePipeline({ layout: 'auto',
  compute: { module: device.createShaderModule({ code: wgsl('SCAN_WGSL') }), entryPoint: 'main' } });
const data = device.createBuffer({ size: 1024, usage });
device.queue.writeBuffer(data, 0, Float32Array.from({ length: 256 }, (_, i) => i + 1));
const encoder = device.createCommandEncoder();
const pass = encoder.beginComputePass();
pass.setPipeline(scan);
pass.setBindGroup(0, device.createBindGroup({ layout: scan.getBindGroupLayout(0),
  entries: [{ binding: 0, resource: { buffer: data } }] }));
pass.dispatchWorkgroups(1);
pass.end();
device.queue.submit([encoder.finish()]);
const sums = await readBack(data, 1024, Float32Array);
console.log(`prefix sum status 1 last ${sums[255]} first ${sums[0]}`);
process.exit(0);
