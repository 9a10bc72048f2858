// Allocation churn: many small short-lived objects, with a ring of survivors the collector must keep.
// Empty slots are undefined, not null: in Kel null is not equal even to itself.
function run(n) {
  const ring = [];
  for (let k = 0; k < 64; k++) {
    ring[k] = undefined;
  }
  let sum = 0;
  for (let i = 0; i < n; i++) {
    const o = { id: i, pair: { a: i % 13, b: i % 17 }, tags: [i % 3, i % 5] };
    const slot = i % 64;
    const old = ring[slot];
    if (old !== undefined) {
      sum = (sum + old.pair.a + old.tags[1]) % 1000003;
    }
    if (i % 7 === 0) {
      ring[slot] = o;
    }
    sum = (sum + o.pair.b + o.tags[0]) % 1000003;
  }
  return sum;
}

show_debug_message(run(1000000));
