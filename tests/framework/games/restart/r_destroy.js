function r_destroy() {
  show_debug_message(`R Destroy`);
}
