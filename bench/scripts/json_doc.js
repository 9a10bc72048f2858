// One 10 MB JSON document read and written by JSON.parse and JSON.stringify, and under korvel also
// by json_parse and json_stringify. bench/json runs it under korvel and node --jitless; each line
// is "<what> <best time in ms>" over REPS runs. PAIR chooses what runs: "all", or "JSON" or "kel"
// alone (bench/json runs each pair of korvel's in a process of its own, so that neither starts on a
// heap the other left).
const PAIR = "all";
const REPS = 5;
const RECORDS = 42000;
const now = typeof get_timer === "function" ? () => get_timer() / 1000 : () => performance.now();

// The same text for every engine: built from pieces, not by a stringify whose number texts differ.
const parts = ["["];
for (let i = 0; i < RECORDS; i++) {
  if (i > 0) parts.push(",");
  parts.push(`{"id":${i},"name":"item number ${i}","tags":["alpha","beta","t${i % 17}"],`);
  parts.push(`"pos":{"x":${i}.5,"y":${(i % 1000) * 3}.25,"z":-${i % 7}.125e-3},"score":0.${(i * 7919) % 100000}3,`);
  parts.push(`"active":${i % 2 === 0 ? "true" : "false"},"parent":${i % 5 === 0 ? "null" : i - 1},`);
  parts.push(`"note":"line\\nbreak \\"quoted\\" \\u00e9 and some more text to read","big":${i + 1}000000000}`);
}
parts.push("]");
const text = parts.join("");
show_debug_message(`text bytes ${typeof string_byte_length === "function" ? string_byte_length(text) : text.length}`);

function best(label, f) {
  let min = 1e30;
  let result;
  for (let r = 0; r < REPS; r++) {
    const start = now();
    result = f();
    const t = now() - start;
    if (t < min) min = t;
  }
  show_debug_message(`${label} ${Math.round(min * 10) / 10}`);
  return result;
}

let value;
let written;
if (PAIR !== "kel") {
  value = best("JSON.parse", () => JSON.parse(text));
  written = best("JSON.stringify", () => JSON.stringify(value));
  show_debug_message(`records ${value.length} written ${(typeof string_byte_length === "function" ? string_byte_length(written) : written.length) > 9000000}`);
}
if (PAIR !== "JSON" && typeof json_parse === "function") {
  // The Kel pair runs with as much live data as the JSON pair did: the collector's marking work
  // grows with what is live, and the comparison is of the writers and readers, not of the heap.
  value = undefined;
  written = undefined;
  const kelValue = best("json_parse", () => json_parse(text));
  best("json_stringify", () => json_stringify(kelValue));
}
