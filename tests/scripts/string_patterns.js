// String's pattern members from scripts: match, matchAll, replace, search and split, with texts
// and with RegExps. The texts are ASCII, so byte offsets and unit indices agree. Positions are
// printed through String, as korvel keeps them as integers.
function replaceText() {
  show_debug_message("abcb".replace("b", "[$&]"));
  show_debug_message("abc".replace("b", "$$"));
  show_debug_message("abc".replace("b", "<$`|$'>"));
  show_debug_message("abc".replace("b", "$1"));
  show_debug_message("abc".replace("b", "x$"));
  show_debug_message("abc".replace("z", "-"));
  show_debug_message("abc".replace("", "-"));
  const seen = [];
  const out = "abc".replace("b", function (match, offset, whole) {
    seen.push(match, offset, whole);
    return "X";
  });
  show_debug_message(out);
  show_debug_message(seen);
}

function splitText() {
  show_debug_message("a,b,,c".split(","));
  show_debug_message("a,b,,c".split(",", 2));
  show_debug_message("a,b".split(",", 0));
  show_debug_message("a,b".split());
  show_debug_message("".split(","));
  show_debug_message("".split(""));
  show_debug_message("abc".split(""));
  show_debug_message("a::b::".split("::"));
}

function withRegExps() {
  show_debug_message("a1 b a2".match(/a\d/g));
  show_debug_message("abc".match(/z/g));
  const m = "xabc".match("b(c)");
  show_debug_message(m);
  show_debug_message(String(m.index));
  const g = /c/g;
  g.lastIndex = 3;
  show_debug_message(String("abcabc".search(g)));
  show_debug_message(String(g.lastIndex));
  show_debug_message(String("abc".search("z")));
  show_debug_message("a-b-c".replace(/-/g, "+"));
  show_debug_message("a-b-c".replace(/-/, "+"));
  show_debug_message("ab".replace(/(a)/, "[$10]"));
  show_debug_message("abcdefghijk".replace(/(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)/, "$10"));
  show_debug_message("john smith".replace(/(\w+)\s(\w+)/, "$2, $1"));
  show_debug_message("a1b22".replace(/\d+/g, function (d) { return "<" + d + ">"; }));
  show_debug_message("a,b".split(/,/));
  show_debug_message("a1b2c".split(/(\d)/));
  show_debug_message("a1b2c".split(/\d/, 2));
  const found = [];
  for (const match of "a1 a2 a3".matchAll(/a(\d)/g)) found.push(match[1] + "@" + String(match.index));
  show_debug_message(found);
  const strings = [];
  for (const match of "x.y.z".matchAll(".")) strings.push(match[0]);
  show_debug_message(strings.length);
}

function userExec() {
  const r = /a/;
  r.exec = function (s) { const m = ["custom " + s]; m.index = 0; return m; };
  show_debug_message("xyz".match(r)[0]);
  show_debug_message(String("xyz".search(r)));
}

replaceText();
splitText();
withRegExps();
userExec();
