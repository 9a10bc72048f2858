// The array built-ins that call a script function per element: their walks over ranges, the
// tests' boolean reading, the self the function runs with, changes the function makes while the
// walk goes on, and garbage made inside every call (collections run there under KORVEL_GC_STRESS=1).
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
function garbage(n) {
  let t = 0;
  for (let i = 0; i < n; i++) t += [i, { i: i }][0];
  return t;
}
const above5 = function (v) {
  return v > 5;
};
const even = function (v) {
  return v % 2 == 0;
};
const odd = function (v) {
  return v % 2 == 1;
};
const double = function (v) {
  return v * 2;
};
const sum = function (a, v) {
  return a + v;
};
let visits = [];
function visiting(result) {
  return function (v, i) {
    visits.push(i);
    return result;
  };
}

show_debug_message("-- walks");
table([
  ["array_find_index", () => array_find_index([5, 6, 7], above5)],
  ["array_find_index from offset -1", () => array_find_index([5, 6, 7], above5, -1)],
  ["array_find_index backwards from 2", () => array_find_index([5, 6, 7], above5, 2, -3)],
  ["array_find_index of nothing passing", () => array_find_index([1, 2], above5)],
  ["array_any of []", () => array_any([], visiting(true))],
  ["array_all of []", () => array_all([], visiting(false))],
  ["calls so far", () => visits.length],
  ["array_any", () => array_any([1, 7], above5)],
  ["array_all", () => array_all([6, 7], above5)],
  ["array_reduce", () => array_reduce([1, 2, 3], sum)],
  ["array_reduce from 10", () => array_reduce([1, 2, 3], sum, 10)],
  ["array_reduce of [] without a start", () => array_reduce([], visiting(1))],
  ["array_reduce from undefined", () => array_reduce([1], function (a, v) { return [a, v]; }, undefined)],
  ["array_reduce from 10 over a length of 0", () => array_reduce([1, 2], visiting(1), 10, 0, 0)],
  ["array_reduce over a backward range", () => array_reduce([1, 2, 3], function (a, v) { return array_concat(a, [v]); }, [], 2, -3)],
  ["calls so far", () => visits.length],
  ["array_filter", () => array_filter([1, 2, 3, 4], even)],
  ["array_map", () => array_map([1, 2, 3], double)],
  ["array_map from offset 1", () => array_map([1, 2, 3], double, 1)],
  ["array_map passes int32 indices", () => array_map([7, 7], function (v, i) { return i; })],
  ["array_copy_while", () => array_copy_while([1, 2, 5, 1], function (v) { visits.push(v); return v < 3; })],
  ["the last element was never tested", () => visits],
]);
visits = [];
table([["array_all stops at the first failure", () => [array_all([6, 1, 7, 1], function (v, i) { visits.push(i); return v > 5; }), visits]]]);
let a = [1, 2, 3, 4];
show("array_filter_ext count, array", [array_filter_ext(a, even), a]);
a = [1, 2, 3, 4];
show("array_filter_ext backwards count, array", [array_filter_ext(a, odd, 3, -4), a]);
a = [1, 2, 3, 4];
show("array_filter_ext of an empty range", [array_filter_ext(a, odd, 0, 0), a]);
a = [1, 2, 3];
show("array_map_ext count, array", [array_map_ext(a, double), a]);
visits = [];
array_foreach([4, 5, 6], function (v, i) { visits.push([v, i]); }, 1);
show("array_foreach from offset 1", visits);
show("array_foreach gives undefined", array_foreach([1], function () {}));

show_debug_message("-- test results");
const readings = [
  ["0.5", 0.5],
  ["0.6", 0.6],
  ["int32 1", 1 | 0],
  ["int32 0", 0 | 0],
  ["undefined", undefined],
  ["\"true\"", "true"],
  ["\"0\"", "0"],
  ["an object", {}],
  ["true", true],
];
for (let i = 0; i < readings.length; i++) {
  const r = readings[i][1];
  show(readings[i][0], array_any([1], function () { return r; }));
}
table([
  ["a test result that is an array", () => array_filter([1], function () { return []; })],
  ["a test result that is null", () => array_all([1], function () { return null; })],
]);

show_debug_message("-- self");
const holder = { tag: "holder" };
const bound = { tag: "bound" };
const seen = [];
array_foreach.call(holder, [1], function () { seen.push(this.tag); });
array_foreach.call(holder, [1], function () { seen.push(this.tag); }.bind(bound));
array_create_ext.call(holder, 1, function () { seen.push(this.tag); });
array_reduce.call(holder, [1, 2], function () { seen.push(this.tag); });
show("callbacks run with the caller's self unless bound", seen);

show_debug_message("-- changes during the walk");
a = [1, 2, 3];
visits = [];
array_foreach(a, function (v, i) {
  if (i == 0) array_push(a, 4, 5);
  visits.push(v);
});
show("pushed elements are not visited", [visits, a]);
a = [1, 2, 3, 4];
visits = [];
array_foreach(a, function (v, i) {
  if (i == 0) { array_pop(a); array_pop(a); }
  visits.push(v);
});
show("popped positions read undefined", visits);
a = [1, 2, 3];
array_map_ext(a, function (v, i) {
  if (i == 0) array_resize(a, 0);
  return v;
});
show("array_map_ext grows a shortened array again", a);
a = [1, 2, 3];
visits = [];
array_foreach(a, function (v, i) {
  if (i == 0) a[2] = "later";
  visits.push(v);
});
show("later elements changed are seen", visits);
const mapped = array_map([1, 2, 3], function (v, i) {
  return array_map([v], double);
});
show("callbacks may call the built-in that runs", mapped);

show_debug_message("-- errors");
table([
  ["a function that is no function", () => array_map([1], 3)],
  ["no function at all", () => array_map([1])],
  ["an array that is no array", () => array_map(1, double)],
  ["an offset that is no number", () => array_map([1], double, "x")],
]);
a = [1, 2, 3];
table([["an error in the middle of array_map_ext", () => array_map_ext(a, function (v) { if (v == 2) throw "stop at 2"; return v * 10; })]]);
show("what was stored before the error stays", a);

show_debug_message("-- collection inside the calls");
const people = array_create_ext(6, function (i) {
  garbage(100);
  return { n: i, tags: ["t", i] };
});
const kept = array_filter(people, function (p) {
  garbage(100);
  return p.n % 2 == 0;
});
const names = array_map(kept, function (p) {
  garbage(100);
  return { label: p.tags };
});
const total = array_reduce(people, function (acc, p) {
  garbage(100);
  return { sum: acc.sum + p.n, last: [p.n] };
}, { sum: 0, last: [] });
show("the values the walks hold survive", [array_map(names, function (o) { return o.label; }), total.sum, total.last]);
