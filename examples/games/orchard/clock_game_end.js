function clock_game_end() {
  show_debug_message(`The day is over after ${this.frames} frames.`);
}
