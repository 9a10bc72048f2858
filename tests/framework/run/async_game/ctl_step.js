function ctl_step() {
  show_debug_message("Step");
}
