// Arrays as scripts use them: literals, the Array constructor and Array.prototype's members with
// callbacks written as arrow functions and closures.
const a = [5, 3, 8, 1];
show_debug_message(a.length);
show_debug_message(a.map((x) => x * 10).join());
show_debug_message(a.filter((x) => x > 2).join(" "));
show_debug_message(a.reduce((sum, x) => sum + x, 0));
show_debug_message(a.reduceRight((acc, x) => acc * 10 + x, 0));
show_debug_message(a.some((x) => x > 7));
show_debug_message(a.every((x) => x > 0));
show_debug_message(a.find((x) => x < 4));
show_debug_message(a.findIndex((x) => x === 8));

// sort works in place and gives back the same array.
const sorted = a.sort();
show_debug_message(sorted === a);
show_debug_message(a.join());
a.sort((x, y) => y - x);
show_debug_message(a.join());

// A closure counts the calls of forEach.
let calls = 0;
[1, 2, 3].forEach(() => { calls++; });
show_debug_message(calls);

// push, pop, shift, unshift, splice, slice.
const q = [];
q.push(1, 2, 3);
q.unshift(0);
show_debug_message(q.join());
show_debug_message(q.pop());
show_debug_message(q.shift());
show_debug_message(q.splice(1, 1, "x", "y").join());
show_debug_message(q.join());
show_debug_message(q.slice(-2).join());
show_debug_message(q.indexOf("y"));
show_debug_message(q.includes("z"));

// Nested arrays and an array that holds itself.
show_debug_message([[1, [2]], 3].flat().length);
show_debug_message([[1, [2]], 3].flat(2).join("+"));
show_debug_message([1, 2].flatMap((x) => [x, x * 2]).join());
const self = [1, 2];
self.push(self);
show_debug_message(self.join());

// The Array constructor and its members.
show_debug_message(Array.isArray(a));
show_debug_message(Array.isArray({ length: 0 }));
show_debug_message(new Array(3).length);
show_debug_message(Array.of(7, 8, 9).join());
show_debug_message(Array.from({ length: 2, 0: "p", 1: "q" }).join());
try {
  Array(-1);
} catch (e) {
  show_debug_message(e instanceof RangeError);
}

// The this of a callback.
const counter = { total: 0 };
[1, 2, 3].forEach(function (x) { this.total += x; }, counter);
show_debug_message(counter.total);

// Errors from callbacks pass through.
try {
  [1, 2].map((x) => { if (x === 2) throw "two"; return x; });
} catch (e) {
  show_debug_message(e);
}
try {
  [].reduce((s, x) => s + x);
} catch (e) {
  show_debug_message(e.message);
}

// Long arrays: sorted and summed in pieces.
const long = [];
for (let i = 0; i < 4200; i++) long.push((i * 7919) % 4201);
long.sort((x, y) => x - y);
let ordered = true;
for (let i = 1; i < long.length; i++) if (long[i - 1] > long[i]) ordered = false;
show_debug_message(ordered);
show_debug_message(long.filter((x) => x % 2 === 0).map((x) => x / 2).reduce((s, x) => s + x, 0));
