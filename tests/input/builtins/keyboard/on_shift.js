function on_shift() {
  show_debug_message("shift held");
}
