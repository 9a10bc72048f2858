function net_other65() {
  show_debug_message("Other 65 must not run");
}
