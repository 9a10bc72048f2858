// Produces the expected results of the WGSL front end's differential test: what Dawn (the pinned npm
// package, Mesa's llvmpipe through OpenGL ES at the compatibility feature level) says of each module
// of the case table. The results are committed, so the test needs neither Dawn nor Mesa.
//   EGL_PLATFORM=surfaceless node wgsl_cases.mjs cases.json results.json [wgsl_reflect]
// (cases.json is the build's tests/wgsl_cases.json, results.json the committed
// tests/platform/webgpu/wgsl/cases/dawn_results.json, wgsl_reflect the build's tests/wgsl_reflect.)
// Cases whose own expectation (valid or invalid) Dawn contradicts are listed on standard error: the
// case table is then mistaken, not the front end.
// With the path of the wgsl_reflect program (built under tests/), it also builds a pipeline with
// explicit bind group layouts from our reflection of each valid module and records whether Dawn takes it.
// Each result: accepted or not, and the line:column and text of Dawn's first error. Each layout: the
// array stride of a struct and the offsets of its members, as a compute shader run by Dawn writes them.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';

import { create, globals } from 'webgpu';

Object.assign(globalThis, globals);

const [casesPath, outPath, reflectProgram] = process.argv.slice(2);
if (!casesPath || !outPath) {
  console.error('usage: node wgsl_cases.mjs cases.json results.json');
  process.exit(2);
}
const table = JSON.parse(fs.readFileSync(casesPath, 'utf8'));

const gpu = create(['backend=opengles']);
const adapter = await gpu.requestAdapter({ featureLevel: 'compatibility' });
if (!adapter) {
  console.error('no Dawn adapter on the OpenGL ES back end');
  process.exit(77);
}
// Storage buffers in the vertex and fragment stages are limited to none at the compatibility level
// unless asked for; the cases use them.
const requiredLimits = {};
for (const name of ['maxStorageBuffersInVertexStage', 'maxStorageBuffersInFragmentStage']) {
  if (adapter.limits[name] !== undefined) requiredLimits[name] = adapter.limits[name];
}
const device = await adapter.requestDevice({ requiredLimits });

const results = [];
for (const c of table.cases) {
  device.pushErrorScope('validation');
  const module = device.createShaderModule({ code: c.source });
  const info = await module.getCompilationInfo();
  const error = await device.popErrorScope();
  const first = info.messages.find((m) => m.type === 'error');
  const r = { name: c.name, accepted: !error };
  if (first) {
    r.line = first.lineNum;
    r.column = first.linePos;
    r.message = first.message.split('\n')[0];
  } else if (error) {
    r.message = error.message.split('\n')[0];
  }
  results.push(r);
}
const contradicted = table.cases.filter((c, k) => (c.expect === 'valid' || c.expect === 'invalid') &&
                                               (c.expect === 'valid') !== results[k].accepted);
for (const c of contradicted) console.error(`Dawn contradicts the table's expectation (${c.expect}): ${c.name}`);

// Layouts: run each layout shader and find its markers in element 1 of the written array. The first
// member's marker sits at the array stride; each other marker at the stride plus its member's offset.
const layouts = [];
for (const l of table.layouts ?? []) {
  device.pushErrorScope('validation');
  const module = device.createShaderModule({ code: l.shader });
  const pipeline = device.createComputePipeline({ layout: 'auto', compute: { module, entryPoint: 'main' } });
  const size = 4096;
  const buffer = device.createBuffer({ size, usage: GPUBufferUsage.STORAGE | GPUBufferUsage.COPY_SRC });
  const read = device.createBuffer({ size, usage: GPUBufferUsage.MAP_READ | GPUBufferUsage.COPY_DST });
  const group = device.createBindGroup({ layout: pipeline.getBindGroupLayout(0), entries: [{ binding: 0, resource: { buffer } }] });
  const encoder = device.createCommandEncoder();
  const pass = encoder.beginComputePass();
  pass.setPipeline(pipeline);
  pass.setBindGroup(0, group);
  pass.dispatchWorkgroups(1);
  pass.end();
  encoder.copyBufferToBuffer(buffer, 0, read, 0, size);
  device.queue.submit([encoder.finish()]);
  const error = await device.popErrorScope();
  if (error) {
    layouts.push({ name: l.name, error: error.message.split('\n')[0] });
    continue;
  }
  await read.mapAsync(GPUMapMode.READ);
  const words = new Uint32Array(read.getMappedRange().slice(0));
  read.unmap();
  const at = (marker) => words.findIndex((w) => w === marker) * 4;
  const stride = at(0xA0000001);
  layouts.push({ name: l.name, stride, offsets: l.members.map((_, k) => at(0xA0000001 + k) - stride) });
}

// Our reflection: explicit layouts from it must be accepted for the module's own entry points.
const reflection = [];
if (reflectProgram) {
  const lines = execFileSync(reflectProgram, [casesPath], { encoding: 'utf8', maxBuffer: 64 << 20 }).split('\n');
  const sources = new Map(table.cases.map((c) => [c.name, c.source]));
  for (const line of lines) {
    if (line.trim() === '') continue;
    const r = JSON.parse(line);
    // a module Dawn refuses is a disagreement of the verdicts, not of the layouts
    if (!results.find((x) => x.name === r.name)?.accepted) continue;
    const module = device.createShaderModule({ code: sources.get(r.name) });
    const verdicts = [];
    for (const p of r.pipelines) {
      device.pushErrorScope('validation');
      const layout = device.createPipelineLayout({
        bindGroupLayouts: p.groups.map((entries) => device.createBindGroupLayout({ entries })),
      });
      if (p.kind === 'compute') {
        device.createComputePipeline({ layout, compute: { module, entryPoint: p.entry } });
      } else {
        const attributes = p.attributes.map((a, i) => ({ ...a, offset: 0 }));
        device.createRenderPipeline({
          layout,
          vertex: { module, entryPoint: p.vertex, buffers: attributes.map((a) => ({ arrayStride: 16, attributes: [a] })) },
          fragment: p.fragment ? { module, entryPoint: p.fragment, targets: p.targets.map((f) => (f ? { format: f } : null)) } : undefined,
          // a pipeline without a fragment stage needs an attachment of some kind
          depthStencil: p.fragment ? undefined : { format: 'depth32float', depthWriteEnabled: true, depthCompare: 'less' },
        });
      }
      const error = await device.popErrorScope();
      verdicts.push({ accepted: !error, ...(error ? { message: error.message.split('\n')[0] } : {}) });
    }
    reflection.push({ name: r.name, pipelines: r.pipelines, verdicts });
  }
}

// One entry a line: the file stays small and its diffs show which cases changed.
const list = (items) => '[\n' + items.map((x) => JSON.stringify(x)).join(',\n') + '\n]';
fs.writeFileSync(outPath, `{"results": ${list(results)},\n"layouts": ${list(layouts)},\n` +
                          `"reflection": ${list(reflection)}}\n`);
process.exit(0);
