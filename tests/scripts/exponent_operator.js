// The ** operator and **=: right-associative, the special cases of powers, BigInt operands.
// -0 prints as -0; exact comparisons go through Object.is.
function text(v) {
  if (Object.is(v, -0)) return "-0";
  return String(v);
}

const cases = [
  ["2 ** 3 ** 2", 2 ** 3 ** 2],
  ["(2 ** 3) ** 2", (2 ** 3) ** 2],
  ["(-2) ** 2", (-2) ** 2],
  ["-(2 ** 2)", -(2 ** 2)],
  ["2 ** -1", 2 ** -1],
  ["NaN ** 0", NaN ** 0],
  ["undefined ** 0", undefined ** 0],
  ["2 ** undefined", 2 ** undefined],
  ["1 ** Infinity", 1 ** Infinity],
  ["(-1) ** -Infinity", (-1) ** -Infinity],
  ["0.5 ** -Infinity", 0.5 ** -Infinity],
  ["(-8) ** (1 / 3)", (-8) ** (1 / 3)],
  ["(-2) ** 2147483648", (-2) ** 2147483648],
  ["(-0) ** -3", (-0) ** -3],
  ["(-0) ** -2", (-0) ** -2],
  ["(-0) ** 3", (-0) ** 3],
  ["(-Infinity) ** 3", (-Infinity) ** 3],
  ["(-Infinity) ** -3", (-Infinity) ** -3],
  ["Infinity ** -1", Infinity ** -1],
  ["'3' ** '2'", "3" ** "2"],
  ["2n ** 64n", 2n ** 64n],
  ["(-3n) ** 3n", (-3n) ** 3n],
  ["0n ** 0n", 0n ** 0n],
  ["(-1n) ** 1000001n", (-1n) ** 1000001n],
  ["10n ** 2n ** 2n", 10n ** 2n ** 2n],
];
for (const [what, value] of cases) console.log(`${what} = ${text(value)}`);

// Math.pow and ** agree on the whole table.
const pairs = [[NaN, 0], [1, Infinity], [-8, 1 / 3], [-0, -3], [-0, -2], [-Infinity, 3], [0, -1], [-2, 0.5], [3, 4]];
console.log(`pow agrees: ${pairs.every(([b, e]) => Object.is(b ** e, Math.pow(b, e)))}`);

// **= on a local, a property, an element whose key is computed once, and a BigInt.
let x = 3;
x **= 2;
const o = { p: 2 };
o.p **= 10;
const a = [1, 5];
let keys = 0;
const key = () => { keys++; return 1; };
a[key()] **= 2;
let big = 7n;
big **= 3n;
console.log(`${x} ${o.p} ${a[1]} ${keys} ${big}`);

// Operands are converted left first, each once.
const order = [];
const left = { valueOf() { order.push("left"); return 2; } };
const right = { valueOf() { order.push("right"); return 5; } };
console.log(`${left ** right} ${order.join(",")}`);

// Mixed kinds, negative BigInt exponents and sizes past the limit are errors.
const errors = [
  () => 2n ** 2,
  () => 2 ** 2n,
  () => 2n ** -1n,
  () => 2n ** 100000000n,
  () => { let y = 1n; y **= 1; },
];
for (const f of errors) {
  try {
    f();
    console.log("no error");
  } catch (e) {
    console.log(`${e.name}: ${e.message}`);
  }
}
