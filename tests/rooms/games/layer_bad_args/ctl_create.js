// Wrong kinds, NaN, infinities and the smallest int32 through the layer, layer background, layer
// script and layer sprite built-ins.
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
  const bg = layer_background_create("Assets", spr_dot);
  const sp = layer_sprite_create("Assets", 1, 2, spr_dot);
  for (let i = 0; i < values.length; i++) {
    const v = values[i];
    show_debug_message(`-- ${names[i]}`);
    attempt("layer_create", () => { const id = layer_create(v); const d = layer_get_depth(id); layer_destroy(id); return d; });
    attempt("layer_get_id_at_depth", () => layer_get_id_at_depth(v).length);
    attempt("layer_exists", () => layer_exists(v));
    attempt("layer_get_name", () => layer_get_name(v));
    attempt("layer_get_depth", () => layer_get_depth(v));
    attempt("layer_x", () => { layer_x("Assets", v); return layer_get_x("Assets"); });
    attempt("layer_depth", () => { layer_depth("Assets", v); const d = layer_get_depth("Assets"); layer_depth("Assets", 0); return d; });
    attempt("layer_force_draw_depth", () => { layer_force_draw_depth(v, v); return `${layer_is_draw_depth_forced()} ${layer_get_forced_depth()}`; });
    attempt("layer_get_element_type", () => layer_get_element_type(v));
    attempt("layer_instance_get_instance", () => layer_instance_get_instance(v));
    attempt("layer_has_instance", () => layer_has_instance("Assets", v));
    attempt("layer_element_move", () => layer_element_move(v, v));
    attempt("layer_set_target_room", () => { layer_set_target_room(v); const r = layer_get_target_room(); layer_reset_target_room(); return r; });
    attempt("layer_script_begin", () => { layer_script_begin("Assets", v); return layer_get_script_begin("Assets"); });
    attempt("layer_shader", () => { layer_shader("Assets", v); return layer_get_shader("Assets"); });
    attempt("layer_background_index", () => { layer_background_index(bg, v); return layer_background_get_index(bg); });
    attempt("layer_background_alpha", () => { layer_background_alpha(bg, v); return layer_background_get_alpha(bg); });
    attempt("layer_background_blend", () => { layer_background_blend(bg, v); return layer_background_get_blend(bg); });
    attempt("layer_background_sprite", () => { layer_background_sprite(bg, v); return layer_background_get_sprite(bg); });
    attempt("layer_background_visible", () => { layer_background_visible(v, false); return layer_background_get_visible(v); });
    attempt("layer_sprite_index", () => { layer_sprite_index(sp, v); return layer_sprite_get_index(sp); });
    attempt("layer_sprite_blend", () => { layer_sprite_blend(sp, v); return layer_sprite_get_blend(sp); });
    attempt("layer_sprite_xscale", () => { layer_sprite_xscale(sp, v); return layer_sprite_get_xscale(sp); });
    attempt("layer_sprite_get_id", () => layer_sprite_get_id("Assets", v));
    attempt("layer_sprite_create", () => { const e = layer_sprite_create("Assets", v, v, spr_dot); const x = layer_sprite_get_x(e); layer_sprite_destroy(e); return x; });
  }
  show_debug_message(`too few: ${(() => { try { layer_sprite_create("Assets", 1, 2); } catch (e) { return e.message ?? e; } })()}`);
  game_end();
}
