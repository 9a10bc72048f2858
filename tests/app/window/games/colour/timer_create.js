// The room is not copied into the window, so the window shows its own clear colour.
function timer_create() {
  this.frames = 0;
  application_surface_draw_enable(false);
}
