// Closures capture variables, not values; each loop iteration has its own let binding.
function makeCounter() {
  let n = 0;
  return { inc: () => ++n, get: () => n };
}
const c1 = makeCounter();
const c2 = makeCounter();
c1.inc(); c1.inc(); c2.inc();
show_debug_message(c1.get());              // 2: its own n
show_debug_message(c2.get());              // 1

let shared = 1;
const read = () => shared;
shared = 7;
show_debug_message(read());                // 7: read after the assignment

const perIteration = [];
for (let i = 0; i < 3; i++) perIteration[i] = () => i * 10;
show_debug_message(perIteration[0]() + perIteration[2]());   // 0 + 20

var viaVar = [];
var j;
for (j = 0; j < 3; j++) viaVar[j] = () => j;
show_debug_message(viaVar[0]());           // 3: one binding for every iteration

// Three levels: the innermost function reaches both outer frames.
function outer(a) {
  function middle(b) {
    return function inner(c) { a = a + 1; return a * 100 + b * 10 + c; };
  }
  return middle(2);
}
const f = outer(1);
show_debug_message(f(3));                  // 223
show_debug_message(f(3));                  // 323: a is shared between the calls

// A named function expression sees itself; an arrow sees its maker's this.
const fact = function self(n) { return n <= 1 ? 1 : n * self(n - 1); };
show_debug_message(fact(5));
const holder = { v: 42, later() { return () => this.v; } };
show_debug_message(holder.later()());

// Hoisting: a function declared below its first use.
show_debug_message(twice(4));
function twice(x) { return x * 2; }
