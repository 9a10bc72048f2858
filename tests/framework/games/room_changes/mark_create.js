function mark_create() {
  show_debug_message(`mark in ${this.where} Create`);
}
