// One array of 10^6 numbers, far past the length at which Kel arrays switch to sparse storage:
// filled by push, then summed with for-of and with indexed reads, and rewritten in place.
function run(size, passes) {
  const a = [];
  for (let i = 0; i < size; i++) {
    a.push(i % 89);
  }
  let sum = 0;
  for (let p = 0; p < passes; p++) {
    for (const x of a) {
      sum = (sum + x) % 1000003;
    }
    for (let i = 0; i < size; i++) {
      sum = (sum + a[i]) % 1000003;
    }
    for (let i = 1; i < size; i++) {
      a[i] = (a[i - 1] + p) % 97;
    }
  }
  return sum;
}

show_debug_message(run(1000000, 3));
