// for-of loops: over arrays and other iterables, with every kind of head, and the iterator's
// "return" called exactly when a loop is left early.
const IteratorPrototype = Object.getPrototypeOf(Object.getPrototypeOf([].values()));

// An iterable over the given values that reports each call of its "return".
function tracked(name, values) {
  let i = 0;
  const it = Object.create(IteratorPrototype);
  it.next = function () {
    if (i < values.length) {
      i++;
      return { value: values[i - 1], done: false };
    }
    return { value: "the end", done: true };
  };
  it.return = function () {
    show_debug_message(name + " closed");
    return {};
  };
  return it;
}

// The end is told by "done", not by the value: undefined elements are iterated too.
let count = 0;
for (const x of [undefined, 1]) count++;
show_debug_message(count);
let sum = 0;
for (const x of [1, 2, 3, 4]) {
  if (x === 2) continue;
  sum += x;
}
show_debug_message(sum);
for (const x of []) show_debug_message("never");

// Heads: let, var (kept after the loop), an outer variable, a property, patterns.
for (let x of [5]) {
  x = x + 1;
  show_debug_message(x);
}
for (var last of [1, 2, 3]) {}
show_debug_message(last);
let outer = 0;
for (outer of [7, 8]) {}
show_debug_message(outer);
const box = {};
for (box.value of ["a", "b"]) {}
show_debug_message(box.value);
for (const [k, v] of [["x", 1], ["y", 2]]) {
  show_debug_message(k);
  show_debug_message(v);
}
for (const { id, tags: [first = "none"] = [] } of [{ id: 1, tags: ["t"] }, { id: 2 }]) {
  show_debug_message(id);
  show_debug_message(first);
}

// Each iteration has its own binding for the functions made in it.
const getters = [];
for (const x of [1, 2, 3]) getters[getters.length] = () => x;
show_debug_message(getters[0]() * 100 + getters[1]() * 10 + getters[2]());

// Running to the end closes nothing; leaving early does, once.
for (const x of tracked("complete", [1, 2])) {}
for (const x of tracked("break", [1, 2, 3])) {
  if (x === 2) break;
}
function firstAbove(limit) {
  for (const x of tracked("return", [1, 5, 9])) {
    if (x > limit) return x;
  }
  return -1;
}
show_debug_message(firstAbove(4));
try {
  for (const x of tracked("throw", [1, 2])) throw new Error("out of the body");
} catch (e) {
  show_debug_message(e.message);
}
outer: for (const a of tracked("outer", [1, 2])) {
  for (const b of tracked("inner", [1, 2])) {
    if (b === 2) continue outer;
  }
}
both: for (const a of tracked("left", [1])) {
  for (const b of tracked("right", [1])) break both;
}
for (const x of tracked("finally", [1, 2])) {
  try {
    break;
  } finally {
    show_debug_message("finally first");
  }
}

// A failing destructuring of the head closes the iterator as well.
try {
  for (const [a] of tracked("bad head", [1])) {}
} catch (e) {
  show_debug_message(e instanceof TypeError);
}

// A "return" that throws: after a break its error is the one raised; after a throw the first one.
function throwingReturn() {
  const it = tracked("", [1, 2]);
  it.return = function () {
    throw new Error("from return");
  };
  return it;
}
try {
  for (const x of throwingReturn()) break;
} catch (e) {
  show_debug_message(e.message);
}
try {
  for (const x of throwingReturn()) throw new Error("from the body");
} catch (e) {
  show_debug_message(e.message);
}
// A "return" must give an object.
const badReturn = tracked("", [1]);
badReturn.return = () => 5;
try {
  for (const x of badReturn) break;
} catch (e) {
  show_debug_message(e instanceof TypeError);
}

// Values that cannot be iterated, and iterators that break the protocol.
for (const bad of [null, undefined, 5, {}]) {
  try {
    for (const x of bad) show_debug_message("never");
  } catch (e) {
    show_debug_message(e instanceof TypeError);
  }
}
const notAnObject = Object.create(IteratorPrototype);
notAnObject.next = () => 3;
try {
  for (const x of notAnObject) show_debug_message("never");
} catch (e) {
  show_debug_message(e instanceof TypeError);
}
// A result without "done" raises here; the loop must end either way.
let steps = 0;
const noDone = Object.create(IteratorPrototype);
noDone.next = () => ({ value: 1 });
try {
  for (const x of noDone) {
    steps++;
    if (steps > 3) break;
  }
} catch (e) {}
show_debug_message(steps < 5);
const throwingNext = Object.create(IteratorPrototype);
throwingNext.next = () => {
  throw new Error("from next");
};
throwingNext.return = () => {
  show_debug_message("never closed");
  return {};
};
try {
  for (const x of throwingNext) {}
} catch (e) {
  show_debug_message(e.message);
}

// An Array Iterator advances whatever a script does to its extensibility.
const sealedIt = Object.preventExtensions([1, 2].values());
let sealedSteps = 0;
for (const x of sealedIt) { sealedSteps++; if (sealedSteps > 5) break; }
show_debug_message(sealedSteps);
const frozenIt = Object.freeze([3, 4, 5].values());
const seenFrozen = [];
for (const x of frozenIt) { seenFrozen.push(x); if (seenFrozen.length > 5) break; }
show_debug_message(seenFrozen.join());
