// The GUI layer shows the room's picture a quarter of its size in the top-left corner.
function ctl_gui() {
  draw_surface_ext(application_surface, 4, 4, 0.25, 0.25, 0, 0xFFFFFF, 0.9);
}
