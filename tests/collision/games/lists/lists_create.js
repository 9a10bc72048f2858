function attempt(label, f) {
  try {
    show_debug_message(`${label}: ${f()}`);
  } catch (e) {
    show_debug_message(`${label}: ${e instanceof Error ? e.message : e}`);
  }
}

// The list built-ins the collision queries fill, and what they do with values that are no list.
function lists_create() {
  const list = ds_list_create();
  show_debug_message(`a new list: size ${ds_list_size(list)}, first ${ds_list_find_value(list, 0)}`);
  ds_list_add(list, 10, "two", undefined, list);
  ds_list_add(list);
  show_debug_message(`after adding four: size ${ds_list_size(list)}`);
  show_debug_message(`entries: ${ds_list_find_value(list, 0)} ${ds_list_find_value(list, 1)} ${ds_list_find_value(list, 2)} ${ds_list_find_value(list, 3) === list}`);
  show_debug_message(`outside: ${ds_list_find_value(list, -1)} ${ds_list_find_value(list, 4)} ${ds_list_find_value(list, 1e12)} ${ds_list_find_value(list, NaN)}`);
  show_debug_message(`index 1.7 reads ${ds_list_find_value(list, 1.7)}`);
  attempt("a number as the list", () => ds_list_size(5));
  attempt("a map as the list", () => ds_list_size(ds_map_create()));
  attempt("a list as the map", () => ds_map_find_value(list, 0));
  attempt("adding to nothing", () => ds_list_add(undefined, 1));
  attempt("no list at all", () => ds_list_add());
  attempt("a string index", () => ds_list_find_value(list, "one"));
  ds_list_destroy(list);
  attempt("the size of a destroyed list", () => ds_list_size(list));
  attempt("adding to a destroyed list", () => ds_list_add(list, 1));
  attempt("destroying it again", () => ds_list_destroy(list));
  game_end(0);
}
