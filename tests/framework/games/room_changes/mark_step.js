function mark_step() {
  show_debug_message(`mark in ${this.where} Step`);
}
