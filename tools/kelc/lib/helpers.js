'use strict';
// Functions that compiled code calls for language operations that neither an instruction nor a
// VM intrinsic covers. They are written in the source language and compiled into a program, once,
// when the program uses them; each becomes the global function "kelc.<name>" (no source name can
// take that form). In their source, @@Name@@ calls the VM intrinsic of that name; null is tested
// with "@@KelIsNullish@@", since the comparison instructions do not hold null equal to null.

const acorn = require('acorn');
const { Analysis } = require('./scopes');
const { Flags } = require('./twir');

const FILE = 'kelc-helpers.js';

const SOURCE = `
// An iteration left early (break, return, the end of a pattern) calls the iterator's "return";
// it must give an object.
function iteratorClose(record) {
  const iterator = record["[[Iterator]]"];
  const method = iterator.return;
  if (@@KelIsNullish@@(method)) return;
  const result = method.call(iterator);
  if (@@KelIsNullish@@(result) || (typeof result !== "object" && typeof result !== "function"))
    throw new TypeError("iterator return value is not an object");
}

// An iteration left by a throw calls "return" too, but the first exception is the one that goes on.
function iteratorCloseOnThrow(record) {
  if (record["[[Done]]"]) return;
  const iterator = record["[[Iterator]]"];
  const method = iterator.return;
  if (@@KelIsNullish@@(method)) return;
  try {
    method.call(iterator);
  } catch {
  }
}

// The awaited result of an async iterator's next (for await, yield* in an async generator) must be
// an object; its done goes to the record, and its value is the step's.
function asyncIteratorResult(result, record) {
  if (@@KelIsNullish@@(result) || (typeof result !== "object" && typeof result !== "function"))
    throw new TypeError("iterator result is not an object");
  record["[[Done]]"] = result.done ? true : false;
  return result.value;
}

// A for await loop left early calls the iterator's "return" and awaits what it gives, which must
// be an object; without a "return" there is nothing to await.
function asyncIteratorReturn(record) {
  const iterator = record["[[Iterator]]"];
  const method = iterator.return;
  if (@@KelIsNullish@@(method)) return undefined;
  record["[[Returned]]"] = true;
  return method.call(iterator);
}

function asyncIteratorReturned(result, record) {
  if (!record["[[Returned]]"]) return;
  if (@@KelIsNullish@@(result) || (typeof result !== "object" && typeof result !== "function"))
    throw new TypeError("iterator return value is not an object");
}

// A let, const or class binding read or written before its declaration ran. The function object
// itself is what such a binding holds until then: no script value can be it.
function uninitialized(name) {
  throw new ReferenceError("Cannot access '" + name + "' before initialization");
}

// What super(...) leaves as this after a superclass body compiled here ran on self: the object
// that body returned (a derived body returns its own this, which a native base may have replaced).
function superResult(result, self) {
  if (@@KelIsNullish@@(result) || (typeof result !== "object" && typeof result !== "function")) return self;
  return result;
}

// The object built by a native superclass takes the prototype of the object being constructed,
// which is new.target's prototype however deep the chain of classes compiled here. A bare array
// value stands for its array object, which the constructor must return to be the result.
function adoptPrototype(built, self) {
  const o = Object(built);
  Object.setPrototypeOf(o, Object.getPrototypeOf(self));
  return o;
}

// A tagged template's strings array: frozen, with its frozen raw strings as a hidden "raw".
function templateObject(cooked, raw) {
  Object.freeze(raw);
  Object.defineProperty(cooked, "raw", { value: raw, writable: false, enumerable: false, configurable: false });
  return Object.freeze(cooked);
}

function requireDestructurable(value) {
  if (@@KelIsNullish@@(value)) throw new TypeError("cannot destructure " + (value === null ? "null" : "undefined"));
}

function thisBeforeSuper() {
  throw new ReferenceError("super() must be called before 'this' is used or the derived constructor returns");
}

function superCalledTwice() {
  throw new ReferenceError("super() was already called in this constructor");
}

// {__proto__: value} sets the prototype when the value is an object or null, and is ignored otherwise.
function literalPrototype(o, value) {
  if (@@KelIsNullish@@(value)) {
    if (typeof value === "object") Object.setPrototypeOf(o, null);
  }
  else if (typeof value === "object" || typeof value === "function") Object.setPrototypeOf(o, value);
}
`;

const globalName = (name) => `kelc.${name}`;

function renameIntrinsics(n) {
  if (!n || typeof n.type !== 'string') return;
  if (n.type === 'Identifier' && n.name.startsWith('__intrinsic_')) n.name = `@@${n.name.slice(12)}@@`;
  for (const key of Object.keys(n)) {
    const c = n[key];
    if (Array.isArray(c)) c.forEach(renameIntrinsics);
    else if (c && typeof c.type === 'string') renameIntrinsics(c);
  }
}

let parsed = null;

module.exports = {
  // The global name of helper `name`, which the program then includes.
  helper(name) {
    if (!this.helpersUsed) this.helpersUsed = new Set();
    this.helpersUsed.add(name);
    return globalName(name);
  },

  // Compiles the helpers the program uses (and those they use) into its functions.
  compileHelpers() {
    if (!this.helpersUsed) return;
    if (!parsed) {
      const ast = acorn.parse(SOURCE.replace(/@@(\w+)@@/g, '__intrinsic_$1'),
        { ecmaVersion: 'latest', sourceType: 'script', locations: true });
      renameIntrinsics(ast);
      const where = (node) => `${FILE}:${node.loc.start.line}:${node.loc.start.column + 1}`;
      const analysis = new Analysis({ where });
      analysis.run(ast);
      parsed = { ast, analysis, where };
    }
    const gen = new this.constructor(parsed.analysis, FILE, parsed.where);
    gen.functions = this.functions;
    gen.usedNames = this.usedNames;
    gen.helpersUsed = this.helpersUsed;
    const compiled = new Set();
    for (;;) {
      const name = [...this.helpersUsed].find((h) => !compiled.has(h));
      if (name === undefined) return;
      compiled.add(name);
      const node = parsed.ast.body.find((s) => s.type === 'FunctionDeclaration' && s.id.name === name);
      if (!node) throw new Error(`internal: no helper '${name}'`);
      const info = parsed.analysis.funcs.get(node);
      // A fresh copy per program: the analysis is shared, the compiled function is not.
      info.index = undefined;
      info.compiledName = globalName(name);
      this.usedNames.add(info.compiledName);
      gen.compileFunction(info, Flags.NoPrototype, name);
    }
  },
};
