// for-of over array elements: 250 passes over an array of 4,000 numbers, 10^6 steps in all.
// 4,000 elements keeps the array below the length at which Kel arrays switch to sparse storage.
function run(size, passes) {
  const a = [];
  for (let i = 0; i < size; i++) {
    a[i] = i % 89;
  }
  let sum = 0;
  for (let p = 0; p < passes; p++) {
    for (const x of a) {
      sum += x;
    }
  }
  return sum;
}

show_debug_message(run(4000, 250));
