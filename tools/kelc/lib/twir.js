'use strict';
// TWIR opcodes and the writer: a program is written as FlatBuffers JSON and turned into the binary
// buffer by flatc with the runtime's own schema, so the tool never disagrees with the loader about
// field ids or layouts.

const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const Op = Object.freeze({
  Add: 0, Sub: 1, Mul: 2, Div: 3, Mod: 4, BitAnd: 5, BitOr: 6, BitXor: 7,
  Negate: 8, Plus: 9, Not: 10, BitNot: 11, ShiftLeft: 12, ShiftRightUnsigned: 13, ShiftRight: 14,
  Jump: 15, JumpIfTrue: 16, JumpIfFalse: 17, Switch: 18, LoadConst: 19, Return: 20, ReturnUndefined: 21,
  Call: 22, CallConst: 23, CmpLt: 24, CmpLe: 25, CmpGt: 26, CmpGe: 27, CmpEq: 28, CmpNe: 29,
  Move: 33, FlagToBool: 34, Test: 35, IntDiv: 36, GetDeclared: 37, GetProp: 38, SetDeclared: 39, SetProp: 40,
  GetIndex: 41, SetIndex: 42, GetArrayProp: 45, GetIndexForWrite: 46, ToArray: 47, LoadCallee: 48,
  LoadOther: 49, LoadClosure: 50, MakeClosure: 51, LoadArg: 52, ArgCount: 53, LoadArgDynamic: 54,
  StoreArgDynamic: 55, Throw: 56, GetElement: 59, SetElement: 60,
});

// Function kind bits of FunctionDef.flags.
const Flags = Object.freeze({ Kel: 1, NoPrototype: 4, Generator: 8, Async: 16 });

const SCHEMA = path.resolve(__dirname, '../../../libs/twvm/twir.fbs');

// JSON.stringify writes a lone surrogate as a \u escape, which flatc refuses as text. The runtime
// keeps such a unit in its strings as the three bytes its code point takes (a surrogate half
// encoded like any other BMP code point), so that is what the program carries: byte escapes,
// which flatc takes when it is told to pass bytes through (see writePrograms).
function loneSurrogateBytes(json) {
  return json.replace(/(?<!\\)((?:\\\\)*)\\u(d[89a-f][0-9a-f]{2})/gi, (all, slashes, hex) => {
    const unit = parseInt(hex, 16);
    const bytes = [0xe0 | (unit >> 12), 0x80 | ((unit >> 6) & 0x3f), 0x80 | (unit & 0x3f)];
    return slashes + bytes.map((b) => `\\x${b.toString(16).toUpperCase()}`).join('');
  });
}

function programJson(program, space) {
  return loneSurrogateBytes(
    JSON.stringify({ functionTag: 0, functions: program.functions, entryPoints: program.entryPoints }, null, space));
}

function writeProgramJson(program, outputPath) {
  fs.writeFileSync(outputPath, programJson(program, 1) + '\n');
}

// items: [{ program, output }], each program already in the JSON shape of the schema. One flatc run
// turns them all into binaries (its start-up costs more than a program's conversion).
function writePrograms(items, flatc) {
  if (items.length === 0) return;
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kelc-'));
  try {
    // Numbered stems: outputs may share a base name, and flatc names each binary after its JSON.
    const jsonPaths = items.map((item, i) => {
      const jsonPath = path.join(dir, `${i}.json`);
      fs.writeFileSync(jsonPath, programJson(item.program));
      return jsonPath;
    });
    const r = spawnSync(flatc, ['-b', '--no-warnings', '--allow-non-utf8', '-o', dir, SCHEMA, ...jsonPaths],
      { encoding: 'utf8' });
    if (r.error) throw new Error(`cannot run ${flatc}: ${r.error.message}`);
    if (r.status !== 0) throw new Error(`${flatc} refused a program:\n${r.stderr || r.stdout}`);
    items.forEach((item, i) => {
      fs.mkdirSync(path.dirname(path.resolve(item.output)), { recursive: true });
      fs.copyFileSync(path.join(dir, `${i}.twir`), item.output);
    });
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

module.exports = { Op, Flags, SCHEMA, writePrograms, writeProgramJson };
