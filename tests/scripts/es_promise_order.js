// The order in which promise code runs. Promises here have no job queue: a handler runs inside the
// call that makes it runnable (`then` on a settled promise, or the resolve or reject call that
// settles a pending one), and whatever it sets off finishes before that call returns: the order is
// depth first. Each line printed below says why it comes where it does.
// Still to come with async functions: a promise resolved from an instance's Step event, and `await`
// of a settled and of a pending promise.
function log(text) { show_debug_message(text); }

// The executor runs before the constructor returns.
log("1 before new");
const settled = new Promise(function (resolve) {
  log("1 executor, inside new");
  resolve("v");
});
log("1 after new");

// `then` on a settled promise runs its handler before it returns, and the derived promise is
// already settled with the handler's result: a `then` on it runs its handler at once too.
const derived = settled.then(function (v) {
  log(`2 handler of a settled promise, inside then: ${v}`);
  return "w";
});
log("2 then returned");
derived.then(function (w) { log(`2 the derived promise was settled already: ${w}`); });
log("2 after the second then");

// Handlers on a pending promise wait for the resolve call and run inside it, in the order they
// were registered. Each one finishes, with everything it sets off (its derived promise's own
// handlers included), before the next one starts.
let resolveA;
const a = new Promise(function (resolve) { resolveA = resolve; });
a.then(function (v) { log(`3 first handler of a: ${v}`); return "a1"; })
  .then(function (v) { log(`3 handler of the first handler's derived promise: ${v}`); });
a.then(function (v) { log(`3 second handler of a: ${v}`); });
log("3 registered, a still pending");
resolveA("x");
log("3 resolve returned, all handlers have run");

// A handler that resolves a second pending promise runs that promise's handlers there and then,
// before the first promise's next handler.
let resolveB;
let resolveC;
const b = new Promise(function (resolve) { resolveB = resolve; });
const c = new Promise(function (resolve) { resolveC = resolve; });
c.then(function () { log("4 c's handler, inside resolveC"); });
b.then(function () {
  log("4 b's first handler calls resolveC");
  resolveC();
  log("4 back in b's first handler");
});
b.then(function () { log("4 b's second handler"); });
resolveB();
log("4 resolveB returned");

// Rejection: a `then` without a rejection handler passes the reason on to its derived promise, at
// once, without calling the fulfilment handler.
let rejectD;
const d = new Promise(function (resolve, reject) { rejectD = reject; });
d.then(function () { log("never: fulfilment handler of a rejected promise"); })
  .catch(function (reason) { log(`5 catch two links down, inside rejectD: ${reason}`); });
rejectD("r");
log("5 rejectD returned");

// Resolving with a thenable calls its then method inside the resolve call; what then does with
// the resolving functions settles the promise there too.
const thenable = {
  then(resolve) {
    log("6 the thenable's then, inside Promise.resolve");
    resolve("t");
    log("6 the thenable's then after its resolve");
  },
};
const fromThenable = Promise.resolve(thenable);
log("6 Promise.resolve returned");
fromThenable.then(function (v) { log(`6 settled from the thenable: ${v}`); });

// A handler that returns a pending promise leaves its derived promise pending; it settles inside
// the call that settles the returned promise.
let resolveInner;
const inner = new Promise(function (resolve) { resolveInner = resolve; });
const outer = settled.then(function () { return inner; });
outer.then(function (v) { log(`7 outer follows inner, inside resolveInner: ${v}`); });
log("7 outer still pending");
resolveInner("late");
log("7 resolveInner returned");

// The combinators over values that are not pending promises settle before they return.
Promise.all([1, Promise.resolve(2)]).then(function (v) { log(`8 all, inside all: ${v[0]} ${v[1]}`); });
Promise.race([Promise.resolve("first"), "second"]).then(function (v) { log(`8 race, inside race: ${v}`); });
log("8 after all and race");

// finally runs its callback inside `then` of a settled promise and passes the value on.
settled.finally(function () { log("9 finally callback"); }).then(function (v) { log(`9 after finally: ${v}`); });
log("9 end");
