// Thenables and handlers that misbehave, and promises whose internal slots scripts touched: each
// ends in a settled or pending promise or a script error, never in a crash.
function log(text) { show_debug_message(text); }
function describe(e) {
  if (typeof e === "string") return e;
  if (typeof e === "object" && e !== undefined && e.name !== undefined) return `${e.name}: [${e.message}]`;
  return `${e}`;
}
function state(p) {
  let text = "pending";
  p.then(function (v) { text = `fulfilled ${describe(v)}`; }, function (r) { text = `rejected ${describe(r)}`; });
  return text;
}

// A "then" getter that throws rejects with what it threw.
const throwingGetter = {};
Object.defineProperty(throwingGetter, "then", { get() { throw new Error("getter threw"); } });
log(state(Promise.resolve(throwingGetter)));

// A thenable that calls resolve twice, or resolve after reject: the first call wins.
log(state(Promise.resolve({ then(resolve) { resolve("once"); resolve("twice"); } })));
log(state(Promise.resolve({ then(resolve, reject) { reject("first"); resolve("second"); } })));
// A thenable that throws after resolving keeps the resolution.
log(state(Promise.resolve({ then(resolve) { resolve("kept"); throw new Error("ignored"); } })));

// A thenable that resolves with itself calls its own then again and again, each time inside the
// last, until a depth guard ends it with "Maximum call stack size exceeded". Which guard comes
// first depends on the frames' sizes: refusing the next call of then rejects the promise through
// the innermost resolving functions, which nothing had used; refusing the next thenable step
// reaches resolving functions already used, and the promise stays pending.
let calls = 0;
const selfish = { then(resolve) { calls++; resolve(selfish); } };
const selfishState = state(Promise.resolve(selfish));
log(selfishState === "pending" || selfishState === "rejected RangeError: [Maximum call stack size exceeded]");
log(calls > 10);

// A then that re-enters: it resolves the promise with another thenable that calls the first one.
let depth = 0;
const ping = {
  then(resolve) {
    depth++;
    if (depth < 50) resolve(pong);
    else resolve(`settled after ${depth} thens`);
  },
};
const pong = { then(resolve) { resolve(ping); } };
log(state(Promise.resolve(ping)));

// A handler that registers another handler on the promise that is running it: the promise is
// settled by then, so the new handler runs at once, inside the first.
let resolveA;
const a = new Promise(function (resolve) { resolveA = resolve; });
a.then(function (v) {
  log(`outer handler ${v}`);
  a.then(function (w) { log(`inner handler ${w}, inside the outer one`); });
  log("outer handler ends");
});
resolveA("x");

// A handler that settles the promise that is running its reactions again: nothing happens.
let resolveB;
let rejectB;
const b = new Promise(function (resolve, reject) { resolveB = resolve; rejectB = reject; });
b.then(function () { resolveB("again"); rejectB("again"); });
resolveB("first");
log(state(b));

// A frozen pending promise still settles.
let resolveFrozen;
const frozen = new Promise(function (resolve) { resolveFrozen = resolve; });
Object.freeze(frozen);
resolveFrozen("settled while frozen");
log(state(frozen));

// Slots rewritten by a script: a reaction list that is gone is a TypeError.
const tampered = Promise.resolve(1);
tampered["[[PromiseState]]"] = 0;
try {
  tampered.then(function () {});
  log("nothing raised");
} catch (e) {
  log(describe(e));
}
