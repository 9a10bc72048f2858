// Gives up after ten seconds of frames, so that a silent server cannot hang the run.
function dl_step() {
  this.frame++;
  if (this.frame > 600) {
    show_debug_message("timed out");
    game_end(1);
  }
}
