// The array built-ins that make arrays, read and write elements, and change arrays in place.
// Int32 values print without a fraction (0), numbers with one (0.0). Each line shows a label and
// what the call gave, as an array, since a string and a number do not add.
function errorText(e) {
  return typeof e === "string" ? e : e.name + ": " + e.message;
}
function attempt(label, f) {
  try {
    show_debug_message([label, f()]);
  } catch (e) {
    show_debug_message(label + " raised " + errorText(e));
  }
}
// Each case: a label and a function that returns what to print.
function table(cases) {
  for (let i = 0; i < cases.length; i++) attempt(cases[i][0], cases[i][1]);
}
function show(label, value) {
  show_debug_message([label, value]);
}
function fresh() {
  return [0, 1, 2, 3, 4];
}

show_debug_message("-- lengths");
table([
  ["array_length of a number", () => array_length(5)],
  ["array_length of a string", () => array_length("abc")],
  ["array_length of undefined", () => array_length(undefined)],
  ["array_length of [1,2,3]", () => array_length([1, 2, 3])],
  ["array_length_1d", () => array_length_1d([1, 2])],
  ["array_height_2d", () => array_height_2d([[1], [2], [3]])],
  ["array_length_2d past the end", () => array_length_2d([1, 2, 3], 5)],
  ["array_length_2d of a nested array", () => array_length_2d([[1, 2], [3]], 1)],
  ["array_length_2d of a non-array element", () => array_length_2d([[1, 2], 7], 1)],
  ["array_length_2d of a non-array", () => array_length_2d("x", 0)],
]);

show_debug_message("-- creation");
table([
  ["array_create(3)", () => array_create(3)],
  ["array_create(2, \"x\")", () => array_create(2, "x")],
  ["array_create(-2, \"x\")", () => array_create(-2, "x")],
  ["array_create(0)", () => array_create(0)],
  ["array_create(2, undefined) keeps undefined", () => array_create(2, undefined)],
  ["array_create of a big array", () => array_length(array_create(5000, 1))],
]);
let calls = [];
const made = array_create_ext(3, function (i) {
  calls.push(i);
  return i * 10;
});
show("array_create_ext(3), then its calls", [made, calls]);
calls = [];
array_create_ext(0, function (i) {
  calls.push(i);
});
show("array_create_ext(0) calls", calls.length);
table([
  ["array_create_ext(-1) before any call", () => array_create_ext(-1, function () { calls.push("x"); })],
  ["array_create_ext with no function", () => array_create_ext(2, 5)],
]);
show("calls", calls.length);

show_debug_message("-- single elements");
table([
  ["array_get(a, 1)", () => array_get([5, 6, 7], 1)],
  ["array_get(a, -1)", () => array_get([5, 6, 7], -1)],
  ["array_get(a, 2.9)", () => array_get([5, 6, 7], 2.9)],
  ["array_get(a, 3)", () => array_get([5, 6, 7], 3)],
  ["array_get of a non-array", () => array_get(5, 0)],
  ["array_first", () => array_first([5, 6, 7])],
  ["array_last", () => array_last([5, 6, 7])],
  ["array_first of []", () => array_first([])],
  ["array_last of []", () => array_last([])],
]);
let s = [1, 2];
array_set(s, -1, 9);
show("array_set(a, -1)", s);
s = array_create(0);
array_set(s, 3, "v");
show("array_set(empty, 3)", s);
s = array_create(0);
array_set(s, 5000, "v");
show("array_set(empty, 5000): length, [0], [4999], [5000]", [array_length(s), array_get(s, 0), array_get(s, 4999), array_get(s, 5000)]);
s = [];
array_set(s, 2, "v");
show("array_set on an ES array fills undefined", s);
const frozen = Object.freeze([1]);
array_set(frozen, 3, 9);
array_push(frozen, 9);
show("a frozen array stays", frozen);

show_debug_message("-- push, pop, shift");
s = [1];
array_push(s, 2, "three", [4]);
show("array_push", s);
array_push(s);
show("array_push of nothing", s);
show("array_pop, then what is left", [array_pop(s), s]);
show("array_shift, then what is left", [array_shift(s), s]);
s = [];
show("array_pop of [], then the length", [array_pop(s), array_length(s)]);
show("array_shift of [], then the length", [array_shift(s), array_length(s)]);

show_debug_message("-- insert");
const insertCases = [
  [[1, 2, 3], 1, ["x"]],
  [[1, 2, 3], -1, ["x"]],
  [[1, 2], 5, ["x"]],
  [[1, 2, 3], NaN, ["x"]],
  [[1, 2, 3], -10, ["x"]],
  [[1, 2, 3], 3, ["x", "y"]],
  [[1, 2, 3], 0, ["x", "y", "z"]],
  [[1, 2, 3], 1.9, ["x"]],
];
for (let i = 0; i < insertCases.length; i++) {
  const c = insertCases[i];
  const args = [c[0], c[1]].concat(c[2]);
  array_insert.apply(undefined, args);
  show(["array_insert at, values", c[1], c[2]], c[0]);
}
table([["array_insert with no value", () => array_insert([1], 0)]]);

show_debug_message("-- delete");
const deleteCases = [
  [1, 2],
  [3, -2],
  [-1, 1],
  [2, 100],
  [9, -2],
  [9, -10],
  [0, 0],
  [7, 1],
  [-9, 2],
  [NaN, 1],
  [1, NaN],
  [0, Infinity],
  [4, -Infinity],
];
for (let i = 0; i < deleteCases.length; i++) {
  const a = fresh();
  array_delete(a, deleteCases[i][0], deleteCases[i][1]);
  show(["array_delete index, count", deleteCases[i][0], deleteCases[i][1]], a);
}

show_debug_message("-- resize");
const resizeCases = [8, 2, 5, 0, -3];
for (let i = 0; i < resizeCases.length; i++) {
  const a = fresh();
  array_resize(a, resizeCases[i]);
  show(["array_resize", resizeCases[i]], [a, array_length(a)]);
}
s = [1];
array_resize(s, 5000);
show("array_resize to 5000: [0], [4999], length", [array_get(s, 0), array_get(s, 4999), array_length(s)]);

show_debug_message("-- copy");
const copyCases = [
  ["a whole source", [], 0, [1, 2, 3], 0, 3],
  ["a negative length copies only s[0]", [], 0, [1, 2, 3], 0, -1],
  ["backwards from 2", [9, 9, 9, 9], 0, [1, 2, 3], 2, -3],
  ["past dest's end fills int32 0", [], 4, [1, 2], 0, 2],
  ["into the middle", [7, 7, 7, 7, 7], 1, [1, 2], 0, 2],
  ["a negative dest index counts from the end", [7, 7, 7, 7], -2, [1, 2, 3], 0, 3],
  ["dest positions below 0 are skipped", [7, 7], -4, [1, 2, 3, 4, 5], 0, 5],
  ["a count of 0 copies nothing", [7], 0, [1, 2], 0, 0],
  ["a source offset past the end", [7], 0, [1, 2], 5, 2],
];
for (let i = 0; i < copyCases.length; i++) {
  const c = copyCases[i];
  array_copy(c[1], c[2], c[3], c[4], c[5]);
  show("array_copy " + c[0], c[1]);
}
s = [1, 2, 3, 4, 5];
array_copy(s, 2, s, 0, 3);
show("array_copy within one array, forward", s);
s = [1, 2, 3, 4, 5];
array_copy(s, 0, s, 1, 4);
show("array_copy within one array, backward", s);
