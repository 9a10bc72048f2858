// Gives up after thirty seconds, so that a lost event cannot hang the run (the game runs as fast
// as it can, so frames do not measure time).
function chat_step() {
  if (get_timer() - this.started > 30e6) {
    show_debug_message(`timed out at step ${this.step}`);
    game_end(1);
  }
}
