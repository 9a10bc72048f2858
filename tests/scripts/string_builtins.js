// The string built-ins as scripts call them: tables of calls with the results they must give.
// Only mismatches print, each naming its call, so the expected output is the section lines alone.
function same(a, b) {
  if (Array.isArray(a) || Array.isArray(b)) {
    if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (!same(a[i], b[i])) return false;
    return true;
  }
  return a === b;
}

function check(section, cases) {
  show_debug_message(section);
  for (let i = 0; i < cases.length; i++) {
    const c = cases[i];
    let got;
    try {
      got = c[1]();
    } catch (e) {
      got = ["raised", typeof e === "string" ? e : e.message];
    }
    if (!same(got, c[2])) show_debug_message(["MISMATCH", c[0], got, c[2]]);
  }
}

const CR = chr(13), LF = chr(10);

check("characters and bytes", [
  ["length of é", () => string_length("é"), 1],
  ["byte length of é", () => string_byte_length("é"), 2],
  ["byte 1 of é", () => string_byte_at("é", 1), 195],
  ["byte 2 of é", () => string_byte_at("é", 2), 169],
  ["byte past the end is the last", () => string_byte_at("é", 7), 169],
  ["byte of the empty string", () => string_byte_at("", 1), 0],
  ["char at 0", () => string_char_at("abc", 0), "a"],
  ["char at -5", () => string_char_at("abc", -5), "a"],
  ["char past the end", () => string_char_at("abc", 4), ""],
  ["char at 2 of αβγ", () => string_char_at("αβγ", 2), "β"],
  ["ord past the end", () => string_ord_at("abc", 4), -1],
  ["ord at 3 of αβγ", () => string_ord_at("αβγ", 3), 947],
  ["ord of the empty string", () => ord(""), 0],
  ["ord of é", () => ord("é"), 233],
  ["length of a number", () => string_length(12.5), 5],
]);

check("search", [
  ["pos of the empty string", () => string_pos("", "abc"), 0],
  ["last pos of the empty string", () => string_last_pos("", "abc"), 3],
  ["count of the empty string", () => string_count("", "abc"), 3],
  ["pos of γ", () => string_pos("γ", "αβγ"), 3],
  ["pos in the empty string", () => string_pos("a", ""), 0],
  ["pos_ext from 3", () => string_pos_ext("b", "abcb", 3), 4],
  ["pos_ext from -1", () => string_pos_ext("b", "abcb", -1), 0],
  ["pos_ext from 0", () => string_pos_ext("b", "abcb", 0), 2],
  ["pos_ext of the empty string past the end", () => string_pos_ext("", "abc", 9), 4],
  ["pos_ext counts characters", () => string_pos_ext("é", "éaéa", 2), 3],
  ["last_pos_ext from 3", () => string_last_pos_ext("b", "abcb", 3), 2],
  ["last_pos_ext from 0", () => string_last_pos_ext("a", "abc", 0), 1],
  ["last_pos_ext from 10", () => string_last_pos_ext("c", "abc", 10), 3],
  ["last_pos_ext from -1", () => string_last_pos_ext("a", "abc", -1), 0],
  ["last_pos_ext over characters", () => string_last_pos_ext("é", "éaéa", 2), 1],
  ["last pos", () => string_last_pos("ab", "abcabc"), 4],
  ["last pos over characters", () => string_last_pos("é", "aéaé"), 4],
  ["overlapping count", () => string_count("aa", "aaaa"), 3],
  ["count over characters", () => string_count("é", "éaé"), 2],
  ["starts with nothing", () => string_starts_with("abc", ""), true],
  ["ends with nothing", () => string_ends_with("abc", ""), true],
  ["ends with a longer text", () => string_ends_with("bc", "abc"), false],
  ["starts with", () => string_starts_with("αβγ", "αβ"), true],
  ["ends with", () => string_ends_with("αβγ", "βγ"), true],
]);

