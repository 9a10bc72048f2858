// array_equals and array_sort: comparison within the comparison epsilon, arrays that hold
// themselves, deep nesting, the default order and script comparators that make garbage.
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
function garbage(n) {
  let t = 0;
  for (let i = 0; i < n; i++) t += [i, { i: i }][0];
  return t;
}

show_debug_message("-- equals");
const equalsCases = [
  ["nested, within the epsilon", [1, [2, "3"]], [1.000001, [2, 3]]],
  ["two empty arrays", [], []],
  ["different lengths", [1, 2], [1, 2, 3]],
  ["different nested lengths", [[1]], [[1, 2]]],
  ["an array against a number", [[1]], [1]],
  ["undefined against undefined", [undefined], [undefined]],
  ["NaN against NaN", [NaN], [NaN]],
  ["beyond the epsilon", [1], [1.0001]],
  ["a string that begins with the number", ["12px"], [12]],
  ["int32 and number", [1 | 0], [1]],
];
for (let i = 0; i < equalsCases.length; i++) {
  const c = equalsCases[i];
  attempt("array_equals " + c[0], () => array_equals(c[1], c[2]));
}
{
  // The thread's epsilon decides; without math_set_epsilon the default 0.00001 stands.
  attempt("array_equals at 0.00001 apart", () => array_equals([1], [1.00001]));
}
const self1 = [1];
array_push(self1, self1);
const self2 = [1];
array_push(self2, self2);
attempt("array_equals of two arrays that hold themselves", () => array_equals(self1, self2));
attempt("array_equals of an array that holds itself with itself", () => array_equals(self1, self1));
const other = [2];
array_push(other, other);
attempt("array_equals of self-holding arrays that differ", () => array_equals(self1, other));
const loopA = [0, undefined];
const loopB = [0, loopA];
loopA[1] = loopB;
attempt("array_equals of two arrays that hold each other", () => array_equals(loopA, loopB));
attempt("array_equals of a non-array", () => array_equals([1], 1));

show_debug_message("-- default order");
const sortCases = [
  ["ascending with undefined", [3, 1, undefined, 2], true],
  ["descending with undefined", [3, 1, undefined, 2], false],
  ["strings by their bytes", ["b", "a", "B"], true],
  ["numbers and a numeric string", [2, "10", 1], true],
  ["int32, booleans and numbers", [2.5, 1 | 0, true, 0], true],
  ["an empty array", [], true],
  ["one element", [5], false],
  ["a truthy number", [1, 3, 2], 1],
  ["a number below 0.5 is false", [1, 3, 2], 0.4],
];
for (let i = 0; i < sortCases.length; i++) {
  const c = sortCases[i];
  array_sort(c[1], c[2]);
  show("array_sort " + c[0], c[1]);
}
const holes = [];
holes[4] = 1;
holes[1] = 5;
array_sort(holes, true);
show("array_sort of holes puts them last", holes);
const unsortable = [3, 1, 2];
attempt("array_sort with an array as the order", () => array_sort(unsortable, [1]));
show("the array was sorted ascending before the error", unsortable);
const big = [];
for (let i = 0; i < 6000; i++) big.push((i * 7919) % 6000);
array_sort(big, true);
let ordered = true;
for (let i = 1; i < big.length; i++) if (big[i - 1] > big[i]) ordered = false;
show("a sparse array of 6000 sorts", [ordered, big[0], big[5999]]);

show_debug_message("-- comparators");
const people = [
  { name: "c", age: 3 },
  { name: "a", age: 1 },
  { name: "e", age: 5 },
  { name: "b", age: 2 },
  { name: "d", age: 4 },
];
array_sort(people, function (x, y) {
  garbage(50);
  return x.age - y.age;
});
show("by age, with garbage made in every call", array_map(people, function (p) { return p.name; }));
const descending = [1, 5, 2, 4, 3];
array_sort(descending, function (x, y) { return y - x; });
show("a descending comparator", descending);
const comparatorResults = [
  ["0.5 counts as equal", 0.5],
  ["a string counts as equal", "1"],
  ["undefined counts as equal", undefined],
];
for (let i = 0; i < comparatorResults.length; i++) {
  const r = comparatorResults[i][1];
  let compared = 0;
  const a = [2, 1];
  array_sort(a, function () {
    compared++;
    return r;
  });
  show("a comparator result of " + comparatorResults[i][0], [a, compared]);
}
const withUndefined = [undefined, 2, undefined, 1];
array_sort(withUndefined, function (x, y) {
  if (x === undefined || y === undefined) throw "undefined reached the comparator";
  return x - y;
});
show("undefined never reaches a comparator", withUndefined);
const thisSeen = [];
const holder = { tag: "holder" };
array_sort.call(holder, [2, 1], function () {
  thisSeen.push(this.tag);
  return 0;
});
const bound = { tag: "bound" };
array_sort.call(holder, [2, 1], function () {
  thisSeen.push(this.tag);
  return 0;
}.bind(bound));
show("the comparator runs with the caller's self unless it is bound", thisSeen);
attempt("an error in the comparator passes through", () =>
  array_sort([1, 2, 3], function () {
    throw "stop";
  }));
const shrinking = [5, 4, 3, 2, 1];
array_sort(shrinking, function (x, y) {
  if (shrinking.length > 2) array_pop(shrinking);
  return x - y;
});
show("a comparator that shortens the array stays within it", array_length(shrinking) >= 2);
let nested = 0;
array_sort([3, 1, 2], function (x, y) {
  if (nested++ < 3) {
    const inner = [[9, 8], [7, 6]];
    array_sort(inner, function (p, q) {
      garbage(20);
      return p[0] - q[0];
    });
  }
  return x - y;
});
show("a comparator may sort other arrays", nested > 0);
