// Walking a 10,000-character string: charCodeAt at every position, indexOf from spread-out
// starts and short slices, twenty times. Kel does not add numbers to strings, so the text is
// built from a table of letters.
const LETTERS = ["a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
                 "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z"];

function make(size) {
  let s = "";
  for (let i = 0; i < size; i++) {
    s = s + LETTERS[(i * 7) % 26];
  }
  return s;
}

function run(size, passes) {
  const s = make(size);
  let total = 0;
  for (let p = 0; p < passes; p++) {
    for (let i = 0; i < s.length; i++) {
      total = (total + s.charCodeAt(i) * (p + 1)) % 1000003;
    }
    for (let i = 0; i < 1000; i++) {
      total = (total + s.indexOf(LETTERS[i % 26], (i * 13) % size) + 1) % 1000003;
    }
    for (let i = 0; i < 1000; i++) {
      const start = (i * 7) % size;
      const piece = s.slice(start, start + 20);
      total = (total + piece.length + piece.charCodeAt(0)) % 1000003;
    }
  }
  return total;
}

function main() {
  show_debug_message(run(10000, 20));
}

main();