check("editing", [
  ["copy from 0", () => string_copy("hello", 0, 2), "he"],
  ["copy from 1", () => string_copy("hello", 1, 2), "he"],
  ["copy past the end", () => string_copy("hello", 4, 10), "lo"],
  ["copy from 6", () => string_copy("hello", 6, 1), ""],
  ["copy from 60", () => string_copy("hello", 60, 1), ""],
  ["copy of 0", () => string_copy("hello", 1, 0), ""],
  ["copy of -3", () => string_copy("hello", 1, -3), ""],
  ["copy over characters", () => string_copy("αβγδ", 2, 2), "βγ"],
  ["delete 2, 2", () => string_delete("hello", 2, 2), "hlo"],
  ["delete -1, 1", () => string_delete("hello", -1, 1), "hell"],
  ["delete 3, -2", () => string_delete("hello", 3, -2), "hlo"],
  ["delete 9, -2", () => string_delete("hello", 9, -2), "hello"],
  ["delete over characters", () => string_delete("αβγ", 2, 1), "αγ"],
  ["insert at 1", () => string_insert("XY", "abc", 1), "XYabc"],
  ["insert at 2", () => string_insert("XY", "abc", 2), "aXYbc"],
  ["insert at 4", () => string_insert("XY", "abc", 4), "abcXY"],
  ["insert at 40", () => string_insert("XY", "abc", 40), "abcXY"],
  ["insert at 0", () => string_insert("XY", "abc", 0), "XYabc"],
  ["insert at -2", () => string_insert("XY", "abc", -2), "XYabc"],
  ["set byte 2 to 0", () => string_set_byte_at("abc", 2, 0), "a"],
  ["set byte 2 to 321", () => string_set_byte_at("abc", 2, 321), "aAc"],
  ["set byte 0", () => string_set_byte_at("abc", 0, 65), ["raised", "string_set_byte_at : index beyond end of string"]],
  ["set byte 4", () => string_set_byte_at("abc", 4, 65), ["raised", "string_set_byte_at : index beyond end of string"]],
  ["replace", () => string_replace("a.b.c", ".", "-"), "a-b.c"],
  ["replace all", () => string_replace_all("a.b.c", ".", "-"), "a-b-c"],
  ["replace nothing", () => string_replace_all("abc", "", "-"), "abc"],
  ["replace without growth", () => string_replace_all("aa", "a", "aa"), "aaaa"],
  ["replace does not overlap", () => string_replace_all("aaa", "aa", "b"), "ba"],
  ["replace over characters", () => string_replace_all("éaé", "é", "e"), "eae"],
  ["repeat 3", () => string_repeat("ab", 3), "ababab"],
  ["repeat 0", () => string_repeat("ab", 0), ""],
  ["repeat -1", () => string_repeat("ab", -1), ""],
  ["letters", () => string_letters("a1-Bé2"), "aB"],
  ["digits", () => string_digits("a1-Bé2"), "12"],
  ["letters and digits", () => string_lettersdigits("a1-Bé2"), "a1B2"],
  ["hash", () => string_hash_to_newline("a#b"), "a" + CR + LF + "b"],
  ["escaped hash", () => string_hash_to_newline("a\\#b"), "a\\#b"],
  ["hash after an escaped x", () => string_hash_to_newline("a\\x#"), "a\\x" + CR + LF],
  ["hash of a number", () => string_hash_to_newline(12), "12"],
  ["chr 65", () => chr(65), "A"],
  ["chr 233", () => chr(233), "é"],
  ["chr 0", () => chr(0), ""],
  ["chr -191", () => chr(-191), "A"],
  ["chr -128", () => chr(-128), ""],
  ["chr above the planes", () => string_byte_length(chr(0x1F600)), 4],
  ["ansi 321", () => ansi_char(321), "A"],
  ["ansi 0", () => ansi_char(0), ""],
  ["ansi 233 is one byte", () => string_byte_length(ansi_char(233)), 1],
]);

check("case", [
  ["lower", () => string_lower("ABC-1"), "abc-1"],
  ["upper", () => string_upper("abc-1"), "ABC-1"],
  ["upper é", () => string_upper("é"), "É"],
  ["lower Σ", () => string_lower("ΑΒΣ"), "αβσ"],
  ["past the plane stays", () => string_upper(chr(0x10428)), chr(0x10428)],
]);

check("formatting", [
  ["3.14159 in 3.2", () => string_format(3.14159, 3, 2), "  3.14"],
  ["12345 in 2.0", () => string_format(12345, 2, 0), "12345"],
  ["-1.5 in 0.1", () => string_format(-1.5, 0, 1), "-1.5"],
  ["a string passes", () => string_format("abc", 9, 9), "abc"],
  ["a string passes unconverted", () => string_format("abc", undefined, undefined), "abc"],
  ["rounding", () => string_format(2.5, 1, 0), "2"],
  ["negative decimals", () => string_format(7.25, 2, -3), " 7"],
  ["wide", () => string_length(string_format(1, 300, 0)), 300],
]);

const SPACES = " " + chr(9) + chr(0xA0) + chr(0x3000);
check("trimming", [
  ["white space", () => string_trim(SPACES + "in ner" + SPACES), "in ner"],
  ["start", () => string_trim_start("  ab"), "ab"],
  ["start leaves the bytes", () => string_byte_length(string_trim_start("  ab")), 2],
  ["end", () => string_trim_end("ab \t"), "ab"],
  ["all space", () => string_trim("   "), ""],
  ["end with a list", () => string_trim_end("xxabxx", ["x"]), "xxab"],
  ["a list with a number", () => string_trim_end("xxabxx", ["x", 7]), "xxabxx"],
  ["empty elements are ignored", () => string_trim("xxabxx", ["", "x"]), "ab"],
  ["pieces repeat", () => string_trim_start("abaabc", ["ab", "a"]), "c"],
  ["an empty list", () => string_trim(" a ", []), " a "],
  ["not a list", () => string_trim(" a ", 3), ["raised", "argument 'substr' was invalid in call to 'string_trim': TypeError: type error"]],
]);

