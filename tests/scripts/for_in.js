// for-in loops: enumerable string keys, own first, then inherited ones that are not shadowed.
function keysOf(o) {
  let keys = "";
  for (const k in o) keys = keys === "" ? k : keys + "," + k;
  return keys;
}

const base = { inherited: 1, shadowed: 2 };
const o = Object.create(base);
o.own = 3;
o.shadowed = 4;
Object.defineProperty(o, "hidden", { value: 5, enumerable: false });
show_debug_message(keysOf(o));
let total = 0;
for (const k in o) total += o[k];
show_debug_message(total);

// Arrays list their indices; null and undefined list nothing.
show_debug_message(keysOf([10, 20, 30]));
for (const k in null) show_debug_message("never");
for (const k in undefined) show_debug_message("never");

// Heads: var (kept after the loop), an outer variable, a property.
for (var lastKey in { a: 1, b: 2 }) {}
show_debug_message(lastKey);
let key;
for (key in { only: 1 }) {}
show_debug_message(key);
const holder = {};
for (holder.k in { p: 1, q: 2 }) {}
show_debug_message(holder.k);

// break and continue.
let seen = "";
for (const k in { a: 1, skip: 2, b: 3, stop: 4, c: 5 }) {
  if (k === "skip") continue;
  if (k === "stop") break;
  seen = seen + k;
}
show_debug_message(seen);

// Each iteration has its own binding for the functions made in it.
const fns = [];
let made = 0;
for (const k in { x: 1, y: 2 }) fns[made++] = () => k;
show_debug_message(fns[0]() + fns[1]());

// A key deleted before it is reached is not listed; deleting the current one skips no other.
const shrinking = { a: 1, b: 2, c: 3, d: 4 };
let visited = "";
for (const k in shrinking) {
  visited = visited + k;
  if (k === "a") delete shrinking.c;
  if (k === "b") delete shrinking.b;
}
show_debug_message(visited);
// Keys added during the loop: the loop still ends, and every key there from the start is listed once.
const growing = { a: 1, b: 2 };
const added = ["p", "q", "r"];
let rounds = 0;
let sawA = 0;
let sawB = 0;
for (const k in growing) {
  if (k === "a") sawA++;
  if (k === "b") sawB++;
  if (rounds < 3) growing[added[rounds]] = rounds;
  rounds++;
}
show_debug_message(rounds <= 5);
show_debug_message(sawA * 10 + sawB);
