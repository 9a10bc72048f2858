// Async functions: declarations, expressions, arrows and methods. Each returns a promise; an await
// of a settled promise goes on at once, and a value thrown in the body (or in a default value of a
// parameter) rejects the promise instead of leaving the call.
function say(text) { show_debug_message(text); }
function settled(p, label) {
  p.then((v) => say(`${label} fulfilled ${v}`), (e) => say(`${label} rejected ${e}`));
}

async function add(a, b = 2) {
  const x = await a;
  return x + b;
}
settled(add(1), "declaration");
settled(add(Promise.resolve(10), 5), "awaits a promise");

const twice = async function named(x) { return (await x) * 2; };
settled(twice(4), "expression");
const arrow = async (x) => x * 3;
settled(arrow(5), "arrow");
const bodyArrow = async (x, y) => { const s = await x; return s - y; };
settled(bodyArrow(9, 4), "arrow with a body");

class Counter {
  constructor() { this.count = 0; }
  async bump(by) { this.count += await by; return this.count; }
  static async make() { return new Counter(); }
}
const c = new Counter();
settled(c.bump(2), "class method");
settled(c.bump(Promise.resolve(3)), "class method again");
Counter.make().then((made) => say(`static method made a counter at ${made.count}`));
const literal = {
  base: 100,
  async plus(x) { return this.base + await x; },
};
settled(literal.plus(1), "object method");

// What scripts see of an async function.
say(typeof add);
say(add.length);
say(twice.name);
say(Object.getPrototypeOf(add) === Object.getPrototypeOf(arrow));
say(Object.prototype.toString.call(add));
say(add(1) instanceof Promise);

// Throws reject the promise; the call itself returns normally.
async function fails(x) {
  await x;
  throw new Error(`failed on ${x}`);
}
async function failsEarly() { throw "early"; }
async function badDefault(x = missing.property) { return x; }
settled(fails(7), "throw after an await");
settled(failsEarly(), "throw before any await");
settled(badDefault(), "default value that throws");
settled(badDefault(8), "default value not needed");

// A rejected await throws at the await, where a catch sees it.
async function recovers() {
  try {
    await Promise.reject("no");
    say("not reached");
  } catch (e) {
    say(`caught ${e}`);
    return "recovered";
  }
}
settled(recovers(), "catch around an await");

// Awaits in loops keep the loop's variables; many awaits of settled promises run at a fixed depth.
async function sum(n) {
  let total = 0;
  for (let i = 0; i < n; i++) total += await i;
  let j = 0;
  while (j < 3) {
    total += await Promise.resolve(100);
    j++;
  }
  return total;
}
settled(sum(5), "loop");
settled(sum(10000), "long loop");

// finally blocks run around awaits: after a return, after a throw, and with an await inside.
async function cleanup(fail) {
  try {
    await 1;
    if (fail) throw "thrown";
    return "returned";
  } finally {
    say(`finally (${fail}) before its await`);
    await 2;
    say(`finally (${fail}) after its await`);
  }
}
settled(cleanup(false), "try/finally");
settled(cleanup(true), "try/finally with a throw");

// An async function that returns a promise takes on that promise's outcome.
async function forwards() { return Promise.reject("forwarded"); }
settled(forwards(), "returned promise");

// this and arguments are the call's.
async function describe() { return `${this.name} with ${arguments.length} arguments`; }
settled(describe.call({ name: "receiver" }, 1, 2, 3), "this and arguments");
const holder = {
  name: "holder",
  run() { return (async () => this.name)(); },
};
settled(holder.run(), "arrow this");

// Nested async calls.
async function inner(x) { return x + 1; }
async function outer(x) { return (await inner(x)) + (await inner(x + 10)); }
settled(outer(1), "nested");
