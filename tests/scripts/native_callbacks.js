// Script code that built-ins call back, with values the built-ins still hold across the calls:
// the collector may run inside each of these calls, and nothing a built-in needs afterwards may be
// freed. Every callback makes garbage of its own; under KORVEL_GC_STRESS=1 collections run there.
function garbage(n) {
  let t = 0;
  for (let i = 0; i < n; i++) {
    const o = { i: i, a: [i] };
    t += o.a[0];
  }
  return t;
}

// map: the results made so far are held by the result array through later callbacks.
const mapped = [1, 2, 3, 4].map((n) => {
  garbage(300);
  return { n: n, s: ["a", "b", "c", "d"][n - 1] };
});
show_debug_message(mapped.map((m) => m.s).join(","));
show_debug_message(mapped[3].n);

// filter keeps fresh elements it tested; find returns one.
const fresh = [0, 1, 2, 3, 4, 5].map((n) => ({ n: n, tag: ["f0", "f1", "f2", "f3", "f4", "f5"][n] }));
const odd = fresh.filter((o) => {
  garbage(200);
  return o.n % 2 === 1;
});
show_debug_message(odd.map((o) => o.tag).join(","));
const found = [{ k: "x" }, { k: "y" }].find((o) => garbage(200) >= 0 && o.k === "y");
show_debug_message(found.k);

// sort: the comparator allocates while the elements are out of the array.
const people = [
  { name: "c", age: 3 },
  { name: "a", age: 1 },
  { name: "e", age: 5 },
  { name: "b", age: 2 },
  { name: "d", age: 4 },
];
people.sort((x, y) => {
  garbage(50);
  return x.age - y.age;
});
show_debug_message(people.map((p) => p.name).join(""));

// reduce: the accumulator is a new object every step.
const acc = [1, 2, 3, 4, 5].reduce(
  (a, n) => {
    garbage(100);
    return { total: a.total + n, last: [n] };
  },
  { total: 0, last: [] }
);
show_debug_message(acc.total);
show_debug_message(acc.last[0]);

// forEach with a this argument made for the call.
const sink = { items: [] };
[1, 2, 3].forEach(function (n) {
  garbage(100);
  this.items.push({ n: n * 2 });
}, { items: sink.items });
show_debug_message(sink.items.length);
show_debug_message(sink.items[2].n);
show_debug_message([3, 4].every((n) => garbage(100) >= 0 && n > 2));
show_debug_message([3, 4].some((n) => garbage(100) >= 0 && n > 3));

// call, apply with a fresh argument list, bind with fresh bound arguments and this.
function describe(prefix, o) {
  garbage(200);
  const text = prefix + this.tag + o.v;
  garbage(200);
  return text;
}
show_debug_message(describe.call({ tag: "T" }, "call:", { v: "1" }));
show_debug_message(describe.apply({ tag: "U" }, ["apply:", { v: "2" }]));
const bound = describe.bind({ tag: "V" }, "bind:");
show_debug_message(bound({ v: "3" }));

// new: the object under construction is held while the constructor runs; also through bind.
function Point(x, y) {
  garbage(200);
  this.x = x;
  this.pos = { x: x, y: y };
  garbage(200);
  this.label = ["p", x];
}
const p = new Point(4, 5);
show_debug_message(p.label[1] + p.pos.y);
const BoundPoint = Point.bind(null, 7);
const q = new BoundPoint(8);
show_debug_message(q.label[1] + q.pos.y);

// A class's field initialisers run from a native while the instance is being built.
class Particle {
  trail = [garbage(200), { at: 1 }];
  constructor(x) {
    garbage(200);
    this.x = { v: x };
  }
}
const particle = new Particle(3);
show_debug_message(particle.trail[1].at + particle.x.v);

// Getters and setters given fresh values.
const box = {
  inner: { n: 1 },
  get v() {
    garbage(200);
    return { n: this.inner.n + 1 };
  },
  set v(x) {
    garbage(200);
    this.inner = x;
  },
};
box.v = { n: 10 };
show_debug_message(box.v.n);

