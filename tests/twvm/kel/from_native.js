// Script functions that engine code calls through CallFromNative. `churn` makes many short-lived
// objects and then reads what it was given: its this, `other` and its argument, which only the
// native caller held before the call.
function churn(given) {
  let last = null;
  for (let i = 0; i < 60000; i++) last = { v: i, w: [i] };
  return this.v + other.v + given.v + last.w[0] - 59999;
}

// A script that calls one of the test's natives, as an event's code calls a built-in.
function viaScript(which) {
  if (which === 0) rawNative();
  else if (which === 1) holdingNative();
  else holdingThenRaw();
}

// Called on each element a walking built-in visits: garbage first, then the element's value.
function visit(element) {
  let last = null;
  for (let i = 0; i < 30000; i++) last = { v: i, w: [i] };
  return element.v + last.w[0] - 29999;
}

// Calls a walking built-in with a this and an array of objects that only this call holds.
function walkFromScript(name) {
  return globalThis[name].call({ v: 1 }, [{ v: 10 }, { v: 20 }, { v: 30 }], visit);
}
