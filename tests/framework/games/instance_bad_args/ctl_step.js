function attempt(label, f) {
  try {
    const r = f();
    show_debug_message(`${label}: ${typeof r == "object" ? "an instance" : r}`);
  } catch (e) {
    show_debug_message(`${label} raised: ${e.message ?? e}`);
  }
}
function ctl_step() {
  const odd = [NaN, Infinity, -Infinity, 1e40, 2147483648, "obj", {}, [], undefined, null, true];
  const names = ["NaN", "Infinity", "-Infinity", "1e40", "2^31", "a string", "a struct", "an array", "undefined", "null", "true"];
  for (let i = 0; i < odd.length; i++) {
    const v = odd[i];
    const name = names[i];
    show_debug_message(`-- ${name}`);
    attempt("exists", () => instance_exists(v));
    attempt("number", () => instance_number(v));
    attempt("find", () => instance_find(obj_thing, v));
    attempt("find in", () => instance_find(v, 0));
    attempt("nearest", () => instance_nearest(v, v, obj_thing));
    attempt("nearest in", () => instance_nearest(0, 0, v));
    attempt("id get", () => instance_id_get(v));
    attempt("depth", () => instance_create_depth(0, 0, v, obj_thing) != -4);
    attempt("layer", () => instance_create_layer(0, 0, v, obj_thing) != -4);
    attempt("deactivate layer", () => instance_deactivate_layer(v));
    attempt("activate object", () => instance_activate_object(v));
    attempt("destroy", () => instance_destroy(v, false));
  }
  show_debug_message(`things ${instance_number(obj_thing)}`);
  game_end();
}
