// Math: the special cases decided before the maths library, as one table of results.
// Each line prints the case and the value it gave; -0 prints as -0.
function text(v) {
  if (Object.is(v, -0)) return "-0";
  return String(v);
}

let converted = 0;
const counted = { valueOf() { converted++; return 3; } };

const cases = [
  ["max()", Math.max()],
  ["min()", Math.min()],
  ["max(-0, +0)", Math.max(-0, 0)],
  ["max(+0, -0)", Math.max(0, -0)],
  ["min(+0, -0)", Math.min(0, -0)],
  ["min(-0, +0)", Math.min(-0, 0)],
  ["max(1, NaN, counted)", Math.max(1, NaN, counted)],
  ["min(4, 2, 8)", Math.min(4, 2, 8)],
  ["round(2.5)", Math.round(2.5)],
  ["round(-2.5)", Math.round(-2.5)],
  ["round(-3.5)", Math.round(-3.5)],
  ["round(-0.4)", Math.round(-0.4)],
  ["round(0.49999999999999994)", Math.round(0.49999999999999994)],
  ["round(-0.5)", Math.round(-0.5)],
  ["round(-2.6)", Math.round(-2.6)],
  ["round(2 ** 52 + 1)", Math.round(4503599627370497)],
  ["round()", Math.round()],
  ["pow(undefined, 0)", Math.pow(undefined, 0)],
  ["pow(NaN, 0)", Math.pow(NaN, 0)],
  ["pow(2, undefined)", Math.pow(2, undefined)],
  ["pow(1, Infinity)", Math.pow(1, Infinity)],
  ["pow(-1, -Infinity)", Math.pow(-1, -Infinity)],
  ["pow(0.5, -Infinity)", Math.pow(0.5, -Infinity)],
  ["pow(-8, 1/3)", Math.pow(-8, 1 / 3)],
  ["pow(-2, 2^31)", Math.pow(-2, 2147483648)],
  ["pow(-2, 3)", Math.pow(-2, 3)],
  ["pow(-0, -3)", Math.pow(-0, -3)],
  ["pow(-0, -2)", Math.pow(-0, -2)],
  ["pow(-0, 3)", Math.pow(-0, 3)],
  ["pow(-Infinity, 3)", Math.pow(-Infinity, 3)],
  ["pow(-Infinity, -3)", Math.pow(-Infinity, -3)],
  ["pow(-Infinity, 2)", Math.pow(-Infinity, 2)],
  ["pow(Infinity, -1)", Math.pow(Infinity, -1)],
  ["pow(0, -1)", Math.pow(0, -1)],
  ["imul(2^31 - 1, 2)", Math.imul(2147483647, 2)],
  ["imul(2^32 - 1, 5)", Math.imul(4294967295, 5)],
  ["imul()", Math.imul()],
  ["imul(3)", Math.imul(3)],
  ["clz32(1)", Math.clz32(1)],
  ["clz32(0)", Math.clz32(0)],
  ["clz32()", Math.clz32()],
  ["clz32(-1)", Math.clz32(-1)],
  ["clz32(2^32)", Math.clz32(4294967296)],
  ["clz32(Infinity)", Math.clz32(Infinity)],
  ["hypot()", Math.hypot()],
  ["hypot(3, 4)", Math.hypot(3, 4)],
  ["hypot(NaN, Infinity)", Math.hypot(NaN, Infinity)],
  ["hypot(NaN, 1)", Math.hypot(NaN, 1)],
  ["hypot(1e200, 1e200)", Math.hypot(1e200, 1e200)],
  ["hypot(-0)", Math.hypot(-0)],
  ["sign(-0)", Math.sign(-0)],
  ["sign(-3)", Math.sign(-3)],
  ["sign(7)", Math.sign(7)],
  ["sign(NaN)", Math.sign(NaN)],
  ["log1p(-0)", Math.log1p(-0)],
  ["expm1(-0)", Math.expm1(-0)],
  ["log1p(1e-20)", Math.log1p(1e-20)],
  ["abs(-0)", Math.abs(-0)],
  ["abs(-2.5)", Math.abs(-2.5)],
  ["fround(5.5)", Math.fround(5.5)],
  ["fround(5.05)", Math.fround(5.05)],
  ["fround(-0)", Math.fround(-0)],
  ["sqrt(-0)", Math.sqrt(-0)],
  ["sqrt(-1)", Math.sqrt(-1)],
  ["sqrt(16)", Math.sqrt(16)],
  ["atan2(undefined, 1)", Math.atan2(undefined, 1)],
  ["atan2(1, 1) * 4", Math.atan2(1, 1) * 4],
  ["floor(-1.5)", Math.floor(-1.5)],
  ["ceil(-0.5)", Math.ceil(-0.5)],
  ["trunc(-4.7)", Math.trunc(-4.7)],
  ["cbrt(-0)", Math.cbrt(-0)],
  ["abs('-2')", Math.abs("-2")],
  ["floor(null)", Math.floor(null)],
  ["exp(undefined)", Math.exp(undefined)],
];
for (const [name, value] of cases) console.log("{} = {}", name, text(value));
console.log("{} {}", "max converted its third argument:", converted === 1);

// The constants and the tag, and the lengths that differ from the usual ones.
console.log("{} {} {} {}", Math.PI, Math.E, Math.SQRT2, Math.LOG10E);
console.log(Object.prototype.toString.call(Math));
console.log("{} {} {} {}", Math.max.length, Math.hypot.length, Math.atan2.length, Math.imul.length);
const pi = Object.getOwnPropertyDescriptor(Math, "PI");
console.log("{} {} {}", pi.writable, pi.enumerable, pi.configurable);
Math.PI = 3;
console.log(Math.PI);
console.log(Object.keys(Math).length);

// Conversion errors pass through unchanged and stop the remaining conversions.
converted = 0;
try {
  Math.abs(Symbol("s"));
} catch (e) {
  console.log("{}: {}", e.name, e.message);
}
try {
  Math.max(Symbol(), counted);
} catch (e) {
  console.log("{}: {} {}", e.name, e.message, converted);
}

// random is in [0, 1) and differs from call to call.
let inRange = true;
let same = 0;
let last = -1;
for (let i = 0; i < 1000; i++) {
  const r = Math.random();
  if (!(r >= 0 && r < 1)) inRange = false;
  if (r === last) same++;
  last = r;
}
console.log("{} {}", inRange, same);
