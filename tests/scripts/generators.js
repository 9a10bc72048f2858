// Generators: functions, expressions and methods that yield in loops, take what next sends, keep
// their own state per generator and share their outer variables.
// Prints the label and every value the iterator gives.
function show(label, it) {
  const line = [label];
  let n = 1;
  for (let r = it.next(); !r.done; r = it.next()) line[n++] = r.value;
  show_debug_message(line);
}
function result(r) { return [r.value, r.done]; }

// Yields in each kind of loop, nested, with break and continue.
function* evens(limit) {
  for (let i = 0; i < limit; i++) {
    if (i % 2 === 1) continue;
    yield i;
  }
}
show("evens", evens(7));

function* countdown(n) {
  while (n > 0) yield n--;
  do yield "lift-off"; while (false);
}
show("countdown", countdown(3));

function* grid(w, h) {
  outer: for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      if (y === 2) break outer;
      yield [x, y];
    }
  }
}
show("grid", grid(2, 5));

// The result objects, the return value, and next after the end.
function* two() {
  yield "a";
  yield "b";
  return "r";
}
const t = two();
show_debug_message(result(t.next()));
show_debug_message(result(t.next()));
show_debug_message(result(t.next()));                    // the return value comes with done
show_debug_message(result(t.next()));                    // no value, done, from now on
show_debug_message(typeof t.next);

// The body does not run before the first next; what next sends is the value of the yield.
function* echo(tag) {
  show_debug_message(tag + " started");
  let total = 0;
  for (;;) {
    const got = yield total;
    if (got === undefined) return total;
    total += got;
  }
}
const e = echo("echo");
show_debug_message("made");
show_debug_message(e.next("ignored").value);             // echo started, then 0
show_debug_message(e.next(5).value);
show_debug_message(e.next(10).value);
show_debug_message(result(e.next()));

// Parameters, default values, rest parameters, patterns and arguments are taken at the call
// (defaults are evaluated then), never from what next passes later.
let defaultsMade = 0;
function makeDefault() { defaultsMade++; return "default"; }
function* params(a, b = makeDefault(), ...rest) {
  yield [a, b, rest];
  yield [arguments[0], arguments[2]];
  const sum = () => arguments[0] + arguments[3];
  yield sum();
}
const pg = params(1, undefined, 3, 4);
show_debug_message(defaultsMade);                        // 1: evaluated by the call
show("parameters", { next: () => pg.next("sent", "by", "next") });
show_debug_message(defaultsMade);

function* destructured({ x, y = 5 }, [first, , third] = [7, 8, 9]) {
  yield x + y;
  yield [first, third];
}
show("patterns", destructured({ x: 1 }));

// Each generator has its own variables; the function's outer variables are shared.
let made = 0;
function* counter(start) {
  made++;
  let n = start;
  for (;;) yield n++;
}
const c1 = counter(10);
const c2 = counter(100);
c1.next(); c1.next();
show_debug_message(c1.next().value);                     // 12
show_debug_message(c2.next().value);                     // 100: not disturbed by c1
show_debug_message(made);                                // 2

// Arrow functions and inner functions made in a generator share its variables.
function* withClosures() {
  let x = 1;
  const bump = () => { x *= 10; };
  function read() { return x; }
  yield read();
  bump();
  yield read();
  x = 7;
  yield read();
}
show("closures", withClosures());

// Closures made in a loop of a generator keep one binding per iteration.
function* makers() {
  for (let i = 0; i < 3; i++) yield () => i * i;
}
const fs = [];
let made3 = 0;
for (let it = makers(), s = it.next(); !s.done; s = it.next()) fs[made3++] = s.value;
show_debug_message([fs[0](), fs[1](), fs[2]()]);

// Generator expressions, generator methods of object literals and classes, and this in them.
const named = function* fib() {
  let a = 0;
  let b = 1;
  for (;;) {
    yield a;
    const next = a + b;
    a = b;
    b = next;
  }
};
const f = named();
const fibs = [];
for (let i = 0; i < 8; i++) fibs[i] = f.next().value;
show_debug_message(fibs);

const bag = {
  items: ["x", "y"],
  count: 2,
  *each() {
    for (let i = 0; i < this.count; i++) yield this.items[i];
  },
  *["key" + "1"]() { yield "computed"; },
};
show("object method", bag.each());
show("computed name", bag.key1());

class Range {
  constructor(from, to) { this.from = from; this.to = to; }
  *values() {
    for (let v = this.from; v <= this.to; v++) yield v;
  }
  static *pair(a, b) { yield a; yield b; }
}
show("class method", new Range(3, 5).values());
show("static method", Range.pair("p", "q"));

// A generator made inside a generator reaches both generators' variables.
function* outerGen(base) {
  let step = 1;
  function* innerGen() {
    for (let i = 0; i < 2; i++) yield base + i * step;
  }
  const a = innerGen();
  yield a.next().value;
  step = 100;
  yield a.next().value;
}
show("nested", outerGen(5));

// A named generator expression that makes a new generator of itself starts afresh.
const again = function* rec(depth) {
  var seen;
  yield [depth, seen];
  seen = "set";
  if (depth < 2) {
    const inner = rec(depth + 1);
    for (let s = inner.next(); !s.done; s = inner.next()) yield s.value;
  }
};
show("recursive", again(0));

// A value computed before a yield and used after it is kept across the yield.
function* pending() {
  let a = 2;
  const sum = a + (yield "first");
  const list = [a, yield "second", a * 3];
  const text = "<" + (yield "third") + ">";
  const obj = { before: a, during: yield "fourth" };
  yield [sum, list, text, obj];
}
const p = pending();
p.next();
p.next(40);
p.next("m");
p.next("z");
show_debug_message(p.next("w").value);

// Switch discriminants, case tests and call arguments around yields.
function* classify(values, count) {
  for (let i = 0; i < count; i++) {
    switch (values[i]) {
      case 1: yield "one"; break;
      case yield "asked": yield "matched what next sent"; break;
      default: yield ["other", values[i]];
    }
  }
}
const cl = classify([1, 5], 2);
show_debug_message(cl.next().value);
show_debug_message(cl.next().value);                     // the second case's test yields
show_debug_message(cl.next(5).value);

function join3(a, b, c) { return a + b + c; }
function* args() {
  const x = "x";
  yield join3(x, yield "need b", x);
}
const ag = args();
ag.next();
show_debug_message(ag.next("B").value);
