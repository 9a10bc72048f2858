function drop_step() {
  show_debug_message(`step: dropped ${this.dropped}, tag ${this.tag}`);
  this.dropped = 1;
}
