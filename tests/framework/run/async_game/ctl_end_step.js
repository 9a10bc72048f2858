function ctl_end_step() {
  show_debug_message("End Step");
}
