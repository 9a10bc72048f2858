function a_create() {
  show_debug_message(`A Create`);
}
