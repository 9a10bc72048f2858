'use strict';
// The compiler's table: small programs with known output, run by korvel, and sources that the
// compiler must refuse with a file:line:col message. Run by CTest as
//   node compiler_cases.cjs --korvel PATH --flatc PATH --work DIR

const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');

const KELC = path.resolve(__dirname, '../../tools/kelc/kelc.js');
const { compile: compileSource } = require('../../tools/kelc/lib/compiler');
const { Op } = require('../../tools/kelc/lib/twir');

// A function whose locals leave no room to keep its loop's constants in registers.
const CROWDED = (() => {
  const locals = Array.from({ length: 232 }, (_, i) => `let v${i} = ${i};`).join(' ');
  const sum = Array.from({ length: 16 }, (_, k) => 1000 + k).join(' + ');
  return `function f() { let s = 0; ${locals} for (let i = 0; i < 3; i++) { s = s + ${sum}; } return s + v231; } ` +
    'show_debug_message(f());';
})();

// Literals longer than their intrinsics take at once.
const LONG_LITERALS = (() => {
  const elements = Array.from({ length: 300 }, (_, i) => i).join(', ');
  const properties = Array.from({ length: 100 }, (_, i) => `p${i}: ${i}`).join(', ');
  return `const a = [${elements}]; const o = { ${properties}, get g() { return this.p99; } }; ` +
    'show_debug_message(a[0] + a[63] + a[64] + a[299]); show_debug_message(o.p0 + o.p31 + o.p32 + o.g);';
})();

