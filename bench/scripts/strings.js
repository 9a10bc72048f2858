// String building: concatenation of short pieces and of numbers written out digit by digit,
// then comparisons of the results. Kel does not add numbers to strings, so digits come from a table.
const DIGITS = ["0", "1", "2", "3", "4", "5", "6", "7", "8", "9"];

function decimal(n) {
  const d = n % 10;
  if (n < 10) return DIGITS[d];
  return decimal((n - d) / 10) + DIGITS[d];
}

function build(round, pieces) {
  let s = "";
  for (let i = 0; i < pieces; i++) {
    s = s + "k" + decimal((i * round) % 1000) + ";";
  }
  return s;
}

function run(rounds, pieces) {
  let prev = build(0, pieces);
  let same = 0;
  let less = 0;
  let words = 0;
  for (let r = 1; r < rounds; r++) {
    const s = build(r % 50, pieces);
    if (s === prev) same++;
    if (s < prev) less++;
    let w = "";
    for (let i = 0; i < 20; i++) {
      w = w + "ab";
      if (w === "abababab") words++;
    }
    prev = s;
  }
  return same * 100000 + less * 100 + words;
}

show_debug_message(run(4000, 100));
