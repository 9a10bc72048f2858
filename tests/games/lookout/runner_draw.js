// The runner: a white body with an orange band.
function runner_draw() {
  draw_set_colour(c_white);
  draw_rectangle(this.x - 5, this.y - 12, this.x + 5, this.y, false);
  draw_set_colour(c_orange);
  draw_rectangle(this.x - 5, this.y - 8, this.x + 5, this.y - 6, false);
}