// [what, source, expected standard output]
const RUNS = [
  ['closures capture by reference',
    'let x = 1; const get = () => x; x = 2; show_debug_message(get());',
    '2.0\n'],
  ['a closure writes the captured variable',
    'let x = 1; const bump = () => { x = x + 10; }; bump(); bump(); show_debug_message(x);',
    '21.0\n'],
  ['loop closures get one binding per iteration',
    'const f = []; for (let i = 0; i < 3; i++) f[i] = () => i; show_debug_message(f[0]() * 100 + f[1]() * 10 + f[2]());',
    '12.0\n'],
  ['the loop update sees the iteration\'s binding',
    'const f = []; for (let i = 0; i < 2; i++) { f[i] = () => i; i = i + 0; } show_debug_message(f[1]());',
    '1.0\n'],
  ['a parameter captured by an inner function',
    'function add(a) { return (b) => a + b; } show_debug_message(add(3)(4));',
    '7.0\n'],
  ['exceptions pass through finally',
    'try { try { throw "x"; } finally { show_debug_message("f"); } } catch (e) { show_debug_message(e); }',
    'f\nx\n'],
  ['return through finally keeps the value',
    'function g() { try { return 5; } finally { show_debug_message("f"); } } show_debug_message(g());',
    'f\n5.0\n'],
  ['continue through finally',
    'let n = 0; for (let i = 0; i < 3; i++) { try { continue; } finally { n++; } } show_debug_message(n);',
    '3.0\n'],
  ['a catch without a binding',
    'try { throw 1; } catch { show_debug_message("caught"); }',
    'caught\n'],
  ['labelled break leaves both loops',
    'let k = 0; a: for (;;) { for (;;) { k++; break a; } } show_debug_message(k);',
    '1.0\n'],
  ['labelled continue goes to the outer loop',
    'let s = 0; o: for (let i = 0; i < 3; i++) { for (let j = 0; j < 3; j++) { if (j > 0) continue o; s++; } } show_debug_message(s);',
    '3.0\n'],
  ['class inheritance and super calls',
    'class A { f() { return 1; } } class B extends A { f() { return super.f() + 1; } } show_debug_message(new B().f());',
    '2.0\n'],
  ['a base constructor runs on the derived instance',
    'class A { constructor() { this.tag = this.kind(); } kind() { return "A"; } } class B extends A { kind() { return "B"; } } show_debug_message(new B().tag);',
    'B\n'],
  ['class getters and setters',
    'class T { constructor() { this.c = 0; } get f() { return this.c * 9 / 5 + 32; } set f(v) { this.c = (v - 32) * 5 / 9; } } const t = new T(); t.f = 212; show_debug_message(t.c); show_debug_message(t.f);',
    '100.0\n212.0\n'],
  ['object literal getters and setters',
    'const o = { _v: 1, get v() { return this._v; }, set v(x) { this._v = x * 2; } }; o.v = 4; show_debug_message(o.v);',
    '8.0\n'],
  ['fields of base and derived class',
    'class A { a = 1; } class B extends A { b = this.a + 1; } const o = new B(); show_debug_message(o.a + o.b);',
    '3.0\n'],
  ['extending a plain constructor function',
    'function P(x) { this.x = x; } class C extends P { constructor() { super(4); } } const c = new C(); show_debug_message(c.x); show_debug_message(c instanceof C); show_debug_message(c instanceof P);',
    '4.0\ntrue\ntrue\n'],
  ['a primitive this reaches a script function as its wrapper object',
    'function kind() { return typeof this; } function value() { return this.valueOf(); } show_debug_message(`${kind.call(5)} ${kind.call("s")} ${kind.call(true)} ${value.call(7)} ${value.call("t")}`);',
    'object object object 7 t\n'],
  ['a class chain over a native base keeps the object the base built',
    'class A extends Error { constructor(m) { super(m); this.a = 1; } } class B extends A { constructor(m) { super(m); this.b = 2; } who() { return "B"; } } class C extends A {} class D extends B { constructor(...xs) { super(...xs); } } const b = new B("boom"); show_debug_message(`${b.message} ${b.a} ${b.b} ${b.who()} ${b instanceof B} ${b instanceof Error}`); const c = new C("implicit"); show_debug_message(`${c.message} ${c.a} ${c instanceof C}`); const d = new D("spread"); show_debug_message(`${d.message} ${d.b} ${d.who()} ${d instanceof D}`);',
    'boom 1 2 B true true\nimplicit 1 true\nspread 2 B true\n'],
  ['a superclass constructor that returns an object gives this',
    'class P { constructor() { return { made: "P" }; } } class Q extends P { constructor() { super(); this.q = 1; } } const o = new Q(); show_debug_message(`${o.made} ${o.q} ${o instanceof Q}`);',
    'P 1 false\n'],
  ['object literal accessors keep their place among the properties',
    'const o = { a: 1, get b() { return 2; }, c: 3, set d(v) { this.a = v; }, get d() { return 4; }, e: 5 }; show_debug_message(Object.keys(o).join(",")); o.d = 9; show_debug_message(`${o.a} ${o.d}`); const p = { get x() { return 1; }, x: 2 }; show_debug_message(p.x);',
    'a,b,c,d,e\n9 4\n2.0\n'],
  ['__proto__ in an object literal',
    'const p = { hi() { return "hi"; } }; const q = { x: 1, __proto__: p }; show_debug_message(`${q.hi()} ${Object.keys(q).join(",")}`); show_debug_message(Object.getPrototypeOf({ "__proto__": 5 }) === Object.prototype); show_debug_message(typeof { __proto__: null }.hasOwnProperty); show_debug_message(Object.keys({ ["__proto__"]: p }).join(","));',
    'hi x\ntrue\nundefined\n__proto__\n'],
  ['a class expression names itself inside',
    'const K = class Named { who() { return Named === K; } }; show_debug_message(new K().who());',
    'true\n'],
  ['switch with default in the middle',
    'function f(x) { switch (x) { case 1: return "a"; default: return "d"; case 2: return "b"; } } show_debug_message(f(2) + f(7));',
    'bd\n'],
  ['logical operators yield their operands',
    'show_debug_message(0 || 5); show_debug_message(3 && 4); show_debug_message(false || "z");',
    '5.0\n4.0\nz\n'],
  ['compound assignment on properties and elements',
    'const o = { n: 1 }; o.n += 4; o.n *= 2; const a = [1]; a[0] -= 3; show_debug_message(o.n); show_debug_message(a[0]);',
    '10.0\n-2.0\n'],
  ['prefix and postfix updates',
    'let i = 5; const a = i++; const b = ++i; show_debug_message(a * 100 + b * 10 + i);',
    '577.0\n'],
  ['new with a constructor result object',
    'function F() { return { made: true }; } show_debug_message(new F().made);',
    'true\n'],
  ['a constant kept in a register survives writes in the loop',
    'function f() { let s = 0; for (let i = 0; i < 3; i++) { let k = 1; k++; k += 1; s = s + k + 1; } return s; } show_debug_message(f());',
    '12.0\n'],
  ['updates as statements and as values',
    'let i = 1; i++; ++i; i--; const a = i++; let j = 0; for (let k = 0; k < 3; k++, j += 2) {} show_debug_message(a * 100 + i * 10 + j);',
    '236.0\n'],
  ['statement assignments to captured variables, properties and elements',
    'let c = 0; const f = () => { c++; c += 2; c = c * 10; }; f(); const o = { n: 1 }; o.n++; o.n -= 3; const a = [4]; a[0]++; a[0] *= 2; show_debug_message(c + o.n * 100 + a[0] * 1000);',
    '9930.0\n'],
  ['a right operand that assigns the left one',
    'let x = 1; x += (x = 5); let y = 2; const z = y * (y = 3); let w = 1; let n = 0; if (w < (w = 0)) n = 1; function g(a, b) { return a * 10 + b; } let q = 1; const r = [q, q = 7]; show_debug_message(x * 1000 + z * 10 + w + n * 100); show_debug_message(g(q, q = 5) * 100 + r[0] * 10 + r[1]);',
    '6060.0\n7517.0\n'],
  ['a member assignment whose value reassigns the object or the key',
    'const a = { x: 1 }; const b = { x: 2 }; let o = a; o.x = (o = b); show_debug_message(a.x === b && b.x === 2); o = a; a.x = 10; o.x += (o = b, 5); show_debug_message(a.x * 100 + b.x); o = a; o.x++; show_debug_message(a.x); const arr = [0, 0]; let c = arr; let i = 0; c[i] = (c = [9], i = 1, 7); let d = arr; d[(d = [5], 1)] = 3; show_debug_message(arr[0] * 1000 + arr[1] * 100 + c[0] * 10 + d[0]); d = arr; show_debug_message(d[(d = [5], 0)]);',
    'true\n1502.0\n16.0\n7395.0\n7.0\n'],
  ['a call whose arguments reassign the object or the callee',
    'const a = { tag: "a", m(v) { return this.tag + v; } }; const b = { tag: "b", m(v) { return "B" + v; } }; let o = a; show_debug_message(o.m((o = b, "1"))); o = a; show_debug_message(o["m"]((o = b, "2")) + o.m("3")); let g = () => "old"; show_debug_message(g(g = () => "new") + g()); function P(t) { this.t = t; } let K = P; const k = new K((K = null, "made")); show_debug_message(k.t);',
    'a1\na2B3\noldnew\nmade\n'],
  ['an object literal or instanceof whose later part reassigns an earlier one',
    'let q = 1; const ob = { q, b: (q = 2), c: q }; show_debug_message(ob.q * 100 + ob.b * 10 + ob.c); class C {} let v = new C(); show_debug_message(v instanceof (v = C, C));',
    '122.0\ntrue\n'],
  ['recursion and mutual recursion of top-level functions',
    'function fact(n) { return n < 2 ? 1 : n * fact(n - 1); } function even(n) { return n === 0 ? true : odd(n - 1); } function odd(n) { return n === 0 ? false : even(n - 1); } show_debug_message(fact(5)); show_debug_message(even(7));',
    '120.0\nfalse\n'],
  ['a top-level function called before its declaration',
    'show_debug_message(twice(4)); function twice(x) { return x * 2; }',
    '8.0\n'],
  ['a function that reassigns a top-level function name',
    'function g() { return 1; } function swap() { g = () => 2; } const before = g(); swap(); show_debug_message(before * 10 + g());',
    '12.0\n'],
  ['a var with a value replaces a function of the same name',
    'var f = 5; function f() { return 1; } show_debug_message(f);',
    '5.0\n'],
  ['a recursive function that needs its closure',
    'let calls = 0; function count(n) { calls++; if (n > 0) count(n - 1); } count(3); show_debug_message(calls);',
    '4.0\n'],
  ['top-level constants read by functions',
    'const K = 7; const NEG = -2; const NAME = "k"; function f() { let s = 0; for (let i = 0; i < 2; i++) s = s + K + NEG; return NAME === "k" ? s : -s; } show_debug_message(f());',
    '10.0\n'],
  ['a constant read by a function that runs before the constant is set',
    'try { show_debug_message(f()); } catch (e) { show_debug_message(`${e.name}: ${e.message}`); } const K = 3; function f() { return K; } show_debug_message(f());',
    "ReferenceError: Cannot access 'K' before initialization\n3.0\n"],
  ['bindings a body sets before any code runs, read by its function declarations',
    'function p() { let pos = 0; const s = "ab"; function f() { pos++; return pos * 10 + s.length; } pos = 5; return f() + f(); } show_debug_message(p());',
    '134.0\n'],
  ['function declarations that run before a binding is set still raise',
    'function report(g) { try { g(); } catch (e) { show_debug_message(`${e.name}: ${e.message}`); } } ' +
    'report(() => { f(); let a = 0; function f() { return a; } }); ' +
    'report(() => { let b = f(); let a = 1; function f() { return a; } }); ' +
    'report(() => { let a = 1, b = f(), c = 2; function f() { return c; } }); ' +
    'report(() => { switch (1) { case 0: let a = 1; function f() { return a; } case 1: f(); } });',
    "ReferenceError: Cannot access 'a' before initialization\nReferenceError: Cannot access 'a' before initialization\n" +
    "ReferenceError: Cannot access 'c' before initialization\nReferenceError: Cannot access 'a' before initialization\n"],
  ['while loops with continue, and tests that make functions',
    'let i = 0; let n = 0; while (i < 5) { i++; if (i % 2 === 0) continue; n++; } let k = 0; while ((() => k < 3)()) k++; show_debug_message(n * 100 + i * 10 + k);',
    '353.0\n'],
  ['logical and conditional values',
    'let a = 0; a = a || 5; let b = a && a + 1; b = b > 100 ? 0 : b; const c = b > 5 ? b : -b; const d = (b < 0) || "no"; const e = (b > 0) && (a < b); show_debug_message(a * 100 + b * 10 + c); show_debug_message(d); show_debug_message(e);',
    '566.0\nno\ntrue\n'],
  ['a function too crowded for constant registers', CROWDED, '48591.0\n'],
  ['assignment to a global name',
    'function set() { later = 3; } set(); show_debug_message(later);',
    '3.0\n'],
  ['typeof of an undeclared name',
    'show_debug_message(typeof neverDefined);',
    'undefined\n'],
  ['default parameters see the ones before them and apply only to undefined',
    'function f(a, b = a * 2, c = b + 1) { return a * 100 + b * 10 + c; } function g(x = 5) { return x; } show_debug_message(f(1)); show_debug_message(f(1, 3, undefined)); show_debug_message(g(null)); show_debug_message(g(0));',
    '123.0\n134.0\nnull\n0.0\n'],
  ['a default value that makes a closure over a parameter',
    'function f(a, get = () => a) { a = 2; return get(); } show_debug_message(f(1));',
    '2.0\n'],
  ['rest parameters take the arguments past the named ones',
    'function f(a, ...r) { return a + r[0] * 10 + r[1] * 100; } show_debug_message(f(1, 2, 3));',
    '321.0\n'],
  ['arguments read by count and index',
    'function f() { return arguments.length * 10 + arguments[1]; } function g() { return arguments[0]; } show_debug_message(f(5, 6, 7)); show_debug_message(g());',
    '36.0\n\n'],
  ['arguments kept as a value are a copy of the arguments',
    'function f(a) { const args = arguments; args[0] = 9; return a * 10 + args[0]; } function g(a) { arguments[0] = 9; return a; } show_debug_message(f(1, 2)); show_debug_message(g(1));',
    '19.0\n1.0\n'],
  ['an arrow function sees the arguments of its function',
    'function f() { return () => arguments[0] + arguments[1]; } show_debug_message(f(4, 5)());',
    '9.0\n'],
  ['a parameter named arguments',
    'function f(arguments) { return arguments; } show_debug_message(f(3));',
    '3.0\n'],
  ['object destructuring with renames, defaults, nesting and rest',
    'const { a: { b: deep = 5 } = {}, c = "none", ...more } = { c: "c", d: 1, e: 2 }; show_debug_message(deep); show_debug_message(c); show_debug_message(more);',
    '5.0\nc\n{"d":1.0,"e":2.0}\n'],
  ['object destructuring assignment to names and properties',
    'let k; let v; ({ k, v = k * 2 } = { k: 2 }); const o = {}; ({ x: o.x, y: o["y"] } = { x: 1, y: 3 }); show_debug_message(k * 100 + v * 10 + o.x + o.y);',
    '244.0\n'],
  ['destructuring parameters',
    'function f({ a, b: { c = 3 } = {} }, e = a) { return a * 100 + c * 10 + e; } show_debug_message(f({ a: 1 })); show_debug_message(f({ a: 1, b: { c: 2 } }, 4));',
    '131.0\n124.0\n'],
  ['swapping through an array pattern',
    'let a = 1; let b = 2; [a, b] = [b, a]; show_debug_message(a * 10 + b); const [x, , y = 7, ...z] = [1, 2, undefined, 4, 5]; show_debug_message(x * 100 + y * 10 + z[1]);',
    '21.0\n175.0\n'],
  ['the in operator on own, inherited and absent properties',
    'class P { constructor() { this.own = 1; } method() {} } const p = new P(); show_debug_message("own" in p); show_debug_message("method" in p); show_debug_message("toString" in p); show_debug_message("nope" in p); try { "a" in 5; } catch (e) { show_debug_message(e instanceof TypeError); }',
    'true\ntrue\ntrue\nfalse\ntrue\n'],
  ['computed member access on objects, and reads past the end of an array',
    'const o = { a: 1, get g() { return this.a * 100; } }; const k = "a"; o[k] = o[k] + 1; const name = "b"; o[name] = 5; function get(t, key) { return t[key]; } show_debug_message(get(o, "a") * 10 + get(o, name)); show_debug_message(o["g" + ""]); const arr = [1]; show_debug_message(get(arr, 0)); show_debug_message(arr[3] === undefined); class C { m() { return 7; } } const c = new C(); show_debug_message(c[`m`]());',
    '25.0\n200.0\n1.0\ntrue\n7.0\n'],
  ['for-in over own and inherited keys; null runs nothing',
    'const o = Object.create({ c: 3 }); o.a = 1; o.b = 2; let s = ""; let t = 0; for (const k in o) { s = s + k; t += o[k]; } for (const k in null) s = "never"; show_debug_message(s); show_debug_message(t);',
    'abc\n6.0\n'],
  ['for-of over an array, to the end and left early',
    'let s = 0; for (const x of [1, 2, 3]) s += x; let n = 0; for (const x of [undefined, 1]) n++; for (const x of [5, 6, 7]) { if (x === 6) break; s += x * 10; } show_debug_message(s); show_debug_message(n);',
    '56.0\n2.0\n'],
  ['for-of with a destructuring head',
    'let s = ""; for (const [k, v] of [["a", "1"], ["b", "2"]]) s = s + k + v; show_debug_message(s);',
    'a1b2\n'],
  ['spread in array literals, calls and new',
    'function f(a, b, c) { return a * 100 + b * 10 + c; } function P(x) { this.x = x; } const xs = [2, 3]; show_debug_message([1, ...xs, 4]); show_debug_message(f(...xs, 4)); show_debug_message(new P(...xs) instanceof P);',
    '[1.0,2.0,3.0,4.0]\n234.0\ntrue\n'],
  ['array holes are absent elements',
    'const a = [1, , 3]; show_debug_message(a.length); show_debug_message(1 in a); show_debug_message(0 in a);',
    '3.0\nfalse\ntrue\n'],
  ['array destructuring through the iterator, with rest and defaults',
    'const [a, , b = 5, ...r] = [1, 2, undefined, 4, 5]; show_debug_message(a * 100 + b * 10 + r.length);',
    '152.0\n'],
  ['an implicit derived constructor passes on its arguments',
    'class A { constructor(...xs) { this.n = xs.length; } } class B extends A {} show_debug_message(new B(1, 2, 3).n);',
    '3.0\n'],
  ['long array and object literals', LONG_LITERALS, '426.0\n162.0\n'],
  ['object spread',
    'const o = { x: 1, ...{ y: 2, x: 3 }, z: 4, ...null }; show_debug_message(o);',
    '{"x":3.0,"y":2.0,"z":4.0}\n'],
  ['a generator\'s loop constants are there again on every resume',
    'function* g() { for (let i = 0; i < 3; i++) yield i * 2 + 1; } const it = g(); it.next(); it.next(); show_debug_message([it.next().value, it.next().done]);',
    '[5.0,true]\n'],
  ['a loop environment made for closures outlives the yield in its iteration',
    'function* g() { for (let i = 0; i < 3; i++) { const f = () => i; yield f; } } const it = g(); const a = it.next().value; const b = it.next().value; const c = it.next().value; show_debug_message([a(), b(), c()]);',
    '[0.0,1.0,2.0]\n'],
  ['an arrow in a generator method sees the method\'s this',
    'const o = { k: 4, *m() { const get = () => this.k; yield get(); this.k = 9; yield get(); } }; const it = o.m(); show_debug_message([it.next().value, it.next().value, o.k]);',
    '[4.0,9.0,9.0]\n'],
  ['the arguments of next never rebind a generator\'s parameters',
    'function* g(a, b) { yield a; yield b; } const it = g(1, 2); show_debug_message([it.next(8, 9).value, it.next(8, 9).value]);',
    '[1.0,2.0]\n'],
  ['a catch parameter and a block variable of a generator kept across yields',
    'function* g() { try { throw 3; } catch (e) { { let k = e * 2; yield e; yield k + e; } } } const it = g(); show_debug_message([it.next().value, it.next().value, it.next().done]);',
    '[3.0,9.0,true]\n'],
  ['a generator\'s arguments are those of its call, not of next',
    'function* g() { yield arguments[0]; yield arguments[1]; } const it = g(1, 2); show_debug_message([it.next(5).value, it.next(6).value]);',
    '[1.0,2.0]\n'],
  ['pointer_null is nullish for ?? and ?.',
    'show_debug_message(pointer_null ?? "none"); const o = { p: pointer_null }; show_debug_message(o.p?.x.y ?? "skipped"); show_debug_message(o.p?.() ?? "not called");',
    'none\nskipped\nnot called\n'],
  ['a chain compiled again once its function runs out of registers',
    CROWDED.replace('return s + v231;', 'const o = null; return s + v231 + (o?.[s].x ?? 1);'),
    '48592.0\n'],
  ['lone surrogates in literals keep their code units',
    'const s = "a\\ud800b"; const t = "\\udc00\\ud83d\\ude00"; const o = { "\\udbff": 1 }; const code = (x, i) => String.prototype.charCodeAt.call(x, i); show_debug_message(`${Object(s).length} ${code(s, 1)} ${s === "a" + String.fromCharCode(0xd800) + "b"} ${Object(t).length} ${code(t, 0)} ${code(t, 1)} ${Object("x\\\\ud800").length} ${o[String.fromCharCode(0xdbff)]}`);',
    '3 55296 true 3 56320 55357 7 1\n'],
  ['with over a struct runs once with it as this; self, noone and an index alone run nothing',
    'const s = { t: "s" }; const log = []; with (s) log.push(this.t); with (-1) log.push("never"); with (noone) log.push("never"); with (1) log.push("never"); show_debug_message(log);',
    '["s"]\n'],
  ['nested with statements: other is the enclosing self, given back when the inner one ends',
    'const a = { t: "a" }; const b = { t: "b" }; with (a) { with (b) show_debug_message(`${this.t} in ${other.t}`); show_debug_message(`${this.t} again, other no longer a: ${other !== a}`); }',
    'b in a\na again, other no longer a: true\n'],
  ['return, break and throw leave a with statement and give this back',
    'const me = this; const a = { t: "a" }; function f() { with (a) return this.t; } let n = 0; for (;;) { with (a) break; n++; break; } try { with (a) throw this.t; } catch (e) { show_debug_message([f(), n, e, this === me]); }',
    '["a",1.0,"a",true]\n'],
  ['continue in a with body goes to the next object',
    'const seen = []; for (let i = 0; i < 2; i++) { with ({ t: i }) { if (this.t === 0) continue; seen.push(this.t); } seen.push(`end${i}`); } show_debug_message(seen);',
    '["end0",1.0,"end1"]\n'],
  ['an arrow in a with body sees the visited object as this',
    'const o = {}; with (o) { const g = () => this; show_debug_message(g() === o); } show_debug_message(this === o);',
    'true\nfalse\n'],
  ['noone and all are instance targets unless the program takes the names',
    'show_debug_message([noone, all, typeof noone, typeof all]); function f(noone) { return noone; } { let all = "mine"; show_debug_message([f(5), all]); }',
    '[-4,-3,"number","number"]\n[5.0,"mine"]\n'],
  ['a global assignment takes the name all',
    'all = 2; show_debug_message(all);',
    '2.0\n'],
  ['a call of a name that holds no function names it',
    'const t = (f) => { try { f(); } catch (e) { show_debug_message(`${e.name}: ${e.message}`); } }; t(() => not_a_builtin(1)); t(() => { var x = 3; x(); }); const o = { p: {} }; t(() => o.m()); t(() => o.p.q()); t(() => o["m"]()); t(() => (1)());',
    'ReferenceError: not_a_builtin is not defined\nTypeError: x is not a function\nTypeError: o.m is not a function\nTypeError: o.p.q is not a function\nTypeError: Invalid call target\nTypeError: Invalid call target\n'],
  ['a yield in a loop test that is compiled twice',
    'function* g() { let n = 0; while ((yield n) !== "stop") n++; return n; } const it = g(); it.next(); it.next("go"); it.next("go"); show_debug_message(it.next("stop").value);',
    '2.0\n'],
];

