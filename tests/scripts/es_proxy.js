// Proxies: traps, fallback to the target, revocation, and every check of a trap's answer against its
// target, each with the system's own text.
function raised(f) {
  try {
    f();
    return "nothing raised";
  } catch (e) {
    return typeof e === "string" ? e : e.name + ": " + e.message;
  }
}

// ---- traps see each operation, with their arguments ----
const log = [];
const target = { a: 1 };
const handler = {
  get(t, k, r) { log.push(`get ${k} ${r === logged}`); return Reflect.get(t, k); },
  set(t, k, v, r) { log.push(`set ${k}=${v} ${r === logged}`); return Reflect.set(t, k, v); },
  has(t, k) { log.push(`has ${k}`); return k in t; },
  deleteProperty(t, k) { log.push(`delete ${k}`); return delete t[k]; },
  defineProperty(t, k, d) { log.push(`define ${k} ${d.value} ${d.writable}`); return Reflect.defineProperty(t, k, d); },
  getOwnPropertyDescriptor(t, k) { log.push(`describe ${k}`); return Reflect.getOwnPropertyDescriptor(t, k); },
  ownKeys(t) { log.push("ownKeys"); return Reflect.ownKeys(t); },
  getPrototypeOf(t) { log.push("getPrototypeOf"); return Array.prototype; },
  setPrototypeOf(t, v) { log.push(`setPrototypeOf ${v === null}`); return false; },
  isExtensible(t) { log.push("isExtensible"); return Reflect.isExtensible(t); },
  preventExtensions(t) { log.push("preventExtensions"); return false; },
};
const logged = new Proxy(target, handler);
logged.a;
logged.b = 2;
Reflect.has(logged, "a");
delete logged.a;
Object.defineProperty(logged, "c", { value: 3, writable: true, enumerable: true, configurable: true });
Object.getOwnPropertyDescriptor(logged, "c");
Reflect.ownKeys(logged);
show_debug_message(Object.getPrototypeOf(logged) === Array.prototype);
Reflect.setPrototypeOf(logged, null);
Object.isExtensible(logged);
show_debug_message(Reflect.preventExtensions(logged));
for (const line of log) show_debug_message(line);
show_debug_message(Object.keys(target));

// A symbol key reaches a trap as a string; the handler is read afresh on every operation.
let seenKey;
const keyed = new Proxy({}, {});
Object.getPrototypeOf(keyed);
const h2 = {};
const late = new Proxy({ x: "target" }, h2);
show_debug_message(late.x);
h2.get = function (t, k) { seenKey = k; return "trap"; };
show_debug_message([late.x, typeof seenKey]);
late[Symbol("s")];
show_debug_message(typeof seenKey);
delete h2.get;
show_debug_message(late.x);

// Without traps a proxy is its target for every method, boolean answers included.
const plain = { p: 1 };
const bare = new Proxy(plain, {});
bare.q = 2;
show_debug_message([bare.p, plain.q, Reflect.has(bare, "q"), delete bare.p, Reflect.has(plain, "p")]);
show_debug_message([Reflect.setPrototypeOf(bare, Array.prototype), Object.getPrototypeOf(plain) === Array.prototype]);
Object.preventExtensions(plain);
show_debug_message([Reflect.defineProperty(bare, "z", { value: 1 }), Reflect.isExtensible(bare)]);
const frozenTarget = Object.freeze({ f: 1 });
show_debug_message(Reflect.set(new Proxy(frozenTarget, {}), "f", 2));
// for-in and Object.keys list the target's keys without calling ownKeys.
let ownKeysCalls = 0;
const listed = new Proxy({ k1: 1, k2: 2 }, { ownKeys(t) { ownKeysCalls++; return Reflect.ownKeys(t); } });
const forIn = [];
for (const k in listed) forIn.push(k);
show_debug_message([forIn, ownKeysCalls]);

// A get trap may answer anything for a writable or configurable property.
const loose = new Proxy(Object.defineProperty({}, "w", { value: 1, writable: true }), { get() { return 9; } });
show_debug_message(loose.w);
// A getPrototypeOf trap over an extensible target may answer any object or null.
show_debug_message(Object.getPrototypeOf(new Proxy({}, { getPrototypeOf() { return null; } })));

