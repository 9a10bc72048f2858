// Scripts hold arrays as bare array values; the Object built-ins and delete treat them as the
// Array objects they stand for.
const a = [10, 20, 30];
a.tag = "t";
show_debug_message(Object.keys(a).join());
show_debug_message(Object.values(a).join());
show_debug_message(Object.entries(a).map((e) => e.join(":")).join());
show_debug_message(a.hasOwnProperty(1));
show_debug_message(a.hasOwnProperty(3));
show_debug_message(Array.prototype.isPrototypeOf(a));

// delete leaves a hole that the listings skip.
show_debug_message(delete a[1]);
show_debug_message(a.length);
show_debug_message(Object.keys(a).join());

// A frozen array refuses new elements and changes.
const f = Object.freeze([1, 2]);
f[0] = 5;
f[2] = 3;
show_debug_message(f.join());
show_debug_message(Object.isFrozen(f));

// A long array lists its present elements in index order.
const long = [];
long[5000] = "x";
long[4999] = "y";
show_debug_message(Object.keys(long).join());
const d = Object.getOwnPropertyDescriptor([7], 0);
show_debug_message(d.value);
show_debug_message(Object.getOwnPropertyNames(["p"]).join());

// Computed keys reach properties of objects and arrays; a hole reads undefined.
const o = {a: 1};
const k = "a";
o[k] = 5;
show_debug_message(o[k]);
show_debug_message(o["missing"] === undefined);
const lengthKey = "length";
show_debug_message(a[lengthKey]);
show_debug_message(a[1] === undefined);
const byNumber = {};
byNumber[1] = "one";
show_debug_message(byNumber["1"]);
