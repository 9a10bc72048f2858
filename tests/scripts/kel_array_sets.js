// The array built-ins that search, deduplicate, join, reverse and shuffle, with their optional
// offset and length arguments.
function errorText(e) {
  return typeof e === "string" ? e : e.name + ": " + e.message;
}
function show(label, value) {
  show_debug_message([label, value]);
}
function table(cases) {
  for (let i = 0; i < cases.length; i++) {
    try {
      show(cases[i][0], cases[i][1]());
    } catch (e) {
      show_debug_message(cases[i][0] + " raised " + errorText(e));
    }
  }
}

show_debug_message("-- searches");
table([
  ["array_get_index within the fixed tolerance", () => array_get_index([1, 2.000001, "3"], 2)],
  ["array_get_index of a number against a string", () => array_get_index([1, 2, "3"], 3)],
  ["array_get_index of a missing value", () => array_get_index([1, 2], 9)],
  ["array_get_index with a length of 0", () => array_get_index([1, 2], 1, 0, 0)],
  ["array_get_index from an offset", () => array_get_index([7, 8, 7], 7, 1)],
  ["array_get_index backwards finds the last", () => array_get_index([7, 8, 7], 7, -1, -3)],
  ["array_get_index of an array finds only itself", () => array_get_index([[1], [1]], [1])],
  ["array_contains NaN", () => array_contains([NaN], NaN)],
  ["array_contains undefined", () => array_contains([1, undefined], undefined)],
  ["array_contains outside the range", () => array_contains([1, 2, 3], 1, 1)],
  ["array_contains with an undefined offset", () => array_contains([1], 1, undefined)],
  ["array_contains_ext any", () => array_contains_ext([1, 2, 3], [2, 9], false)],
  ["array_contains_ext all", () => array_contains_ext([1, 2, 3], [2, 9], true)],
  ["array_contains_ext none", () => array_contains_ext([1, 2, 3], [8, 9], false)],
  ["array_contains_ext all of []", () => array_contains_ext([1], [], true)],
  ["array_contains_ext any of []", () => array_contains_ext([1], [], false)],
  ["array_contains_ext within a range", () => array_contains_ext([1, 2, 3], [1, 3], true, 1)],
  ["array_contains_ext of values that are no array", () => array_contains_ext([1], 1, true)],
]);

show_debug_message("-- unique");
table([
  ["array_unique", () => array_unique([1, 1, 2, "2", 2])],
  ["array_unique keeps NaNs", () => array_unique([NaN, NaN])],
  ["array_unique of 0 and -0", () => array_unique([0, -0])],
  ["array_unique within the tolerance", () => array_unique([1, 1.000001, 1])],
  ["array_unique of a range", () => array_unique([1, 2, 2, 3, 3], 2)],
  ["array_unique backwards", () => array_unique([1, 2, 2, 3, 3], -1, -5)],
  ["array_unique of null", () => array_unique([1, null])],
]);
const uniqueInPlace = [
  [[3, 1, 3, 2, 1]],
  [[3, 1, 1, 2, 1], 1],
  [[1, 1, 2, 2], 3, -4],
];
for (let i = 0; i < uniqueInPlace.length; i++) {
  const c = uniqueInPlace[i];
  const count = array_unique_ext.apply(undefined, c);
  show("array_unique_ext count, array", [count, c[0]]);
}
const refused = [1, 1, null];
table([["array_unique_ext of null", () => array_unique_ext(refused)]]);
show("array_unique_ext wrote nothing before the error", refused);

show_debug_message("-- joins");
const inner = [2];
const joined = array_concat([1, inner], [3]);
inner[0] = "shared";
table([
  ["array_concat of nothing", () => array_concat()],
  ["array_concat shares nested arrays", () => joined],
  ["array_concat of three", () => array_concat([1], [], [2, 3])],
  ["array_concat of a non-array", () => array_concat([1], 5)],
  ["array_union of nothing", () => array_union()],
  ["array_union", () => array_union([3, 1], [1, 2], [2, 4])],
  ["array_union of a non-array", () => array_union([1], "x")],
  ["array_intersection", () => array_intersection([1, 2, 2, 3], [2, 3, 4], [3, 2])],
  ["array_intersection with nothing in common", () => array_intersection([1, 2], [3])],
  ["array_intersection of one array", () => array_intersection([1])],
  ["array_intersection of nothing", () => array_intersection()],
  ["array_intersection of a non-array", () => array_intersection([1], 2)],
  ["array_intersection needs every argument", () => array_intersection([1, 2, 3], [1, 2], [2, 1], [1])],
  ["array_intersection of repeated values", () => array_intersection([5, 5, 6], [6, 5, 5])],
]);

show_debug_message("-- reverse");
table([
  ["array_reverse", () => array_reverse([1, 2, 3, 4])],
  ["array_reverse of a range", () => array_reverse([1, 2, 3, 4], 1, 2)],
  ["array_reverse backwards", () => array_reverse([1, 2, 3, 4], 2, -2)],
  ["array_reverse of []", () => array_reverse([])],
]);
const reverseInPlace = [[[1, 2, 3, 4, 5]], [[1, 2, 3, 4, 5], 1, 3], [[1, 2, 3, 4], 3, -4], [[1, 2], 5]];
for (let i = 0; i < reverseInPlace.length; i++) {
  const c = reverseInPlace[i];
  const count = array_reverse_ext.apply(undefined, c);
  show("array_reverse_ext count, array", [count, c[0]]);
}

show_debug_message("-- shuffle");
const deck = [1, 2, 3, 4, 5, 6, 7, 8];
const shuffled = array_shuffle(deck);
// The generator starts from seed 0 in every run, so the first shuffle is always the same.
show("array_shuffle from the start-up seed", shuffled);
show("array_shuffle keeps the source", deck);
show("array_shuffle holds the same elements", array_equals(array_sort_copy(shuffled), deck));
show("array_shuffle of []", array_shuffle([]));
show("array_shuffle of a backward range", array_sort_copy(array_shuffle(deck, 5, -3)));
const part = [1, 2, 3, 4, 5];
const returned = array_shuffle_ext(part, 2, -2);
show("array_shuffle_ext returns its array", returned === part);
show("array_shuffle_ext moves only positions 1 and 2",
  [part[0], part[3], part[4], array_sort_copy([part[1], part[2]])]);

function array_sort_copy(a) {
  const c = array_concat(a);
  array_sort(c, true);
  return c;
}
