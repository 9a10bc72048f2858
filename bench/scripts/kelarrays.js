// The Kel array built-ins on everyday work: filling and growing arrays, inserting and deleting,
// copies, searches, deduplication, sorting by value and with a comparator, and the callback walks
// (map, filter, reduce, foreach), over arrays of 2,000 numbers, 300 times.
function run(size, passes) {
  let checksum = 0;
  let x = 12345;
  for (let p = 0; p < passes; p++) {
    const a = array_create(0);
    for (let i = 0; i < size; i++) {
      x = (x * 16807) % 2147483647;
      array_push(a, x % 1000);
    }
    const b = array_create(size, 0);
    array_copy(b, 0, a, 0, size);
    array_insert(b, 10, 1, 2, 3);
    array_delete(b, 20, 3);
    const doubled = array_map(a, function (v) { return v * 2; });
    const evens = array_filter(doubled, function (v) { return v % 4 == 0; });
    const total = array_reduce(a, function (s, v) { return s + v; }, 0);
    let odd = 0;
    array_foreach(a, function (v) { if (v % 2 == 1) odd++; });
    const distinct = array_unique(a);
    const at = array_get_index(a, 500);
    array_sort(b, true);
    array_sort(doubled, function (u, v) { return v - u; });
    checksum = (checksum + total + odd * 3 + array_length(evens) * 5 + array_length(distinct) * 7 + at +
      array_get(b, 0) + array_get(b, size - 1) * 11 + array_get(doubled, 0) * 13) % 1000003;
  }
  return checksum;
}

show_debug_message(run(2000, 300));
