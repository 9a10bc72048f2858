// yield*: a generator hands out the values of another generator or of an array, and gets the inner
// generator's return value as the value of the yield*.
function all(it) {
  const out = [];
  let n = 0;
  for (let r = it.next(); !r.done; r = it.next()) out[n++] = r.value;
  return out;
}

function* inner(tag) {
  yield tag + "1";
  yield tag + "2";
  return tag + " result";
}

function* outer() {
  yield "start";
  const got = yield* inner("a");
  yield got;
  yield* ["x", "y"];
  yield* [];
  yield "end";
}
show_debug_message(all(outer()));

// Delegation through several levels, and the inner return value inside a larger expression.
function* middle() {
  const text = "(" + (yield* inner("m")) + ")";
  return text;
}
function* top() {
  const r = yield* middle();
  yield r;
}
show_debug_message(all(top()));

// Each delegating generator walks its own inner generator.
const d1 = outer();
const d2 = outer();
d1.next();
d1.next();
d2.next();
show_debug_message([d1.next().value, d2.next().value, d1.next().value]);

// A generator delegating to itself, to a depth.
function* tree(depth) {
  yield depth;
  if (depth > 0) {
    yield* tree(depth - 1);
    yield* tree(depth - 1);
  }
}
show_debug_message(all(tree(2)));

// throw() while delegating is thrown at the yield* of the outer generator.
function* plain() {
  yield 1;
  yield 2;
}
function* catcher() {
  try {
    yield* plain();
  } catch (e) {
    yield "outer caught " + e;
  }
  yield "after";
}
const c = catcher();
c.next();
show_debug_message([c.throw("oops").value, c.next().value, c.next().done]);

// return() while delegating finishes the outer generator through its finally blocks.
function* closer() {
  try {
    yield* plain();
  } finally {
    show_debug_message("closer finally");
  }
}
const cl = closer();
cl.next();
const r = cl.return("closed");
show_debug_message([r.value, r.done, cl.next().done]);

// yield* of something that is not iterable raises a TypeError where it stands.
function* bad() {
  try {
    yield* undefined;
  } catch (e) {
    yield e instanceof TypeError;
  }
}
show_debug_message(all(bad()));
