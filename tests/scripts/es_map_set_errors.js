// The errors of Map and Set, with the system's own texts, and what differs from other engines by design.
show_debug_message(Set.prototype.keys === Set.prototype.values);
// A -0 key is kept as it was first given.
const zero = new Map([[-0, "a"]]);
zero.set(0, "b");
show_debug_message([zero.size, zero.get(-0), Object.is(Array.from(zero.keys())[0], -0)]);
function raised(f) {
  try {
    f();
    return "nothing raised";
  } catch (e) {
    return typeof e === "string" ? e : e.name + ": " + e.message;
  }
}

show_debug_message(raised(function () { Map(); }));
show_debug_message(raised(function () { Set(); }));
show_debug_message(raised(function () { return Map.prototype.size; }));
show_debug_message(raised(function () { Map.prototype.get.call({}, 1); }));
show_debug_message(raised(function () { Map.prototype.get.call(null, 1); }));
show_debug_message(raised(function () { Set.prototype.has.call(new Map(), 1); }));
show_debug_message(raised(function () { new Map().forEach(5); }));
show_debug_message(raised(function () { new Map().forEach(function () {}, 5); }));
show_debug_message(raised(function () { new Map("ab"); }));
show_debug_message(raised(function () { new Set(5); }));
show_debug_message(raised(function () { new Map().keys().next.call({}); }));

// An adder that throws closes the iterator, and its error reaches the caller.
let closed = false;
function* endless() {
  try {
    for (;;) yield 1;
  } finally {
    closed = true;
  }
}
const iterable = endless();
const savedAdd = Set.prototype.add;
Set.prototype.add = function () { throw new Error("no adding"); };
show_debug_message(raised(function () { new Set(iterable); }));
Set.prototype.add = savedAdd;
show_debug_message(closed);

// An error thrown by a callback leaves forEach at once.
let count = 0;
show_debug_message(raised(function () {
  new Set([1, 2, 3]).forEach(function () { count++; throw new RangeError("stop"); });
}));
show_debug_message(count);
