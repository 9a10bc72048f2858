// Wrong kinds, NaN, infinities and the smallest int32 through the room and skeleton built-ins.
function attempt(label, f) {
  try {
    const r = f();
    show_debug_message(`${label}: ${Array.isArray(r) ? `[${r.join(", ")}]` : r}`);
  } catch (e) {
    show_debug_message(`${label}: error ${e.message ?? e}`);
  }
}

function ctl_create() {
  const values = [NaN, Infinity, -Infinity, -2147483648, "text", undefined, {}];
  const names = ["NaN", "Infinity", "-Infinity", "INT_MIN", "text", "undefined", "object"];
  for (let i = 0; i < values.length; i++) {
    const v = values[i];
    show_debug_message(`-- ${names[i]}`);
    attempt("room_set_width", () => { room_set_width(rm_only, v); return room_get_info(rm_only, false, false, false).width; });
    attempt("room_set_viewport", () => { room_set_viewport(rm_only, 0, true, v, v, v, v); return room_get_viewport(rm_only, 0); });
    attempt("room_get_viewport", () => room_get_viewport(rm_only, v));
    attempt("room_set_camera", () => { room_set_camera(rm_only, v, 3); return room_get_camera(rm_only, v); });
    attempt("room_instance_add", () => {
      room_instance_add(rm_only, v, v, obj_rig);
      const records = room_get_info(rm_only, false, true, false).instances;
      const r = records[records.length - 1];
      room_instance_clear(rm_only);
      return `${r.x}, ${r.y}`;
    });
    attempt("room_width", () => { globalThis.room_width = v; return globalThis.room_width; });
    attempt("room_get_info", () => room_get_info(rm_only, v, v, v, v, v).width);
    attempt("skeleton_animation_set_position", () => skeleton_animation_set_position(v, v));
    attempt("skeleton_animation_get_frame", () => skeleton_animation_get_frame(v));
    attempt("skeleton_slot_colour_set", () => skeleton_slot_colour_set("slot", v, v));
    attempt("skeleton_get_bounds", () => skeleton_get_bounds(v));
    attempt("skeleton_skin_create", () => skeleton_skin_create("s", v));
    attempt("skeleton_animation_list", () => skeleton_animation_list(v, ds_list_create()));
  }
  game_end();
}
