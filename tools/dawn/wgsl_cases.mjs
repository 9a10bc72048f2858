// Produces the expected results of the WGSL front end's differential test: what Dawn (the pinned npm
// package, Mesa's llvmpipe through OpenGL ES at the compatibility feature level) says of each module
// of the case table. The results are committed, so the test needs neither Dawn nor Mesa.
//   node wgsl_cases.mjs cases.json results.json
// Each result: accepted or not, and the line:column and text of Dawn's first error.
import fs from 'node:fs';

import { create, globals } from 'webgpu';

Object.assign(globalThis, globals);

const [casesPath, outPath] = process.argv.slice(2);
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
const device = await adapter.requestDevice();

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
fs.writeFileSync(outPath, JSON.stringify({ results }, null, 1) + '\n');
process.exit(0);
