// Decoding percent-escaped text one character at a time, as a URI decoder does: s[i] at every
// position, the two hex digits of each escape by their codes, the result built by concatenation.
const PIECES = ["name%3Dvalue", "a+b+c", "%2Fpath%2Fto%2Ffile", "plain", "100%25", "x%20y%20z",
                "%7Bkey%7D", "semi%3Bcolon", "tab%09end", "%41%42%43"];

function hexDigit(code) {
  if (code >= 48 && code <= 57) return code - 48;
  if (code >= 65 && code <= 70) return code - 55;
  if (code >= 97 && code <= 102) return code - 87;
  return -1;
}

function decode(s) {
  let out = "";
  const n = s.length;
  let i = 0;
  while (i < n) {
    const c = s[i];
    if (c === "%" && i + 2 < n) {
      const high = hexDigit(s.charCodeAt(i + 1));
      const low = hexDigit(s.charCodeAt(i + 2));
      if (high >= 0 && low >= 0) {
        out = out + String.fromCharCode(high * 16 + low);
        i += 3;
        continue;
      }
    }
    out = out + (c === "+" ? " " : c);
    i++;
  }
  return out;
}

function run(passes) {
  let text = "";
  for (let i = 0; i < PIECES.length; i++) {
    text = text + PIECES[i] + "&";
  }
  let total = 0;
  for (let p = 0; p < passes; p++) {
    const d = decode(text);
    for (let i = 0; i < d.length; i += 5) {
      total = (total + d.charCodeAt(i) * (p % 7 + 1)) % 1000003;
    }
    total = (total + d.length) % 1000003;
  }
  return total;
}

show_debug_message(run(20000));
