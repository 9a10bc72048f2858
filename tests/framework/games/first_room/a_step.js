function a_step() {
  show_debug_message(`A Step`);
}
