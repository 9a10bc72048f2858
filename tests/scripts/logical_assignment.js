// ??=, &&= and ||=: the target is evaluated once, the right side only when it decides, and
// nothing is stored (no setter runs) when the left value decides.
const log = [];
function make() {
  let value;
  return {
    get v() { log.push("get"); return value; },
    set v(x) { log.push(`set ${x}`); value = x; },
  };
}

const o = make();
o.v ??= 1;   // undefined: stores
o.v ??= 2;   // 1: no store
o.v ||= 3;   // 1 is truthy: no store
o.v &&= 0;   // stores 0
o.v ||= 4;   // 0 is falsy: stores
o.v &&= 5;   // stores
console.log(log.join(", "));

// The object and the key are evaluated once each, before the right side.
const trace = [];
const holder = { inner: { c: null } };
const obj = () => { trace.push("obj"); return holder; };
const key = () => { trace.push("key"); return "c"; };
const rhs = (v) => { trace.push("rhs"); return v; };
obj().inner[key()] ??= rhs(10);
obj().inner[key()] ??= rhs(20);
holder.inner.c &&= rhs(30);
console.log(`${trace.join(",")} c=${holder.inner.c}`);

// A short-circuited right side is not evaluated at all.
let ran = false;
let t = 7;
t ||= (ran = true);
let n = 0;
n &&= (ran = true);
console.log(`${t} ${n} ${ran}`);

// The value of the expression is the variable's value afterwards.
let u;
const r1 = (u ??= 10);
const r2 = (u ??= 20);
const r3 = (u &&= 30);
console.log(`${r1} ${r2} ${r3} ${u}`);

// An anonymous function takes the variable's name.
let handler;
handler ??= function () {};
console.log(handler.name);

// Captured variables and elements of arrays.
let count = 0;
const bump = () => { count ||= 100; return count; };
const arr = [0, null, 3];
arr[0] ||= 1;
arr[1] ??= 2;
arr[2] &&= 4;
console.log(`${bump()} ${arr.join(",")}`);

// A frozen object is left alone when nothing is stored.
const frozen = Object.freeze({ k: 1 });
frozen.k ||= 2;
console.log(frozen.k);

// In a generator the right side may suspend: the target read before it is the one written after.
function* fill(target) {
  target.v ??= yield "first";
  target.w ||= yield "second";
  target.x **= yield "third";
  return `${target.v} ${target.w} ${target.x}`;
}
const box = { v: null, w: 0, x: 2 };
const it = fill(box);
it.next();
it.next(7);
it.next(8);
console.log(it.next(10).value);
