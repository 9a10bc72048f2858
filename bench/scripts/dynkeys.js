// Property reads and writes through keys held in variables: an object used as a table of counters,
// and a second one whose keys arrive from a list.
const KEYS = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"];

function run(n) {
  const counts = {};
  const weights = {};
  for (let i = 0; i < KEYS.length; i++) {
    counts[KEYS[i]] = 0;
    weights[KEYS[i]] = i + 1;
  }
  let total = 0;
  for (let r = 0; r < n; r++) {
    const k = KEYS[r % 8];
    const j = KEYS[(r * 5 + 3) % 8];
    counts[k] = (counts[k] + weights[j]) % 1009;
    total = (total + counts[j] * weights[k]) % 1000003;
  }
  for (let i = 0; i < KEYS.length; i++) {
    total = (total + counts[KEYS[i]]) % 1000003;
  }
  return total;
}

show_debug_message(run(1000000));
