// Weak references let their targets go: once the collector has run, a WeakRef whose target nobody
// else holds gives undefined, a weak map no longer keeps the value of a collected key, and the
// weak_ref_ built-ins see the references die. Garbage is made until that happens (or a bound is hit).
function makeRef(tag) {
  return new WeakRef({ tag: tag });
}

function collectUntil(dead) {
  let junk = null;
  for (let i = 0; i < 1000000 && !dead(); i++) junk = { i: i, next: i % 64 === 0 ? null : junk };
  return dead();
}

const kept = { tag: "kept" };
const keptRef = new WeakRef(kept);
const lost = makeRef("lost");
show_debug_message(lost.deref().tag);
show_debug_message(collectUntil(function () { return lost.deref() === undefined; }));
show_debug_message(keptRef.deref() === kept);

// The value of a collected key is let go too; the live key's entry stays.
const map = new WeakMap();
function fill(m) {
  const value = { payload: "big" };
  m.set({}, value);
  return new WeakRef(value);
}
const valueRef = fill(map);
map.set(kept, "still here");
show_debug_message(collectUntil(function () { return valueRef.deref() === undefined; }));
show_debug_message(map.get(kept));

// A store whose keys come and go keeps working while the collector drops the dead entries.
const churn = new WeakSet();
const alive = [];
for (let i = 0; i < 5000; i++) {
  const o = { i: i };
  churn.add(o);
  if (i % 250 === 0) alive.push(o);
}
let found = 0;
for (const o of alive) if (churn.has(o)) found++;
show_debug_message(found);

// The Kel weak references.
function makeKelRefs(n) {
  const struct = { a: n };
  const array = [n, n + 1];
  const refs = [weak_ref_create(struct), weak_ref_create(array)];
  show_debug_message([weak_ref_alive(refs[0]), weak_ref_any_alive(refs), refs[1].ref[1]]);
  return refs;
}
const kelRefs = makeKelRefs(1);
const keptKel = weak_ref_create(kept);
show_debug_message(collectUntil(function () { return weak_ref_any_alive(kelRefs) === undefined; }));
show_debug_message([weak_ref_alive(kelRefs[0]), weak_ref_alive(kelRefs[1]), kelRefs[0].ref, keptKel.ref === kept]);

// weak_ref_any_alive over a run of ten references, all dead but the one at `at` (-1: none).
const dead = kelRefs[0];
function anyAlive(at, index, length) {
  const refs = [];
  for (let i = 0; i < 10; i++) refs.push(i === at ? keptKel : dead);
  if (index === undefined) return weak_ref_any_alive(refs);
  if (length === undefined) return weak_ref_any_alive(refs, index);
  return weak_ref_any_alive(refs, index, length);
}
show_debug_message([anyAlive(-1), anyAlive(9), anyAlive(2, -2, 5), anyAlive(3, -2, 5), anyAlive(5, 6),
                    anyAlive(9, 9, 1), anyAlive(3, 12), anyAlive(0, -20, 30), anyAlive(4, 2, 2)]);
show_debug_message([weak_ref_any_alive([dead, 5, keptKel]), weak_ref_any_alive([]), weak_ref_alive(kept)]);
try { keptKel.ref = 5; } catch (e) {}
show_debug_message(weak_ref_alive(keptKel));
