// Reflect: one internal method per function, targets converted to objects, keys through ToString,
// and argument lists from Arrays only.
function raised(f) {
  try {
    f();
    return "nothing raised";
  } catch (e) {
    return typeof e === "string" ? e : e.name + ": " + e.message;
  }
}

// Targets: a primitive runs on its box; undefined and null are refused as the "target" argument.
show_debug_message([Reflect.getPrototypeOf(1) === Number.prototype, Reflect.has("ab", "length"), Reflect.get("ab", "length")]);
show_debug_message(raised(function () { Reflect.getPrototypeOf(undefined); }));
show_debug_message(raised(function () { Reflect.ownKeys(null); }));

// Keys: a number names its decimal text; a symbol cannot be turned into one.
const o = { 1: "one", x: "ex" };
show_debug_message([Reflect.get(o, 1), Reflect.has(o, 1), Reflect.get(o, "x")]);
show_debug_message(raised(function () { Reflect.get(o, Symbol()); }));
show_debug_message(raised(function () { Reflect.set(o, Symbol("s"), 1); }));

// Receivers of get and set.
const withAccessors = {
  get x() { return this.tag; },
  set x(v) { this.seen = v; },
};
const receiver = { tag: "receiver" };
show_debug_message([Reflect.get(withAccessors, "x", receiver), Reflect.set(withAccessors, "x", 5, receiver), receiver.seen]);
show_debug_message(raised(function () { Reflect.get(withAccessors, "x", 5); }));
show_debug_message(raised(function () { Reflect.set(withAccessors, "x", 5, "r"); }));
// A data property found on the target is stored on the receiver.
const store = { v: 1 };
const other = {};
show_debug_message([Reflect.set(store, "v", 2, other), store.v, other.v]);
const frozen = Object.freeze({ v: 1 });
show_debug_message([Reflect.set(frozen, "v", 2), Reflect.defineProperty(frozen, "w", { value: 1 }), Reflect.deleteProperty(frozen, "v")]);

// apply and construct.
function describe(a, b) { return `${typeof this} ${this instanceof Number} ${a} ${b}`; }
show_debug_message(Reflect.apply(describe, 1, ["a", "b"]));
show_debug_message(raised(function () { Reflect.apply(describe, undefined, []); }));
show_debug_message(raised(function () { Reflect.apply(describe, {}, { length: 1, 0: "a" }); }));
show_debug_message(raised(function () { Reflect.apply({}, {}, []); }));
function F() { this.made = true; }
function G() {}
const made = Reflect.construct(F, [], G);
show_debug_message([Reflect.construct(F, []) instanceof F, made instanceof G, made instanceof F, made.made]);
show_debug_message(raised(function () { Reflect.construct(F, [], Math.max); }));
show_debug_message(raised(function () { Reflect.construct(Math.max, []); }));
show_debug_message(raised(function () { Reflect.construct(F, "ab"); }));

// The descriptor functions.
const described = {};
show_debug_message(Reflect.defineProperty(described, "d", { value: 4, enumerable: true }));
const d = Reflect.getOwnPropertyDescriptor(described, "d");
show_debug_message([d.value, d.writable, d.enumerable, d.configurable, Reflect.getOwnPropertyDescriptor(described, "none")]);
show_debug_message(raised(function () { Reflect.defineProperty(described, "e", 5); }));
show_debug_message([Reflect.deleteProperty(described, "d"), Reflect.deleteProperty({ e: 1 }, "e")]);

// Prototypes and extensibility.
const child = {};
show_debug_message([Reflect.setPrototypeOf(child, Array.prototype), Reflect.getPrototypeOf(child) === Array.prototype]);
show_debug_message([Reflect.setPrototypeOf(child, 5), Reflect.getPrototypeOf(child)]);
show_debug_message([Reflect.isExtensible(child), Reflect.preventExtensions(child), Reflect.isExtensible(child)]);
show_debug_message(Reflect.setPrototypeOf(child, Object.prototype));

// ownKeys lists every own key in a new Array each time.
const keyed = { b: 1, a: 2 };
keyed[Symbol.iterator] = 1;
const keys = Reflect.ownKeys(keyed);
show_debug_message([keys.length, keys[0], keys[1], keys !== Reflect.ownKeys(keyed)]);
show_debug_message([Reflect.apply.length, Reflect.construct.length, Reflect.get.length, Reflect.set.length]);
show_debug_message(Object.prototype.toString.call(Reflect));
