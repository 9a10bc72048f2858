// The market room is persistent: the stall is made once and keeps its takings.
function stall_create() {
  this.coins = 0;
  this.frames = 0;
  show_debug_message("A stall opens at the market.");
}
