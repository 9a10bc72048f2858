// Classes over the native constructors, and the rules of super() in a derived constructor.

// Each native base builds the object, which keeps the derived class's prototype: arrays stay
// arrays, errors errors, wrappers wrappers. (Constructing Function makes a plain object here.)
const bases = [
  ["Array", Array, [1, 2], (o) => `${o.length} ${Array.isArray(o)} ${o[1]}`],
  ["Array", Array, [3], (o) => `${o.length} ${Array.isArray(o)} ${o.map((x, i) => i).length}`],
  ["Error", Error, ["m"], (o) => o.message],
  ["TypeError", TypeError, ["t"], (o) => `${o.message} ${o instanceof Error}`],
  ["RangeError", RangeError, ["r"], (o) => o.message],
  ["Object", Object, [], (o) => typeof o],
  ["Function", Function, [], (o) => o instanceof Object],
  ["Boolean", Boolean, [false], (o) => o.valueOf()],
  ["Number", Number, [5], (o) => o.valueOf() + 1],
  ["String", String, ["ab"], (o) => `${o.length} ${o.concat("c")}`],
  ["RegExp", RegExp, ["a+"], (o) => o.test("caa")],
];
for (const [name, Base, args, probe] of bases) {
  const Derived = class extends Base { who() { return "derived"; } };
  const o = new Derived(...args);
  show_debug_message(`${name}: ${o instanceof Derived} ${o instanceof Base} ${o.who()} ${probe(o)}`);
}

// A class between the native base and the one constructed.
class List extends Array { constructor(...xs) { super(...xs); this.tag = "list"; } }
class Pair extends List { first() { return this[0]; } }
const p = new Pair(7, 8);
show_debug_message(`${p.length} ${p.first()} ${p.tag} ${Array.isArray(p)} ${p instanceof List}`);

// this is bound by super(): before it, reading this, calling super methods or returning is a
// ReferenceError, and so is a second super().
class A { m() { return 1; } }
const cases = [
  ["no super", () => { class B extends A { constructor() {} } return new B(); }],
  ["this first", () => { class B extends A { constructor() { this.x = 1; super(); } } return new B(); }],
  ["this in an arrow first", () => { class B extends A { constructor() { const t = () => this; t(); super(); } } return new B(); }],
  ["super method first", () => { class B extends A { constructor() { super.m(); super(); } } return new B(); }],
  ["super twice", () => { class B extends A { constructor() { super(); super(); } } return new B(); }],
  ["native base, no super", () => { class B extends Array { constructor() {} } return new B(); }],
  ["return undefined", () => { class B extends A { constructor() { super(); this.v = 2; return undefined; } } return new B().v; }],
  ["return an object", () => { class B extends A { constructor() { return { k: 9 }; } } return new B().k; }],
  ["an arrow made first, called after", () => { class B extends A { constructor() { const t = () => this; super(); this.z = 5; this.t = t; } } return new B().t().z; }],
];
for (const [what, make] of cases) {
  let result;
  try {
    result = make();
  } catch (e) {
    result = e instanceof ReferenceError ? "ReferenceError" : `other: ${e}`;
  }
  show_debug_message(`${what}: ${result}`);
}
