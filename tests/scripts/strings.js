// String members called from script functions (a Kel top level refuses primitive receivers).
function units() {
  const s = "a\u{1F600}b";
  show_debug_message(s.length);
  show_debug_message(s.charCodeAt(1));
  show_debug_message(s.codePointAt(2));
  show_debug_message(s.charAt(3));
  show_debug_message(s.charAt(4) === "");
  show_debug_message(isNaN(s.charCodeAt(4)));
  show_debug_message(s.codePointAt(4) === undefined);
  show_debug_message(s.slice(-1) + s.slice(0, 1));
  show_debug_message(s.substring(3, 0).length);
  show_debug_message(s.indexOf("b"));
  show_debug_message("abcabc".lastIndexOf("bc"));
}

function iterate() {
  let n = 0;
  for (const c of "a\u{1F600}b") n = n + 1;
  show_debug_message(n);
  const o = new String("xy");
  show_debug_message(o.length);
  show_debug_message(o[1]);
  show_debug_message(Object.keys(o).length);
  show_debug_message(typeof o);
  const keys = [];
  for (const k in "ab") keys.push(k);
  show_debug_message(keys);
  show_debug_message([..."xy"]);
  o.extra = 1;
  show_debug_message(Object.getOwnPropertyNames(o));
  show_debug_message("a\u{1F600}"[2] === "\u{1F600}"[1]);
}

function statics() {
  show_debug_message(String.fromCharCode(72, 105));
  show_debug_message(String.fromCodePoint(0x1F600).length);
  try {
    String.fromCodePoint(1.5);
  } catch (e) {
    show_debug_message(e.name + ": " + e.message);
  }
  show_debug_message(String(undefined));
  show_debug_message(String());
}

function text() {
  show_debug_message("x".padStart(5, "ab"));
  show_debug_message("ab".padEnd(4) + "|");
  show_debug_message("ab".repeat(3));
  show_debug_message("ab".repeat(-1) === "");
  show_debug_message("  hi  ".trim() + "|");
  show_debug_message("Привет Σ".toUpperCase());
  show_debug_message("ABC".toLowerCase());
  show_debug_message("hello".startsWith("he"));
  show_debug_message("hello".endsWith("lo"));
  show_debug_message("hello".includes("ll", 3));
  show_debug_message("a".concat("b", 1));
  try {
    "ab".repeat(1073741824);
  } catch (e) {
    show_debug_message(e.name);
  }
}

units();
iterate();
statics();
text();
