'use strict';
// Runs script tests under node, as the plain JavaScript they are, and compares what they print
// with their golden output: a check of a test's expectations against the language itself.
// show_debug_message prints values the way korvel does (numbers with a ".0", arrays and objects
// as JSON-like text, undefined as an empty line). The scripts run in strict mode, whose
// `arguments` is the unmapped kind that kelc compiles. Tests of what only korvel does (its
// built-ins, its error reports) differ from node by design and are not given to it.
//   node check_with_node.cjs file.js...

const fs = require('fs');
const path = require('path');
const vm = require('vm');

function text(v, top) {
  switch (typeof v) {
    case 'string': return top ? v : JSON.stringify(v);
    case 'undefined': return top ? '' : 'undefined';
    case 'boolean': return String(v);
    case 'function': return v.name;
    case 'number':
      if (Number.isNaN(v)) return 'NaN';
      if (!Number.isFinite(v)) return v > 0 ? 'inf' : '-inf';
      if (Number.isInteger(v) && Math.abs(v) < 1e21) return `${Object.is(v, -0) ? '-0' : v}.0`;
      return String(v).replace('e+', 'e');
    default:
      if (v === null) return 'null';
      if (Array.isArray(v)) return `[${Array.from(v, (x) => text(x, false)).join(',')}]`;
      return `{${Object.keys(v).map((k) => `${JSON.stringify(k)}:${text(v[k], false)}`).join(',')}}`;
  }
}

function run(file) {
  const lines = [];
  const context = vm.createContext({ show_debug_message: (v) => lines.push(text(v, true)) });
  try {
    vm.runInContext(`"use strict";\n${fs.readFileSync(file, 'utf8')}`, context, { filename: file });
  } catch (e) {
    lines.push(`(uncaught: ${e && e.message})`);
  }
  return lines.map((l) => `${l}\n`).join('');
}

const files = process.argv.slice(2);
if (files.length === 0) {
  process.stderr.write('usage: node check_with_node.cjs file.js...\n');
  process.exit(2);
}
let failed = 0;
for (const file of files) {
  const expected = fs.readFileSync(file.replace(/\.js$/, '.out'), 'utf8');
  const got = run(file);
  if (got === expected) continue;
  failed++;
  const a = expected.split('\n');
  const b = got.split('\n');
  const at = a.findIndex((l, i) => l !== b[i]);
  process.stdout.write(`${path.basename(file)}: line ${at + 1}: expected ${JSON.stringify(a[at])}, node printed ${JSON.stringify(b[at])}\n`);
}
process.stdout.write(`${files.length - failed} of ${files.length} agree with node\n`);
process.exitCode = failed ? 1 : 0;
