// The differential test of the software GPU device: draws the scene table with Dawn and with the
// device (through DRAW_SCENES, the C++ program under tests/) and compares the two.
//   node compare.mjs scenes.json path/to/draw_scenes
// A scene passes when both refuse it, or both draw it to the same bytes (within the scene's
// tolerance, 1 unit for filtered samples); a scene marked as a known difference is reported and
// does not fail. Exits 0 when all pass, 1 on a difference and 77 (skip)
// when Dawn's package is not installed or has no adapter here.
// With --goldens it draws the table's program scenes through the device and compares them with
// Dawn's committed drawing of them (goldens.jsonl), within each scene's bounds; neither Dawn nor
// Mesa is needed then.
//   node compare.mjs --goldens goldens.jsonl scenes.json path/to/draw_scenes
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { sceneDigest } from './digest.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
if (process.argv[2] === '--goldens') {
  process.exit(compareGoldens(...process.argv.slice(3)));
}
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

// One channel of a texel as a number and as an ordered integer (adjacent floats one apart).
function channelReader(kind) {
  const ordered = (bits, sign) => (bits >= sign ? -(bits - sign) : bits);
  switch (kind) {
    case 'unorm8': return (b, i) => ({ value: b[i], order: b[i] });
    case 'uint32': return (b, i) => ({ value: b.readUInt32LE(i), order: b.readUInt32LE(i) });
    case 'sint32': return (b, i) => ({ value: b.readInt32LE(i), order: b.readInt32LE(i) });
    case 'float32': return (b, i) => ({ value: b.readFloatLE(i), order: ordered(b.readUInt32LE(i), 0x80000000) });
    case 'float16': return (b, i) => {
      const h = b.readUInt16LE(i);
      const e = (h >> 10) & 31;
      const m = h & 1023;
      const v = e === 31 ? (m ? NaN : Infinity) : e === 0 ? m * 2 ** -24 : (1 + m / 1024) * 2 ** (e - 15);
      return { value: h & 0x8000 ? -v : v, order: ordered(h, 0x8000) };
    };
    default: throw new Error(`unknown channel kind ${kind}`);
  }
}

// Problems of our pixels against one golden drawing: integers exactly, unorm8 within 1, floats
// within the scene's units in the last place or absolute error.
function pixelProblems(scene, ours, golden) {
  const a = Buffer.from(ours, 'hex');
  const b = Buffer.from(golden, 'hex');
  if (a.length !== b.length) return [`sizes differ: ${a.length} and ${b.length} bytes`];
  const read = channelReader(scene.channel);
  const c = scene.channelBytes;
  const problems = [];
  for (let i = 0; i < a.length; i += c) {
    const x = read(a, i);
    const y = read(b, i);
    let ok;
    if (scene.channel === 'unorm8') ok = Math.abs(x.value - y.value) <= 1;
    else if (scene.channel === 'uint32' || scene.channel === 'sint32') ok = x.value === y.value;
    else ok = (Number.isNaN(x.value) && Number.isNaN(y.value)) || x.value === y.value ||
              Math.abs(x.order - y.order) <= scene.ulp || Math.abs(x.value - y.value) <= scene.abs;
    if (!ok) {
      const texel = Math.floor(i / scene.texelBytes);
      problems.push(`pixel (${texel % scene.width}, ${Math.floor(texel / scene.width)}) channel ` +
                    `${(i % scene.texelBytes) / c}: ours ${x.value}, Dawn ${y.value}`);
    }
  }
  return problems;
}

function compareGoldens(goldensPath, scenesPath, drawScenes) {
  if (!goldensPath || !scenesPath || !drawScenes) {
    console.error('usage: node compare.mjs --goldens goldens.jsonl scenes.json draw_scenes');
    return 2;
  }
  const goldens = new Map();
  for (const line of fs.readFileSync(goldensPath, 'utf8').split('\n')) {
    if (line.trim() === '') continue;
    const r = JSON.parse(line);
    goldens.set(r.name, r);
  }
  const run = spawnSync(drawScenes, ['--programs', scenesPath], { encoding: 'utf8', maxBuffer: 64 << 20 });
  const ours = new Map();
  for (const line of (run.stdout ?? '').split('\n')) {
    if (line.trim() === '') continue;
    const r = JSON.parse(line);
    ours.set(r.name, r);
  }
  const table = JSON.parse(fs.readFileSync(scenesPath, 'utf8'));
  let failed = 0;
  let known = 0;
  let passed = 0;
  for (const scene of table.programs) {
    const a = ours.get(scene.name);
    const g = goldens.get(scene.name);
    let problems = [];
    if (!g) {
      problems.push('no golden: regenerate goldens.jsonl with tools/dawn/draw_scenes.mjs --programs');
    } else if (g.scene !== sceneDigest(scene)) {
      problems.push('the scene changed after its golden was drawn: regenerate goldens.jsonl with ' +
                    'tools/dawn/draw_scenes.mjs --programs');
    } else if (!a) {
      problems.push(`missing from our output (draw_scenes status ${run.status}, signal ${run.signal})` +
                    (run.stderr ? `: ${run.stderr.split('\n').slice(-3).join(' ')}` : ''));
    } else if (a.refused || g.refused) {
      if (a.refused !== g.refused) {
        problems.push(a.refused ? `we refuse it (${a.error})` : `Dawn refuses it (${g.error})`);
      }
    } else {
      // the drawing with the scene's program and, for derivatives, with fine and with coarse ones
      const candidates = [g.pixels, ...(g.variants ?? [])].filter((p) => p);
      const each = candidates.map((p) => pixelProblems(scene, a.pixels, p));
      if (!each.some((p) => p.length === 0)) problems = each[0];
    }
    const stale = !g || g.scene !== sceneDigest(scene);
    if (problems.length && scene.known && !stale) {
      ++known;
      console.log(`expected failure ${scene.name}: ${scene.known}`);
    } else if (problems.length) {
      ++failed;
      console.log(`FAIL ${scene.name}`);
      for (const p of problems.slice(0, 12)) console.log(`  ${p}`);
      if (problems.length > 12) console.log(`  ... and ${problems.length - 12} more`);
    } else {
      ++passed;
      const gone = scene.known ? ' (passes now: drop its expected failure in the table)' : '';
      console.log(`ok   ${scene.name}${gone}`);
    }
  }
  console.log(`${passed} passed, ${failed} failed, ${known} expected failures`);
  return failed ? 1 : 0;
}
