function ctl_async() {
  show_debug_message("web event");
}
