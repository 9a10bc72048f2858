// A closure-heavy pipeline: stages made by factories that capture their settings and a running
// count, composed and run through map, filter and reduce over 20,000 records, twenty times.
function scaler(k) {
  return (x) => x * k;
}

function offset(d) {
  let calls = 0;
  return (x) => {
    calls++;
    return x + d + (calls % 3);
  };
}

function keepIf(m) {
  return (x) => x % m !== 0;
}

function compose(f, g) {
  return (x) => g(f(x));
}

function run(size, passes) {
  const data = [];
  for (let i = 0; i < size; i++) {
    data.push({ id: i, value: (i * 7919) % 10007 });
  }
  let total = 0;
  for (let p = 0; p < passes; p++) {
    const stage = compose(scaler((p % 5) + 1), offset(p));
    const keep = keepIf((p % 7) + 2);
    let seen = 0;
    const result = data
      .map((r) => stage(r.value))
      .filter((x) => {
        seen++;
        return keep(x);
      })
      .map((x) => ({ key: x % 100, weight: x }))
      .reduce((acc, e) => (acc + e.key * 3 + e.weight) % 1000003, 0);
    total = (total + result + seen) % 1000003;
  }
  return total;
}

show_debug_message(run(20000, 20));