// The calls a program's top level makes to global `name`: for each, the constants its arguments
// were loaded from (null for an argument not loaded from a constant).
function constantCalls(source, name) {
  const fn = compileSource(source, 'shape.js').functions[0];
  const constantOf = (k) => (fn.constants_type[k] === 'GlobalRefConstant' ? fn.constants[k].name : fn.constants[k].value);
  const out = [];
  for (const block of fn.blocks) {
    const loaded = new Map();
    for (const { opcode, operands } of block.instructions) {
      if (opcode === Op.LoadConst) loaded.set(operands[0], constantOf(operands[1]));
      else if (opcode === Op.CallConst && constantOf(operands[1]) === name)
        out.push(operands.slice(3).map((r) => (loaded.has(r) ? loaded.get(r) : null)));
    }
  }
  return out;
}

// [what, source, global called, the constant arguments of each call]: how literals whose values
// the built-ins make are compiled.
const SHAPES = [
  ['BigInt literals become BigInt calls on their decimal text',
    'const a = 10n; const b = 0xffn; const c = 1_000n; const d = -0n; const e = -0x10n;', 'BigInt',
    [['10'], ['255'], ['1000'], ['0'], ['-16']]],
  ['regular expression literals construct a RegExp each time',
    'const a = /ab+c/gi; const b = /a\\/b[/]/; const c = /x/y;', '@@new@@',
    [['RegExp', 'ab+c', 'gi'], ['RegExp', 'a\\/b[/]'], ['RegExp', 'x', 'y']]],
];

