// Typed arrays: conversions on write, the integer-indexed object, the constructors' forms, the
// prototype methods (species results made by the exemplar's own kind) and their errors.
function raised(f) {
  try {
    f();
    return "nothing raised";
  } catch (e) {
    return typeof e === "string" ? e : `${e.name}: ${e.message}`;
  }
}
const show = (a) => show_debug_message(Array.from(a).join(","));

// Conversions: clamping with halves to even, 32-bit truncation (not modulo), 64-bit BigInts.
show(new Uint8ClampedArray([300, -5, 1.5, 2.5, NaN]));
show([new Int8Array([200])[0], new Uint8Array([256])[0], new Uint8Array([2 ** 32 + 5])[0], new Uint32Array([3000000000])[0]]);
const big = new BigInt64Array(1);
big[0] = 2n ** 63n;
const ubig = new BigUint64Array(1);
ubig[0] = -1n;
show_debug_message(`${big[0]} ${ubig[0]}`);
show_debug_message(raised(() => { big[0] = 1; }));
const f32 = new Float32Array([1.1, 1e300, -1e300, NaN]);
show_debug_message([f32[0] === Math.fround(1.1), f32[1], f32[2], Number.isNaN(f32[3])]);
show_debug_message([Int8Array.BYTES_PER_ELEMENT, Float64Array.BYTES_PER_ELEMENT, BigUint64Array.BYTES_PER_ELEMENT]);

// The integer-indexed object: reads and writes past the end, keys with leading digits.
const four = new Int16Array(4);
four[5] = 9;
four["1.5"] = 7;
four["-1"] = 3;
four.name = "n";
show_debug_message([four[5], four[1], four.name, 3 in four, 4 in four, "length" in four, "1.5" in four]);
const d = Object.getOwnPropertyDescriptor(four, 0);
show_debug_message([d.writable, d.enumerable, d.configurable]);
show_debug_message([Reflect.defineProperty(four, "0", { value: 1, enumerable: false }), Reflect.defineProperty(four, "0", { configurable: true }), four[0]]);
const keyed = new Uint8Array(2);
keyed.x = 1;
keyed[Symbol.iterator] = keyed[Symbol.iterator];
show_debug_message(Reflect.ownKeys(keyed).map(String));

// Construction from buffers: offsets, lengths and their errors.
show_debug_message(raised(() => new Int32Array(new ArrayBuffer(6))));
show_debug_message(new Int32Array(new ArrayBuffer(8), 8).length);
show_debug_message(raised(() => new Int32Array(new ArrayBuffer(8), 4, 2)));
const odd = new Uint8Array([1, 0, 2, 0, 3, 0, 4, 0, 5]);
show(new Int16Array(odd.buffer, 1, 4));
show_debug_message(new Int8Array(new ArrayBuffer(4), 0, undefined).length);
show(new Int16Array(new Uint8Array([1, 2])));
show_debug_message(raised(() => new Int8Array(new BigInt64Array(1))));
show(new Int32Array(new SharedArrayBuffer(8)));
show(new Uint8Array({ length: 2, 0: 7, 1: 8 }));
show(new Uint8Array(new Set([4, 5])));
show_debug_message(raised(() => Uint8Array(2)));
show_debug_message(raised(() => new Uint8Array(-1)));
const hugeRaised = raised(() => new Float64Array(2 ** 29));
show_debug_message(hugeRaised);

// from and of.
show(Int8Array.from({ length: 2, 0: 1, 1: 2 }, (v) => v * 2));
show(Int8Array.of(1, 2, 3));
show_debug_message(raised(() => Int8Array.from.call({}, [])));

// Methods.
const nan = new Float64Array([1, NaN, -0]);
show_debug_message([nan.includes(NaN), nan.includes(0), nan.indexOf(NaN), nan.indexOf(0), nan.lastIndexOf(NaN)]);
const five = () => new Int8Array([1, 2, 3, 4, 5]);
show(five().fill(7));
show(five().fill(7, 1));
show(five().fill(7, -1));
show(five().copyWithin(0, 1));
show(five().copyWithin(1, 0));
show(five().copyWithin(0, 3, 4));
show(new Int8Array([1, 2, 3]).slice(1));
const offsetView = new Int16Array(new Int16Array([10, 20, 30, 40]).buffer, 4);
show(offsetView.slice(1));
const sub = five().subarray(1, 2);
sub[0] = 9;
show_debug_message([sub.length, new Int8Array(sub.buffer)[1], five().subarray(3).length]);
show(five().map((v) => v * 10));
show(five().filter((v) => v % 2));
show_debug_message(five().map((v) => v) instanceof Int8Array);
const three = new Int8Array(3);
three.set([1, 2], 1);
show(three);
show_debug_message(raised(() => three.set([1, 2, 3], 1)));
show_debug_message(raised(() => three.set([1], -1)));
show_debug_message(raised(() => three.set({ length: 1, 0: 5 })));
const own = new Int8Array([1, 2, 3, 4]);
own.set(own.subarray(0, 2), 1);
show(own);
const target = new Int8Array(2);
target.set(new Float32Array([1.7, -2.5]));
show(target);
show_debug_message(raised(() => target.set(new BigInt64Array(1))));
show(new Int8Array([3, 1, 2]).sort());
show(new Float64Array([1.000001, 1, 0.5]).sort());
show(new Int8Array([1, 2, 3]).sort((a, b) => (a < b ? 1.5 : -1.5)));
show_debug_message(raised(() => new Int8Array(2).sort(5)));
show_debug_message([new Int8Array([1, 2]).join(), new Int8Array([1, 2]).join("-"), new Int8Array([1, 2]).toString()]);
show_debug_message([new Int8Array(0).every((v) => false), new Int8Array(0).some((v) => true)]);
show_debug_message(raised(() => new Int8Array(0).reduce((a, b) => a + b)));
show_debug_message(raised(() => new Int8Array(0).reduce((a, b) => a + b, undefined)));
show_debug_message([five().reduce((a, b) => a + b), five().reduceRight((a, b) => `${a}${b}`, "")]);
show_debug_message([five().find((v) => v > 2), five().findIndex((v) => v > 2), five().findIndex((v) => v > 9)]);
show(five().reverse());
let seen = 0;
five().forEach((v, i, a) => { seen += v * i; });
show_debug_message(seen);
show_debug_message(raised(() => five().map(5)));
show_debug_message(raised(() => five().filter(5)));
show_debug_message([Object.prototype.toString.call(new Int8Array(1)), Object.prototype.toString.call(new BigUint64Array(1))]);
show_debug_message([...new Uint8Array([5, 6]).entries()].join(";"));
show_debug_message([...new Uint8Array([5, 6]).keys()].join(";"));

// Detached buffers.
const dead = new Int8Array([1, 2, 3]);
$262.detachArrayBuffer(dead.buffer);
show_debug_message([dead.length, dead.byteLength]);
show_debug_message(raised(() => dead.values()));
show_debug_message(raised(() => dead[0]));
show_debug_message(raised(() => { dead[0] = 1; }));
