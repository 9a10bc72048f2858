function attempt(label, f) {
  try {
    show_debug_message(`${label}: ${f()}`);
  } catch (e) {
    show_debug_message(`${label}: ${e instanceof Error ? e.message : e}`);
  }
}

function net_create() {
  this.n = 0;
  const map = ds_map_create();
  show_debug_message(`add id: ${ds_map_add(map, "id", 7)}, again: ${ds_map_add(map, "id", 8)}`);
  ds_map_add(map, "status", "done");
  ds_map_add(map, 1, "one");
  show_debug_message(`id = ${ds_map_find_value(map, "id")}, key true = ${ds_map_find_value(map, true)}, key "1" = ${ds_map_find_value(map, "1")}`);
  this.map = map;
  event_perform_async(62, map);
  // 65 is no asynchronous event: it is delivered without running one.
  event_perform_async(65, ds_map_create());
  show_debug_message(`queued; async_load outside an event = ${globalThis.async_load}`);

  attempt("a number as the map", () => event_perform_async(62, 5));
  const gone = ds_map_create();
  ds_map_destroy(gone);
  attempt("a destroyed map", () => event_perform_async(62, gone));
  attempt("finding in a destroyed map", () => ds_map_find_value(gone, "id"));
  attempt("a null key", () => ds_map_add(ds_map_create(), null, 1));
  attempt("a sized map", () => ds_map_find_value(ds_map_create(1), "x"));
}
