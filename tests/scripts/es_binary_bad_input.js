// Views at negative, unaligned and past-the-end positions and over detached buffers: reads give
// undefined or raise, writes land nowhere, and no access leaves the buffer (this runs under the
// address sanitizer).
function raised(f) {
  try {
    f();
    return "nothing raised";
  } catch (e) {
    return typeof e === "string" ? e : `${e.name}: ${e.message}`;
  }
}

const buffer = new ArrayBuffer(8);
const bytes = new Uint8Array(buffer);
// A negative offset passes the constructor's checks; elements before the buffer read undefined.
const before = new Int32Array(buffer, -4, 2);
before[0] = 0x7fffffff;
before[1] = 7;
show_debug_message([before.length, before[0], before[1], Array.from(bytes).join(",")]);
// Unaligned: an Int32Array over bytes 1 to 4.
const unaligned = new Int32Array(buffer, 1, 1);
unaligned[0] = -1;
show_debug_message([unaligned[0], Array.from(bytes).join(",")]);
// A negative length gives a view with no elements.
const negative = new Float64Array(buffer, 0, -3);
negative[0] = 1;
show_debug_message([negative.length, negative[0]]);
// Past the end: indices, huge indices and keys that wrap.
show_debug_message([bytes[8], bytes[4294967295], bytes[-1], bytes[2 ** 53]]);
bytes[8] = 1;
bytes[1e10] = 1;
bytes["-1"] = 1;
show_debug_message(Array.from(bytes).join(","));
// DataView requests before the buffer read undefined and write nothing.
const view = new DataView(buffer, 0);
show_debug_message([view.getInt32(-1), view.getFloat64(-8)]);
view.setInt32(-2, 1);
show_debug_message(raised(() => view.getFloat64(2 ** 31)));
show_debug_message(raised(() => view.getFloat64(1)));
// Copies between overlapping views and across kinds stay inside the bytes.
const whole = new Uint16Array(buffer);
whole.set(new Uint16Array(buffer, 2, 3));
whole.copyWithin(1, 0, 100);
show_debug_message(Array.from(whole).join(","));
show_debug_message(before.slice(0).join(","));
show_debug_message(before.subarray(-1).length);
show_debug_message(raised(() => new Uint8Array(new ArrayBuffer(2), 3)));
// Detached: every element operation refuses.
const dead = new Uint32Array(4);
const deadView = new DataView(dead.buffer);
$262.detachArrayBuffer(dead.buffer);
for (const f of [() => dead[0], () => dead.fill(1), () => dead.slice(), () => dead.set([1]), () => deadView.getUint32(0),
  () => new Uint8Array(dead), () => dead.copyWithin(0, 1), () => Atomics.load(dead, 0)])
  show_debug_message(raised(f));
show_debug_message([dead.length, dead.byteOffset, deadView.byteLength]);
