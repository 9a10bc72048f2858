// The JSON object: stringify's layouts, gaps, replacers, toJSON and cycles; parse's numbers,
// revivers and syntax errors.
const show = show_debug_message;
function attempt(f) {
  try {
    show(f());
  } catch (e) {
    show(`${e.name}: ${e.message}`);
  }
}

// Values without text: undefined at the root, null in arrays, left out of objects.
show(JSON.stringify(undefined) === undefined);
show(JSON.stringify(function () {}) === undefined);
show(JSON.stringify(Symbol("s")) === undefined);
show(JSON.stringify(null));
show(JSON.stringify(NaN));
show(JSON.stringify([undefined, function () {}, NaN, Infinity]));
show(JSON.stringify({ u: undefined, f: function () {}, s: Symbol("s") }));
show(JSON.stringify({ n: 1.5, i: 7, b: true, z: null, s: "q\"\n\u0001", d: 2.0, neg: -0, e: 1e21 }));

// Gaps: numbers up to ten spaces, strings cut to ten bytes, empty or below 1 compact.
show(JSON.stringify({ a: { b: 1 } }, undefined, 4));
show(JSON.stringify([1, [], {}], undefined, 20));
show(JSON.stringify({ a: [1] }, undefined, "abcdefghijkl"));
show(JSON.stringify({ a: [1] }, undefined, -1));
show(JSON.stringify({ a: [1] }, undefined, 0));
show(JSON.stringify({ a: [1] }, undefined, new Number(1)));

// Replacers: a function sees every key (the root's is empty), an array keeps the object's order.
show(JSON.stringify({ a: 1, b: 2, c: 3 }, ["b", "a"]));
show(JSON.stringify({ a: 1, b: [1, 2] }, function (key, value) { return typeof value === "number" ? value * 2 : value; }));
attempt(() => JSON.stringify({ a: 1 }, [null]));
attempt(() => JSON.stringify({ a: 1 }, 5));

// toJSON, wrapper objects, inherited members after own ones, cycles and repeated branches.
show(JSON.stringify({ a: { toJSON: function (key) { return `key ${key}`; } }, b: { toJSON: () => 5 } }));
show(JSON.stringify([new Number(3), new String("s"), new Boolean(false)]));
const base = { inherited: 1 };
const child = Object.create(base);
child.own = 2;
show(JSON.stringify(child));
const cyclic = { a: [] };
cyclic.a[0] = cyclic;
attempt(() => JSON.stringify(cyclic));
const twice = { x: 1 };
show(JSON.stringify([twice, twice]));
attempt(() => JSON.stringify({ big: 10n }));

// Parsing: integers beyond int32 are int64, beyond int64 numbers; invalid text raises.
const wide = JSON.parse("2147483648");
show(`${is_int64(wide)} ${wide}`);
show(is_int32(JSON.parse("2147483647")));
show(is_real(JSON.parse("18446744073709551615")));
show(JSON.parse("1.5"));
show(JSON.parse("[1,{\"a\":\"x\",\"a\":\"y\"}]")[1].a);
show(JSON.parse("\"@@nan$$\""));
attempt(() => JSON.parse("[1,2,]"));
attempt(() => JSON.parse(""));
attempt(() => JSON.parse("1", 5));

// Revivers run children first, the root last with the empty key; undefined keeps the member.
const order = [];
const revived = JSON.parse("{\"a\":1,\"b\":[true]}", function (key, value) {
  order.push(key);
  return key === "a" ? undefined : value;
});
show(order.join(","));
show(`${Object.keys(revived).join(",")} ${revived.a}`);

// Records: each layout's keys are listed once; a member changed on the way (by a replacer here)
// is written as it is when its turn comes, and one deleted is left out.
show(JSON.stringify([{ a: 1, b: { x: 1 } }, { a: 2, b: { x: 2 } }, { b: 3, a: 4 }, { a: 5, b: { y: 6 } }]));
const records = [{ p: 1, q: 2 }, { p: 3, q: 4 }];
show(JSON.stringify(records, function (key, value) {
  if (key === "p" && value === 1) {
    records[1].q = 40;
    delete this.q;
  }
  return value;
}));
const counted = { a: 1 };
Object.defineProperty(counted, "b", { enumerable: true, get: function () { return this.a + 1; } });
show(JSON.stringify([counted, { a: 5, b: 0 }, counted]));
const manyKeys = {};
for (let i = 0; i < 40; i++) manyKeys[`k${i}`] = i;
show(JSON.stringify([manyKeys, manyKeys]) === `[${JSON.stringify(manyKeys)},${JSON.stringify(manyKeys)}]`);
show(string_length(JSON.stringify(manyKeys)));

// Text through stringify and back.
const data = { name: "crate", tags: ["a", "b"], size: { w: 2.5, h: 4 }, none: null };
const text = JSON.stringify(data, undefined, 2);
show(text);
show(JSON.stringify(JSON.parse(text)) === JSON.stringify(data));
show(Object.prototype.toString.call(JSON));
