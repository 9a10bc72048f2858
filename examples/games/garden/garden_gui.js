// The score, the lives and the time left along the top, and the closing message in the middle.
function garden_gui() {
  const g = globalThis.garden;
  const width = display_get_gui_width();
  draw_set_colour(0x000000);
  draw_set_alpha(0.5);
  draw_rectangle(0, 0, width, 22, false);
  draw_set_alpha(1);
  draw_set_colour(0x60FFFF);
  draw_set_halign(fa_left);
  draw_text(8, 4, `Score ${g.score}`);
  draw_set_halign(fa_center);
  draw_set_colour(0x80E0FF);
  draw_text(width / 2, 4, `Fireflies left ${g.left}`);
  draw_set_halign(fa_right);
  draw_set_colour(g.lives > 1 ? 0xFFFFFF : 0x4040FF);
  draw_text(width - 8, 4, `Lives ${g.lives}   Time ${Math.max(0, g.seconds - Math.floor(g.frame / 60))}`);
  if (g.message !== "") {
    const height = display_get_gui_height();
    draw_set_colour(0x000000);
    draw_set_alpha(0.6);
    draw_rectangle(0, height / 2 - 20, width, height / 2 + 20, false);
    draw_set_alpha(1);
    draw_set_colour(0xFFFFFF);
    draw_set_halign(fa_center);
    draw_text(width / 2, height / 2 - 6, g.message);
  }
  draw_set_halign(fa_left);
}
