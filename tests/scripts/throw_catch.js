// Throws caught by handlers in the same function, in callers several script frames up, and across
// native frames (callbacks of built-ins and getters); finally blocks on the way run innermost
// first; rethrows and throws from catch and finally blocks; the frames of the caller stay usable.
const log = [];

function thrower(depth, value) {
  if (depth === 0) throw value;
  const local = depth * 10;
  const r = thrower(depth - 1, value);
  return r + local;
}

function catchAt(depth, value) {
  const kept = "kept " + String(depth);
  try {
    thrower(depth, value);
    return "not thrown";
  } catch (e) {
    return kept + ": caught " + (e instanceof Error ? e.message : String(e));
  }
}
show_debug_message(catchAt(0, "zero"));
show_debug_message(catchAt(5, new Error("five frames up")));
show_debug_message(catchAt(40, 42));

// Every finally between the throw and the handler runs, innermost first.
function layer(n) {
  try {
    if (n === 0) throw new RangeError("bottom");
    layer(n - 1);
  } finally {
    log.push("finally " + String(n));
  }
}
try {
  layer(3);
} catch (e) {
  log.push(e.name + " " + e.message);
}
show_debug_message(log.join(", "));

// A rethrow from a catch, a new throw from a catch, and a finally that throws instead.
function rethrow() {
  try {
    throw new Error("first");
  } catch (e) {
    throw e;
  }
}
function replace() {
  try {
    throw new Error("first");
  } catch (e) {
    throw new TypeError("second after " + e.message);
  }
}
function finallyThrows() {
  try {
    throw new Error("lost");
  } finally {
    throw new Error("from finally");
  }
}
for (const f of [rethrow, replace, finallyThrows]) {
  try {
    f();
  } catch (e) {
    show_debug_message(f.name + ": " + e.name + ": " + e.message);
  }
}

// Nested handlers: the inner one catches, the outer one sees only what the inner throws on.
function nested() {
  const seen = [];
  try {
    try {
      throw "inner";
    } catch (e) {
      seen.push("inner caught " + e);
    }
    try {
      throw "again";
    } finally {
      seen.push("finally of again");
    }
  } catch (e) {
    seen.push("outer caught " + e);
  }
  return seen.join("; ");
}
show_debug_message(nested());

// Across native frames: callbacks of built-ins and a getter reached by a computed key.
try {
  [1, 2, 3].map((x) => {
    if (x === 2) throw new Error("from a callback");
    return x;
  });
} catch (e) {
  show_debug_message("through map: " + e.message);
}
const guarded = { get value() { throw new Error("from a getter"); } };
try {
  const key = "value";
  show_debug_message(guarded[key]);
} catch (e) {
  show_debug_message("through a getter: " + e.message);
}
try {
  [3, 1, 2].sort((a, b) => {
    throw "from a comparator";
  });
} catch (e) {
  show_debug_message("through sort: " + e);
}

// A loop that throws and catches every time, allocating as it goes: handlers are where it may
// collect.
let caught = 0;
let kept = [];
for (let i = 0; i < 20000; i++) {
  try {
    if (i % 2 === 0) throw { index: i, payload: [i, i + 1] };
    kept = [i];
  } catch (e) {
    caught += e.payload[1] - e.index;
  }
}
show_debug_message("caught " + String(caught) + ", last kept " + String(kept[0]));

// Values of every kind can be thrown.
for (const v of [undefined, 0, "", false, [1, 2]]) {
  try {
    throw v;
  } catch (e) {
    show_debug_message(e === v);
  }
}

// An error that leaves every handler of a callback goes on to the native caller, and out of it.
function deepCallback() {
  return [1].map(() => thrower(3, "out of the callback"));
}
try {
  deepCallback();
} catch (e) {
  show_debug_message("past the native caller: " + e);
}
