// super.x and super[k]: reads and writes from class methods, static methods, object-literal
// methods and arrows inside them. Reads start at the home object's prototype with this as the
// receiver; writes set the property on this.
class Base {
  constructor() { this.tag = "base"; }
  greet() { return `hello from ${this.tag}`; }
  get label() { return `label of ${this.tag}`; }
  set label(v) { this.labelSet = v; }
  static make() { return "Base.make"; }
}
Base.prototype.shared = "shared";

class Derived extends Base {
  constructor() {
    super();
    this.tag = "derived";
    this.seen = super.shared;
  }
  greet() { return `${super.greet()} (derived)`; }
  read(k) { return super[k]; }
  viaArrow() { return (() => super.label)(); }
  write() {
    super.label = "through the setter";
    super.plain = "own";
    return `${this.labelSet} ${Object.keys(this).includes("plain")} ${Base.prototype.plain}`;
  }
  computedCall(k) { return super[k](); }
  static make() { return `${super.make()} via Derived`; }
  static parent() { return super.name; }
}
const d = new Derived();
console.log(d.greet());
console.log(`${d.read("label")} | ${d.read("shared")} | ${d.seen} | ${d.viaArrow()}`);
console.log(d.write());
console.log(`${d.computedCall("greet")} | ${Derived.make()} | ${Derived.parent()}`);

// super in a class without extends reads Object.prototype.
class Plain {
  text() { return super.toString === Object.prototype.toString; }
}
console.log(new Plain().text());

// Object literals: the home object is the literal itself.
const proto = {
  hi() { return "proto hi"; },
  get who() { return this.name; },
};
const obj = {
  __proto__: proto,
  name: "obj",
  hi() { return `${super.hi()} + obj`; },
  who2() { return super.who; },
  later() { return () => super.hi(); },
  store() { super.stored = 1; return Object.keys(this).includes("stored"); },
};
console.log(`${obj.hi()} | ${obj.who2()} | ${obj.later()()} | ${obj.store()}`);

// The home object is fixed: a method borrowed by another object still looks up from its own.
const borrower = { __proto__: { hi() { return "other"; } }, hi: obj.hi };
console.log(borrower.hi());

// Compound assignment reads through super (from the prototype) and writes to this.
Base.prototype.n = 10;
class Count extends Base {
  bump() { super.n += 2; const first = this.n; super.n++; return `${first} ${this.n} ${Base.prototype.n}`; }
}
console.log(new Count().bump());

// A super read before super() in a derived constructor is a ReferenceError.
class Early extends Base {
  constructor() {
    const x = super.greet;
    super();
  }
}
try {
  new Early();
} catch (e) {
  console.log(e.name);
}

// A field initialiser and a plain object literal (no accessors or __proto__ in it) have homes too.
class WithField extends Base {
  greeting = super.greet();
}
console.log(new WithField().greeting);
const plain = { hi() { return super.hi(); } };
Object.setPrototypeOf(plain, proto);
console.log(plain.hi());

// Literals made in a loop: each has its own home object.
const made = [];
for (let i = 0; i < 2; i++) {
  made.push({ __proto__: { n() { return i; } }, n() { return super.n() * 10; } });
}
console.log(`${made[0].n()} ${made[1].n()}`);
