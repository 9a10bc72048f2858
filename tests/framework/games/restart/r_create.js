function r_create() {
  show_debug_message(`R Create`);
}
