// DataView reads and writes in both byte orders with their range errors, and Atomics on shared
// integer arrays: the read-modify-write family, load and store, and the operations that cannot
// run on one thread.
function raised(f) {
  try {
    f();
    return "nothing raised";
  } catch (e) {
    return typeof e === "string" ? e : `${e.name}: ${e.message}`;
  }
}

const buffer = new ArrayBuffer(8);
const view = new DataView(buffer);
view.setInt16(0, 258);
show_debug_message([Array.from(new Uint8Array(buffer, 0, 2)).join(","), view.getInt16(0, true), view.getUint8(1)]);
view.setFloat64(0, NaN);
show_debug_message(Number.isNaN(view.getFloat64(0)));
view.setUint32(4, -1);
show_debug_message([Array.from(new Uint8Array(buffer, 4)).join(","), view.getUint32(4)]);
view.setUint32(4, 3000000000);
show_debug_message(view.getUint32(4));
show_debug_message(raised(() => view.getInt32(5)));
show_debug_message(view.getInt32(4));
view.setBigInt64(0, -2n);
show_debug_message([`${view.getBigInt64(0)}`, `${view.getBigInt64(0, true)}`, `${view.getBigUint64(0)}`]);
view.setFloat32(0, 1.5, true);
show_debug_message([view.getFloat32(0, true), view.getUint8(3)]);
show_debug_message([new DataView(buffer, 2).byteLength, new DataView(buffer, 4, undefined).byteLength, new DataView(buffer, 1, 3).byteOffset]);
show_debug_message(raised(() => new DataView(buffer, 9)));
show_debug_message(raised(() => new DataView(buffer, 4, 5)));
show_debug_message(raised(() => new DataView(buffer, 0, -1)));
show_debug_message(raised(() => new DataView({})));
show_debug_message(raised(() => DataView.prototype.getInt8.call(new Uint8Array(2), 0)));
show_debug_message(raised(() => view.setUint8(0, 1n)));
const sharedView = new DataView(new SharedArrayBuffer(4));
sharedView.setUint16(2, 0xabcd, true);
show_debug_message([sharedView.getUint8(2), sharedView.getUint8(3), Object.prototype.toString.call(sharedView)]);
// A view at offset 2 over the same bytes: a negative request reaches before the view but not before the buffer.
const inner = new DataView(buffer, 2, 4);
inner.setUint8(0, 77);
show_debug_message([new Uint8Array(buffer)[2], inner.getUint8(-2) === new Uint8Array(buffer)[0]]);
const detached = new DataView(new ArrayBuffer(4));
$262.detachArrayBuffer(detached.buffer);
show_debug_message(raised(() => detached.getInt8(0)));
show_debug_message(raised(() => detached.setInt8(0, 1)));
show_debug_message(detached.byteLength);

// Atomics.
const ints = new Int32Array(new SharedArrayBuffer(16));
ints[0] = 5;
const steps = [];
steps.push(Atomics.add(ints, 0, 2), ints[0]);
steps.push(Atomics.sub(ints, 0, 10), ints[0]);
steps.push(Atomics.exchange(ints, 0, 9), ints[0]);
steps.push(Atomics.and(ints, 0, 12), ints[0]);
steps.push(Atomics.or(ints, 0, 1), ints[0]);
steps.push(Atomics.xor(ints, 0, 3), ints[0]);
show_debug_message(steps.join(","));
const bytes = new Uint8Array(new SharedArrayBuffer(2));
show_debug_message([Atomics.add(bytes, 0, 300), bytes[0]]);
const bigs = new BigInt64Array(new SharedArrayBuffer(8));
show_debug_message(`${Atomics.add(bigs, 0, 5n)} ${bigs[0]}`);
show_debug_message(raised(() => Atomics.add(bigs, 0, 1)));
show_debug_message([Atomics.store(ints, 1, 3.7), Atomics.load(ints, 1), Atomics.load(ints, "1")]);
show_debug_message(raised(() => Atomics.add(new Int32Array(4), 0, 1)));
show_debug_message(raised(() => Atomics.add(new Float32Array(new SharedArrayBuffer(4)), 0, 1)));
show_debug_message(raised(() => Atomics.add(new Uint8ClampedArray(new SharedArrayBuffer(4)), 0, 1)));
show_debug_message(raised(() => Atomics.load(ints, 4)));
show_debug_message(raised(() => Atomics.load(ints, -1)));
show_debug_message(raised(() => Atomics.load({}, 0)));
show_debug_message(raised(() => Atomics.compareExchange(ints, 0, 10, 1)));
show_debug_message(ints[0]);
show_debug_message(raised(() => Atomics.compareExchange(ints, 9, 10, 1)));
show_debug_message([Atomics.isLockFree(4), Atomics.isLockFree(1), Atomics.isLockFree(2), Atomics.isLockFree(3), Atomics.isLockFree(8)]);
show_debug_message(raised(() => Atomics.wait(ints, 0, 0, 0)));
show_debug_message(raised(() => Atomics.wait(new Int16Array(new SharedArrayBuffer(4)), 0, 0)));
show_debug_message(raised(() => Atomics.wait(ints, 0, 0, { valueOf() { throw new Error("timeout"); } })));
show_debug_message([Atomics.notify(ints, 0), Atomics.notify(ints, 0, 5), Atomics.notify(ints, 0, -3)]);
show_debug_message(Object.prototype.toString.call(Atomics));
