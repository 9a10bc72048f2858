function rc_first() {
  show_debug_message("room creation code");
}
