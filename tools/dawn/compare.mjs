// The differential test of the software GPU device: draws the scene table with Dawn and with the
// device (through DRAW_SCENES, the C++ program under tests/) and compares the two.
//   node compare.mjs scenes.json path/to/draw_scenes
// A scene passes when both refuse it, or both draw it to the same bytes (within the scene's
// tolerance, 1 unit for filtered samples); a scene marked as a known difference is reported and
// does not fail. Exits 0 when all pass, 1 on a difference and 77 (skip)
// when Dawn's package is not installed or has no adapter here.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const [scenesPath, drawScenes] = process.argv.slice(2);
if (!scenesPath || !drawScenes) {
  console.error('usage: node compare.mjs scenes.json draw_scenes');
  process.exit(2);
}
if (!fs.existsSync(path.join(here, 'node_modules', 'webgpu', 'package.json'))) {
  console.log('skipped: the webgpu package is not installed in tools/dawn (scripts/setup-deps installs it)');
  process.exit(77);
}

function parseLines(text) {
  const out = new Map();
  for (const line of text.split('\n')) {
    if (line.trim() === '') continue;
    const r = JSON.parse(line);
    out.set(r.name, r);
  }
  return out;
}

const dawnOut = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'dawn-scenes-')), 'dawn.jsonl');
const dawnRun = spawnSync(process.execPath, [path.join(here, 'draw_scenes.mjs'), scenesPath, dawnOut], {
  env: { ...process.env, EGL_PLATFORM: 'surfaceless' }, encoding: 'utf8', maxBuffer: 64 << 20,
});
const dawnText = fs.existsSync(dawnOut) ? fs.readFileSync(dawnOut, 'utf8') : '';
fs.rmSync(path.dirname(dawnOut), { recursive: true });
if (dawnRun.status === 77) {
  console.log(`skipped: Dawn found no adapter (${dawnRun.stderr.trim()})`);
  process.exit(77);
}
if (dawnRun.status !== 0) {
  console.error(`Dawn's side failed (status ${dawnRun.status}, signal ${dawnRun.signal}):\n${dawnRun.stderr}`);
  process.exit(1);
}
const dawn = parseLines(dawnText);
const ours = parseLines(execFileSync(drawScenes, [scenesPath], { encoding: 'utf8', maxBuffer: 64 << 20 }));

const table = JSON.parse(fs.readFileSync(scenesPath, 'utf8'));
let failed = 0;
let known = 0;
for (const scene of table.scenes) {
  const a = ours.get(scene.name);
  const b = dawn.get(scene.name);
  const problems = [];
  if (!a || !b) {
    problems.push(`missing from ${!a ? 'our' : "Dawn's"} output`);
  } else if (a.refused !== b.refused) {
    problems.push(a.refused ? `we refuse it (${a.error}) and Dawn draws it`
                            : `Dawn refuses it (${b.error.split('\n')[0]}) and we draw it`);
  } else if (!a.refused && scene.comparePixels) {
    const pa = Buffer.from(a.pixels, 'hex');
    const pb = Buffer.from(b.pixels, 'hex');
    const n = scene.texelBytes;
    const c = scene.channelBytes;
    for (let i = 0; i < pa.length; i += n) {
      // A texel's channels as unsigned integers (the bits of a float channel: one apart is one unit
      // in the last place).
      const texel = (p) => Array.from({ length: n / c }, (_, k) => p.readUIntLE(i + k * c, c));
      const ta = texel(pa);
      const tb = texel(pb);
      if (ta.some((v, c) => Math.abs(v - tb[c]) > scene.tolerance)) {
        const x = (i / n) % scene.width;
        const y = Math.floor(i / n / scene.width);
        problems.push(`pixel (${x}, ${y}): ours ${ta.join(' ')}, Dawn ${tb.join(' ')}`);
      }
    }
    if (pa.length !== pb.length) problems.push(`sizes differ: ${pa.length} and ${pb.length} bytes`);
  }
  if (problems.length && scene.known) {
    ++known;
    console.log(`known ${scene.name}: ${scene.known}`);
  } else if (problems.length) {
    ++failed;
    console.log(`FAIL ${scene.name}`);
    for (const p of problems.slice(0, 12)) console.log(`  ${p}`);
    if (problems.length > 12) console.log(`  ... and ${problems.length - 12} more`);
  } else {
    const gone = scene.known ? ' (the known difference is gone: drop its mark in the table)' : '';
    console.log(`ok   ${scene.name}${a.refused ? ' (both refuse)' : ''}${gone}`);
  }
}
if (known) console.log(`${known} known difference${known === 1 ? '' : 's'}`);
console.log(`${table.scenes.length - failed - known} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
