function cc_a() {
  show_debug_message("A creation code");
}
