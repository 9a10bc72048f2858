// The scene: a checker of coloured squares over the room and a frame around the room's middle.
// The first frame reports which camera each view draws through.
function scene_draw() {
  // Draws 1 and 2 are frame 1's views, 3 and 4 frame 2's: view 1 destroys the camera it is being
  // drawn through, and frame 3 draws view 1 without a camera.
  const draw = ++globalThis.draws;
  if (draw == 4) {
    camera_destroy(camera_get_active());
    show_debug_message(`destroyed while drawing: active ${camera_get_active()}, view 1 camera ${view_camera[1] == globalThis.sceneCamera}, its width ${camera_get_view_width(view_camera[1])}`);
  } else if (draw == 6) {
    show_debug_message(`view 1 without its camera: active ${camera_get_active()}`);
  }
  if (globalThis.drawsLogged < 2) {
    const active = camera_get_active();
    show_debug_message(`drawing through ${active == globalThis.sceneCamera ? "the new camera" : active == view_camera[0] ? "view 0's camera" : active}`);
    globalThis.drawsLogged++;
  }
  const colours = [c_red, c_lime, c_blue, c_yellow, c_aqua, c_fuchsia, c_white, c_orange];
  for (let y = 0; y < 4; y++) {
    for (let x = 0; x < 8; x++) {
      draw_set_colour(colours[(x + 3 * y) % colours.length]);
      draw_rectangle(x * 16 + 2, y * 16 + 2, x * 16 + 13, y * 16 + 13, false);
    }
  }
  draw_set_colour(c_black);
  draw_rectangle(32, 16, 63, 47, true);
  draw_line(32, 16, 63, 47);
}
