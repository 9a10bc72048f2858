function cc_b() {
  show_debug_message("B creation code");
}
