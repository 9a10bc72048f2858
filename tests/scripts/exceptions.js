// throw, catch and finally, also when a finally block is left by return or break.
function risky(x) {
  if (x > 1) throw new Error("too big");
  return x;
}
try {
  risky(5);
  show_debug_message("not reached");
} catch (e) {
  show_debug_message(e.message);
}

function withFinally() {
  try {
    return "returned";
  } finally {
    show_debug_message("finally before return");
  }
}
show_debug_message(withFinally());

let steps = 0;
for (let i = 0; i < 5; i++) {
  try {
    if (i == 2) break;
  } finally {
    steps++;
  }
}
show_debug_message(steps);                 // 3: the break ran the finally too

function rethrows() {
  try {
    throw "inner";
  } finally {
    show_debug_message("cleanup");
  }
}
try {
  rethrows();
} catch (e) {
  show_debug_message(e);                   // the thrown value passes through the finally
}

try {
  try {
    throw 1;
  } catch (e) {
    throw e + 1;
  } finally {
    show_debug_message("inner finally");
  }
} catch (e) {
  show_debug_message(e);
}

const thrown = { code: 7 };
try { throw thrown; } catch (e) { show_debug_message(e === thrown); }

// A call of a global that does not exist, or that holds no function, names the global.
function callsAMissingGlobal() { return missingGlobal(1); }
function callsANumber() { return time_source_global(); }
for (const f of [callsAMissingGlobal, callsANumber]) {
  try { f(); } catch (e) { show_debug_message(`${e.name}: ${e.message}`); }
}
