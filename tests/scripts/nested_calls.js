// Script calls nested deep: values each frame holds across its calls, throws that pass through
// frames (and their finally blocks) to the nearest catch, and generators stepped from deep down.

// Each level keeps an object of its own across the call below it.
function build(n) {
  if (n === 0) return [];
  const mine = { level: n, tag: `level ${n}` };
  const rest = build(n - 1);
  rest.push(mine.tag.length + mine.level);
  return rest;
}
const built = build(300);
show_debug_message(built.length);
show_debug_message(built[0] + built[299]);

// A throw 200 calls down reaches the catch 100 calls up; every finally on the way runs once.
let finallies = 0;
function fall(n) {
  try {
    if (n === 0) throw new Error("bottom");
    return fall(n - 1) + 1;
  } finally {
    finallies++;
  }
}
function catchAt(n, depth) {
  if (n > 0) return catchAt(n - 1, depth) + 1;
  try {
    return fall(depth);
  } catch (e) {
    return e.message === "bottom" ? 1000 : -1;
  }
}
show_debug_message(catchAt(100, 200));
show_debug_message(finallies);

// A frame that catches goes on running and returns through its callers.
function retry(n, attempts) {
  if (n > 0) return retry(n - 1, attempts) * 2;
  let tries = 0;
  for (;;) {
    try {
      tries++;
      if (tries < attempts) fall(5);
      return tries;
    } catch (e) {
      // try again
    }
  }
}
show_debug_message(retry(10, 3));

// Generators made and stepped in nested calls, with methods and closures in between.
function* countTo(limit) {
  for (let i = 1; i <= limit; i++) yield i;
}
class Summer {
  constructor(scale) {
    this.scale = scale;
  }
  sum(gen) {
    let total = 0;
    for (const v of gen) total += this.weigh(v);
    return total;
  }
  weigh(v) {
    return v * this.scale;
  }
}
function nested(depth, make) {
  if (depth === 0) return make();
  return nested(depth - 1, make);
}
const summer = new Summer(3);
show_debug_message(nested(50, () => summer.sum(countTo(10))));

// A throw out of a generator body while nested calls step it.
function* failing() {
  yield 1;
  throw new Error("generator failed");
}
function stepAll(gen, depth) {
  if (depth > 0) return stepAll(gen, depth - 1);
  const seen = [];
  try {
    for (const v of gen) seen.push(v);
  } catch (e) {
    seen.push(e.message);
  }
  return seen;
}
show_debug_message(stepAll(failing(), 40));
