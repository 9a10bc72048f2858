// Numbers no index can be (NaN, the infinities, 1e300) through every integer and range argument
// of the array built-ins, and lengths they would have to fill one by one beyond their bound.
function errorText(e) {
  return typeof e === "string" ? e : e.name + ": " + e.message;
}
function show(label, value) {
  show_debug_message([label, value]);
}
function attempt(label, f) {
  try {
    show(label, f());
  } catch (e) {
    show_debug_message(label + " raised " + errorText(e));
  }
}
const wild = [
  ["NaN", NaN],
  ["Infinity", Infinity],
  ["-Infinity", -Infinity],
  ["1e300", 1e300],
  ["-1e300", -1e300],
];
const identity = function (v) {
  return v;
};
// Each: a name and a call taking the wild number x, returning what to show.
const calls = [
  ["array_create", (x) => array_create(x, 1)],
  ["array_create_ext", (x) => array_create_ext(x, identity)],
  ["array_get", (x) => array_get([1, 2], x)],
  ["array_set", (x) => { const a = [1, 2]; array_set(a, x, 9); return a; }],
  ["array_length_2d", (x) => array_length_2d([[1, 2]], x)],
  ["array_insert", (x) => { const a = [1, 2]; array_insert(a, x, 9); return a; }],
  ["array_delete index", (x) => { const a = [1, 2, 3]; array_delete(a, x, 1); return a; }],
  ["array_delete count", (x) => { const a = [1, 2, 3]; array_delete(a, 1, x); return a; }],
  ["array_resize", (x) => { const a = [1, 2]; array_resize(a, x); return a; }],
  ["array_copy dest_index", (x) => { const a = [1, 2]; array_copy(a, x, [7, 8], 0, 2); return a; }],
  ["array_copy src_index", (x) => { const a = [1, 2]; array_copy(a, 0, [7, 8], x, 2); return a; }],
  ["array_copy length", (x) => { const a = [1, 2]; array_copy(a, 0, [7, 8], 0, x); return a; }],
  ["array_get_index offset", (x) => array_get_index([1, 2, 1], 1, x)],
  ["array_get_index length", (x) => array_get_index([1, 2, 1], 1, 1, x)],
  ["array_contains_ext offset", (x) => array_contains_ext([1, 2], [2], true, x)],
  ["array_unique length", (x) => array_unique([1, 1, 2], 0, x)],
  ["array_unique_ext offset", (x) => array_unique_ext([1, 1, 2], x)],
  ["array_reverse length", (x) => array_reverse([1, 2, 3], 2, x)],
  ["array_reverse_ext offset", (x) => array_reverse_ext([1, 2, 3], x)],
  ["array_shuffle length", (x) => array_length(array_shuffle([1, 2, 3], 0, x))],
  ["array_shuffle_ext offset", (x) => array_length(array_shuffle_ext([1, 2, 3], x))],
  ["array_find_index offset", (x) => array_find_index([1, 2], identity, x)],
  ["array_reduce length", (x) => array_reduce([1, 2], function (a, v) { return a + v; }, 0, 0, x)],
  ["array_map length", (x) => array_map([1, 2], identity, 0, x)],
  ["array_filter_ext offset", (x) => array_filter_ext([1, 2], identity, x)],
];
for (let i = 0; i < calls.length; i++) {
  for (let j = 0; j < wild.length; j++) attempt(calls[i][0] + " of " + wild[j][0], () => calls[i][1](wild[j][1]));
}

show_debug_message("-- lengths beyond the bound");
const big = 2147483647;
attempt("array_create", () => array_create(big));
attempt("array_create_ext", () => array_create_ext(big, function () { throw "called"; }));
const a = [1, 2];
attempt("array_resize", () => array_resize(a, big));
attempt("array_insert", () => array_insert(a, big, 3));
attempt("array_copy", () => array_copy(a, big, [1], 0, 1));
show("the array is unchanged", a);
const long = [];
array_set(long, big, "last");
show("array_set far past the end makes a long array", array_length(long));
attempt("array_concat of it", () => array_concat(long));
attempt("array_insert into it", () => array_insert(long, 0, 1));
show("array_get_index searches its addressable part", array_get_index(long, "last", -1, -3));
show("array_last", array_last(long));
