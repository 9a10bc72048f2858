// String method chains: 2,000 lines of comma-separated words are trimmed, cased, split, sliced,
// searched, joined and replaced in chains of String members, fifty times.
const WORDS = ["alpha", "Bravo", "charlie", "DELTA", "echo", "Foxtrot", "golf", "hotel"];

function line(i) {
  return "  " + WORDS[i % 8] + "," + WORDS[(i * 3) % 8] + "," + WORDS[(i * 5 + 1) % 8] + "  ";
}

function run(count, passes) {
  const lines = [];
  for (let i = 0; i < count; i++) lines.push(line(i));
  let total = 0;
  for (let p = 0; p < passes; p++) {
    for (let i = 0; i < lines.length; i++) {
      const fields = lines[i].trim().toLowerCase().split(",");
      const head = fields[0].slice(0, 3).toUpperCase();
      const joined = fields.join("-");
      const swapped = joined.replace("-", "+").concat("+", head.toLowerCase());
      let score = joined.length + joined.indexOf("o") + head.charCodeAt(1) + swapped.lastIndexOf("+");
      if (fields[2].startsWith("e")) score = score + 1;
      if (swapped.endsWith(head.toLowerCase())) score = score + 2;
      total = (total + score * (p + 1)) % 1000003;
    }
  }
  return total;
}

show_debug_message(run(2000, 50));