check("splitting", [
  ["split", () => string_split("a,b,,c", ","), ["a", "b", "", "c"]],
  ["split removing empty", () => string_split("a,b,,c", ",", true), ["a", "b", "c"]],
  ["split once", () => string_split("a,b,,c", ",", false, 1), ["a", "b,,c"]],
  ["split never", () => string_split("a,b,,c", ",", false, 0), ["a,b,,c"]],
  ["split the empty string", () => string_split("", ","), [""]],
  ["split the empty string removing empty", () => string_split("", ",", true), []],
  ["split by nothing", () => string_split("abc", ""), ["abc"]],
  ["a dropped piece uses its split", () => string_split(",,a", ",", true, 1), [",a"]],
  ["split over characters", () => string_split("αéβéγ", "é"), ["α", "β", "γ"]],
  ["split_ext", () => string_split_ext("a-b_c", ["-", "_"]), ["a", "b", "c"]],
  ["split_ext earlier wins", () => string_split_ext("abc", ["a", "ab"]), ["", "bc"]],
  ["split_ext without delimiters", () => string_split_ext("abc", []), ["abc"]],
  ["split_ext of nothing removing empty", () => string_split_ext("", [], true), []],
  ["split_ext never", () => string_split_ext("a-b", ["-"], false, -1), ["a-b"]],
  ["split_ext by numbers", () => string_split_ext("a1b2c", [1, 2]), ["a", "b", "c"]],
]);

check("joining", [
  ["join", () => string_join("-", 1, 2, "x"), "1-2-x"],
  ["join nothing", () => string_join("-"), ""],
  ["join_ext backwards", () => string_join_ext(",", ["a", "b", "c", "d"], -1, -2), "d,c"],
  ["join_ext run", () => string_join_ext(",", ["a", "b", "c", "d"], 1, 2), "b,c"],
  ["join_ext whole", () => string_join_ext("+", ["a", true, undefined]), "a+1+undefined"],
  ["join_ext of a non-array", () => string_join_ext(",", "abc"), ["raised", "argument 'strs' was invalid in call to 'string_join_ext': TypeError: type error"]],
  ["concat nothing", () => string_concat(), ""],
  ["concat", () => string_concat("a", 1, null), "a1null"],
  ["concat_ext", () => string_concat_ext(["a", "b", "c"], 1), "bc"],
  ["concat_ext backwards", () => string_concat_ext(["a", "b", "c"], 2, -5), "cba"],
]);

function visits(str, offset, length) {
  const seen = [];
  const record = (c, i) => { seen.push(c); seen.push(i); };
  if (offset === undefined) string_foreach(str, record);
  else if (length === undefined) string_foreach(str, record, offset);
  else string_foreach(str, record, offset, length);
  return seen;
}

// The callback makes garbage, so collections run inside it under KORVEL_GC_STRESS=1; the text that
// string_foreach made from a number must outlive them.
function churn() {
  let t = 0;
  for (let i = 0; i < 200; i++) t += [i, { i: i }].length;
  return t;
}
function collectAll(value) {
  const seen = [];
  string_foreach(value, (c, i) => { churn(); seen.push(c); });
  return string_concat_ext(seen);
}

check("iteration", [
  ["a converted text outlives collections", () => collectAll(1234567), "1234567"],
  ["every character", () => visits("abc"), ["a", 1, "b", 2, "c", 3]],
  ["backwards from 3", () => visits("abc", 3, -2), ["c", 3, "b", 2]],
  ["from 0", () => visits("abc", 0, 2), ["a", 1, "b", 2]],
  ["from 2", () => visits("αβγ", 2), ["β", 2, "γ", 3]],
  ["backwards from past the end", () => visits("ab", 9, -9), ["b", 2, "a", 1]],
  ["the empty string", () => visits(""), []],
  ["not a function", () => string_foreach("a", 3), ["raised", "argument 'f' was invalid in call to 'string_foreach': TypeError: expected function"]],
]);

check("argument errors", [
  ["too few", () => string_copy("a", 1), ["raised", "at least 3 arguments required in call to 'string_copy', got 2"]],
  ["unset text", () => string_length(), ["raised", "at least 1 argument required in call to 'string_length', got 0"]],
]);
