// Array element writes and reads: fill an array, then sum it and rewrite it in passes.
// 4,000 elements keeps the array below the length at which Kel arrays switch to sparse storage.
function run(size, passes) {
  const a = [];
  for (let i = 0; i < size; i++) {
    a[i] = i % 97;
  }
  let sum = 0;
  for (let p = 0; p < passes; p++) {
    for (let i = 0; i < size; i++) {
      sum = (sum + a[i]) % 1000003;
    }
    for (let i = 1; i < size; i++) {
      a[i] = (a[i] + a[i - 1] + p) % 1009;
    }
  }
  return sum + a[size - 1];
}

show_debug_message(run(4000, 750));