// ---- calls and construction ----
function Point(x) { this.x = x; }
const calls = new Proxy(function (a, b) { return `${this === undefined} ${a + b}`; }, {});
show_debug_message([calls(1, 2), typeof calls, typeof new Proxy({}, {})]);
const applied = new Proxy(Point, {
  apply(t, self, args) { return `apply ${args.length} ${args[0]}`; },
  construct(t, args, newTarget) { return newTarget === Point ? 7 : { made: args[0] }; },
});
show_debug_message([applied("v"), new applied(4).made, Reflect.construct(applied, [1], Point)]);
const constructed = new Proxy(Point, {});
show_debug_message([new constructed(5).x, new constructed(5) instanceof Point]);
show_debug_message(raised(function () { new Proxy({}, {})(); }));
show_debug_message(raised(function () { const arrow = () => 1; return new (new Proxy(arrow, {}))(); }));

// ---- creation and revocation ----
const revocable = Proxy.revocable({}, {});
show_debug_message(Object.keys(revocable));
revocable.revoke();
revocable.revoke();
const revoked = revocable.proxy;
const revokedCases = [
  ["get", function () { return revoked.x; }],
  ["set", function () { revoked.x = 1; }],
  ["has", function () { return Reflect.has(revoked, "x"); }],
  ["delete", function () { return delete revoked.x; }],
  ["defineProperty", function () { Object.defineProperty(revoked, "x", { value: 1 }); }],
  ["getOwnPropertyDescriptor", function () { Object.getOwnPropertyDescriptor(revoked, "x"); }],
  ["ownKeys", function () { Reflect.ownKeys(revoked); }],
  ["getPrototypeOf", function () { Object.getPrototypeOf(revoked); }],
  ["setPrototypeOf", function () { Reflect.setPrototypeOf(revoked, null); }],
  ["isExtensible", function () { Object.isExtensible(revoked); }],
  ["preventExtensions", function () { Reflect.preventExtensions(revoked); }],
  ["new proxy over it", function () { return new Proxy(revoked, {}); }],
  ["new proxy handled by it", function () { return new Proxy({}, revoked); }],
];
for (const [name, f] of revokedCases) show_debug_message(`revoked ${name}: ${raised(f)}`);
const revokedFunction = Proxy.revocable(function () {}, {});
revokedFunction.revoke();
show_debug_message(raised(function () { revokedFunction.proxy(); }));
show_debug_message(raised(function () { new revokedFunction.proxy(); }));
show_debug_message(raised(function () { Proxy({}, {}); }));
show_debug_message(raised(function () { new Proxy(1, {}); }));
show_debug_message(raised(function () { new Proxy({}, null); }));
show_debug_message(raised(function () { new Proxy({}, { get: 5 }).x; }));
show_debug_message(["prototype" in Proxy, Proxy.length, Proxy.name]);