// [what, source, expected message (without the file name)]
const REFUSALS = [
  ['a syntax error', 'let = ;', ':1:7: Unexpected token'],
  ['super in an async method', 'class A extends B { async f() { return super.f(); } }', ":1:40: 'super' in an async function is not supported"],
  ['arguments in an async arrow', 'function f() { return async () => arguments[0]; }', ":1:35: 'arguments' in an async arrow function is not supported"],
  ['delete through an optional chain', 'delete o?.x;', ':1:1: delete of anything but a property is not supported'],
  ['assignment to a constant', 'const c = 1; c = 2;', ":1:14: assignment to constant 'c'"],
  ['assignment to a constant through a pattern', 'const c = 1; [c] = [2];', ":1:15: assignment to constant 'c'"],
  ['an initialiser in a for-of head', 'for (var x = 1 in o) {}', ':1:14: an initialiser in a for-in or for-of head is not supported'],
  ['break outside a loop', 'break;', ':1:1: Unsyntactic break'],
  ['a yield inside a with body', 'function* g() { with ({}) yield 1; }', ":1:27: 'yield' inside 'with' is not supported"],
  ['an unknown label', 'a: for (;;) { continue b; }', ':1:15: Unsyntactic continue'],
  ['a negated base of **', 'let x = -2 ** 2;', ':1:12: Unexpected token'],
  ['logical assignment to a call', 'f() ||= 1;', ':1:1: Assigning to rvalue'],
  ['a private name no class declares', 'class A { m() { return this.#y; } }', ":1:29: Private field '#y' must be declared in an enclosing class"],
  ['a private name outside its class', 'class A { #a; } A.#a;', ":1:19: Private field '#a' must be declared in an enclosing class"],
  ['a private name declared twice', 'class A { #a; #a; }', ":1:15: Identifier '#a' has already been declared"],
  ['a private field deleted', 'class A { #a; m() { delete this.#a; } }', ':1:21: Private fields can not be deleted'],
  ['super outside a method', 'function f() { return super.x; }', ":1:23: 'super' keyword outside a method"],
  ['super in an arrow outside a method', 'const g = () => super.x;', ":1:17: 'super' keyword outside a method"],
  ['an optional chain as a tag', 'a?.b`x`;', ':1:5: Optional chaining cannot appear in the tag of tagged template expressions'],
  ['an invalid escape in an untagged template', 'let t = `\\unicode`;', ':1:10: Bad escape sequence in untagged template literal'],
];

