function h_draw() {
  draw_set_colour(c_red);
  draw_rectangle(2, 2, 30, 30, false);
  draw_circle(40, 40, 10, false);
}
