function b_precreate() {
  show_debug_message(`B PreCreate`);
}
