// ArrayBuffer and SharedArrayBuffer: lengths and their limits, zero-filled bytes, slices with
// relative and truncated indices, species results that are refused, and detached buffers.
function raised(f) {
  try {
    f();
    return "nothing raised";
  } catch (e) {
    return typeof e === "string" ? e : `${e.name}: ${e.message}`;
  }
}

show_debug_message([new ArrayBuffer().byteLength, new ArrayBuffer(undefined).byteLength, new ArrayBuffer(2.9).byteLength]);
show_debug_message(raised(() => new ArrayBuffer(-1)));
show_debug_message(raised(() => new ArrayBuffer(Infinity)));
show_debug_message(new ArrayBuffer(536870911).byteLength);
show_debug_message(raised(() => new ArrayBuffer(536870912)));
show_debug_message(raised(() => ArrayBuffer(4)));
show_debug_message(raised(() => SharedArrayBuffer(4)));
show_debug_message(raised(() => new SharedArrayBuffer(-1)));
show_debug_message(Array.from(new Uint8Array(new ArrayBuffer(4))));
show_debug_message([Object.prototype.toString.call(new ArrayBuffer(1)), Object.prototype.toString.call(new SharedArrayBuffer(1))]);

// isView: views only.
show_debug_message([ArrayBuffer.isView(5), ArrayBuffer.isView(new DataView(new ArrayBuffer(2))),
  ArrayBuffer.isView(new Float64Array(1)), ArrayBuffer.isView(new ArrayBuffer(1))]);
show_debug_message(raised(() => ArrayBuffer.isView(undefined)));

// slice: relative starts, an end before the start, and a start truncated to 32 bits.
const eight = new Uint8Array([0, 1, 2, 3, 4, 5, 6, 7]).buffer;
show_debug_message(Array.from(new Uint8Array(eight.slice(-2))));
show_debug_message(eight.slice(4, 2).byteLength);
show_debug_message(Array.from(new Uint8Array(eight.slice(2 ** 32 + 1, 3))));
show_debug_message(Array.from(new Uint8Array(eight.slice(1, -5))));
show_debug_message(raised(() => ArrayBuffer.prototype.slice.call(new SharedArrayBuffer(4), 0)));
show_debug_message(raised(() => SharedArrayBuffer.prototype.slice.call(new ArrayBuffer(4), 0)));
show_debug_message(raised(() => SharedArrayBuffer.prototype.byteLength));
const shared = new SharedArrayBuffer(6);
new Uint8Array(shared).set([9, 8, 7, 6, 5, 4]);
show_debug_message(Array.from(new Uint8Array(shared.slice(1, 3))));

// Species results: the same buffer, a shorter one.
const same = new ArrayBuffer(8);
same.constructor = { [Symbol.species]: function () { return same; } };
show_debug_message(raised(() => same.slice(0, 4)));
const shorter = new ArrayBuffer(8);
shorter.constructor = { [Symbol.species]: function () { return new ArrayBuffer(2); } };
show_debug_message(raised(() => shorter.slice(0, 4)));

// A detached buffer reads 0 bytes and refuses slices and views.
const gone = new ArrayBuffer(8);
$262.detachArrayBuffer(gone);
show_debug_message(gone.byteLength);
show_debug_message(raised(() => gone.slice(0)));
show_debug_message(raised(() => new Uint8Array(gone)));
show_debug_message(raised(() => new DataView(gone)));
