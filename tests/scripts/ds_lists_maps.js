// Lists and maps as scripts see them: each case prints its name and what it gives.
function attempt(f) {
  try {
    return f();
  } catch (e) {
    return `raised: ${e}`;
  }
}

function listText(l) {
  const parts = [];
  for (let i = 0; i < ds_list_size(l); i++) parts.push(`${ds_list_find_value(l, i)}`);
  return parts.join(" ");
}

function walk(m) {
  const keys = [];
  for (let k = ds_map_find_first(m); k !== undefined; k = ds_map_find_next(m, k)) keys.push(`${k}`);
  return keys.join(" ");
}

function letters(size) {
  const m = size === undefined ? ds_map_create() : ds_map_create(size);
  for (const c of ["a", "b", "c", "d", "e", "f", "g", "h"]) ds_map_add(m, c, c);
  return m;
}

const cases = [
  ["a list given to a map built-in", () => attempt(() => ds_map_add(ds_list_create(), "k", 1))],
  ["a destroyed map", () => {
    const m = ds_map_create();
    ds_map_destroy(m);
    return attempt(() => ds_map_size(m));
  }],
  ["ds_exists before and after destroy", () => {
    const l = ds_list_create();
    const before = `${ds_exists(l, ds_type_list)} ${ds_exists(l, ds_type_map)}`;
    ds_list_destroy(l);
    return `${before} ${ds_exists(l, ds_type_list)} ${ds_exists(3, ds_type_list)}`;
  }],
  ["precision -0.5: 1 and 1.4 are equal", () => {
    const l = ds_list_create();
    ds_list_add(l, 1);
    ds_set_precision(-0.5);
    const found = ds_list_find_index(l, 1.4);
    ds_set_precision(0.00000001);
    return found;
  }],
  ["a stored null is never found", () => {
    const l = ds_list_create();
    ds_list_add(l, null);
    return ds_list_find_index(l, null);
  }],
  ["set at 5 on an empty list", () => {
    const l = ds_list_create();
    ds_list_set(l, 5, "v");
    return listText(l);
  }],
  ["set at -1 logs and changes nothing", () => {
    const l = ds_list_create();
    ds_list_set(l, -1, "v");
    return ds_list_size(l);
  }],
  ["set at 2^31 - 1", () => attempt(() => ds_list_set(ds_list_create(), 2147483647, 1))],
  ["insert at count + 1 does nothing", () => {
    const l = ds_list_create();
    ds_list_add(l, "a", "b");
    ds_list_insert(l, 3, "x");
    ds_list_insert(l, 2, "c");
    return listText(l);
  }],
  ["sort false of 1, 3, 2, marks travelling", () => {
    const l = ds_list_create();
    ds_list_add(l, 1, 3, 2);
    ds_list_mark_as_list(l, 0);
    ds_list_sort(l, false);
    return `${listText(l)} / list at 2: ${ds_list_is_list(l, 2)}`;
  }],
  ["sort of NaN, strings and numbers keeps every entry", () => {
    const l = ds_list_create();
    ds_list_add(l, NaN, "abc", 3, "12", undefined, 1, NaN, "b");
    ds_list_sort(l, true);
    return ds_list_size(l);
  }],
  ["a list copied onto itself", () => {
    const l = ds_list_create();
    ds_list_add(l, 1, 2);
    ds_list_copy(l, l);
    return listText(l);
  }],
  ["keys a to h", () => walk(letters())],
  ["keys a to h with ds_map_create(1)", () => walk(letters(1))],
  ["find_last and find_previous", () => {
    const m = letters();
    return `${ds_map_find_last(m)} ${ds_map_find_previous(m, "h")} ${ds_map_find_previous(m, "b")}`;
  }],
  ["a second add", () => {
    const m = ds_map_create();
    return `${ds_map_add(m, "k", 1)} ${ds_map_add(m, "k", 2)} ${ds_map_find_value(m, "k")}`;
  }],
  ["key 1 and true are one key, \"1\" another, 0 and -0 two", () => {
    const m = ds_map_create();
    ds_map_add(m, 1, "one");
    ds_map_add(m, 0, "zero");
    return `${ds_map_exists(m, true)} ${ds_map_exists(m, "1")} ${ds_map_exists(m, -0)}`;
  }],
  ["set with true on a map holding 1", () => {
    const m = ds_map_create();
    ds_map_add(m, 1, "one");
    ds_map_set(m, true, "yes");
    return `${ds_map_find_first(m)} ${ds_map_size(m)}`;
  }],
  ["a null key", () => attempt(() => ds_map_add(ds_map_create(), null, 1))],
  ["find_next with \"5\" steps past the number 5", () => {
    const m = letters();
    ds_map_add(m, 5, "five");
    return `${walk(m)} / ${ds_map_find_next(m, "5")} ${ds_map_exists(m, "5")}`;
  }],
  ["nested add and replace with marks", () => {
    const m = ds_map_create();
    const l = ds_list_create();
    ds_map_add_list(m, "l", l);
    ds_map_add_map(m, "m", ds_map_create());
    const before = `${ds_map_is_list(m, "l")} ${ds_map_is_map(m, "m")}`;
    ds_map_replace(m, "l", 5);
    const copy = ds_map_create();
    ds_map_copy(copy, m);
    return `${before} ${ds_map_is_list(m, "l")} copy: ${ds_map_is_map(copy, "m")} ${ds_map_size(copy)}`;
  }],
  ["keys and values to array", () => {
    const m = letters(1);
    const keys = ds_map_keys_to_array(m, ["x"]);
    return `${keys.length} ${keys[1]} ${ds_map_values_to_array(m)[7]}`;
  }],
  ["a map copied onto itself", () => {
    const m = letters();
    ds_map_copy(m, m);
    return ds_map_size(m);
  }],
  ["[1, \"ab\"] writes", () => {
    const l = ds_list_create();
    ds_list_add(l, 1, "ab");
    return ds_list_write(l);
  }],
  ["empty list and empty map write", () => `${ds_list_write(ds_list_create())} ${ds_map_write(ds_map_create())}`],
  ["a list round trip loses marks, null and references", () => {
    const l = ds_list_create();
    ds_list_add(l, true, null, "s", l);
    ds_list_mark_as_map(l, 2);
    const back = ds_list_create();
    ds_list_read(back, ds_list_write(l));
    return `${listText(back)} / map at 2: ${ds_list_is_map(back, 2)}`;
  }],
  ["a map round trip keeps the order", () => {
    const back = ds_map_create();
    ds_map_read(back, ds_map_write(letters()));
    return walk(back);
  }],
  ["a map text holding a key twice keeps the first value", () => {
    const m = ds_map_create();
    ds_map_read(m, "920100000200000002000000010000006101000000000000000000F03F020000000100000061010000000000000000000040");
    return `${ds_map_size(m)} ${ds_map_find_value(m, "a")}`;
  }],
  ["the colon record form", () => {
    const m = ds_map_create();
    ds_map_read(m, "1:61,3FF0,2:40,6869");
    return `${ds_map_find_value(m, "a")} ${ds_map_find_value(m, 2)}`;
  }],
];

for (const [name, run] of cases) show_debug_message(`${name}: ${run()}`);
show_debug_message(ds_list_create());
show_debug_message(ds_map_create());
show_debug_message({ list: ds_list_create(), map: ds_map_create() });
