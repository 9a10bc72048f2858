// The order in which awaits run. There is no job queue: a reaction of a settled promise runs inside
// the `then` that registers it, and the reactions of a pending promise run inside the resolve or
// reject that settles it, in the order they were registered. An async body stops at each await
// and goes on in a reaction of the awaited promise, so the rest of the body runs inside that
// resolve. The number that each line starts with is its place in the output.
function say(text) { show_debug_message(text); }

// Awaiting a settled promise.
async function awaitsSettled() {
  // 1: calling an async function runs its body at once, as a plain call does.
  say("1 settled: the body starts");
  const v = await Promise.resolve("s");
  // 2: the awaited promise is fulfilled already, so its reaction runs inside the then that the
  // await registers, and the body goes on before the call returns.
  say(`2 settled: after the await, ${v}`);
  return "done";
}
const first = awaitsSettled();
// 3: the call returns once the body has finished.
say("3 settled: the call returned");
// 4: the function's promise is fulfilled already: then runs the handler at once.
first.then((v) => say(`4 settled: its promise holds ${v}`));

// Awaiting a value that is no promise: it is wrapped in a fulfilled promise, and so goes on at once.
async function awaitsValue() {
  const v = await 42;
  // 5: inside the call, as in 2.
  say(`5 value: after the await, ${v}`);
}
awaitsValue();
// 6: after the call.
say("6 value: the call returned");

// Awaiting a pending promise.
let release;
const gate = new Promise((resolve) => { release = resolve; });
gate.then((v) => say(`10 pending: the reaction registered first sees ${v}`));
async function awaitsPending() {
  // 7: the body starts inside the call.
  say("7 pending: the body starts");
  const v = await gate;
  // 11: runs inside release("g"), after the reaction registered before the await (10).
  say(`11 pending: after the await, ${v}`);
  return "done";
}
const second = awaitsPending();
// 8: the body stopped at the await, so the call returns its pending promise.
say("8 pending: the call returned");
second.then((v) => say(`12 pending: its promise holds ${v}, still inside release`));
// 9: nothing has run of the rest of the body yet.
say("9 pending: about to release");
release("g");
// 13: release returns after every reaction it set off, the rest of the body included.
say("13 pending: release returned");

// A rejected pending promise: the reject runs the rest of the body, with the reason thrown at the
// await.
let refuse;
const denied = new Promise((resolve, reject) => { refuse = reject; });
async function awaitsRejection() {
  try {
    await denied;
  } catch (e) {
    // 15: inside refuse("r").
    say(`15 rejected: caught ${e}`);
  }
}
awaitsRejection();
// 14: before refuse.
say("14 rejected: about to refuse");
refuse("r");
// 16: after everything refuse set off.
say("16 rejected: refuse returned");

// Two awaits in a row on one pending promise: the second runs in the same resolve, right after the
// first (its promise is settled by then).
let open;
const door = new Promise((resolve) => { open = resolve; });
async function awaitsTwice() {
  const a = await door;
  // 17: inside open("d").
  say(`17 twice: first await, ${a}`);
  const b = await door;
  // 18: door is fulfilled now, so this goes on at once, still inside open("d").
  say(`18 twice: second await, ${b}`);
}
awaitsTwice();
open("d");
// 19: after open.
say("19 twice: open returned");
