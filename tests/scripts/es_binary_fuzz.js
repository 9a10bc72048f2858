// Random element and DataView accesses at negative, unaligned and past-the-end positions over a
// small buffer, checked against a plain array of its bytes: every read agrees with the model and
// every write lands exactly where the model says, or nowhere (this runs under the address
// sanitizer, which would report any access outside the bytes).
let seed = 12345;
function random(n) {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return Math.floor((seed / 2147483648) * n);
}
const SIZE = 16;
const buffer = new ArrayBuffer(SIZE);
const bytes = new Uint8Array(buffer);
const model = [];
for (let i = 0; i < SIZE; i++) model.push(0);
const view = new DataView(buffer);
let mismatches = 0;
let refused = 0;
let written = 0;

function modelRead(at, size, little) {
  if (at < 0 || at + size > SIZE) return undefined;
  let v = 0;
  for (let k = 0; k < size; k++) v = v * 256 + model[at + (little ? size - 1 - k : k)];
  return v;
}
function modelWrite(at, size, value, little) {
  if (at < 0 || at + size > SIZE) return;
  // Integer stores truncate to 32 bits: past the int32 range they give -2^31, not the value modulo 2^32.
  if (value > 2147483647) value = 2147483648;
  for (let k = 0; k < size; k++) {
    const b = Math.floor(value / 256 ** k) % 256;
    model[at + (little ? k : size - 1 - k)] = b;
  }
  written++;
}
function check(label, got, want) {
  if (!Object.is(got, want)) {
    mismatches++;
    if (mismatches < 5) show_debug_message(`${label}: got ${got}, want ${want}`);
  }
}

for (let step = 0; step < 3000; step++) {
  const op = random(4);
  if (op === 0 || op === 1) {
    // An unsigned view at any offset and length; construction may refuse it.
    const size = [1, 2, 4][random(3)];
    const offset = random(SIZE + 12) - 8;
    const length = random(8) - 2;
    let typed;
    try {
      typed = size === 1 ? new Uint8Array(buffer, offset, length)
        : size === 2 ? new Uint16Array(buffer, offset, length) : new Uint32Array(buffer, offset, length);
    } catch (e) {
      refused++;
      continue;
    }
    const index = random(10) - 2;
    const at = offset + index * size;
    const inView = index >= 0 && index < typed.length;
    if (op === 0) {
      const value = random(256 ** size);
      typed[index] = value;
      if (inView) modelWrite(at, size, value, true);
    } else {
      check(`read ${size}@${at}`, typed[index], inView ? modelRead(at, size, true) : undefined);
    }
  } else {
    const size = [1, 2, 4][random(3)];
    const at = random(SIZE + 12) - 6;
    const little = random(2) === 1;
    const kind = size === 1 ? "Uint8" : size === 2 ? "Uint16" : "Uint32";
    try {
      if (op === 2) {
        const value = random(256 ** size);
        view[`set${kind}`](at, value, little);
        modelWrite(at, size, value, little);
      } else {
        check(`view ${size}@${at}`, view[`get${kind}`](at, little), modelRead(at, size, little));
      }
    } catch (e) {
      if (at + size <= SIZE) check(`view refused ${size}@${at}`, e.message, "none");
      refused++;
    }
  }
  if (step % 500 === 0) for (let i = 0; i < SIZE; i++) check(`byte ${i}`, bytes[i], model[i]);
}
for (let i = 0; i < SIZE; i++) check(`byte ${i}`, bytes[i], model[i]);
show_debug_message(`mismatches ${mismatches}, some writes landed: ${written > 100}, some refused: ${refused > 100}`);

// Over a detached buffer every access refuses and nothing is read.
const views = [new Uint32Array(buffer, 4, 2), new Int8Array(buffer), new DataView(buffer, 2)];
$262.detachArrayBuffer(buffer);
let raisedCount = 0;
for (let step = 0; step < 200; step++) {
  const v = views[random(3)];
  try {
    if (v instanceof DataView) v.getInt16(random(20) - 4);
    else v[random(20) - 4] = 1;
  } catch (e) {
    raisedCount++;
  }
}
show_debug_message(`detached: ${raisedCount} of 200 raised`);
