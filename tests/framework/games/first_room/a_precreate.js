function a_precreate() {
  show_debug_message(`A PreCreate`);
}