// What differs between a Kel top level and a plain one.
const TOP_LEVEL = 'show_debug_message(this === globalThis); ' +
  'try { show_debug_message("abc".length); } catch (e) { show_debug_message(e.name); }';

// [what, input files (path: source), kelc's arguments after the inputs' names ("<path>" stands for
// the work folder's copy), expected exit status, lines standard error must hold, and for each input
// the standard output of its program, or null where no program may be written]: several inputs in
// one run, each with its own -o in order.
const SEVERAL = [
  ['inputs and outputs that share base names each get their own program',
    { 'one/same.js': 'show_debug_message("one");', 'two/same.js': 'show_debug_message("two");' },
    ['one/same.js', 'two/same.js', '-o', 'one/same.twir', '-o', 'two/same.twir'], 0, [],
    { 'one/same.twir': 'one\n', 'two/same.twir': 'two\n' }],
  ['every faulty input is reported and the others are still written',
    { 'a.js': 'show_debug_message("a");', 'bad.js': 'let = ;', 'c.js': 'show_debug_message("c");',
      'worse.js': 'const c = 1; c = 2;' },
    ['a.js', '-o', 'a.twir', 'bad.js', '-o', 'bad.twir', 'c.js', '-o', 'c.twir', 'worse.js', '-o', 'worse.twir'], 1,
    ['bad.js:1:7: Unexpected token', "worse.js:1:14: assignment to constant 'c'"],
    { 'a.twir': 'a\n', 'bad.twir': null, 'c.twir': 'c\n', 'worse.twir': null }],
  ['--es-top-level compiles the top level as plain ECMAScript code: this is the global object, primitives have members',
    { 'es.js': TOP_LEVEL },
    ['es.js', '-o', 'es.twir', '--es-top-level'], 0, [], { 'es.twir': 'true\n3\n' }],
  ['without it the top level is a Kel script',
    { 'kel.js': TOP_LEVEL },
    ['kel.js', '-o', 'kel.twir'], 0, [], { 'kel.twir': 'false\nTypeError\n' }],
  ['an output missing for an input is a usage fault',
    { 'a.js': 'show_debug_message("a");', 'b.js': 'show_debug_message("b");' },
    ['a.js', 'b.js', '-o', 'a.twir'], 1, ['kelc: 2 inputs but 1 output: give one -o per input'],
    { 'a.twir': null }],
];

