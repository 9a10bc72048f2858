// Typed arrays: element loops over an Int32Array, a Uint8Array and a Float64Array, with fill and a
// subarray copied by set (the same work on tables in typedarrays.lua).
const N = 4096;
const a = new Int32Array(N);
const b = new Uint8Array(N);
const c = new Float64Array(N);
let sum = 0;
for (let r = 0; r < 60; r++) {
  for (let i = 0; i < N; i++) {
    a[i] = (i * 7 + r) % 1000;
    b[i] = (a[i] + r) & 255;
    c[i] = a[i] * 0.5;
  }
  for (let i = 1; i < N; i++) {
    sum = (sum + 1000 + a[i] - a[i - 1] + b[i] + c[i] * 2) % 1000003;
  }
  b.fill(r & 255, 0, 16);
  a.set(a.subarray(0, 8), 8);
  sum = (sum + b[3] + a[12]) % 1000003;
}
show_debug_message(sum);
