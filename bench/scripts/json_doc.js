// One 10 MB JSON document read and written by JSON.parse and JSON.stringify, and under korvel also
// by json_parse and json_stringify. bench/json runs it under korvel and node --jitless. The pairs
// are interleaved: each pair reads and writes its own document, dropped before the next pair runs,
// so both meet the same load and a heap of the same size. Each line is "<what> <median time in ms>"
// over the reps' runs, and under korvel "json_<op>/JSON.<op> <median of the reps' ratios>".
//
// A rep runs four pairs, A B B A, with A alternating between reps: reading a document this size
// brings a collection after every second read, and the write that follows it runs slower too, so
// each side has one pair in either place whatever the collections' phase, and a rep's ratio
// compares like with like.
const REPS = 12;
const RECORDS = 42000;
const now = typeof get_timer === "function" ? () => get_timer() / 1000 : () => performance.now();
const kel = typeof json_parse === "function";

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
const byteLength = (s) => (typeof string_byte_length === "function" ? string_byte_length(s) : s.length);
show_debug_message(`text bytes ${byteLength(text)}`);

const times = { "JSON.parse": [], "JSON.stringify": [], json_parse: [], json_stringify: [] };
let checked = false;

// One read and one write by a pair; what they made is garbage once this returns.
function runPair(parseName, parse, stringifyName, stringify) {
  let start = now();
  const value = parse(text);
  times[parseName].push(now() - start);
  start = now();
  const written = stringify(value);
  times[stringifyName].push(now() - start);
  if (!checked) {
    show_debug_message(`records ${value.length} written ${byteLength(written) > 9000000}`);
    checked = true;
  }
}
const runJson = () => runPair("JSON.parse", (t) => JSON.parse(t), "JSON.stringify", (v) => JSON.stringify(v));
const runKel = () => runPair("json_parse", (t) => json_parse(t), "json_stringify", (v) => json_stringify(v));

// One untimed pair of each first: the heap grows to its size for the document then.
runJson();
if (kel) runKel();
for (const name of Object.keys(times)) times[name] = [];

const order = (r) => (r % 2 === 0 ? [runJson, runKel, runKel, runJson] : [runKel, runJson, runJson, runKel]);
for (let r = 0; r < REPS; r++) {
  if (!kel) {
    runJson();
    runJson();
  } else {
    for (const run of order(r)) run();
  }
}

// Korvel's sort reads a comparator's result as an integer (a difference below 1 counts as equal),
// which would leave ratios unsorted: the comparator answers -1, 0 or 1.
function median(values) {
  const sorted = values.slice().sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 === 1 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}
for (const name of ["JSON.parse", "JSON.stringify", "json_parse", "json_stringify"]) {
  if (times[name].length > 0) show_debug_message(`${name} ${Math.round(median(times[name]) * 10) / 10}`);
}
// Each rep ran both sides twice, in both places: the median of the reps' own ratios (of the sums)
// is the steadiest comparison of the Kel built-ins with JSON.* on a busy machine.
if (kel) {
  for (const op of ["parse", "stringify"]) {
    const kelTimes = times[`json_${op}`];
    const jsonTimes = times[`JSON.${op}`];
    const ratios = [];
    for (let r = 0; r < REPS; r++)
      ratios.push((kelTimes[2 * r] + kelTimes[2 * r + 1]) / (jsonTimes[2 * r] + jsonTimes[2 * r + 1]));
    show_debug_message(`json_${op}/JSON.${op} ${Math.round(median(ratios) * 1000) / 1000}`);
  }
}
