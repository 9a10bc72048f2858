// The ds built-ins on everyday work, 3 times over: a map of 100,000 string keys filled, looked up,
// walked with find_first and find_next and half deleted; a list of 100,000 numbers filled, read,
// searched and sorted; a 300 x 300 grid filled and read back.
function run(passes) {
  const n = 100000;
  let checksum = 0;
  let x = 12345;
  for (let p = 0; p < passes; p++) {
    const m = ds_map_create();
    for (let i = 0; i < n; i++) ds_map_add(m, `k${i}`, i % 1000);
    let found = 0;
    for (let i = 0; i < n; i++) found += ds_map_find_value(m, `k${(i * 7) % n}`);
    let walked = 0;
    let count = 0;
    for (let k = ds_map_find_first(m); k !== undefined; k = ds_map_find_next(m, k)) {
      walked += ds_map_find_value(m, k);
      count++;
    }
    for (let i = 0; i < n; i += 2) ds_map_delete(m, `k${i}`);
    const left = ds_map_size(m);
    ds_map_destroy(m);

    const l = ds_list_create();
    for (let i = 0; i < n; i++) {
      x = (x * 16807) % 2147483647;
      ds_list_add(l, x % n);
    }
    let sum = 0;
    for (let i = 0; i < n; i++) sum += ds_list_find_value(l, i);
    const at = ds_list_find_index(l, 500);
    ds_list_sort(l, true);
    const ends = ds_list_find_value(l, 0) + ds_list_find_value(l, n - 1) * 3 + ds_list_find_value(l, n / 2) * 7;
    ds_list_destroy(l);

    const g = ds_grid_create(300, 300);
    for (let j = 0; j < 300; j++) for (let i = 0; i < 300; i++) ds_grid_set(g, i, j, (i * j) % 7);
    let cells = 0;
    for (let i = 0; i < 300; i++) for (let j = 0; j < 300; j++) cells += ds_grid_get(g, i, j);
    ds_grid_destroy(g);

    checksum = (checksum + found + walked * 3 + count * 5 + left * 7 + (sum % 1000003) + at + ends + cells) % 1000003;
  }
  return checksum;
}

show_debug_message(run(3));
