// Promise's constructor, methods and combinators: results, the system's own error texts, and the
// states that hold when a call returns (nothing waits for a later turn).
function log(text) { show_debug_message(text); }
function describe(e) {
  if (typeof e === "string") return e;
  if (Array.isArray(e)) return `[${e}]`;
  if (typeof e === "object" && e !== undefined && e.name !== undefined) return `${e.name}: [${e.message}]`;
  return `${e}`;
}
function raised(f) {
  try {
    f();
    return "nothing raised";
  } catch (e) {
    return describe(e);
  }
}
// The outcome of a promise as it stands now.
function state(p) {
  let text = "pending";
  p.then(function (v) { text = `fulfilled ${describe(v)}`; }, function (r) { text = `rejected ${describe(r)}`; });
  return text;
}

// ---- the constructor ----
log(raised(function () { Promise(); }));
log(raised(function () { Promise.call({}); }));
log(raised(function () { new Promise(5); }));
log(state(new Promise()));
log(state(new Promise(function () { throw new RangeError("from the executor"); })));
log(state(new Promise(function (resolve, reject) { reject("no"); resolve("yes"); })));
log(state(new Promise(function (resolve, reject) { resolve("first"); resolve("second"); reject("third"); })));
log(`${Promise.length} ${Promise.prototype.then.length} ${Promise.all.length} ${Object.prototype.toString.call(Promise.resolve())}`);
log(Promise[Symbol.species] === Promise);

// ---- resolution ----
// Resolving a promise with itself rejects it with a TypeError whose message is empty.
let resolveSelf;
const selfResolved = new Promise(function (resolve) { resolveSelf = resolve; });
resolveSelf(selfResolved);
log(state(selfResolved));
// An array is an object without a "then": the promise holds the array itself.
const list = [1, 2];
Promise.resolve(list).then(function (v) { log(v === list); });
// A thenable's then may return anything: only its calls of resolve and reject count.
log(state(Promise.resolve({ then(resolve) { resolve("called"); return 5; } })));
log(state(Promise.resolve({ then() { return "ignored"; } })));
log(state(Promise.resolve({ then(resolve, reject) { reject("refused"); resolve("late"); } })));
log(state(Promise.resolve({ then() { throw new Error("then threw"); } })));
// Promise.resolve hands back a promise of its own constructor unchanged.
const p1 = Promise.resolve(1);
log(Promise.resolve(p1) === p1);
log(raised(function () { Promise.resolve.call(5, 1); }));
log(raised(function () { Promise.resolve.call(undefined, 1); }));
log(state(Promise.reject("reason")));

// ---- then, catch, finally ----
log(raised(function () { Promise.prototype.then.call({}, function () {}); }));
log(raised(function () { Promise.prototype.catch.call(5); }));
// A rejected promise skips the fulfilment handler; catch takes the reason.
log(state(Promise.reject("r1").then(function () { return "not called"; })));
log(state(Promise.reject("r2").catch(function (r) { return `caught ${r}`; })));
// A handler's error rejects the derived promise.
log(state(Promise.resolve(1).then(function () { throw new TypeError("handler threw"); })));
// Handlers that are not functions pass the value or reason on.
log(state(Promise.resolve("through").then(5, "x")));
// finally keeps the value or reason unless its callback throws or returns a rejected promise.
log(state(Promise.resolve("kept").finally(function () { return "dropped"; })));
log(state(Promise.reject("kept reason").finally(function () { return "dropped"; })));
log(state(Promise.resolve("lost").finally(function () { throw "finally threw"; })));
log(state(Promise.resolve("lost").finally(function () { return Promise.reject("finally rejected"); })));
log(state(Promise.resolve("plain").finally(7)));
// An unhandled rejection prints nothing.
Promise.reject(new Error("nobody listens"));

// ---- species ----
// `then` builds its derived promise through the species constructor's executor.
function Recorder(executor) {
  log("species constructor called");
  executor(function (v) { log(`species resolve ${describe(v)}`); }, function (r) { log(`species reject ${r}`); });
}
const ctor = {};
ctor[Symbol.species] = Recorder;
const viaSpecies = Promise.resolve("s");
viaSpecies.constructor = ctor;
viaSpecies.then(function (v) { return `${v}!`; });
// An executor called twice, or one that never hands over callable functions.
function Twice(executor) { executor(function () {}, function () {}); executor(function () {}, function () {}); }
function Never() {}
function NoReject(executor) { executor(function () {}, 5); }
log(raised(function () { Promise.resolve.call(Twice, 1); }));
log(raised(function () { Promise.resolve.call(Never, 1); }));
log(raised(function () { Promise.reject.call(NoReject, 1); }));
const badSpecies = Promise.resolve(1);
badSpecies.constructor = 5;
log(raised(function () { badSpecies.then(); }));

// ---- all, allSettled, race ----
log(state(Promise.all([])));
log(state(Promise.allSettled([])));
log(state(Promise.race([])));
Promise.all([1, Promise.resolve(2), { then(resolve) { resolve(3); } }]).then(function (v) { log(`all ${v.length}: ${v[0]} ${v[1]} ${v[2]}`); });
log(state(Promise.all([1, Promise.reject("second failed"), Promise.reject("third failed")])));
Promise.allSettled([Promise.resolve("ok"), Promise.reject("bad")]).then(function (v) {
  log(`${v[0].status} ${v[0].value} ${v[1].status} ${v[1].reason} ${Object.keys(v[1])}`);
});
log(state(Promise.race([Promise.reject("lost the race"), Promise.resolve("too late")])));
// A pending element keeps all pending until it settles.
let resolveLast;
const waiting = Promise.all([1, new Promise(function (resolve) { resolveLast = resolve; })]);
log(state(waiting));
resolveLast(2);
log(state(waiting));
// Bad iterables: a missing one is an argument error; one that fails rejects the promise.
log(raised(function () { Promise.all(); }));
log(raised(function () { Promise.race(null); }));
log(state(Promise.all(5)));
const failingNext = {};
failingNext[Symbol.iterator] = function () { return { next() { throw new Error("next failed"); } }; };
log(state(Promise.allSettled(failingNext)));
// C.resolve must be callable: all and allSettled reject, closing the iterator; race throws.
let closed = 0;
function counted() {
  const iterator = {
    next() { return { done: false, value: 1 }; },
    return() { closed++; return {}; },
  };
  iterator[Symbol.iterator] = function () { return iterator; };
  return iterator;
}
function NoResolve(executor) { executor(function () {}, function (r) { log(`rejected with ${describe(r)}`); }); }
NoResolve.resolve = 5;
Promise.all.call(NoResolve, counted());
Promise.allSettled.call(NoResolve, counted());
log(`closed ${closed}`);
log(raised(function () { Promise.race.call(NoResolve, [1]); }));
log(raised(function () { Promise.all.call(5, []); }));
