// Property reads and writes through keys held in variables: an object used as a table of counters,
// and a second one whose keys arrive from a list (passed in, as a table of names usually is).
const KEYS = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"];

function run(keys, n) {
  const counts = {};
  const weights = {};
  for (let i = 0; i < keys.length; i++) {
    counts[keys[i]] = 0;
    weights[keys[i]] = i + 1;
  }
  let total = 0;
  for (let r = 0; r < n; r++) {
    const k = keys[r % 8];
    const j = keys[(r * 5 + 3) % 8];
    counts[k] = (counts[k] + weights[j]) % 1009;
    total = (total + counts[j] * weights[k]) % 1000003;
  }
  for (let i = 0; i < keys.length; i++) {
    total = (total + counts[keys[i]]) % 1000003;
  }
  return total;
}

show_debug_message(run(KEYS, 1000000));
