// A run whose events never come ends after a while instead of hanging.
function saver_step() {
  this.frames += 1;
  if (this.frames === 60) {
    show_debug_message("no save/load event after 60 frames");
    game_end(1);
  }
}
