// WeakMap, WeakSet and WeakRef while their keys live, and their errors with the system's own texts.
function raised(f) {
  try {
    f();
    return "nothing raised";
  } catch (e) {
    return typeof e === "string" ? e : e.name + ": " + e.message;
  }
}

const k = {};
const other = {};
const wm = new WeakMap([[other, "first"]]);
show_debug_message(wm.set(k, 1) === wm);
wm.set(k, 2);
show_debug_message([wm.get(k), wm.has(k), wm.get(other), wm.get({})]);
show_debug_message([wm.delete(k), wm.has(k), wm.delete(k), wm.get(other)]);
// Keys that cannot be in a weak store are not found, and cannot be added.
show_debug_message([wm.get(1), wm.has("a"), wm.delete(undefined)]);
show_debug_message(raised(function () { wm.set(1, 1); }));

// Many keys: each finds its own value, also after deletions.
const keys = [];
const many = new WeakMap();
for (let i = 0; i < 200; i++) { keys.push({ i: i }); many.set(keys[i], i); }
for (let i = 0; i < 200; i += 2) many.delete(keys[i]);
let sum = 0;
for (let i = 0; i < 200; i++) if (many.has(keys[i])) sum += many.get(keys[i]);
show_debug_message(sum);

const ws = new WeakSet([k]);
ws.add(other).add(other);
show_debug_message([ws.has(k), ws.has(other), ws.delete(other), ws.has(other), ws.has(5)]);
show_debug_message(raised(function () { ws.add("text"); }));

const target = { name: "kept" };
const ref = new WeakRef(target);
show_debug_message(ref.deref() === target);
show_debug_message(Object.prototype.toString.call(ref));

show_debug_message(raised(function () { WeakMap(); }));
show_debug_message(raised(function () { WeakSet([]); }));
show_debug_message(raised(function () { WeakSet(); }));
show_debug_message(raised(function () { WeakRef({}); }));
show_debug_message(raised(function () { new WeakRef(); }));
show_debug_message(raised(function () { new WeakRef(k, 1); }));
show_debug_message(raised(function () { new WeakRef(5); }));
show_debug_message(raised(function () { WeakMap.prototype.get.call({}, k); }));
show_debug_message(raised(function () { WeakSet.prototype.has.call(wm, k); }));
show_debug_message(raised(function () { WeakRef.prototype.deref.call({}); }));
show_debug_message(raised(function () { new WeakMap([1]); }));
show_debug_message(raised(function () { new WeakSet(5); }));
show_debug_message(raised(function () { new WeakSet([1]); }));
