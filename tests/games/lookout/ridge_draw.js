// The ridge: a sky band with a sun whose glow is added to the sky, hills of changing height every
// 24 pixels, and marker posts every 96 with a pennant from the streamed "Flags" texture group.
function ridge_draw() {
  draw_set_colour(make_colour_rgb(40, 60, 120));
  draw_rectangle(0, 0, 479, 40, false);
  gpu_set_blendmode(bm_add);
  for (let r = 3; r >= 1; r--) {
    draw_set_colour(make_colour_rgb(60, 50, 20));
    draw_rectangle(200 - r * 6, 12 - r * 3, 220 + r * 6, 20 + r * 3, false);
  }
  gpu_set_blendmode(bm_normal);
  for (let i = 0; i < 20; i++) {
    const h = 8 + ((i * 7) % 5) * 4;
    draw_set_colour(make_colour_rgb(30 + i * 6, 120, 40));
    draw_rectangle(i * 24, 64 - h, i * 24 + 23, 95, false);
  }
  draw_set_colour(c_red);
  for (let x = 0; x < 480; x += 96) {
    draw_rectangle(x, 30, x + 2, 64, false);
    draw_sprite(spr_flag, 0, x + 3, 30);
  }
}
