// Each step gives both views' ports, targets and cameras, and view 0's camera, another hostile
// value: huge, negative, NaN and infinite sizes, no or a missing camera, a matrix of NaN and
// infinity. The room is drawn every frame; after 40 steps the game ends.
function h_step() {
  const vals = [1e12, -1e12, NaN, Infinity, -5, 0, 2147483647, -2147483648];
  const v = vals[globalThis.n % vals.length];
  const w = vals[(globalThis.n + 3) % vals.length];
  view_xport[0] = v;
  view_yport[0] = w;
  view_wport[0] = w;
  view_hport[0] = v;
  view_wport[1] = v;
  view_hport[1] = w;
  view_surface_id[1] = globalThis.n % 3 - 1;
  view_camera[1] = globalThis.n % 2 ? 99999 : -1;
  const c = view_camera[0];
  camera_set_view_size(c, v, w);
  camera_set_view_angle(c, w);
  camera_set_view_pos(c, w, v);
  if (globalThis.n % 4 == 3) camera_set_proj_mat(c, [NaN, 0, 0, 0, 0, Infinity, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]);
  if (++globalThis.n == 40) {
    show_debug_message("drawn 40 frames");
    game_end();
  }
}
