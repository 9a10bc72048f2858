// map, filter, reduce and forEach over 100,000 numbers, ten times: the callbacks are small, so
// the calls and the element walks dominate.
function run(size, passes) {
  const a = [];
  for (let i = 0; i < size; i++) {
    a.push((i * 7919) % 10007);
  }
  let total = 0;
  for (let p = 0; p < passes; p++) {
    const shifted = a.map((x) => x * 2 + p);
    const odd = shifted.filter((x) => x % 2 === 1);
    total = (total + odd.reduce((sum, x) => (sum + x) % 1000003, 0)) % 1000003;
    let count = 0;
    a.forEach((x) => {
      if (x > 5000) count++;
    });
    total = (total + count) % 1000003;
  }
  return total;
}

show_debug_message(run(100000, 10));
