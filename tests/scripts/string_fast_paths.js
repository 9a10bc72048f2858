// Strings read in place: unit reads, length, members read through String.prototype, the ASCII
// paths of the case, trim and search members, and the compares that meet strings and lengths.
// Every line is one case: its label, then the values as text.
function out(label, values) {
  show_debug_message(label + ": " + values.map((v) => typeof v === "string" ? "\"" + v + "\"" : String(v)).join(" "));
}

function unit(s, i) { return s[i]; }
function code(s, i) { return s.charCodeAt(i); }
function len(x) { return x.length; }
function foo(s) { return s.foo; }

function run() {
  out("units", [unit("abc", 0), unit("abc", 2), unit("abc", 3), unit("abc", -1), unit("abc", 1.5), unit("abc", -0),  unit("é😀", 0), unit("é😀", 1).charCodeAt(0), unit("é😀", 2).charCodeAt(0), unit("abc", "1")]);
  out("codes", [code("abc", 0), code("abc", 2), code("abc", 3), code("abc", -1), code("abc", 1.7), code("abc", "2"),
    "abc".charCodeAt(), code("é😀", 0), code("é😀", 1), code("é😀", 2),
    String.prototype.charCodeAt.call(123, 1)]);
  out("charAt", ["abc".charAt(1), "abc".charAt(3), "abc".charAt(0.9), "é😀".charAt(2).charCodeAt(0)]);
  out("lengths", [len("abc"), len(""), len("é😀"), len([1, 2]), len({ length: 7 }), len("abc")]);
  out("fromCharCode", [String.fromCharCode(65), String.fromCharCode(65.9), String.fromCharCode("66"),  String.fromCharCode(0x1F600).charCodeAt(0), String.fromCharCode(0xD83D).charCodeAt(0),
    String.fromCharCode(233), String.fromCharCode(72, 105)]);
  // A unit 0 is a unit like any other: counted, read and walked over, in ASCII and other text.
  const zero = String.fromCharCode(0);
  const inner = String.fromCharCode(0x41, 0, 0x42);
  out("zero units", [len(zero), zero.length, code(zero, 0), len(inner), code(inner, 2), unit(inner, 1).length,
    len("é" + zero + "b"), code("é" + zero + "b", 2), [...inner].length]);

  // The members a site read before follow String.prototype's changes.
  const before = [foo("x")];
  String.prototype.foo = 5;
  before.push(foo("x"));
  String.prototype.foo = 6;
  before.push(foo("x"));
  Object.defineProperty(String.prototype, "foo", { get() { return "got"; }, configurable: true });
  before.push(foo("xy"));
  delete String.prototype.foo;
  before.push(foo("x"));
  out("member changes", before);

  const saved = String.prototype.charCodeAt;
  String.prototype.charCodeAt = function (i) { return -i; };
  const replaced = code("abc", 2);
  String.prototype.charCodeAt = saved.bind("xyz");
  const bound = code("abc", 1);
  String.prototype.charCodeAt = saved;
  out("replaced member", [replaced, bound, code("abc", 1)]);

  // Lengths are int32 values compared with numbers.
  const n = "abc".length;
  out("length compares", [n < 3.5, n === 3, 2.5 < n, n <= 3, n > 3, n >= 2.999999, n < NaN, n !== NaN, n === NaN, NaN >= n]);
  const o = {};
  out("object and number", [o === 1, o !== 1, 0 === o, o === o]);
  out("string order", ["a" < "b", "b" < "a", "" === "", "" < "a", "ab" < "ac", "ab" === "ab", "é" > "z"]);

  out("case", ["MiXeD 123".toLowerCase(), "MiXeD 123".toUpperCase(), "@[`{".toLowerCase(), "@[`{".toUpperCase(),
    "ÄbC".toLowerCase(), "abc".toLowerCase()]);
  out("trim", ["  a b  ".trim(), "\t\n\v\f\r x \r\n".trim(), "".trim(), "   ".trim(), "\u00a0x\u00a0".trim(),
    "  a  ".trimStart(), "  a  ".trimEnd(), "abc".trim()]);
  // A negative position finds nothing, even an empty text (unlike a plain clamp to 0).
  out("lastIndexOf", ["abcabc".lastIndexOf("c"), "abcabc".lastIndexOf("c", 4), "abc".lastIndexOf("", -5),
    "abc".lastIndexOf("", 10), "abc".lastIndexOf("d"), "abcabc".lastIndexOf("abc", -1), "abcabc".lastIndexOf("b", NaN),
    "éaé".lastIndexOf("é"), "éaé".lastIndexOf("", -1), "abc".lastIndexOf("abcd")]);

  const plain = "a,b".replace(",", "+");
  out("patterns", [plain, "a,b".split(",").join("|")]);
}

run();
