// Frame 3 is saved for the golden comparison (when frames are drawn); the game ends two frames later.
function menu_step() {
  this.frames += 1;
  if (this.frames == 3 && surface_exists(application_surface)) surface_save(application_surface, "panels.png");
  if (this.frames == 5) {
    show_debug_message(`music ${settings.music}, presses ${this.presses}`);
    game_end();
  }
}
