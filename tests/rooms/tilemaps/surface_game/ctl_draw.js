// While the view at (384, 0) draws, the tilemap is drawn into a 256 x 64 surface at (0, 0) and at
// (-64, 32): the surface's own transform decides which cells land on it, not the view's rectangle.
// Each row of output marks a cell whose centre is covered with # and an uncovered one with ".".
function ctl_draw() {
  const map = layer_tilemap_get_id("Ground");
  const surface = surface_create(256, 64);
  const places = [[0, 0], [-64, 32]];
  for (const [x, y] of places) {
    surface_set_target(surface);
    draw_clear_alpha(c_black, 0);
    draw_tilemap(map, x, y);
    surface_reset_target();
    for (let r = 0; r < 2; r++) {
      let row = "";
      for (let c = 0; c < 8; c++) row += ((surface_getpixel(surface, c * 32 + 16, r * 32 + 16) >> 24) & 255) == 255 ? "#" : ".";
      show_debug_message(`at (${x}, ${y}) row ${r}: ${row}`);
    }
  }
  surface_free(surface);
  game_end();
}
