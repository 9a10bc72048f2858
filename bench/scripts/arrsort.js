// Sorting 100,000 pseudo-random numbers with a comparator, five times.
function run(size, passes) {
  let checksum = 0;
  for (let p = 0; p < passes; p++) {
    const a = [];
    let x = 12345 + p;
    for (let i = 0; i < size; i++) {
      x = (x * 16807) % 2147483647;
      a.push(x % 1000000);
    }
    a.sort((u, v) => u - v);
    checksum = (checksum + a[0] + a[50000] * 3 + a[size - 1] * 7) % 1000003;
  }
  return checksum;
}

show_debug_message(run(100000, 5));