// A throw/catch loop with live values in locals.
let caught = 0;
const keep = [];
for (let i = 0; i < 3000; i++) {
  try {
    throw { i: i, data: [i] };
  } catch (e) {
    caught += e.data[0];
    if (i % 1000 === 0) keep.push(e);
  }
}
show_debug_message(caught);
show_debug_message(keep.length);
show_debug_message(keep[2].i);

// for-of over a generator: each step runs the body, which makes the values it yields.
function* squares(n) {
  for (let i = 0; i < n; i++) {
    garbage(100);
    yield { i: i, sq: [i * i] };
  }
}
let squareSum = 0;
const squaresKept = [];
for (const s of squares(5)) {
  garbage(100);
  squareSum += s.sq[0];
  squaresKept.push(s);
}
show_debug_message(squareSum);
show_debug_message(squaresKept[4].i);
const spread = [...squares(4)];
show_debug_message(spread[3].sq[0]);

// String replace with a function: the text and the pattern are held across the call.
function replaceWithFunction() {
  return ["left", "right"].join("-").replace("-", (m) => {
    garbage(200);
    return "<" + m + ">";
  });
}
function replaceRegExpWithFunction() {
  return ["a1", "b22", "c333"].join(" ").replace(/[0-9]+/g, (digits) => {
    garbage(200);
    return "(" + digits + ")";
  });
}
show_debug_message(replaceRegExpWithFunction());
show_debug_message(replaceWithFunction());

// A bound function that is no constructor cannot be used with new.
const notConstructor = ((n) => n).bind(null, 1);
try {
  new notConstructor();
} catch (e) {
  show_debug_message(e instanceof TypeError);
}

// A script "exec" that match and search call: the subject, the matches so far and the lastIndex
// to restore are held while it runs.
function execMaking(r, count) {
  let n = 0;
  r.exec = function (s) {
    garbage(200);
    if (n >= count) return null;
    n++;
    const found = [`m${n}:${s.length}`];
    found.index = n * 10;
    return found;
  };
  return r;
}
function matchWithExec() {
  return ["x", "yz"].join("").match(execMaking(/q/g, 3)).join(",");
}
show_debug_message(matchWithExec());
function matchOnceWithExec() {
  return ["a", "b"].join("").match(execMaking(/q/, 1))[0];
}
show_debug_message(matchOnceWithExec());
function searchWithExec() {
  const r = execMaking(/q/, 1);
  r.lastIndex = { at: 9 };
  const index = "abc".search(r);
  return index + r.lastIndex.at;
}
show_debug_message(searchWithExec());

// matchAll's iterator calls the "exec" of the new RegExp it searches with: here the prototype's.
function matchAllWithExec() {
  const original = RegExp.prototype.exec;
  execMaking(RegExp.prototype, 3);
  const seen = [];
  try {
    for (const m of "abcd".matchAll(/q/g)) {
      garbage(100);
      seen.push(m);
    }
  } finally {
    RegExp.prototype.exec = original;
  }
  return seen.map((m) => m[0]).join(",");
}
show_debug_message(matchAllWithExec());

// Descriptors whose fields are getters: the fields read before a later getter are held, and so are
// the descriptors read before later ones.
const described = Object.defineProperties(
  {},
  {
    a: {
      get value() {
        garbage(200);
        return { n: 1 };
      },
      get enumerable() {
        garbage(200);
        return true;
      },
    },
    b: {
      get get() {
        garbage(200);
        const fresh = { n: 2 };
        return () => fresh.n;
      },
    },
  }
);
show_debug_message(described.a.n + described.b + Object.keys(described).length);
const created = Object.create(
  { base: 1 },
  {
    own: {
      get value() {
        garbage(200);
        return ["c", "d"];
      },
    },
  }
);
show_debug_message(`${created.own.join("")}${created.base}`);

// A call's spread: the values so far are held while the generator makes the next.
function* objectsUpTo(count) {
  for (let i = 1; i <= count; i++) {
    garbage(100);
    yield { i: i, t: [`v${i}`] };
  }
}
function lastOfFour(a, b, c, d) {
  return `${a.i + b.i + c.i}${d.t[0]}`;
}
show_debug_message(lastOfFour(...objectsUpTo(4)));
