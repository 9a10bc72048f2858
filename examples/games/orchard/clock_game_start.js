// The clock is persistent: it follows the player through every room of the day.
function clock_game_start() {
  this.frames = 0;
  this.hour = 6;
  show_debug_message("06:00 The day begins in the orchard.");
}
