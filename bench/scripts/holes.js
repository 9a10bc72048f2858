// Reads of array holes and of positions past the end: every other element of a short array is a
// hole, and each pass reads beyond its length, so more than half of the reads find nothing.
function run(passes) {
  const a = [];
  for (let i = 0; i < 64; i += 2) {
    a[i] = i;
  }
  let found = 0;
  let missing = 0;
  for (let p = 0; p < passes; p++) {
    for (let i = 0; i < 96; i++) {
      const v = a[i];
      if (v === undefined) {
        missing++;
      } else {
        found = (found + v) % 1000003;
      }
    }
  }
  return found + missing;
}

show_debug_message(run(40000));
