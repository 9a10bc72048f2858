// Computed member access, o[k] and o[k] = v, over every kind of object and key. Each row reads
// (or writes, then reads back) through a key held in a variable, so that nothing is known about
// it when the code is compiled. The rows run in a function: top-level code is Kel code, which may
// not read properties of primitives.
function read(o, k) {
  return o[k];
}
function write(o, k, v) {
  // A refused store throws in strict code and is ignored otherwise: the rows print what stayed.
  try {
    o[k] = v;
  } catch (e) {
  }
}
function show(what, value) {
  show_debug_message(what + ": " + (value === undefined ? "undefined" : String(value)));
}

function main() {
// Arrays: holes and positions past the end read undefined; a key given as text names the element
// it spells. (Array keys whose text only starts with digits, "1.5" or "02", name elements too:
// that rule is the array object's own, whatever the path.)
const holes = [1, , 3];
holes[6] = 7;
const arrayRows = [
  ["element", 0], ["hole", 1], ["hole after growth", 4], ["last", 6], ["past the end", 7],
  ["far past the end", 1e9], ["negative", -1], ["text index", "2"], ["length", "length"],
  ["NaN", NaN], ["-0", -0],
];
for (const [what, k] of arrayRows) show("array " + what, read(holes, k));
show("length after the reads", holes.length);
holes.tag = "named";
show("named property", read(holes, "tag"));
write(holes, "3", "three");
show("element stored by text", read(holes, 3));
write(holes, 9, "nine");
show("length after a store past the end", holes.length);
show("new hole", read(holes, 8));

// Sparse arrays: far positions, holes between them and a length that follows the last.
const sparse = [];
write(sparse, 5000, "x");
write(sparse, 4999, "y");
show("sparse far", read(sparse, 5000));
show("sparse next", read(sparse, 4999));
show("sparse hole", read(sparse, 100));
show("sparse length", sparse.length);
show("sparse keys", Object.keys(sparse).join());

// Strings: positions count UTF-16 units; a position past the end reads undefined and other keys
// come from String.prototype.
const text = "h\u00e9llo \u{1F600}";
const stringRows = [
  ["first", 0], ["two-byte", 1], ["past the end", 9], ["negative", -1], ["fraction", 0.5],
  ["text index", "4"], ["length", "length"],
];
for (const [what, k] of stringRows) show("string " + what, read(text, k));
show("high surrogate", read(text, 6).charCodeAt(0));
show("low surrogate", read(text, 7).charCodeAt(0));
show("method", typeof read(text, "toUpperCase"));
show("characters equal", read("abc", 1) === "b");

// Plain objects: number, boolean, null, undefined and object keys name the text they convert to.
const keyed = {};
write(keyed, 1, "one");
write(keyed, 2.5, "two and a half");
write(keyed, true, "yes");
write(keyed, null, "nothing");
write(keyed, undefined, "unknown");
write(keyed, { toString() { return "custom"; } }, "from toString");
show("number key read as text", read(keyed, "1"));
show("fraction key read as text", read(keyed, "2.5"));
show("boolean key", read(keyed, "true"));
show("null key", read(keyed, "null"));
show("undefined key", read(keyed, "undefined"));
show("object key", read(keyed, "custom"));
show("keys", Object.keys(keyed).join());
show("missing", read(keyed, "absent"));

// The prototype chain: inherited data, getters that see the receiver and setters that run
// instead of an own store. (A store over an inherited read-only property or a getter without a
// setter makes an own property: that is the ordinary [[Set]] of these objects, whatever the path.)
const base = {
  inherited: "from the base",
  get doubled() { return this.n * 2; },
  set stored(v) { this.seen = v; },
};
const derived = Object.create(base);
derived.n = 21;
show("inherited", read(derived, "inherited"));
show("getter on the prototype", read(derived, "doubled"));
write(derived, "stored", "through the setter");
show("setter ran", read(derived, "seen"));
show("no own property from the setter", derived.hasOwnProperty("stored"));

class Temperature {
  constructor(c) { this.c = c; }
  get f() { return this.c * 9 / 5 + 32; }
  set f(v) { this.c = (v - 32) * 5 / 9; }
}
const t = new Temperature(100);
show("class getter", read(t, "f"));
write(t, "f", 32);
show("class setter", read(t, "c"));

// Non-writable and frozen objects and arrays keep their values.
const locked = {};
Object.defineProperty(locked, "ro", { value: 1, writable: false, enumerable: true });
write(locked, "ro", 2);
show("non-writable", read(locked, "ro"));
const frozen = Object.freeze({ a: 1 });
write(frozen, "a", 2);
write(frozen, "b", 3);
show("frozen kept", read(frozen, "a"));
show("frozen grew", read(frozen, "b"));
const frozenArray = Object.freeze([1, 2]);
write(frozenArray, 0, 9);
write(frozenArray, 2, 9);
show("frozen array kept", read(frozenArray, 0));
show("frozen array length", frozenArray.length);

// Primitives read through their prototypes; null and undefined raise a TypeError.
show("number method", typeof read(5, "toFixed"));
show("boolean method", read(true, "toString").call(true));
for (const v of [null, undefined]) {
  try {
    read(v, 0);
    show("no error for", v);
  } catch (e) {
    show("reading from " + String(v) + " raises a TypeError", e instanceof TypeError);
  }
  try {
    const key = "k";
    v[key] = 1;
    show("no error for", v);
  } catch (e) {
    show("writing to " + String(v) + " raises a TypeError", e instanceof TypeError);
  }
}

// Keys computed in place, as loops use them.
const counts = {};
const words = ["a", "b", "a", "c", "a", "b"];
for (let i = 0; i < words.length; i++) counts[words[i]] = (counts[words[i]] || 0) + 1;
show("counts", Object.keys(counts).map((k) => k + "=" + String(counts[k])).join());
let total = 0;
const grid = [[1, 2], [3, 4]];
for (let i = 0; i < 2; i++) for (let j = 0; j < 3; j++) total += grid[i][j] === undefined ? 100 : grid[i][j];
show("grid with a column past the end", total);
}

main();
