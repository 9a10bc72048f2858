function b_create() {
  show_debug_message(`B Create`);
}
