// Spread in array literals, calls and new, and array holes.
const IteratorPrototype = Object.getPrototypeOf(Object.getPrototypeOf([].values()));
function countdown(n) {
  const it = Object.create(IteratorPrototype);
  it.next = () => (n > 0 ? { value: n--, done: false } : { value: undefined, done: true });
  return it;
}

// Array literals: values in order, around and between spreads, from any iterable.
const mid = [2, 3];
show_debug_message([...mid]);
show_debug_message([0, ...mid, 4, ...[], ...countdown(2), 9]);
const copy = [...mid];
copy[0] = 99;
show_debug_message(mid[0]);
let xs = [1];
xs = [...xs, ...xs];
show_debug_message(xs);

// Holes: an element left out is absent, and counts in the length.
const holes = [1, , 3, ,];
show_debug_message(holes.length);
show_debug_message(1 in holes);
show_debug_message(2 in holes);
show_debug_message(holes.indexOf(undefined));
show_debug_message([...[, 5]]);
show_debug_message([...mid, , 7].length);

// Calls: plain, through a method (which keeps its this), of a function value, with more after.
function sum3(a, b, c) {
  return a * 100 + b * 10 + c;
}
show_debug_message(sum3(...[1, 2, 3]));
show_debug_message(sum3(1, ...[2], 3));
show_debug_message(sum3(...countdown(3)));
const counter = {
  base: 10,
  add(...values) {
    let s = this.base;
    for (const v of values) s += v;
    return s;
  },
};
show_debug_message(counter.add(...mid, 5));
show_debug_message(counter["add"](...[]));
const f = (...all) => all.length;
show_debug_message(f(...xs, ...mid));

// new with spread constructs.
function Point(x, y) {
  this.x = x;
  this.y = y;
}
const p = new Point(...[3, 4]);
show_debug_message(p instanceof Point);
show_debug_message(p.x * 10 + p.y);
class Base {
  constructor(...parts) {
    this.parts = parts;
  }
}
class Derived extends Base {
  constructor(...parts) {
    super(...parts, "last");
  }
}
const d = new Derived(...["a", "b"]);
show_debug_message(d instanceof Derived);
show_debug_message(d.parts);
class Plain extends Base {}
show_debug_message(new Plain(1, 2).parts.length);

// Spreading what cannot be iterated raises a TypeError.
for (const bad of [null, undefined, 5, {}]) {
  try {
    show_debug_message([...bad]);
  } catch (e) {
    show_debug_message(e instanceof TypeError);
  }
}
try {
  sum3(...null);
} catch (e) {
  show_debug_message(e instanceof TypeError);
}
