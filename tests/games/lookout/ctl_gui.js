// The GUI layer over both views: a progress bar of the runner's way along the ridge.
function ctl_gui() {
  const done = Math.min(1, (runner.x - 24) / 400);
  draw_set_colour(c_dkgray);
  draw_rectangle(4, 4, 61, 9, false);
  draw_set_colour(c_lime);
  draw_rectangle(5, 5, 5 + Math.floor(55 * done), 8, false);
  draw_set_colour(c_white);
  draw_rectangle(4, 4, 61, 9, true);
}