// ---- every check of a trap's answer ----
const sealedData = Object.defineProperty({}, "k", { value: 1, writable: false, configurable: false });
const fixedWritable = Object.defineProperty({}, "k", { value: 1, writable: true, configurable: false });
const noGetter = Object.defineProperty({}, "k", { set(v) {}, configurable: false });
const noSetter = Object.defineProperty({}, "k", { get() { return 1; }, configurable: false });
const closedWithK = Object.preventExtensions({ k: 1 });
const closedEmpty = Object.preventExtensions({});
function over(t, traps) { return new Proxy(t, traps); }
const checks = [
  ["getPrototypeOf not an object", function () {
    Object.getPrototypeOf(over({}, { getPrototypeOf() { return 5; } })); }],
  ["getPrototypeOf differs on a closed target", function () {
    Object.getPrototypeOf(over(closedEmpty, { getPrototypeOf() { return Array.prototype; } })); }],
  ["setPrototypeOf differs on a closed target", function () {
    Reflect.setPrototypeOf(over(closedEmpty, { setPrototypeOf() { return true; } }), Array.prototype); }],
  ["isExtensible disagrees", function () {
    Object.isExtensible(over({}, { isExtensible() { return false; } })); }],
  ["preventExtensions true, target open", function () {
    Reflect.preventExtensions(over({}, { preventExtensions() { return true; } })); }],
  ["getOwnPropertyDescriptor not an object", function () {
    Object.getOwnPropertyDescriptor(over({}, { getOwnPropertyDescriptor() { return 5; } }), "k"); }],
  ["getOwnPropertyDescriptor hides a fixed property", function () {
    Object.getOwnPropertyDescriptor(over(sealedData, { getOwnPropertyDescriptor() {} }), "k"); }],
  ["getOwnPropertyDescriptor hides one of a closed target", function () {
    Object.getOwnPropertyDescriptor(over(closedWithK, { getOwnPropertyDescriptor() {} }), "k"); }],
  ["getOwnPropertyDescriptor invents a fixed property", function () {
    Object.getOwnPropertyDescriptor(over({}, { getOwnPropertyDescriptor() {
      return { value: 1, configurable: false }; } }), "k"); }],
  ["getOwnPropertyDescriptor fixes a writable one", function () {
    Object.getOwnPropertyDescriptor(over(fixedWritable, { getOwnPropertyDescriptor() {
      return { value: 1, writable: false, configurable: false }; } }), "k"); }],
  ["defineProperty adds to a closed target", function () {
    Reflect.defineProperty(over(closedEmpty, { defineProperty() { return true; } }), "k", { value: 1 }); }],
  ["defineProperty fixes a missing property", function () {
    Reflect.defineProperty(over({}, { defineProperty() { return true; } }), "k", { value: 1, configurable: false }); }],
  ["defineProperty fixes a configurable one", function () {
    Reflect.defineProperty(over({ k: 1 }, { defineProperty() { return true; } }), "k", { configurable: false }); }],
  ["defineProperty leaves a fixed one writable", function () {
    Reflect.defineProperty(over(fixedWritable, { defineProperty() { return true; } }), "k", { writable: false }); }],
  ["has hides one of a closed target", function () {
    return Reflect.has(over(closedWithK, { has() { return false; } }), "k"); }],
  ["get differs from a fixed value", function () {
    return over(sealedData, { get() { return 2; } }).k; }],
  ["get answers for an accessor without getter", function () {
    return over(noGetter, { get() { return 2; } }).k; }],
  ["set changes a fixed value", function () {
    Reflect.set(over(sealedData, { set() { return true; } }), "k", 2); }],
  ["set through an accessor without setter", function () {
    Reflect.set(over(noSetter, { set() { return true; } }), "k", 2); }],
  ["deleteProperty removes a fixed property", function () {
    Reflect.deleteProperty(over(sealedData, { deleteProperty() { return true; } }), "k"); }],
  ["deleteProperty removes one of a closed target", function () {
    Reflect.deleteProperty(over(closedWithK, { deleteProperty() { return true; } }), "k"); }],
  ["ownKeys not an object", function () {
    Reflect.ownKeys(over({}, { ownKeys() { return 5; } })); }],
  ["ownKeys leaves out a fixed key", function () {
    Reflect.ownKeys(over(sealedData, { ownKeys() { return []; } })); }],
  ["ownKeys leaves out a key of a closed target", function () {
    Reflect.ownKeys(over(closedWithK, { ownKeys() { return []; } })); }],
  ["ownKeys adds a key to a closed target", function () {
    Reflect.ownKeys(over(closedWithK, { ownKeys() { return ["k", "extra"]; } })); }],
];
for (const [name, f] of checks) show_debug_message(`${name}: ${raised(f)}`);

// The same traps pass when their answers agree with the target.
const agreeing = [
  function () { return Object.getPrototypeOf(over(closedEmpty, { getPrototypeOf() { return Object.prototype; } })) === Object.prototype; },
  function () { return Object.getOwnPropertyDescriptor(over(sealedData, { getOwnPropertyDescriptor(t, k) {
    return { value: 1, writable: false, configurable: false }; } }), "k").value; },
  function () { return over(sealedData, { get() { return 1; } }).k; },
  function () { return Reflect.set(over(sealedData, { set() { return true; } }), "k", 1); },
  function () { return Reflect.ownKeys(over(closedWithK, { ownKeys() { return ["k"]; } })); },
  function () { return Reflect.ownKeys(over(sealedData, { ownKeys() { return ["extra", "k"]; } })); },
  function () { return Reflect.deleteProperty(over(sealedData, { deleteProperty() { return false; } }), "k"); },
];
for (const f of agreeing) {
  try {
    show_debug_message(f());
  } catch (e) {
    show_debug_message(e.name + ": " + e.message);
  }
}
