function a_destroy() {
  show_debug_message(`A Destroy`);
}
