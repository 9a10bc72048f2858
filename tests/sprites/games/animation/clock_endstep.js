function clock_endstep() {
  this.n = (this.n ?? 0) + 1;
  show_debug_message(`end of step ${this.n}`);
  if (this.n === 2) game_end(0);
}
