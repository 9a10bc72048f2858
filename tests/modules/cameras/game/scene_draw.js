// The scene: a checker of coloured squares over the room and a frame around the room's middle.
// The first frame reports which camera each view draws through.
function scene_draw() {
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
