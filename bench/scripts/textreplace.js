// A global replace and a split over 1 MB of comma-separated words, five times: the replace
// rewrites every "o(r)d" through a template with a group, the split cuts at every comma.
const WORDS = ["word", "sword", "order", "bird", "cord", "lord", "road", "ford"];

function make(size) {
  let chunk = "";
  for (let i = 0; i < 128; i++) {
    chunk = chunk + WORDS[(i * 3) % 8] + ",";
  }
  let s = chunk;
  while (s.length < size) {
    s = s + s;
  }
  return s;
}

function run(size, passes) {
  const s = make(size);
  let total = 0;
  for (let p = 0; p < passes; p++) {
    const replaced = s.replace(/o(r)d/g, "<$1>");
    total = (total + replaced.length) % 1000003;
    const pieces = replaced.split(/,/);
    total = (total + pieces.length + pieces[(p * 7919) % pieces.length].length) % 1000003;
  }
  return total;
}

function main() {
  show_debug_message(run(1 << 20, 5));
}

main();
