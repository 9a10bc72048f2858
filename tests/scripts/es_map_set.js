// Map and Set: SameValueZero keys kept as given, insertion order, and walks (forEach and iterators)
// while the collection changes, including the rebuilds that deletions and insertions cause.
function keysOf(c) {
  const out = [];
  for (const k of c.keys()) out.push(k);
  return out;
}

// Keys: NaN finds NaN, -0 and +0 are one key.
const m = new Map([[NaN, 1]]);
show_debug_message(m.get(NaN));
m.set(-0, "a");
show_debug_message(m.get(0));
m.set(0, "b");
show_debug_message([m.size === 2, m.get(-0)]);
show_debug_message(m.set(1, 2) === m);
show_debug_message(m.get(1.0) === 2 && m.has(1) && !m.has("1"));
show_debug_message(new Set([1, 1, 2, "2"]).size);
show_debug_message(keysOf(new Set("abca")));

// An existing key keeps its place; a deleted and re-added one goes to the end.
const order = new Map([["x", 1], ["y", 2], ["z", 3]]);
order.set("x", 10);
order.delete("y");
order.set("y", 20);
show_debug_message(Array.from(order.entries()));

// The three kinds, and the default iterators.
const s = new Set(["p", "q"]);
show_debug_message([Array.from(s.entries()), Array.from(s.keys()), Array.from(s.values())]);
show_debug_message([Array.from(order.keys()), Array.from(order.values()), Array.from(order)]);
const pairs = [];
for (const [k, v] of order) pairs.push(v, k);
show_debug_message(pairs);

// An exhausted iterator stays exhausted.
const it = s.values();
it.next(); it.next();
show_debug_message(it.next().done);
s.add("r");
show_debug_message(it.next().done);

// forEach sees what is added during the walk and not what is deleted before it gets there.
const walked = [];
const live = new Map([[1, "a"], [2, "b"], [3, "c"]]);
live.forEach(function (v, k, map) {
  walked.push(k);
  if (k === 1) { map.delete(2); map.set(4, "d"); }
});
show_debug_message(walked);

// clear during forEach ends the walk after the current call.
const cleared = [];
const c = new Set([1, 2, 3]);
c.forEach(function (v) { cleared.push(v); c.clear(); });
show_debug_message([cleared, c.size]);

// Deleting every entry behind the walk shrinks the table while the walk goes on: no live entry
// beyond the position is skipped.
const big = new Map();
for (let i = 0; i < 64; i++) big.set(i, i);
const seen = [];
big.forEach(function (v, k) {
  seen.push(k);
  if (k === 56) for (let j = 0; j < 56; j++) big.delete(j);
});
show_debug_message([seen.length, seen[57], seen[63], big.size]);

// The same through an iterator, with insertions that fill the table and rebuild it.
const grow = new Set();
for (let i = 0; i < 10; i++) grow.add(i);
const gi = grow.values();
const got = [];
for (let i = 0; i < 5; i++) got.push(gi.next().value);
for (let i = 0; i < 5; i++) grow.delete(i);
for (let i = 10; i < 14; i++) grow.add(i);
for (let r = gi.next(); !r.done; r = gi.next()) got.push(r.value);
show_debug_message(got);

// forEach's this: Set converts a primitive, and gives undefined when there is none.
new Set([1]).forEach(function () { show_debug_message(this instanceof Number); }, 5);
new Map([[1, 1]]).forEach(function () { show_debug_message(this.tag); }, { tag: "own" });

// Mutating callbacks that grow the map while walking it end once the map stops growing.
const ticks = new Map([[0, 0]]);
let calls = 0;
ticks.forEach(function (v, k) {
  calls++;
  ticks.delete(k);
  if (k < 200) ticks.set(k + 1, k);
});
show_debug_message([calls, ticks.size]);

// Subclasses get their own prototype.
class Counted extends Map {
  count() { return this.size; }
}
show_debug_message(new Counted([[1, 2]]).count());
show_debug_message([Object.prototype.toString.call(new Map()), Object.prototype.toString.call(s.values()),
                    Map.length, Set.length, Map.name]);
