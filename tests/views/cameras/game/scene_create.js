// The view variables inside a room, then view 1 bound to a camera of its own that shows the middle
// of the room magnified twice.
function scene_create() {
  const kind = (v) => is_int32(v) ? `int32 ${v}` : `${typeof v} ${v}`;
  show_debug_message(`enabled ${kind(view_enabled)} current ${kind(view_current)} visible ${kind(view_visible[0])} ${kind(view_visible[2])}`);
  show_debug_message(`ports ${kind(view_xport[1])} ${kind(view_yport[1])} ${kind(view_wport[1])} ${kind(view_hport[1])}, functions ${kind(view_get_xport(1))} ${kind(view_get_wport(1))}`);
  show_debug_message(`surface ${kind(view_surface_id[0])} ${kind(view_get_surface_id(0))}, cameras differ ${view_camera[0] != view_camera[1]}`);

  // Indexes outside 0..7 select view 0.
  view_xport[8] = 3;
  show_debug_message(`index 8 wrote view 0: ${view_xport[0]}, get_xport(-1) ${view_get_xport(-1)}, get_xport(99) ${view_get_xport(99)}`);
  view_set_xport(-1, 0);
  show_debug_message(`set_xport(-1) wrote view 0: ${view_xport[0]}`);
  const first = view_camera[0];
  view_set_camera(9, 12345);
  show_debug_message(`set_camera(9) wrote view 0: ${view_get_camera(0)}`);
  view_camera[0] = first;

  // Assigned values round to the nearest integer, ties to even; a flag is set above 0.5.
  const flags = [];
  for (const v of [0.5, 1.5, 0.7, 0.49, -3, NaN, "1"]) {
    view_visible[2] = v;
    flags.push(`${v}->${view_visible[2]}`);
  }
  show_debug_message(`visible ${flags.join(" ")}`);
  view_set_visible(2, false);
  const widths = [];
  for (const v of [10.5, 11.5, -2.5, 1e12, -1e12, Infinity, NaN]) {
    view_wport[2] = v;
    widths.push(`${v}->${view_wport[2]}`);
  }
  show_debug_message(`wport ${widths.join(" ")}`);
  view_wport[2] = 16;
  try { view_xport[2] = undefined; } catch (e) { show_debug_message(`undefined value raised: ${e.message}`); }
  try { view_set_xport(2); } catch (e) { show_debug_message(`missing value raised: ${e.message ?? e}`); }

  // View 1 draws through a camera of its own.
  const cam = camera_create_view(32, 16, 32, 32);
  view_camera[1] = cam;
  globalThis.sceneCamera = cam;
  globalThis.drawsLogged = 0;
  globalThis.draws = 0;
  show_debug_message(`view 1 camera is the new one ${view_get_camera(1) == cam}`);
}
