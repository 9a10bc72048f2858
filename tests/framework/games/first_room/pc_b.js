function pc_b() {
  show_debug_message("B pre-creation code");
}
