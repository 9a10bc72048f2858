// A game drives the mouse and the window itself: what it set reads back a frame later.
function mouse_step() {
  this.frames += 1;
  if (this.frames == 30) {
    window_mouse_set(10, 12);
    window_set_size(300, 200);
    window_set_caption("Korvel Window Mouse Moved");
  }
  if (this.frames == 32) {
    show_debug_message("mouse " + string(window_mouse_get_x()) + " " + string(window_mouse_get_y()));
    show_debug_message("size " + string(window_get_width()) + " " + string(window_get_height()));
    show_debug_message("caption " + window_get_caption());
    game_end(0);
  }
}
