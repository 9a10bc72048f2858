function mark_endstep() {
  show_debug_message(`mark in ${this.where} EndStep`);
}
