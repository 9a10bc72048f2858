// Symbol: descriptions, the registry of Symbol.for, the well-known symbols, the wrapper object and
// the errors of its methods. Kel code does not read members of primitives, so the prototype's
// methods are called with the symbol as their this value.
const toText = (s) => Symbol.prototype.toString.call(s);
const describe = Object.getOwnPropertyDescriptor(Symbol.prototype, "description").get;

const plain = Symbol();
const empty = Symbol("");
const named = Symbol("a");
console.log("{} {} {}", toText(plain), toText(empty), toText(named));
console.log("{} {} {}", describe.call(plain) === undefined, describe.call(empty) === "", describe.call(named));
console.log(typeof named);
console.log(toText(Symbol(12)));

// Symbols made apart are different keys; Symbol.for gives one symbol per key.
const a1 = Symbol("k");
const a2 = Symbol("k");
const o = {};
o[a1] = 1;
o[a2] = 2;
console.log("{} {} {} {}", a1 === a2, a1 === a1, o[a1], o[a2]);
const f1 = Symbol.for("k");
const f2 = Symbol.for("k");
console.log("{} {} {}", f1 === f2, f1 === a1, describe.call(f1));
console.log("{} {}", Symbol.for() === Symbol.for("undefined"), Symbol.for(1) === Symbol.for("1"));

// keyFor answers the key of a registered symbol only.
console.log("{} {} {}", Symbol.keyFor(f1), Symbol.keyFor(a1) === undefined, Symbol.keyFor(Symbol.for("")) === "");
try {
  Symbol.keyFor("k");
} catch (e) {
  console.log(e.name);
}

// The well-known symbols: fixed, and known to the VM's own operations.
console.log(toText(Symbol.iterator));
console.log(toText(Symbol.toStringTag));
const it = Object.getOwnPropertyDescriptor(Symbol, "iterator");
console.log("{} {} {}", it.writable, it.enumerable, it.configurable);
const counter = {
  [Symbol.iterator]() {
    let n = 0;
    return { next: () => (n < 3 ? { value: n++, done: false } : { value: undefined, done: true }) };
  },
};
let total = 0;
for (const v of counter) total += v;
console.log(total);
const tagged = { [Symbol.toStringTag]: "Tagged" };
console.log(Object.prototype.toString.call(tagged));
console.log(Symbol.prototype[Symbol.toStringTag]);

// The wrapper object holds the symbol; its methods unwrap it.
const wrapper = Object(named);
console.log("{} {}", typeof wrapper, wrapper.valueOf() === named);
console.log("{} {}", wrapper.toString(), wrapper[Symbol.toPrimitive]("number") === named);
console.log(Object.getPrototypeOf(wrapper) === Symbol.prototype);
console.log(Symbol.prototype.constructor === Symbol);

// Errors.
const attempts = [
  ["new Symbol()", () => new Symbol()],
  ["toString of a string", () => Symbol.prototype.toString.call("x")],
  ["valueOf of an object", () => Symbol.prototype.valueOf.call({})],
  ["description of a number", () => describe.call(1)],
  ["Symbol.for detached", () => { const f = Symbol.for; return f("x"); }],
  ["Symbol.for on another object", () => Symbol.for.call({}, "x")],
  ["a symbol as a description", () => Symbol(Symbol())],
  ["a symbol as a key", () => Symbol.for(Symbol())],
];
for (const [name, attempt] of attempts) {
  try {
    attempt();
    console.log("{}: no error", name);
  } catch (e) {
    console.log("{}: {}: {}", name, e.name, e.message);
  }
}

// Kel code reads no members of a primitive: a symbol is refused as a string is.
try {
  named.description;
} catch (e) {
  console.log("{}: {}", e.name, e.message);
}
