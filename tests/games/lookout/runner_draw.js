// The runner: a shadow taken off the ground below it, a white body and an orange band.
function runner_draw() {
  gpu_set_blendmode(bm_subtract);
  draw_set_colour(make_colour_rgb(60, 60, 60));
  draw_rectangle(this.x - 6, 58, this.x + 6, 61, false);
  gpu_set_blendmode(bm_normal);
  draw_set_colour(c_white);
  draw_rectangle(this.x - 5, this.y - 12, this.x + 5, this.y, false);
  draw_set_colour(c_orange);
  draw_rectangle(this.x - 5, this.y - 8, this.x + 5, this.y - 6, false);
}
