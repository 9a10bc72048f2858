// Generators and iteration: for-of over a generator (a loop left early calls its return, so its
// finally blocks run), for-of inside a generator, spread and destructuring of generators.
function* numbers(n) {
  try {
    for (let i = 1; i <= n; i++) yield i;
  } finally {
    show_debug_message(["numbers finally", n]);
  }
}

let sum = 0;
for (const v of numbers(3)) sum += v;                      // to the end: the finally runs once
show_debug_message(sum);

sum = 0;
for (const v of numbers(5)) {
  if (v > 2) break;                                        // break calls return
  sum += v;
}
show_debug_message(sum);

function firstOver(limit) {
  for (const v of numbers(10)) if (v > limit) return v;   // so does return
}
show_debug_message(firstOver(6));

try {
  for (const v of numbers(4)) if (v === 2) throw "thrown in the loop";   // and a throw
} catch (e) {
  show_debug_message(e);
}

// for-of inside a generator, over an array and over a generator; return() on the outer generator
// closes the inner one.
function* pairs(xs) {
  for (const x of xs) {
    for (const y of numbers(2)) yield [x, y];
  }
}
const all = [];
let k = 0;
for (const p of pairs(["a", "b"])) all[k++] = p;
show_debug_message(all);
const pr = pairs(["c", "d"]);
pr.next();
show_debug_message(pr.return("stopped").value);

// A head that destructures, and throw() caught inside a for-of body in a generator.
function* labelled() {
  for (const [key, value] of [["k1", 1], ["k2", 2]]) yield [value, key];
}
for (const e of labelled()) show_debug_message(e);

function* resilient() {
  for (const y of numbers(3)) {
    try {
      yield y;
    } catch (e) {
      show_debug_message("caught " + e);
    }
  }
}
const r = resilient();
r.next();
show_debug_message(r.throw("t").value);
show_debug_message(r.next().value);
show_debug_message(r.next().done);

// Spread and destructuring take values from a generator; a pattern that stops early closes it.
show_debug_message([0, ...numbers(2), 9]);
const [first, second] = numbers(5);
show_debug_message([first, second]);
function* letters() { yield "x"; yield "y"; yield "z"; }
const [head, ...tail] = letters();
show_debug_message([head, tail]);
