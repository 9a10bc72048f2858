function b_destroy() {
  show_debug_message(`B Destroy`);
}
