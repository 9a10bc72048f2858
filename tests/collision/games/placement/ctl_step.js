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
// The ids a list holds, as tags.
function listed(list, byTag) {
  const tags = [];
  for (let i = 0; i < ds_list_size(list); i++) tags.push(tagOf(instance_find(ds_list_find_value(list, i), 0)));
  if (byTag) tags.sort();
  return tags.join(" ");
}

// Every spr_box is 32 x 32 with its origin at the top-left corner. The controller (this) stands at
// (280, 200) and is the current other while its Step event runs.
function ctl_step() {
  if (this.tag) return;
  this.tag = "ctl";
  const wall = make(100, 100, obj_wall, "wall");
  const crate = make(200, 100, obj_crate, "crate");
  const small = make(200, 160, obj_small, "small");
  const probe = make(0, 0, obj_probe, "probe");

  show_debug_message("-- place_free: only solid instances block");
  for (const [x, y] of [[100, 100], [131, 100], [132, 100], [200, 100]])
    show_debug_message(`place_free(${x}, ${y}): ${place_free.call(probe, x, y)}`);
  show_debug_message(`wall solid ${wall.solid}, crate solid ${crate.solid}`);
  crate.solid = true;
  show_debug_message(`crate made solid: ${crate.solid}, place_free(200, 100) ${place_free.call(probe, 200, 100)}`);
  crate.solid = false;
  show_debug_message(`crate not solid again: place_free(200, 100) ${place_free.call(probe, 200, 100)}`);

  show_debug_message("-- place_empty: every instance but the caller, or the target's");
  show_debug_message(`at the crate ${place_empty.call(probe, 200, 100)}, where it stands ${place_empty.call(probe, 0, 0)}`);
  show_debug_message(`the crate against obj_small ${place_empty.call(probe, 200, 100, obj_small)}, the small one against obj_crate ${place_empty.call(probe, 200, 160, obj_crate)}`);
  show_debug_message(`the crate against the wall ${place_empty.call(probe, 200, 100, wall)}`);

  show_debug_message("-- place_meeting");
  for (const [label, x, y, obj] of [["obj_wall", 100, 100, obj_wall], ["the wall", 100, 100, wall], ["all", 100, 100, -3],
                                      ["noone", 100, 100, -4], ["self", 100, 100, -1], ["other", 280, 200, -2],
                                      ["other, away", 0, 0, -2], ["the parent of small", 200, 160, obj_crate],
                                      ["the child of crate", 200, 100, obj_small]])
    show_debug_message(`place_meeting(${x}, ${y}, ${label}): ${place_meeting.call(probe, x, y, obj)}`);

  show_debug_message("-- place_snapped");
  for (const [x, y, h, v] of [[32.0005, 0, 16, 16], [32.002, 0, 16, 16], [32.002, 0, 0, 0], [0, 15.9, 16, 16],
                              [0, 15.9, 16, 0], [-48, 0, 16, -1], [7, 7, 7, 3.5]]) {
    probe.x = x;
    probe.y = y;
    show_debug_message(`place_snapped(${h}, ${v}) at (${x}, ${y}): ${place_snapped.call(probe, h, v)}`);
  }
  probe.x = 0;
  probe.y = 0;

  show_debug_message("-- position_empty and position_meeting");
  show_debug_message(`position_empty in the wall ${position_empty(110, 110)}, between ${position_empty(150, 150)}, at the probe ${position_empty(1, 1)}`);
  show_debug_message(`position_meeting the wall ${position_meeting.call(probe, 110, 110, obj_wall)}, self at itself ${position_meeting.call(probe, 5, 5, -1)}, self in the wall ${position_meeting.call(probe, 110, 110, -1)}`);
  show_debug_message(`position_meeting other ${position_meeting.call(probe, 285, 205, -2)}, crate by parent ${position_meeting(205, 165, obj_crate)}`);
  attempt("position_meeting self from a struct", () => position_meeting.call({}, 5, 5, -1));
  attempt("position_meeting all from a struct", () => position_meeting.call({}, 110, 110, -3));

  show_debug_message("-- instance_place and instance_position");
  show_debug_message(`instance_place at the wall ${tagOf(instance_place.call(probe, 100, 100, -3))}, where it stands ${tagOf(instance_place.call(probe, 0, 0, -3))}, obj_crate at the small one ${tagOf(instance_place.call(probe, 200, 160, obj_crate))}`);
  show_debug_message(`instance_position in the crate ${tagOf(instance_position(210, 110, -3))}, obj_small there ${tagOf(instance_position(210, 110, obj_small))}`);
  const list = ds_list_create();
  // (190, 129) overlaps the crate's last rows and the small one's first row.
  show_debug_message(`instance_place_list found ${instance_place_list.call(probe, 190, 129, -3, list, false)}: ${listed(list, true)}`);
  ds_list_destroy(list);
  const near = ds_list_create();
  show_debug_message(`ordered: ${instance_place_list.call(probe, 190, 129, obj_crate, near, true)}: ${listed(near, false)}`);
  show_debug_message(`instance_position_list ${instance_position_list(205, 165, obj_crate, near, false)}, the list now ${listed(near, false)}`);
  show_debug_message(`instance_position_list where nothing is ${instance_position_list(5, 200, -3, near, true)}, the list now ${listed(near, false)}`);
  attempt("instance_place from a struct", () => instance_place.call({}, 0, 0, -3));
  attempt("instance_place_list into a number", () => instance_place_list.call(probe, 0, 0, -3, 7, false));

  show_debug_message("-- the box variables");
  probe.x = 10.7;
  probe.y = -3.2;
  show_debug_message(`probe at (10.7, -3.2): ${probe.bbox_left} ${probe.bbox_top} ${probe.bbox_right} ${probe.bbox_bottom}`);
  probe.bbox_left = 99;
  show_debug_message(`bbox_left has no setter: ${probe.bbox_left}`);
  probe.x = 0;
  probe.y = 0;
  const ghost = make(50, 50, obj_ghost, "ghost");
  show_debug_message(`a maskless instance at (50, 50): ${ghost.bbox_left} ${ghost.bbox_top} ${ghost.bbox_right} ${ghost.bbox_bottom}`);

  show_debug_message("-- regions");
  const far = make(150, 50, obj_ghost, "far ghost");
  instance_deactivate_object(obj_ghost);
  instance_activate_region(0, 0, 100, 100, true);
  show_debug_message(`activate inside (0, 0, 100, 100): ghost ${instance_exists(ghost)}, far ghost ${instance_exists(far)}`);
  instance_activate_region(0, 0, 100, 100, false);
  show_debug_message(`activate outside it: far ghost ${instance_exists(far)}`);
  instance_deactivate_region(131, 131, 10, 10, true, false);
  show_debug_message(`deactivate a region touching the wall's corner: wall ${instance_exists(wall)}, crate ${instance_exists(crate)}`);
  instance_activate_object(wall);
  instance_deactivate_region.call(probe, 0, 0, 10, 10, true, true);
  show_debug_message(`deactivate around the probe with notme: probe ${instance_exists(probe)}`);
  instance_deactivate_region.call(probe, 0, 0, 10, 10, true, false);
  show_debug_message(`and without: probe ${instance_exists(probe)}`);
  instance_activate_object(probe);

  show_debug_message("-- position_change and position_destroy");
  position_change(215, 115, obj_small, false);
  show_debug_message(`the crate changed without events: small ${crate.object_index == obj_small}`);
  position_change(215, 115, obj_crate, true);
  position_change(215, 115, obj_small, true);
  show_debug_message(`and back and again with events: small ${crate.object_index == obj_small}`);
  attempt("position_change to a missing object", () => position_change(215, 115, -1, false));
  attempt("position_change to a string", () => position_change(215, 115, "obj_small", false));
  position_destroy(215, 165);
  show_debug_message(`after position_destroy: small ${instance_exists(small)}, crate ${instance_exists(crate)}`);
  position_destroy(-500, -500);

  show_debug_message("-- callers that are no instance");
  const plain = {};
  attempt("place_empty", () => place_empty.call(plain, 0, 0));
  attempt("place_free", () => place_free.call(plain, 0, 0));
  attempt("place_meeting", () => place_meeting.call(plain, 0, 0, -3));
  attempt("place_snapped", () => place_snapped.call(plain, 16, 16));
  attempt("position_empty needs none", () => position_empty.call(plain, 110, 110));
  // A time source's callback runs outside every event: its other is no instance.
  call_later(1, time_source_units_frames, () => {
    attempt("position_meeting other outside an event", () => position_meeting.call(probe, 285, 205, -2));
    attempt("place_meeting other outside an event", () => place_meeting.call(probe, 280, 200, -2));
    game_end(0);
  });
}