function parseArgs(argv) {
  const out = {};
  for (let i = 0; i < argv.length; i += 2) out[argv[i].replace(/^--/, '')] = argv[i + 1];
  return out;
}

function main() {
  const args = parseArgs(process.argv.slice(2));
  const work = args.work || fs.mkdtempSync('/tmp/kelc-cases-');
  fs.mkdirSync(work, { recursive: true });
  let passed = 0;
  let failed = 0;
  const fail = (what, detail) => {
    failed++;
    process.stdout.write(`FAIL ${what}\n${detail}\n`);
  };
  // Writes each source to <name>.js and compiles them all in one kelc process, each to <name>.twir.
  const kelc = (named) => {
    const inputs = named.map(([name, source]) => {
      fs.writeFileSync(path.join(work, `${name}.js`), source);
      fs.rmSync(path.join(work, `${name}.twir`), { force: true });
      return path.join(work, `${name}.js`);
    });
    return spawnSync('node', [KELC, ...inputs, ...inputs.flatMap((input) => ['-o', input.replace(/\.js$/, '.twir')]),
      '--flatc', args.flatc || 'flatc'], { encoding: 'utf8' });
  };
  const compile = (name, source) => kelc([[name, source]]);
  // The programs that must run are compiled by one kelc process (a node start per case cost more
  // than the cases); when that batch fails, each is compiled alone to name the one at fault.
  const batch = kelc(RUNS.map(([, source], i) => [`run${i}`, source]));
  RUNS.forEach(([what, source, expected], i) => {
    if (batch.status !== 0) {
      const c = compile(`run${i}`, source);
      if (c.status !== 0) return fail(what, c.stderr);
    }
    const r = spawnSync(args.korvel, ['--nowad', '--noloop', '--norendering', '--noaudio',
      `--interpret=${path.join(work, `run${i}.twir`)}`], { encoding: 'utf8' });
    if (r.stdout !== expected || r.status !== 0)
      return fail(what, `expected ${JSON.stringify(expected)}, got ${JSON.stringify(r.stdout)} (exit ${r.status})\n${r.stderr}`);
    passed++;
  });
  SHAPES.forEach(([what, source, name, expected]) => {
    const got = JSON.stringify(constantCalls(source, name));
    if (got !== JSON.stringify(expected)) return fail(what, `expected ${JSON.stringify(expected)}, got ${got}`);
    passed++;
  });
  // The refusals too are compiled by one kelc process, which reports each faulty input on its own
  // lines; a refusal missing from them is compiled alone, to show what kelc said of it.
  const refusals = kelc(REFUSALS.map(([, source], i) => [`refuse${i}`, source]));
  const refusalLines = refusals.stderr.split('\n');
  REFUSALS.forEach(([what, source, expected], i) => {
    const want = `refuse${i}.js${expected}`;
    if (refusals.status !== 1 || !refusalLines.some((line) => line.startsWith(want))) {
      const c = compile(`refuse${i}`, source);
      return fail(what, `expected exit 1 and ${JSON.stringify(want)}, got exit ${c.status}: ${JSON.stringify(c.stderr)}`);
    }
    if (fs.existsSync(path.join(work, `refuse${i}.twir`))) return fail(what, 'a program was written');
    passed++;
  });
  const run = (program) => spawnSync(args.korvel, ['--nowad', '--noloop', '--norendering', '--noaudio',
    `--interpret=${program}`], { encoding: 'utf8' });
  SEVERAL.forEach(([what, files, kelcArgs, status, errors, outputs], i) => {
    const dir = path.join(work, `several${i}`);
    fs.rmSync(dir, { recursive: true, force: true });
    for (const [name, source] of Object.entries(files)) {
      fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
      fs.writeFileSync(path.join(dir, name), source);
    }
    const c = spawnSync('node', [KELC, ...kelcArgs.map((a) => (a.startsWith('-') ? a : path.join(dir, a))),
      '--flatc', args.flatc || 'flatc'], { encoding: 'utf8' });
    const lines = c.stderr.split('\n');
    const problems = [];
    if (c.status !== status) problems.push(`exit ${c.status}, expected ${status}`);
    for (const e of errors) {
      if (!lines.some((l) => l.endsWith(e))) problems.push(`standard error lacks ${JSON.stringify(e)}`);
    }
    for (const [output, expected] of Object.entries(outputs)) {
      const program = path.join(dir, output);
      if (expected === null) {
        if (fs.existsSync(program)) problems.push(`${output} was written`);
      } else if (!fs.existsSync(program)) {
        problems.push(`${output} was not written`);
      } else {
        const r = run(program);
        if (r.stdout !== expected) problems.push(`${output} printed ${JSON.stringify(r.stdout)}`);
      }
    }
    if (problems.length) return fail(what, `${problems.join('; ')}\n${c.stderr}`);
    passed++;
  });
  process.stdout.write(`${passed} passed, ${failed} failed\n`);
  process.exitCode = failed === 0 ? 0 : 1;
}

main();
