// Gives up after twenty seconds, so that a silent server cannot hang the run (the game runs as
// fast as it can, so frames do not measure time).
function dl_step() {
  if (this.started === undefined) this.started = get_timer();
  if (get_timer() - this.started > 20e6) {
    show_debug_message("timed out");
    game_end(1);
  }
}
