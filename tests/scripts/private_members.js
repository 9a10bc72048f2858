// Private fields, methods, accessors and statics: reachable only through the class's own code,
// unseen by every key walk, and a TypeError on an object that lacks them.
class Counter {
  #count = 0;
  #step;
  static #made = 0;
  constructor(step) {
    this.#step = step;
    Counter.#made++;
  }
  #advance() { this.#count += this.#step; return this; }
  get #doubled() { return this.#count * 2; }
  set #doubled(v) { this.#count = v / 2; }
  tick() { return this.#advance().#count; }
  twice() { this.#doubled += 10; return this.#doubled; }
  bumped() { this.#count++; ++this.#count; return this.#count; }
  static made() { return Counter.#made; }
  static isCounter(o) { return #count in o; }
  peek(other) { return other.#count; }
  same(other) { return other.#advance === this.#advance; }
  visible = "yes";
}

const c = new Counter(3);
c.tick();
c.tick();
console.log(`count ${c.tick()} twice ${c.twice()} bumped ${c.bumped()}`);
new Counter(1);
console.log(`made ${Counter.made()} brand ${Counter.isCounter(c)} ${Counter.isCounter({})} ${c.same(new Counter(1))}`);

// Unseen by keys, for-in, JSON-like walks and property lookups by any string.
const keys = [];
for (const k in c) keys.push(k);
console.log(`keys ${Object.keys(c).join(",")} | for-in ${keys.join(",")} | names ${Object.getOwnPropertyNames(c).join(",")}`);
console.log(`by string: ${c["#count"]} ${"#count" in c}`);

// A missing brand, a write to a method, an accessor without its setter: TypeErrors.
class Getter {
  get #only() { return 1; }
  static write(o) { o.#only = 2; }
}
class Method {
  #m() {}
  static write(o) { o.#m = 1; }
}
const errors = [
  () => c.peek({}),
  () => Counter.prototype.tick.call({}),
  () => c.peek(Object.create(c)),
  () => Counter.isCounter(5),
  () => Getter.write(new Getter()),
  () => Method.write(new Method()),
  () => Counter.isCounter.call(null, null),
];
for (const f of errors) {
  try {
    console.log(`no error: ${f()}`);
  } catch (e) {
    console.log(`${e.name}: ${e.message}`);
  }
}

// Each evaluation of a class makes new names: one class's objects are no brand of the other's.
function make() {
  return class { #v = 1; static read(o) { return o.#v; } };
}
const K1 = make();
const K2 = make();
try {
  K1.read(new K2());
} catch (e) {
  console.log(`${e.name} across evaluations`);
}
console.log(K1.read(new K1()));

// A frozen object keeps its private fields writable; fields are defined once per object.
class Frozen {
  #v = 1;
  constructor() { Object.freeze(this); }
  set(v) { this.#v = v; return this.#v; }
}
console.log(new Frozen().set(5));
class Base {
  constructor(o) { return o; }
}
class Stamp extends Base {
  #mark = "stamped";
  static mark(o) { return o.#mark; }
}
const target = {};
new Stamp(target);
console.log(`${Stamp.mark(target)} ${Object.keys(target).length}`);
try {
  new Stamp(target);
} catch (e) {
  console.log(`${e.name}: ${e.message}`);
}

// Inner classes and arrows see the names of the classes around them; optional chains and calls.
class Outer {
  #secret = "outer";
  reader() {
    const self = this;
    return class { read() { return self.#secret; } };
  }
  arrow() { return () => this.#secret; }
  maybe(o) { return o?.#secret; }
}
const outer = new Outer();
const Reader = outer.reader();
console.log(`${new Reader().read()} ${outer.arrow()()} ${outer.maybe(null)} ${outer.maybe(outer)}`);

// Destructuring and logical assignment write private fields too.
class Pair {
  #a = null;
  #b = 0;
  fill(list) { [this.#a, this.#b] = list; this.#a ??= "none"; this.#b ||= -1; return `${this.#a} ${this.#b}`; }
}
console.log(new Pair().fill([undefined, 0]));

// Static private methods and accessors, a private generator method, and copies of an object
// (spread, Object.assign, entries) that leave the private members behind.
class Registry {
  static #items = [];
  static #check(v) { if (typeof v !== "number") throw new TypeError("numbers only"); return v; }
  static get #size() { return Registry.#items.length; }
  static add(v) { Registry.#items.push(Registry.#check(v)); return Registry.#size; }
  static isRegistry(o) { return #check in o; }
  #list = [1, 2, 3];
  *#each() { yield* this.#list; }
  sum() { let s = 0; for (const v of this.#each()) s += v; return s; }
}
Registry.add(4);
console.log(`size ${Registry.add(5)} ${Registry.isRegistry(Registry)} ${Registry.isRegistry(new Registry())} sum ${new Registry().sum()}`);
const source = new Registry();
const copies = [{ ...source }, Object.assign({}, source)];
console.log(`copies ${copies.map((o) => Object.keys(o).length).join(",")} entries ${Object.entries(source).length}`);
