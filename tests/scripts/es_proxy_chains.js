// Proxies over proxies 100000 deep: every internal method, call and construct ends in the stack
// RangeError (or succeeds), never in a crash; so do chains of forwarding traps and of handlers.
function outcome(f) {
  try {
    const r = f();
    return `ok ${r}`;
  } catch (e) {
    return typeof e === "string" ? e : e.name + ": " + e.message;
  }
}
// A hundred links a call, written out: a loop of one link per pass would collect at each of its
// 100000 back-edges under the collector's stress setting.
function hundredLinks(p, h) {
  p = new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(p, h), h), h), h), h), h), h), h), h), h);
  p = new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(p, h), h), h), h), h), h), h), h), h), h);
  p = new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(p, h), h), h), h), h), h), h), h), h), h);
  p = new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(p, h), h), h), h), h), h), h), h), h), h);
  p = new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(p, h), h), h), h), h), h), h), h), h), h);
  p = new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(p, h), h), h), h), h), h), h), h), h), h);
  p = new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(p, h), h), h), h), h), h), h), h), h), h);
  p = new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(p, h), h), h), h), h), h), h), h), h), h);
  p = new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(p, h), h), h), h), h), h), h), h), h), h);
  p = new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(new Proxy(p, h), h), h), h), h), h), h), h), h), h);
  return p;
}
function chainOver(target, h, hundreds = 1000) {
  let p = target;
  for (let i = 0; i < hundreds; i++) p = hundredLinks(p, h);
  return p;
}

// Every link forwards through its trap, in script code: the trap calls nest until the script stack
// is full. Run first, while the heap is small, since each trap call may collect.
const forwarding = chainOver({ x: 1 }, {
  get(t, k, r) { return Reflect.get(t, k, r); },
  ownKeys(t) { return Reflect.ownKeys(t); },
}, 30);
show_debug_message(outcome(function () { return forwarding.x; }));
show_debug_message(outcome(function () { return Reflect.ownKeys(forwarding); }));

function Base() { this.made = true; }
Base.k = 1;
const base = new Proxy(Base, {});
const deep = chainOver(base, {});
const operations = [
  ["get", function (p) { return p.x; }],
  ["set", function (p) { p.x = 1; }],
  ["has", function (p) { return Reflect.has(p, "x"); }],
  ["deleteProperty", function (p) { return delete p.x; }],
  ["defineProperty", function (p) { return Reflect.defineProperty(p, "x", { value: 1 }); }],
  ["getOwnPropertyDescriptor", function (p) { return Reflect.getOwnPropertyDescriptor(p, "x"); }],
  ["ownKeys", function (p) { return Reflect.ownKeys(p); }],
  ["getPrototypeOf", function (p) { return Reflect.getPrototypeOf(p); }],
  ["setPrototypeOf", function (p) { return Reflect.setPrototypeOf(p, null); }],
  ["isExtensible", function (p) { return Reflect.isExtensible(p); }],
  ["preventExtensions", function (p) { return Reflect.preventExtensions(p); }],
  ["call", function (p) { return p(); }],
  ["construct", function (p) { return new p(); }],
];
for (const [name, f] of operations) show_debug_message(`${name}: ${outcome(function () { return f(deep); })}`);
// for-in walks to the last target without a trap or a native level per link.
show_debug_message(outcome(function () {
  const keys = [];
  for (const k in deep) keys.push(k);
  return keys;
}));

// A handler that is itself a chain: looking a trap up goes down the handler chain.
show_debug_message(outcome(function () { return new Proxy({ x: 1 }, deep).x; }));

// A chain whose bottom proxy is revoked reports the revocation only if the stack lasts that far:
// a short chain does.
const revocable = Proxy.revocable({}, {});
let shortChain = revocable.proxy;
for (let i = 0; i < 100; i++) shortChain = new Proxy(shortChain, {});
revocable.revoke();
show_debug_message(outcome(function () { return shortChain.x; }));
show_debug_message(outcome(function () { return Object.keys(shortChain); }));
show_debug_message(outcome(function () { for (const k in shortChain) return k; }));
show_debug_message(outcome(function () { return deep.x; }));
