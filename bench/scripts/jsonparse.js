// A JSON-like text parser: a document of nested objects, arrays, numbers and strings is written
// out once and parsed back by recursive descent over character codes, forty times; a walk over
// the parsed values gives the checksum. Kel does not add numbers to strings, so digits come from
// a table.
const DIGITS = ["0", "1", "2", "3", "4", "5", "6", "7", "8", "9"];
const NAMES = ["id", "name", "tags", "score", "child", "flag"];

function decimal(n) {
  const d = n % 10;
  if (n < 10) return DIGITS[d];
  return decimal((n - d) / 10) + DIGITS[d];
}

function write(out, depth, seed) {
  if (depth === 0) {
    if (seed % 3 === 0) {
      out.push("\"" + NAMES[seed % 6] + decimal(seed % 97) + "\"");
    } else {
      out.push(decimal(seed % 10007));
    }
    return;
  }
  if (depth % 2 === 0) {
    out.push("[");
    for (let i = 0; i < 4; i++) {
      if (i > 0) out.push(", ");
      write(out, depth - 1, (seed * 31 + i * 7) % 100003);
    }
    out.push("]");
  } else {
    out.push("{");
    for (let i = 0; i < 4; i++) {
      if (i > 0) out.push(", ");
      out.push("\"" + NAMES[(seed + i) % 6] + DIGITS[i] + "\": ");
      write(out, depth - 1, (seed * 17 + i * 13) % 100003);
    }
    out.push("}");
  }
}

function parse(s) {
  let pos = 0;
  function skip() {
    while (s.charCodeAt(pos) === 32) pos++;
  }
  function text() {
    pos++;
    const start = pos;
    while (s.charCodeAt(pos) !== 34) pos++;
    const t = s.slice(start, pos);
    pos++;
    return t;
  }
  function number() {
    let n = 0;
    let c = s.charCodeAt(pos);
    while (c >= 48 && c <= 57) {
      n = n * 10 + (c - 48);
      pos++;
      c = s.charCodeAt(pos);
    }
    return n;
  }
  function value() {
    skip();
    const c = s.charCodeAt(pos);
    if (c === 123) {
      pos++;
      const o = {};
      while (true) {
        skip();
        const key = text();
        skip();
        pos++;
        o[key] = value();
        skip();
        if (s.charCodeAt(pos++) === 125) return o;
      }
    }
    if (c === 91) {
      pos++;
      const a = [];
      while (true) {
        a.push(value());
        skip();
        if (s.charCodeAt(pos++) === 93) return a;
      }
    }
    if (c === 34) return text();
    return number();
  }
  return value();
}

function walk(v) {
  if (typeof v === "number") return v;
  if (typeof v === "string") return v.length * 7 + v.charCodeAt(0);
  let t = 0;
  if (Array.isArray(v)) {
    for (let i = 0; i < v.length; i++) t = (t + walk(v[i]) * (i + 1)) % 1000003;
    return t;
  }
  for (const k in v) t = (t + walk(v[k]) + k.length) % 1000003;
  return t;
}

function run(passes) {
  const out = [];
  write(out, 6, 1);
  const s = out.join("");
  let total = s.length;
  for (let p = 0; p < passes; p++) {
    total = (total + walk(parse(s)) + p) % 1000003;
  }
  return total;
}

show_debug_message(run(40));
