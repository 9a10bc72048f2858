function tagOf(i) {
  return typeof i == "number" ? i : i.tag;
}
function attempt(label, f) {
  try {
    show_debug_message(`${label}: ${f()}`);
  } catch (e) {
    show_debug_message(`${label} raised: ${e.message ?? e}`);
  }
}
function make(x, y, obj, tag) {
  return instance_create_depth(x, y, 0, obj, { tag: tag });
}
// The ids a list holds, as tags; a value that names no instance shows as it is.
function listed(list, byTag) {
  const tags = [];
  for (let i = 0; i < ds_list_size(list); i++) {
    const v = ds_list_find_value(list, i);
    tags.push(typeof v == "string" ? v : `${tagOf(instance_find(v, 0))}:${typeof v}`);
  }
  if (byTag) tags.sort();
  return tags.join(" ");
}
// Runs a _list query into a fresh list and shows the count and the tags.
function collect(label, query, ordered) {
  const list = ds_list_create();
  const n = query(list, ordered);
  show_debug_message(`${label}${ordered ? ", ordered" : ""}: ${n}: ${listed(list, !ordered)}`);
  ds_list_destroy(list);
}

// spr_box is 32 x 32 from its top-left origin; spr_ring an 8 x 8 precise ring, hollow inside;
// spr_centred 32 x 32 with its origin at the centre.
function ctl_step() {
  const a = make(100, 100, obj_crate, "a");
  const b = make(140, 100, obj_crate, "b");
  const c = make(180, 100, obj_small, "c");
  const ring = make(10, 10, obj_ring, "ring");
  // Its box starts at (84, 44), but it is ordered by its origin (100, 60).
  const disc = make(100, 60, obj_disc, "disc");

  show_debug_message("-- single queries");
  show_debug_message(`collision_point on nothing: ${collision_point(60, 200, -3, false, false)}`);
  show_debug_message(`inside the ring, precise ${tagOf(collision_point(13, 13, -3, true, false))}, by box ${tagOf(collision_point(13, 13, -3, false, false))}, on its rim ${tagOf(collision_point(10, 13, obj_ring, true, false))}`);
  show_debug_message(`a's point, notme from a ${tagOf(collision_point.call(a, 105, 105, -3, false, true))}, without notme ${tagOf(collision_point.call(a, 105, 105, -3, false, false))}`);
  show_debug_message(`a point of c by its parent ${tagOf(collision_point(185, 105, obj_crate, false, false))}, of a by obj_small ${tagOf(collision_point(105, 105, obj_small, false, false))}`);
  show_debug_message(`a point of b by its id ${tagOf(collision_point(145, 105, b, false, false))}, of a by b's id ${tagOf(collision_point(105, 105, b, false, false))}`);
  show_debug_message(`rectangle reaching into b alone ${tagOf(collision_rectangle(135, 90, 170, 105, -3, false, false))}, below it ${tagOf(collision_rectangle(135, 140, 170, 150, -3, false, false))}`);
  show_debug_message(`circle around c ${tagOf(collision_circle(196, 116, 4, -3, false, false))}, ellipse over the ring ${tagOf(collision_ellipse(0, 0, 30, 30, obj_ring, false, false))}`);
  show_debug_message(`a vertical line through b ${tagOf(collision_line(150, 90, 150, 130, -3, false, false))}, past everything ${tagOf(collision_line(0, 200, 300, 200, -3, false, false))}`);

  show_debug_message("-- lists");
  const kept = ds_list_create();
  ds_list_add(kept, "before");
  show_debug_message(`collision_point_list on nothing: ${collision_point_list(60, 200, -3, false, false, kept, true)}, the list ${listed(kept, false)}`);
  show_debug_message(`collision_rectangle_list on nothing: ${collision_rectangle_list(0, 150, 300, 190, -3, false, false, kept, false)}, the list ${listed(kept, false)}`);
  // Centre (142.5, 100): b is nearest, then c at 37.5, then a at 42.5.
  collect("rectangle over the crates", (l, o) => collision_rectangle_list(95, 90, 190, 110, obj_crate, false, false, l, o), false);
  collect("rectangle over the crates", (l, o) => collision_rectangle_list(95, 90, 190, 110, obj_crate, false, false, l, o), true);
  collect("ellipse over the crates", (l, o) => collision_ellipse_list(95, 90, 190, 110, obj_crate, false, false, l, o), true);
  // Centre (150, 116): b first, then a.
  collect("circle between a and b", (l, o) => collision_circle_list(150, 116, 20, -3, false, false, l, o), true);
  collect("line from the left", (l, o) => collision_line_list(0, 116, 300, 116, -3, false, false, l, o), true);
  collect("line from the right", (l, o) => collision_line_list(300, 116, 0, 116, -3, false, false, l, o), true);
  collect("point in a, not me", (l, o) => collision_point_list.call(a, 105, 105, -3, false, true, l, o), false);
  // From (100, 95) the disc's origin (100, 60) is 35 away and a's (100, 100) 5: a first, though the
  // disc's box comes nearer.
  collect("rectangle from a to the disc", (l, o) => collision_rectangle_list(90, 70, 110, 120, -3, false, false, l, o), true);
  const twice = ds_list_create();
  const first = collision_line_list(0, 116, 300, 116, obj_crate, false, false, twice, false);
  const second = collision_point_list(105, 105, -3, false, false, twice, false);
  show_debug_message(`two calls into one list: ${first} then ${second}, the list holds ${ds_list_size(twice)}`);

  show_debug_message("-- errors");
  attempt("collision_point from a struct", () => collision_point.call({}, 105, 105, -3, false, false));
  attempt("collision_line_list into a string", () => collision_line_list(0, 0, 1, 1, -3, false, false, "list", false));
  attempt("collision_circle_list into a map", () => collision_circle_list(0, 0, 1, -3, false, false, ds_map_create(), false));
  attempt("a list form from a struct", () => collision_point_list.call({}, 0, 0, -3, false, false, twice, false));
  attempt("a list form from a struct into a number", () => collision_point_list.call({}, 0, 0, -3, false, false, 3, false));
  ds_list_destroy(twice);
  attempt("into a destroyed list", () => collision_point_list(105, 105, -3, false, false, twice, false));
  attempt("too few arguments", () => collision_rectangle(0, 0, 1, 1, -3, false));
  attempt("a string coordinate", () => collision_ellipse(0, "top", 1, 1, -3, false, false));
  game_end(0);
}
