function mark_cleanup() {
  show_debug_message(`mark in ${this.where} CleanUp`);
}
