// Loaded with `node --jitless --require` so the benchmark scripts print the same way under node.
globalThis.show_debug_message = (x) => console.log(String(x));
// The string built-ins that kelstrings.js calls, over JavaScript strings (its text is ASCII).
globalThis.string_length = (s) => [...String(s)].length;
globalThis.string_char_at = (s, i) => String(s).charAt(Math.max(i, 1) - 1);
globalThis.string_ord_at = (s, i) => { const c = String(s).codePointAt(Math.max(i, 1) - 1); return c === undefined ? -1 : c; };
globalThis.ord = (s) => String(s).codePointAt(0) || 0;
globalThis.string_copy = (s, i, n) => (n > 0 ? String(s).substr(Math.max(i, 1) - 1, n) : "");
globalThis.string_pos = (sub, s) => (sub === "" ? 0 : String(s).indexOf(sub) + 1);
globalThis.string_pos_ext = (sub, s, start) => (start < 0 ? 0 : String(s).indexOf(sub, Math.max(start, 1) - 1) + 1);
globalThis.string_count = (sub, s) => {
  let n = 0;
  for (let at = s.indexOf(sub); sub !== "" && at >= 0; at = s.indexOf(sub, at + 1)) n++;
  return n;
};
globalThis.string_replace_all = (s, sub, by) => String(s).split(sub).join(by);
globalThis.string_upper = (s) => String(s).toUpperCase();
globalThis.string_repeat = (s, n) => String(s).repeat(Math.max(n, 0));
globalThis.string_split = (s, d) => String(s).split(d);
globalThis.string_join_ext = (d, a) => a.join(d);
globalThis.string_format = (x, total, decimals) => {
  const p = Math.max(decimals, 0);
  return x.toFixed(p).padStart(Math.max(total, 0) + p + (decimals > 0 ? 1 : 0));
};
