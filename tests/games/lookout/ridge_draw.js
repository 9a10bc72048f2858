// The ridge: a sky band, hills of changing height every 24 pixels and marker posts every 96.
function ridge_draw() {
  draw_set_colour(make_colour_rgb(40, 60, 120));
  draw_rectangle(0, 0, 479, 40, false);
  for (let i = 0; i < 20; i++) {
    const h = 8 + ((i * 7) % 5) * 4;
    draw_set_colour(make_colour_rgb(30 + i * 6, 120, 40));
    draw_rectangle(i * 24, 64 - h, i * 24 + 23, 95, false);
  }
  draw_set_colour(c_red);
  for (let x = 0; x < 480; x += 96) draw_rectangle(x, 30, x + 2, 64, false);
}
