function net_step() {
  this.n += 1;
  show_debug_message(`step ${this.n}`);
  if (this.n === 2) game_end(0);
}
