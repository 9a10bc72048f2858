// Async generators: next, throw and return give promises; requests made while the body waits for
// a promise queue up and are served in order as it yields. for await walks async iterables and
// sync ones (whose values it awaits); yield* hands on the values of either.
function say(text) { show_debug_message(text); }
function show(label) {
  return [(r) => say(`${label}: ${r.value} ${r.done}`), (e) => say(`${label} rejected: ${e}`)];
}
function step(p, label) { p.then(...show(label)); }

async function* counter(limit) {
  for (let i = 0; i < limit; i++) yield i;
  return "end";
}
const c = counter(2);
say(Object.prototype.toString.call(c));
say(typeof c[Symbol.asyncIterator]);
step(c.next(), "next 1");
step(c.next(), "next 2");
step(c.next(), "next 3");
step(c.next(), "next after the end");

// A yielded promise is awaited: the request gets its value.
async function* yieldsPromises() {
  yield Promise.resolve("from a promise");
  const sent = yield "plain";
  say(`the generator was sent ${sent}`);
}
const y = yieldsPromises();
step(y.next(), "yielded promise");
step(y.next(), "plain value");
step(y.next("hello"), "finished");

// The request queue: while the body waits for a pending promise, more requests wait behind the
// first, and each is answered in turn as the body yields.
let release;
const gate = new Promise((resolve) => { release = resolve; });
async function* waits() {
  say("body starts");
  const v = await gate;
  say(`body got ${v}`);
  yield `first ${v}`;
  yield "second";
}
const w = waits();
step(w.next(), "queued 1");
step(w.next(), "queued 2");
step(w.next(), "queued 3");
say("three requests made");
release("opened");
say("released");

// throw and return: caught at the yield, finally blocks run, and after the end throw rejects.
async function* guarded() {
  try {
    yield 1;
    yield 2;
  } catch (e) {
    say(`caught ${e}`);
    yield "after the catch";
  } finally {
    say("finally");
  }
}
const g = guarded();
step(g.next(), "guarded next");
step(g.throw("oops"), "throw");
step(g.return("bye"), "return");
step(g.throw("late"), "throw after the end");
step(g.return(Promise.resolve("late return")), "return after the end");

// An error in the body rejects that request and ends the generator.
async function* broken() {
  yield "ok";
  throw new Error("broken body");
}
const b = broken();
step(b.next(), "broken 1");
step(b.next(), "broken 2");
step(b.next(), "broken 3");

// A rejected await inside the body is thrown there.
async function* awaitsRejection() {
  try {
    await Promise.reject("refused");
  } catch (e) {
    yield `recovered from ${e}`;
  }
}
step(awaitsRejection().next(), "rejected await");

// next called on something that is no async generator raises.
try {
  c.next.call({});
} catch (e) {
  say(`${e.name}: ${e.message}`);
}

// for await over an async generator, a sync iterable of promises and an array.
async function walk() {
  const seen = [];
  for await (const v of counter(3)) seen.push(v);
  say(`async generator: ${seen}`);
  const promised = [];
  for await (const v of [Promise.resolve("a"), "b", Promise.resolve("c")]) promised.push(v);
  say(`sync iterable of promises: ${promised}`);
  let total = 0;
  for await (const v of new Set([1, 2, 3])) total += v;
  say(`set total ${total}`);
}
walk().then(() => say("walk finished"), (e) => say(`walk failed: ${e}`));

// Leaving a for await early calls the iterator's return, which finishes the generator.
async function* endless() {
  try {
    for (let i = 0; ; i++) yield i;
  } finally {
    say("endless closed");
  }
}
async function leaves() {
  for await (const v of endless()) {
    if (v === 2) break;
    say(`endless gave ${v}`);
  }
  return "left";
}
leaves().then((v) => say(`leaves: ${v}`));

// A rejected promise in a sync iterable ends the loop with its reason.
async function meetsRejection() {
  try {
    for await (const v of [1, Promise.reject("bad element")]) say(`element ${v}`);
  } catch (e) {
    say(`loop threw ${e}`);
  }
}
meetsRejection();

// yield* over an async iterable and over a sync one; its value is the inner generator's return.
async function* delegates() {
  const r = yield* counter(2);
  say(`inner returned ${r}`);
  yield* ["x", Promise.resolve("y")];
  yield "last";
}
async function collect() {
  const out = [];
  for await (const v of delegates()) out.push(v);
  say(`delegated: ${out}`);
}
collect();

// An async iterator written by hand.
const handmade = {
  [Symbol.asyncIterator]() {
    let n = 0;
    return { next() { n++; return Promise.resolve({ value: n * 10, done: n > 2 }); } };
  },
};
async function readHandmade() {
  const out = [];
  for await (const v of handmade) out.push(v);
  say(`handmade: ${out}`);
}
readHandmade();

// A next that gives no object is a TypeError.
const bad = { [Symbol.asyncIterator]() { return { next() { return Promise.resolve(5); } }; } };
async function readBad() {
  for await (const v of bad) say("not reached");
}
readBad().catch((e) => say(`bad iterator: ${e.name}`));

// return and throw out of a for await body close the iterator too.
async function returnsFromLoop() {
  for await (const v of endless()) if (v === 1) return `returned at ${v}`;
}
returnsFromLoop().then((v) => say(v));
async function throwsFromLoop() {
  for await (const v of endless()) if (v === 1) throw `thrown at ${v}`;
}
throwsFromLoop().catch((e) => say(e));

// Many steps of for await over an async generator run at a fixed depth.
async function* many(n) {
  for (let i = 0; i < n; i++) yield i;
}
async function sumMany(n) {
  let total = 0;
  for await (const v of many(n)) total += v;
  return total;
}
sumMany(1000).then((t) => say(`sum of many ${t}`));

// Awaits among pending operands, in a switch and in a for-of over an array.
async function mixed(xs) {
  const out = [];
  for (const x of xs) {
    switch (await x) {
      case 1: out.push(`one ${await "a"}`); break;
      default: out.push(`${x} ${(await 2) + (await 3)}`);
    }
  }
  return out;
}
mixed([1, 7]).then((out) => say(`mixed: ${out}`));
