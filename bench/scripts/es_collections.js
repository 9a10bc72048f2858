// Map and Set: number keys inserted, found, counted up and deleted, string values added to a set
// and looked up, then both walked many times with for-of and forEach.
const NAMES = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta",
               "iota", "kappa", "lambda", "mu", "nu", "xi", "omicron", "pi"];

function run(names, n) {
  let total = 0;
  const counts = new Map();
  const seen = new Set();
  for (let r = 0; r < n; r++) {
    const key = (r * 7919) % 4096;
    const old = counts.get(key);
    counts.set(key, old === undefined ? 1 : old + 1);
    if (r % 3 === 0) counts.delete((r * 31) % 4096);
    seen.add(names[r % 16]);
    if (seen.has(names[(r * 5) % 16])) total = (total + 1) % 1000003;
  }
  for (let pass = 0; pass < 40; pass++) {
    for (const [k, v] of counts) total = (total + k * v) % 1000003;
    counts.forEach(function (v) { total = (total + v) % 1000003; });
    for (const name of seen) if (counts.has(name)) total = total + 1;
  }
  return (total + counts.size + seen.size) % 1000003;
}

show_debug_message(run(NAMES, 1000000));
