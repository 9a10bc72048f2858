// The Kel string built-ins on a text of 4,000 words (about 24,000 characters): splitting and
// joining, counting and searching, short pieces and single characters, replacing, upper case,
// repetition and number formatting, in every pass. The text is ASCII, so Lua's byte positions
// are the built-ins' character positions.
const WORDS = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"];

function make(count) {
  const parts = [];
  for (let i = 0; i < count; i++) parts.push(WORDS[(i * 5) % 8]);
  return string_join_ext(" ", parts);
}

function run(count, passes) {
  const text = make(count);
  let total = 0;
  for (let p = 0; p < passes; p++) {
    const words = string_split(text, " ");
    total = (total + words.length) % 1000003;
    total = (total + string_length(string_join_ext(",", words))) % 1000003;
    total = (total + string_count("eta", text)) % 1000003;
    for (let i = 0; i < 200; i++) {
      total = (total + string_pos_ext(WORDS[i % 8], text, (i * 97) % 1000 + 1)) % 1000003;
    }
    for (let i = 0; i < 2000; i++) {
      const start = (i * 31) % 5000 + 1;
      const piece = string_copy(text, start, 12);
      total = (total + string_length(piece) + string_ord_at(piece, 1)) % 1000003;
      total = (total + ord(string_char_at(text, start + 3))) % 1000003;
    }
    const replaced = string_replace_all(text, "eta", "ETA");
    total = (total + string_count("ETA", replaced)) % 1000003;
    total = (total + string_pos("GAMMA", string_upper(text))) % 1000003;
    total = (total + string_length(string_repeat("ab", 1000 + p))) % 1000003;
    for (let i = 0; i < 200; i++) {
      const f = string_format(i * 1.25, 6, 2);
      total = (total + string_length(f) + ord(string_char_at(f, 8))) % 1000003;
    }
  }
  return total;
}

show_debug_message(run(4000, 200));
