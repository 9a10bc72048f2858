// Destructuring: array and object patterns in declarations, assignments, parameters, catch
// clauses and loop heads, with defaults, nesting, elisions and rest.
const IteratorPrototype = Object.getPrototypeOf(Object.getPrototypeOf([].values()));
// An iterable over the given values that reports how far it was read and whether it was closed.
function tracked(values) {
  let i = 0;
  const it = Object.create(IteratorPrototype);
  it.next = function () {
    show_debug_message("next");
    if (i < values.length) return { value: values[i++], done: false };
    return { value: "the end", done: true };
  };
  it.return = function () {
    show_debug_message("closed");
    return {};
  };
  return it;
}

// Declarations.
const [a, , b = 10, ...rest] = [1, 2, undefined, 4, 5];
show_debug_message(a);
show_debug_message(b);
show_debug_message(rest);
let { x, y: why = "default", z: { deep } = { deep: "from default" } } = { x: "x" };
show_debug_message(x);
show_debug_message(why);
show_debug_message(deep);
var [[n1, n2], { n3 }] = [[1, 2], { n3: 3 }];
show_debug_message(n1 * 100 + n2 * 10 + n3);
const [short1, short2] = [1];
show_debug_message(short2 === undefined);

// Defaults run only for undefined, left to right, each seeing the ones before.
let calls = 0;
function dflt(v) {
  calls++;
  return v;
}
const [d1 = dflt(1), d2 = d1 + 1, d3 = dflt(3)] = [undefined, undefined, null];
show_debug_message(d1 * 10 + d2);
show_debug_message(d3);
show_debug_message(calls);

// Object rest: the own enumerable properties left, never inherited ones.
const proto = { inherited: true };
const source = Object.create(proto);
source.keep = 1;
source.drop = 2;
source.also = 3;
const { drop, ...kept } = source;
show_debug_message(kept);
show_debug_message("inherited" in kept);
const key = "also";
const { [key]: picked, ...others } = source;
show_debug_message(picked);
show_debug_message(others);

// Assignments: swaps, properties and elements as targets, the value of the whole.
let p = 1;
let q = 2;
[p, q] = [q, p];
show_debug_message(p * 10 + q);
const pair = [3, 4];
[p, q] = pair;
show_debug_message(p * 10 + q);
const target = { list: [] };
({ a: target.first, b: target.list[0] } = { a: "A", b: "B" });
show_debug_message(target.first + target.list[0]);
let whole;
const value = (whole = [p, q] = [7, 8]);
show_debug_message(value === whole);
show_debug_message(p * 10 + q);

// Parameters, catch clauses and loop heads.
function area({ w, h = w }, [scale] = [1]) {
  return w * h * scale;
}
show_debug_message(area({ w: 3 }));
show_debug_message(area({ w: 2, h: 5 }, [10]));
try {
  throw { code: 42, detail: { line: 7 } };
} catch ({ code, detail: { line } }) {
  show_debug_message(code + line);
}
for (const [name, { score = 0 }] of [["ann", { score: 3 }], ["bob", {}]]) {
  show_debug_message(name);
  show_debug_message(score);
}

// Array patterns go through the iterator: it is read as far as the pattern needs, and closed when
// the pattern ends first.
const [first] = tracked([1, 2]);
show_debug_message(first);
const [all1, all2] = tracked([1, 2]);
show_debug_message("after all");
const [only, ...theRest] = tracked([1, 2, 3]);
show_debug_message(theRest);
const [, , beyond] = tracked([1]);
show_debug_message(beyond === undefined);
// A store that throws closes the iterator too.
try {
  const [fails = (() => {
    throw new Error("default failed");
  })()] = tracked([undefined, 2]);
} catch (e) {
  show_debug_message(e.message);
}

// What cannot be destructured.
try {
  const [never] = null;
} catch (e) {
  show_debug_message(e instanceof TypeError);
}
try {
  const [never] = {};
} catch (e) {
  show_debug_message(e instanceof TypeError);
}
try {
  const { never } = null;
} catch (e) {
  show_debug_message(e instanceof TypeError);
}
